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
// and ended, wherever it went.

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>

#include "otheruser.h"

#include <csignal>
#include <sys/stat.h>
#include <unistd.h>

namespace {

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

// Those that run the program file (none for a file that is not there).
QList<qint64> processesRunning(const QString &file)
{
    const QString program = QFileInfo(file).canonicalFilePath();
    if (program.isEmpty())
        return {};
    return processes([&program](qint64 pid) { return programOf(pid) == program; });
}

void killAll(const QList<qint64> &pids)
{
    for (qint64 pid : pids)
        ::kill(pid_t(pid), SIGKILL);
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
    void freshRemovesOnlyWhatADemoMade_data();
    void freshRemovesOnlyWhatADemoMade();
    void testRunsTakeTurns();
    void testRunStopsWhatAKilledRunLeft();
    void stoppedTestRunEndsWhatItStarted_data();
    void stoppedTestRunEndsWhatItStarted();
    void testRunFailsOnWhatItsTestLeft();

private:
    // A checkout of its own for a case: the scripts with stand-ins for setup-deps and
    // build; the case's folder, with the checkout in "checkout".
    QString makeCase();
    QProcessEnvironment environment(const QString &folder) const;
    QByteArray mark(const QString &folder) const { return "TST_SCRIPTS_CASE=" + QFile::encodeName(folder); }
    void start(Command &command, const QString &folder, const QString &script, const QStringList &arguments,
               const QProcessEnvironment &env);
    // A build folder for the test command whose one test runs script.
    bool makeTestBuild(const QString &folder, const QByteArray &script);
    // Ends the commands of a case and whatever carries its mark.
    void endCase(const QString &folder, const QList<Command *> &commands) const;

    QTemporaryDir work;
    int caseCount = 0;
};

void TestScripts::initTestCase()
{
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
        || !writeFile(scripts + QStringLiteral("/build"), "#!/bin/sh\nexit \"${STUB_BUILD_EXIT:-0}\"\n", true))
        return QString();
    return folder;
}

QProcessEnvironment TestScripts::environment(const QString &folder) const
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("DISPLAY"));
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

bool TestScripts::makeTestBuild(const QString &folder, const QByteArray &script)
{
    const QString build = folder + QStringLiteral("/build");
    const QByteArray test = QFile::encodeName(folder + QStringLiteral("/test.sh"));
    return writeFile(folder + QStringLiteral("/test.sh"), script, true)
        && writeFile(build + QStringLiteral("/CTestTestfile.cmake"), "add_test(one \"/bin/sh\" \"" + test + "\")\n");
}

void TestScripts::endCase(const QString &folder, const QList<Command *> &commands) const
{
    for (Command *command : commands)
        command->end();
    killAll(processesWith(mark(folder)));
}

// ---- What the commands answer before they run anything ------------------------------

