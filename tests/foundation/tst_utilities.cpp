/*
 * Unit tests, run with QtTest, for a set of free functions: checking checksums and hashing files,
 * copying a file while hashing it, reading text values from INI settings (plain, system-wide, and
 * from files a different user could have planted), reading a text file, centring a widget, the
 * common app-data path and a millisecond sleep. initTestCase writes the shared fixture files into
 * the temporary folder and keeps their paths in members. Data rows name those files by short
 * words, which each test function maps to the member paths. Tests of system-wide settings point
 * QSettings' system-scope INI path at a folder of their own and call
 * MachineRoot::redirectSystemSettings when done. Each settings row writes files of its own,
 * because QSettings keeps files it has already read.
 */
#include "entrystat.h"
#include "filesizelimit.h"
#include "initext.h"
#include "otheruser.h"
#include "testmachine.h"
#include "utilities.h"
#include "winapi.h"

#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QScreen>
#include <QSettings>
#include <QWidget>
#include <QtTest>

#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// Lower-case hex digests that the rows expect for the three-byte file "abc". The rows alter them
// to build mismatching cases.
const QString AbcSha1 = "a9993e364706816aba3e25717850c26c9cd0d89d";
const QString AbcMd5 = "900150983cd24fb0d6963f7d28e17f72";
// SHA-1 digest that the empty fixture file is expected to match.
const QString EmptySha1 = "da39a3ee5e6b4b0d3255bfef95601890afd80709";

// Writes content to a file of that name under the temporary folder and returns the full path. If
// the open fails or fewer bytes are written than given, it returns a null QString, which callers
// test with isEmpty. A name may contain subfolders, but they must already exist.
QString writeFile(const QString &name, const QByteArray &content)
{
    const QString path = QDir::tempPath() + '/' + name;
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
        return QString();
    return path;
}

// Several blocks of a million bytes and a partial one.
QByteArray largeContent()
{
    // 2500001 bytes make two full blocks of a million and 500001 more. Each byte is the low eight
    // bits of (i * 7919) >> 3. For i = 1 that is 989, stored as 221, so a block read out of order
    // would change the digest.
    QByteArray content(2500001, '\0');
    for (int i = 0; i < content.size(); ++i)
        content[i] = char((uint(i) * 7919u) >> 3);
    return content;
}
}

// Test slots, each paired with a _data function where one exists. The private members hold the
// fixture paths made by initTestCase.
class TestUtilities : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void verifyChecksum_data();
    void verifyChecksum();
    void fileHashOfLargeFile();
    void fileHashFailures_data();
    void fileHashFailures();
    void copyFileWithHash_data();
    void copyFileWithHash();
    void settingsText_data();
    void settingsText();
    void settingsTextAsQSettingsReadsIt();
    void settingsTextFromSystemSettings();
    void systemSettingsOfAnotherUser_data();
    void systemSettingsOfAnotherUser();
    void systemSettingsReadOneWay_data();
    void systemSettingsReadOneWay();
    void readTextFile_data();
    void readTextFile();
    void centerWidget_data();
    void centerWidget();
    void downloadCacheRoot();
    void sleepMs();

private:
    QString abc;
    QString empty;
    // Path of the 2500001-byte file; fileHashOfLargeFile rebuilds the same content to compare
    // against.
    QString large; // largeContent()
    QString link;  // a link to abc
    // Path of a named pipe. It is used to check that only regular files are read.
    QString pipe;
};

// Builds the fixtures shared by the tests: three files, a symbolic link to abc and a FIFO, all in
// the temporary folder. The last check fixes the primary screen at 800 x 600, which the
// centerWidget rows are computed for.
void TestUtilities::initTestCase()
{
    abc = writeFile("abc.bin", "abc");
    empty = writeFile("empty.bin", QByteArray());
    large = writeFile("large.bin", largeContent());
    QVERIFY(!abc.isEmpty() && !empty.isEmpty() && !large.isEmpty());
    link = QDir::tempPath() + "/link.bin";
    pipe = QDir::tempPath() + "/pipe.bin";
    QVERIFY(QFile::link(abc, link));
    // mkfifo returns 0 on success. The 0666 mode is still cut down by the process umask.
    QCOMPARE(::mkfifo(QFile::encodeName(pipe).constData(), 0666), 0);
    QCOMPARE(QGuiApplication::primaryScreen()->geometry(), QRect(0, 0, 800, 600));
}

