/*
 * Tests the installed-components XML reader and writer by reading fixture files through
 * UpdateManager::ReadVersionDictionary, comparing writer output byte for byte with expected files,
 * and writing components and then reading them back. Components are built from, and compared as,
 * "field=value|…" lines through VersionComponentTestAccess. Expected lines always pass through
 * normalised, so their field order matches what describe produces. Write tests work in a fresh
 * temporary folder and also check that nothing but InstalledComponents.xml is left there.
 */
#include "filesizelimit.h"
#include "updatemanager.h"
#include "versioncomponenttestaccess.h"
#include "xversioninforeader.h"
#include "xversioninfowriter.h"

#include <QtTest>

using Access = VersionComponentTestAccess;

namespace {

QString dataFile(const QString &name)
{
    // The macro must expand to a string literal, because it is joined with "/" by literal
    // concatenation at compile time.
    return QStringLiteral(PATHWELL_INSTALL_TESTDATA "/") + name;
}

QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    // Returns a marker naming the path instead of empty bytes, so an unreadable file never
    // compares equal to an empty expected file, and two different unreadable files never compare
    // equal to each other.
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray("<cannot open ") + path.toUtf8() + '>';
    return file.readAll();
}

// An empty spec gives a component with no field set, because make splits with SkipEmptyParts;
// charactersXmlCannotCarry uses this for a slot it fills in later.
QList<VersionComponent> makeList(const QStringList &specs)
{
    QList<VersionComponent> list;
    for (const QString &spec : specs)
        list << Access::make(spec);
    return list;
}

// Writes the components as an installed-components file and reads them back.
QStringList writtenAndReadBack(const QList<VersionComponent> &components)
{
    QTemporaryDir dir;
    // The marker line contains no "=" and is not "hasGuid", so it can never equal a normalised
    // expectation and the comparison fails visibly.
    if (!dir.isValid())
        return {"<no temporary folder>"};
    const QString path = dir.filePath(QStringLiteral("InstalledComponents.xml"));
    XVersionInfoWriter writer;
    writer.setComponents(components);
    if (!writer.writeFile(path))
        return {"<write failed>"};
    // Reads back through the same entry point that read() tests, so round trips check the writer
    // against the real reader.
    return Access::describe(UpdateManager::ReadVersionDictionary(path));
}

// Puts expected specs into the same field order as Access::describe.
QStringList normalised(const QStringList &specs)
{
    // For example, "name=A|hasGuid|version=2" becomes "name=A|version=2|hasGuid", because describe
    // lists text fields first, then hasGuid, url and dependencies; empty text fields are dropped.
    return Access::describe(makeList(specs));
}

// Expected first component of plain.xml and both readable wrapper fixtures. Its second dependency
// has an empty guid and an empty interface version, and its URL keeps a percent-encoded space and
// a query.
const QString shellSpec = QStringLiteral(
    "name=Shell|version=5.1.0.17|date=2012-03-04|caption=Quenlo"
    "|url=http://dl.example.test/pc/Quenlo%20Setup.msi?rev=2"
    "|checksum=0a1b2c3d4e5f60718293a4b5c6d7e8f901234567"
    "|guid={11111111-AAAA-4000-8000-000000000001}|hasGuid"
    "|minimumVersion=4.0.0.0|category=app|type=msi|suggestedVersion=5.1.0.17"
    "|interfaceVersion=7|languageComponent={22222222-AAAA-4000-8000-000000000002}"
    "|pid=301|deviceType=pen"
    "|dep={33333333-AAAA-4000-8000-000000000003},1.0.0.2,3|dep=,2.0.0.0,");
// Its guid equals shellSpec's languageComponent. failedWriteKeepsOldFile also repeats it to
// produce a large file.
const QString shellEnglishSpec = QStringLiteral(
    "name=Shell English|version=5.1.0.17|url=http://dl.example.test/pc/ShellEn.msi"
    "|checksum=ffeeddccbbaa99887766554433221100ffeeddcc"
    "|guid={22222222-AAAA-4000-8000-000000000002}|hasGuid");

