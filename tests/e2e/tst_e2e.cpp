// Runs the built setup program on a real X screen (xvfb-run, through
// tests/support/onscreen), each run in a program folder, machine root, TMPDIR and home
// of its own, and drives it through its automation bridge (AbtPlugins/AbtQt.dll). Each
// run's transcript of what the user saw is compared with
// tests/e2e/expected/<test>_<row>.txt; the program's exit code, the log file and what is
// left on the machine root are checked too.

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QSet>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

#include "machineroot.h"
#include "registrysettings.h"
#include "runfiles.h"
#include "secondstart.h"

namespace {

struct Case
{
    QString machineIni;                  // machine.ini of the machine root
    QStringList registry;                // "Name=value" of HKLM\SOFTWARE\Veltrane
    QString screen = QStringLiteral("1280x1024");
    QStringList scenario;                // steps for the bridge
    int exitCode = 0;
    QStringList programFiles;            // "name=content" placed next to the program
    QString systemSettings;              // the system-wide DorvicApp.ini
    QStringList machineFiles;            // "relative path=content" under the machine root
    QStringList logHas;                  // lines the log must hold
    QStringList gone;                    // paths (relative to the run folder) that must not exist
    QStringList present;                 // paths that must exist
    int programFolderLength = 0;         // the program folder's path padded to this length
};

const QString defaultRoot = QStringLiteral("machine/Program Files (x86)/Veltrane");
const int runLimitSeconds = 60;

// The processes running now, each as "<pid>:<start>" (field 22 of /proc/<pid>/stat,
// counted after the command name in parentheses): a process number together with its
// start names one process, also when the number is taken again later.
QSet<QString> runningProcesses()
{
    QSet<QString> running;
    for (const QString &pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray text = stat.readAll();
        const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 19)
            running << pid + QLatin1Char(':') + QString::fromLatin1(fields.at(19));
    }
    return running;
}

// "name=content" with \n standing for a line break in content.
QPair<QString, QString> splitEntry(const QString &entry)
{
    const int eq = entry.indexOf(QLatin1Char('='));
    QString content = entry.mid(eq + 1);
    content.replace(QLatin1String("\\n"), QLatin1String("\n"));
    return {entry.left(eq), content};
}

} // namespace

Q_DECLARE_METATYPE(Case)

class TestE2E : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void startUp_data();
    void startUp() { runCase(); }
    void navigation_data();
    void navigation() { runCase(); }
    void settings_data();
    void settings() { runCase(); }
    void secondStartWakesFirst();
    void simultaneousStarts();
    void hungProgramIsKilled_data();
    void hungProgramIsKilled();

private:
    // A fresh world for one run: program folder with the program and its bridge
    // (programFolder), machine root, TMPDIR, home, and a folder elsewhere to start from.
    QString prepareRun(const QString &name, const Case &c);
    QProcessEnvironment environment(const QString &run, const QString &scenario);
    QStringList onscreenArguments(const QString &run, const QString &screen, int limitSeconds = runLimitSeconds);
    void runCase();

    QTcpServer silentServer; // accepts and never answers: a dictionary that never arrives
    QList<QTcpSocket *> silentClients;
    int serverNumber = 0;
    int runCount = 0;
    QString programFolder; // of the latest prepareRun
};

void TestE2E::initTestCase()
{
    QVERIFY2(QFile::exists(QStringLiteral(PATHWELL_PROGRAM)), PATHWELL_PROGRAM);
    QVERIFY2(QFile::exists(QStringLiteral(PATHWELL_BRIDGE)), PATHWELL_BRIDGE);
    QVERIFY(!QStandardPaths::findExecutable(QStringLiteral("xvfb-run")).isEmpty());
    QVERIFY2(QFileInfo(QStringLiteral(PATHWELL_ONSCREEN)).isExecutable(), PATHWELL_ONSCREEN);
    QVERIFY(silentServer.listen(QHostAddress::LocalHost));
    connect(&silentServer, &QTcpServer::newConnection, this, [this]() {
        while (QTcpSocket *socket = silentServer.nextPendingConnection())
            silentClients << socket;
    });
    // Display numbers apart from those of parallel tests.
    serverNumber = 300 + int(QCoreApplication::applicationPid() % 600);
}