void TestUtilities::verifyChecksum_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<int>("algorithm");
    QTest::addColumn<bool>("matches");

    // Algorithms go into an int column and are cast back to QCryptographicHash::Algorithm in the
    // test function.
    const int sha1 = QCryptographicHash::Sha1;
    const int md5 = QCryptographicHash::Md5;
    QTest::newRow("sha1") << "abc" << AbcSha1 << sha1 << true;
    QTest::newRow("md5") << "abc" << AbcMd5 << md5 << true;
    // Case, blanks and line breaks in the expected text do not count; only the hex digits are
    // compared.
    QTest::newRow("upper case, blanks, line feed") << "abc" << " A9993E36 4706816ABA3E2571\n7850C26C9CD0D89D \n" << sha1 << true;
    QTest::newRow("wrong digest") << "abc" << AbcSha1.left(39) + "e" << sha1 << false;
    QTest::newRow("md5 digest as sha1") << "abc" << AbcMd5 << sha1 << false;
    QTest::newRow("empty file") << "empty" << EmptySha1 << sha1 << true;
    // An expected text made only of blanks counts as a match, even though the file does not exist.
    QTest::newRow("only blanks, missing file") << "missing" << "  \t\n " << sha1 << true;
    // No-break, em and ideographic spaces, line and paragraph separators, next line.
    const QString unicodeSpaces = QString::fromUtf8("\u00a0\u2003\u3000\u2028\u2029\u0085\u202f");
    QTest::newRow("Unicode spaces") << "abc" << unicodeSpaces + AbcSha1.left(20) + unicodeSpaces + AbcSha1.mid(20)
                                    << sha1 << true;
    QTest::newRow("only Unicode spaces, missing file") << "missing" << unicodeSpaces << sha1 << true;
    // Not space: a zero-width space is a format character.
    QTest::newRow("zero-width space") << "abc" << AbcSha1 + QChar(0x200b) << sha1 << false;
    QTest::newRow("missing file") << "missing" << AbcSha1 << sha1 << false;
    // A SHA-256 digest of the right length still fails, because that algorithm is not accepted.
    QTest::newRow("unsupported algorithm") << "abc"
            << "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"
            << int(QCryptographicHash::Sha256) << false;
}

void TestUtilities::verifyChecksum()
{
    QFETCH(QString, file);
    QFETCH(QString, expected);
    QFETCH(int, algorithm);
    QFETCH(bool, matches);

    // Any name other than "abc" or "empty" becomes a path with no file behind it.
    const QString path = file == "abc" ? abc : file == "empty" ? empty : QDir::tempPath() + "/missing.bin";
    QCOMPARE(::verifyChecksum(path, expected, QCryptographicHash::Algorithm(algorithm)), matches);
    // verifySha1 is checked only on SHA-1 rows and must give the same answer as verifyChecksum.
    if (algorithm == QCryptographicHash::Sha1)
        QCOMPARE(verifySha1(path, expected), matches);
}

void TestUtilities::fileHashOfLargeFile()
{
    // The digests are computed again in memory from the same content, so the blockwise file read
    // must match a one-shot hash.
    const QByteArray content = largeContent();
    QCOMPARE(fileHash(large, QCryptographicHash::Sha1),
             QString(QCryptographicHash::hash(content, QCryptographicHash::Sha1).toHex()));
    QCOMPARE(fileHash(large, QCryptographicHash::Md5),
             QString(QCryptographicHash::hash(content, QCryptographicHash::Md5).toHex()));
}

void TestUtilities::fileHashFailures_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("algorithm");

    QTest::newRow("missing file") << QDir::tempPath() + "/missing.bin" << int(QCryptographicHash::Sha1);
    QTest::newRow("folder") << QDir::tempPath() << int(QCryptographicHash::Sha1);
    // Opens, then every read fails (nothing is mapped at address 0).
    QTest::newRow("read fails") << "/proc/self/mem" << int(QCryptographicHash::Md5);
    // "abc" is mapped to the fixture path, so only the algorithm can make this row fail.
    QTest::newRow("unsupported algorithm") << "abc" << int(QCryptographicHash::Sha256);
    // Only a regular file at the name itself is read: a link there is not followed, and
    // a pipe neither keeps the open waiting for a writer nor gives a digest.
    QTest::newRow("link to a file") << "link" << int(QCryptographicHash::Sha1);
    QTest::newRow("pipe") << "pipe" << int(QCryptographicHash::Sha1);
}

void TestUtilities::fileHashFailures()
{
    QFETCH(QString, path);
    QFETCH(int, algorithm);
    const QMap<QString, QString> named{{"abc", abc}, {"link", link}, {"pipe", pipe}};
    // Short names are replaced by the fixture paths; any other path is kept as given.
    path = named.value(path, path);
    // A failure must give a null QString. An empty string would not pass.
    QVERIFY(fileHash(path, QCryptographicHash::Algorithm(algorithm)).isNull());
}

