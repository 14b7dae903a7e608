#include "entrystat.h"
#include "otheruser.h"
#include "productfolders.h"
#include "testmachine.h"
#include "winapi.h"

#include <QtTest>

#include <unistd.h>

namespace {
const QFile::Permissions OpenToAll(0x777);

QString dataFolder()
{
    return MachineRoot::specialFolder(CSIDL_COMMON_APPDATA) + "/Veltrane/Quenlo";
}

bool giveTo(const QString &path, uint uid)
{
    return ::lchown(QFile::encodeName(path).constData(), uid, uid) == 0;
}

// The names in folder that begin with name + ".set-aside-".
QStringList setAside(const QString &folder, const QString &name)
{
    return QDir(folder).entryList({name + ".set-aside-*"}, QDir::AllEntries | QDir::System);
}

// Starts the foundation helper, as this user or as another one.
void startHelper(QProcess *helper, bool asOtherUser, const QStringList &arguments)
{
    helper->setProcessChannelMode(QProcess::ForwardedChannels);
    if (asOtherUser) {
        OtherUser::prepare(helper, builtProgram("foundation_helper"), arguments);
    } else {
        helper->setProgram(builtProgram("foundation_helper"));
        helper->setArguments(arguments);
    }
    helper->start();
}

int runHelperAs(bool asOtherUser, const QStringList &arguments)
{
    QProcess helper;
    startHelper(&helper, asOtherUser, arguments);
    if (!helper.waitForFinished(20000)) {
        helper.kill();
        helper.waitForFinished(5000);
        return -1;
    }
    return helper.exitStatus() == QProcess::NormalExit ? helper.exitCode() : -1;
}

// Whether a process this one started (the cacls of the first path) still runs, or has
// ended but not been reaped by Qt yet.
bool startedProcessRuns()
{
    for (const QString &task : QDir("/proc/self/task").entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile children("/proc/self/task/" + task + "/children");
        if (children.open(QIODevice::ReadOnly) && !children.readAll().trimmed().isEmpty())
            return true;
    }
    return false;
}

QByteArray contentOfLogs(const QString &folder, const QString &name)
{
    QByteArray all;
    for (const QString &log : QDir(folder).entryList({name + "_*.log"})) {
        QFile file(folder + '/' + log);
        if (file.open(QIODevice::ReadOnly))
            all += file.readAll();
    }
    return all;
}
}

class TestProductFolders : public QObject
{
    Q_OBJECT

private slots:
    void firstPathMakesFolders();
    void versionDictionaryUrl_data();
    void versionDictionaryUrl();
    void ensureFolder_data();
    void ensureFolder();
    void untrustedDownloadFolder_data();
    void untrustedDownloadFolder();
    void ordinaryUserFirstThenAdministrator();
    void anotherUsersFolderInAFolderOfRoot();
    void twoRunsSetAsideAtOnce();
};

// Runs first, on a machine without a data folder.
void TestProductFolders::firstPathMakesFolders()
{
    const QString data = MachineRoot::specialFolder(CSIDL_COMMON_APPDATA) + "/Veltrane/Quenlo";
    QVERIFY(!QFileInfo::exists(data));

    QCOMPARE(installedComponentsFilePath(), data + "/Updates/InstalledComponents.xml");
    QVERIFY(QFileInfo(data + "/Updates").isDir());
    QCOMPARE(QFile::permissions(data + "/Updates") & OpenToAll, OpenToAll);
    QVERIFY(!QFileInfo::exists(data + "/Updates/InstalledComponents.xml"));
    // The data folder is opened to the Users group by cacls, which runs on its own and goes
    // on into the folders below it: its end is awaited, so that it changes nothing that
    // the later tests set up there.
    QTRY_COMPARE_WITH_TIMEOUT(QFile::permissions(data) & OpenToAll, OpenToAll, 10000);
    QTRY_VERIFY_WITH_TIMEOUT(!startedProcessRuns(), 10000);

    QCOMPARE(localDictionaryFilePath(), data + "/Updates/Quenlo.xml");
    QCOMPARE(updatesFolder(), downloadFolder());
    QCOMPARE(downloadFolder(), data + "/Updates");
    QCOMPARE(installedComponentsFileName(), QString("InstalledComponents.xml"));
    QCOMPARE(localDictionaryFileName(), QString("Quenlo.xml"));
}

void TestProductFolders::versionDictionaryUrl_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("url");

    const QString en = "http://download.veltrane.example/en/pc/pcversiondictionary.xml";
    QTest::newRow("en_US") << "en_US" << en;
    QTest::newRow("en") << "en" << en;
    QTest::newRow("english") << "english" << en;
    QTest::newRow("fr_FR") << "fr_FR" << "http://download2.veltrane.example/quenlo_fr/pc/pcversiondictionary.xml";
    QTest::newRow("es_MX") << "es_MX" << "http://download2.veltrane.example/quenlo_es/pc/pcversiondictionary.xml";
    QTest::newRow("EN_US") << "EN_US" << "pc/pcversiondictionary.xml";
    QTest::newRow("de_DE") << "de_DE" << "pc/pcversiondictionary.xml";
    QTest::newRow("empty") << "" << "pc/pcversiondictionary.xml";
}