QString TestE2E::prepareRun(const QString &name, const Case &c)
{
    // Short run folders: the local socket's path under the run's TMPDIR must stay within
    // the system's limit for socket names.
    const QString run = QDir::temp().absoluteFilePath(QStringLiteral("r%1").arg(++runCount));
    QDir(run).removeRecursively();
    QDir().mkpath(run);
    writeFile(run + QStringLiteral("/name.txt"), name + QLatin1Char('\n'));
    programFolder = run + QStringLiteral("/program");
    if (c.programFolderLength > programFolder.size())
        programFolder += QLatin1Char('-') + QString(c.programFolderLength - programFolder.size() - 1, QLatin1Char('x'));
    QDir().mkpath(programFolder + QStringLiteral("/AbtPlugins"));
    for (const char *folder : {"machine", "tmp", "home", "elsewhere"})
        QDir().mkpath(run + QLatin1Char('/') + QLatin1String(folder));
    const QString program = programFolder + QStringLiteral("/Pathwell");
    if (!QFile::copy(QStringLiteral(PATHWELL_PROGRAM), program)
        || !QFile::copy(QStringLiteral(PATHWELL_BRIDGE), programFolder + QStringLiteral("/AbtPlugins/AbtQt.dll")))
        return QString();
    QFile::setPermissions(program, QFile::permissions(program) | QFile::ExeUser);

    writeFile(run + QStringLiteral("/machine/machine.ini"), c.machineIni);
    // Registry values and system-wide settings are written through the machine root layer.
    qputenv("PATHWELL_MACHINE", QFile::encodeName(run + QStringLiteral("/machine")));
    MachineRoot::reset();
    MachineRoot::path();
    if (!c.registry.isEmpty()) {
        RegistrySettings veltrane(QStringLiteral("HKEY_LOCAL_MACHINE\\SOFTWARE\\Veltrane"));
        for (const QString &entry : c.registry) {
            auto value = splitEntry(entry);
            value.second.replace(QLatin1String("<machine>"), run + QStringLiteral("/machine"));
            veltrane.setValue(value.first, value.second);
        }
    }
    if (!c.systemSettings.isEmpty())
        writeFile(MachineRoot::specialFolder(35) + QStringLiteral("/Veltrane/Quenlo/DorvicApp.ini"),
                  QString(c.systemSettings).replace(QLatin1String("<run>"), run));
    for (const QString &entry : c.programFiles) {
        const auto file = splitEntry(entry);
        QString content = file.second;
        content.replace(QLatin1String("<port>"), QString::number(silentServer.serverPort()));
        writeFile(programFolder + QLatin1Char('/') + file.first, content);
    }
    for (const QString &entry : c.machineFiles) {
        const auto file = splitEntry(entry);
        writeFile(run + QStringLiteral("/machine/") + file.first, file.second);
    }
    return run;
}

QProcessEnvironment TestE2E::environment(const QString &run, const QString &scenario)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char *name : {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "all_proxy",
                             "ALL_PROXY", "no_proxy", "NO_PROXY", "PATHWELL_SCENARIO", "DISPLAY"})
        env.remove(QLatin1String(name));
    env.insert(QStringLiteral("TMPDIR"), run + QStringLiteral("/tmp"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), run + QStringLiteral("/tmp"));
    env.insert(QStringLiteral("PATHWELL_MACHINE"), run + QStringLiteral("/machine"));
    env.insert(QStringLiteral("HOME"), run + QStringLiteral("/home"));
    env.insert(QStringLiteral("XDG_DATA_HOME"), run + QStringLiteral("/home/data"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), run + QStringLiteral("/home/config"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("PATHWELL_TRANSCRIPT"), run + QStringLiteral("/transcript.txt"));
    if (!scenario.isEmpty())
        env.insert(QStringLiteral("PATHWELL_SCENARIO"), scenario);
    return env;
}

