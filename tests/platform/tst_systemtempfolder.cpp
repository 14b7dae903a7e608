// The temporary folder settled at the start (TMPDIR as an absolute path with its links
// resolved, or /tmp in place of one that cannot be used) and the user's own folder in
// it, which nothing another user made at its name can stand in for.

#include "otheruser.h"
#include "systemtempfolder.h"

#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

class TestSystemTempFolder : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void settle_data();
    void settle();
    void userFolder_data();
    void userFolder();

private:
    QString base; // a folder of this test's own, with its links resolved
    QByteArray ownTemp;
};

void TestSystemTempFolder::init()
{
    ownTemp = qgetenv("TMPDIR");
    base = QFileInfo(QDir::temp().absoluteFilePath(QStringLiteral("t"))).absoluteFilePath();
    QVERIFY(QDir(base).removeRecursively());
    QVERIFY(QDir().mkpath(base + QStringLiteral("/start/rel")));
    base = QFileInfo(base).canonicalFilePath();
}

void TestSystemTempFolder::cleanup()
{
    qputenv("TMPDIR", ownTemp);
    QDir::setCurrent(QCoreApplication::applicationDirPath());
}

void TestSystemTempFolder::settle_data()
{
    QTest::addColumn<QString>("tmpdir");   // <base> stands for the test's folder; null: unset
    QTest::addColumn<QString>("prepare");  // what stands at <base>/x: "", "file", "link", "open", "sticky"
    QTest::addColumn<QString>("settled");  // TMPDIR afterwards
    QTest::addColumn<QString>("notice");   // its start; empty: none

    QTest::newRow("not set") << QString() << "" << "/tmp" << "";
    QTest::newRow("absolute") << "<base>/start" << "" << "<base>/start" << "";
    QTest::newRow("relative to the working folder") << "rel" << "" << "<base>/start/rel" << "";
    QTest::newRow("untidy") << "<base>//start/./rel/../" << "" << "<base>/start" << "";
    QTest::newRow("link to a folder") << "<base>/x" << "link" << "<base>/start" << "";
    QTest::newRow("sticky, open to all") << "<base>/x" << "sticky" << "<base>/x" << "";
    const QString cannot = QStringLiteral("The temporary folder <base>/x cannot be used: <base>/x: ");
    QTest::newRow("names no folder") << "<base>/x" << "" << "/tmp" << cannot + "No such file or directory.";
    QTest::newRow("a file") << "<base>/x" << "file" << "/tmp" << cannot + "Not a directory.";
    QTest::newRow("open to all, not sticky")
        << "<base>/x" << "open" << "/tmp" << cannot + "Others can write in it and it has no sticky bit.";
    QTest::newRow("the file-system root")
        << "/" << "" << "/tmp" << "The temporary folder / cannot be used: /: The file-system root.";
}

void TestSystemTempFolder::settle()
{
    QFETCH(QString, tmpdir);
    QFETCH(QString, prepare);
    QFETCH(QString, settled);
    QFETCH(QString, notice);
    const QString x = base + QStringLiteral("/x");
    if (prepare == QLatin1String("file")) {
        QFile file(x);
        QVERIFY(file.open(QIODevice::WriteOnly));
    } else if (prepare == QLatin1String("link")) {
        QVERIFY(QFile::link(base + QStringLiteral("/start"), x));
    } else if (!prepare.isEmpty()) {
        QVERIFY(QDir().mkdir(x));
        QCOMPARE(::chmod(QFile::encodeName(x).constData(), prepare == QLatin1String("open") ? 0777 : 01777), 0);
    }
    if (tmpdir.isNull())
        qunsetenv("TMPDIR");
    else
        qputenv("TMPDIR", QFile::encodeName(tmpdir.replace(QLatin1String("<base>"), base)));
    QVERIFY(QDir::setCurrent(base + QStringLiteral("/start")));

    QString problem;
    QString said;
    QVERIFY(SystemTempFolder::settle(&problem, &said));
    QCOMPARE(problem, QString());
    QCOMPARE(qEnvironmentVariable("TMPDIR"), settled.replace(QLatin1String("<base>"), base));
    QCOMPARE(QDir::tempPath(), settled);
    if (notice.isEmpty())
        QCOMPARE(said, QString());
    else
        QVERIFY2(said.startsWith(notice.replace(QLatin1String("<base>"), base) + QStringLiteral(" /tmp is used")),
                 qPrintable(said));
}

void TestSystemTempFolder::userFolder_data()
{
    QTest::addColumn<QString>("planted"); // what stands at the first name: "", "link", "file", "open", "other user"
    QTest::newRow("nothing") << "";
    QTest::newRow("a link to a folder of the user's") << "link";
    QTest::newRow("a file") << "file";
    QTest::newRow("a folder others can write in") << "open";
    QTest::newRow("a folder of another user") << "other user";
}

void TestSystemTempFolder::userFolder()
{
    QFETCH(QString, planted);
    const QString first = base + QStringLiteral("/pathwell-%1").arg(::geteuid());
    const QString own = base + QStringLiteral("/start");
    if (planted == QLatin1String("link")) {
        QVERIFY(QFile::link(own, first));
    } else if (planted == QLatin1String("file")) {
        QFile file(first);
        QVERIFY(file.open(QIODevice::WriteOnly));
    } else if (!planted.isEmpty()) {
        QVERIFY(QDir().mkdir(first));
        QCOMPARE(::chmod(QFile::encodeName(first).constData(), planted == QLatin1String("open") ? 0777 : 0700), 0);
        if (planted == QLatin1String("other user")) {
            // Only root can give a folder away; the other user need not run anything.
            if (::geteuid() != 0)
                QSKIP("only root can give a folder to another user, and this test does not run as root");
            QCOMPARE(::chown(QFile::encodeName(first).constData(), OtherUser::uid(), OtherUser::uid()), 0);
        }
    }

    const QString folder = SystemTempFolder::userFolder(base);
    QCOMPARE(folder, planted.isEmpty() ? first : first + QStringLiteral("-1"));
    QCOMPARE(SystemTempFolder::userFolder(base), folder); // the same in every process
    struct stat st;
    QCOMPARE(::lstat(QFile::encodeName(folder).constData(), &st), 0);
    QVERIFY(S_ISDIR(st.st_mode));
    QCOMPARE(st.st_uid, ::geteuid());
    QCOMPARE(int(st.st_mode & 0777), 0700);
    // What stood at the first name is left as it was.
    QCOMPARE(QFileInfo(first).isSymLink(), planted == QLatin1String("link"));
    QVERIFY(QDir(own).entryList(QDir::NoDotAndDotDot | QDir::AllEntries) == QStringList{QStringLiteral("rel")});

    QCOMPARE(SystemTempFolder::userFolder(QString()), QString());
    QCOMPARE(SystemTempFolder::userFolder(QStringLiteral("/")), QString());
}

QTEST_GUILESS_MAIN(TestSystemTempFolder)
#include "tst_systemtempfolder.moc"
