#include "testmachine.h"
#include "utilities.h"
#include "winapi.h"

#include <QElapsedTimer>
#include <QScreen>
#include <QSettings>
#include <QWidget>
#include <QtTest>

namespace {
const QString AbcSha1 = "a9993e364706816aba3e25717850c26c9cd0d89d";
const QString AbcMd5 = "900150983cd24fb0d6963f7d28e17f72";
const QString EmptySha1 = "da39a3ee5e6b4b0d3255bfef95601890afd80709";

QString writeFile(const QString &name, const QByteArray &content)
{
    const QString path = QDir::tempPath() + '/' + name;
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
        return QString();
    return path;
}
}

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
    void settingsText_data();
    void settingsText();
    void readTextFile_data();
    void readTextFile();
    void centerWidget_data();
    void centerWidget();
    void downloadCacheRoot();
    void sleepMs();

private:
    QString abc;
    QString empty;
};

void TestUtilities::initTestCase()
{
    abc = writeFile("abc.bin", "abc");
    empty = writeFile("empty.bin", QByteArray());
    QVERIFY(!abc.isEmpty() && !empty.isEmpty());
    QCOMPARE(QGuiApplication::primaryScreen()->geometry(), QRect(0, 0, 800, 600));
}

void TestUtilities::verifyChecksum_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<int>("algorithm");
    QTest::addColumn<bool>("matches");

    const int sha1 = QCryptographicHash::Sha1;
    const int md5 = QCryptographicHash::Md5;
    QTest::newRow("sha1") << "abc" << AbcSha1 << sha1 << true;
    QTest::newRow("md5") << "abc" << AbcMd5 << md5 << true;
    QTest::newRow("upper case, blanks, line feed") << "abc" << " A9993E36 4706816ABA3E2571\n7850C26C9CD0D89D \n" << sha1 << true;
    QTest::newRow("wrong digest") << "abc" << AbcSha1.left(39) + "e" << sha1 << false;
    QTest::newRow("md5 digest as sha1") << "abc" << AbcMd5 << sha1 << false;
    QTest::newRow("empty file") << "empty" << EmptySha1 << sha1 << true;
    QTest::newRow("only blanks, missing file") << "missing" << "  \t\n " << sha1 << true;
    // No-break, em and ideographic spaces, line and paragraph separators, next line.
    const QString unicodeSpaces = QString::fromUtf8("\u00a0\u2003\u3000\u2028\u2029\u0085\u202f");
    QTest::newRow("Unicode spaces") << "abc" << unicodeSpaces + AbcSha1.left(20) + unicodeSpaces + AbcSha1.mid(20)
                                    << sha1 << true;
    QTest::newRow("only Unicode spaces, missing file") << "missing" << unicodeSpaces << sha1 << true;
    // Not space: a zero-width space is a format character.
    QTest::newRow("zero-width space") << "abc" << AbcSha1 + QChar(0x200b) << sha1 << false;
    QTest::newRow("missing file") << "missing" << AbcSha1 << sha1 << false;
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

    const QString path = file == "abc" ? abc : file == "empty" ? empty : QDir::tempPath() + "/missing.bin";
    QCOMPARE(::verifyChecksum(path, expected, QCryptographicHash::Algorithm(algorithm)), matches);
    if (algorithm == QCryptographicHash::Sha1)
        QCOMPARE(verifySha1(path, expected), matches);
}

// Several blocks of a million bytes and a partial one.
void TestUtilities::fileHashOfLargeFile()
{
    QByteArray content(2500001, '\0');
    for (int i = 0; i < content.size(); ++i)
        content[i] = char((uint(i) * 7919u) >> 3);
    const QString path = writeFile("large.bin", content);
    QVERIFY(!path.isEmpty());
    QCOMPARE(fileHash(path, QCryptographicHash::Sha1),
             QString(QCryptographicHash::hash(content, QCryptographicHash::Sha1).toHex()));
    QCOMPARE(fileHash(path, QCryptographicHash::Md5),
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
    QTest::newRow("unsupported algorithm") << "abc" << int(QCryptographicHash::Sha256);
}

void TestUtilities::fileHashFailures()
{
    QFETCH(QString, path);
    QFETCH(int, algorithm);
    if (path == "abc")
        path = abc;
    QVERIFY(fileHash(path, QCryptographicHash::Algorithm(algorithm)).isNull());
}

void TestUtilities::settingsText_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QString>("text");

    QTest::newRow("plain") << QByteArray("key=http://host/pc.xml") << "http://host/pc.xml";
    QTest::newRow("comma in a query") << QByteArray("key=http://host/dict.xml?a=1,2") << "http://host/dict.xml?a=1,2";
    QTest::newRow("commas in a folder") << QByteArray("key=/srv/a,b,c/local") << "/srv/a,b,c/local";
    QTest::newRow("quoted") << QByteArray("key=\"x,y\"") << "x,y";
    QTest::newRow("only a comma") << QByteArray("key=,") << ",";
    QTest::newRow("empty") << QByteArray("key=") << "";
    QTest::newRow("missing") << QByteArray("other=1,2") << "NoVD";
}

void TestUtilities::settingsText()
{
    QFETCH(QByteArray, line);
    QFETCH(QString, text);

    const QString path = writeFile("settings.ini", "[General]\n" + line + "\n");
    QVERIFY(!path.isEmpty());
    const QSettings settings(path, QSettings::IniFormat);
    QCOMPARE(::settingsText(settings, "key", "NoVD"), text);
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
    QCOMPARE(read.isNull(), text.isNull());
}

void TestUtilities::centerWidget_data()
{
    QTest::addColumn<QRect>("parent"); // a null rectangle: no parent
    QTest::addColumn<QPoint>("child");  // position of an inner parent in the window, or (-1, -1)
    QTest::addColumn<QPoint>("expected");

    // The screen is 800 x 600; the widget 200 x 100, so its half sizes are 99 and 49.
    QTest::newRow("no parent") << QRect() << QPoint(-1, -1) << QPoint(300, 250);
    QTest::newRow("parent inside") << QRect(100, 100, 400, 300) << QPoint(-1, -1) << QPoint(200, 200);
    QTest::newRow("near the right edge") << QRect(700, 100, 400, 300) << QPoint(-1, -1) << QPoint(650, 200);
    QTest::newRow("near the bottom edge") << QRect(100, 500, 400, 300) << QPoint(-1, -1) << QPoint(200, 500);
    QTest::newRow("beyond top left") << QRect(-300, -250, 400, 300) << QPoint(-1, -1) << QPoint(149, 99);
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
    QCOMPARE(expandCommonAppDataPath(), MachineRoot::specialFolder(CSIDL_COMMON_APPDATA) + "/Veltrane/Quenlo/");
}

void TestUtilities::sleepMs()
{
    QElapsedTimer timer;
    timer.start();
    ::sleepMs(100);
    QVERIFY(timer.elapsed() >= 99);
    ::sleepMs(-1); // returns at once instead of sleeping for ever
}

QTEST_MAIN(TestUtilities)
#include "tst_utilities.moc"