QStringList TestE2E::onscreenArguments(const QString &run, const QString &screen, int limitSeconds)
{
    // timeout kills a hung program; xvfb-run then stops its X server. onscreen ends with
    // the program's own status.
    return {QStringLiteral("-a"), QStringLiteral("-n"), QString::number(serverNumber),
            QStringLiteral("-e"), run + QStringLiteral("/xvfb.log"),
            QStringLiteral("-s"), QStringLiteral("-screen 0 %1x24 -nolisten tcp").arg(screen),
            QStringLiteral("--"), QStringLiteral("timeout"), QStringLiteral("-s"), QStringLiteral("KILL"),
            QString::number(limitSeconds), programFolder + QStringLiteral("/Pathwell")};
}

void TestE2E::runCase()
{
    QFETCH(Case, c);
    const QString name = QStringLiteral("%1_%2").arg(QLatin1String(QTest::currentTestFunction()),
                                                     QLatin1String(QTest::currentDataTag()));
    const QString run = prepareRun(name, c);
    QVERIFY(!run.isEmpty());
    const QString scenario = run + QStringLiteral("/scenario.txt");
    QVERIFY(writeFile(scenario, c.scenario.join(QLatin1Char('\n')) + QLatin1Char('\n')));

    QProcess program;
    program.setProcessEnvironment(environment(run, scenario));
    program.setWorkingDirectory(run + QStringLiteral("/elsewhere"));
    program.setProcessChannelMode(QProcess::MergedChannels);
    program.start(QStringLiteral(PATHWELL_ONSCREEN), onscreenArguments(run, c.screen));
    QVERIFY(program.waitForStarted());
    if (!program.waitForFinished((runLimitSeconds + 20) * 1000)) {
        program.kill();
        program.waitForFinished(5000);
        QFAIL("the program did not end in time");
    }
    writeFile(run + QStringLiteral("/output.txt"), QString::fromLocal8Bit(program.readAll()));

    const QString transcript = readAll(run + QStringLiteral("/transcript.txt"));
    const QString expectedPath = QStringLiteral(E2E_EXPECTED_DIR "/%1.txt").arg(name);
    const QString expected = readAll(expectedPath);
    QVERIFY2(!expected.isEmpty(), qPrintable(QStringLiteral("no expected transcript ") + expectedPath));
    QCOMPARE(transcript.split(QLatin1Char('\n')), expected.split(QLatin1Char('\n')));
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), c.exitCode);

    const QString log = logText(run + QStringLiteral("/machine"));
    for (const QString &line : c.logHas)
        QVERIFY2(log.contains(line), qPrintable(QStringLiteral("log lacks: ") + line));
    for (const QString &path : c.gone)
        QVERIFY2(!QFileInfo::exists(run + QLatin1Char('/') + path), qPrintable(path + QStringLiteral(" is left")));
    for (const QString &path : c.present)
        QVERIFY2(QFileInfo::exists(run + QLatin1Char('/') + path), qPrintable(path + QStringLiteral(" is missing")));
}

// ---- Start-up: the Windows version gate, the requirement boxes, another edition ----