// Components for the writer: every field set (also those never written), the
// seven always-written elements only, and two optional elements alone.
const QStringList writerInput = {
    QStringLiteral("name=Tom & Jerry <\"3\">|version=5.1.0.17|date=2012-03-04|caption=  Quenlo "
                   "|url=http://dl.example.test/pc/Quenlo%20Setup.msi?rev=2&lang=en"
                   "|checksum=0a1b2c3d4e5f60718293a4b5c6d7e8f901234567"
                   "|guid={11111111-AAAA-4000-8000-000000000001}"
                   "|minimumVersion=4.0.0.0|category=app|type=msi|suggestedVersion=5.1.0.18"
                   "|interfaceVersion=7|languageComponent={22222222-AAAA-4000-8000-000000000002}"
                   "|pid=301|deviceType=pen"
                   "|dep={33333333-AAAA-4000-8000-000000000003},1.0.0.2,3"
                   "|dep={44444444-AAAA-4000-8000-000000000004},2.0.0.0,"),
    QStringLiteral("name=Minimal"),
    QStringLiteral("name=Pack|type=lang|languageComponent={55555555-AAAA-4000-8000-000000000005}"),
};

} // namespace

// Each *_data slot adds rows, and the slot of the same name reads them with QFETCH, so column
// names and types must match.
class tst_XVersionInfo : public QObject
{
    Q_OBJECT

private slots:
    void read_data();
    void read();
    void readFileAppends();
    void write_data();
    void write();
    void roundTrip_data();
    void roundTrip();
    void charactersXmlCannotCarry_data();
    void charactersXmlCannotCarry();
    void unpairedSurrogateFromUtf7Dictionary();
    void failedWriteKeepsOldFile_data();
    void failedWriteKeepsOldFile();
    void linkAtPathReplaced();
};

