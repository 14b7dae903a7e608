#include "xversioninforeader.h"

#include <QCoreApplication>
#include <QFile>

XVersionInfoReader::~XVersionInfoReader() = default;

void XVersionInfoReader::readFile(const QString &path)
{
    QFile file(path);
    if (file.exists() && file.open(QIODevice::ReadOnly))
        read(&file);
}

void XVersionInfoReader::read(QIODevice *device)
{
    setDevice(device);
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

namespace {

// The children of "Component" that the reader stores.
enum class Field {
    Unknown, Name, Version, Date, Caption, Url, Checksum, Guid, MinimumVersion, Category, Type,
    SuggestedVersion, InterfaceVersion, DependencyList, LanguageComponent, Pid, DeviceType
};

// Whether the element name is the ASCII name given, letter case included.
bool isName(const QChar *element, int size, QLatin1String name)
{
    if (size != name.size())
        return false;
    const char *latin = name.data();
    for (int i = 0; i < size; ++i) {
        if (element[i].unicode() != ushort(uchar(latin[i])))
            return false;
    }
    return true;
}

// The field an element name fills, names compared exactly; "MsiUrl" and "MsiChecksum"
// fill the same fields as "Url" and "Checksum". The first letter leaves one or two
// names to compare.
Field fieldOf(const QStringRef &element)
{
    const int size = element.size();
    if (size == 0)
        return Field::Unknown;
    const QChar *chars = element.unicode();
    const auto is = [chars, size](const char *name) { return isName(chars, size, QLatin1String(name)); };
    switch (chars[0].unicode()) {
    case 'C':
        return is("Caption") ? Field::Caption
            : is("Checksum") ? Field::Checksum
            : is("Category") ? Field::Category
                             : Field::Unknown;
    case 'D':
        return is("Date") ? Field::Date : is("DependencyList") ? Field::DependencyList : Field::Unknown;
    case 'G':
        return is("Guid") ? Field::Guid : Field::Unknown;
    case 'I':
        return is("InterfaceVersion") ? Field::InterfaceVersion : Field::Unknown;
    case 'L':
        return is("LanguageComponent") ? Field::LanguageComponent : Field::Unknown;
    case 'M':
        return is("MsiUrl") ? Field::Url
            : is("MsiChecksum") ? Field::Checksum
            : is("MinimumVersion") ? Field::MinimumVersion
                                   : Field::Unknown;
    case 'N':
        return is("Name") ? Field::Name : Field::Unknown;
    case 'S':
        return is("SuggestedVersion") ? Field::SuggestedVersion : Field::Unknown;
    case 'T':
        return is("Type") ? Field::Type : Field::Unknown;
    case 'U':
        return is("Url") ? Field::Url : Field::Unknown;
    case 'V':
        return is("Version") ? Field::Version : Field::Unknown;
    case 'd':
        return is("deviceType") ? Field::DeviceType : Field::Unknown;
    case 'p':
        return is("pid") ? Field::Pid : Field::Unknown;
    default:
        return Field::Unknown;
    }
}

} // namespace

// Reads one "Component"; the component is kept even when an XML error cut it short,
// with the fields read completely up to there. It is filled in its place in the list.
void XVersionInfoReader::readComponent()
{
    m_components.append(VersionComponent());
    VersionComponent &c = m_components.last();
    const VersionComponent *before = m_components.size() > 1 ? &m_components.at(m_components.size() - 2) : nullptr;
    while (readChildElement()) {
        switch (fieldOf(name())) {
        case Field::Name:
            readText(c.m_name);
            break;
        case Field::Version:
            readText(c.m_version);
            break;
        case Field::Date:
            readText(c.m_date);
            break;
        case Field::Caption:
            readText(c.m_caption);
            break;
        case Field::Url:
            if (readText(c.m_urlText))
                c.m_urlPending = true;
            break;
        case Field::Checksum:
            readText(c.m_checksum);
            break;
        case Field::Guid:
            if (readText(c.m_guid))
                c.m_hasGuid = true;
            break;
        case Field::MinimumVersion:
            readText(c.m_minimumVersion);
            break;
        case Field::Category:
            readText(c.m_category);
            break;
        case Field::Type:
            readText(c.m_type);
            break;
        case Field::SuggestedVersion:
            readText(c.m_suggestedVersion);
            break;
        case Field::InterfaceVersion:
            readText(c.m_interfaceVersion);
            break;
        case Field::DependencyList:
            readDependencyList(c, before);
            break;
        case Field::LanguageComponent:
            readText(c.m_languageComponent);
            break;
        case Field::Pid:
            readText(c.m_pid);
            break;
        case Field::DeviceType: {
            QString text;
            if (readText(text))
                c.setDeviceType(text);
            break;
        }
        case Field::Unknown:
            skipUnknownElement();
            break;
        }
    }
}

// Dependency lists repeat through a dictionary. While the entries read are those of the
// component before (previous), in their order, nothing is copied, and a list equal to
// that one's shares its copy.
void XVersionInfoReader::readDependencyList(VersionComponent &component, const VersionComponent *previous)
{
    static const QList<VersionDependency> none;
    const QList<VersionDependency> &before = previous ? previous->m_dependencies : none;
    // The entries of before matched so far; -1 once entries are added one by one (an
    // entry differed, or the component has entries of an earlier list).
    int matched = component.m_dependencies.isEmpty() ? 0 : -1;
    while (readChildElement()) {
        if (name() == QLatin1String("Dependency")) {
            const QXmlStreamAttributes attrs = attributes();
            const QStringRef guid = attrs.value(QLatin1String("guid"));
            const QStringRef version = attrs.value(QLatin1String("version"));
            const QStringRef interfaceVersion = attrs.value(QLatin1String("interfaceVersion"));
            if (matched >= 0 && matched < before.size() && before.at(matched).m_guid == guid
                && before.at(matched).m_version == version
                && before.at(matched).m_interfaceVersion == interfaceVersion) {
                ++matched;
            } else {
                if (matched >= 0) {
                    component.m_dependencies = before.mid(0, matched);
                    matched = -1;
                }
                component.addDependency(guid.toString(), version.toString(), interfaceVersion.toString());
            }
        }
        skipUnknownElement(); // a "Dependency" has no content of interest either
    }
    if (matched > 0)
        component.m_dependencies = matched == before.size() ? before : before.mid(0, matched);
}

// Moves to the next start element inside the current element, passing over
// everything else. False at the current element's end, at the end of the
// document and at an XML error.
bool XVersionInfoReader::readChildElement()
{
    while (!atEnd()) {
        const TokenType token = readNext();
        if (token == EndElement)
            return false;
        if (token == StartElement)
            return true;
    }
    return false;
}

// Consumes everything up to the end element that closes the current element.
void XVersionInfoReader::skipUnknownElement()
{
    int depth = 1;
    while (depth > 0 && !atEnd()) {
        const TokenType token = readNext();
        if (token == StartElement)
            ++depth;
        else if (token == EndElement)
            --depth;
    }
}

// Reads the current element's text up to its end, by the rules of
// QXmlStreamReader::readElementText: character data and entity references make the
// text, comments and processing instructions are passed over, anything else is an
// error. A text cut short by an XML error (a truncated file, a child element inside
// the text) is not stored.
bool XVersionInfoReader::readText(QString &field)
{
    QString text;
    TokenType token = readNext();
    // The common element, one piece of character data, takes one copy of exactly its
    // size. (QStringRef::toString would share the reader's buffer, which the reader
    // would then have to copy to read on.)
    if (token == Characters) {
        const QStringRef piece = QXmlStreamReader::text();
        text = QString(piece.unicode(), piece.size());
        token = readNext();
    }
    forever {
        switch (token) {
        case Characters:
        case EntityReference:
            text += QXmlStreamReader::text();
            break;
        case EndElement:
            field = std::move(text);
            return true;
        case ProcessingInstruction:
        case Comment:
            break;
        default:
            if (!hasError())
                raiseError(QCoreApplication::translate("QXmlStream", "Expected character data."));
            return false;
        }
        token = readNext();
    }
}