void TestE2E::startUp_data()
{
    QTest::addColumn<Case>("c");
    const QStringList cancelOnWelcome = {QStringLiteral("wait-state Welcome"), QStringLiteral("key Escape"),
                                         QStringLiteral("wait-box Quenlo"), QStringLiteral("answer Yes")};
    Case c;

    c = Case();
    c.machineIni = QStringLiteral("[Version]\nMajor=5\nMinor=0\nServicePackMajor=4\n");
    c.scenario = QStringList{QStringLiteral("wait-box"), QStringLiteral("answer OK")};
    c.logHas = QStringList{QStringLiteral("Log Level = Info")};
    QTest::newRow("windows2000") << c;

    c.machineIni = QStringLiteral("[Version]\nMajor=5\nMinor=1\nServicePackMajor=1\n");
    QTest::newRow("xp_sp1") << c;

    c.machineIni = QStringLiteral("[Version]\nMajor=5\nMinor=1\nServicePackMajor=2\n");
    c.scenario = cancelOnWelcome;
    QTest::newRow("xp_sp2") << c;

    c.machineIni = QStringLiteral("[Version]\nMajor=6\nMinor=0\nServicePackMajor=1\n");
    c.scenario = QStringList{QStringLiteral("wait-box"), QStringLiteral("answer OK")} + cancelOnWelcome;
    QTest::newRow("vista_sp1") << c;

    // A machine.ini line that cannot be read is reported in the log with file and line,
    // although the profile is first read while the log is being made.
    c = Case();
    c.machineIni = QStringLiteral("[Version]\nServicePack=Service Pack 1\nBogus=1\n");
    c.scenario = cancelOnWelcome;
    c.logHas = QStringList{QStringLiteral("machine/machine.ini:3: unknown key \"Version/Bogus\" skipped")};
    QTest::newRow("machine_ini_problems_logged") << c;

    c = Case();
    c.machineIni = QStringLiteral("[User]\nAdministrator=none\n");
    c.scenario = QStringList{QStringLiteral("wait-box"), QStringLiteral("answer Cancel")};
    QTest::newRow("not_administrator") << c;

    c = Case();
    c.screen = QStringLiteral("1022x766");
    c.scenario = cancelOnWelcome;
    c.logHas = QStringList{QStringLiteral("PC Info: screen size: 1024 x 768")};
    QTest::newRow("screen_1022x766") << c;

    c = Case();
    c.screen = QStringLiteral("1021x768");
    c.scenario = QStringList{QStringLiteral("wait-box"), QStringLiteral("answer Cancel")};
    QTest::newRow("screen_1021x768_cancel") << c;

    c.scenario = QStringList{QStringLiteral("wait-box"), QStringLiteral("answer Continue")} + cancelOnWelcome;
    QTest::newRow("screen_1021x768_continue") << c;

    // Another language edition: the offer to uninstall it, then the end in every case.
    const QStringList cancelOffer = {QStringLiteral("wait-box"), QStringLiteral("answer Cancel")};
    c = Case();
    c.registry = QStringList{QStringLiteral("Locale=fr_FR"),
                             QStringLiteral("InstallLocation=<machine>/Program Files (x86)/Veltrane/")};
    c.scenario = cancelOffer;
    QTest::newRow("locale_fr_FR_cancel") << c;

    c.scenario = QStringList{QStringLiteral("wait-box"), QStringLiteral("answer Uninstall now"),
                             QStringLiteral("sleep 500")};
    QTest::newRow("locale_fr_FR_uninstall") << c;

    c.registry = QStringList{QStringLiteral("Locale=en_GB")};
    c.scenario = cancelOffer;
    QTest::newRow("locale_en_GB") << c;

    c.registry = QStringList{QStringLiteral("Locale=es_ES")};
    c.scenario = QStringList{QStringLiteral("wait-box"), QStringLiteral("key Escape")};
    QTest::newRow("locale_es_ES_escape") << c;

    c.registry = QStringList{QStringLiteral("Locale=EN_us")};
    c.scenario = cancelOnWelcome;
    QTest::newRow("locale_EN_us") << c;

    c.registry = QStringList{QStringLiteral("Locale="),
                             QStringLiteral("InstallLocation=<machine>/Program Files (x86)/Veltrane/")};
    QTest::newRow("locale_empty_installed") << c;
}

// ---- The pages, Next and the cancel question -----------------------------------

