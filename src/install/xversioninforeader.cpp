#include "xversioninforeader.h"

#include <QFile>

XVersionInfoReader::~XVersionInfoReader() = default;

void XVersionInfoReader::readFile(const QString &path)
{
    QFile file(path);
    if (!file.exists() || !file.open(QIODevice::ReadOnly))
        return;
    setDevice(&file);
    readVersionInfo();
    setDevice(nullptr);
}

// Top level: the document element is "VtVersionInfo", or a "Vtdownloads" wrapper
// around it. Anything else is skipped whole.
void XVersionInfoReader::readVersionInfo()
{
    while (readChildElement()) {
        if (name() == QLatin1String("VtVersionInfo")) {
            readComponents();
        } else if (name() == QLatin1String("Vtdownloads")) {
            // Only a "VtVersionInfo" directly behind the wrapper's start is taken
            // here; anything else (white space included) goes round the loop again.
            readNext();
            if (isStartElement() && name() == QLatin1String("VtVersionInfo"))
                readComponents();
        } else {
            skipUnknownElement();
        }
    }
}

// Runs to the end of the document, not just to the end of "VtVersionInfo", so a
// "Component" that follows the document element inside the wrapper is read too.
void XVersionInfoReader::readComponents()
{
    while (!atEnd()) {
        readNext();
        if (!isStartElement())
            continue;
        if (name() == QLatin1String("Component"))
            readComponent();
        else
            skipUnknownElement();
    }
}

// Reads one "Component"; the component is kept even when an XML error cut it
// short, with the fields read completely up to there.
void XVersionInfoReader::readComponent()
{
    VersionComponent c;
    while (readChildElement()) {

        const QStringRef element = name();
        if (element == QLatin1String("Name")) {
            readText(c.m_name);
        } else if (element == QLatin1String("Version")) {
            readText(c.m_version);
        } else if (element == QLatin1String("Date")) {
            readText(c.m_date);
        } else if (element == QLatin1String("Caption")) {
            readText(c.m_caption);
        } else if (element == QLatin1String("Url") || element == QLatin1String("MsiUrl")) {
            QString text;
            if (readText(text))
                c.m_url = QUrl(text);
        } else if (element == QLatin1String("Checksum")
                   || element == QLatin1String("MsiChecksum")) {
            readText(c.m_checksum);
        } else if (element == QLatin1String("Guid")) {
            if (readText(c.m_guid))
                c.m_hasGuid = true;
        } else if (element == QLatin1String("MinimumVersion")) {
            readText(c.m_minimumVersion);
        } else if (element == QLatin1String("Category")) {
            readText(c.m_category);
        } else if (element == QLatin1String("Type")) {
            readText(c.m_type);
        } else if (element == QLatin1String("SuggestedVersion")) {
            readText(c.m_suggestedVersion);
        } else if (element == QLatin1String("InterfaceVersion")) {
            readText(c.m_interfaceVersion);
        } else if (element == QLatin1String("DependencyList")) {
            readDependencyList(c);
        } else if (element == QLatin1String("LanguageComponent")) {
            readText(c.m_languageComponent);
        } else if (element == QLatin1String("pid")) {
            readText(c.m_pid);
        } else if (element == QLatin1String("deviceType")) {
            QString text;
            if (readText(text))
                c.setDeviceType(text);
        } else {
            skipUnknownElement();
        }
    }
    m_components.append(c);
}

void XVersionInfoReader::readDependencyList(VersionComponent &component)
{
    while (readChildElement()) {
        if (name() == QLatin1String("Dependency")) {
            const QXmlStreamAttributes attrs = attributes();
            component.addDependency(attrs.value(QLatin1String("guid")).toString(),
                                    attrs.value(QLatin1String("version")).toString(),
                                    attrs.value(QLatin1String("interfaceVersion")).toString());
        }
        skipUnknownElement(); // a "Dependency" has no content of interest either
    }
}

// Moves to the next start element inside the current element, passing over
// everything else. False at the current element's end, at the end of the
// document and at an XML error.
bool XVersionInfoReader::readChildElement()
{
    while (!atEnd()) {
        readNext();
        if (isEndElement())
            return false;
        if (isStartElement())
            return true;
    }
    return false;
}

// Consumes everything up to the end element that closes the current element.
void XVersionInfoReader::skipUnknownElement()
{
    int depth = 1;
    while (depth > 0 && !atEnd()) {
        readNext();
        if (isStartElement())
            ++depth;
        else if (isEndElement())
            --depth;
    }
}

// Reads the current element's text up to its end. A text cut short by an XML
// error (a truncated file, a child element inside the text) is not stored.
bool XVersionInfoReader::readText(QString &field)
{
    const QString text = readElementText();
    if (hasError())
        return false;
    field = text;
    return true;
}
