// The whole setup on a real X screen: the version dictionary and packages come from the
// project's HTTP test server through http_proxy, the stand-in Windows Installer installs
// them on the run's machine root, and the stand-in application is launched at the end.

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QtTest>

#include <cstdio>
#include <unistd.h>

#include "entrystat.h"
#include "installworld.h"
#include "machineroot.h"
#include "msiengine.h"
#include "openfolder.h"
#include "productconstants.h"
#include "otheruser.h"
#include "qtsingleapplication.h"
#include "registrysettings.h"

namespace {

const QString mainVersion = QStringLiteral("5.1.6.100");
const QString tabbitVersion = QStringLiteral("1.2.0.5");

QString text(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// Bound by reference: the world's statics may be built after this file's.
const QString &toDownload = InstallWorld::toDownload;
// From the welcome page to the download for a product already installed: no destination
// page.
const QString toDownloadInstalled = QStringLiteral("wait-state Welcome\nclick nextButton\nwait-state Eula\n"
                                                   "check radioButtonAccept\nclick nextButton\n");
const QString finishAndLaunch = QStringLiteral("wait-state Finish\nsnapshot\nclick nextButton\n");

// The default dictionary: the main application with its language pack, the plug-in.
QList<DictEntry> standardDictionary()
{
    return {{QStringLiteral("Quenlo"), mainVersion, InstallWorld::shellGuid, QStringLiteral("<pc>QuenloSetup.msi"),
             QStringLiteral("<sha1>"), InstallWorld::englishGuid},
            {QStringLiteral("Quenlo English Language Pack"), mainVersion, InstallWorld::englishGuid,
             QStringLiteral("<pc>QuenloEnglish.msi"), QStringLiteral("<sha1>"), QString()},
            {QStringLiteral("Tabbit Slate Plugin"), tabbitVersion, InstallWorld::tabbitGuid,
             QStringLiteral("<pc>TabbitSlate.msi"), QStringLiteral("<sha1>"), QString()}};
}

MsiPackage englishPackage(const QString &version)
{
    return InstallWorld::plugInPackage(QStringLiteral("Quenlo English Language Pack"), QStringLiteral("Quenlo English"),
                                       version);
}

MsiPackage tabbitPackage()
{
    return InstallWorld::plugInPackage(QStringLiteral("Tabbit Slate Plugin"),
                                       QStringLiteral("Veltrane Tabbit Slate Plugin"), tabbitVersion);
}

// The components' names in the order the log says they were queued for installation.
QStringList installOrder(const QString &log)
{
    const QLatin1String marker("Installing  \"");
    QStringList order;
    for (const QString &line : log.split(QLatin1Char('\n'))) {
        const int at = line.indexOf(marker);
        if (at >= 0)
            order << line.mid(at + marker.size()).chopped(1);
    }
    return order;
}

// What a failure leaves, checked after the run.
struct Outcome
{
    int exitCode = 0;
    QStringList transcriptHas;      // lines of the transcript, in this order
    QStringList transcriptLacks;
    QStringList logHas;
    QStringList installed;          // files below the install root that must exist
    QStringList notInstalled;       // ... and that must not
    bool componentsFile = false;    // InstalledComponents.xml written
    int trackingRequests = 0;
};

// A selection case: what the machine has, what the dictionary offers, what is chosen.
struct Selection
{
    QList<DictEntry> installed;     // InstalledComponents.xml
    QStringList registered;         // value names of the InstalledProducts key
    QList<DictEntry> dictionary;
    QStringList installing;         // names in install order; empty: the up-to-date page
    QString tracking;               // the query from newComponents up to &OS=
    QStringList logHas;
};

const QString quillJuniorGuid = QStringLiteral("{9DBFFC77-6916-4532-9C5C-03E53D0974C6}");

DictEntry entry(const QString &name, const QString &version, const QString &guid, const QString &file = QString(),
                const QString &languageComponent = QString())
{
    return {name, version, guid, file.isEmpty() ? QString() : QStringLiteral("<pc>") + file,
            file.isEmpty() ? QString() : QStringLiteral("<sha1>"), languageComponent};
}

} // namespace

Q_DECLARE_METATYPE(Outcome)
Q_DECLARE_METATYPE(Selection)

class TestE2EInstall : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void freshInstall_data();
    void freshInstall();
    void lockFilesLeftEmpty();
    void relativeMachineRoot();
    void secondRunIsUpToDate();
    void dictionaryUrlWithComma_data();
    void dictionaryUrlWithComma();
    void selection_data();
    void selection();
    void updateBringsInstalledPlugIn();
    void listOpenToAllFromOlderSetup();
    void keptPackages();
    void packageChangedAfterItsTest_data();
    void packageChangedAfterItsTest();
    void untrustedOpenFolders_data();
    void untrustedOpenFolders();
    void packagesSharingAName();
    void failures_data();
    void failures();
    void cancelQuestionDuringLastDownload_data();
    void cancelQuestionDuringLastDownload();
    void localInstallerFolder_data();
    void localInstallerFolder();
    void launch_data();
    void launch();

private:
    // A fresh world serving the standard packages and dictionary.
    void standardWorld(const QString &name);
    void checkOutcome(const Outcome &outcome, int exitCode);

    InstallWorld world;
};

void TestE2EInstall::standardWorld(const QString &name)
{
    QVERIFY(world.create(name));
    QVERIFY(world.servePackage(QStringLiteral("QuenloSetup.msi"), InstallWorld::mainPackage(mainVersion)));
    QVERIFY(world.servePackage(QStringLiteral("QuenloEnglish.msi"), englishPackage(mainVersion)));
    QVERIFY(world.servePackage(QStringLiteral("TabbitSlate.msi"), tabbitPackage()));
    world.serveDictionary(standardDictionary());
}

void TestE2EInstall::checkOutcome(const Outcome &outcome, int exitCode)
{
    const QString transcript = world.transcript();
    QCOMPARE(exitCode, outcome.exitCode);
    int from = 0;
    for (const QString &line : outcome.transcriptHas) {
        const int at = transcript.indexOf(line, from);
        QVERIFY2(at >= 0, qPrintable(QStringLiteral("transcript lacks (in order): %1\n%2").arg(line, transcript)));
        from = at + line.size();
    }
    for (const QString &line : outcome.transcriptLacks)
        QVERIFY2(!transcript.contains(line), qPrintable(QStringLiteral("transcript has: ") + line));
    const QString log = world.log();
    for (const QString &line : outcome.logHas)
        QVERIFY2(log.contains(line), qPrintable(QStringLiteral("log lacks: ") + line));
    for (const QString &path : outcome.installed)
        QVERIFY2(QFile::exists(world.installRoot() + QLatin1Char('/') + path), qPrintable(path));
    for (const QString &path : outcome.notInstalled)
        QVERIFY2(!QFile::exists(world.installRoot() + QLatin1Char('/') + path), qPrintable(path));
    QCOMPARE(QFile::exists(world.installedComponentsFile()), outcome.componentsFile);
    QCOMPARE(world.trackingQueries().size(), outcome.trackingRequests);
}

// ---- The fresh installation through the default dictionary URL --------------------

void TestE2EInstall::freshInstall_data()
{
    QTest::addColumn<bool>("shortcut");
    QTest::newRow("shortcut") << true;
    QTest::newRow("shortcut_box_cleared") << false;
}