void tst_XVersionInfo::read_data()
{
    QTest::addColumn<QString>("fixture");
    QTest::addColumn<QStringList>("expected");

    const QStringList plain = {shellSpec, shellEnglishSpec};
    // Files that are missing, empty, declaration-only or rooted in another element all give an
    // empty list rather than an error.
    QTest::newRow("missing file") << "no-such-file.xml" << QStringList();
    QTest::newRow("empty file") << "empty.xml" << QStringList();
    QTest::newRow("declaration only") << "declaration-only.xml" << QStringList();
    QTest::newRow("other document element") << "other-root.xml" << QStringList();
    QTest::newRow("every field, both spellings") << "plain.xml" << plain;
    QTest::newRow("wrapper, white space before the dictionary") << "wrapper-space.xml" << plain;
    QTest::newRow("wrapper, dictionary directly inside") << "wrapper-nospace.xml" << plain;
    QTest::newRow("wrapper, other element directly inside")
        << "wrapper-other-first.xml" << QStringList();
    // These two rows differ only in the white space before the other element, yet they expect
    // different results; the fixtures fix the reader's behaviour in each case.
    QTest::newRow("wrapper, white space then other element")
        << "wrapper-space-other-first.xml" << QStringList{"name=Shell|version=5.1.0.17"};
    QTest::newRow("component after the document element")
        << "wrapper-component-after.xml" << QStringList{"name=Shell", "name=Stray"};
    // Reading stops at the broken input but keeps every component read so far, including the
    // fields the third one already had.
    QTest::newRow("cut inside the third component")
        << "cut.xml"
        << QStringList{"name=One|version=1.0.0.1", "name=Two|version=1.0.0.2",
                       "name=Three|version=1.0.0.3|guid={3}|hasGuid"};
    QTest::newRow("element inside a text element")
        << "element-in-text.xml" << QStringList{"name=One"};
    QTest::newRow("mismatched end tag")
        << "mismatched-tag.xml" << QStringList{"name=One", "name=Two"};
    // The expected "" describes a component with no field set: the component open when reading
    // stopped is kept, but empty.
    QTest::newRow("entity expansion bomb stops reading at once")
        << "entity-expansion.xml" << QStringList{"name=Before", ""};
    // Only version comes through, so elements whose names differ from the expected ones in letter
    // case are not taken.
    QTest::newRow("names in another letter case")
        << "letter-case.xml" << QStringList{"version=5.1.0.17"};
    QTest::newRow("later duplicates win, Url/MsiUrl and Checksum/MsiChecksum alike")
        << "duplicates.xml"
        << QStringList{"name=Second|url=http://dl.example.test/b.msi|checksum=bbbb",
                       "url=http://dl.example.test/d.msi"};
    QTest::newRow("unknown elements skipped whole")
        << "unknown-elements.xml"
        << QStringList{"name=Shell|version=5.1.0.17|dep={d},1.0.0.0,|guid={1}|hasGuid"};
    // Entries equal to those of the component before, in part or whole, and texts in
    // several pieces.
    QTest::newRow("dependency lists and texts in pieces")
        << "dependency-lists.xml"
        << QStringList{"name=A|dep={1},1.0.0.0,|dep={2},2.0.0.0,7",
                       "name=B, as A|dep={1},1.0.0.0,|dep={2},2.0.0.0,7",
                       "name=C, the first of B's|dep={1},1.0.0.0,",
                       "name=D, C's and two more|dep={1},1.0.0.0,|dep={2},2.0.0.0,7|dep={3},3.0.0.0,",
                       "name=E, D's but another interface version|dep={1},1.0.0.0,|dep={2},2.0.0.0,8"
                       "|dep={3},3.0.0.0,",
                       "name=F, two lists|dep={1},1.0.0.0,|dep={1},1.0.0.0,|dep={2},2.0.0.0,8",
                       "name=G, an empty list",
                       "name=H|dep={1},1.0.0.0,",
                       "name=Tom&Jerry|caption=abc"};
    // Texts are kept untrimmed and unparsed, and hasGuid is set even though this component has no
    // guid.
    QTest::newRow("texts as they stand")
        << "texts.xml"
        << QStringList{"name=  Tom & Jerry <3 |caption=<b>bold</b>|date= 2012|hasGuid"};
}

void tst_XVersionInfo::read()
{
    QFETCH(QString, fixture);
    QFETCH(QStringList, expected);

    const QString path = dataFile(fixture);
    // A missing file reads as an empty list, so a misspelt fixture name would silently pass any
    // row that expects nothing; this check catches that for every row except the one meant to be
    // missing.
    QCOMPARE(QFile::exists(path), fixture != QLatin1String("no-such-file.xml"));
    QCOMPARE(Access::describe(UpdateManager::ReadVersionDictionary(path)), normalised(expected));
}

void tst_XVersionInfo::readFileAppends()
{
    // readFile adds to the components already read: the missing file adds nothing and clears
    // nothing, so the list holds plain.xml's two components followed by the other fixture's two.
    XVersionInfoReader reader;
    reader.readFile(dataFile(QStringLiteral("plain.xml")));
    reader.readFile(dataFile(QStringLiteral("no-such-file.xml")));
    reader.readFile(dataFile(QStringLiteral("wrapper-component-after.xml")));

    QCOMPARE(Access::describe(reader.components()),
             normalised({shellSpec, shellEnglishSpec, "name=Shell", "name=Stray"}));
}

void tst_XVersionInfo::write_data()
{
    QTest::addColumn<QStringList>("components");
    QTest::addColumn<QString>("expectedFile");

    // Even an empty component list produces a file, which is compared with its own expected bytes.
    QTest::newRow("empty list") << QStringList() << "expected-empty.xml";
    QTest::newRow("three components") << writerInput << "expected-three.xml";
}

