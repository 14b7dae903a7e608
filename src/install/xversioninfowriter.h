#ifndef XVERSIONINFOWRITER_H
#define XVERSIONINFOWRITER_H

#include "versioncomponent.h"

#include <QFileDevice>
#include <QList>
#include <QXmlStreamWriter>

// Writes a list of components in the version dictionary format; the setup uses
// it for the installed-components file.
class XVersionInfoWriter : public QXmlStreamWriter
{
public:
    XVersionInfoWriter();
    virtual ~XVersionInfoWriter();

    void setComponents(const QList<VersionComponent> &components);

    // Replaces the file at path with the document. The new content goes to a
    // temporary file beside it that is renamed over the old one only once all of it
    // is on the disk, so a failed write leaves the previous file as it was and returns
    // false with the reason in *error. A link at path is replaced, never written
    // through. The new file takes the given permissions (by default those of the file
    // it replaces). Characters XML cannot carry are written as U+FFFD.
    bool writeFile(const QString &path, QString *error = nullptr);
    bool writeFile(const QString &path, QFileDevice::Permissions permissions, QString *error = nullptr);

    // A text as the writer writes it: every character XML cannot carry (an unpaired
    // surrogate, a control character other than tab, line feed and carriage return,
    // U+FFFE, U+FFFF) replaced by U+FFFD. Such a character would otherwise end the
    // document early or make it unreadable, and the components after it would be lost.
    static QString xmlText(const QString &text);

private:
    bool replaceFile(const QString &path, const QFileDevice::Permissions *permissions, QString *error);
    void writeDocument(QIODevice *device);
    void writeComponent(const VersionComponent &component);
    // One element holding text; a carriage return goes out as a character reference.
    void writeText(const QString &element, const QString &text);

    QList<VersionComponent> m_components;
    QString m_name; // the root's "name" attribute; never set, so always written empty
};

#endif // XVERSIONINFOWRITER_H
