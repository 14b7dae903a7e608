// The project's commands (scripts/) and the test support's onscreen, each run in a
// folder of the test's own.
//
// Asked for their usage (--help, -h), or given an option that is neither theirs nor
// ctest's, the commands answer at once and run nothing, neither the package check nor a
// configure step, a build, a test or a demo. Every folder they would make lies in the
// test's own work folder, and none of them may be there afterwards.
//
// The rest runs copies of scripts/run and scripts/test in a checkout of their own whose
// setup-deps and build are stand-ins: setup-deps does nothing, build ends with
// STUB_BUILD_EXIT (0 unless set), and the build folder holds stand-in programs (the demo)
// or a CTestTestfile.cmake of the test's (the test command). Every process a command
// starts carries the case's mark in its environment, so that what is left can be found
// and ended, wherever it went; what a test leaves on purpose runs the case's own program
// "lingerer" (a copy of sleep), found by its program file whatever its environment or
// user. A stand-in unshare that always fails keeps scripts/test from giving its steps a
// process namespace.

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

#include "entrystat.h"
#include "otheruser.h"

#include <algorithm>
#include <csignal>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// How long a command of a case may take to reach what the test waits for. On a loaded
// machine, and beside five demos run at the same time, a demo case took up to 61 s to
// start its application: twice that, with room.
constexpr int CommandMs = 150000;

bool writeFile(const QString &path, const QByteArray &content, bool executable = false)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(content) != content.size())
        return false;
    file.close();
    return !executable || file.setPermissions(file.permissions() | QFile::ExeOwner | QFile::ExeGroup | QFile::ExeOther);
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A process that runs (a zombie has ended).
bool running(qint64 pid)
{
    const QByteArray stat = readFile(QStringLiteral("/proc/%1/stat").arg(pid));
    return !stat.isEmpty() && stat.mid(stat.lastIndexOf(')') + 2, 1) != "Z";
}

QByteArrayList environmentOf(qint64 pid)
{
    return readFile(QStringLiteral("/proc/%1/environ").arg(pid)).split('\0');
}

QString programOf(qint64 pid)
{
    return QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).symLinkTarget();
}

// The running processes (but this one) that match.
template<typename Match>
QList<qint64> processes(Match match)
{
    QList<qint64> found;
    for (const QString &name : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool number = false;
        const qint64 pid = name.toLongLong(&number);
        if (number && pid > 0 && pid != QCoreApplication::applicationPid() && running(pid) && match(pid))
            found << pid;
    }
    return found;
}

// Those whose environment holds entry ("NAME=value").
QList<qint64> processesWith(const QByteArray &entry)
{
    if (!entry.contains('='))
        return {};
    return processes([&entry](qint64 pid) { return environmentOf(pid).contains(entry); });
}

// Those that run the program file (none for a file that is not there), in ascending order.
QList<qint64> processesRunning(const QString &file)
{
    const QString program = QFileInfo(file).canonicalFilePath();
    if (program.isEmpty())
        return {};
    QList<qint64> found = processes([&program](qint64 pid) { return programOf(pid) == program; });
    std::sort(found.begin(), found.end());
    return found;
}

void killAll(const QList<qint64> &pids)
{
    for (qint64 pid : pids)
        ::kill(pid_t(pid), SIGKILL);
}

// Whether this system gives this user a process namespace with its own /proc, as
// scripts/test asks for its steps.
bool namespacesAllowed()
{
    QProcess probe;
    probe.start(QStringLiteral("unshare"), {QStringLiteral("--pid"), QStringLiteral("--fork"),
                                            QStringLiteral("--mount-proc"), QStringLiteral("true")});
    return probe.waitForFinished(10000) && probe.exitStatus() == QProcess::NormalExit && probe.exitCode() == 0;
}

// The file's entries below folder with their type, permissions and contents, to compare.
QStringList snapshot(const QString &folder)
{
    QStringList entries;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo info(it.next());
        entries << QStringLiteral("%1 %2 %3 %4")
                       .arg(QDir(folder).relativeFilePath(info.filePath()))
                       .arg(info.isSymLink() ? QStringLiteral("link") : info.isDir() ? QStringLiteral("dir") : QString())
                       .arg(int(info.permissions()), 0, 16)
                       .arg(info.isFile() && !info.isSymLink() ? QString::fromUtf8(readFile(info.filePath())) : QString());
    }
    entries.sort();
    return entries;
}

// The sockets (their inode numbers) that listen on 127.0.0.1:port, whoever holds them: a
// socket that another process opens there later has a number of its own.
QByteArrayList listeningSockets(quint16 port)
{
    const QByteArray local = QByteArray(":") + QByteArray::number(port, 16).toUpper().rightJustified(4, '0');
    QByteArrayList sockets;
    for (const QByteArray &line : readFile(QStringLiteral("/proc/net/tcp")).split('\n')) {
        // sl local_address rem_address st tx_queue:rx_queue tr:tm->when retrnsmt uid timeout inode
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() > 9 && (fields.at(1) == "0100007F" + local || fields.at(1) == "7F000001" + local)
            && fields.at(3) == "0A")
            sockets << fields.at(9);
    }
    return sockets;
}

// Those of sockets that still listen on 127.0.0.1:port.
QByteArrayList stillListening(const QByteArrayList &sockets, quint16 port)
{
    QByteArrayList still;
    for (const QByteArray &socket : listeningSockets(port)) {
        if (sockets.contains(socket))
            still << socket;
    }
    return still;
}

// The port of the demo server that a run's output names, 0 when none.
quint16 demoPort(const QString &out)
{
    const QRegularExpressionMatch match =
        QRegularExpression(QStringLiteral("Demo server: http://127\\.0\\.0\\.1:(\\d+)/")).match(out);
    return match.hasMatch() ? quint16(match.captured(1).toUInt()) : 0;
}

// A command's process in a session of its own, with what it wrote (standard output and
// error together).
struct Command
{
    QProcess process;
    qint64 pid = 0; // kept after the end: the session's processes may outlive it
    QString output;
    QString text()
    {
        output += QString::fromUtf8(process.readAll());
        return output;
    }
    // Ends what still runs in the session, then the command.
    void end()
    {
        if (pid > 0)
            ::kill(-pid_t(pid), SIGKILL);
        process.kill();
        process.waitForFinished(5000);
    }
};

} // namespace

class TestScripts : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void answersWithoutRunning_data();
    void answersWithoutRunning();
    void onscreenTakesAnyTemporaryFolder_data();
    void onscreenTakesAnyTemporaryFolder();
    void demoStopsOnlyWhatItsKilledRunStarted_data();
    void demoStopsOnlyWhatItsKilledRunStarted();
    void demoPassesOverAPortTakenFromItsServer();
    void demoEndsWhenItsServerEnds_data();
    void demoEndsWhenItsServerEnds();
    void killedDemoLeavesNoServer_data();
    void killedDemoLeavesNoServer();
    void commandsTakeOnlyFoldersOfTheirUser_data();
    void commandsTakeOnlyFoldersOfTheirUser();
    void demoFoldersAreItsUsersWhateverTheUmask();
    void demoTakesOnlyADemoFolder_data();
    void demoTakesOnlyADemoFolder();
    void testRunHandsCtestTheFormItReads_data();
    void testRunHandsCtestTheFormItReads();
    void testRunsTakeTurns();
    void killedTestRunLeavesNothing_data();
    void killedTestRunLeavesNothing();
    void stoppedTestRunEndsWhatItStarted_data();
    void stoppedTestRunEndsWhatItStarted();
    void testRunFailsOnWhatItsTestLeft_data();
    void testRunFailsOnWhatItsTestLeft();
    void testRunPlaysAnotherUser_data();
    void testRunPlaysAnotherUser();

private:
    // A checkout of its own for a case: the scripts with stand-ins for setup-deps and
    // build; the case's folder, with the checkout in "checkout", the program "lingerer"
    // and the stand-in unshare in "no-namespaces".
    QString makeCase();
    QProcessEnvironment environment(const QString &folder, bool namespaces = true) const;
    QByteArray mark(const QString &folder) const { return "TST_SCRIPTS_CASE=" + QFile::encodeName(folder); }
    void start(Command &command, const QString &folder, const QString &script, const QStringList &arguments,
               const QProcessEnvironment &env);
    // A build folder for the test command whose one test runs script, with labels ("a;b"),
    // from the case's folder.
    bool makeTestBuild(const QString &folder, const QByteArray &script, const QByteArray &labels = QByteArray());
    // A build folder for the demo whose wizard runs script; the other programs do nothing.
    bool makeDemoBuild(const QString &folder, const QByteArray &script);
    // Ends the commands of a case and whatever carries its mark.
    void endCase(const QString &folder, const QList<Command *> &commands) const;

    QTemporaryDir work;
    int caseCount = 0;
};

void TestScripts::initTestCase()
{
    // The commands refuse folders that others may write in: the cases' folders are made
    // as a careful user makes them, whatever the umask the test was started with.
    ::umask(::umask(0) | 022);
    QVERIFY(work.isValid());
    // Another user may reach what lies below (the other user's process of the demo case).
    QVERIFY(QFile::setPermissions(work.path(), QFile::permissions(work.path()) | QFile::ExeOther | QFile::ReadOther));
    for (const char *program : {"setsid", "nginx", "Xvfb", "xauth", "curl", "ctest", "xdpyinfo"})
        QVERIFY2(!QStandardPaths::findExecutable(QLatin1String(program)).isEmpty()
                     || !QStandardPaths::findExecutable(QLatin1String(program), {QStringLiteral("/usr/sbin")}).isEmpty(),
                 program);
}