void TestE2E::navigation_data()
{
    QTest::addColumn<Case>("c");
    const QStringList toSetDest = {QStringLiteral("wait-state Welcome"),  QStringLiteral("click nextButton"),
                                   QStringLiteral("wait-state Eula"),     QStringLiteral("check radioButtonAccept"),
                                   QStringLiteral("snapshot"),           QStringLiteral("click nextButton"),
                                   QStringLiteral("wait-state SetDest")};
    const QStringList answerYes = {QStringLiteral("wait-box Quenlo"), QStringLiteral("answer Yes")};
    Case c;

    c = Case();
    c.scenario = QStringList{QStringLiteral("wait-state Welcome"), QStringLiteral("key Escape"),
                             QStringLiteral("wait-box Quenlo"),    QStringLiteral("answer No"),
                             QStringLiteral("wait-nobox"),         QStringLiteral("snapshot"),
                             QStringLiteral("key Alt+F4"),         QStringLiteral("wait-box Quenlo"),
                             QStringLiteral("key Escape"),         QStringLiteral("wait-nobox"),
                             QStringLiteral("close")} + answerYes;
    c.gone = QStringList{defaultRoot};
    c.logHas = QStringList{QStringLiteral("Pathwell State change:  1  -  Welcome")};
    QTest::newRow("welcome_cancel_keys") << c;

    c = Case();
    c.scenario = QStringList{QStringLiteral("wait-state Welcome"),     QStringLiteral("click nextButton"),
                             QStringLiteral("wait-state Eula"),        QStringLiteral("snapshot"),
                             QStringLiteral("check radioButtonAccept"), QStringLiteral("snapshot"),
                             QStringLiteral("check radioButtonNotAccept"), QStringLiteral("snapshot"),
                             QStringLiteral("click nextButton"),       QStringLiteral("sleep 300"),
                             QStringLiteral("snapshot"),               QStringLiteral("key Ctrl+F4"),
                             QStringLiteral("key Shift+Alt+F4"),       QStringLiteral("sleep 300"),
                             QStringLiteral("snapshot"),               QStringLiteral("close")} + answerYes;
    c.gone = QStringList{defaultRoot};
    QTest::newRow("eula_refuse_and_keys") << c;

    // A file in place of the default folder: the path is not valid; the field is then
    // emptied (no install location), so the next try fails the same way.
    c = Case();
    c.machineFiles = QStringList{QStringLiteral("Program Files (x86)/Veltrane=not a folder")};
    c.scenario = toSetDest + QStringList{QStringLiteral("click nextButton"), QStringLiteral("wait-box"),
                                         QStringLiteral("answer OK"),       QStringLiteral("wait-nobox"),
                                         QStringLiteral("snapshot"),        QStringLiteral("click nextButton"),
                                         QStringLiteral("wait-box"),        QStringLiteral("answer OK"),
                                         QStringLiteral("wait-nobox"),      QStringLiteral("key Escape")}
        + answerYes;
    c.present = QStringList{defaultRoot};
    QTest::newRow("setdest_invalid_path") << c;

    // Exactly 300 MB free is too little.
    c = Case();
    c.machineIni = QStringLiteral("[Disk]\nFreeBytes=314572800\n");
    c.scenario = toSetDest + QStringList{QStringLiteral("click nextButton"), QStringLiteral("wait-box"),
                                         QStringLiteral("answer Close"),    QStringLiteral("wait-nobox"),
                                         QStringLiteral("snapshot"),        QStringLiteral("key Alt+F4"),
                                         QStringLiteral("wait-box Quenlo"), QStringLiteral("answer No"),
                                         QStringLiteral("wait-nobox"),      QStringLiteral("close")}
        + answerYes;
    c.gone = QStringList{defaultRoot};
    QTest::newRow("setdest_too_little_space") << c;

    // One byte more goes on to the download; the dictionary server never answers, so the
    // run stays there until the user cancels.
    c = Case();
    c.machineIni = QStringLiteral("[Disk]\nFreeBytes=314572801\n");
    c.programFiles = QStringList{
        QStringLiteral("Pathwell.ini=[General]\\nCustomVersionDictionary=http://127.0.0.1:<port>/pc.xml\\n")};
    c.scenario = toSetDest + QStringList{QStringLiteral("click nextButton"), QStringLiteral("wait-state Downloading"),
                                         QStringLiteral("snapshot"),        QStringLiteral("key Escape"),
                                         QStringLiteral("wait-box Quenlo"), QStringLiteral("answer No"),
                                         QStringLiteral("wait-nobox"),      QStringLiteral("key Escape")}
        + answerYes;
    c.gone = QStringList{defaultRoot};
    QTest::newRow("setdest_enough_space") << c;

    // An installed product keeps its folder: Yes removes only an empty default folder.
    c = Case();
    c.machineFiles = QStringList{QStringLiteral("Program Files (x86)/Veltrane/Quenlo/readme.txt=installed")};
    c.scenario = QStringList{QStringLiteral("wait-state Welcome"), QStringLiteral("close")} + answerYes;
    c.present = QStringList{defaultRoot + QStringLiteral("/Quenlo/readme.txt")};
    QTest::newRow("yes_keeps_filled_folder") << c;
}

