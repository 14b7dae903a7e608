// An installer operation killed part way, at each of its file-system calls in turn: the
// next operation, or the machine's start, takes it back or finishes it before anything
// reads what is installed, and nothing of it stays behind; also when the disk is full at
// that next start. And one that finds the disk full from one of those calls on: it fails
// and leaves everything as it was, or stands, and what it could not remove is removed
// by the next operation with room.

#include "filesizelimit.h"
#include "machineprofile.h"
#include "msiengine.h"
#include "msitestpackage.h"
#include "winmsi.h"

#include <QProcess>
#include <QtTest>

#include <csignal>

using namespace MsiTest;

namespace {

const QString OldCode = QStringLiteral("{7A000000-0000-4000-8000-000000000001}");
const QString NewCode = QStringLiteral("{7A000000-0000-4000-8000-000000000002}");
// The calls that change what a folder holds, and the flushes that end each write.
const QString Calls = QStringLiteral("link,rename,unlink,mkdir,fsync");
const int Killed = 128 + SIGKILL;
const int CannotTrace = 125; // killatcall's answer when it cannot run the program traced
// The room on a full disk: less than the machine's hive once other software's values are
// in it, more than any other file the installer writes.
const int Room = 16 * 1024;

// What befalls the update at the call chosen.
enum Fault {
    Kill,            // killed there
    KillFullAtStart, // killed there, and the disk is full as the machine next starts
    Fill             // the disk is full from there on
};

MsiPackage kx(const QString &code, const QString &version, const QMap<QString, QByteArray> &files)
{
    MsiPackage p = package(code, QStringLiteral("Kx"), files, version);
    p.registry.append({QStringLiteral("HKLM"), QStringLiteral("SOFTWARE\\Veltrane\\Kx"), QStringLiteral("Path"),
                       QStringLiteral("[INSTALLDIR]Kx")});
    p.registry.append({QStringLiteral("HKLM"), QStringLiteral("SOFTWARE\\Veltrane\\Kx"), QStringLiteral("Version"),
                       version});
    p.registry.append({QStringLiteral("HKCU"), QStringLiteral("Software\\Veltrane\\Kx"), QStringLiteral("Seen"),
                       version});
    return p;
}

} // namespace

class tst_MsiInterrupted : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void killedUpdate_data();
    void killedUpdate();

private:
    // A fresh machine with Kx 1.0 installed, a user's file beside its files and another
    // user's file in the data folder's Updates folder; with other software's values in
    // the machine's hive when asked.
    void freshMachine(bool updateFails, bool otherSoftware);
    // Runs msiexec /i on the new package, killed at the given call or finding the disk
    // full from there on (0: neither).
    int runUpdate(int at, Fault fault, bool named, int *calls = nullptr);

    QTemporaryDir m_work;
    QString m_oldPackage;
    QString m_newPackage;
};

void tst_MsiInterrupted::initTestCase()
{
    // Every test wipes the machine root: never one outside the test's own folder.
    QVERIFY2(qEnvironmentVariableIsSet("PATHWELL_MACHINE"), "run through tests/support/isolate");
    QVERIFY(m_work.isValid());
    QVERIFY(QDir::setCurrent(m_work.path()));
    m_oldPackage = write(kx(OldCode, QStringLiteral("1.0"),
                            {{QStringLiteral("Kx/a.txt"), QByteArray("a 1.0")},
                             {QStringLiteral("Kx/b.txt"), QByteArray("b 1.0")},
                             {QStringLiteral("Kx/c.txt"), QByteArray("c 1.0")}}),
                         QStringLiteral("kx10.pkg"));
    m_newPackage = write(kx(NewCode, QStringLiteral("2.0"),
                            {{QStringLiteral("Kx/a.txt"), QByteArray("a 2.0")},
                             {QStringLiteral("Kx/b.txt"), QByteArray("b 2.0")},
                             {QStringLiteral("Kx/Data/d.txt"), QByteArray("d 2.0")}}),
                         QStringLiteral("kx20.pkg"));
    QVERIFY(!m_oldPackage.isEmpty() && !m_newPackage.isEmpty());
}