QString TestScripts::makeCase()
{
    const QString folder = work.filePath(QStringLiteral("case %1").arg(++caseCount));
    const QString scripts = folder + QStringLiteral("/checkout/scripts");
    QDir().mkpath(scripts);
    for (const QFileInfo &file : QDir(QStringLiteral(PATHWELL_SCRIPTS)).entryInfoList(QDir::Files))
        QFile::copy(file.filePath(), scripts + QLatin1Char('/') + file.fileName());
    QFile::remove(scripts + QStringLiteral("/setup-deps"));
    QFile::remove(scripts + QStringLiteral("/build"));
    if (!writeFile(scripts + QStringLiteral("/setup-deps"), "#!/bin/sh\nexit 0\n", true)
        || !writeFile(scripts + QStringLiteral("/build"), "#!/bin/sh\nexit \"${STUB_BUILD_EXIT:-0}\"\n", true)
        || !writeFile(folder + QStringLiteral("/no-namespaces/unshare"), "#!/bin/sh\nexit 1\n", true)
        || !QFile::copy(QStandardPaths::findExecutable(QStringLiteral("sleep")), folder + QStringLiteral("/lingerer")))
        return QString();
    return folder;
}

QProcessEnvironment TestScripts::environment(const QString &folder, bool namespaces) const
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("DISPLAY"));
    if (!namespaces)
        env.insert(QStringLiteral("PATH"), folder + QStringLiteral("/no-namespaces:") + env.value(QStringLiteral("PATH")));
    env.insert(QStringLiteral("PATHWELL_BUILD_DIR"), folder + QStringLiteral("/build"));
    env.insert(QStringLiteral("PATHWELL_DEMO_DIR"), folder + QStringLiteral("/demo"));
    const QByteArray entry = mark(folder);
    env.insert(QString::fromUtf8(entry.left(entry.indexOf('='))), QString::fromUtf8(entry.mid(entry.indexOf('=') + 1)));
    return env;
}

// In a session of its own, so that it can be ended with everything it started.
void TestScripts::start(Command &command, const QString &folder, const QString &script, const QStringList &arguments,
                        const QProcessEnvironment &env)
{
    command.process.setProcessChannelMode(QProcess::MergedChannels);
    command.process.setProcessEnvironment(env);
    command.process.setWorkingDirectory(folder);
    command.process.start(QStringLiteral("setsid"), QStringList{QStringLiteral("bash"), script} + arguments);
    if (command.process.waitForStarted(10000))
        command.pid = command.process.processId();
}

bool TestScripts::makeTestBuild(const QString &folder, const QByteArray &script, const QByteArray &labels)
{
    // The test lies in the build folder, which the other user's run reaches also where
    // the way to the case's folder is closed to it.
    const QString build = folder + QStringLiteral("/build");
    const QByteArray test = QFile::encodeName(build + QStringLiteral("/test.sh"));
    QByteArray tests = "add_test(one \"/bin/sh\" \"" + test + "\")\n";
    if (!labels.isEmpty())
        tests += "set_tests_properties(one PROPERTIES LABELS \"" + labels + "\")\n";
    return writeFile(build + QStringLiteral("/test.sh"), "cd \"$(dirname \"$0\")/..\"\n" + script, true)
        && writeFile(build + QStringLiteral("/CTestTestfile.cmake"), tests);
}

bool TestScripts::makeDemoBuild(const QString &folder, const QByteArray &script)
{
    const QString bin = folder + QStringLiteral("/build/bin");
    if (!writeFile(bin + QStringLiteral("/Pathwell"), script, true)
        || !writeFile(bin + QStringLiteral("/msipack"), "#!/bin/sh\n: >\"$3\"\n", true))
        return false;
    for (const char *name : {"Quenlo.exe", "taskkill", "tskill", "cacls", "msiexec", "AbtPlugins/AbtQt.dll"}) {
        if (!writeFile(bin + QLatin1Char('/') + QLatin1String(name), QByteArray()))
            return false;
    }
    return true;
}

void TestScripts::endCase(const QString &folder, const QList<Command *> &commands) const
{
    for (Command *command : commands)
        command->end();
    killAll(processesWith(mark(folder)));
    killAll(processesRunning(folder + QStringLiteral("/lingerer")));
}

// ---- What the commands answer before they run anything ------------------------------

void TestScripts::answersWithoutRunning_data()
{
    QTest::addColumn<QString>("script");
    QTest::addColumn<QStringList>("arguments"); // leading NAME=value words go to the environment
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("answer"); // on standard output after 0, on standard error otherwise

    const QString testUsage = QStringLiteral("bash scripts/test [--fast] [ctest arguments]");
    const QString runUsage = QStringLiteral("bash scripts/run [--fresh]");
    const QString buildUsage = QStringLiteral("bash scripts/build [--quiet] BUILD_DIR");
    QTest::newRow("test --help") << QStringLiteral("test") << QStringList{QStringLiteral("--help")} << 0 << testUsage;
    QTest::newRow("test -h after ctest arguments")
        << QStringLiteral("test") << QStringList{QStringLiteral("--fast"), QStringLiteral("-L"), QStringLiteral("e2e"),
                                                 QStringLiteral("-h")}
        << 0 << testUsage;
    QTest::newRow("test unknown option") << QStringLiteral("test") << QStringList{QStringLiteral("--fats")} << 2
                                         << QStringLiteral("unknown option --fats");
    // ctest's own options pass, with their values; a near miss of one of them does not,
    // nor a short option or a word that ctest would pass over.
    QTest::newRow("test unknown option among ctest's")
        << QStringLiteral("test")
        << QStringList{QStringLiteral("-R"), QStringLiteral("tst_x"), QStringLiteral("--output-on-failure"),
                       QStringLiteral("--timeout=60"), QStringLiteral("--stop-on-fail")}
        << 2 << QStringLiteral("unknown option --stop-on-fail");
    QTest::newRow("test unknown short option")
        << QStringLiteral("test")
        << QStringList{QStringLiteral("-j4"), QStringLiteral("-LE"), QStringLiteral("slow"), QStringLiteral("-Z")}
        << 2 << QStringLiteral("unknown option -Z");
    QTest::newRow("test stray word")
        << QStringLiteral("test")
        << QStringList{QStringLiteral("-j"), QStringLiteral("2"), QStringLiteral("-R"), QStringLiteral("-fast"),
                       QStringLiteral("--repeat"), QStringLiteral("until-fail:2"), QStringLiteral("-V"),
                       QStringLiteral("fast")}
        << 2 << QStringLiteral("unexpected argument fast");
    // Nor an option whose value ctest would miss.
    QTest::newRow("test option without its value")
        << QStringLiteral("test") << QStringList{QStringLiteral("-L"), QStringLiteral("e2e"), QStringLiteral("-R")} << 2
        << QStringLiteral("option -R needs a value");
    QTest::newRow("test value joined to an option that takes none")
        << QStringLiteral("test") << QStringList{QStringLiteral("-N=json-v1")} << 2
        << QStringLiteral("option -N takes no value");
    QTest::newRow("run --help") << QStringLiteral("run") << QStringList{QStringLiteral("--help")} << 0 << runUsage;
    QTest::newRow("run -h") << QStringLiteral("run") << QStringList{QStringLiteral("-h")} << 0 << runUsage;
    QTest::newRow("run unknown option") << QStringLiteral("run")
                                        << QStringList{QStringLiteral("--fresh"), QStringLiteral("--bogus")} << 2
                                        << QStringLiteral("unknown option --bogus");
    for (const char *port : {"80a", "65536", "0"})
        QTest::addRow("run PATHWELL_DEMO_PORT=%s", port)
            << QStringLiteral("run") << QStringList{QStringLiteral("PATHWELL_DEMO_PORT=") + QLatin1String(port)} << 2
            << QStringLiteral("PATHWELL_DEMO_PORT is a port number from 1 to 65535, not ") + QLatin1String(port);
    QTest::newRow("build --help") << QStringLiteral("build") << QStringList{QStringLiteral("--help")} << 0
                                  << buildUsage;
    QTest::newRow("build -h after a folder")
        << QStringLiteral("build") << QStringList{QStringLiteral("build"), QStringLiteral("-h")} << 0 << buildUsage;
    QTest::newRow("build without a folder") << QStringLiteral("build") << QStringList{QStringLiteral("--quiet")} << 2
                                            << QStringLiteral("no build folder given");
    QTest::newRow("build unknown option") << QStringLiteral("build")
                                          << QStringList{QStringLiteral("--bogus"), QStringLiteral("build")} << 2
                                          << QStringLiteral("unknown option --bogus");
}

