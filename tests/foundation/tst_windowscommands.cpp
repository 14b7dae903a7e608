#include "testmachine.h"
#include "winapi.h"

#include <QtTest>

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
const QFile::Permissions GroupAndOthers(0x077);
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
    QTest::addColumn<bool>("treeOpened");      // the file below the target gained the rights

    QTest::newRow("tree") << "Granted Folder" << QStringList({"/E", "/T", "/C", "/G", "Users:C"}) << 0 << true;
    QTest::newRow("folder only") << "Granted Folder" << QStringList({"/E", "/C", "/G", "Users:C"}) << 0 << false;
    QTest::newRow("outside the machine root") << "@" << QStringList({"/E", "/T", "/C", "/G", "Users:C"}) << 5 << false;
    QTest::newRow("link leading outside") << "Granted Folder/link" << QStringList({"/E", "/T", "/C", "/G", "Users:C"}) << 5 << false;
    QTest::newRow("missing path") << "Missing" << QStringList({"/E", "/T", "/G", "Users:C"}) << 2 << false;
    QTest::newRow("bad grant") << "Granted Folder" << QStringList({"/E", "/T", "/G", "Users:Q"}) << 1 << false;
}

void TestWindowsCommands::cacls()
{
    QFETCH(QString, target);
    QFETCH(QStringList, switches);
    QFETCH(int, exitCode);
    QFETCH(bool, treeOpened);

    const QString inside = machineFolder("Granted Folder");
    const QString outside = QDir::tempPath() + "/outside-tree";
    QDir(inside).removeRecursively();
    QVERIFY(makeFile(inside + "/sub/file", Private));
    QVERIFY(QFile::setPermissions(inside, QFile::Permissions(0x700)));
    QVERIFY(makeFile(outside + "/file", Private));
    QVERIFY(QFile::link(outside, inside + "/link"));

    const QString path = target == "@" ? outside : machineFolder(target);
    QCOMPARE(runCommand("cacls", QStringList(path) + switches), exitCode);

    QCOMPARE(bool(QFile::permissions(inside + "/sub/file") & QFile::WriteOther), treeOpened);
    QCOMPARE(QFile::permissions(inside) & GroupAndOthers, exitCode == 0 ? GroupAndOthers : QFile::Permissions());
    // Nothing outside the machine root changes, through a link or directly.
    QCOMPARE(QFile::permissions(outside + "/file") & GroupAndOthers, QFile::Permissions());
}

QTEST_GUILESS_MAIN(TestWindowsCommands)
#include "tst_windowscommands.moc"