void tst_XVersionInfo::write()
{
    QFETCH(QStringList, components);
    QFETCH(QString, expectedFile);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("InstalledComponents.xml"));
    // An older, longer file is replaced entirely.
    QFile old(path);
    QVERIFY(old.open(QIODevice::WriteOnly));
    // These 20,000 bytes are far longer than any expected output, so any of them left after the
    // write would break the byte comparison.
    old.write(QByteArray(20000, 'x'));
    old.close();

    XVersionInfoWriter writer;
    writer.setComponents(makeList(components));
    QVERIFY(writer.writeFile(path));

    QCOMPARE(fileBytes(path), fileBytes(dataFile(expectedFile)));
    // QDir::Hidden also lists dot-files, so a temporary file left beside the target would show up
    // here.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
             QStringList{"InstalledComponents.xml"});
}

void tst_XVersionInfo::roundTrip_data()
{
    QTest::addColumn<QStringList>("written");
    QTest::addColumn<QStringList>("readBack");

    // Compared with writerInput's first entry, interfaceVersion, pid, deviceType and each
    // dependency's interface version are missing after the round trip, and hasGuid is added.
    QTest::newRow("kept and dropped fields")
        << QStringList{writerInput.at(0)}
        << QStringList{
               "name=Tom & Jerry <\"3\">|version=5.1.0.17|date=2012-03-04|caption=  Quenlo "
               "|url=http://dl.example.test/pc/Quenlo%20Setup.msi?rev=2&lang=en"
               "|checksum=0a1b2c3d4e5f60718293a4b5c6d7e8f901234567"
               "|guid={11111111-AAAA-4000-8000-000000000001}|hasGuid"
               "|minimumVersion=4.0.0.0|category=app|type=msi|suggestedVersion=5.1.0.18"
               "|languageComponent={22222222-AAAA-4000-8000-000000000002}"
               "|dep={33333333-AAAA-4000-8000-000000000003},1.0.0.2,"
               "|dep={44444444-AAAA-4000-8000-000000000004},2.0.0.0,"};
    // The reader sets hasGuid even when the written guid is empty.
    QTest::newRow("empty guid still gives hasGuid")
        << QStringList{"name=Minimal"} << QStringList{"name=Minimal|hasGuid"};
    QTest::newRow("order of several components")
        << QStringList{"name=C", "name=A", "name=B"}
        << QStringList{"name=C|hasGuid", "name=A|hasGuid", "name=B|hasGuid"};
    // Percent-encoded "/", "&", "=" and the fragment must come back exactly as written after the
    // QUrl conversions on both sides.
    QTest::newRow("URL with encoded delimiters and fragment")
        << QStringList{"url=http://dl.example.test/a%2Fb/Set%20up.msi?q=a%26b&r=%3D#f"}
        << QStringList{"url=http://dl.example.test/a%2Fb/Set%20up.msi?q=a%26b&r=%3D#f|hasGuid"};
    // Leading and trailing spaces, the line feed and the tab in the caption survive, as do
    // non-ASCII letters in the name.
    QTest::newRow("non-ASCII and white space in texts")
        << QStringList{QString::fromUtf8("name=\xC3\x9C" "ber \xE2\x9C\x93|caption= a\n\tb "
                                         "|url=http://dl.example.test/%C3%A9t%C3%A9.msi")}
        << QStringList{QString::fromUtf8("name=\xC3\x9C" "ber \xE2\x9C\x93|caption= a\n\tb "
                                         "|url=http://dl.example.test/%C3%A9t%C3%A9.msi|hasGuid")};
}

void tst_XVersionInfo::roundTrip()
{
    QFETCH(QStringList, written);
    QFETCH(QStringList, readBack);

    QCOMPARE(writtenAndReadBack(makeList(written)), normalised(readBack));
}