void TestScripts::answersWithoutRunning()
{
    QFETCH(QString, script);
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QString, answer);

    const QString folder = work.filePath(QString::number(++caseCount));
    QVERIFY(QDir().mkpath(folder));
    const QStringList made = {folder + QStringLiteral("/build"), folder + QStringLiteral("/build-asan"),
                              folder + QStringLiteral("/demo")};
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("PATHWELL_BUILD_DIR"), made.at(0));
    env.insert(QStringLiteral("PATHWELL_ASAN_BUILD_DIR"), made.at(1));
    env.insert(QStringLiteral("PATHWELL_DEMO_DIR"), made.at(2));
    while (!arguments.isEmpty() && !arguments.first().startsWith(QLatin1Char('-'))
           && arguments.first().contains(QLatin1Char('='))) {
        const QString entry = arguments.takeFirst();
        env.insert(entry.section(QLatin1Char('='), 0, 0), entry.section(QLatin1Char('='), 1));
    }

    // In a session of its own, so that a command that runs after all can be ended with
    // everything it started.
    QProcess command;
    command.setProcessEnvironment(env);
    command.setWorkingDirectory(folder);
    command.start(QStringLiteral("setsid"),
                  QStringList{QStringLiteral("bash"), QStringLiteral(PATHWELL_SCRIPTS "/") + script} + arguments);
    QVERIFY(command.waitForStarted());
    if (!command.waitForFinished(CommandMs)) {
        ::kill(-pid_t(command.processId()), SIGKILL);
        command.kill();
        command.waitForFinished(5000);
        QFAIL(qPrintable(QStringLiteral("the command did not answer within %1 seconds").arg(CommandMs / 1000)));
    }
    const QString out = QString::fromUtf8(command.readAllStandardOutput());
    const QString err = QString::fromUtf8(command.readAllStandardError());
    QCOMPARE(command.exitStatus(), QProcess::NormalExit);
    QCOMPARE(command.exitCode(), exitCode);
    QVERIFY2((exitCode == 0 ? out : err).contains(answer), qPrintable(out + err));
    if (exitCode == 0)
        QVERIFY2(err.isEmpty(), qPrintable(err));
    for (const QString &path : made)
        QVERIFY2(!QFileInfo::exists(path), qPrintable(path + QStringLiteral(" was made")));
}

// ---- onscreen: an X screen from any temporary folder ---------------------------------

// xvfb-run's authority file lies below TMPDIR, and a blank in that path must not keep
// the command from its screen. The command runs with TMPDIR and the folder it was
// started in as they were.
void TestScripts::onscreenTakesAnyTemporaryFolder_data()
{
    QTest::addColumn<QString>("tmp");
    QTest::newRow("plain") << QStringLiteral("tmp");
    QTest::newRow("blank") << QStringLiteral("t mp");
    QTest::newRow("blanks, quote, backslash") << QStringLiteral("t 'm\" p\\ x");
}

void TestScripts::onscreenTakesAnyTemporaryFolder()
{
    QFETCH(QString, tmp);
    const QString folder = work.filePath(QStringLiteral("screen %1").arg(++caseCount));
    const QString tmpdir = folder + QLatin1Char('/') + tmp;
    QVERIFY(QDir().mkpath(tmpdir));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("DISPLAY"));
    env.insert(QStringLiteral("TMPDIR"), tmpdir);
    QProcess command;
    command.setProcessEnvironment(env);
    command.setWorkingDirectory(folder);
    command.start(QStringLiteral(PATHWELL_ONSCREEN),
                  {QStringLiteral("-a"), QStringLiteral("--"), QStringLiteral("sh"), QStringLiteral("-c"),
                   QStringLiteral("xdpyinfo >/dev/null && printf '%s\\n%s\\n' \"$TMPDIR\" \"$PWD\"")});
    QVERIFY(command.waitForFinished(CommandMs));
    QVERIFY2(command.exitCode() == 0, command.readAllStandardError().constData());
    QCOMPARE(QString::fromUtf8(command.readAllStandardOutput()), tmpdir + QLatin1Char('\n') + folder + QLatin1Char('\n'));
    // xvfb-run's temporary folder went with it.
    QCOMPARE(QDir(tmpdir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList());
}

// ---- The demo: what a killed run left ------------------------------------------------

// A demo run killed with SIGKILL takes its demo server, virtual screen and wizard with
// it; the application the wizard started detached stays, and the next run on the folder
// stops it, and nothing else: not the same application on another screen or of another
// user, not a process started like the killed run's wizard, with its program and
// environment.
void TestScripts::demoStopsOnlyWhatItsKilledRunStarted_data()
{
    QTest::addColumn<QString>("other");
    QTest::newRow("the run's own") << QString();
    QTest::newRow("the application on another screen") << QStringLiteral("display");
    QTest::newRow("the application of another user") << QStringLiteral("user");
    QTest::newRow("a process like the run's wizard") << QStringLiteral("wizard");
}

void TestScripts::demoStopsOnlyWhatItsKilledRunStarted()
{
    QFETCH(QString, other);
    QString why;
    if (other == QLatin1String("user") && !OtherUser::available(&why))
        QSKIP(qPrintable(why));
    const QString folder = makeCase();
    QVERIFY(!folder.isEmpty());
    const QString demo = folder + QStringLiteral("/demo");
    // The wizard installs the application (a copy of sleep) and starts it detached, in a
    // session of its own, then runs until it is stopped.
    QVERIFY(makeDemoBuild(folder, "#!/bin/sh\n"
                                  "app=\"$PATHWELL_MACHINE/Program Files (x86)/Veltrane/Quenlo\"\n"
                                  "mkdir -p \"$app\" && cp \"$(command -v sleep)\" \"$app/Quenlo.exe\"\n"
                                  "setsid -f \"$app/Quenlo.exe\" 600 </dev/null >/dev/null 2>&1\n"
                                  "exec sleep 600\n"));
    const QString application = demo + QStringLiteral("/machine/Program Files (x86)/Veltrane/Quenlo/Quenlo.exe");
    const QString script = folder + QStringLiteral("/checkout/scripts/run");

    Command killed;
    QList<QProcess *> others;
    Command next;
    const auto cleanup = qScopeGuard([&]() {
        endCase(folder, {&killed, &next});
        killAll(processesRunning(application));
        for (QProcess *process : others) {
            process->kill();
            process->waitForFinished(5000);
            delete process;
        }
    });
    start(killed, folder, script, {}, environment(folder));
    QVERIFY(killed.process.waitForStarted());
    QTRY_VERIFY2_WITH_TIMEOUT(!processesRunning(application).isEmpty(), qPrintable(killed.text()), CommandMs);
    const QList<qint64> applications = processesRunning(application);
    QCOMPARE(applications.size(), 1);
    // What the run started: its server (which writes over its environment, so found by
    // its pid file) with its worker, and what carries the case's mark: its virtual
    // screen and its wizard.
    QList<qint64> started = processesWith(mark(folder));
    started.removeOne(killed.pid);
    started.removeOne(applications.first());
    const qint64 server = readFile(demo + QStringLiteral("/nginx/nginx.pid")).trimmed().toLongLong();
    QVERIFY(server > 0 && running(server));
    started << server
            << readFile(QStringLiteral("/proc/%1/task/%1/children").arg(server)).trimmed().toLongLong();
    qint64 wizard = 0;
    for (qint64 pid : started) {
        if (readFile(QStringLiteral("/proc/%1/cmdline").arg(pid)).startsWith(QByteArray("timeout\0", 8)))
            wizard = pid;
    }
    QVERIFY(wizard > 0);
    const QByteArrayList wizardEnvironment = environmentOf(wizard);
    QVERIFY(killed.pid > 0);
    ::kill(pid_t(killed.pid), SIGKILL);
    QVERIFY(killed.process.waitForFinished(5000));
    for (qint64 pid : started)
        QTRY_VERIFY2_WITH_TIMEOUT(!running(pid), qPrintable(QStringLiteral("process %1 still runs").arg(pid)), 10000);
    QVERIFY(running(applications.first()));

    // The other process, in all but one respect like one of the run's.
    QProcess *survivor = new QProcess;
    others << survivor;
    QProcessEnvironment env;
    for (const QByteArray &entry : other == QLatin1String("wizard") ? wizardEnvironment
                                                                  : environmentOf(applications.first())) {
        const int eq = entry.indexOf('=');
        if (eq > 0)
            env.insert(QString::fromLocal8Bit(entry.left(eq)), QString::fromLocal8Bit(entry.mid(eq + 1)));
    }
    survivor->setProcessEnvironment(env);
    if (other == QLatin1String("display")) {
        const QString display = env.value(QStringLiteral("DISPLAY"));
        QVERIFY(display.startsWith(QLatin1Char(':')));
        env.insert(QStringLiteral("DISPLAY"), QStringLiteral(":%1").arg(display.mid(1).toInt() + 1));
        survivor->setProcessEnvironment(env);
        survivor->start(application, {QStringLiteral("600")});
    } else if (other == QLatin1String("user")) {
        OtherUser::prepare(survivor, application, {QStringLiteral("600")});
        survivor->start();
    } else if (other == QLatin1String("wizard")) {
        survivor->start(QStringLiteral("timeout"), {QStringLiteral("600"), QStringLiteral("sleep"), QStringLiteral("600")});
    }
    if (!other.isEmpty()) {
        QVERIFY(survivor->waitForStarted(5000));
        QTest::qWait(300);
        QCOMPARE(survivor->state(), QProcess::Running);
    }

    QProcessEnvironment nextEnv = environment(folder);
    nextEnv.insert(QStringLiteral("STUB_BUILD_EXIT"), QStringLiteral("3"));
    start(next, folder, script, {}, nextEnv);
    QVERIFY(next.process.waitForFinished(CommandMs));
    const QString out = next.text();
    QCOMPARE(next.process.exitCode(), 3); // the stand-in build ends the run
    QVERIFY2(out.contains(QStringLiteral("did not end cleanly; stopping what it left running:\n  Quenlo.exe (process %1)")
                              .arg(applications.first())),
             qPrintable(out));
    QVERIFY2(!running(applications.first()), qPrintable(out));
    if (!other.isEmpty()) {
        QVERIFY2(!out.contains(QStringLiteral("(process %1)").arg(survivor->processId())), qPrintable(out));
        QCOMPARE(survivor->state(), QProcess::Running);
    }
}