void TestUtilities::copyFileWithHash_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("target");   // "new", "existing" (a file stands there), "no folder"
    QTest::addColumn<qint64>("roomLeft");  // bytes a file may grow to, or -1 for no limit
    // A null QByteArray marks a failing row. QByteArray("") is the empty file's content and is not
    // null.
    QTest::addColumn<QByteArray>("copied"); // null: the copy fails

    QTest::newRow("file") << "abc" << "new" << qint64(-1) << QByteArray("abc");
    QTest::newRow("empty file") << "empty" << "new" << qint64(-1) << QByteArray("");
    QTest::newRow("several blocks") << "large" << "new" << qint64(-1) << largeContent();
    QTest::newRow("file at the target replaced") << "abc" << "existing" << qint64(-1) << QByteArray("abc");
    // The source is read as fileHash reads it.
    QTest::newRow("link at the source") << "link" << "new" << qint64(-1) << QByteArray();
    QTest::newRow("pipe at the source") << "pipe" << "new" << qint64(-1) << QByteArray();
    QTest::newRow("folder at the source") << "folder" << "new" << qint64(-1) << QByteArray();
    QTest::newRow("missing source") << "missing" << "new" << qint64(-1) << QByteArray();
    QTest::newRow("no target folder") << "abc" << "no folder" << qint64(-1) << QByteArray();
    // A write that does not reach the disk whole gives no digest and no file.
    QTest::newRow("disk full") << "large" << "new" << qint64(1000000) << QByteArray();
}

