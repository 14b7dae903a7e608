#ifndef PAGEPICTURE_H
#define PAGEPICTURE_H

#include <QObject>
#include <QString>

class QEvent;
class QLabel;

// The background picture of a wizard page, decoded and given to its label when the
// label is first shown. The main window builds all its pages at start-up but shows
// one: only that page's picture is decoded then, each other one when its page comes up.
class PagePicture : public QObject
{
    Q_OBJECT
public:
    // From its first show on, label shows the picture of the resource path.
    static void showOn(QLabel *label, const QString &resource);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    PagePicture(QLabel *label, const QString &resource);

    QString resource;
};

#endif // PAGEPICTURE_H