// ---- The demo: its server ------------------------------------------------------------

// Another process takes the port the demo chose (free when it looked) before nginx does,
// and listens there once nginx has failed to take it. The run passes over it for the
// next port and never asks that process anything. Only a connection that sends a request
// asks: another demo beside the test connects to see whether a port is taken, and sends
// nothing. The demo's first port is given (PATHWELL_DEMO_PORT): one the system gave the
// test, away from the ports other demos choose from, and never one in TIME_WAIT, which
// nginx binds but the test could not.
void TestScripts::demoPassesOverAPortTakenFromItsServer()
{
    const QString folder = makeCase();
    QVERIFY(!folder.isEmpty());
    const QString demo = folder + QStringLiteral("/demo");
    // The wizard connects to the virtual screen, which then ends with it.
    QVERIFY(makeDemoBuild(folder, "#!/bin/sh\nxdpyinfo >/dev/null 2>&1\n"));

    // A port held but not listened on: it refuses connections as a free port does, and
    // nginx cannot bind it. Closed on exec: the run and its nginx, started below, must not
    // hold it too (nginx would then seem to listen there once the test does).
    const int taker = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    QVERIFY(taker >= 0);
    QTcpServer other;
    const auto closeTaker = qScopeGuard([&]() {
        if (!other.isListening())
            ::close(taker);
    });
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    QVERIFY(::bind(taker, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0);
    QVERIFY(::getsockname(taker, reinterpret_cast<sockaddr *>(&address), &length) == 0);
    const quint16 port = ntohs(address.sin_port);
    int connections = 0;
    int asked = 0;
    connect(&other, &QTcpServer::newConnection, &other, [&]() {
        while (QTcpSocket *socket = other.nextPendingConnection()) {
            ++connections;
            connect(socket, &QTcpSocket::readyRead, socket, [&asked, socket]() {
                socket->readAll();
                if (socket->property("asked").toBool())
                    return;
                socket->setProperty("asked", true);
                ++asked;
                socket->write("HTTP/1.0 200 OK\r\nContent-Length: 3\r\n\r\nhi\n");
                socket->disconnectFromHost();
            });
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        }
    });

    Command run;
    const auto cleanup = qScopeGuard([&]() { endCase(folder, {&run}); });
    QProcessEnvironment env = environment(folder);
    env.insert(QStringLiteral("PATHWELL_DEMO_PORT"), QString::number(port));
    start(run, folder, folder + QStringLiteral("/checkout/scripts/run"), {}, env);
    const QByteArray failed = "bind() to 127.0.0.1:" + QByteArray::number(port) + " failed";
    QTRY_VERIFY2_WITH_TIMEOUT(readFile(demo + QStringLiteral("/nginx/error.log")).contains(failed),
                              qPrintable(run.text()), CommandMs);
    QVERIFY(::listen(taker, 8) == 0);
    QVERIFY(other.setSocketDescriptor(taker));
    // What another demo's look at the port does: it connects and sends nothing.
    QTcpSocket probe;
    probe.connectToHost(QHostAddress::LocalHost, port);
    QVERIFY(probe.waitForConnected(5000));
    QTRY_COMPARE_WITH_TIMEOUT(connections, 1, 5000);
    probe.disconnectFromHost();
    QTRY_VERIFY_WITH_TIMEOUT(run.process.state() == QProcess::NotRunning, CommandMs);
    const QString out = run.text();
    QVERIFY2(run.process.exitCode() == 0, qPrintable(out));
    QVERIFY2(out.contains(QStringLiteral("Demo server: http://127.0.0.1:")), qPrintable(out));
    QVERIFY2(!out.contains(QStringLiteral("Demo server: http://127.0.0.1:%1/").arg(port)), qPrintable(out));
    QCOMPARE(asked, 0);
}

// The demo server ends while the wizard runs (its port may then be taken by another
// process): the run stops the wizard and ends with exit code 1, and nothing of the
// server runs on or holds its port, also when its process was killed with SIGKILL.
void TestScripts::demoEndsWhenItsServerEnds_data()
{
    QTest::addColumn<QByteArray>("signal");
    QTest::newRow("SIGTERM") << QByteArray("TERM");
    QTest::newRow("SIGKILL") << QByteArray("KILL");
}

void TestScripts::demoEndsWhenItsServerEnds()
{
    QFETCH(QByteArray, signal);
    const QString folder = makeCase();
    QVERIFY(!folder.isEmpty());
    // The wizard writes down the server's processes (with any it started) and its sockets
    // before it ends it.
    QVERIFY(makeDemoBuild(folder, "#!/bin/sh\n"
                                  "server=$(cat \"$PATHWELL_MACHINE/../nginx/nginx.pid\")\n"
                                  "echo $server $(cat /proc/$server/task/*/children) >\"$PATHWELL_MACHINE/server\"\n"
                                  "ls -l /proc/$server/fd | sed -n 's/.*socket:\\[\\([0-9]*\\)\\]$/\\1/p'"
                                  " >\"$PATHWELL_MACHINE/sockets\"\n"
                                  "kill -" + signal + " $server\n"
                                  "exec sleep 600\n"));
    Command run;
    QList<qint64> server;
    const auto cleanup = qScopeGuard([&]() {
        endCase(folder, {&run});
        killAll(server);
    });
    start(run, folder, folder + QStringLiteral("/checkout/scripts/run"), {}, environment(folder));
    QVERIFY(run.process.waitForFinished(CommandMs));
    const QString out = run.text();
    for (const QByteArray &pid : readFile(folder + QStringLiteral("/demo/machine/server")).simplified().split(' '))
        server << pid.toLongLong();
    QVERIFY2(run.process.exitCode() == 1, qPrintable(out));
    QVERIFY2(out.contains(QStringLiteral("The demo server (nginx) ended while the wizard ran; the wizard is stopped.")),
             qPrintable(out));
    QCOMPARE(processesWith(mark(folder)), QList<qint64>());
    QVERIFY2(server.first() > 0, qPrintable(out));
    for (qint64 pid : server)
        QVERIFY2(!running(pid), qPrintable(QStringLiteral("process %1 of the server still runs").arg(pid)));
    const QByteArrayList sockets = readFile(folder + QStringLiteral("/demo/machine/sockets")).split('\n');
    QVERIFY2(sockets.size() > 1 && demoPort(out) > 0, qPrintable(out));
    QCOMPARE(stillListening(sockets, demoPort(out)), QByteArrayList());
}

// A demo run killed with SIGKILL leaves nothing of its server that the next run on the
// folder does not stop: its server ends with it, and one that could not act on that
// (stopped at that moment) is stopped by the next run, found by the port it holds.
void TestScripts::killedDemoLeavesNoServer_data()
{
    QTest::addColumn<bool>("serverStopped");
    QTest::newRow("the run killed") << false;
    QTest::newRow("the run killed while its server was stopped") << true;
}

void TestScripts::killedDemoLeavesNoServer()
{
    QFETCH(bool, serverStopped);
    const QString folder = makeCase();
    QVERIFY(!folder.isEmpty());
    const QString demo = folder + QStringLiteral("/demo");
    QVERIFY(makeDemoBuild(folder, "#!/bin/sh\n"
                                  ": >\"$PATHWELL_MACHINE/wizard\"\n"
                                  "exec sleep 600\n"));
    Command killed, next;
    qint64 server = 0;
    const auto cleanup = qScopeGuard([&]() {
        endCase(folder, {&killed, &next});
        if (server > 0)
            ::kill(pid_t(server), SIGKILL);
    });
    start(killed, folder, folder + QStringLiteral("/checkout/scripts/run"), {}, environment(folder));
    QTRY_VERIFY2_WITH_TIMEOUT(QFileInfo::exists(demo + QStringLiteral("/machine/wizard")), qPrintable(killed.text()), 30000);
    const quint16 port = demoPort(killed.text());
    server = readFile(demo + QStringLiteral("/nginx/nginx.pid")).trimmed().toLongLong();
    const QByteArrayList sockets = listeningSockets(port);
    QVERIFY2(port > 0 && server > 0 && !sockets.isEmpty(), qPrintable(killed.text()));
    if (serverStopped)
        QCOMPARE(::kill(pid_t(server), SIGSTOP), 0);
    ::kill(pid_t(killed.pid), SIGKILL);
    QVERIFY(killed.process.waitForFinished(5000));
    if (serverStopped)
        QVERIFY(running(server) && stillListening(sockets, port) == sockets);
    else
        QTRY_VERIFY_WITH_TIMEOUT(!running(server) && stillListening(sockets, port).isEmpty(), 10000);

    QProcessEnvironment nextEnv = environment(folder);
    nextEnv.insert(QStringLiteral("STUB_BUILD_EXIT"), QStringLiteral("3"));
    start(next, folder, folder + QStringLiteral("/checkout/scripts/run"), {}, nextEnv);
    QVERIFY(next.process.waitForFinished(60000));
    const QString out = next.text();
    QVERIFY2(next.process.exitCode() == 3, qPrintable(out)); // the stand-in build ends the run
    // (A stopped server that something continues in the meantime ends on its own.)
    if (!serverStopped)
        QVERIFY2(!out.contains(QStringLiteral("did not end cleanly")), qPrintable(out));
    else if (out.contains(QStringLiteral("did not end cleanly")))
        QVERIFY2(out.contains(QStringLiteral("stopping what it left running:\n  nginx (process %1)\n").arg(server)),
                 qPrintable(out));
    QVERIFY2(!running(server), qPrintable(out));
    QCOMPARE(stillListening(sockets, port), QByteArrayList());
}

// ---- The demo: its folder ------------------------------------------------------------

// A run, plain or --fresh, takes a new or empty folder, or one a demo made: the folder
// records it (demo.manifest, or run.lock from before that record) and holds nothing the
// demo does not make. --fresh removes what a demo made and keeps the lock and earlier
// screenshots. Any other folder is refused before anything there is made or changed.
void TestScripts::demoTakesOnlyADemoFolder_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QStringList>("files"); // in the demo folder before the run
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QStringList>("kept"); // after a run that went on

    const QStringList fresh = {QStringLiteral("--fresh")};
    const QStringList demo = {QStringLiteral("run.lock"), QStringLiteral("machine/machine.ini"),
                              QStringLiteral("www/pc/QuenloSetup.msi"), QStringLiteral("program/Pathwell.ini"),
                              QStringLiteral("packages/main/Quenlo/version.txt"), QStringLiteral("tmp/display"),
                              QStringLiteral("output.txt"), QStringLiteral("screenshots-20260101-101010/1-welcome.png")};
    QStringList recorded = demo;
    recorded.replace(0, QStringLiteral("demo.manifest"));
    const QStringList user = {QStringLiteral("notes.txt"), QStringLiteral("src/main.c")};
    // Names a demo makes, made by a user.
    const QStringList lookalike = {QStringLiteral("output.txt"), QStringLiteral("nginx/access.log"),
                                   QStringLiteral("www/index.html"), QStringLiteral("packages/main/notes.txt"),
                                   QStringLiteral("tmp/")};
    // The stand-in build ends a run that goes on with 3.
    QTest::newRow("--fresh: a demo folder") << fresh << demo << 3
                                            << QStringList{QStringLiteral("run.lock"),
                                                           QStringLiteral("screenshots-20260101-101010/1-welcome.png")};
    QTest::newRow("--fresh: a folder of the user's") << fresh << user << 1 << QStringList();
    QTest::newRow("--fresh: a demo folder holding a file of the user's")
        << fresh << demo + QStringList{QStringLiteral("notes.txt")} << 1 << QStringList();
    QTest::newRow("--fresh: a folder holding a hidden file") << fresh << QStringList{QStringLiteral(".profile")} << 1
                                                             << QStringList();
    QTest::newRow("a new folder") << QStringList() << QStringList() << 3 << QStringList();
    QTest::newRow("an empty folder") << QStringList() << QStringList{QStringLiteral("./")} << 3 << QStringList();
    QTest::newRow("a demo folder") << QStringList() << demo << 3 << demo;
    QTest::newRow("a demo folder that recorded itself") << QStringList() << recorded << 3 << recorded;
    QTest::newRow("a folder of the user's") << QStringList() << user << 1 << QStringList();
    QTest::newRow("a folder with the names a demo makes") << QStringList() << lookalike << 1 << QStringList();
    QTest::newRow("a demo folder holding a file of the user's in a demo's folder")
        << QStringList() << demo + QStringList{QStringLiteral("packages/main/notes.txt")} << 1 << QStringList();
    QTest::newRow("a demo folder whose server folder is a link")
        << QStringList() << demo + QStringList{QStringLiteral("nginx -> ../elsewhere")} << 1 << QStringList();
}