void TestUtilities::copyFileWithHash()
{
    QFETCH(QString, source);
    QFETCH(QString, target);
    QFETCH(qint64, roomLeft);
    QFETCH(QByteArray, copied);

    const QMap<QString, QString> named{{"abc", abc}, {"empty", empty}, {"large", large}, {"link", link},
                                       {"pipe", pipe}, {"folder", QDir::tempPath()},
                                       {"missing", QDir::tempPath() + "/missing.bin"}};
    // Each row gets its own folder, removed with its contents when the test returns. The
    // entry-list checks therefore see only what this copy left behind.
    QTemporaryDir folder(QDir::tempPath() + "/copy-XXXXXX");
    QVERIFY(folder.isValid());
    // "/none" does not exist, so the copy has no folder to write into.
    const QString to = folder.path() + (target == "no folder" ? "/none/copy.bin" : "/copy.bin");
    if (target == "existing")
        QVERIFY(!writeFile(QDir::temp().relativeFilePath(to), "the file that stood there").isEmpty());

    QString digest;
    QString error;
    {
        // The limit is held only inside this block, so the reads and checks after the copy are not
        // bound by it.
        std::unique_ptr<FileSizeLimit> limit(roomLeft >= 0 ? new FileSizeLimit(rlim_t(roomLeft)) : nullptr);
        // Either no limit was asked for or it took effect. Without this, the "disk full" row could
        // pass without any limit on the write.
        QVERIFY(!limit || limit->isSet());
        digest = ::copyFileWithHash(named.value(source), to, QCryptographicHash::Sha1, &error);
    }

    QFile file(to);
    if (copied.isNull()) {
        // If a digest came back when none was expected, the message prints it.
        QVERIFY2(digest.isNull(), qPrintable(digest));
        QVERIFY(!error.isEmpty());
        // No file at the target, nor a temporary one beside it.
        QCOMPARE(QDir(folder.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
        return;
    }
    QVERIFY2(error.isEmpty(), qPrintable(error));
    // The returned digest must be the SHA-1 of the bytes that should have been written, not of
    // whatever the source held.
    QCOMPARE(digest, QString(QCryptographicHash::hash(copied, QCryptographicHash::Sha1).toHex()));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), copied);
    struct stat st;
    // lstat does not follow a link, so the mode read is that of the entry at the target itself.
    QCOMPARE(::lstat(QFile::encodeName(to).constData(), &st), 0);
    // Masking with 07777 drops the file-type bits. The copy must be readable and writable by its
    // owner only, even when a file with other rights stood there before.
    QCOMPARE(st.st_mode & 07777, mode_t(0600));
    // Only the copy is left: no temporary file, hidden or not, remains beside it.
    QCOMPARE(QDir(folder.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList{"copy.bin"});
}

void TestUtilities::settingsText_data()
{
    // Each row's lines are appended to a "[General]" header line when the file is written.
    QTest::addColumn<QByteArray>("lines"); // after "[General]"
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("text");

    QTest::newRow("plain") << QByteArray("key=http://host/pc.xml") << "key" << "http://host/pc.xml";
    QTest::newRow("comma in a query") << QByteArray("key=http://host/dict.xml?a=1,2") << "key"
                                      << "http://host/dict.xml?a=1,2";
    QTest::newRow("commas in a folder") << QByteArray("key=/srv/a,b,c/local") << "key" << "/srv/a,b,c/local";
    QTest::newRow("quoted") << QByteArray("key=\"x,y\"") << "key" << "x,y";
    QTest::newRow("only a comma") << QByteArray("key=,") << "key" << ",";
    QTest::newRow("empty") << QByteArray("key=") << "key" << "";
    // With no such key, the caller's fallback text is returned.
    QTest::newRow("missing") << QByteArray("other=1,2") << "key" << "NoVD";

    // Blanks next to a comma are the text's own; those around the value are not.
    QTest::newRow("blank after a comma") << QByteArray("key=D:/Installers, 2024") << "key" << "D:/Installers, 2024";
    QTest::newRow("blank in a query") << QByteArray("key=http://host/d.xml?a=1, 2") << "key"
                                      << "http://host/d.xml?a=1, 2";
    QTest::newRow("blanks on both sides") << QByteArray("key=a ,\tb , c") << "key" << "a ,\tb , c";
    QTest::newRow("blanks around the value") << QByteArray("key=  lead ,trail \t") << "key" << "lead ,trail";
    // The trailing blank is trimmed as a blank around the value, so "a, " gives "a,".
    QTest::newRow("comma at the end") << QByteArray("key=a, ") << "key" << "a,";
    QTest::newRow("blanks kept by a quote") << QByteArray("key=a, \"b \"") << "key" << "a, b ";
    // Blanks between a closing quote and the comma are dropped, while the blank after the comma is
    // kept: "x, y" , z gives x, y, z.
    QTest::newRow("quoted part") << QByteArray("key=\"x, y\" , z") << "key" << "x, y, z";
    QTest::newRow("escapes") << QByteArray("key=C:\\\\Data, \\x41\\t\\102") << "key" << "C:\\Data, A\tB";
    QTest::newRow("escaped blank at the end") << QByteArray("key=a, b\\x20") << "key" << "a, b ";
    // A semicolon starts a comment, which ends the value, and the blank before it is trimmed.
    QTest::newRow("comment after the value") << QByteArray("key=a, b ;c, d") << "key" << "a, b";
    QTest::newRow("continued line") << QByteArray("key=a, \\\nb") << "key" << "a, b";
    QTest::newRow("@@") << QByteArray("key=@@a, b") << "key" << "@a, b";
    QTest::newRow("@String") << QByteArray("key=@String(a, b)") << "key" << "a, b";
    // When a key appears twice, the later line's value is the one read.
    QTest::newRow("later line wins") << QByteArray("key=a, b\nkey=c, d") << "key" << "c, d";
    QTest::newRow("escaped key") << QByteArray("k%65y=a, b") << "key" << "a, b";
    QTest::newRow("escaped key, Qt's number rules") << QByteArray("%U 06b%U+065%U0x79=a, b") << "key" << "a, b";
    // A key inside a section is read under the section's name. The same key at the top level or in
    // another section is ignored.
    QTest::newRow("section") << QByteArray("key=1, 2\n[Pathwell]\nkey=3, 4\n[Other]\nkey=5, 6") << "Pathwell/key"
                             << "3, 4";
    // A lower-case "[general]" header goes back to the top level, so the last key=1, 2 line
    // answers for "key".
    QTest::newRow("top level after a section") << QByteArray("[Pathwell]\nkey=3, 4\n[general]\nkey=1, 2") << "key"
                                               << "1, 2";
    // An escaped section header names a real section called General, read as General/key.
    QTest::newRow("section named General") << QByteArray("[%General]\nkey=a, b") << "General/key" << "a, b";
    // Section and key names are matched with case, so this row gets the fallback.
    QTest::newRow("section and key case") << QByteArray("[pathwell]\nKey=a, b") << "Pathwell/key" << "NoVD";
}

void TestUtilities::settingsText()
{
    QFETCH(QByteArray, lines);
    QFETCH(QString, key);
    QFETCH(QString, text);

    // A file of its own for each row: QSettings keeps files it has read.
    const QString path =
        writeFile(QStringLiteral("settings-%1.ini").arg(QTest::currentDataTag()), "[General]\n" + lines + "\n");
    QVERIFY(!path.isEmpty());
    const QSettings settings(path, QSettings::IniFormat);
    QCOMPARE(::settingsText(settings, key, "NoVD"), text);
}

// Lines of every kind the INI reader knows, made at random: the text read must be what
// QSettings reads for the same line with every comma in it replaced by a character of
// no meaning (so QSettings reads one text, no list), with the commas put back. Lines
// without commas are read by IniText exactly as QSettings reads them.
void TestUtilities::settingsTextAsQSettingsReadsIt()
{
    // The placeholder replaces every comma, so QSettings returns one string where the commas would
    // otherwise make a list.
    const QByteArray placeholder("\x01");
    // Pieces of a value: plain text, blanks, commas, quoted parts, escapes, continued
    // lines, comments, UTF-8 bytes (read as Latin-1), a leading "@@" or "@String(".
    const QList<QByteArray> pieces = {
        "a",     "Data", "D:/Installers", "2024", "?a=1", "=", " ",    "  ",      "\t",     ",",
        ",",     ", ",   " , ",           "\"x, y\"", "\" q \"", "\"",  "\\\\",  "\\\"",   "\\t",     "\\n",
        "\\x41", "\\x2", "\\101",         "\\7",  "\\q",  "\\",  "\\\n", "\\\r\n", ";c, d", "\xc3\xa9",
        "(",     ")",    "%41",           "[s]",  "\"a\nb\"",
    };
    // The empty opening appears three times out of seven, so most values start with a plain piece.
    const QList<QByteArray> openings = {"", "", "", "@@", "@String(", "\"", " \"a, b\" "};
    // The fixed seed gives the same 400 lines on every run. A failing check prints the raw value
    // that caused it.
    QRandomGenerator random(20240611);
    for (int n = 0; n < 400; ++n) {
        const bool inSection = random.bounded(2) == 1;
        QByteArray value = openings.at(random.bounded(openings.size()));
        // bounded(1, 8) gives 1 to 7 pieces per value.
        const int count = random.bounded(1, 8);
        for (int i = 0; i < count; ++i)
            value += pieces.at(random.bounded(pieces.size()));
        const QString key = inSection ? QStringLiteral("Pathwell/key") : QStringLiteral("key");
        // The key sits among other keys so the reader must find the right one. In a section, a
        // top-level key comes before it and another key after it. At the top level, a same-named
        // key in a section must not be taken.
        const auto file = [&](const QByteArray &v, const char *kind) {
            const QByteArray content = inSection ? "[General]\nother=1\n[Pathwell]\nkey=" + v + "\nnext=2\n"
                                                 : "[General]\nkey=" + v + "\n[Pathwell]\nkey=x\n";
            // The line number and kind go into the name, so the two files of each line and those
            // of every line all differ.
            return writeFile(QStringLiteral("random-%1-%2.ini").arg(n).arg(QLatin1String(kind)), content);
        };
        const QString withCommas = file(value, "commas");
        const QString withoutCommas = file(QByteArray(value).replace(',', placeholder), "placeholder");
        QVERIFY(!withCommas.isEmpty() && !withoutCommas.isEmpty());
        const QSettings reference(withoutCommas, QSettings::IniFormat);
        const QVariant expected = reference.value(key, QStringLiteral("NoVD"));
        // If the placeholder still left something QSettings reads as a list or another type, the
        // comparison below would be meaningless.
        QVERIFY2(expected.type() == QVariant::String, value.constData());
        QString text;
        // On the comma-free file, IniText must read exactly the text QSettings reads.
        QCOMPARE(IniText::read(withoutCommas, key, nullptr, &text), IniText::Text);
        QVERIFY2(text == expected.toString(), value.constData());
        const QSettings settings(withCommas, QSettings::IniFormat);
        // With the commas back in place, settingsText must give the reference text with each
        // placeholder turned back into a comma.
        QVERIFY2(::settingsText(settings, key, QStringLiteral("NoVD")) == expected.toString().replace(QChar(1), QLatin1Char(',')),
                 value.constData());
    }
}

// The system-wide settings, named by organisation and application, and the
// organisation's file they fall back on; the logging switches share the first.
void TestUtilities::settingsTextFromSystemSettings()
{
    const QString system = QDir::tempPath() + QStringLiteral("/system-settings");
    QVERIFY(QDir().mkpath(system + QStringLiteral("/Veltrane/Quenlo")));
    QVERIFY(!writeFile(QStringLiteral("system-settings/Veltrane/Quenlo/DorvicApp.ini"),
                       "[Logging]\nBrowser=false\n[Pathwell]\nLocalInstallerFolder=D:/inst, 2024\n")
                 .isEmpty());
    QVERIFY(!writeFile(QStringLiteral("system-settings/Veltrane/Quenlo.ini"),
                       "[Pathwell]\nLocalInstallerFolder=elsewhere, 1\nCustomVersionDictionary=http://h/d.xml?a=1, 2\n")
                 .isEmpty());
    // QSettings reads system-scope INI files for an organisation and an application as
    // <path>/<organisation>/<application>.ini, falling back on <path>/<organisation>.ini. This
    // call points <path> at the folder just written.
    QSettings::setPath(QSettings::IniFormat, QSettings::SystemScope, system);
    const QSettings settings(QSettings::IniFormat, QSettings::SystemScope, QStringLiteral("Veltrane/Quenlo"),
                             QStringLiteral("DorvicApp"));
    // The application's file holds this key too, so its value wins over the fallback's "elsewhere,
    // 1".
    QCOMPARE(::settingsText(settings, "Pathwell/LocalInstallerFolder", "NoFolder"), QStringLiteral("D:/inst, 2024"));
    // Only the organisation's file holds this key, so it comes from the fallback.
    QCOMPARE(::settingsText(settings, "Pathwell/CustomVersionDictionary", "NoVD"),
             QStringLiteral("http://h/d.xml?a=1, 2"));
    // The logging switch is read from the same object as a plain boolean, with no special text
    // handling.
    QCOMPARE(settings.value("Logging/Browser", true).toBool(), false);
    // Called at the end so later tests find the system path where the other tests expect it.
    MachineRoot::redirectSystemSettings();
}

void TestUtilities::systemSettingsOfAnotherUser_data()
{
    QTest::addColumn<QString>("planted"); // DorvicApp.ini in the data folder, open to all
    QTest::addColumn<QString>("dictionary");
    QTest::addColumn<QString>("why");     // a part of the log line; "" for none

    QTest::newRow("own file") << "own" << "http://h/d.xml" << "";
    // The expected log line names the uid of the file's owner.
    QTest::newRow("another user's file") << "other" << "NoVD"
                                         << QStringLiteral(" of uid %1 is not trusted and not read: The file belongs to "
                                                           "another user.").arg(OtherUser::uid());
    // The link is the runner's, who made it.
    QTest::newRow("link to a file of root's") << "link" << "NoVD"
                                              << " of " + userText(::geteuid())
                                                     + " is not trusted and not read: A symbolic link stands at its name.";
}

// The data folder is open to all users: a settings file there that another user made
// (or linked to a file of root's) decides nothing, not even the dictionary's address.
// The organisation's file beside the data folder, which only root can write, still counts.
void TestUtilities::systemSettingsOfAnotherUser()
{
    QFETCH(QString, planted);
    QFETCH(QString, dictionary);
    QFETCH(QString, why);
    // Only root can give a file to another user, so the "other" row is skipped otherwise.
    if (planted == QLatin1String("other") && ::geteuid() != 0)
        QSKIP("only root can give a file to another user, and this test does not run as root");

    // Each row gets a folder of its own with blanks turned into dashes, for example "own file"
    // becomes "planted-own-file".
    const QString system = QStringLiteral("planted-%1").arg(QTest::currentDataTag()).replace(' ', '-');
    const QString data = QDir::tempPath() + '/' + system + QStringLiteral("/Veltrane/Quenlo");
    QVERIFY(QDir().mkpath(data));
    // 01777 makes the data folder writable by everyone, with the sticky bit, like a shared data
    // folder.
    QCOMPARE(::chmod(QFile::encodeName(data).constData(), 01777), 0);
    const QByteArray settingsText("[Pathwell]\nCustomVersionDictionary=http://h/d.xml\n");
    // For the link row, the real file is written outside the data folder and only the link is
    // placed inside it.
    const QString file = writeFile(system + (planted == QLatin1String("link") ? QStringLiteral("/roots.ini")
                                                                              : QStringLiteral("/Veltrane/Quenlo/DorvicApp.ini")),
                                   settingsText);
    QVERIFY(!file.isEmpty());
    if (planted == QLatin1String("link"))
        QVERIFY(QFile::link(file, data + QStringLiteral("/DorvicApp.ini")));
    if (planted == QLatin1String("other"))
        QCOMPARE(::chown(QFile::encodeName(file).constData(), OtherUser::uid(), OtherUser::uid()), 0);
    // The organisation's file lies outside the data folder. Every row expects its value to be
    // read.
    QVERIFY(!writeFile(system + QStringLiteral("/Veltrane/Quenlo.ini"), "[Pathwell]\nLocalInstallerFolder=D:/inst\n")
                 .isEmpty());
    QSettings::setPath(QSettings::IniFormat, QSettings::SystemScope, QDir::tempPath() + '/' + system);
    // The guard runs when the function returns, including an early return from a failed check, so
    // later tests always get the redirect back.
    const auto restore = qScopeGuard([] { MachineRoot::redirectSystemSettings(); });

    // The critical log line is expected and kept out of the output. QTest fails the test if that
    // message never comes.
    if (!why.isEmpty())
        QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("The file " + QRegularExpression::escape(data
                                                                                                   + "/DorvicApp.ini" + why)));
    const QSettings settings(QSettings::IniFormat, QSettings::SystemScope, QStringLiteral("Veltrane/Quenlo"),
                             QStringLiteral("DorvicApp"));
    // A planted file must not supply the dictionary address, so those rows get the fallback.
    QCOMPARE(::settingsText(settings, QStringLiteral("Pathwell/CustomVersionDictionary"), QStringLiteral("NoVD")),
             dictionary);
    // The fallback file is still read after the application's file is refused.
    QCOMPARE(::settingsText(settings, QStringLiteral("Pathwell/LocalInstallerFolder"), QStringLiteral("NoFolder")),
             QStringLiteral("D:/inst"));
}