void tst_MsiInterrupted::freshMachine(bool updateFails, bool otherSoftware)
{
    QDir(MachineRoot::path()).removeRecursively();
    MachineRoot::reset();
    MachineProfile::reload();
    const QString installDir = setInstallDir(MachineRoot::path() + QStringLiteral("/Program Files/Veltrane"));
    if (otherSoftware)
        QVERIFY(addOtherSoftware());
    QCOMPARE(MsiEngine::install(m_oldPackage, QString()), 0u);
    QVERIFY(writeAll(installDir + QStringLiteral("Kx/a.txt.backup"), "the user's own"));
    const QString updates = MachineRoot::specialFolder(35) + QStringLiteral("/Veltrane/Quenlo/Updates");
    QVERIFY(QDir().mkpath(updates));
    QVERIFY(writeAll(updates + QStringLiteral("/InstalledComponents.xml.Ab12Cd"), "another user's"));
    // The update cannot write its record: a folder stands in its place.
    if (updateFails)
        QVERIFY(QDir().mkpath(MsiEngine::installerFolder() + QLatin1Char('/') + NewCode + QStringLiteral(".json")));
}

int tst_MsiInterrupted::runUpdate(int at, Fault fault, bool named, int *calls)
{
    const QString bin = QCoreApplication::applicationDirPath();
    const QString countFile = m_work.filePath(QStringLiteral("calls"));
    QStringList arguments{QStringLiteral("--calls"), Calls, QStringLiteral("--count-file"), countFile};
    if (fault == Fill)
        arguments << QStringLiteral("--full-at") << QString::number(at) << QStringLiteral("--room") << QString::number(Room);
    else
        arguments << QStringLiteral("--at") << QString::number(at);
    if (named)
        arguments << QStringLiteral("--no-unnamed-files");
    arguments << QStringLiteral("--") << bin + QStringLiteral("/msiexec") << QStringLiteral("/qn")
              << QStringLiteral("/i") << m_newPackage;
    // The program's runtime folder, which Qt wants closed to others.
    const QString runtime = m_work.filePath(QStringLiteral("runtime"));
    QDir().mkpath(runtime);
    QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    QProcess p;
    p.setProcessEnvironment(environment);
    p.setProcessChannelMode(QProcess::ForwardedChannels);
    p.start(bin + QStringLiteral("/killatcall"), arguments);
    if (!p.waitForFinished(60000)) {
        p.kill();
        p.waitForFinished();
        return -1;
    }
    if (calls)
        *calls = readAll(countFile).trimmed().toInt();
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -2;
}

void tst_MsiInterrupted::killedUpdate_data()
{
    QTest::addColumn<bool>("updateFails"); // the update fails at its record and is rolled back
    QTest::addColumn<bool>("named");       // no files without a name: the writers' named files
    QTest::addColumn<int>("fault");

    // ctest runs the rows by name, two to a test (tests/platform/CMakeLists.txt): a row
    // added here is named there too.

    QTest::newRow("update") << false << false << int(Kill);
    QTest::newRow("update, named files") << false << true << int(Kill);
    QTest::newRow("failing update") << true << false << int(Kill);
    QTest::newRow("failing update, named files") << true << true << int(Kill);
    QTest::newRow("update, disk full at the next start") << false << false << int(KillFullAtStart);
    QTest::newRow("update filling the disk") << false << false << int(Fill);
}

