// The built program with a temporary folder (TMPDIR) that is not an absolute path to a
// folder it can use. A relative one is taken from the folder the program starts in,
// once: the single-instance socket and lock lie in the user's own folder there, and a
// second start from the same folder wakes the first. With no temporary folder it can
// use at all (TMPDIR names none and /tmp is read-only), the program says so on standard
// error and in the log and ends with exit code 73 before any page shows. The program
// runs as another user where the test runs as root.

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QtTest>

#include "otheruser.h"
#include "runfiles.h"

#include <unistd.h>

namespace {

const int unusableFolderExitCode = 73;

// Makes the other user the owner of everything in folder.
bool giveToOtherUser(const QString &folder)
{
    QProcess chown;
    chown.start(QStringLiteral("chown"), {QStringLiteral("-R"), QString::number(OtherUser::uid()), folder});
    return chown.waitForFinished(10000) && chown.exitStatus() == QProcess::NormalExit && chown.exitCode() == 0;
}

// Binds /tmp onto itself read-only in a mount namespace of its own (gone with it), then
// runs the arguments after the first. The first names the run's folder, which stays
// writable: bound onto itself before /tmp turns read-only, it keeps its own mount when
// it lies below /tmp (a checkout or TMPDIR there).
const char readOnlyTmp[] = "run=$1; shift; mount --bind /tmp /tmp && mount --bind \"$run\" \"$run\" "
                           "&& mount -o remount,ro,bind /tmp || exit 99; exec \"$@\"";

} // namespace

class TestTempFolder : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void noUsableTempFolder_data();
    void noUsableTempFolder();
    void relativeTempFolder();

private:
    // A folder for one run with the machine root, home and scenario files below it.
    QString prepareRun(const QString &name);
    QProcessEnvironment environment(const QString &run, const QString &scenario, const QString &transcript);

    QString work;
    QString program;
};

void TestTempFolder::initTestCase()
{
    // A short folder: the local socket's whole path below it has a length limit.
    work = QDir::temp().absoluteFilePath(QStringLiteral("w"));
    QVERIFY(QDir(work).removeRecursively());
    program = work + QStringLiteral("/program/Pathwell");
    QVERIFY(QDir().mkpath(work + QStringLiteral("/program/AbtPlugins")));
    QVERIFY(QFile::copy(QStringLiteral(PATHWELL_PROGRAM), program));
    QVERIFY(QFile::copy(QStringLiteral(PATHWELL_BRIDGE), work + QStringLiteral("/program/AbtPlugins/AbtQt.dll")));
    // Readable by another user who runs it.
    const QFile::Permissions readable = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup
        | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther;
    for (const QString &path : {QDir::tempPath(), work, work + QStringLiteral("/program"), program})
        QVERIFY(QFile::setPermissions(path, readable));
}

QString TestTempFolder::prepareRun(const QString &name)
{
    const QString run = work + QLatin1Char('/') + name;
    for (const char *folder : {"machine", "home", "start/tmp"})
        QDir().mkpath(run + QLatin1Char('/') + QLatin1String(folder));
    return run;
}

QProcessEnvironment TestTempFolder::environment(const QString &run, const QString &scenario, const QString &transcript)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("XDG_RUNTIME_DIR"));
    env.remove(QStringLiteral("TMPDIR"));
    env.insert(QStringLiteral("PATHWELL_MACHINE"), run + QStringLiteral("/machine"));
    env.insert(QStringLiteral("HOME"), run + QStringLiteral("/home"));
    env.insert(QStringLiteral("XDG_DATA_HOME"), run + QStringLiteral("/home/data"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), run + QStringLiteral("/home/config"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("PATHWELL_SCENARIO"), scenario);
    env.insert(QStringLiteral("PATHWELL_TRANSCRIPT"), transcript);
    return env;
}

void TestTempFolder::noUsableTempFolder_data()
{
    QTest::addColumn<QString>("tmpdir"); // relative to the run's folder; empty: not set
    QTest::addColumn<QString>("message");
    const QString readOnly = QStringLiteral("The temporary folder /tmp cannot be used: /tmp: Read-only file system.");
    QTest::newRow("TMPDIR not set") << QString() << readOnly;
    QTest::newRow("TMPDIR names no folder")
        << "missing"
        << "The temporary folder <run>/missing cannot be used: <run>/missing: No such file or directory. " + readOnly;
}