void TestProductFolders::versionDictionaryUrl()
{
    QFETCH(QString, locale);
    QFETCH(QString, url);
    QCOMPARE(::versionDictionaryUrl(locale), url);
}

void TestProductFolders::ensureFolder_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("result");
    QTest::addColumn<bool>("madeOpen");

    const QString tmp = QDir::tempPath();
    QTest::newRow("existing folder untouched") << tmp + "/existing" << true << false;
    QTest::newRow("existing file") << tmp + "/existing/file" << true << false;
    QTest::newRow("new nested folder") << tmp + "/new/a/b" << true << true;
    QTest::newRow("below a file") << tmp + "/existing/file/sub" << false << false;
    QTest::newRow("empty path") << QString() << false << false;
}

void TestProductFolders::ensureFolder()
{
    QFETCH(QString, path);
    QFETCH(bool, result);
    QFETCH(bool, madeOpen);

    const QString existing = QDir::tempPath() + "/existing";
    QVERIFY(QDir().mkpath(existing));
    QFile file(existing + "/file");
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    const QFile::Permissions restricted(0x700);
    QVERIFY(QFile::setPermissions(existing, restricted));
    QVERIFY(QFile::setPermissions(existing + "/file", QFile::Permissions(0x600)));

    QCOMPARE(::ensureFolder(path), result);
    QCOMPARE(QFile::permissions(existing) & OpenToAll, restricted);
    QCOMPARE(QFile::permissions(existing + "/file") & OpenToAll, QFile::Permissions(0x600));
    if (madeOpen) {
        QVERIFY(QFileInfo(path).isDir());
        QCOMPARE(QFile::permissions(path) & OpenToAll, OpenToAll);
    }
}

void TestProductFolders::untrustedDownloadFolder_data()
{
    QTest::addColumn<QString>("planted");  // at the name of the download folder
    QTest::addColumn<bool>("setAsideWhole");
    QTest::addColumn<QString>("logged");    // a part of the log line

    // The link is the runner's, who made it.
    QTest::newRow("link to a folder of root's") << "link" << true
                                                << "a link of " + userText(::geteuid()) + " stands at its name";
    QTest::newRow("another user's folder") << "other" << true
                                           << QStringLiteral("it belongs to uid %1").arg(OtherUser::uid());
    QTest::newRow("own folder open without sticky bit") << "0777" << false << "(sticky bit)";
}

// What another user put at the download folder's name is set aside whole, and the run
// makes a folder of its own there, open to all as /tmp is; a folder of its own that an
// older version left open without the sticky bit gets it. The log names the folder and
// whose it is.
void TestProductFolders::untrustedDownloadFolder()
{
    QFETCH(QString, planted);
    QFETCH(bool, setAsideWhole);
    QFETCH(QString, logged);
    if (planted == "other" && ::geteuid() != 0)
        QSKIP("only root can give a folder to another user, and this test does not run as root");

    const QString updates = dataFolder() + "/Updates";
    const QString rootsOwn = MachineRoot::specialFolder(CSIDL_SYSTEM) + "/config";
    QVERIFY(QDir(updates).removeRecursively());
    for (const QString &aside : setAside(dataFolder(), "Updates"))
        QVERIFY(QFile::remove(dataFolder() + '/' + aside) || QDir(dataFolder() + '/' + aside).removeRecursively());
    QVERIFY(QDir().mkpath(rootsOwn));
    QVERIFY(QFile::setPermissions(rootsOwn, QFile::Permissions(0x700)));
    if (planted == "link") {
        QVERIFY(QFile::link(rootsOwn, updates));
    } else {
        QVERIFY(QDir().mkpath(updates));
        QFile kept(updates + "/QuenloSetup.msi");
        QVERIFY(kept.open(QIODevice::WriteOnly) && kept.write("theirs") == 6);
        kept.close();
        QVERIFY(QFile::setPermissions(updates, QFile::Permissions(0x777)));
        if (planted == "other")
            QVERIFY(giveTo(updates, OtherUser::uid()));
    }

    QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(QRegularExpression::escape(updates) + ".*"
                                                           + QRegularExpression::escape(logged)));
    QCOMPARE(installedComponentsFilePath(), updates + "/InstalledComponents.xml");
    QVERIFY(!QFileInfo(updates).isSymLink());
    QCOMPARE(ownerOf(updates), uint(::geteuid()));
    QCOMPARE(modeOf(updates), 01777u);
    QCOMPARE(modeOf(rootsOwn), 0700u);
    const QStringList aside = setAside(dataFolder(), "Updates");
    QCOMPARE(aside.size(), setAsideWhole ? 1 : 0);
    if (planted == "other")
        QVERIFY(QFileInfo(dataFolder() + '/' + aside.value(0) + "/QuenloSetup.msi").isFile());
    if (planted == "0777")
        QVERIFY(QFileInfo(updates + "/QuenloSetup.msi").isFile());
}