void TestScripts::demoTakesOnlyADemoFolder()
{
    QFETCH(QStringList, arguments);
    QFETCH(QStringList, files);
    QFETCH(int, exitCode);
    QFETCH(QStringList, kept);
    const QString folder = makeCase();
    QVERIFY(!folder.isEmpty());
    const QString demo = folder + QStringLiteral("/demo");
    for (const QString &file : files) {
        const QString path = demo + QLatin1Char('/') + file.section(QStringLiteral(" -> "), 0, 0);
        if (file == QLatin1String("demo.manifest")) {
            // The record lists what the demo made.
            QVERIFY(writeFile(path, files.join(QLatin1Char('\n')).toUtf8() + '\n'));
        } else if (file.contains(QStringLiteral(" -> "))) {
            QVERIFY(QDir().mkpath(folder + QStringLiteral("/elsewhere")));
            QVERIFY(QFile::link(file.section(QStringLiteral(" -> "), 1), path));
        } else if (file.endsWith(QLatin1Char('/'))) {
            QVERIFY(QDir().mkpath(path));
        } else {
            QVERIFY(writeFile(path, "mine\n"));
        }
    }
    // A private file and a folder open to others, as a user may keep them.
    if (QFileInfo::exists(demo + QStringLiteral("/www/index.html")))
        QVERIFY(QFile::setPermissions(demo + QStringLiteral("/www/index.html"), QFile::ReadOwner | QFile::WriteOwner));
    const QStringList before = snapshot(demo);

    Command run;
    QProcessEnvironment env = environment(folder);
    env.insert(QStringLiteral("STUB_BUILD_EXIT"), QStringLiteral("3"));
    start(run, folder, folder + QStringLiteral("/checkout/scripts/run"), arguments, env);
    const auto cleanup = qScopeGuard([&]() { run.end(); });
    QVERIFY(run.process.waitForFinished(CommandMs));
    const QString out = run.text();
    QVERIFY2(run.process.exitCode() == exitCode, qPrintable(out));
    if (exitCode == 1) {
        QVERIFY2(out.contains(QStringLiteral("is not a demo folder; scripts/run changes nothing there.")), qPrintable(out));
        QCOMPARE(snapshot(demo), before);
        return;
    }
    QStringList left;
    QDirIterator it(demo, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        left << QDir(demo).relativeFilePath(it.next());
    left.removeOne(QStringLiteral("run.lock"));
    left.removeOne(QStringLiteral("run.pids")); // the new run's own record
    left.removeOne(QStringLiteral("demo.manifest"));
    kept.removeOne(QStringLiteral("run.lock"));
    kept.removeOne(QStringLiteral("demo.manifest"));
    left.sort();
    kept.sort();
    QCOMPARE(left, kept);
    for (const QString &file : kept)
        QCOMPARE(readFile(demo + QLatin1Char('/') + file), QByteArray("mine\n"));
    QVERIFY(readFile(demo + QStringLiteral("/demo.manifest")).contains("\nmachine/\n"));
}

// The commands run programs from their build folder and the demo from its folder: each
// takes only a folder that no other user can change. Every folder from / down to it
// belongs to root, the runner or the checkout's owner, and others may write in it only
// when it has the sticky bit; the folder itself and the folders in it are the runner's
// alone. Otherwise the command says why and changes nothing.
void TestScripts::commandsTakeOnlyFoldersOfTheirUser_data()
{
    QTest::addColumn<QString>("script");
    QTest::addColumn<QString>("variable"); // that names the folder; none: scripts/build's argument
    QTest::addColumn<QString>("target"); // the folder, from the case's folder
    // "<path> <octal mode>[ other]", "<path> file", or "<path> late": another user makes
    // the folder after the command's first look, just before the command makes it.
    QTest::addColumn<QStringList>("setup");
    QTest::addColumn<QString>("refusal"); // "%1" the other user; empty where the command goes on

    const QString demo = QStringLiteral("PATHWELL_DEMO_DIR");
    const QString build = QStringLiteral("PATHWELL_BUILD_DIR");
    const QString demoAdvice = QStringLiteral("\nscripts/run changes nothing there. Give the demo a folder of your own "
                                              "with PATHWELL_DEMO_DIR.");
    const QString buildAdvice = QStringLiteral(" changes nothing there. Give the build a folder of your own with ");
    QTest::newRow("run: another user's folder below a sticky folder")
        << QStringLiteral("run") << demo << QStringLiteral("shared/demo")
        << QStringList{QStringLiteral("shared 1777"), QStringLiteral("shared/demo 755 other")}
        << QStringLiteral("The folder shared/demo belongs to %1.") + demoAdvice;
    QTest::newRow("run: a folder others may write in")
        << QStringLiteral("run") << demo << QStringLiteral("demo") << QStringList{QStringLiteral("demo 775")}
        << QStringLiteral("The folder demo may be written by other users.") + demoAdvice;
    QTest::newRow("run: below a folder all may write in, with no sticky bit")
        << QStringLiteral("run") << demo << QStringLiteral("shared/demo") << QStringList{QStringLiteral("shared 777")}
        << QStringLiteral("The folder shared may be written by other users.") + demoAdvice;
    QTest::newRow("run: a demo folder holding a folder others may write in")
        << QStringLiteral("run") << demo << QStringLiteral("demo")
        << QStringList{QStringLiteral("demo 755"), QStringLiteral("demo/run.lock file"), QStringLiteral("demo/www 755"),
                       QStringLiteral("demo/www/pc 757")}
        << QStringLiteral("The folder demo/www/pc may be written by other users.") + demoAdvice;
    QTest::newRow("run: a demo folder holding another user's folder")
        << QStringLiteral("run") << demo << QStringLiteral("demo")
        << QStringList{QStringLiteral("demo 755"), QStringLiteral("demo/run.lock file"),
                       QStringLiteral("demo/program 755 other")}
        << QStringLiteral("The folder demo/program belongs to %1.") + demoAdvice;
    QTest::newRow("run: another user's build folder")
        << QStringLiteral("run") << build << QStringLiteral("build") << QStringList{QStringLiteral("build 755 other")}
        << QStringLiteral("The folder build belongs to %1.\nscripts/run") + buildAdvice + build + QLatin1Char('.');
    QTest::newRow("test: a build folder others may write in, sticky")
        << QStringLiteral("test") << build << QStringLiteral("build") << QStringList{QStringLiteral("build 1777")}
        << QStringLiteral("The folder build may be written by other users.\nscripts/test") + buildAdvice + build
               + QLatin1Char('.');
    QTest::newRow("test: below another user's folder")
        << QStringLiteral("test") << build << QStringLiteral("up/build") << QStringList{QStringLiteral("up 755 other")}
        << QStringLiteral("The folder up belongs to %1.\nscripts/test") + buildAdvice + build + QLatin1Char('.');
    QTest::newRow("test: another user's sanitizer build folder")
        << QStringLiteral("test") << QStringLiteral("PATHWELL_ASAN_BUILD_DIR") << QStringLiteral("asan")
        << QStringList{QStringLiteral("asan 700 other")}
        << QStringLiteral("The folder asan belongs to %1.\nscripts/test") + buildAdvice
               + QStringLiteral("PATHWELL_ASAN_BUILD_DIR.");
    QTest::newRow("build: another user's folder")
        << QStringLiteral("build") << QString() << QStringLiteral("build") << QStringList{QStringLiteral("build 755 other")}
        << QStringLiteral("The folder build belongs to %1.\nscripts/build changes nothing there. Give it a build "
                          "folder of your own.");
    QTest::newRow("build: a folder in it others may write in")
        << QStringLiteral("build") << QString() << QStringLiteral("build")
        << QStringList{QStringLiteral("build 755"), QStringLiteral("build/bin 775")}
        << QStringLiteral("The folder build/bin may be written by other users.\nscripts/build changes nothing there. "
                          "Give it a build folder of your own.");
    // A folder that was not there when the command first looked.
    QTest::newRow("run: a new folder another user makes first")
        << QStringLiteral("run") << demo << QStringLiteral("shared/demo")
        << QStringList{QStringLiteral("shared 1777"), QStringLiteral("shared/demo late")}
        << QStringLiteral("The folder shared/demo belongs to %1.") + demoAdvice;
    QTest::newRow("test: a new folder another user makes first")
        << QStringLiteral("test") << build << QStringLiteral("shared/build")
        << QStringList{QStringLiteral("shared 1777"), QStringLiteral("shared/build late")}
        << QStringLiteral("The folder shared/build belongs to %1.\nscripts/test") + buildAdvice + build
               + QLatin1Char('.');
    QTest::newRow("build: a new folder another user makes first")
        << QStringLiteral("build") << QString() << QStringLiteral("shared/up/build")
        << QStringList{QStringLiteral("shared 1777"), QStringLiteral("shared/up late")}
        << QStringLiteral("The folder shared/up belongs to %1.\nscripts/build changes nothing there. Give it a "
                          "build folder of your own.");
    // What they take: a new folder below one that all may write in with the sticky bit
    // (as /tmp), and folders in a checkout of another user's (root running the commands
    // in a user's clone).
    QTest::newRow("run: a new folder below a sticky folder")
        << QStringLiteral("run") << demo << QStringLiteral("shared/demo") << QStringList{QStringLiteral("shared 1777")}
        << QString();
    QTest::newRow("run: in a checkout of another user's")
        << QStringLiteral("run") << demo << QStringLiteral("checkout/demo")
        << QStringList{QStringLiteral("checkout 755 other")} << QString();
    QTest::newRow("test: in a checkout of another user's")
        << QStringLiteral("test") << build << QStringLiteral("checkout/build")
        << QStringList{QStringLiteral("checkout 755 other")} << QString();
}

void TestScripts::commandsTakeOnlyFoldersOfTheirUser()
{
    QFETCH(QString, script);
    QFETCH(QString, variable);
    QFETCH(QString, target);
    QFETCH(QStringList, setup);
    QFETCH(QString, refusal);
    const QString setupText = setup.join(QLatin1Char(','));
    if ((setupText.contains(QStringLiteral(" other")) || setupText.contains(QStringLiteral(" late"))) && ::geteuid() != 0)
        QSKIP("only root can give a folder to another user (chown), and this test does not run as root");
    const QString folder = makeCase();
    QVERIFY(!folder.isEmpty());
    // scripts/build itself (it refuses before its configure step, which finds no project
    // in the case's checkout).
    const QString scripts = folder + QStringLiteral("/checkout/scripts/");
    if (script == QLatin1String("build"))
        QVERIFY(QFile::remove(scripts + script) && QFile::copy(QStringLiteral(PATHWELL_SCRIPTS "/build"), scripts + script));
    QString late;
    for (const QString &entry : setup) {
        const QStringList parts = entry.split(QLatin1Char(' '));
        const QString path = folder + QLatin1Char('/') + parts.at(0);
        if (parts.at(1) == QLatin1String("late")) {
            late = path;
            continue;
        }
        if (parts.at(1) == QLatin1String("file")) {
            QVERIFY(writeFile(path, QByteArray()));
            continue;
        }
        QVERIFY(QDir().mkpath(path));
        QCOMPARE(::chmod(QFile::encodeName(path).constData(), mode_t(parts.at(1).toUInt(nullptr, 8))), 0);
        if (parts.size() > 2)
            QCOMPARE(::chown(QFile::encodeName(path).constData(), uid_t(OtherUser::uid()), gid_t(-1)), 0);
    }
    const QStringList before = snapshot(folder);

    QProcessEnvironment env = environment(folder);
    env.insert(QStringLiteral("STUB_BUILD_EXIT"), QStringLiteral("3"));
    if (!late.isEmpty()) {
        // A stand-in mkdir: the other user's folder appears as the command makes its way.
        const QByteArray mkdir = QFile::encodeName(QStandardPaths::findExecutable(QStringLiteral("mkdir")));
        QVERIFY(writeFile(folder + QStringLiteral("/late/mkdir"),
                          "#!/bin/sh\nlate=\"$(realpath -m -- \"$LATE_FOLDER\")\"\n"
                          "for a; do\n"
                          "  case \"$(realpath -m -- \"$a\")/\" in \"$late\"/*)\n"
                          "    [ -e \"$late\" ] || { " + mkdir + " -- \"$late\" && chown "
                              + QByteArray::number(OtherUser::uid()) + " -- \"$late\"; } ;;\n"
                          "  esac\n"
                          "done\n"
                          "exec " + mkdir + " \"$@\"\n",
                          true));
        env.insert(QStringLiteral("LATE_FOLDER"), late);
        env.insert(QStringLiteral("PATH"), folder + QStringLiteral("/late:") + env.value(QStringLiteral("PATH")));
    }
    QStringList arguments;
    if (variable.isEmpty())
        arguments << target;
    else
        env.insert(variable, target);
    if (script == QLatin1String("test") && variable == QLatin1String("PATHWELL_BUILD_DIR"))
        arguments << QStringLiteral("--fast");
    Command command;
    const auto cleanup = qScopeGuard([&]() { endCase(folder, {&command}); });
    start(command, folder, scripts + script, arguments, env);
    QVERIFY(command.process.waitForFinished(60000));
    const QString out = command.text();
    if (refusal.isEmpty()) {
        QVERIFY2(command.process.exitCode() == 3, qPrintable(out)); // the stand-in build ends the command
        QCOMPARE(ownerOf(folder + QLatin1Char('/') + target), uint(::geteuid()));
        return;
    }
    QVERIFY2(command.process.exitCode() == 1, qPrintable(out));
    if (refusal.contains(QStringLiteral("%1")))
        refusal = refusal.arg(userText(OtherUser::uid()));
    QVERIFY2(out.contains(refusal + QLatin1Char('\n')), qPrintable(out));
    if (!late.isEmpty()) {
        // The other user's folder as they made it: the command put nothing in it.
        QCOMPARE(ownerOf(late), uint(OtherUser::uid()));
        QVERIFY(QDir(late).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot));
        QVERIFY(QDir().rmdir(late) && QDir(folder + QStringLiteral("/late")).removeRecursively());
    }
    QCOMPARE(snapshot(folder), before);
}