// Kx 1.0 is updated to Kx 2.0, another product under the same registration name, and the
// update is killed at each call in turn, or finds the disk full from there on. Whatever
// the call, what the next reader with room finds is Kx 1.0 as it was, or Kx 2.0 as an
// update that ran to its end leaves it, with Kx 1.0 removed; the user's files stay, and
// nothing else stays. On a full disk (the machine's hive, with other software's values,
// larger than the room) an update that fails leaves everything as it was at once; one
// that stands answers 0 and leaves the removal of Kx 1.0 that the registry could not
// take to the next operation; a reader that finds the disk full at the machine's start
// leaves what it cannot complete to the next one.
void tst_MsiInterrupted::killedUpdate()
{
    QFETCH(bool, updateFails);
    QFETCH(bool, named);
    QFETCH(int, fault);

    const bool full = fault != Kill;
    freshMachine(updateFails, full);
    const QMap<QString, QByteArray> before = machineState();
    int calls = 0;
    const int status = runUpdate(0, Kill, named, &calls);
    if (status == CannotTrace)
        QSKIP("killatcall cannot trace a program here (ptrace refused)");
    QCOMPARE(status, updateFails ? int(ERROR_INSTALL_FAILURE & 0xff) : 0);
    const QMap<QString, QByteArray> updated = machineState();
    if (updateFails)
        QVERIFY2(updated == before, qPrintable(difference(updated, before)));
    else
        QVERIFY(MsiEngine::isInstalled(NewCode) && !MsiEngine::isInstalled(OldCode));
    QVERIFY(calls > 10);

    // The next reader: alternately a query of the installer, and the machine's start (a
    // new process) reading the registry.
    auto nextReader = [](int at) {
        if (at % 2) {
            MsiEngine::isInstalled(OldCode);
        } else {
            MachineRoot::reset();
            regValue(QLatin1String(InstalledProductsKey), QStringLiteral("Kx"));
        }
    };
    int unfinished = 0; // the calls after which a removal was left to the next reader
    for (int at = 1; at <= calls; ++at) {
        const QString point = QStringLiteral("%1 at call %2 of %3").arg(fault == Fill ? "disk full" : "killed").arg(at).arg(calls);
        freshMachine(updateFails, full);
        const int result = runUpdate(at, Fault(fault), named);
        if (fault == Fill) {
            const QMap<QString, QByteArray> now = machineState();
            if (result == int(ERROR_INSTALL_FAILURE & 0xff)) {
                QVERIFY2(now == before, qPrintable(point + QStringLiteral(": ") + difference(now, before)));
            } else {
                QVERIFY2(result == 0, qPrintable(point + QStringLiteral(": exit status %1").arg(result)));
                QVERIFY2(regValue(QLatin1String(InstalledProductsKey), QStringLiteral("Kx")) == NewCode, qPrintable(point));
                if (now != updated) {
                    ++unfinished;
                    QVERIFY2(readAll(MsiEngine::eventLogPath()).contains("Product: Product Kx -- Removal failed."),
                             qPrintable(point));
                }
            }
        } else {
            QCOMPARE(result, Killed);
        }
        if (fault == KillFullAtStart) {
            FileSizeLimit noRoom(Room);
            QVERIFY(noRoom.isSet());
            nextReader(at);
            const QMap<QString, QByteArray> now = machineState();
            unfinished += now != before && now != updated;
        }
        nextReader(at);
        const QMap<QString, QByteArray> after = machineState();
        const bool rolledBack = after == before;
        QVERIFY2(rolledBack || after == updated, qPrintable(point + QStringLiteral(": ") + difference(after, before)));
        if (fault == Fill)
            QCOMPARE(rolledBack, result != 0);
        // Taken back, the update runs again as if it had never been tried.
        if (rolledBack && !updateFails) {
            QCOMPARE(MsiEngine::install(m_newPackage, QString()), 0u);
            const QMap<QString, QByteArray> again = machineState();
            QVERIFY2(again == updated, qPrintable(point + QStringLiteral(", run again: ") + difference(again, updated)));
        }
    }
    // The full disk met the update where it mattered.
    if (full)
        QVERIFY(unfinished > 0);
}

QTEST_GUILESS_MAIN(tst_MsiInterrupted)
#include "tst_msiinterrupted.moc"