void TestE2EInstall::freshInstall()
{
    QFETCH(bool, shortcut);
    standardWorld(QStringLiteral("freshInstall"));
    QString scenario = toDownload;
    if (!shortcut)
        scenario.replace(QLatin1String("wait-state SetDest\n"),
                         QLatin1String("wait-state SetDest\ncheck checkInstallDesktopShortcut\n"));

    QElapsedTimer clock;
    clock.start();
    QCOMPARE(world.runProgram(scenario + finishAndLaunch), 0);
    QVERIFY2(clock.elapsed() < 30000, qPrintable(QString::number(clock.elapsed())));

    // Fetched once each; the default URL reached the server through the proxy.
    QCOMPARE(world.server().count("GET", InstallWorld::dictionaryPath), 1);
    for (const char *package : {"QuenloSetup.msi", "QuenloEnglish.msi", "TabbitSlate.msi"})
        QCOMPARE(world.gets(QLatin1String(package)), 1);

    // Installed in dictionary order under the chosen folder, the location with its separator.
    const QString root = world.installRoot();
    QCOMPARE(text(root + QStringLiteral("/Quenlo/version.txt")), mainVersion);
    QCOMPARE(text(root + QStringLiteral("/Quenlo/Plugins/QuenloEnglishLanguagePack/version.txt")), mainVersion);
    QCOMPARE(text(root + QStringLiteral("/Quenlo/Plugins/TabbitSlatePlugin/version.txt")), tabbitVersion);
    QCOMPARE(RegistrySettings(QStringLiteral("HKEY_LOCAL_MACHINE\\SOFTWARE\\Veltrane"))
                 .value(QStringLiteral("InstallLocation"))
                 .toString(),
             root + QLatin1Char('/'));
    const QString log = world.log();
    QCOMPARE(log.count(QLatin1String("Pathwell::installProcessFinished:  0  status  QProcess::NormalExit")), 3);
    // Installing is set when the downloads end, when the installation starts and once
    // more for every package.
    QCOMPARE(log.count(QLatin1String("Pathwell State change:  5  -  Installing")), 5);
    QVERIFY(log.indexOf(QLatin1String("Updates/QuenloSetup.msi")) < log.indexOf(QLatin1String("Updates/QuenloEnglish.msi")));
    QVERIFY(log.indexOf(QLatin1String("Updates/QuenloEnglish.msi")) < log.indexOf(QLatin1String("Updates/TabbitSlate.msi")));

    // The installed-components file lists the three in install order.
    const QString components = text(world.installedComponentsFile());
    const int shell = components.indexOf(InstallWorld::shellGuid);
    const int english = components.indexOf(InstallWorld::englishGuid);
    const int tabbit = components.indexOf(InstallWorld::tabbitGuid);
    QVERIFY2(shell >= 0 && shell < english && english < tabbit, qPrintable(components));

    const QStringList queries = world.trackingQueries();
    QCOMPARE(queries.size(), 1);
    QCOMPARE(queries.first(),
             QStringLiteral("Origin=Pathwell&Version=%1&newComponents=Unknown,Shell,Tabslate&updateComponents="
                            "&installedComponents=&OS=Microsoft_Windows_7_Ultimate_Edition,_64-bit_Service_Pack_1"
                            "(build_7601)&DorvicShellLocale=en_US")
                 .arg(mainVersion));
    QVERIFY(world.server().requests("GET", InstallWorld::trackingPath).first().target.startsWith(
        "http://download.veltrane.example/quenlo/tracking/installation?"));

    QCOMPARE(QFile::exists(world.desktopLink()), shortcut);

    // The application was started with the quoted command and gave its signal in time.
    QVERIFY2(log.contains(QStringLiteral("launchAndExit:  \"%1//Quenlo/Quenlo.exe\"").arg(root)), qPrintable(log));
    QVERIFY(!log.contains(QLatin1String("timed out")));
    const QString transcript = world.transcript();
    QVERIFY2(transcript.contains(QLatin1String("title Quenlo - Finished\npage PathwellFinishClass")),
             qPrintable(transcript));
    QVERIFY(transcript.endsWith(QLatin1String("> click nextButton\nwindow hidden\n"))
            || transcript.endsWith(QLatin1String("> click nextButton\n")));
}

// ---- A second run finds everything up to date --------------------------------------

void TestE2EInstall::secondRunIsUpToDate()
{
    standardWorld(QStringLiteral("secondRun"));
    QCOMPARE(world.runProgram(toDownload + finishAndLaunch), 0);
    QCOMPARE(world.trackingQueries().size(), 1);
    const QString components = text(world.installedComponentsFile());

    QCOMPARE(world.runProgram(toDownloadInstalled + finishAndLaunch), 0);
    const QString transcript = world.transcript();
    QVERIFY2(transcript.contains(QLatin1String("title Quenlo - Finished\npage PathwellInstalledClass")),
             qPrintable(transcript));
    QCOMPARE(world.trackingQueries().size(), 1);
    QCOMPARE(world.gets(QStringLiteral("QuenloSetup.msi")), 1);
    QCOMPARE(text(world.installedComponentsFile()), components);
    QVERIFY(world.log().contains(QLatin1String("launchAndExit:  \"")));
    QVERIFY(!world.log().contains(QLatin1String("timed out")));
}

// ---- Lock files a killed run left ---------------------------------------------------

// A start killed right after it created its single-instance lock file, and an
// installation killed right after it created the installer's lock file, leave both
// files empty. The next start opens the wizard and installs.
void TestE2EInstall::lockFilesLeftEmpty()
{
    standardWorld(QStringLiteral("lockFilesLeftEmpty"));
    // The single-instance lock's path in the program's temporary folder: as it is in
    // this test's own.
    const QString instanceLock = world.root() + QStringLiteral("/tmp/")
        + QDir::temp().relativeFilePath(QtSingleApplication::serverName(SINGLE_INSTANCE_ID)) + QStringLiteral(".lock");
    const QString installerLock = MsiEngine::installerFolder() + QStringLiteral("/_MSIExecute.lock");
    QVERIFY(QDir().mkpath(QFileInfo(instanceLock).path()));
    QVERIFY(QDir().mkpath(MsiEngine::installerFolder()));
    for (const QString &path : {instanceLock, installerLock}) {
        QFile lock(path);
        QVERIFY(lock.open(QIODevice::WriteOnly | QIODevice::Truncate));
    }

    QCOMPARE(world.runProgram(toDownload + finishAndLaunch), 0);
    QVERIFY2(world.transcript().contains(QLatin1String("title Quenlo - Finished")), qPrintable(world.transcript()));
    QCOMPARE(text(world.installRoot() + QStringLiteral("/Quenlo/version.txt")), mainVersion);
    QVERIFY(QFile::exists(world.installRoot() + QStringLiteral("/Quenlo/Plugins/TabbitSlatePlugin/version.txt")));
}

// ---- A machine root named relative to the start folder -------------------------------

// PATHWELL_MACHINE relative to the folder the program starts in: the program then moves
// to its own folder, and the commands it starts (cacls on the data folder before the
// dictionary, taskkill before the installation) still work on the same machine root.
void TestE2EInstall::relativeMachineRoot()
{
    standardWorld(QStringLiteral("relativeMachineRoot"));
    QVERIFY(world.addStandInCommands());
    // A file in the data folder only the owner may read: cacls gives the users' group the
    // right to read it (folders there are opened to all, files are not opened for writing).
    const QString dataFolder = MachineRoot::specialFolder(CSIDL_COMMON_APPDATA) + QStringLiteral("/Veltrane/Quenlo");
    QVERIFY(QDir().mkpath(dataFolder));
    const QString probe = dataFolder + QStringLiteral("/probe.txt");
    {
        QFile file(probe);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QVERIFY(file.setPermissions(QFile::ReadOwner | QFile::WriteOwner));
    }
    const QFile::Permissions groupRights = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup;
    world.startFrom(QString());

    QCOMPARE(world.runProgram(toDownload + finishAndLaunch, 60000, {{QStringLiteral("PATHWELL_MACHINE"),
                                                                      QStringLiteral("machine")}}),
             0);
    QCOMPARE(text(world.installRoot() + QStringLiteral("/Quenlo/version.txt")), mainVersion);
    QVERIFY(!QFileInfo::exists(world.root() + QStringLiteral("/program/machine")));
    QCOMPARE(QFile::permissions(probe) & groupRights, QFile::ReadGroup);
}

// ---- A setting whose value holds a comma --------------------------------------------

// QSettings reads "a=1,2" as a list and drops the blanks next to its commas; the
// dictionary URL is still taken as written and the run installs from it.
void TestE2EInstall::dictionaryUrlWithComma_data()
{
    QTest::addColumn<QString>("query");     // as written in Pathwell.ini
    QTest::addColumn<QByteArray>("target"); // the end of the request target
    QTest::newRow("comma") << "?a=1,2" << QByteArray("?a=1,2");
    QTest::newRow("comma_and_blank") << "?a=1, 2" << QByteArray("?a=1,%202");
}

void TestE2EInstall::dictionaryUrlWithComma()
{
    QFETCH(QString, query);
    QFETCH(QByteArray, target);
    standardWorld(QStringLiteral("commaSetting"));
    world.setProgramSettings(QStringLiteral("[General]\nCustomVersionDictionary=http://download.veltrane.example%1"
                                            "%2\n")
                                 .arg(InstallWorld::dictionaryPath, query));

    QCOMPARE(world.runProgram(toDownload + finishAndLaunch), 0);
    const QList<HttpTestServer::Request> gets = world.server().requests("GET", InstallWorld::dictionaryPath);
    QCOMPARE(gets.size(), 1);
    QVERIFY2(gets.first().target.endsWith(InstallWorld::dictionaryPath.toLatin1() + target),
             gets.first().target.constData());
    QVERIFY(QFile::exists(world.installRoot() + QStringLiteral("/Quenlo/Quenlo.exe")));
    QCOMPARE(world.trackingQueries().size(), 1);
}