// A run started with a umask that lets others write makes the demo folder, the folders
// on its way and its own folders in it for its user alone.
void TestScripts::demoFoldersAreItsUsersWhateverTheUmask()
{
    const QString folder = makeCase();
    QVERIFY(!folder.isEmpty());
    QVERIFY(makeDemoBuild(folder, "#!/bin/sh\nxdpyinfo >/dev/null 2>&1\n"));
    const QString demo = folder + QStringLiteral("/new/demo");
    QProcessEnvironment env = environment(folder);
    env.insert(QStringLiteral("PATHWELL_DEMO_DIR"), demo);
    Command run;
    const auto cleanup = qScopeGuard([&]() { endCase(folder, {&run}); });
    const mode_t umask = ::umask(0);
    start(run, folder, folder + QStringLiteral("/checkout/scripts/run"), {}, env);
    ::umask(umask);
    QVERIFY(run.process.waitForFinished(60000));
    const QString out = run.text();
    QVERIFY2(run.process.exitCode() == 0, qPrintable(out));
    QStringList open;
    QStringList folders = {folder + QStringLiteral("/new"), demo};
    QDirIterator it(demo, QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        folders << it.next();
    for (const QString &path : folders) {
        const QString inDemo = QDir(demo).relativeFilePath(path);
        // The wizard's machine root and temporary folder are the wizard's to make.
        if (inDemo.startsWith(QLatin1String("machine/")) || inDemo.startsWith(QLatin1String("tmp/")))
            continue;
        if (modeOf(path) & 022)
            open << QStringLiteral("%1 %2").arg(path).arg(modeOf(path), 0, 8);
    }
    QVERIFY(folders.contains(demo + QStringLiteral("/www/pc")));
    QCOMPARE(open, QStringList());
}

// ---- The test command: its arguments -------------------------------------------------

// An option that ctest reads with its value as the next word, given joined to it by "=",
// is handed to ctest in the form it reads: only the tests chosen run.
void TestScripts::testRunHandsCtestTheFormItReads_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::newRow("-R=") << QStringList{QStringLiteral("-R=one")};
    QTest::newRow("--tests-regex=") << QStringList{QStringLiteral("--tests-regex=one")};
    QTest::newRow("-LE=") << QStringList{QStringLiteral("-LE=slow")};
    QTest::newRow("-E= after another option") << QStringList{QStringLiteral("-j2"), QStringLiteral("-E=two")};
}

