/*
 * Checks the PC-information lines that UpdateManager::LogPCInfo writes to the Updates log
 * category, under machine profiles set through setMachineProfile and with a registry value written
 * beforehand. lines() compares the whole ordered list of captured Updates lines against seven
 * expected ones, with memory and disk sizes given in kilobytes. categorySwitchedOff() turns the
 * Updates logging switch off in the system-wide settings and runs this test binary again as a
 * child process, which must log no PC-information line at all.
 */
#include "messagecapture.h"
#include "updatemanager.h"

#include "testmachine.h"
#include "machineroot.h"
#include "registrysettings.h"
#include "wintools.h"

#include <QProcess>
#include <QSettings>
#include <QtTest>

namespace {

// Key under which lines() writes or removes InstallLocation; the expected install-location line
// repeats the value written here.
const QString ProductKey = QStringLiteral("HKEY_LOCAL_MACHINE\\SOFTWARE\\Veltrane");

} // namespace

// The PC-information lines of the log. Runs on a 1024 x 768 screen.
class TestPCInfo : public QObject
{
    Q_OBJECT

private slots:
    void lines_data();
    void lines();
    void categorySwitchedOff();
};

void TestPCInfo::lines_data()
{
    QTest::addColumn<QString>("profile");
    QTest::addColumn<QString>("installLocation");
    QTest::addColumn<QString>("adminLine");
    QTest::addColumn<QString>("ramKb");
    QTest::addColumn<QString>("freeKb");

    // Kilobytes are bytes divided by 1024: 2147483648 / 1024 = 2097152 and 1073741824 / 1024 =
    // 1048576; in the next row 8589936639 / 1024 is 8388609 with 1023 left over, and 1023 bytes
    // give 0.
    QTest::newRow("administrator, location registered")
        << "[Memory]\nTotalPhysical=2147483648\n[Disk]\nFreeBytes=1073741824\n"
        << "C:\\Program Files (x86)\\Veltrane\\"
        << "PC Info: User is Admin" << "2097152" << "1048576";
    // Byte counts that are not whole kilobytes are rounded down.
    QTest::newRow("not administrator, nothing registered")
        << "[User]\nAdministrator=none\n[Memory]\nTotalPhysical=8589936639\n[Disk]\nFreeBytes=1023\n"
        << QString() << "PC Info: User is not Admin" << "8388609" << "0";
}

void TestPCInfo::lines()
{
    QFETCH(QString, profile);
    QFETCH(QString, installLocation);
    QFETCH(QString, adminLine);
    QFETCH(QString, ramKb);
    QFETCH(QString, freeKb);

    // Only an administrator may write HKLM: prepare the registry first.
    QVERIFY(setMachineProfile(QString()));
    // Written while the empty profile is in place; the row's profile, which may lack administrator
    // rights, is set only afterwards.
    RegistrySettings key(ProductKey);
    // An empty location removes the value, so the expected install-location line ends right after
    // its colon.
    if (installLocation.isEmpty())
        key.remove(QStringLiteral("InstallLocation"));
    else
        key.setValue(QStringLiteral("InstallLocation"), installLocation);
    // Stops the row before any logging if the registry write or removal did not succeed.
    QCOMPARE(key.status(), RegistrySettings::NoError);
    QVERIFY(setMachineProfile(profile));
    // Taken after the row's profile is in place, so the expected data-folder line uses the same
    // machine state as the logging call.
    const QString dataFolder = WinTools::DataFolder();

    MessageCapture capture;
    UpdateManager::LogPCInfo();

    const QStringList expected = {
        adminLine,
        QStringLiteral("PC Info: OS version: Microsoft Windows 7 Ultimate Edition, 64-bit Service Pack 1(build 7601)"),
        QStringLiteral("PC Info: Install location(Registry key): ") + installLocation,
        QStringLiteral("PC Info: Data folder: ") + dataFolder,
        QStringLiteral("PC Info: Available HD space: %1 Kb").arg(freeKb),
        QStringLiteral("PC Info: RAM memory size: %1 Kb").arg(ramKb),
        QStringLiteral("PC Info: screen size: 1026 x 770"),
    };
    // Compares the full ordered list, so an extra, missing or reordered Updates line fails the
    // row; lines of other categories are not compared.
    QCOMPARE(capture.categoryLines(QStringLiteral("Updates")), expected);
}

// The switch is read once, when the logging switches are first asked for, from the
// system-wide settings as they are then: a process of its own, started after the switch
// is written, checks that no PC-information line is written.
void TestPCInfo::categorySwitchedOff()
{
    // The parent run, without the variable, writes the switch and starts the child; the child,
    // with it set, skips this block and takes the check below.
    if (!qEnvironmentVariableIsSet("PCINFO_SWITCHED_OFF")) {
        QVERIFY(setMachineProfile(QString()));
        MachineRoot::redirectSystemSettings();
        QSettings settings(QSettings::IniFormat, QSettings::SystemScope, QStringLiteral("Veltrane/Quenlo"),
                           QStringLiteral("DorvicApp"));
        settings.setValue(QStringLiteral("Logging/Updates"), false);
        settings.sync();
        QCOMPARE(settings.status(), QSettings::NoError);

        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("PCINFO_SWITCHED_OFF"), QStringLiteral("1"));
        child.setProcessEnvironment(environment);
        // Merged channels let readAll hand both the child's standard output and its error output
        // to QVERIFY2 as the failure message.
        child.setProcessChannelMode(QProcess::MergedChannels);
        // Passing the slot name makes the child run only this test function.
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("categorySwitchedOff")});
        const bool ended = child.waitForFinished(60000);
        // Removed before QVERIFY2, which returns on failure, so the switch does not outlast this
        // test even when the child fails or times out.
        settings.remove(QStringLiteral("Logging/Updates"));
        settings.sync();
        QVERIFY2(ended && child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0,
                 child.readAll().constData());
        return;
    }

    MessageCapture capture;
    UpdateManager::LogPCInfo();
    // Every captured line is scanned, not only the Updates category, so no PC-information line may
    // appear under any category.
    for (const QString &line : capture.lines())
        QVERIFY2(!line.contains(QLatin1String("PC Info")), qPrintable(line));
}

QTEST_MAIN(TestPCInfo)
#include "tst_pcinfo.moc"