void TestScripts::answersWithoutRunning_data()
{
    QTest::addColumn<QString>("script");
    QTest::addColumn<QStringList>("arguments");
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
    QTest::newRow("run --help") << QStringLiteral("run") << QStringList{QStringLiteral("--help")} << 0 << runUsage;
    QTest::newRow("run -h") << QStringLiteral("run") << QStringList{QStringLiteral("-h")} << 0 << runUsage;
    QTest::newRow("run unknown option") << QStringLiteral("run")
                                        << QStringList{QStringLiteral("--fresh"), QStringLiteral("--bogus")} << 2
                                        << QStringLiteral("unknown option --bogus");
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

    // In a session of its own, so that a command that runs after all can be ended with
    // everything it started.
    QProcess command;
    command.setProcessEnvironment(env);
    command.setWorkingDirectory(folder);
    command.start(QStringLiteral("setsid"),
                  QStringList{QStringLiteral("bash"), QStringLiteral(PATHWELL_SCRIPTS "/") + script} + arguments);
    QVERIFY(command.waitForStarted());
    if (!command.waitForFinished(30000)) {
        ::kill(-pid_t(command.processId()), SIGKILL);
        command.kill();
        command.waitForFinished(5000);
        QFAIL("the command did not answer within 30 seconds");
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
    QVERIFY(command.waitForFinished(30000));
    QVERIFY2(command.exitCode() == 0, command.readAllStandardError().constData());
    QCOMPARE(QString::fromUtf8(command.readAllStandardOutput()), tmpdir + QLatin1Char('\n') + folder + QLatin1Char('\n'));
    // xvfb-run's temporary folder went with it.
    QCOMPARE(QDir(tmpdir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList());
}

// ---- The demo: what a killed run left ------------------------------------------------

// A demo run killed with SIGKILL leaves its demo server, virtual screen, wizard and the
// application the wizard started; the next run on the folder stops them, and nothing
// else: not the same application on another screen or of another user, not a process
// that took the number of a recorded one (a user's tail -f of the transcript, run by
// the same program as the recorded one).
void TestScripts::demoStopsOnlyWhatItsKilledRunStarted_data()
{
    QTest::addColumn<QString>("other");
    QTest::newRow("the run's own") << QString();
    QTest::newRow("the application on another screen") << QStringLiteral("display");
    QTest::newRow("the application of another user") << QStringLiteral("user");
    QTest::newRow("a recorded number taken again") << QStringLiteral("number");
}

void TestScripts::demoStopsOnlyWhatItsKilledRunStarted()
{
    QFETCH(QString, other);
    const QString folder = makeCase();
    QVERIFY(!folder.isEmpty());
    const QString demo = folder + QStringLiteral("/demo");
    const QString bin = folder + QStringLiteral("/build/bin");
    // The wizard installs the application (a copy of sleep) and starts it detached, in a
    // session of its own, then runs until it is stopped.
    QVERIFY(writeFile(bin + QStringLiteral("/Pathwell"),
                      "#!/bin/sh\n"
                      "app=\"$PATHWELL_MACHINE/Program Files (x86)/Veltrane/Quenlo\"\n"
                      "mkdir -p \"$app\" && cp \"$(command -v sleep)\" \"$app/Quenlo.exe\"\n"
                      "setsid -f \"$app/Quenlo.exe\" 600 </dev/null >/dev/null 2>&1\n"
                      "exec sleep 600\n",
                      true));
    QVERIFY(writeFile(bin + QStringLiteral("/msipack"), "#!/bin/sh\n: >\"$3\"\n", true));
    for (const char *name : {"Quenlo.exe", "taskkill", "tskill", "cacls", "msiexec", "AbtPlugins/AbtQt.dll"})
        QVERIFY(writeFile(bin + QLatin1Char('/') + QLatin1String(name), QByteArray()));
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
    QTRY_VERIFY2_WITH_TIMEOUT(!processesRunning(application).isEmpty(),
                              qPrintable(killed.text()), 30000);
    const QList<qint64> applications = processesRunning(application);
    QCOMPARE(applications.size(), 1);
    QTRY_VERIFY(readFile(demo + QStringLiteral("/run.pids")).contains(" wizard"));
    QVERIFY(killed.pid > 0);
    ::kill(pid_t(killed.pid), SIGKILL);
    QVERIFY(killed.process.waitForFinished(5000));

    // What the run recorded: "<process id> ..." a line.
    QList<qint64> recorded;
    qint64 wizard = 0;
    QByteArrayList lines = readFile(demo + QStringLiteral("/run.pids")).split('\n');
    for (const QByteArray &line : lines) {
        bool number = false;
        const qint64 pid = line.split(' ').first().toLongLong(&number);
        if (number) {
            recorded << pid;
            if (line.contains(" wizard"))
                wizard = pid;
        }
    }
    QCOMPARE(recorded.size(), 3); // nginx, Xvfb, wizard
    QList<qint64> stopped = recorded + applications;

    // The other process, in all but one respect like one of the run's.
    QProcess *survivor = new QProcess;
    others << survivor;
    QProcessEnvironment env;
    for (const QByteArray &entry : environmentOf(other == QLatin1String("number") ? wizard : applications.first())) {
        const int eq = entry.indexOf('=');
        if (eq > 0)
            env.insert(QString::fromLocal8Bit(entry.left(eq)), QString::fromLocal8Bit(entry.mid(eq + 1)));
    }
    if (other == QLatin1String("display")) {
        const QString display = env.value(QStringLiteral("DISPLAY"));
        QVERIFY(display.startsWith(QLatin1Char(':')));
        env.insert(QStringLiteral("DISPLAY"), QStringLiteral(":%1").arg(display.mid(1).toInt() + 1));
        survivor->setProcessEnvironment(env);
        survivor->start(application, {QStringLiteral("600")});
    } else if (other == QLatin1String("user")) {
        survivor->setProcessEnvironment(env);
        OtherUser::prepare(survivor, application, {QStringLiteral("600")});
        survivor->start();
    } else if (other == QLatin1String("number")) {
        // The wizard's line names the other process: the same program and environment,
        // another start. The wizard itself is then no longer on record.
        QVERIFY(writeFile(demo + QStringLiteral("/transcript.txt"), "a transcript\n"));
        survivor->setProcessEnvironment(env);
        survivor->start(QStringLiteral("timeout"), {QStringLiteral("600"), QStringLiteral("tail"), QStringLiteral("-f"),
                                                   demo + QStringLiteral("/transcript.txt")});
    }
    if (!other.isEmpty()) {
        QVERIFY(survivor->waitForStarted(5000));
        QTest::qWait(300);
        if (other == QLatin1String("user") && survivor->state() != QProcess::Running)
            QSKIP("another user cannot run the demo's application here (setpriv --reuid)");
        QCOMPARE(survivor->state(), QProcess::Running);
    }
    if (other == QLatin1String("number")) {
        for (QByteArray &line : lines) {
            if (line.contains(" wizard"))
                line.replace(0, line.indexOf(' '), QByteArray::number(survivor->processId()));
        }
        QVERIFY(writeFile(demo + QStringLiteral("/run.pids"), lines.join('\n')));
        stopped.removeOne(wizard);
    }

    QProcessEnvironment nextEnv = environment(folder);
    nextEnv.insert(QStringLiteral("STUB_BUILD_EXIT"), QStringLiteral("3"));
    start(next, folder, script, {}, nextEnv);
    QVERIFY(next.process.waitForFinished(60000));
    const QString out = next.text();
    QCOMPARE(next.process.exitCode(), 3); // the stand-in build ends the run
    QVERIFY2(out.contains(QStringLiteral("did not end cleanly; stopping what it left running:")), qPrintable(out));
    for (qint64 pid : stopped) {
        QVERIFY2(out.contains(QStringLiteral("(process %1)").arg(pid)), qPrintable(out));
        QVERIFY2(!running(pid), qPrintable(QStringLiteral("process %1 still runs\n").arg(pid) + out));
    }
    if (!other.isEmpty()) {
        QVERIFY2(!out.contains(QStringLiteral("(process %1)").arg(survivor->processId())), qPrintable(out));
        QCOMPARE(survivor->state(), QProcess::Running);
    }
}

// ---- The demo: --fresh ---------------------------------------------------------------

// --fresh removes what a demo made and keeps the lock and earlier screenshots; a folder
// that holds anything else is no demo folder, and it refuses it before it changes or
// makes anything there.
void TestScripts::freshRemovesOnlyWhatADemoMade_data()
{
    QTest::addColumn<QStringList>("files"); // in the demo folder before the run
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QStringList>("kept");

    const QStringList demo = {QStringLiteral("run.lock"), QStringLiteral("machine/machine.ini"),
                              QStringLiteral("www/pc/QuenloSetup.msi"), QStringLiteral("program/Pathwell.ini"),
                              QStringLiteral("tmp/display"), QStringLiteral("output.txt"),
                              QStringLiteral("screenshots-20260101-101010/1-welcome.png")};
    const QStringList user = {QStringLiteral("notes.txt"), QStringLiteral("src/main.c")};
    // The stand-in build ends a run that goes on with 3.
    QTest::newRow("a demo folder") << demo << 3
                                   << QStringList{QStringLiteral("run.lock"),
                                                  QStringLiteral("screenshots-20260101-101010/1-welcome.png")};
    QTest::newRow("a folder of the user's") << user << 1 << user;
    QTest::newRow("a demo folder holding a file of the user's") << demo + QStringList{QStringLiteral("notes.txt")} << 1
                                                                 << demo + QStringList{QStringLiteral("notes.txt")};
    QTest::newRow("a folder holding a hidden file") << QStringList{QStringLiteral(".profile")} << 1
                                                    << QStringList{QStringLiteral(".profile")};
}

void TestScripts::freshRemovesOnlyWhatADemoMade()
{
    QFETCH(QStringList, files);
    QFETCH(int, exitCode);
    QFETCH(QStringList, kept);
    const QString folder = makeCase();
    QVERIFY(!folder.isEmpty());
    const QString demo = folder + QStringLiteral("/demo");
    for (const QString &file : files)
        QVERIFY(writeFile(demo + QLatin1Char('/') + file, "mine\n"));

    Command run;
    QProcessEnvironment env = environment(folder);
    env.insert(QStringLiteral("STUB_BUILD_EXIT"), QStringLiteral("3"));
    start(run, folder, folder + QStringLiteral("/checkout/scripts/run"), {QStringLiteral("--fresh")}, env);
    const auto cleanup = qScopeGuard([&]() { run.end(); });
    QVERIFY(run.process.waitForFinished(60000));
    const QString out = run.text();
    QVERIFY2(run.process.exitCode() == exitCode, qPrintable(out));
    if (exitCode == 1)
        QVERIFY2(out.contains(QStringLiteral("is not a demo folder")), qPrintable(out));

    QStringList left;
    QDirIterator it(demo, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        left << QDir(demo).relativeFilePath(it.next());
    left.sort();
    kept.sort();
    if (exitCode == 3)
        left.removeOne(QStringLiteral("run.pids")); // the new run's own record
    QCOMPARE(left, kept);
    for (const QString &file : kept) {
        if (file != QLatin1String("run.lock"))
            QCOMPARE(readFile(demo + QLatin1Char('/') + file), QByteArray("mine\n"));
    }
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
    QVERIFY(makeTestBuild(folder, "cd \"$(dirname \"$0\")\"\n"
                                  "echo start >>log\n"
                                  "if mkdir first 2>/dev/null; then\n"
                                  "    i=0; while [ ! -e release ] && [ $i -lt 600 ]; do sleep 0.1; i=$((i + 1)); done\n"
                                  "fi\n"
                                  "echo end >>log\n"));
    const QString script = folder + QStringLiteral("/checkout/scripts/test");
    Command first, second;
    const auto cleanup = qScopeGuard([&]() { endCase(folder, {&first, &second}); });
    start(first, folder, script, {QStringLiteral("--fast")}, environment(folder));
    QTRY_COMPARE_WITH_TIMEOUT(readFile(folder + QStringLiteral("/log")), QByteArray("start\n"), 30000);
    start(second, folder, script, {QStringLiteral("--fast")}, environment(folder));
    QTRY_VERIFY2_WITH_TIMEOUT(second.text().contains(QStringLiteral("Another scripts/test (process %1) is testing in")
                                                         .arg(first.pid)),
                              qPrintable(second.text()), 30000);
    QTest::qWait(1000);
    QCOMPARE(readFile(folder + QStringLiteral("/log")), QByteArray("start\n"));
    QVERIFY(writeFile(folder + QStringLiteral("/release"), QByteArray()));
    QVERIFY(first.process.waitForFinished(30000));
    QVERIFY(second.process.waitForFinished(30000));
    QVERIFY2(first.process.exitCode() == 0, qPrintable(first.text()));
    QVERIFY2(second.process.exitCode() == 0, qPrintable(second.text()));
    QCOMPARE(readFile(folder + QStringLiteral("/log")), QByteArray("start\nend\nstart\nend\n"));
    QCOMPARE(processesWith(mark(folder)), QList<qint64>());
}

// A test run killed with SIGKILL leaves ctest and its test running; the next run in the
// build folder stops them before it begins.
void TestScripts::testRunStopsWhatAKilledRunLeft()
{
    const QString folder = makeCase();
    QVERIFY(!folder.isEmpty());
    QVERIFY(makeTestBuild(folder, "cd \"$(dirname \"$0\")\"\n"
                                  "if mkdir first 2>/dev/null; then\n"
                                  "    echo $$ >first/pid\n"
                                  "    i=0; while [ $i -lt 600 ]; do sleep 0.1; i=$((i + 1)); done\n"
                                  "fi\n"));
    const QString script = folder + QStringLiteral("/checkout/scripts/test");
    Command killed, next;
    const auto cleanup = qScopeGuard([&]() { endCase(folder, {&killed, &next}); });
    start(killed, folder, script, {QStringLiteral("--fast")}, environment(folder));
    QTRY_VERIFY_WITH_TIMEOUT(!readFile(folder + QStringLiteral("/first/pid")).isEmpty(), 30000);
    const qint64 test = readFile(folder + QStringLiteral("/first/pid")).trimmed().toLongLong();
    QVERIFY(killed.pid > 0);
    ::kill(pid_t(killed.pid), SIGKILL);
    QVERIFY(killed.process.waitForFinished(5000));
    QVERIFY(running(test));

    start(next, folder, script, {QStringLiteral("--fast")}, environment(folder));
    QVERIFY(next.process.waitForFinished(60000));
    const QString out = next.text();
    QVERIFY2(next.process.exitCode() == 0, qPrintable(out));
    QVERIFY2(out.contains(QStringLiteral("did not end cleanly; stopping what it left running:")), qPrintable(out));
    QVERIFY2(out.contains(QStringLiteral("(process %1)").arg(test)), qPrintable(out));
    QCOMPARE(processesWith(mark(folder)), QList<qint64>());
}

// SIGTERM to the command, or SIGINT to its process group (Ctrl-C), during ctest ends
// ctest, its test and what the test started, also a process in a session of its own,
// and the command with 143 or 130.
void TestScripts::stoppedTestRunEndsWhatItStarted_data()
{
    QTest::addColumn<int>("signal");
    QTest::addColumn<bool>("group");
    QTest::addColumn<int>("exitCode");
    QTest::newRow("SIGTERM to the command") << int(SIGTERM) << false << 143;
    QTest::newRow("SIGINT to its process group") << int(SIGINT) << true << 130;
    QTest::newRow("SIGINT to the command") << int(SIGINT) << false << 130;
}

void TestScripts::stoppedTestRunEndsWhatItStarted()
{
    QFETCH(int, signal);
    QFETCH(bool, group);
    QFETCH(int, exitCode);
    const QString folder = makeCase();
    QVERIFY(!folder.isEmpty());
    QVERIFY(makeTestBuild(folder, "cd \"$(dirname \"$0\")\"\n"
                                  "setsid -f sleep 600 </dev/null >/dev/null 2>&1\n"
                                  "echo $$ >started\n"
                                  "exec sleep 600\n"));
    Command test;
    const auto cleanup = qScopeGuard([&]() { endCase(folder, {&test}); });
    start(test, folder, folder + QStringLiteral("/checkout/scripts/test"), {QStringLiteral("--fast")},
          environment(folder));
    QTRY_VERIFY_WITH_TIMEOUT(!readFile(folder + QStringLiteral("/started")).isEmpty(), 30000);
    QTRY_COMPARE(processesWith(mark(folder)).size(), 4); // the command, ctest, the test, its sleep in a session
    QVERIFY(test.pid > 0);
    ::kill(group ? -pid_t(test.pid) : pid_t(test.pid), signal);
    QVERIFY(test.process.waitForFinished(30000));
    QVERIFY2(test.process.exitCode() == exitCode, qPrintable(test.text()));
    QCOMPARE(processesWith(mark(folder)), QList<qint64>());
}

// A test that passes but leaves a process running (in a session of its own, out of
// ctest's reach) fails the run, and the process is stopped.
void TestScripts::testRunFailsOnWhatItsTestLeft()
{
    const QString folder = makeCase();
    QVERIFY(!folder.isEmpty());
    QVERIFY(makeTestBuild(folder, "setsid -f sleep 600 </dev/null >/dev/null 2>&1\n"));
    Command test;
    const auto cleanup = qScopeGuard([&]() { endCase(folder, {&test}); });
    start(test, folder, folder + QStringLiteral("/checkout/scripts/test"), {QStringLiteral("--fast")},
          environment(folder));
    QVERIFY(test.process.waitForFinished(60000));
    const QString out = test.text();
    QVERIFY2(out.contains(QStringLiteral("100% tests passed")), qPrintable(out));
    QVERIFY2(test.process.exitCode() == 1, qPrintable(out));
    QVERIFY2(out.contains(QStringLiteral("still ran after ctest had ended; they are stopped:\n  sleep (process ")),
             qPrintable(out));
    QCOMPARE(processesWith(mark(folder)), QList<qint64>());
}

QTEST_GUILESS_MAIN(TestScripts)
#include "tst_scripts.moc"