void TestScripts::testRunHandsCtestTheFormItReads()
{
    QFETCH(QStringList, arguments);
    const QString folder = makeCase();
    QVERIFY(!folder.isEmpty());
    QVERIFY(writeFile(folder + QStringLiteral("/build/CTestTestfile.cmake"),
                      "add_test(one /bin/true)\nadd_test(two /bin/true)\n"
                      "set_tests_properties(two PROPERTIES LABELS slow)\n"));
    Command test;
    const auto cleanup = qScopeGuard([&]() { endCase(folder, {&test}); });
    start(test, folder, folder + QStringLiteral("/checkout/scripts/test"), QStringList{QStringLiteral("--fast")} + arguments,
          environment(folder));
    QVERIFY(test.process.waitForFinished(CommandMs));
    const QString out = test.text();
    QVERIFY2(test.process.exitCode() == 0, qPrintable(out));
    QVERIFY2(out.contains(QStringLiteral("Test #1: one")), qPrintable(out));
    QVERIFY2(!out.contains(QStringLiteral("Test #2: two")), qPrintable(out));
}

// ---- The test command: one run at a time, and its end --------------------------------

// A second test run in the same build folder waits, saying so, until the first has
// ended: their tests never run side by side.
void TestScripts::testRunsTakeTurns()
{
    const QString folder = makeCase();
    QVERIFY(!folder.isEmpty());
    // The first run's test waits for "release" (at most a minute); each test's start and
    // end go to the log.
    QVERIFY(makeTestBuild(folder, "echo start >>log\n"
                                  "if mkdir first 2>/dev/null; then\n"
                                  "    i=0; while [ ! -e release ] && [ $i -lt 600 ]; do sleep 0.1; i=$((i + 1)); done\n"
                                  "fi\n"
                                  "echo end >>log\n"));
    const QString script = folder + QStringLiteral("/checkout/scripts/test");
    Command first, second;
    const auto cleanup = qScopeGuard([&]() { endCase(folder, {&first, &second}); });
    start(first, folder, script, {QStringLiteral("--fast")}, environment(folder));
    QTRY_COMPARE_WITH_TIMEOUT(readFile(folder + QStringLiteral("/log")), QByteArray("start\n"), CommandMs);
    start(second, folder, script, {QStringLiteral("--fast")}, environment(folder));
    QTRY_VERIFY2_WITH_TIMEOUT(second.text().contains(QStringLiteral("Another scripts/test (process %1) is testing in")
                                                         .arg(first.pid)),
                              qPrintable(second.text()), CommandMs);
    QTest::qWait(1000);
    QCOMPARE(readFile(folder + QStringLiteral("/log")), QByteArray("start\n"));
    QVERIFY(writeFile(folder + QStringLiteral("/release"), QByteArray()));
    QVERIFY(first.process.waitForFinished(CommandMs));
    QVERIFY(second.process.waitForFinished(CommandMs));
    QVERIFY2(first.process.exitCode() == 0, qPrintable(first.text()));
    QVERIFY2(second.process.exitCode() == 0, qPrintable(second.text()));
    QCOMPARE(readFile(folder + QStringLiteral("/log")), QByteArray("start\nend\nstart\nend\n"));
    QCOMPARE(processesWith(mark(folder)), QList<qint64>());
}

namespace {
// Shell lines that start the case's lingerer for <seconds> out of ctest's reach: in a
// session of its own; also with an environment of its own (as nginx writes over its own)
// and as another user, each when asked.
QByteArray lingerers(int seconds, bool ownEnvironment, bool otherUser)
{
    const QByteArray s = QByteArray::number(seconds);
    QByteArray lines = "setsid -f ./lingerer " + s + " </dev/null >/dev/null 2>&1\n";
    if (ownEnvironment)
        lines += "env -i setsid -f ./lingerer " + s + " </dev/null >/dev/null 2>&1\n";
    if (otherUser)
        lines += OtherUser::command(QStringLiteral("setsid"), {QStringLiteral("-f"), QStringLiteral("./lingerer"),
                                                               QString::number(seconds)})
                     .join(QLatin1Char(' '))
                     .toUtf8()
            + " </dev/null >/dev/null 2>&1\n";
    return lines;
}
} // namespace

// A test run killed with SIGKILL leaves nothing running that it started. In a process
// namespace of its own everything ends with it: ctest, its test and what the test
// started, whatever its environment or user. Without one, the next run in the build
// folder stops what carries the killed run's mark before it begins. Neither touches the
// same program started by hand, by this user or by another.
void TestScripts::killedTestRunLeavesNothing_data()
{
    QTest::addColumn<bool>("namespaces");
    QTest::newRow("in a process namespace of its own") << true;
    QTest::newRow("without one, by its mark") << false;
}

void TestScripts::killedTestRunLeavesNothing()
{
    QFETCH(bool, namespaces);
    if (namespaces && !namespacesAllowed())
        QSKIP("this system gives this user no process namespace of its own (unshare --pid)");
    const bool otherUser = OtherUser::available(nullptr);
    const QString folder = makeCase();
    QVERIFY(!folder.isEmpty());
    const QString lingerer = folder + QStringLiteral("/lingerer");
    // The first run's test starts lingerers and becomes one itself.
    QVERIFY(makeTestBuild(folder, "if mkdir first 2>/dev/null; then\n"
                                  + lingerers(600, namespaces, otherUser && namespaces)
                                  + "    exec ./lingerer 601\n"
                                    "fi\n"));
    const QString script = folder + QStringLiteral("/checkout/scripts/test");
    Command killed, next;
    QList<QProcess *> decoys;
    const auto cleanup = qScopeGuard([&]() {
        endCase(folder, {&killed, &next});
        for (QProcess *decoy : decoys) {
            decoy->kill();
            decoy->waitForFinished(5000);
            delete decoy;
        }
    });
    // The same program started by hand, by this user and by another.
    QList<qint64> handStarted;
    for (int i = 0; i < (otherUser ? 2 : 1); ++i) {
        QProcess *decoy = new QProcess;
        decoys << decoy;
        if (i == 0) {
            decoy->setProgram(lingerer);
            decoy->setArguments({QStringLiteral("600")});
        } else {
            OtherUser::prepare(decoy, lingerer, {QStringLiteral("600")});
        }
        decoy->start();
        QVERIFY(decoy->waitForStarted());
        handStarted << decoy->processId();
    }
    std::sort(handStarted.begin(), handStarted.end());

    start(killed, folder, script, {QStringLiteral("--fast")}, environment(folder, namespaces));
    const int lingering = handStarted.size() + 2 + (namespaces ? 1 + (otherUser ? 1 : 0) : 0);
    QTRY_VERIFY2_WITH_TIMEOUT(processesRunning(lingerer).size() == lingering, qPrintable(killed.text()), CommandMs);
    QVERIFY(killed.pid > 0);
    ::kill(pid_t(killed.pid), SIGKILL);
    QVERIFY(killed.process.waitForFinished(5000));
    if (namespaces) {
        QTRY_VERIFY_WITH_TIMEOUT(processesWith(mark(folder)).isEmpty(), 10000);
        QTRY_COMPARE_WITH_TIMEOUT(processesRunning(lingerer), handStarted, 10000);
    }

    start(next, folder, script, {QStringLiteral("--fast")}, environment(folder, namespaces));
    QVERIFY(next.process.waitForFinished(CommandMs));
    const QString out = next.text();
    QVERIFY2(next.process.exitCode() == 0, qPrintable(out));
    QCOMPARE(out.contains(QStringLiteral("did not end cleanly; stopping what it left running:")), !namespaces);
    QCOMPARE(processesWith(mark(folder)), QList<qint64>());
    QCOMPARE(processesRunning(lingerer), handStarted);
}

// SIGTERM to the command, or SIGINT to its process group (Ctrl-C), during ctest ends
// ctest, its test and what the test started, also a process in a session of its own
// (in a process namespace also one with an environment of its own, or of another user),
// and the command with 143 or 130.
void TestScripts::stoppedTestRunEndsWhatItStarted_data()
{
    QTest::addColumn<int>("signal");
    QTest::addColumn<bool>("group");
    QTest::addColumn<bool>("namespaces");
    QTest::addColumn<int>("exitCode");
    QTest::newRow("SIGTERM to the command") << int(SIGTERM) << false << true << 143;
    QTest::newRow("SIGINT to its process group") << int(SIGINT) << true << true << 130;
    QTest::newRow("SIGINT to the command") << int(SIGINT) << false << true << 130;
    QTest::newRow("SIGTERM to the command, without a process namespace") << int(SIGTERM) << false << false << 143;
}

