// The built program with a machine root it cannot use: a file in place of the root, a
// file in place of one of its folders, a root on a read-only mount, no machine root at
// all. The program says so once on standard error (and in the log when one can be
// written), with the path and the system's reason, and ends with exit code 73 before any
// page shows: its automation bridge, which writes down every window and box that shows,
// writes nothing.

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include "runfiles.h"

#include <sys/stat.h>
#include <unistd.h>

namespace {

const int unusableRootExitCode = 73;

// The arguments of unshare that run a shell script in a mount namespace of its own:
// mounts made there vanish with it.
QStringList inOwnMounts(const QString &script, const QStringList &arguments)
{
    return QStringList{QStringLiteral("-m"), QStringLiteral("sh"), QStringLiteral("-c"), script,
                       QStringLiteral("sh")}
        + arguments;
}

// Binds $1 onto itself read-only, then runs the rest of the arguments.
const char readOnlyMount[] = "mount --bind \"$1\" \"$1\" && mount -o remount,ro,bind \"$1\" || exit 99; "
                             "shift; exec \"$@\"";

} // namespace

class TestMachineRootUnusable : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void unusableRoot_data();
    void unusableRoot();

private:
    QTemporaryDir work;
    QString program;
};

void TestMachineRootUnusable::initTestCase()
{
    QVERIFY(work.isValid());
    // The program with its automation bridge next to it.
    program = work.filePath(QStringLiteral("program/Pathwell"));
    QVERIFY(QDir().mkpath(work.filePath(QStringLiteral("program/AbtPlugins"))));
    QVERIFY(QFile::copy(QStringLiteral(PATHWELL_PROGRAM), program));
    QVERIFY(QFile::copy(QStringLiteral(PATHWELL_BRIDGE), work.filePath(QStringLiteral("program/AbtPlugins/AbtQt.dll"))));
}

void TestMachineRootUnusable::unusableRoot_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("failing");   // the path named with the reason, relative to the root
    QTest::addColumn<QString>("reason");
    QTest::addColumn<bool>("logged");       // whether the log can be written
    QTest::newRow("file as root") << "file" << "" << "Not a directory" << false;
    QTest::newRow("file as a folder of the root") << "folder" << "/Windows" << "Not a directory" << true;
    QTest::newRow("read-only root") << "read-only" << "" << "Read-only file system" << false;
    // Neither PATHWELL_MACHINE nor XDG_DATA_HOME nor HOME: there is no machine root, and
    // the program makes none below the file-system root.
    QTest::newRow("no machine root") << "none" << "" << "" << false;
}

void TestMachineRootUnusable::unusableRoot()
{
    QFETCH(QString, kind);
    QFETCH(QString, failing);
    QFETCH(QString, reason);
    QFETCH(bool, logged);

    const QString run = work.filePath(QString::fromLatin1(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('-')));
    const QString root = run + QStringLiteral("/machine");
    QVERIFY(QDir().mkpath(run));
    QStringList command{program};
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("PATHWELL_MACHINE"), root);
    QString message = QStringLiteral("The machine root %1 cannot be used: %1%2: %3.").arg(root, failing, reason);
    if (kind == QLatin1String("none")) {
        for (const char *name : {"PATHWELL_MACHINE", "XDG_DATA_HOME", "HOME", "XDG_RUNTIME_DIR"})
            env.remove(QLatin1String(name));
        message = QStringLiteral("There is no machine root: PATHWELL_MACHINE, XDG_DATA_HOME and HOME are all unset.");
        // Run by a user who cannot write at the file-system root (tests run as root here):
        // a program that went on to make a machine root there could not touch this
        // machine. That user reads the program and writes in the run's folder.
        const QFile::Permissions readable = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup
            | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther;
        QVERIFY(QDir().mkpath(run + QStringLiteral("/tmp")));
        QVERIFY(QFile::setPermissions(work.path(), readable));
        QVERIFY(QFile::setPermissions(work.filePath(QStringLiteral("program")), readable));
        // Open to all with the sticky bit, as /tmp is: a temporary folder in which, or
        // above which, others could change things is passed over for /tmp.
        for (const QString &folder : {run, run + QStringLiteral("/tmp")})
            QVERIFY(::chmod(QFile::encodeName(folder).constData(), 01777) == 0);
        env.insert(QStringLiteral("TMPDIR"), run + QStringLiteral("/tmp"));
        if (::getuid() == 0)
            command = QStringList{QStringLiteral("setpriv"), QStringLiteral("--reuid=65534"),
                                  QStringLiteral("--regid=65534"), QStringLiteral("--clear-groups"), program};
    } else if (kind == QLatin1String("file")) {
        QVERIFY(writeFile(root, "not a folder"));
    } else if (kind == QLatin1String("folder")) {
        QVERIFY(QDir().mkpath(root));
        QVERIFY(writeFile(root + QStringLiteral("/Windows"), "not a folder"));
    } else {
        // A root made by an earlier run, then mounted read-only. Tests run as root, whom
        // file permissions do not stop: only a read-only mount does.
        for (const char *folder : {"ProgramData/Veltrane/Quenlo/log", "Program Files", "Program Files (x86)",
                                   "Users/Public/Desktop", "Windows/System32", "Registry"})
            QVERIFY(QDir().mkpath(root + QLatin1Char('/') + QLatin1String(folder)));
        QProcess probe;
        probe.start(QStringLiteral("unshare"),
                    inOwnMounts(QString::fromLatin1(readOnlyMount), {root, QStringLiteral("sh"), QStringLiteral("-c"),
                                                                     QStringLiteral("! touch \"$0/probe\""), root}));
        if (!probe.waitForFinished(10000) || probe.exitStatus() != QProcess::NormalExit || probe.exitCode() != 0)
            QSKIP(qPrintable(QStringLiteral("no read-only mount can be made here (unshare -m and mount --bind -o ro "
                                            "need the right to mount): ")
                             + QString::fromLocal8Bit(probe.readAllStandardError()).trimmed()));
        command = QStringList{QStringLiteral("unshare")}
            + inOwnMounts(QString::fromLatin1(readOnlyMount), {root, program});
    }

    const QString transcript = run + QStringLiteral("/transcript.txt");
    const QString scenario = run + QStringLiteral("/scenario.txt");
    QVERIFY(writeFile(scenario, "wait-state Welcome\nnote the welcome page showed\n"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("PATHWELL_SCENARIO"), scenario);
    env.insert(QStringLiteral("PATHWELL_TRANSCRIPT"), transcript);
    env.insert(QStringLiteral("PATHWELL_SCENARIO_WAIT_MS"), QStringLiteral("5000"));
    QProcess process;
    process.setProcessEnvironment(env);
    process.setWorkingDirectory(run);
    process.start(command.takeFirst(), command);
    QVERIFY(process.waitForStarted());
    if (!process.waitForFinished(30000)) {
        process.kill();
        process.waitForFinished(5000);
        QFAIL("the program did not end");
    }
    const QString errors = QString::fromLocal8Bit(process.readAllStandardError());

    message += QStringLiteral(" Set PATHWELL_MACHINE to a folder that can be created and written.");
    QVERIFY2(errors.count(message) == 1, qPrintable(errors));
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), unusableRootExitCode);
    QCOMPARE(readAll(transcript), QString());

    QCOMPARE(logText(root).count(QStringLiteral("QtCritical\t") + message), logged ? 1 : 0);
}

QTEST_GUILESS_MAIN(TestMachineRootUnusable)
#include "tst_e2e_machineroot.moc"