// ---- Settings: Pathwell.ini, the system-wide settings, Quenlo.xml, the md5 file ----

void TestE2E::settings_data()
{
    QTest::addColumn<Case>("c");
    const QStringList cancelOnWelcome = {QStringLiteral("wait-state Welcome"), QStringLiteral("close"),
                                         QStringLiteral("wait-box Quenlo"), QStringLiteral("answer Yes")};
    const QStringList cancelOnEula = {QStringLiteral("wait-state Eula"), QStringLiteral("close"),
                                      QStringLiteral("wait-box Quenlo"), QStringLiteral("answer Yes")};
    const QString systemLocal =
        QStringLiteral("[Pathwell]\nLocalInstallerFolder=<run>/elsewhere\n");
    Case c;

    c = Case();
    c.programFiles = QStringList{QStringLiteral("Pathwell.ini=[General]\\nCustomVersionDictionary=NoVD\\n"),
                                 QStringLiteral("QuenloSetup.exe.md5=0123456789abcdef")};
    c.systemSettings = systemLocal;
    c.scenario = cancelOnWelcome;
    c.logHas = QStringList{QStringLiteral("Pathwell::LoadSettings: Using local setting file"),
                           QStringLiteral("DeleteMd5File: ")};
    c.gone = QStringList{QStringLiteral("program/QuenloSetup.exe.md5")};
    QTest::newRow("local_ini_hides_system_settings") << c;

    c = Case();
    c.systemSettings = systemLocal;
    c.scenario = cancelOnEula;
    c.logHas = QStringList{QStringLiteral("Pathwell::LoadSettings: Using global DorvicApp setting file")};
    QTest::newRow("system_local_folder") << c;

    c = Case();
    c.programFiles = QStringList{QStringLiteral("Quenlo.xml=<VtVersionInfo/>\\n")};
    c.scenario = cancelOnEula;
    c.logHas = QStringList{QStringLiteral("Pathwell::LoadSettings: Local installation from pathwell folder")};
    QTest::newRow("dictionary_next_to_program") << c;

    c.programFiles << QStringLiteral("Pathwell.ini=[General]\\nCustomVersionDictionary=NoVD\\n");
    c.logHas << QStringLiteral("Pathwell::LoadSettings: Using local setting file");
    QTest::newRow("local_ini_without_folder_key") << c;
}

// ---- A second start wakes the first ---------------------------------------------

