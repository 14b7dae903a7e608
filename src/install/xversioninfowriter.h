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
    // complete, so a failed write leaves the previous file as it was.
    void writeFile(const QString &path);

private:
    void writeDocument(QIODevice *device);
    void writeComponent(const VersionComponent &component);

    QList<VersionComponent> m_components;
    QString m_name; // the root's "name" attribute; never set, so always written empty
};

#endif // XVERSIONINFOWRITER_H