void tst_XVersionInfo::charactersXmlCannotCarry_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("readBack");

    const QString fffd(QChar(0xFFFD));
    const QChar high(0xD83D), low(0xDE00); // together U+1F600
    // A surrogate without its partner becomes a single U+FFFD; the characters around it stay as
    // they were.
    QTest::newRow("unpaired high surrogate") << QString("a") + high + "b" << "a" + fffd + "b";
    QTest::newRow("unpaired low surrogate at the end") << QString("ab") + low << "ab" + fffd;
    // The first high surrogate has no low surrogate after it, so it is replaced; the second pairs
    // with the low one, and that pair is kept.
    QTest::newRow("two high surrogates, then a pair")
        << QString("a") + high + high + low << "a" + fffd + high + low;
    // 0x01, 0x08, 0x0B, 0x0C and 0x1F are all below 0x20 and are not tab, line feed or carriage
    // return, so each becomes U+FFFD: one after "a" and four after "b".
    QTest::newRow("control characters")
        << QString("a\x01" "b\x08\x0b\x0c\x1f") << "a" + fffd + "b" + fffd + fffd + fffd + fffd;
    QTest::newRow("zero character") << QString(QChar(0)) + "x" << fffd + "x";
    QTest::newRow("non-characters U+FFFE and U+FFFF")
        << QString(QChar(0xFFFE)) + QChar(0xFFFF) << fffd + fffd;
    QTest::newRow("surrogate pair, tab, line feed and U+FFFD kept")
        << QString("a\tb\n") + high + low + fffd << QString("a\tb\n") + high + low + fffd;
    // An XML parser turns raw "\r" and "\r\n" into "\n", so this row only holds if the carriage
    // returns are written in a form that reads back as "\r".
    QTest::newRow("carriage returns kept") << "\ra\r\nb\r\r" << "\ra\r\nb\r\r";
}

// A text with a character XML cannot carry, or with a carriage return, in the middle
// component of three: all three are read back, the text with U+FFFD in place of what
// XML cannot carry, carriage returns as they were.
void tst_XVersionInfo::charactersXmlCannotCarry()
{
    QFETCH(QString, text);
    QFETCH(QString, readBack);

    // The empty middle spec only reserves a slot; it is replaced below, so the test element has a
    // component on each side.
    QList<VersionComponent> components = makeList({"name=First|guid={1}", "", "name=Third|guid={3}"});
    // Puts the text into the name, the caption, the category after an "x", and a dependency guid,
    // so that the writer's element text and the dependency entries are both tested.
    const auto spec = [](const QString &value) {
        return "name=" + value + "|version=1.0.0.2|caption=" + value + "|category=x" + value
               + "|dep=" + value + ",2.0.0.0,";
    };
    components[1] = Access::make(spec(text));

    // The neighbours must come back whole, showing that a bad character in one component does not
    // cut off the rest of the file.
    QCOMPARE(writtenAndReadBack(components),
             normalised({"name=First|guid={1}|hasGuid", spec(readBack) + "|hasGuid",
                         "name=Third|guid={3}|hasGuid"}));
}

// A dictionary declared in UTF-7 can encode half a surrogate pair; the installed-
// components file written from it keeps all three components.
void tst_XVersionInfo::unpairedSurrogateFromUtf7Dictionary()
{
    const QList<VersionComponent> read =
        UpdateManager::ReadVersionDictionary(dataFile(QStringLiteral("utf7-unpaired-surrogate.xml")));
    QCOMPARE(read.size(), 3);
    // The UTF-7 reader keeps the lone high surrogate in the name, so the writer is the one that
    // must replace it.
    QCOMPARE(read.at(1).name(), QString("a") + QChar(0xD83D) + "b");
    QCOMPARE(writtenAndReadBack(read),
             normalised({"name=One|guid={1}|hasGuid", QString("name=a") + QChar(0xFFFD) + "b|guid={2}|hasGuid",
                         "name=Three|guid={3}|hasGuid"}));
}