void TestE2E::secondStartWakesFirst()
{
    // From a program folder of 200 characters: the single-instance socket does not
    // depend on the folder.
    Case c;
    c.programFolderLength = 200;
    const QString run = prepareRun(QStringLiteral("secondStartWakesFirst"), c);
    QVERIFY(!run.isEmpty());
    QCOMPARE(programFolder.size(), 200);
    const QString scenario = run + QStringLiteral("/scenario.txt");
    QVERIFY(writeFile(scenario, QStringLiteral("wait-state Welcome\nminimize\nnote ready\nwait-restored\n"
                                               "note restored\nsnapshot\nkey Escape\nwait-box Quenlo\n"
                                               "answer Yes\n")));
    QProcess first;
    first.setProcessEnvironment(environment(run, scenario));
    first.setWorkingDirectory(run + QStringLiteral("/elsewhere"));
    first.start(QStringLiteral(PATHWELL_ONSCREEN), onscreenArguments(run, QStringLiteral("1280x1024")));
    QVERIFY(first.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(readAll(run + QStringLiteral("/transcript.txt")).contains(QLatin1String("\nready\n")),
                             30000);

    SecondStart second;
    second.run(programFolder + QStringLiteral("/Pathwell"), environment(run, QString()), run);
    QVERIFY(second.ended());
    QCOMPARE(second.exitCode(), 0);
    QVERIFY2(second.elapsedMs() < 5000, qPrintable(QString::number(second.elapsedMs())));
    QVERIFY(!second.wentOn());

    if (!first.waitForFinished((runLimitSeconds + 20) * 1000)) {
        first.kill();
        QFAIL("the first program did not end");
    }
    QCOMPARE(first.exitCode(), 0);
    const QString transcript = readAll(run + QStringLiteral("/transcript.txt"));
    QVERIFY2(transcript.contains(QLatin1String("\nrestored\n")), qPrintable(transcript));
    // One log header: the second start wrote nothing. The first one ran from the long folder.
    const QString log = logText(run + QStringLiteral("/machine"));
    QCOMPARE(log.count(QStringLiteral("Log Level = Info")), 1);
    QVERIFY(log.contains(programFolder));
}

// Starts made within moments of each other, as a double-click done twice gives: one of
// them becomes the wizard, every other one hands it the wake-up message and ends with 0.
void TestE2E::simultaneousStarts()
{
    const QString run = prepareRun(QStringLiteral("simultaneousStarts"), Case());
    QVERIFY(!run.isEmpty());
    const int starts = 4;
    QList<QProcess *> processes;
    const auto stopAll = qScopeGuard([&processes]() {
        for (QProcess *process : qAsConst(processes)) {
            process->kill();
            process->waitForFinished(5000);
            delete process;
        }
    });
    for (int i = 0; i < starts; ++i) {
        // Each start has a transcript of its own, which only one that goes on writes.
        // Offscreen, the screen is smaller than the wizard asks for: it warns first.
        const QString scenario = run + QStringLiteral("/scenario-%1.txt").arg(i);
        QVERIFY(writeFile(scenario, QStringLiteral("note went on\nwait-box Quenlo\nanswer Continue\n"
                                                   "wait-state Welcome\nkey Escape\nwait-box Quenlo\n"
                                                   "answer Yes\n")));
        QProcessEnvironment env = environment(run, scenario);
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("PATHWELL_TRANSCRIPT"), run + QStringLiteral("/transcript-%1.txt").arg(i));
        auto *process = new QProcess;
        process->setProcessEnvironment(env);
        process->setProcessChannelMode(QProcess::MergedChannels);
        process->setStandardOutputFile(run + QStringLiteral("/output-%1.txt").arg(i));
        processes << process;
    }
    for (QProcess *process : qAsConst(processes))
        process->start(programFolder + QStringLiteral("/Pathwell"), QStringList());

    int wentOn = 0;
    for (int i = 0; i < starts; ++i) {
        QProcess *process = processes.at(i);
        QVERIFY2(process->waitForFinished(runLimitSeconds * 1000), qPrintable(QString::number(i)));
        QCOMPARE(process->exitStatus(), QProcess::NormalExit);
        QCOMPARE(process->exitCode(), 0);
        if (QFile::exists(run + QStringLiteral("/transcript-%1.txt").arg(i)))
            ++wentOn;
    }
    QCOMPARE(wentOn, 1);
    QCOMPARE(logText(run + QStringLiteral("/machine")).count(QStringLiteral("Log Level = Info")), 1);
}

// ---- The time limit ------------------------------------------------------------------

// A program that never ends is killed when its time is up, and nothing of it stays:
// judged by the program's own end, also when xvfb-run cannot clean up after it (it then
// ends with 5 and leaves its X server running). A process that an earlier, killed run
// left running in the same folders is not taken for one of this run's.
void TestE2E::hungProgramIsKilled_data()
{
    QTest::addColumn<bool>("cleanupFails");
    QTest::addColumn<bool>("earlierRunLeftover");
    QTest::newRow("xvfb_run_cleans_up") << false << false;
    QTest::newRow("xvfb_run_cleanup_fails") << true << false;
    QTest::newRow("earlier_run_left_its_x_server") << false << true;
}