void TestUtilities::systemSettingsReadOneWay_data()
{
    QTest::addColumn<QByteArray>("application"); // DorvicApp.ini
    QTest::addColumn<QByteArray>("organisation"); // Quenlo.ini, which it falls back on
    QTest::addColumn<QString>("text");           // of Pathwell/LocalInstallerFolder

    // These three bytes begin a file with a byte order mark, which makes its values read as UTF-8.
    const QByteArray mark("\xef\xbb\xbf");
    const QByteArray plainElsewhere("[Pathwell]\nLocalInstallerFolder=elsewhere\n");
    QTest::newRow("mark, no comma") << mark + "[Logging]\nUtil=true\n[Pathwell]\nLocalInstallerFolder=C:/Donn\xc3\xa9"
                                               "es\n"
                                    << plainElsewhere << QString::fromUtf8("C:/Donn\xc3\xa9""es");
    QTest::newRow("mark, comma") << mark + "[Logging]\nUtil=true\n[Pathwell]\nLocalInstallerFolder=C:/Donn\xc3\xa9"
                                            "es, 2024\n"
                                 << plainElsewhere << QString::fromUtf8("C:/Donn\xc3\xa9""es, 2024");
    QTest::newRow("mark in the organisation's file") << QByteArray("[Logging]\nUtil=true\n")
                                                     << mark + "[Pathwell]\nLocalInstallerFolder=C:/\xc3\xa9t\xc3\xa9\n"
                                                     << QString::fromUtf8("C:/\xc3\xa9t\xc3\xa9");
    // Without the mark, the bytes are read as Latin-1, so \xe9 becomes a single character.
    QTest::newRow("no mark: Latin-1") << QByteArray("[Pathwell]\nLocalInstallerFolder=C:/Donn\xe9""es\n")
                                      << plainElsewhere << QString::fromLatin1("C:/Donn\xe9""es");
    // A section that sorts between "[Pathwell]" and the key, and a key written with its
    // section at the top level: the key is the application's file's all the same.
    for (const char *value : {"D:/inst", "D:/inst, 2024"}) {
        QTest::addRow("section below, %s", value)
            << "[Pathwell]\nLocalInstallerFolder=" + QByteArray(value) + "\n[Pathwell\\Debug]\nx=1\n"
            << plainElsewhere << QString::fromLatin1(value);
        QTest::addRow("top-level key, %s", value)
            << "[Logging]\nUtil=true\n[General]\nPathwell\\LocalInstallerFolder=" + QByteArray(value) + "\n"
            << plainElsewhere << QString::fromLatin1(value);
    }
    // The application's value wins even when the fallback's value holds a comma.
    QTest::newRow("section below, fallback with a comma")
        << QByteArray("[Pathwell]\nLocalInstallerFolder=D:/inst\n[Pathwell\\Debug]\nx=1\n")
        << QByteArray("[Pathwell]\nLocalInstallerFolder=elsewhere, 1\n") << "D:/inst";
    // The application's file has a section below the key's section but no key, so the
    // organisation's value is read.
    QTest::newRow("only the organisation's file") << QByteArray("[Pathwell\\Debug]\nx=1\n")
                                                  << QByteArray("[Pathwell]\nLocalInstallerFolder=elsewhere, 1\n")
                                                  << "elsewhere, 1";
}

