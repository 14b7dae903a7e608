/*
 * Writes the components given to setComponents as the version-dictionary XML that
 * XVersionInfoReader reads. Every text value passes through xmlText, and writeText keeps carriage
 * returns as character references. replaceFile builds the whole document in memory and hands it to
 * CheckedFileWriter only when the XML writer reported no error, so a failed write returns before
 * path is touched.
 */
#include "xversioninfowriter.h"

#include "checkedfilewriter.h"

#include <QBuffer>

namespace {

// Stands in for each unit, or surrogate pair, that XML 1.0 cannot carry.
const QChar Replacement(0xFFFD);

// Whether XML 1.0 can carry the UTF-16 unit at i of text (a surrogate only as half of
// a pair); step is how many units the character takes.
bool isXmlCharacter(const QString &text, int i, int *step)
{
    const ushort u = text.at(i).unicode();
    *step = 1;
    if (u < 0x20)
        return u == '\t' || u == '\n' || u == '\r';
    // A high surrogate counts only when a low one follows; the pair passes as one character (step
    // 2), while a lone one is replaced as a single unit.
    if (QChar::isHighSurrogate(u)) {
        if (i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            *step = 2;
            return true;
        }
        return false;
    }
    // A low surrogate reaching here had no high one before it; U+FFFE and U+FFFF are not XML
    // characters.
    return !QChar::isLowSurrogate(u) && u != 0xFFFE && u != 0xFFFF;
}

} // namespace

// The result is built only once a unit needs replacing; until then the input is returned as it is.
// Example: "a", U+0001, "b": at i = 1 result becomes "a", then U+FFFD and "b" are appended.
QString XVersionInfoWriter::xmlText(const QString &text)
{
    QString result;
    bool replaced = false;
    int step = 1;
    for (int i = 0; i < text.size(); i += step) {
        if (isXmlCharacter(text, i, &step)) {
            if (replaced)
                result.append(text.midRef(i, step));
        } else {
            // On the first bad unit, copy the good prefix before appending piece by piece.
            if (!replaced)
                result = text.left(i);
            replaced = true;
            result.append(Replacement);
        }
    }
    return replaced ? result : text;
}

XVersionInfoWriter::XVersionInfoWriter()
{
    setAutoFormatting(true);
}

XVersionInfoWriter::~XVersionInfoWriter() = default;

void XVersionInfoWriter::setComponents(const QList<VersionComponent> &components)
{
    m_components = components;
}

bool XVersionInfoWriter::writeFile(const QString &path, QString *error)
{
    return replaceFile(path, nullptr, error);
}

bool XVersionInfoWriter::writeFile(const QString &path, QFileDevice::Permissions permissions, QString *error)
{
    return replaceFile(path, &permissions, error);
}

bool XVersionInfoWriter::replaceFile(const QString &path, const QFileDevice::Permissions *permissions, QString *error)
{
    // The document goes to memory first, so the file is not touched unless writing finished
    // without an error.
    QByteArray document;
    QBuffer buffer(&document);
    buffer.open(QIODevice::WriteOnly);
    writeDocument(&buffer);
    const bool complete = !hasError();
    // The buffer is local; detaching keeps the writer from pointing at it after the return.
    setDevice(nullptr);
    if (!complete) {
        if (error)
            *error = QStringLiteral("The document cannot be written");
        return false;
    }
    // The file at path is replaced only once the new one is whole on the disk.
    return permissions ? CheckedFileWriter::writeFile(path, document, *permissions, error)
                       : CheckedFileWriter::writeFile(path, document, error);
}

void XVersionInfoWriter::writeDocument(QIODevice *device)
{
    setDevice(device);
    writeStartDocument();
    writeDTD(QStringLiteral("<!DOCTYPE VtVersionInfo>"));
    writeStartElement(QStringLiteral("VtVersionInfo"));
    writeAttribute(QStringLiteral("version"), QStringLiteral("1.0"));
    writeAttribute(QStringLiteral("name"), xmlText(m_name));
    for (const VersionComponent &component : qAsConst(m_components))
        writeComponent(component);
    writeEndElement();
    writeEndDocument();
}

void XVersionInfoWriter::writeText(const QString &element, const QString &text)
{
    const QString value = xmlText(text);
    if (!value.contains(QLatin1Char('\r'))) {
        writeTextElement(element, value);
        return;
    }
    // A reader turns a carriage return written as it is into a line feed; a character
    // reference keeps it.
    writeStartElement(element);
    // Example: "a\rb" splits into "a" and "b" and is written as a, &#13;, b; a text of only "\r"
    // gives two empty pieces and just the reference.
    const QVector<QStringRef> pieces = value.splitRef(QLatin1Char('\r'));
    for (int i = 0; i < pieces.size(); ++i) {
        if (i > 0)
            writeEntityReference(QStringLiteral("#13"));
        if (!pieces.at(i).isEmpty())
            writeCharacters(pieces.at(i).toString());
    }
    writeEndElement();
}

void XVersionInfoWriter::writeComponent(const VersionComponent &component)
{
    writeStartElement(QStringLiteral("Component"));
    writeText(QStringLiteral("Name"), component.name());
    writeText(QStringLiteral("Version"), component.version());
    writeText(QStringLiteral("Date"), component.date());
    writeText(QStringLiteral("Caption"), component.caption());
    writeText(QStringLiteral("Url"), component.url().toString());
    writeText(QStringLiteral("Checksum"), component.checksum());
    writeText(QStringLiteral("Guid"), component.guid());

    // An absent field reads back empty, so leaving out empty optional fields changes nothing on
    // the next read.
    const auto writeIfSet = [this](const QString &element, const QString &text) {
        if (!text.isEmpty())
            writeText(element, text);
    };
    writeIfSet(QStringLiteral("MinimumVersion"), component.minimumVersion());
    writeIfSet(QStringLiteral("Category"), component.category());
    writeIfSet(QStringLiteral("Type"), component.type());
    writeIfSet(QStringLiteral("SuggestedVersion"), component.suggestedVersion());
    writeIfSet(QStringLiteral("LanguageComponent"), component.languageComponent());

    const QList<VersionDependency> dependencies = component.dependencies();
    // DependencyList is written only when there is an entry; each entry is an empty Dependency
    // element carrying guid and version.
    if (!dependencies.isEmpty()) {
        writeStartElement(QStringLiteral("DependencyList"));
        for (const VersionDependency &dependency : dependencies) {
            writeEmptyElement(QStringLiteral("Dependency"));
            writeAttribute(QStringLiteral("guid"), xmlText(dependency.guid()));
            writeAttribute(QStringLiteral("version"), xmlText(dependency.version()));
        }
        writeEndElement();
    }
    writeEndElement();
}
