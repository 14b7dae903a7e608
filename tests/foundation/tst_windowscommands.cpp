#include "entrystat.h"
#include "otheruser.h"
#include "testmachine.h"
#include "winapi.h"

#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

namespace {

int runCommand(const QString &name, const QStringList &arguments)
{
    QProcess command;
    command.start(builtProgram(name), arguments);
    if (!command.waitForFinished(20000)) {
        command.kill();
        command.waitForFinished(5000);
        return -1;
    }
    return command.exitStatus() == QProcess::NormalExit ? command.exitCode() : -1;
}

QString machineFolder(const QString &relative)
{
    return MachineRoot::specialFolder(CSIDL_PROGRAM_FILES) + '/' + relative;
}

bool makeFile(const QString &path, QFile::Permissions permissions)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.setPermissions(permissions);
}

const QFile::Permissions Private(0x600);

}

// The stand-ins for taskkill, tskill and cacls act on the machine root only.
class TestWindowsCommands : public QObject
{
    Q_OBJECT

private slots:
    void stopProcesses_data();
    void stopProcesses();
    void unknownProcess();
    void cacls_data();
    void cacls();
};

void TestWindowsCommands::stopProcesses_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("file");

    QTest::newRow("taskkill forced") << "taskkill" << QStringList({"/f", "/im", "MONITOR.exe"}) << "Monitor.exe";
    QTest::newRow("taskkill asked") << "taskkill" << QStringList({"/im", "Quenlo.exe"}) << "Quenlo.exe";
    QTest::newRow("taskkill second image") << "taskkill" << QStringList({"/F", "/IM", "Other.exe", "/IM", "quenlo.exe"}) << "Quenlo.exe";
    QTest::newRow("tskill") << "tskill" << QStringList({"monitor", "/a"}) << "Monitor.exe";
}

void TestWindowsCommands::stopProcesses()
{
    QFETCH(QString, command);
    QFETCH(QStringList, arguments);
    QFETCH(QString, file);

    QProcess *inside = startProcessCopy(machineFolder("Veltrane/Quenlo/") + file, this);
    QProcess *outside = startProcessCopy(QDir::tempPath() + "/outside/" + file, this);
    QVERIFY(inside && outside);

    runCommand(command, arguments);
    QTRY_COMPARE_WITH_TIMEOUT(inside->state(), QProcess::NotRunning, 10000);
    QCOMPARE(outside->state(), QProcess::Running);

    outside->kill();
    QVERIFY(outside->waitForFinished(5000));
}

void TestWindowsCommands::unknownProcess()
{
    QCOMPARE(runCommand("taskkill", {"/f", "/im", "Nothing.exe"}), 128);
    QCOMPARE(runCommand("tskill", {"Nothing", "/a"}), 1);
    QCOMPARE(runCommand("taskkill", {"/x"}), 1);
}

void TestWindowsCommands::cacls_data()
{
    QTest::addColumn<QString>("target");      // relative to the machine's program files; "@" for outside
    QTest::addColumn<QStringList>("switches");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<bool>("treeOpened");      // the entries below the target gained the rights

    QTest::newRow("tree") << "Granted Folder" << QStringList({"/E", "/T", "/C", "/G", "Users:C"}) << 0 << true;
    QTest::newRow("folder only") << "Granted Folder" << QStringList({"/E", "/C", "/G", "Users:C"}) << 0 << false;
    QTest::newRow("outside the machine root") << "@" << QStringList({"/E", "/T", "/C", "/G", "Users:C"}) << 5 << false;
    QTest::newRow("link leading outside") << "Granted Folder/link" << QStringList({"/E", "/T", "/C", "/G", "Users:C"}) << 5 << false;
    QTest::newRow("missing path") << "Missing" << QStringList({"/E", "/T", "/G", "Users:C"}) << 2 << false;
    QTest::newRow("bad grant") << "Granted Folder" << QStringList({"/E", "/T", "/G", "Users:Q"}) << 1 << false;
}

// Change rights open folders to all as /tmp is (sticky) and files for reading only. What
// stands in the tree for something else (a link, a second name of a file elsewhere, a
// pipe) and what other users own are left as they are: a mode change never reaches a
// file outside the tree, whatever was put there before the run.
void TestWindowsCommands::cacls()
{
    QFETCH(QString, target);
    QFETCH(QStringList, switches);
    QFETCH(int, exitCode);
    QFETCH(bool, treeOpened);

    const QString inside = machineFolder("Granted Folder");
    const QString outside = QDir::tempPath() + "/outside-tree";
    QDir(inside).removeRecursively();
    QDir(outside).removeRecursively();
    QVERIFY(makeFile(inside + "/sub/file", Private));
    QVERIFY(makeFile(inside + "/sub/script", QFile::Permissions(0x700)));
    QVERIFY(QFile::setPermissions(inside, QFile::Permissions(0x700)));
    QVERIFY(QFile::setPermissions(inside + "/sub", QFile::Permissions(0x700)));
    QVERIFY(makeFile(outside + "/file", Private));
    QVERIFY(QFile::link(outside, inside + "/link"));
    QVERIFY(QFile::link(outside + "/file", inside + "/filelink"));
    // A second name of the outside file, as another user may make one where the system
    // lets it (fs.protected_hardlinks=0), and a pipe nobody writes to.
    QCOMPARE(::link(QFile::encodeName(outside + "/file").constData(),
                    QFile::encodeName(inside + "/sub/second").constData()), 0);
    QCOMPARE(::mkfifo(QFile::encodeName(inside + "/pipe").constData(), 0600), 0);
    const bool asRoot = ::geteuid() == 0;
    if (asRoot) {
        QVERIFY(makeFile(inside + "/theirs/file", Private));
        QVERIFY(makeFile(inside + "/their file", Private));
        QVERIFY(QFile::setPermissions(inside + "/theirs", QFile::Permissions(0x700)));
        for (const char *name : {"/theirs/file", "/theirs", "/their file"})
            QCOMPARE(::chown(QFile::encodeName(inside + name).constData(), OtherUser::uid(), OtherUser::uid()), 0);
    }

    const QString path = target == "@" ? outside : machineFolder(target);
    QCOMPARE(runCommand("cacls", QStringList(path) + switches), exitCode);

    QCOMPARE(modeOf(inside), exitCode == 0 ? 01777u : 0700u);
    QCOMPARE(modeOf(inside + "/sub"), treeOpened ? 01777u : 0700u);
    QCOMPARE(modeOf(inside + "/sub/file"), treeOpened ? 0644u : 0600u);
    QCOMPARE(modeOf(inside + "/sub/script"), treeOpened ? 0755u : 0700u);
    QCOMPARE(modeOf(inside + "/pipe"), 0600u);
    if (asRoot) {
        QCOMPARE(modeOf(inside + "/theirs"), 0700u);
        QCOMPARE(modeOf(inside + "/theirs/file"), 0600u);
        QCOMPARE(modeOf(inside + "/their file"), 0600u);
    }
    // Nothing outside the machine root changes, through a link, a second name or directly.
    QCOMPARE(modeOf(outside), 0755u);
    QCOMPARE(modeOf(outside + "/file"), 0600u);
}

QTEST_GUILESS_MAIN(TestWindowsCommands)
#include "tst_windowscommands.moc"