// The system-wide settings as the program reads them: the logging switches through one
// settings object first, the wizard's settings through another. A value is read the
// same way whether it holds a comma or not, whatever object read the files first: from
// the application's file when it holds the key in any section, else from the
// organisation's; UTF-8 when its file begins with a byte order mark.
void TestUtilities::systemSettingsReadOneWay()
{
    QFETCH(QByteArray, application);
    QFETCH(QByteArray, organisation);
    QFETCH(QString, text);

    // Files of the row's own: QSettings keeps the files it has read.
    const QString system = QStringLiteral("one-way-%1").arg(QTest::currentDataTag()).replace(' ', '-');
    QVERIFY(QDir().mkpath(QDir::tempPath() + '/' + system + QStringLiteral("/Veltrane/Quenlo")));
    QVERIFY(!writeFile(system + QStringLiteral("/Veltrane/Quenlo/DorvicApp.ini"), application).isEmpty());
    QVERIFY(!writeFile(system + QStringLiteral("/Veltrane/Quenlo.ini"), organisation).isEmpty());
    QSettings::setPath(QSettings::IniFormat, QSettings::SystemScope, QDir::tempPath() + '/' + system);
    const auto restore = qScopeGuard([] { MachineRoot::redirectSystemSettings(); });

    // This object reads the files first. Logging/Util falls back to true, so the check passes
    // whether or not the row's file holds the switch.
    const QSettings switches(QSettings::IniFormat, QSettings::SystemScope, QStringLiteral("Veltrane/Quenlo"),
                             QStringLiteral("DorvicApp"));
    QVERIFY(switches.value(QStringLiteral("Logging/Util"), true).toBool());
    // A second object over the same files must still read the value by the rules, after the first
    // object has read them.
    const QSettings settings(QSettings::IniFormat, QSettings::SystemScope, QStringLiteral("Veltrane/Quenlo"),
                             QStringLiteral("DorvicApp"));
    QCOMPARE(::settingsText(settings, QStringLiteral("Pathwell/LocalInstallerFolder"), QStringLiteral("NoFolder")),
             text);
}

