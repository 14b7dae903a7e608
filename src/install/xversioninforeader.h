#ifndef XVERSIONINFOREADER_H
#define XVERSIONINFOREADER_H

#include "versioncomponent.h"

#include <QList>
#include <QXmlStreamReader>

// Reads a version dictionary (or an installed-components file, which has the
// same format) into a list of components. Reading stops at the first XML error;
// what was read up to there, the component being read included, is kept.
class XVersionInfoReader : public QXmlStreamReader
{
public:
    XVersionInfoReader() = default;
    virtual ~XVersionInfoReader();

    // Appends the components of the file at path; the list is not cleared first.
    // A missing or unreadable file adds nothing.
    void readFile(const QString &path);
    // The same from an open device, read from where it stands.
    void read(QIODevice *device);
    QList<VersionComponent> components() const { return m_components; }

private:
    void readVersionInfo();
    void readComponents();
    void readComponent();
    void readDependencyList(VersionComponent &component, const VersionComponent *previous);
    void skipUnknownElement();
    bool readChildElement();
    bool readText(QString &field);

    QList<VersionComponent> m_components;
};

#endif // XVERSIONINFOREADER_H