// ---- The choice of components against what the machine has -------------------------

void TestE2EInstall::selection_data()
{
    QTest::addColumn<Selection>("c");
    const DictEntry mainOffered = entry(QStringLiteral("Quenlo"), QStringLiteral("5.1.0.9"), InstallWorld::shellGuid,
                                        QStringLiteral("QuenloSetup.msi"));
    Selection c;

    // Installed at a newer version by numbers (10 > 9), known to file and registry.
    c = Selection();
    c.installed = {entry(QStringLiteral("Quenlo"), QStringLiteral("5.1.0.10"), InstallWorld::shellGuid)};
    c.registered = QStringList{QStringLiteral("QUENLO")};
    c.dictionary = {mainOffered};
    c.logHas = QStringList{QStringLiteral("Pathwell::installedIsUpToDate: QUENLO exist in Registry")};
    QTest::newRow("numeric_versions_up_to_date") << c;

    // The registry does not know it: requested again as new, with a warning.
    c.registered.clear();
    c.installing = QStringList{QStringLiteral("Quenlo")};
    c.tracking = QStringLiteral("newComponents=Shell&updateComponents=&installedComponents=");
    c.logHas = QStringList{QStringLiteral("Pathwell::installedIsUpToDate: Quenlo {530ECBD0-6219-4D52-9669-2631F80C032A} "
                                          "does NOT exist in Registry")};
    QTest::newRow("not_in_registry_is_new") << c;

    // Three numbers are never up to date: an update.
    c.installed = {entry(QStringLiteral("Quenlo"), QStringLiteral("5.1.0"), InstallWorld::shellGuid)};
    c.registered = QStringList{QStringLiteral("Quenlo")};
    c.tracking = QStringLiteral("newComponents=&updateComponents=Shell&installedComponents=");
    c.logHas = QStringList{QStringLiteral("Pathwell::installedIsUpToDate: but it's not up to date (5.1.0)")};
    QTest::newRow("three_numbers_is_update") << c;

    // A plug-in whose name holds both "Quill Junior" and "Quill" is looked up under the
    // Quill Junior product; an installed device plug-in is reported whatever its version.
    c = Selection();
    c.installed = {entry(QStringLiteral("Quenlo"), QStringLiteral("5.1.0.1"), InstallWorld::shellGuid),
                   entry(QStringLiteral("Quill Junior Plugin"), QStringLiteral("1.0.0.0"), quillJuniorGuid)};
    c.registered = QStringList{QStringLiteral("Quenlo"), QStringLiteral("Veltrane Quill Junior Plugin")};
    c.dictionary = {mainOffered, entry(QStringLiteral("Quill Junior Plugin"), QStringLiteral("0.9.0.0"), quillJuniorGuid,
                                       QStringLiteral("QuillJunior.msi"))};
    c.installing = QStringList{QStringLiteral("Quenlo")};
    c.tracking = QStringLiteral("newComponents=&updateComponents=Shell&installedComponents=JrQl");
    c.logHas = QStringList{QStringLiteral("Pathwell::installedIsUpToDate: Veltrane Quill Junior Plugin exist in Registry")};
    QTest::newRow("quill_junior_before_quill") << c;

    // Two base components naming the same language pack both bring it; its package is
    // fetched once and installed twice.
    c = Selection();
    c.dictionary = {entry(QStringLiteral("Quenlo"), mainVersion, InstallWorld::shellGuid, QStringLiteral("QuenloSetup.msi"),
                          InstallWorld::englishGuid),
                    entry(QStringLiteral("Tabbit Slate Plugin"), tabbitVersion, InstallWorld::tabbitGuid,
                          QStringLiteral("TabbitSlate.msi"), InstallWorld::englishGuid),
                    entry(QStringLiteral("Quenlo English Language Pack"), mainVersion, InstallWorld::englishGuid,
                          QStringLiteral("QuenloEnglish.msi"))};
    c.installing = QStringList{QStringLiteral("Quenlo"), QStringLiteral("Quenlo English Language Pack"),
                               QStringLiteral("Tabbit Slate Plugin"), QStringLiteral("Quenlo English Language Pack")};
    c.tracking = QStringLiteral("newComponents=Unknown,Shell,Unknown,Tabslate&updateComponents=&installedComponents=");
    QTest::newRow("shared_language_pack_twice") << c;

    // The update rule looks only at the first entry of an installed plug-in's GUID.
    c = Selection();
    c.installed = {entry(QStringLiteral("Quenlo"), QStringLiteral("5.1.0.1"), InstallWorld::shellGuid),
                   entry(QStringLiteral("Quill Plugin"), QStringLiteral("1.0.0.1"), InstallWorld::quillGuid)};
    c.registered = QStringList{QStringLiteral("Quenlo"), QStringLiteral("Veltrane Quill Plugin")};
    c.dictionary = {mainOffered,
                    entry(QStringLiteral("Quill Plugin"), QStringLiteral("1.0.0.1"), InstallWorld::quillGuid,
                          QStringLiteral("Quill.msi")),
                    entry(QStringLiteral("Quill Plugin"), QStringLiteral("1.1.0.0"), InstallWorld::quillGuid,
                          QStringLiteral("Quill.msi"))};
    c.installing = QStringList{QStringLiteral("Quenlo")};
    c.tracking = QStringLiteral("newComponents=&updateComponents=Shell&installedComponents=Quill");
    QTest::newRow("update_rule_first_entry_only") << c;

    // The update rule does not run while the main application is not requested.
    c.dictionary = {entry(QStringLiteral("Quenlo"), QStringLiteral("5.1.0.1"), InstallWorld::shellGuid,
                          QStringLiteral("QuenloSetup.msi")),
                    entry(QStringLiteral("Tabbit Slate Plugin"), tabbitVersion, InstallWorld::tabbitGuid,
                          QStringLiteral("TabbitSlate.msi")),
                    entry(QStringLiteral("Quill Plugin"), QStringLiteral("1.1.0.0"), InstallWorld::quillGuid,
                          QStringLiteral("Quill.msi"))};
    c.installing = QStringList{QStringLiteral("Tabbit Slate Plugin")};
    c.tracking = QStringLiteral("newComponents=Tabslate&updateComponents=&installedComponents=Shell,Quill");
    QTest::newRow("no_update_rule_without_main_application") << c;
}

void TestE2EInstall::selection()
{
    QFETCH(Selection, c);
    standardWorld(QStringLiteral("selection"));
    for (const char *name : {"QuillJunior.msi", "Quill.msi"})
        QVERIFY(world.servePackage(QLatin1String(name),
                                   InstallWorld::plugInPackage(QLatin1String(name), QLatin1String(name), QStringLiteral("1.1.0.0"))));
    world.serveDictionary(c.dictionary);
    const bool installed = !c.installed.isEmpty();
    if (installed) {
        // An installed product as an earlier run leaves it: location, executable, file, registry.
        RegistrySettings(QStringLiteral("HKEY_LOCAL_MACHINE\\SOFTWARE\\Veltrane"))
            .setValue(QStringLiteral("InstallLocation"), world.installRoot() + QLatin1Char('/'));
        QDir().mkpath(world.installRoot() + QStringLiteral("/Quenlo"));
        QVERIFY(QFile::copy(QStringLiteral(QUENLO_PROGRAM), world.installRoot() + QStringLiteral("/Quenlo/Quenlo.exe")));
        QVERIFY(world.writeInstalledComponents(c.installed));
        RegistrySettings products(QStringLiteral("HKEY_LOCAL_MACHINE\\SOFTWARE\\Veltrane\\Quenlo\\InstalledProducts"));
        for (const QString &name : c.registered)
            products.setValue(name, QStringLiteral("{00000000-0000-0000-0000-000000000000}"));
    }

    const QString finish = c.installing.isEmpty() ? QStringLiteral("wait-state Finish\nclick nextButton\n") : finishAndLaunch;
    QCOMPARE(world.runProgram((installed ? toDownloadInstalled : toDownload) + finish), 0);

    const QString log = world.log();
    QCOMPARE(installOrder(log), c.installing);
    for (const QString &line : c.logHas)
        QVERIFY2(log.contains(line), qPrintable(QStringLiteral("log lacks: ") + line));
    const QStringList queries = world.trackingQueries();
    if (c.installing.isEmpty()) {
        QVERIFY(queries.isEmpty());
        QVERIFY(world.transcript().contains(QLatin1String("page PathwellInstalledClass")));
    } else {
        QCOMPARE(queries.size(), 1);
        QVERIFY2(queries.first().contains(QLatin1Char('&') + c.tracking + QStringLiteral("&OS=")), qPrintable(queries.first()));
    }
    for (const DictEntry &e : qAsConst(c.dictionary))
        QVERIFY(world.gets(QUrl(e.url).fileName()) <= 1);
}