void TestUtilities::readTextFile_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("text");

    QTest::newRow("empty path") << QString() << QString();
    QTest::newRow("missing file") << QDir::tempPath() + "/missing.txt" << QString();
    QTest::newRow("empty file") << writeFile("empty.txt", "") << QString();
    QTest::newRow("latin-1") << writeFile("latin1.txt", "QPushButton { color: \xe9; }\n")
                             << QString::fromLatin1("QPushButton { color: \xe9; }\n");
    QTest::newRow("stops at zero byte") << writeFile("zero.txt", QByteArray("ab\0cd", 5)) << "ab";
}

void TestUtilities::readTextFile()
{
    QFETCH(QString, path);
    QFETCH(QString, text);
    const QString read = ::readTextFile(path);
    QCOMPARE(read, text);
    // QString comparison treats null and empty as equal. This check tells them apart, so every row
    // expecting nothing must get a null string.
    QCOMPARE(read.isNull(), text.isNull());
}

void TestUtilities::centerWidget_data()
{
    // setGeometry of a null rectangle leaves the window unused as a parent in the first row.
    QTest::addColumn<QRect>("parent"); // a null rectangle: no parent
    QTest::addColumn<QPoint>("child");  // position of an inner parent in the window, or (-1, -1)
    QTest::addColumn<QPoint>("expected");

    // The screen is 800 x 600; the widget 200 x 100, so its half sizes are 99 and 49.
    QTest::newRow("no parent") << QRect() << QPoint(-1, -1) << QPoint(300, 250);
    // QRect::center of the parent is (299, 249). Subtracting the half sizes 99 and 49 gives (200,
    // 200).
    QTest::newRow("parent inside") << QRect(100, 100, 400, 300) << QPoint(-1, -1) << QPoint(200, 200);
    QTest::newRow("near the right edge") << QRect(700, 100, 400, 300) << QPoint(-1, -1) << QPoint(650, 200);
    // The centre y of 649 minus 49 would put the widget at 600, past the screen. The row expects
    // 500, so its bottom meets the screen's edge.
    QTest::newRow("near the bottom edge") << QRect(100, 500, 400, 300) << QPoint(-1, -1) << QPoint(200, 500);
    QTest::newRow("beyond top left") << QRect(-300, -250, 400, 300) << QPoint(-1, -1) << QPoint(149, 99);
    // The inner widget at (10, 20) in the window at (100, 100) covers 400 x 300 from (110, 120) on
    // screen. Its centre is (309, 269), giving (210, 220).
    QTest::newRow("parent inside a window") << QRect(100, 100, 600, 500) << QPoint(10, 20) << QPoint(210, 220);
}

