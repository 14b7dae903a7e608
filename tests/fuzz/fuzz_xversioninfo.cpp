// Fuzz entry for the version dictionary reader: any bytes as a dictionary file.
// Besides crashes, hangs and sanitizer reports it checks two properties:
// a component's file name is always a plain name, and writing what was read and
// reading it back gives the same components in every field the format keeps (texts
// as the writer writes them: U+FFFD for what XML cannot carry).
#include "fuzzsupport.h"
#include "xversioninforeader.h"
#include "xversioninfowriter.h"

namespace {

using Fuzz::require;

QList<VersionComponent> readFile(const QString &path)
{
    XVersionInfoReader reader;
    reader.readFile(path);
    return reader.components();
}

bool plainFileName(const QString &name)
{
    if (name == QLatin1String(".") || name == QLatin1String(".."))
        return false;
    for (const QChar c : name) {
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c.category() == QChar::Other_Control)
            return false;
    }
    return true;
}

// A text read from the input as the writer writes it.
QString written(const QString &text)
{
    return XVersionInfoWriter::xmlText(text);
}

bool sameDependencies(const QList<VersionDependency> &a, const QList<VersionDependency> &b)
{
    if (a.size() != b.size())
        return false;
    for (int i = 0; i < a.size(); ++i) {
        if (written(a.at(i).guid()) != b.at(i).guid()
            || written(a.at(i).version()) != b.at(i).version())
            return false;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    Fuzz::setUpOnce();
    static const QString writtenPath = Fuzz::scratchPath("xversioninfo_out.xml");

    const QList<VersionComponent> read = readFile(Fuzz::scratchFile("xversioninfo_in.xml", data, size));
    for (int i = 0; i < read.size(); ++i) {
        const VersionComponent &c = read.at(i);
        require(plainFileName(c.fileName()), "file name is not a plain name", i);
        c.isAtLeast(c.version());
        c.isSameAs(read.first());
    }

    XVersionInfoWriter writer;
    writer.setComponents(read);
    require(writer.writeFile(writtenPath), "the write failed");
    const QList<VersionComponent> back = readFile(writtenPath);

    require(back.size() == read.size(), "round trip changed the number of components");
    for (int i = 0; i < read.size(); ++i) {
        const VersionComponent &a = read.at(i);
        const VersionComponent &b = back.at(i);
        require(written(a.name()) == b.name(), "round trip changed the name", i);
        require(written(a.version()) == b.version(), "round trip changed the version", i);
        require(written(a.date()) == b.date(), "round trip changed the date", i);
        require(written(a.caption()) == b.caption(), "round trip changed the caption", i);
        // An invalid URL has no text form: it is written, and read back, empty.
        require(a.url().isValid() ? a.url() == b.url() : b.url().isEmpty(),
                "round trip changed the URL", i);
        require(written(a.checksum()) == b.checksum(), "round trip changed the checksum", i);
        require(written(a.guid()) == b.guid(), "round trip changed the GUID", i);
        require(written(a.minimumVersion()) == b.minimumVersion(), "round trip changed the minimum version", i);
        require(written(a.category()) == b.category(), "round trip changed the category", i);
        require(written(a.type()) == b.type(), "round trip changed the type", i);
        require(written(a.suggestedVersion()) == b.suggestedVersion(), "round trip changed the suggested version", i);
        require(written(a.languageComponent()) == b.languageComponent(), "round trip changed the language component", i);
        require(sameDependencies(a.dependencies(), b.dependencies()), "round trip changed the dependencies", i);
    }
    return 0;
}