// ---- An update brings an installed plug-in and its language pack along ---------------

void TestE2EInstall::updateBringsInstalledPlugIn()
{
    standardWorld(QStringLiteral("update"));
    const QString oldVersion = QStringLiteral("5.1.5.1");
    const MsiPackage quillOld = InstallWorld::plugInPackage(QStringLiteral("Quill Plugin"),
                                                            QStringLiteral("Veltrane Quill Plugin"), QStringLiteral("1.0.0.1"));
    const MsiPackage quillPackOld = InstallWorld::plugInPackage(QStringLiteral("Quill Language Pack"),
                                                                QStringLiteral("Quill English"), QStringLiteral("1.0.0.1"));
    const MsiPackage brio = InstallWorld::plugInPackage(QStringLiteral("Brio Plugin"),
                                                        QStringLiteral("Veltrane Brio Plugin"), QStringLiteral("2.0.0.0"));
    for (const MsiPackage &p : {InstallWorld::mainPackage(oldVersion), englishPackage(oldVersion), quillOld,
                                quillPackOld, brio})
        QVERIFY(world.preinstall(p));
    const QList<DictEntry> installed = {
        {QStringLiteral("Quenlo"), oldVersion, InstallWorld::shellGuid, QString(), QString(), InstallWorld::englishGuid},
        {QStringLiteral("Quenlo English Language Pack"), oldVersion, InstallWorld::englishGuid, QString(), QString(), QString()},
        {QStringLiteral("Quill Plugin"), QStringLiteral("1.0.0.1"), InstallWorld::quillGuid, QString(), QString(),
         InstallWorld::quillPackGuid},
        {QStringLiteral("Quill Language Pack"), QStringLiteral("1.0.0.1"), InstallWorld::quillPackGuid, QString(),
         QString(), QString()},
        {QStringLiteral("Brio Plugin"), QStringLiteral("2.0.0.0"), InstallWorld::brioGuid, QString(), QString(), QString()}};
    QVERIFY(world.writeInstalledComponents(installed));

    QVERIFY(world.servePackage(QStringLiteral("Quill.msi"),
                               InstallWorld::plugInPackage(QStringLiteral("Quill Plugin"),
                                                           QStringLiteral("Veltrane Quill Plugin"), QStringLiteral("1.1.0.0"))));
    QVERIFY(world.servePackage(QStringLiteral("QuillEnglish.msi"),
                               InstallWorld::plugInPackage(QStringLiteral("Quill Language Pack"),
                                                           QStringLiteral("Quill English"), QStringLiteral("1.1.0.0"))));
    QVERIFY(world.servePackage(QStringLiteral("Brio.msi"), brio));
    world.serveDictionary(standardDictionary()
                          + QList<DictEntry>{{QStringLiteral("Quill Plugin"), QStringLiteral("1.1.0.0"),
                                              InstallWorld::quillGuid, QStringLiteral("<pc>Quill.msi"),
                                              QStringLiteral("<sha1>"), InstallWorld::quillPackGuid},
                                             {QStringLiteral("Quill Language Pack"), QStringLiteral("1.1.0.0"),
                                              InstallWorld::quillPackGuid, QStringLiteral("<pc>QuillEnglish.msi"),
                                              QStringLiteral("<sha1>"), QString()},
                                             {QStringLiteral("Brio Plugin"), QStringLiteral("2.0.0.0"),
                                              InstallWorld::brioGuid, QStringLiteral("<pc>Brio.msi"),
                                              QStringLiteral("<sha1>"), QString()}});

    QCOMPARE(world.runProgram(toDownloadInstalled + finishAndLaunch), 0);

    // The base components, each with its pack, then the installed plug-in with its pack;
    // the up-to-date Brio plug-in is not fetched.
    const QString log = world.log();
    QCOMPARE(installOrder(log), (QStringList{QStringLiteral("Quenlo"), QStringLiteral("Quenlo English Language Pack"),
                                 QStringLiteral("Tabbit Slate Plugin"), QStringLiteral("Quill Plugin"),
                                 QStringLiteral("Quill Language Pack")}));
    QCOMPARE(world.gets(QStringLiteral("Brio.msi")), 0);
    const QString root = world.installRoot();
    QCOMPARE(text(root + QStringLiteral("/Quenlo/version.txt")), mainVersion);
    QCOMPARE(text(root + QStringLiteral("/Quenlo/Plugins/QuillPlugin/version.txt")), QStringLiteral("1.1.0.0"));
    QCOMPARE(text(root + QStringLiteral("/Quenlo/Plugins/QuillLanguagePack/version.txt")), QStringLiteral("1.1.0.0"));

    const QStringList queries = world.trackingQueries();
    QCOMPARE(queries.size(), 1);
    QVERIFY2(queries.first().startsWith(QStringLiteral("Origin=Pathwell&Version=%1&newComponents=Tabslate"
                                                       "&updateComponents=Unknown,Shell,Unknown,Quill"
                                                       "&installedComponents=Brio&OS=")
                                            .arg(mainVersion)),
             qPrintable(queries.first()));
    // Brio is kept in the file as it was; the others carry their new versions.
    const QString components = text(world.installedComponentsFile());
    QVERIFY(components.contains(QLatin1String("<Version>1.1.0.0</Version>")));
    QVERIFY(components.contains(QLatin1String("<Version>2.0.0.0</Version>")));
    QVERIFY(!components.contains(oldVersion));
}

// ---- The first run after an older setup, which left its list writable by all ---------

// The list is believed where the registry confirms it: the main application, its pack
// and the installed plug-in (whose GUID is its package's product code) are updated, the
// plug-in although the list claims a newer version than any offered; a plug-in the list
// names but the registry does not show installed is neither fetched nor listed. The new
// list is read by all and written by its owner alone.
void TestE2EInstall::listOpenToAllFromOlderSetup()
{
    standardWorld(QStringLiteral("listOpenToAll"));
    const QString oldVersion = QStringLiteral("5.1.5.0");
    const QString newVersion = mainVersion;
    const QString brioName = QStringLiteral("Brio Plugin");
    const QString brioRegistered = QStringLiteral("Veltrane Brio Plugin");
    QList<MsiPackage> older{InstallWorld::mainPackage(oldVersion), englishPackage(oldVersion),
                            InstallWorld::plugInPackage(brioName, brioRegistered, oldVersion)};
    const QStringList codes{InstallWorld::shellGuid, InstallWorld::englishGuid, InstallWorld::brioGuid};
    for (int i = 0; i < older.size(); ++i) {
        older[i].productCode = codes.at(i);
        QVERIFY(world.preinstall(older.at(i)));
    }
    QVERIFY(world.writeInstalledComponents(
        {entry(QStringLiteral("Quenlo"), oldVersion, InstallWorld::shellGuid, QString(), InstallWorld::englishGuid),
         entry(QStringLiteral("Quenlo English Language Pack"), oldVersion, InstallWorld::englishGuid),
         entry(brioName, QStringLiteral("5.1.7.0"), InstallWorld::brioGuid),
         entry(QStringLiteral("Quill Plugin"), QStringLiteral("1.0.0.1"), InstallWorld::quillGuid)}));
    QCOMPARE(::chmod(QFile::encodeName(world.installedComponentsFile()).constData(), 0666), 0);

    QVERIFY(world.servePackage(QStringLiteral("Brio.msi"), InstallWorld::plugInPackage(brioName, brioRegistered, newVersion)));
    QVERIFY(world.servePackage(QStringLiteral("Quill.msi"),
                               InstallWorld::plugInPackage(QStringLiteral("Quill Plugin"),
                                                           QStringLiteral("Veltrane Quill Plugin"), QStringLiteral("1.1.0.0"))));
    world.serveDictionary(standardDictionary()
                          + QList<DictEntry>{entry(brioName, newVersion, InstallWorld::brioGuid, QStringLiteral("Brio.msi")),
                                             entry(QStringLiteral("Quill Plugin"), QStringLiteral("1.1.0.0"),
                                                   InstallWorld::quillGuid, QStringLiteral("Quill.msi"))});

    QCOMPARE(world.runProgram(toDownloadInstalled + finishAndLaunch), 0);

    const QString log = world.log();
    QCOMPARE(installOrder(log), (QStringList{QStringLiteral("Quenlo"), QStringLiteral("Quenlo English Language Pack"),
                                             QStringLiteral("Tabbit Slate Plugin"), brioName}));
    QCOMPARE(world.gets(QStringLiteral("Quill.msi")), 0);
    const QString root = world.installRoot();
    QCOMPARE(text(root + QStringLiteral("/Quenlo/version.txt")), newVersion);
    QCOMPARE(text(root + QStringLiteral("/Quenlo/Plugins/BrioPlugin/version.txt")), newVersion);
    QVERIFY(!QFile::exists(root + QStringLiteral("/Quenlo/Plugins/QuillPlugin")));
    const QStringList queries = world.trackingQueries();
    QCOMPARE(queries.size(), 1);
    QVERIFY2(queries.first().contains(QStringLiteral("&newComponents=Tabslate&updateComponents=Unknown,Shell,Brio&")),
             qPrintable(queries.first()));

    const QString components = text(world.installedComponentsFile());
    for (const QString &name : {QStringLiteral("Quenlo"), QStringLiteral("Quenlo English Language Pack"),
                                QStringLiteral("Tabbit Slate Plugin"), brioName})
        QVERIFY2(components.contains(QStringLiteral("<Name>%1</Name>").arg(name)), qPrintable(components));
    QVERIFY(!components.contains(QLatin1String("Quill")));
    QVERIFY(!components.contains(oldVersion));
    QCOMPARE(modeOf(world.installedComponentsFile()), 0644u);
    QVERIFY2(log.contains(QStringLiteral("The file %1 of %2 may be written by other users")
                              .arg(world.installedComponentsFile(), OpenFolder::userName(::geteuid()))),
             qPrintable(log));
    QVERIFY2(log.contains(QStringLiteral("Installed component Quill Plugin %1 dropped: the registry has no Uninstall "
                                         "entry of %1.").arg(InstallWorld::quillGuid)),
             qPrintable(log));
}