void TestTempFolder::noUsableTempFolder()
{
    QFETCH(QString, tmpdir);
    QFETCH(QString, message);
    // Played by another user: a program that went on to take the file-system root for its
    // temporary folder could not touch this machine.
    QString why;
    if (!OtherUser::available(&why))
        QSKIP(qPrintable(why));
    const QString run = prepareRun(QString::fromLatin1(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('-')));
    QVERIFY(giveToOtherUser(run));
    QProcess probe;
    probe.start(QStringLiteral("unshare"), {QStringLiteral("-m"), QStringLiteral("sh"), QStringLiteral("-c"),
                                            QString::fromLatin1(readOnlyTmp), QStringLiteral("sh"), run, QStringLiteral("sh"),
                                            QStringLiteral("-c"), QStringLiteral("! touch /tmp/pathwell-probe")});
    if (!probe.waitForFinished(10000) || probe.exitStatus() != QProcess::NormalExit || probe.exitCode() != 0)
        QSKIP(qPrintable(QStringLiteral("no read-only /tmp can be made here (unshare -m and mount --bind -o ro "
                                        "need the right to mount): ")
                         + QString::fromLocal8Bit(probe.readAllStandardError()).trimmed()));

    const QString scenario = run + QStringLiteral("/scenario.txt");
    const QString transcript = run + QStringLiteral("/transcript.txt");
    QVERIFY(writeFile(scenario, "wait-box Quenlo\nanswer Continue\nwait-state Welcome\nnote the welcome page showed\n"
                                "key Escape\nwait-box Quenlo\nanswer Yes\n"));
    QProcessEnvironment env = environment(run, scenario, transcript);
    if (!tmpdir.isEmpty())
        env.insert(QStringLiteral("TMPDIR"), run + QLatin1Char('/') + tmpdir);
    QProcess process;
    process.setProcessEnvironment(env);
    process.setWorkingDirectory(run + QStringLiteral("/start"));
    process.start(QStringLiteral("unshare"), QStringList{QStringLiteral("-m"), QStringLiteral("sh"), QStringLiteral("-c"),
                                                          QString::fromLatin1(readOnlyTmp), QStringLiteral("sh"), run}
                                                 + OtherUser::command(program, QStringList()));
    QVERIFY(process.waitForStarted());
    if (!process.waitForFinished(60000)) {
        process.kill();
        process.waitForFinished(5000);
        QFAIL("the program did not end");
    }
    const QString errors = QString::fromLocal8Bit(process.readAllStandardError());
    message.replace(QLatin1String("<run>"), run);
    message += QStringLiteral(" Set TMPDIR to a folder that you can write in and nobody else can change.");
    QVERIFY2(errors.count(message) == 1, qPrintable(errors));
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), unusableFolderExitCode);
    QCOMPARE(readAll(transcript), QString());
    QCOMPARE(logText(run + QStringLiteral("/machine")).count(QStringLiteral("QtCritical\t") + message), 1);
}

// TMPDIR "tmp", relative to the start folder; the program then moves to its own folder.
// Played by another user where the test runs as root: a program that took the file-system
// root for its temporary folder could put nothing there.
void TestTempFolder::relativeTempFolder()
{
    QString why;
    const bool asOtherUser = ::geteuid() == 0;
    if (asOtherUser && !OtherUser::available(&why))
        QSKIP(qPrintable(why));
    const QString run = prepareRun(QStringLiteral("r"));
    if (asOtherUser)
        QVERIFY(giveToOtherUser(run));
    const auto start = [&](QProcess *process, const QString &scenario, const QString &transcript) {
        process->setProcessEnvironment(environment(run, scenario, transcript));
        QProcessEnvironment env = process->processEnvironment();
        env.insert(QStringLiteral("TMPDIR"), QStringLiteral("tmp"));
        process->setProcessEnvironment(env);
        process->setWorkingDirectory(run + QStringLiteral("/start"));
        if (asOtherUser) {
            OtherUser::prepare(process, program, QStringList());
        } else {
            process->setProgram(program);
        }
        process->start();
    };

    // Offscreen the screen is smaller than the wizard asks for: it warns first.
    const QString scenario = run + QStringLiteral("/scenario.txt");
    const QString transcript = run + QStringLiteral("/transcript.txt");
    QVERIFY(writeFile(scenario, "wait-box Quenlo\nanswer Continue\nwait-state Welcome\nminimize\nnote ready\n"
                                "wait-restored\nnote restored\nkey Escape\nwait-box Quenlo\nanswer Yes\n"));
    QProcess first;
    QProcess second;
    const auto stop = qScopeGuard([&first, &second] {
        for (QProcess *process : {&first, &second}) {
            process->kill();
            process->waitForFinished(5000);
        }
    });
    start(&first, scenario, transcript);
    QVERIFY(first.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(readAll(transcript).contains(QLatin1String("\nready\n")), 30000);

    // Socket and lock lie in the user's own folder of start/tmp, none in the start folder.
    const uint uid = asOtherUser ? OtherUser::uid() : ::geteuid();
    const QStringList locks = QDir(run + QStringLiteral("/start/tmp/pathwell-%1").arg(uid))
                                  .entryList({QStringLiteral("*.lock")}, QDir::Files);
    QCOMPARE(locks.size(), 1);
    QCOMPARE(QDir(run + QStringLiteral("/start")).entryList(QDir::Files), QStringList());

    const QString secondScenario = run + QStringLiteral("/second-scenario.txt");
    const QString secondTranscript = run + QStringLiteral("/second-transcript.txt");
    QVERIFY(writeFile(secondScenario, "note the second start went on\n"));
    QElapsedTimer clock;
    clock.start();
    start(&second, secondScenario, secondTranscript);
    QVERIFY(second.waitForFinished(15000));
    QCOMPARE(second.exitCode(), 0);
    QVERIFY2(clock.elapsed() < 5000, qPrintable(QString::number(clock.elapsed())));
    QVERIFY(!QFile::exists(secondTranscript));

    if (!first.waitForFinished(60000)) {
        first.kill();
        first.waitForFinished(5000);
        QFAIL("the first program did not end");
    }
    QCOMPARE(first.exitCode(), 0);
    QVERIFY2(readAll(transcript).contains(QLatin1String("\nrestored\n")), qPrintable(readAll(transcript)));
}

QTEST_GUILESS_MAIN(TestTempFolder)
#include "tst_e2e_tempfolder.moc"
