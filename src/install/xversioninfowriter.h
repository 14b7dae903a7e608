#ifndef XVERSIONINFOWRITER_H
#define XVERSIONINFOWRITER_H

#include "versioncomponent.h"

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
    // temporary file beside it that is renamed over the old one only once it is
    // complete, so a failed write leaves the previous file as it was and returns
    // false. Characters XML cannot carry are written as U+FFFD.
    bool writeFile(const QString &path);

    // A text as the writer writes it: every character XML cannot carry (an unpaired
    // surrogate, a control character other than tab, line feed and carriage return,
    // U+FFFE, U+FFFF) replaced by U+FFFD. Such a character would otherwise end the
    // document early or make it unreadable, and the components after it would be lost.
    static QString xmlText(const QString &text);

private:
    void writeDocument(QIODevice *device);
    void writeComponent(const VersionComponent &component);
    // One element holding text; a carriage return goes out as a character reference.
    void writeText(const QString &element, const QString &text);

    QList<VersionComponent> m_components;
    QString m_name; // the root's "name" attribute; never set, so always written empty
};

#endif // XVERSIONINFOWRITER_H