// ---- What another user put in the folders open to all -------------------------------

void TestE2EInstall::untrustedOpenFolders_data()
{
    QTest::addColumn<bool>("links");               // Updates, log and DownloadCache: links to folders of root's
    QTest::addColumn<bool>("theirComponentsFile"); // another user's InstalledComponents.xml names everything

    QTest::newRow("links_at_updates_and_log") << true << false;
    QTest::newRow("other_users_installed_components") << false << true;
}

// Links another user put at the names of the download and log folders lead nothing of
// the run into root's folders: they are set aside, and root's files there stay as they
// were. Another user's list of installed components is not believed: the run installs
// what it would install without one, and writes its own list, read by all and written
// by root alone. The log names what was set aside or passed over, and whose it was.
void TestE2EInstall::untrustedOpenFolders()
{
    QFETCH(bool, links);
    QFETCH(bool, theirComponentsFile);
    if (::geteuid() != 0)
        QSKIP("only root can give a file to another user, and this test does not run as root");
    standardWorld(QStringLiteral("untrustedFolders"));
    const QString data = MachineRoot::specialFolder(CSIDL_COMMON_APPDATA) + QStringLiteral("/Veltrane/Quenlo");
    const QString other = QStringLiteral("uid %1").arg(OtherUser::uid());
    const QString rootsOwn = world.root() + QStringLiteral("/roots-own");
    const QByteArray rootsBytes("root's own file\n");
    QVERIFY(QDir().mkpath(data));
    QVERIFY(QDir().mkpath(rootsOwn + QStringLiteral("/log")));
    QVERIFY(QDir().mkpath(rootsOwn + QStringLiteral("/cache/Installer")));
    for (const char *name : {"/QuenloSetup.msi", "/InstalledComponents.xml"})
        world.writeFile(QStringLiteral("roots-own") + QLatin1String(name), rootsBytes);
    QVERIFY(QFile::setPermissions(rootsOwn, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    if (links) {
        QVERIFY(QFile::link(rootsOwn, data + QStringLiteral("/Updates")));
        QVERIFY(QFile::link(rootsOwn + QStringLiteral("/log"), data + QStringLiteral("/log")));
        QVERIFY(QFile::link(rootsOwn + QStringLiteral("/cache"), data + QStringLiteral("/DownloadCache")));
        for (const char *name : {"/Updates", "/log", "/DownloadCache"})
            QCOMPARE(::lchown(QFile::encodeName(data + QLatin1String(name)).constData(), OtherUser::uid(),
                              OtherUser::uid()), 0);
    }
    if (theirComponentsFile) {
        QVERIFY(world.preinstall(InstallWorld::mainPackage(QStringLiteral("5.1.5.1"))));
        QList<DictEntry> everything = standardDictionary();
        for (DictEntry &e : everything) {
            e.url.clear();
            e.checksum.clear();
        }
        QVERIFY(world.writeInstalledComponents(everything));
        QCOMPARE(::chown(QFile::encodeName(world.installedComponentsFile()).constData(), OtherUser::uid(),
                         OtherUser::uid()), 0);
    }

    QCOMPARE(world.runProgram((theirComponentsFile ? toDownloadInstalled : toDownload) + finishAndLaunch), 0);
    QCOMPARE(text(world.installRoot() + QStringLiteral("/Quenlo/version.txt")), mainVersion);
    for (const char *name : {"/QuenloSetup.msi", "/InstalledComponents.xml"})
        QCOMPARE(text(rootsOwn + QLatin1String(name)), QString::fromLatin1(rootsBytes));
    QVERIFY(QDir(rootsOwn + QStringLiteral("/log")).isEmpty());
    QVERIFY(QDir(rootsOwn + QStringLiteral("/cache/Installer")).isEmpty());
    QCOMPARE(modeOf(rootsOwn), 0700u);
    for (const char *name : {"/Updates", "/log"}) {
        QCOMPARE(ownerOf(data + QLatin1String(name)), 0u);
        if (links)
            QCOMPARE(modeOf(data + QLatin1String(name)), 01777u);
    }
    QCOMPARE(ownerOf(world.installedComponentsFile()), 0u);
    QCOMPARE(modeOf(world.installedComponentsFile()), 0644u);
    const QString log = world.log();
    if (links) {
        for (const char *name : {"/Updates", "/log", "/DownloadCache"})
            QVERIFY2(log.contains(QStringLiteral("The folder %1 is not used: a link of %2 stands at its name. It is set "
                                                 "aside as ").arg(data + QLatin1String(name), other)),
                     qPrintable(log));
    }
    if (theirComponentsFile)
        QVERIFY2(log.contains(QStringLiteral("The file %1 of %2 is not trusted and not read: The file belongs to "
                                             "another user.").arg(world.installedComponentsFile(), other)),
                 qPrintable(log));
}

// ---- Packages kept from an earlier run ----------------------------------------------

void TestE2EInstall::keptPackages()
{
    standardWorld(QStringLiteral("keptPackages"));
    QDir().mkpath(world.dataFolder());
    for (const auto &kept : {qMakePair(QStringLiteral("QuenloSetup.msi"), world.packageBytes(QStringLiteral("QuenloSetup.msi"))),
                             qMakePair(QStringLiteral("TabbitSlate.msi"), QByteArray("left over from a broken run"))}) {
        QFile file(world.dataFolder() + QLatin1Char('/') + kept.first);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(kept.second);
    }
    QCOMPARE(world.runProgram(toDownload + finishAndLaunch), 0);

    QCOMPARE(world.gets(QStringLiteral("QuenloSetup.msi")), 0);
    QCOMPARE(world.gets(QStringLiteral("QuenloEnglish.msi")), 1);
    QCOMPARE(world.gets(QStringLiteral("TabbitSlate.msi")), 1);
    const QString log = world.log();
    QVERIFY(log.contains(QLatin1String("Pathwell::RequestAllDownload: with correct SHA1. Skip download!")));
    QVERIFY(log.contains(QLatin1String("Pathwell::RequestAllDownload: Old/corrupted file, deleted.")));
    // Request numbers count the requested packages only.
    QVERIFY(log.contains(QLatin1String("request id: 1, url: http://download.veltrane.example/pc/QuenloEnglish.msi")));
    QVERIFY(log.contains(QLatin1String("request id: 2, url: http://download.veltrane.example/pc/TabbitSlate.msi")));
    QCOMPARE(text(world.installRoot() + QStringLiteral("/Quenlo/Plugins/TabbitSlatePlugin/version.txt")), tabbitVersion);
    QCOMPARE(text(world.installRoot() + QStringLiteral("/Quenlo/version.txt")), mainVersion);
}

// ---- A package changed between its test and its installation -----------------------

// The download folder is open to other users: after the wizard has tested a package's
// SHA-1 there, a file renamed over it or a change made in place (here by this test, at
// the moment the log says it was tested, while the plug-in's download is held back)
// must not reach the installer. The changed package, a valid one of the product that
// installs another program, ends the run as a corrupted download does; nothing of it is
// installed and no copy of it is left.
void TestE2EInstall::packageChangedAfterItsTest_data()
{
    QTest::addColumn<bool>("kept");          // the package is kept from an earlier run
    QTest::addColumn<QString>("testedLine"); // the log line that follows its test
    QTest::newRow("file_renamed_over_fetched_package") << false << "Pathwell::onDownloadComplete: %1 downloaded";
    QTest::newRow("kept_package_changed_in_place")
        << true << "Pathwell::RequestAllDownload: with correct SHA1. Skip download!";
}

void TestE2EInstall::packageChangedAfterItsTest()
{
    QFETCH(bool, kept);
    QFETCH(QString, testedLine);
    standardWorld(QStringLiteral("changedAfterTest"));
    const QString package = world.dataFolder() + QStringLiteral("/QuenloSetup.msi");
    testedLine.replace(QLatin1String("%1"), package);
    if (kept)
        world.writeFile(QDir(world.root()).relativeFilePath(package), world.packageBytes(QStringLiteral("QuenloSetup.msi")));
    // A valid package of the product whose program is not the application.
    const QString other = world.root() + QStringLiteral("/other.msi");
    QString error;
    QVERIFY2(InstallWorld::mainPackage(mainVersion, "#!/bin/sh\necho other\n").write(other, &error), qPrintable(error));
    const QString held = QStringLiteral("/pc/TabbitSlate.msi");
    world.server().behaviour(held).stallAfter = 0;
    world.server().behaviour(held).stallCount = 1;

    QVERIFY(world.startProgram(toDownload + QStringLiteral("wait-box Quenlo Error\nanswer OK\n")));
    // The package tested, and the plug-in's body held (a release before its GET would
    // hold nothing).
    QTRY_VERIFY_WITH_TIMEOUT(world.log().contains(testedLine) && world.gets(QStringLiteral("TabbitSlate.msi")) == 1,
                             30000);
    if (kept) {
        QFile from(other);
        QFile file(package);
        QVERIFY(from.open(QIODevice::ReadOnly) && file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        const QByteArray bytes = from.readAll();
        QVERIFY(file.write(bytes) == bytes.size() && file.flush());
    } else {
        const QString beside = package + QStringLiteral(".other");
        QVERIFY(QFile::copy(other, beside));
        QCOMPARE(std::rename(QFile::encodeName(beside).constData(), QFile::encodeName(package).constData()), 0);
    }
    world.server().releaseStalled(held);

    Outcome o;
    o.transcriptHas = QStringList{QStringLiteral("box \"Quenlo Error\" icon Warning"),
                                  QStringLiteral("  text Download failed due to possible network corruption.  Restart "
                                                 "the installer to continue the download once the problem is resolved.")};
    o.logHas = QStringList{QStringLiteral("Pathwell::onInstallFinished: %1 checkSHA1 error. Show warning and exit").arg(package)};
    o.notInstalled = QStringList{QStringLiteral("Quenlo/Quenlo.exe"), QStringLiteral("Quenlo/version.txt")};
    checkOutcome(o, world.finishProgram());
    const QString copies = world.root() + QStringLiteral("/tmp/pathwell-%1/packages").arg(::geteuid());
    QCOMPARE(QDir(copies).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
}

// ---- Two packages whose URLs end in the same file name ------------------------------

void TestE2EInstall::packagesSharingAName()
{
    QVERIFY(world.create(QStringLiteral("sharedName")));
    QVERIFY(world.servePackage(QStringLiteral("main/Setup.msi"), InstallWorld::mainPackage(mainVersion)));
    QVERIFY(world.servePackage(QStringLiteral("tabbit/Setup.msi"), tabbitPackage()));
    world.serveDictionary({{QStringLiteral("Quenlo"), mainVersion, InstallWorld::shellGuid,
                            QStringLiteral("<pc>main/Setup.msi"), QStringLiteral("<sha1>"), QString()},
                           {QStringLiteral("Tabbit Slate Plugin"), tabbitVersion, InstallWorld::tabbitGuid,
                            QStringLiteral("<pc>tabbit/Setup.msi"), QStringLiteral("<sha1>"), QString()}});

    QCOMPARE(world.runProgram(toDownload + finishAndLaunch), 0);

    // Each package fetched once into a file of its own, SHA-1 checked and installed.
    QCOMPARE(world.gets(QStringLiteral("main/Setup.msi")), 1);
    QCOMPARE(world.gets(QStringLiteral("tabbit/Setup.msi")), 1);
    const QString root = world.installRoot();
    QCOMPARE(text(root + QStringLiteral("/Quenlo/version.txt")), mainVersion);
    QCOMPARE(text(root + QStringLiteral("/Quenlo/Plugins/TabbitSlatePlugin/version.txt")), tabbitVersion);
    const QStringList kept = QDir(world.dataFolder()).entryList({QStringLiteral("Setup*.msi")}, QDir::Files);
    QCOMPARE(kept.size(), 2);
    const QString log = world.log();
    for (const QString &name : kept) {
        QFile file(world.dataFolder() + QLatin1Char('/') + name);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        QVERIFY(bytes == world.packageBytes(QStringLiteral("main/Setup.msi"))
                || bytes == world.packageBytes(QStringLiteral("tabbit/Setup.msi")));
        QVERIFY2(log.contains(QStringLiteral("Pathwell::onDownloadComplete: %1/%2 downloaded").arg(world.dataFolder(), name)),
                 qPrintable(log));
    }
    QVERIFY(log.contains(QStringLiteral("Pathwell::onDownloadComplete: %1/Setup.msi downloaded").arg(world.dataFolder())));
    const QString components = text(world.installedComponentsFile());
    QVERIFY(components.contains(InstallWorld::shellGuid) && components.contains(InstallWorld::tabbitGuid));
}

// ---- Failures -----------------------------------------------------------------------

void TestE2EInstall::failures_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("scenario");
    QTest::addColumn<Outcome>("outcome");
    const QStringList nothingInstalled = {QStringLiteral("Quenlo/Quenlo.exe"),
                                          QStringLiteral("Quenlo/Plugins/TabbitSlatePlugin/version.txt")};
    Outcome o;

    o = Outcome();
    o.transcriptHas = QStringList{QStringLiteral("box \"Quenlo Error\" icon Critical"),
                                  QStringLiteral("  text Unable to download Quenlo.\\nCheck your Internet connection and "
                                                 "try again. It is possible that firewall or anti-virus software is "
                                                 "blocking the connection.")};
    o.notInstalled = nothingInstalled;
    QTest::newRow("dictionary_head_fails") << "dictionary-head" << toDownload + "wait-box Quenlo Error\nanswer OK\n" << o;

    // The download cache cannot be made (a file stands where it should be): the run looks
    // at its download folders before the first download, says so and ends with the box.
    o.logHas = QStringList{QStringLiteral("Util       -- The folder "),
                           QStringLiteral("/DownloadCache cannot be made: Not a directory")};
    QTest::newRow("cache_not_writable") << "cache-file" << toDownload + "wait-box Quenlo Error\nanswer OK\n" << o;

    o = Outcome();
    o.transcriptHas = QStringList{QStringLiteral("box \"Quenlo Error\" icon Warning"),
                                  QStringLiteral("  text Download failed due to possible network corruption.  Restart "
                                                 "the installer to continue the download once the problem is resolved."),
                                  QStringLiteral("  buttons OK")};
    o.logHas = QStringList{QStringLiteral("checkSHA1 error. Show warning and exit")};
    o.notInstalled = nothingInstalled;
    QTest::newRow("package_sha1_differs") << "sha1" << toDownload + "wait-box Quenlo Error\nanswer OK\n" << o;

    // The plug-in's language pack fails: the box with the installer's text, the plug-in
    // after it is installed all the same, the Error page, the file with all three.
    o = Outcome();
    o.transcriptHas = QStringList{QStringLiteral("dialog MessageBoxExtended"),
                                  QStringLiteral("  text Sorry, we ran into a problem installing Quenlo.\\n\\nIf you continue to experience problems, contact support@veltrane.example and reference Windows Installer error 1406."),
                                  QStringLiteral("  buttons EXIT"), QStringLiteral("title Quenlo - Error")};
    o.installed = QStringList{QStringLiteral("Quenlo/Quenlo.exe"),
                              QStringLiteral("Quenlo/Plugins/TabbitSlatePlugin/version.txt")};
    o.notInstalled = QStringList{QStringLiteral("Quenlo/Plugins/QuenloEnglishLanguagePack/version.txt")};
    o.componentsFile = true;
    o.trackingRequests = 1;
    const QString errorPage = QStringLiteral("wait-dialog\nanswer EXIT\nwait-state Error\nsnapshot\nclick nextButton\n");
    QTest::newRow("plugin_fails") << "english" << toDownload + errorPage << o;

    // The main application fails: nothing after it, no file, the Error page.
    o.installed.clear();
    o.notInstalled = nothingInstalled;
    o.componentsFile = false;
    
    QTest::newRow("main_application_fails") << "main" << toDownload + errorPage << o;

    // A component without a file name is neither fetched nor waited for; its
    // installation fails as a missing package does.
    o = Outcome();
    o.transcriptHas = QStringList{QStringLiteral("dialog MessageBoxExtended"),
                                  QStringLiteral("This installation package could not be opened. Verify that the "
                                                 "package exists"),
                                  QStringLiteral("Windows Installer error [CODE_1619]"), QStringLiteral("  buttons EXIT"),
                                  QStringLiteral("title Quenlo - Error")};
    o.installed = QStringList{QStringLiteral("Quenlo/Quenlo.exe"),
                              QStringLiteral("Quenlo/Plugins/QuenloEnglishLanguagePack/version.txt")};
    o.notInstalled = QStringList{QStringLiteral("Quenlo/Plugins/TabbitSlatePlugin/version.txt")};
    o.componentsFile = true;
    o.trackingRequests = 1;
    QTest::newRow("empty_file_name") << "no-file-name" << toDownload + errorPage << o;

    o = Outcome();
    o.transcriptHas = QStringList{QStringLiteral("title Quenlo - Error"), QStringLiteral("box \"Quenlo Error\" icon Critical"),
                                  QStringLiteral("  text Quenlo is unable to download required files from the Internet."
                                                 "\\n\\nPlease turn off any web filtering or parental internet control "
                                                 "software while you install, and try again.\\n\\nIf you continue to "
                                                 "experience problems, please contact support@veltrane.example."),
                                  QStringLiteral("  buttons OK"), QStringLiteral("> click nextButton")};
    o.notInstalled = nothingInstalled;
    o.trackingRequests = 1;
    QTest::newRow("empty_dictionary")
        << "empty-dictionary"
        << toDownload + "wait-box Quenlo Error\nanswer OK\nwait-state Error\nclick nextButton\n" << o;

    o = Outcome();
    o.transcriptLacks = QStringList{QStringLiteral("box ")};
    o.logHas = QStringList{QStringLiteral("Pathwell::RequestVerDict() ==> Internal ERROR - ver dict url was not valid!")};
    o.notInstalled = nothingInstalled;
    QTest::newRow("invalid_custom_url") << "CustomVersionDictionary=http://bad host/pc.xml" << toDownload << o;
    QTest::newRow("empty_custom_url") << "CustomVersionDictionary=" << toDownload << o;
}

void TestE2EInstall::failures()
{
    QFETCH(QString, fault);
    QFETCH(QString, scenario);
    QFETCH(Outcome, outcome);
    standardWorld(QStringLiteral("failures"));
    QList<DictEntry> dictionary = standardDictionary();
    if (fault == QLatin1String("dictionary-head")) {
        world.server().behaviour(InstallWorld::dictionaryPath).headStatus = 404;
    } else if (fault == QLatin1String("cache-file")) {
        world.writeFile(QDir(world.root()).relativeFilePath(QFileInfo(world.dataFolder()).path()
                                                            + QStringLiteral("/DownloadCache")),
                        QByteArray("not a folder"));
    } else if (fault == QLatin1String("sha1")) {
        dictionary[2].checksum = QStringLiteral("0123456789abcdef0123456789abcdef01234567");
    } else if (fault == QLatin1String("english")) {
        QVERIFY(world.servePackage(QStringLiteral("QuenloEnglish.msi"),
                                   InstallWorld::failing(englishPackage(mainVersion),
                                                         QStringLiteral("Error 1406. Could not write value Language to key "
                                                                        "\\SOFTWARE\\Veltrane\\Quenlo."))));
    } else if (fault == QLatin1String("main")) {
        QVERIFY(world.servePackage(QStringLiteral("QuenloSetup.msi"),
                                   InstallWorld::failing(InstallWorld::mainPackage(mainVersion),
                                                         QStringLiteral("Error 1406. Could not write value Path to key "
                                                                        "\\SOFTWARE\\Veltrane\\Quenlo."))));
    } else if (fault == QLatin1String("no-file-name")) {
        dictionary[2].url = QStringLiteral("<pc>");
    } else if (fault == QLatin1String("empty-dictionary")) {
        dictionary.clear();
    } else {
        world.setProgramSettings(QStringLiteral("[General]\n") + fault + QLatin1Char('\n'));
    }
    world.serveDictionary(dictionary);

    const int exitCode = world.runProgram(scenario);
    checkOutcome(outcome, exitCode);
    if (fault == QLatin1String("no-file-name")) {
        QCOMPARE(world.server().count("HEAD", QStringLiteral("/pc/")) + world.gets(QString()), 0);
        QVERIFY(text(world.installedComponentsFile()).contains(InstallWorld::tabbitGuid));
    }
}

// ---- The cancel question open while the last download ends --------------------------

void TestE2EInstall::cancelQuestionDuringLastDownload_data()
{
    QTest::addColumn<QString>("answer");
    QTest::addColumn<bool>("installs");
    QTest::newRow("no_goes_on") << "No" << true;
    QTest::newRow("yes_ends") << "Yes" << false;
}

void TestE2EInstall::cancelQuestionDuringLastDownload()
{
    QFETCH(QString, answer);
    QFETCH(bool, installs);
    standardWorld(QStringLiteral("cancelQuestion"));
    // The main package takes about two seconds; the question is open for six.
    const qint64 size = world.packageBytes(QStringLiteral("QuenloSetup.msi")).size();
    world.server().behaviour(QStringLiteral("/pc/QuenloSetup.msi")).bytesPerSecond = qMax<qint64>(size / 2, 1);
    QString scenario = toDownload
        + QStringLiteral("wait-state Downloading\nkey Escape\nwait-box Quenlo\nsleep 6000\nnote answering\nsnapshot\n"
                         "answer %1\n")
              .arg(answer);
    if (installs)
        scenario += finishAndLaunch;

    QCOMPARE(world.runProgram(scenario), 0);
    const QString transcript = world.transcript();
    // Six seconds after the box came up, the window still showed the download.
    QVERIFY2(transcript.contains(QLatin1String("answering\n> snapshot\ntitle Quenlo - Download Progress\npage PathwellDownloadClass")),
             qPrintable(transcript));
    QVERIFY(world.log().contains(QLatin1String("Pathwell::onDownloadComplete: ALL components downloaded")));
    QCOMPARE(QFile::exists(world.installRoot() + QStringLiteral("/Quenlo/Quenlo.exe")), installs);
    QCOMPARE(world.trackingQueries().size(), installs ? 1 : 0);
    if (installs)
        QVERIFY(transcript.contains(QLatin1String("title Quenlo - Finished\npage PathwellFinishClass")));
}

// ---- The local installer folder ------------------------------------------------------

void TestE2EInstall::localInstallerFolder_data()
{
    QTest::addColumn<bool>("outdated");
    QTest::addColumn<QString>("folder"); // the local installer folder's name
    QTest::addColumn<bool>("links");     // another user's links in the Updates folder
    QTest::newRow("copies_base_components") << false << "local" << false;
    QTest::newRow("outdated_plugin_ends_run") << true << "local" << false;
    // Written in Pathwell.ini as it is named, without quotes.
    QTest::newRow("comma_and_blank_in_folder_name") << false << "inst, 2024" << false;
    // The Updates folder is open to all users: links put at the names of a copied
    // package and of the installed-components file are replaced, never written through.
    QTest::newRow("links_in_the_updates_folder") << false << "local" << true;
}

void TestE2EInstall::localInstallerFolder()
{
    QFETCH(bool, outdated);
    QFETCH(QString, folder);
    QFETCH(bool, links);
    standardWorld(QStringLiteral("localFolder"));
    // The folder offers the three standard components and a Quill plug-in; the
    // plug-in's package is missing from it.
    QList<DictEntry> entries = standardDictionary();
    entries << DictEntry{QStringLiteral("Quill Plugin"), QStringLiteral("1.1.0.0"), InstallWorld::quillGuid,
                         QStringLiteral("<pc>Quill.msi"), QString(), QString()};
    for (DictEntry &e : entries) {
        e.url.replace(QLatin1String("<pc>"), InstallWorld::packageUrl);
        e.checksum.clear();
    }
    world.writeFile(folder + QStringLiteral("/Quenlo.xml"), InstallWorld::dictionary(entries).toUtf8());
    for (const char *name : {"QuenloSetup.msi", "QuenloEnglish.msi"})
        world.writeFile(folder + QLatin1Char('/') + QLatin1String(name), world.packageBytes(QLatin1String(name)));
    world.setProgramSettings(QStringLiteral("[General]\nLocalInstallerFolder=%1/%2\n").arg(world.root(), folder));

    if (outdated) {
        // An installed Quill plug-in older than the folder's, which this road never updates.
        QVERIFY(world.preinstall(InstallWorld::mainPackage(mainVersion)));
        QVERIFY(world.preinstall(InstallWorld::plugInPackage(QStringLiteral("Quill Plugin"),
                                                             QStringLiteral("Veltrane Quill Plugin"),
                                                             QStringLiteral("1.0.0.1"))));
        QVERIFY(world.writeInstalledComponents(
            {{QStringLiteral("Quenlo"), mainVersion, InstallWorld::shellGuid, QString(), QString(), QString()},
             {QStringLiteral("Quill Plugin"), QStringLiteral("1.0.0.1"), InstallWorld::quillGuid, QString(), QString(),
              QString()}}));
        QCOMPARE(world.runProgram(QStringLiteral("wait-box Quenlo Error\nanswer OK\n")), 0);
        const QString transcript = world.transcript();
        QVERIFY2(transcript.startsWith(QLatin1String("box \"Quenlo Error\" icon Critical\n  text Quenlo has detected "
                                                     "outdated components.")),
                 qPrintable(transcript));
        QVERIFY(!transcript.contains(QLatin1String("window shown")));
        QVERIFY(world.log().contains(QLatin1String("Pathwell::outdatedComponents: installed component Quill "
                                                   "Plugin(1.1.0.0) {0B81B50C-93e9-4282-B390-3252E52D3E4C} is OUT OF "
                                                   "DATE and not in installation list")));
        QVERIFY(world.trackingQueries().isEmpty());
        return;
    }

    const QStringList planted{QStringLiteral("QuenloSetup.msi"), QStringLiteral("InstalledComponents.xml")};
    const QByteArray outsideBytes("root's own file\n");
    if (links) {
        QVERIFY(QDir().mkpath(world.dataFolder()));
        for (const QString &name : planted) {
            world.writeFile(QStringLiteral("outside-") + name, outsideBytes);
            QVERIFY(QFile::link(world.root() + QStringLiteral("/outside-") + name,
                                world.dataFolder() + QLatin1Char('/') + name));
        }
    }

    QCOMPARE(world.runProgram(QStringLiteral("wait-state Eula\ncheck radioButtonAccept\nclick nextButton\n"
                                                   "wait-state SetDest\nclick nextButton\n")
                                    + finishAndLaunch),
             0);
    for (const QString &name : planted) {
        if (links)
            QCOMPARE(text(world.root() + QStringLiteral("/outside-") + name), QString::fromLatin1(outsideBytes));
        QVERIFY(!QFileInfo(world.dataFolder() + QLatin1Char('/') + name).isSymLink());
    }
    // Read by everyone, written by its owner alone, whatever stood at the name before.
    QCOMPARE(QFileInfo(world.dataFolder() + QStringLiteral("/InstalledComponents.xml")).permissions()
                 & (QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup | QFile::WriteGroup
                    | QFile::ExeGroup | QFile::ReadOther | QFile::WriteOther | QFile::ExeOther),
             QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
    // Only the base components; the missing plug-in package is logged and skipped; no
    // download at all.
    QCOMPARE(world.server().count("GET", InstallWorld::dictionaryPath), 0);
    QCOMPARE(world.gets(QStringLiteral("QuenloSetup.msi")), 0);
    QCOMPARE(text(world.installRoot() + QStringLiteral("/Quenlo/version.txt")), mainVersion);
    QVERIFY(!QFile::exists(world.installRoot() + QStringLiteral("/Quenlo/Plugins/QuenloEnglishLanguagePack")));
    QVERIFY(!QFile::exists(world.dataFolder() + QStringLiteral("/QuenloEnglish.msi")));
    const QString log = world.log();
    QVERIFY(log.contains(QStringLiteral("Pathwell::copyLocalFile: ERROR copying %1/%2/TabbitSlate.msi").arg(world.root(), folder)));
    QVERIFY(log.contains(QStringLiteral("Pathwell::copyLocalFile: %1/%2/QuenloSetup.msi to %3/QuenloSetup.msi")
                             .arg(world.root(), folder, world.dataFolder())));
    const QStringList queries = world.trackingQueries();
    QCOMPARE(queries.size(), 1);
    QVERIFY2(queries.first().startsWith(QLatin1String("Origin=PathwellLocal&Version=5.1.5.17469&newComponents=Shell"
                                                      "&updateComponents=&installedComponents=&OS=")),
             qPrintable(queries.first()));
}

// ---- The launch of the installed application -----------------------------------------

void TestE2EInstall::launch_data()
{
    QTest::addColumn<bool>("installLocation");
    QTest::newRow("window_after_three_seconds") << true;
    QTest::newRow("no_install_location") << false;
}

void TestE2EInstall::launch()
{
    QFETCH(bool, installLocation);
    standardWorld(QStringLiteral("launch"));
    if (installLocation) {
        // The application's window shows three seconds after its start.
        const QByteArray slowStart = "#!/bin/sh\ndate +%s%3N > \"$TMPDIR/launched\"\nsleep 3\nexec '" QUENLO_PROGRAM "'\n";
        QVERIFY(world.servePackage(QStringLiteral("QuenloSetup.msi"), InstallWorld::mainPackage(mainVersion, slowStart)));
        world.serveDictionary(standardDictionary());
        QCOMPARE(world.runProgram(toDownload + finishAndLaunch), 0);
        const qint64 ended = QDateTime::currentMSecsSinceEpoch();
        const qint64 launched = text(world.root() + QStringLiteral("/tmp/launched")).trimmed().toLongLong();
        QVERIFY2(launched > 0 && ended - launched >= 2900 && ended - launched < 20000,
                 qPrintable(QString::number(ended - launched)));
        QVERIFY(!world.log().contains(QLatin1String("timed out")));
        return;
    }
    // A dictionary without base components on a machine with nothing installed: the
    // up-to-date page, and no install location to start from.
    world.serveDictionary({{QStringLiteral("Brio Plugin"), QStringLiteral("2.0.0.0"), InstallWorld::brioGuid,
                            QStringLiteral("<pc>Brio.msi"), QString(), QString()}});
    QElapsedTimer clock;
    clock.start();
    QCOMPARE(world.runProgram(toDownload + "wait-state Finish\nsnapshot\nclick nextButton\nwait-box\nanswer OK\n"),
             0);
    QVERIFY2(clock.elapsed() < 30000, qPrintable(QString::number(clock.elapsed())));
    const QString transcript = world.transcript();
    QVERIFY2(transcript.contains(QLatin1String("page PathwellInstalledClass")), qPrintable(transcript));
    QVERIFY2(transcript.contains(QLatin1String("window hidden\nbox \"Quenlo Error\" icon Warning\n  text Could not "
                                               "start Quenlo.\n  buttons OK\n  default OK\n")),
             qPrintable(transcript));
    QVERIFY(world.trackingQueries().isEmpty());
}

QTEST_GUILESS_MAIN(TestE2EInstall)
#include "tst_e2e_install.moc"