// An ordinary user who starts the setup first makes the data folder and the log as its
// own; the administrator's later run sets that tree aside (it is not lost) and makes its
// own, and the ordinary user's runs go on working in the administrator's folders.
void TestProductFolders::ordinaryUserFirstThenAdministrator()
{
    QString why;
    if (!OtherUser::available(&why))
        QSKIP(qPrintable(why));
    const QString common = MachineRoot::specialFolder(CSIDL_COMMON_APPDATA);
    const QString veltrane = common + "/Veltrane";
    QVERIFY(QDir(veltrane).removeRecursively());
    // Every user may make folders there, as in a shared common application data folder.
    QCOMPARE(::chmod(QFile::encodeName(common).constData(), 01777), 0);

    QCOMPARE(runHelperAs(true, {"log", "User", "first"}), 0);
    QCOMPARE(ownerOf(veltrane), OtherUser::uid());
    QVERIFY(!contentOfLogs(dataFolder() + "/log", "User").isEmpty());

    QCOMPARE(runHelperAs(false, {"log", "Admin", "second"}), 0);
    QCOMPARE(ownerOf(veltrane), uint(::geteuid()));
    QCOMPARE(modeOf(veltrane), 0755u);
    QCOMPARE(ownerOf(dataFolder()), uint(::geteuid()));
    QCOMPARE(modeOf(dataFolder()), 01777u);
    QCOMPARE(modeOf(dataFolder() + "/log"), 01777u);
    const QStringList aside = setAside(common, "Veltrane");
    QCOMPARE(aside.size(), 1);
    QVERIFY(!contentOfLogs(common + '/' + aside.first() + "/Quenlo/log", "User").isEmpty());
    const QByteArray adminLog = contentOfLogs(dataFolder() + "/log", "Admin");
    QVERIFY2(adminLog.contains(QStringLiteral("%1 is not used: it belongs to uid %2")
                                   .arg(veltrane).arg(OtherUser::uid()).toUtf8()), adminLog.constData());

    // The ordinary user's next run logs into the administrator's log folder.
    QCOMPARE(runHelperAs(true, {"log", "User", "third"}), 0);
    QVERIFY(contentOfLogs(dataFolder() + "/log", "User").contains("third"));
    QCOMPARE(ownerOf(veltrane), uint(::geteuid()));
}

// An ordinary user's run that finds another user's folder in a folder of root's can
// neither set it aside nor make it safe: it does not use it, and changes nothing.
void TestProductFolders::anotherUsersFolderInAFolderOfRoot()
{
    QString why;
    if (!OtherUser::available(&why))
        QSKIP(qPrintable(why));
    const QString updates = dataFolder() + "/Updates";
    QVERIFY(QDir(updates).removeRecursively());
    QVERIFY(::ensureFolder(dataFolder()));
    QVERIFY(QDir().mkpath(updates));
    QVERIFY(QFile::setPermissions(updates, QFile::Permissions(0x777)));
    const uint third = OtherUser::uid() + 1;
    QVERIFY(giveTo(updates, third));

    QCOMPARE(runHelperAs(true, {"folder", updates}), 1);
    QCOMPARE(ownerOf(updates), third);
    QCOMPARE(modeOf(updates), 0777u);
    QVERIFY(setAside(dataFolder(), "Updates").isEmpty());
}

// Two runs that find the same folder of another user at once set it aside once between
// them; both go on in the one folder made in its place.
void TestProductFolders::twoRunsSetAsideAtOnce()
{
    if (::geteuid() != 0)
        QSKIP("only root can give a folder to another user, and this test does not run as root");
    const QString updates = dataFolder() + "/Updates";
    for (int round = 0; round < 10; ++round) {
        QVERIFY(QDir(updates).removeRecursively());
        for (const QString &aside : setAside(dataFolder(), "Updates"))
            QVERIFY(QDir(dataFolder() + '/' + aside).removeRecursively());
        QVERIFY(QDir().mkpath(updates));
        QVERIFY(giveTo(updates, OtherUser::uid()));

        QProcess first;
        QProcess second;
        startHelper(&first, false, {"folder", updates});
        startHelper(&second, false, {"folder", updates});
        QVERIFY(first.waitForFinished(20000) && second.waitForFinished(20000));
        QCOMPARE(first.exitCode(), 0);
        QCOMPARE(second.exitCode(), 0);
        QCOMPARE(ownerOf(updates), uint(::geteuid()));
        QCOMPARE(modeOf(updates), 01777u);
        QCOMPARE(setAside(dataFolder(), "Updates").size(), 1);
    }
}

QTEST_GUILESS_MAIN(TestProductFolders)
#include "tst_productfolders.moc"