void tst_XVersionInfo::failedWriteKeepsOldFile_data()
{
    QTest::addColumn<int>("count"); // components written
    QTest::addColumn<int>("limit"); // the file size limit

    // Five hundred copies of shellEnglishSpec exceed 16,384 bytes, so the limit is reached partway
    // through writing.
    QTest::newRow("cut part way") << 500 << 16384;
    // A file smaller than any write buffer: only its flush meets the full disk.
    QTest::newRow("small file on a full disk") << 1 << 0;
}

// A write that fails (here: the file size limit, as a full disk would) must leave the
// previous file as it was and no temporary file behind.
void tst_XVersionInfo::failedWriteKeepsOldFile()
{
    QFETCH(int, count);
    QFETCH(int, limit);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("InstalledComponents.xml"));
    XVersionInfoWriter oldWriter;
    oldWriter.setComponents(makeList({shellSpec}));
    // The return value is not checked here; the next line checks the file's content instead.
    oldWriter.writeFile(path);
    const QByteArray oldBytes = fileBytes(path);
    QVERIFY(oldBytes.contains("<Name>Shell</Name>"));

    QList<VersionComponent> many;
    for (int i = 0; i < count; ++i)
        many << Access::make(shellEnglishSpec);

    bool written = true;
    {
        // The block scope ends the limit before the checks and before the unlimited write below.
        FileSizeLimit full{rlim_t(limit)};
        QVERIFY(full.isSet());
        XVersionInfoWriter writer;
        writer.setComponents(many);
        written = writer.writeFile(path);
    }

    QVERIFY(!written);
    // The old file must be byte-for-byte unchanged, not truncated or half-replaced.
    QCOMPARE(fileBytes(path), oldBytes);
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
             QStringList{"InstalledComponents.xml"});

    // The same write without the limit succeeds and is larger than the limit, so
    // the limit is what made the write above fail.
    XVersionInfoWriter writer;
    writer.setComponents(many);
    QVERIFY(writer.writeFile(path));
    // For the zero-limit row, any non-empty file exceeds the limit.
    QVERIFY(QFileInfo(path).size() > qint64(limit));
    // The unlimited file reads back with as many components as were written, so it is complete.
    QCOMPARE(UpdateManager::ReadVersionDictionary(path).size(), many.size());

    // A folder that does not exist is not created, and nothing is written.
    const QString missing = dir.filePath(QStringLiteral("missing/InstalledComponents.xml"));
    QVERIFY(!writer.writeFile(missing));
    QVERIFY(!QFileInfo::exists(dir.filePath(QStringLiteral("missing"))));
}

// The file's folder is open to all users: a link another user put at its name is
// replaced by the file, never written through.
void tst_XVersionInfo::linkAtPathReplaced()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString outside = dir.filePath(QStringLiteral("outside"));
    const QByteArray outsideBytes("root's own file\n");
    QFile file(outside);
    QVERIFY(file.open(QIODevice::WriteOnly) && file.write(outsideBytes) == outsideBytes.size());
    file.close();
    const QString path = dir.filePath(QStringLiteral("InstalledComponents.xml"));
    // Creates a symbolic link at the target's name that points at another file in the same folder.
    QVERIFY(QFile::link(outside, path));

    XVersionInfoWriter writer;
    writer.setComponents(makeList({shellSpec}));
    QVERIFY(writer.writeFile(path));

    // The writer must replace the link with a regular file rather than follow it, and the file the
    // link pointed to must keep its bytes.
    QVERIFY(!QFileInfo(path).isSymLink());
    QCOMPARE(UpdateManager::ReadVersionDictionary(path).size(), 1);
    QCOMPARE(fileBytes(outside), outsideBytes);
}

// Creates no application object; the test runs the private slots in the order they are declared.
QTEST_APPLESS_MAIN(tst_XVersionInfo)
#include "tst_xversioninfo.moc"