void TestScripts::stoppedTestRunEndsWhatItStarted()
{
    QFETCH(int, signal);
    QFETCH(bool, group);
    QFETCH(bool, namespaces);
    QFETCH(int, exitCode);
    if (namespaces && !namespacesAllowed())
        QSKIP("this system gives this user no process namespace of its own (unshare --pid)");
    const bool otherUser = namespaces && OtherUser::available(nullptr);
    const QString folder = makeCase();
    QVERIFY(!folder.isEmpty());
    QVERIFY(makeTestBuild(folder, lingerers(600, namespaces, otherUser)
                                      + "exec ./lingerer 600\n"));
    Command test;
    const auto cleanup = qScopeGuard([&]() { endCase(folder, {&test}); });
    start(test, folder, folder + QStringLiteral("/checkout/scripts/test"), {QStringLiteral("--fast")},
          environment(folder, namespaces));
    const QString lingerer = folder + QStringLiteral("/lingerer");
    QTRY_COMPARE_WITH_TIMEOUT(processesRunning(lingerer).size(), 2 + (namespaces ? 1 : 0) + (otherUser ? 1 : 0),
                              CommandMs);
    QVERIFY(test.pid > 0);
    ::kill(group ? -pid_t(test.pid) : pid_t(test.pid), signal);
    QVERIFY(test.process.waitForFinished(CommandMs));
    QVERIFY2(test.process.exitCode() == exitCode, qPrintable(test.text()));
    QCOMPARE(processesWith(mark(folder)), QList<qint64>());
    QCOMPARE(processesRunning(lingerer), QList<qint64>());
}

// A test that passes but leaves a process running (out of ctest's reach) fails the run,
// and the process is stopped: one in a session of its own; in a process namespace also
// one with an environment of its own and one of another user.
void TestScripts::testRunFailsOnWhatItsTestLeft_data()
{
    QTest::addColumn<QByteArray>("left");
    QTest::addColumn<bool>("namespaceOnly");
    QTest::newRow("in a session of its own") << lingerers(600, false, false) << false;
    QTest::newRow("with an environment of its own") << QByteArray("env -i setsid -f ./lingerer 600 </dev/null >/dev/null 2>&1\n")
                                                    << true;
    QTest::newRow("of another user")
        << QByteArray(OtherUser::command(QStringLiteral("setsid"), {QStringLiteral("-f"), QStringLiteral("./lingerer"),
                                                                    QStringLiteral("600")})
                          .join(QLatin1Char(' '))
                          .toUtf8()
                      + " </dev/null >/dev/null 2>&1\n")
        << true;
}

void TestScripts::testRunFailsOnWhatItsTestLeft()
{
    QFETCH(QByteArray, left);
    QFETCH(bool, namespaceOnly);
    if (namespaceOnly && !namespacesAllowed())
        QSKIP("this system gives this user no process namespace of its own (unshare --pid)");
    QString why;
    if (left.startsWith("setpriv") && !OtherUser::available(&why))
        QSKIP(qPrintable(why));
    const QString folder = makeCase();
    QVERIFY(!folder.isEmpty());
    QVERIFY(makeTestBuild(folder, left));
    Command test;
    const auto cleanup = qScopeGuard([&]() { endCase(folder, {&test}); });
    start(test, folder, folder + QStringLiteral("/checkout/scripts/test"), {QStringLiteral("--fast")},
          environment(folder));
    QVERIFY(test.process.waitForFinished(CommandMs));
    const QString out = test.text();
    QVERIFY2(out.contains(QStringLiteral("100% tests passed")), qPrintable(out));
    QVERIFY2(test.process.exitCode() == 1, qPrintable(out));
    QVERIFY2(out.contains(QStringLiteral("still ran after ctest had ended; they are stopped:\n  lingerer (process ")),
             qPrintable(out));
    QCOMPARE(processesWith(mark(folder)), QList<qint64>());
    QCOMPARE(processesRunning(folder + QStringLiteral("/lingerer")), QList<qint64>());
}

// Run by root, the test command runs the tests labelled owners once more as a user id
// that no account has, which writes only in <build>/other-user (its work folders are
// kept after a failure only): a test that holds for root alone fails the run. Other tests
// run once, as root. A process that user's test leaves running is found and stopped,
// without a process namespace too.
void TestScripts::testRunPlaysAnotherUser_data()
{
    QTest::addColumn<QByteArray>("labels");
    QTest::addColumn<QByteArray>("check"); // the test's own, after it wrote down its user id
    QTest::addColumn<bool>("namespaces");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<bool>("twice");
    QTest::addColumn<bool>("closedWay"); // the case's folder, above the checkout and build, is closed to others
    const QByteArray rootAlone("test \"$(id -u)\" = 0");
    QTest::newRow("a test that holds for any user")
        << QByteArray("owners") << QByteArray("true") << true << 0 << true << false;
    QTest::newRow("a test that holds for root alone")
        << QByteArray("platform;owners") << rootAlone << true << 8 << true << false;
    QTest::newRow("a test without the label") << QByteArray("platform") << rootAlone << true << 0 << false << false;
    QTest::newRow("a process left by the other user, without a process namespace")
        << QByteArray("owners")
        << QByteArray("[ -z \"${PATHWELL_TEST_WORK:-}\" ] || setsid -f ./lingerer 600 </dev/null >/dev/null 2>&1")
        << false << 1 << true << false;
    QTest::newRow("a way closed to other users") << QByteArray("owners") << rootAlone << true << 8 << true << true;
}

void TestScripts::testRunPlaysAnotherUser()
{
    QFETCH(QByteArray, labels);
    QFETCH(QByteArray, check);
    QFETCH(bool, namespaces);
    QFETCH(int, exitCode);
    QFETCH(bool, twice);
    QFETCH(bool, closedWay);
    QString why;
    if (!OtherUser::available(&why))
        QSKIP(qPrintable(why));
    if (namespaces && !namespacesAllowed())
        QSKIP("this system gives this user no process namespace of its own (unshare --pid)");
    const QString folder = makeCase();
    QVERIFY(!folder.isEmpty());
    // A clone below /root, or in a folder mktemp made: the other user's run still reaches
    // the checkout and the build folder, and nothing else of the case's folder.
    const QFile::Permissions open = QFile::permissions(folder);
    if (closedWay)
        QVERIFY(QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    const auto reopen = qScopeGuard([&]() { QFile::setPermissions(folder, open); });
    // Each run writes its user id where it may, root beside the test, the other user in
    // the work folder it is given, and says it (ctest's records keep it); and tries to
    // write into the build folder.
    QVERIFY(makeTestBuild(folder,
                          "id -u >>\"${PATHWELL_TEST_WORK:-.}/uids\"\n"
                          "echo \"run as uid $(id -u)\"\n"
                          "[ -n \"${PATHWELL_TEST_WORK:-}\" ] && touch build/intruder 2>/dev/null\n"
                          + check + "\n",
                          labels));
    Command test;
    const auto cleanup = qScopeGuard([&]() { endCase(folder, {&test}); });
    QProcessEnvironment env = environment(folder, namespaces);
    env.remove(QStringLiteral("PATHWELL_TEST_WORK"));
    start(test, folder, folder + QStringLiteral("/checkout/scripts/test"), {QStringLiteral("--fast")}, env);
    QVERIFY(test.process.waitForFinished(CommandMs));
    const QString out = test.text();
    QVERIFY2(test.process.exitCode() == exitCode, qPrintable(out));
    QCOMPARE(readFile(folder + QStringLiteral("/uids")), QByteArray("0\n"));
    const QString other = folder + QStringLiteral("/build/other-user");
    const QString line = QStringLiteral("The tests labelled owners once more as uid ");
    QCOMPARE(out.contains(line), twice);
    if (twice) {
        const uint uid = out.mid(out.indexOf(line) + line.size()).section(QLatin1Char(' '), 0, 0).toUInt();
        QVERIFY2(uid > 0 && uid != OtherUser::uid() && !::getpwuid(uid), qPrintable(out));
        QVERIFY2(out.contains(QStringLiteral("as uid %1 (no account), in ").arg(uid)), qPrintable(out));
        QVERIFY(readFile(other + QStringLiteral("/Testing/Temporary/LastTest.log"))
                    .contains("run as uid " + QByteArray::number(uid) + '\n'));
        QCOMPARE(ownerOf(other), 0u);
        QCOMPARE(ownerOf(other + QStringLiteral("/Testing")), uid);
        // Kept after a failure, for a look.
        QCOMPARE(readFile(other + QStringLiteral("/testwork/uids")),
                 exitCode == 0 ? QByteArray() : QByteArray::number(uid) + '\n');
    } else {
        QVERIFY(!QFileInfo::exists(other));
    }
    QVERIFY(!QFileInfo::exists(folder + QStringLiteral("/build/intruder")));
    if (exitCode == 1)
        QVERIFY2(out.contains(QStringLiteral("still ran after ctest had ended; they are stopped:\n  lingerer (process ")),
                 qPrintable(out));
    QCOMPARE(processesWith(mark(folder)), QList<qint64>());
    QCOMPARE(processesRunning(folder + QStringLiteral("/lingerer")), QList<qint64>());
}

QTEST_GUILESS_MAIN(TestScripts)
#include "tst_scripts.moc"
