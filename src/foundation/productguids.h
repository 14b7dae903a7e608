#ifndef PRODUCTGUIDS_H
#define PRODUCTGUIDS_H

#include <QString>

// The GUIDs of the product's components for one edition. The one object is created by
// the first instance() call with an edition above 0 (the setup passes 31) and lives
// until the process ends; later callers pass 0. Created and read on the GUI thread.
class ProductGuids
{
public:
    // The existing object whatever the edition; without one, creates it when edition
    // is above 0, else returns null.
    static ProductGuids *instance(int edition);

    // Edition 37 ('%') and 111 ('o') select their own sets, every other edition the
    // default set. A component missing from the edition gives "UNDEFINED".
    QString shellGuid() const;
    QString quillGuid() const;
    QString zephy2Guid() const;
    QString brioGuid() const;
    QString drilloGuid() const;
    QString quillJrGuid() const;
    QString buddoGuid() const;
    QString zephyVoyagerGuid() const;
    QString lapkinGuid() const;
    QString talebookGuid() const;
    QString tabbitSlateGuid() const;

private:
    explicit ProductGuids(int edition);
    // The table text of a component given by its position in each of the three sets.
    QString entry(int defaultPos, int percentPos, int oPos) const;

    const int edition;
};

#endif // PRODUCTGUIDS_H