void TestUtilities::centerWidget()
{
    QFETCH(QRect, parent);
    QFETCH(QPoint, child);
    QFETCH(QPoint, expected);

    QWidget window;
    window.setGeometry(parent);
    QWidget inner(&window);
    // Stays null for the no-parent row, so centerWidget gets no widget to centre on.
    QWidget *centreOn = nullptr;
    if (!parent.isNull()) {
        centreOn = &window;
        if (child != QPoint(-1, -1)) {
            inner.setGeometry(QRect(child, QSize(400, 300)));
            centreOn = &inner;
        }
    }
    QWidget widget;
    widget.resize(200, 100);
    ::centerWidget(&widget, centreOn);
    QCOMPARE(widget.pos(), expected);
}

void TestUtilities::downloadCacheRoot()
{
    // The expected path is built from winapi.h's common app-data folder and ends with a slash.
    QCOMPARE(expandCommonAppDataPath(), MachineRoot::specialFolder(CSIDL_COMMON_APPDATA) + "/Veltrane/Quenlo/");
}

void TestUtilities::sleepMs()
{
    QElapsedTimer timer;
    timer.start();
    ::sleepMs(100);
    // The bound is 99 rather than 100, leaving one millisecond of slack in the measurement.
    QVERIFY(timer.elapsed() >= 99);
    ::sleepMs(-1); // returns at once instead of sleeping for ever
}

QTEST_MAIN(TestUtilities)
#include "tst_utilities.moc"