void TestE2E::hungProgramIsKilled()
{
    QFETCH(bool, cleanupFails);
    QFETCH(bool, earlierRunLeftover);
    const QString run = prepareRun(QStringLiteral("hungProgramIsKilled"), Case());
    QVERIFY(!run.isEmpty());
    // An earlier run's X server, as its command line names its authority file in the
    // run's TMPDIR (a shell waiting on its input, which the test holds open).
    QProcess earlier;
    const auto endEarlier = qScopeGuard([&earlier]() {
        earlier.kill();
        earlier.waitForFinished(5000);
    });
    if (earlierRunLeftover) {
        earlier.start(QStringLiteral("sh"), {QStringLiteral("-c"), QStringLiteral("read line"),
                                             run + QStringLiteral("/tmp/xvfb-run.earlier/Xauthority")});
        QVERIFY(earlier.waitForStarted(5000));
    }
    const QString scenario = run + QStringLiteral("/scenario.txt");
    QVERIFY(writeFile(scenario, QStringLiteral("wait-state Welcome\nnote waiting forever\nsleep 1000000\n")));
    QProcessEnvironment env = environment(run, scenario);
    if (cleanupFails) {
        // An rm first in xvfb-run's PATH that cannot remove xvfb-run's temporary folder.
        const QString rm = QStandardPaths::findExecutable(QStringLiteral("rm"));
        QVERIFY(!rm.isEmpty());
        const QString shim = run + QStringLiteral("/bin/rm");
        QVERIFY(writeFile(shim, QStringLiteral("#!/bin/sh\ncase \"$*\" in *xvfb-run.*) exit 1 ;; esac\n"
                                               "exec %1 \"$@\"\n").arg(rm)));
        QVERIFY(QFile::setPermissions(shim, QFile::permissions(shim) | QFile::ExeUser));
        env.insert(QStringLiteral("PATH"), run + QStringLiteral("/bin:") + env.value(QStringLiteral("PATH")));
    }
    // What ran before is not this run's: a process an earlier, killed run left behind
    // in the same folders is none of its leftovers.
    const QSet<QString> before = runningProcesses();
    QProcess program;
    program.setProcessEnvironment(env);
    program.start(QStringLiteral(PATHWELL_ONSCREEN), onscreenArguments(run, QStringLiteral("1280x1024"), 3));
    QVERIFY(program.waitForFinished(30000));
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 128 + 9); // killed by the time limit
    QVERIFY(readAll(run + QStringLiteral("/transcript.txt")).contains(QLatin1String("waiting forever")));
    // Neither the program nor its X server (which runs in the run's TMPDIR, where its
    // authority file lies) is left; the X server may take a moment to go after it was
    // told to.
    const QString programPath = QFileInfo(programFolder + QStringLiteral("/Pathwell")).canonicalFilePath();
    const QString runFolder = QFileInfo(run).canonicalFilePath() + QLatin1Char('/');
    const auto leftOver = [&]() {
        QStringList left;
        for (const QString &process : runningProcesses() - before) {
            const QString pid = process.section(QLatin1Char(':'), 0, 0);
            QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(pid));
            const QString exe = QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).symLinkTarget();
            const QString folder = QFileInfo(QStringLiteral("/proc/%1/cwd").arg(pid)).symLinkTarget() + QLatin1Char('/');
            if (exe == programPath || folder.startsWith(runFolder)
                || (cmdline.open(QIODevice::ReadOnly) && cmdline.readAll().contains(QFile::encodeName(runFolder))))
                left << pid;
        }
        return left.join(QLatin1Char(' '));
    };
    QTRY_COMPARE_WITH_TIMEOUT(leftOver(), QString(), 10000);
}

QTEST_GUILESS_MAIN(TestE2E)
#include "tst_e2e.moc"
