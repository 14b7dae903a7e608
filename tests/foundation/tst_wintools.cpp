/*
 * Tests the Windows helper functions against a simulated machine: each case writes a machine
 * profile with setMachineProfile, calls a WinTools function and checks its result or its effect on
 * files, processes and the log. init resets the profile before every test, so each row sets only
 * the keys it needs. Functions that start cacls, taskkill or tskill are checked through file modes
 * and process states under the machine root, with copies outside it that must stay unchanged.
 * initTestCase must run first, because it opens the log that unsupportedWindowsLogged reads.
 */
#include "entrystat.h"
#include "logfile.h"
#include "registrysettings.h"
#include "testmachine.h"
#include "winapi.h"
#include "wintools.h"

#include <QtTest>

#include <sys/stat.h>

namespace {
// INI-style machine profiles: section headers in brackets, then key=value lines. The XP Home
// profile differs from XP Professional only in its SuiteMask line, as the "XP Professional" row
// shows.
const QString Win7 = "[Version]\nMajor=6\nMinor=1\nBuild=7601\nServicePack=Service Pack 1\nServicePackMajor=1\n"
                     "ProductType=1\n[System]\nProductInfo=1\nArchitecture=AMD64\nWow64=true\n";
const QString XPHome = "[Version]\nMajor=5\nMinor=1\nBuild=2600\nServicePack=Service Pack 3\nServicePackMajor=3\n"
                       "SuiteMask=0x0200\nProductType=1\n[System]\nArchitecture=INTEL\nWow64=false\n";
// Memory profile template whose %1 is the total physical memory in bytes.
const QString MB = "[Memory]\nTotalPhysical=%1\n";



// Ends a started process copy. A null pointer or a process that already ended is left alone;
// otherwise it waits at most 5 seconds after the kill.
void stop(QProcess *process)
{
    if (process && process->state() != QProcess::NotRunning) {
        process->kill();
        process->waitForFinished(5000);
    }
}
}

// Each slot with a matching _data slot runs once per row of that table.
class TestWinTools : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void osDisplayName_data();
    void osDisplayName();
    void unsupportedWindowsLogged();
    void isUserAdmin_data();
    void isUserAdmin();
    void missingSecurityFunctionsEndTheProcess_data();
    void missingSecurityFunctionsEndTheProcess();
    void checkRequirements_data();
    void checkRequirements();
    void registryValues();
    void defaultInstallRoot_data();
    void defaultInstallRoot();
    void freeSpace();
    void specialFolders();
    void dataFolderCreatedOpenToUsers();
    void grantUsersChange_data();
    void grantUsersChange();
    void killProductProcesses_data();
    void killProductProcesses();

private:
    // Full path of this run's WinTools log file, set in initTestCase.
    QString logPath;
};

void TestWinTools::initTestCase()
{
    // The log must be created before its name is looked up; if no file matches, value(0) is empty
    // and logPath is just the log folder path.
    QVERIFY(LogFile::instance("WinTools"));
    logPath = WinTools::DataFolder() + "/log/"
            + QDir(WinTools::DataFolder() + "/log").entryList({"WinTools_*.log"}).value(0);
}

void TestWinTools::init()
{
    // An empty profile restores the default machine, so a profile set by one test never carries
    // over to the next.
    QVERIFY(setMachineProfile(QString()));
}

void TestWinTools::osDisplayName_data()
{
    QTest::addColumn<QString>("profile");
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("xpHome");

    // Expected names are compared character for character, so blanks and missing blanks in them,
    // as in "Pack 1(build", are exactly what OSDisplayName returns. Rows that give only some keys
    // expect the default machine's values for the rest: Windows 7 Ultimate, 64-bit, build 7601.
    QTest::newRow("7 Ultimate SP1 64-bit") << Win7 << "Microsoft Windows 7 Ultimate Edition, 64-bit Service Pack 1(build 7601)" << false;
    QTest::newRow("XP Home SP3") << XPHome << "Microsoft Windows XP Home Edition Service Pack 3(build 2600)" << true;
    QTest::newRow("XP Professional") << QString(XPHome).replace("SuiteMask=0x0200", "SuiteMask=0")
                                     << "Microsoft Windows XP Professional Service Pack 3(build 2600)" << false;
    QTest::newRow("6.2 unknown product type") << "[Version]\nMajor=6\nMinor=2\nBuild=9200\nServicePack=\nServicePackMajor=0\n"
                                                 "[System]\nProductInfo=48\nArchitecture=AMD64\n"
                                              << "Microsoft Windows 8 , 64-bit(build 9200)" << false;
    QTest::newRow("6.3 has no Windows name") << "[Version]\nMajor=6\nMinor=3\nBuild=9600\nServicePack=\nServicePackMajor=0\n"
                                                "[System]\nProductInfo=4\n"
                                             << "Microsoft Enterprise Edition, 64-bit(build 9600)" << false;
    QTest::newRow("10 has no Windows name") << "[Version]\nMajor=10\nMinor=0\nBuild=19041\nServicePack=\nServicePackMajor=0\n"
                                            << "Microsoft (build 19041)" << false;
    QTest::newRow("2008 server 32-bit") << "[Version]\nMajor=6\nMinor=0\nBuild=6001\nProductType=3\n"
                                           "[System]\nProductInfo=8\nArchitecture=INTEL\nWow64=false\n"
                                        << "Microsoft Windows Server 2008 Datacenter Edition, 32-bit Service Pack 1(build 6001)" << false;
    QTest::newRow("2008 R2 core") << "[Version]\nMajor=6\nMinor=1\nProductType=3\n[System]\nProductInfo=14\n"
                                  << "Microsoft Windows Server 2008 R2 Enterprise Edition(core installation), 64-bit Service Pack 1(build 7601)" << false;
    // With GetNativeSystemInfo missing, the same 64-bit default machine is named 32-bit.
    QTest::newRow("no native system info under WOW64") << "[Functions]\nGetNativeSystemInfo=missing\n"
                                                        << "Microsoft Windows 7 Ultimate Edition, 32-bit Service Pack 1(build 7601)" << false;
    QTest::newRow("storage server with other suite bits") << "[Version]\nMajor=5\nMinor=2\nBuild=3790\nServicePack=Service Pack 2\n"
                                                             "ServicePackMajor=2\nSuiteMask=0x2002\nProductType=3\n[System]\nArchitecture=INTEL\nWow64=false\n"
                                                          << "Microsoft Windows Server 2003, Enterprise Edition Service Pack 2(build 3790)" << false;
    QTest::newRow("storage server alone") << "[Version]\nMajor=5\nMinor=2\nBuild=3790\nServicePack=\nServicePackMajor=0\n"
                                             "SuiteMask=0x2000\nProductType=3\n[System]\nArchitecture=INTEL\nWow64=false\n"
                                          << "Microsoft Windows Storage Server 2003Standard Edition(build 3790)" << false;
    QTest::newRow("2003 R2 x64 datacenter") << "[Version]\nMajor=5\nMinor=2\nBuild=3790\nServicePack=\nServicePackMajor=0\n"
                                               "SuiteMask=0x0080\nProductType=3\n[System]\nServerR2=1\nArchitecture=AMD64\n"
                                            << "Microsoft Windows Server 2003 R2, Datacenter x64 Edition(build 3790)" << false;
    QTest::newRow("XP x64") << "[Version]\nMajor=5\nMinor=2\nBuild=3790\nServicePack=\nServicePackMajor=0\nProductType=1\n"
                               "[System]\nArchitecture=AMD64\n"
                            << "Microsoft Windows XP Professional x64 Edition(build 3790)" << false;
    QTest::newRow("2000 Advanced Server") << "[Version]\nMajor=5\nMinor=0\nBuild=2195\nServicePack=Service Pack 4\n"
                                             "ServicePackMajor=4\nSuiteMask=0x0002\nProductType=3\n"
                                          << "Microsoft Windows 2000 Advanced Server Service Pack 4(build 2195)" << false;
    // With no service pack text but a pack number of 2, the name shows "SP2"; the next row shows
    // that a number of 5 adds nothing.
    QTest::newRow("pack number without text") << "[Version]\nServicePack=\nServicePackMajor=2\n"
                                              << "Microsoft Windows 7 Ultimate Edition, 64-bit SP2(build 7601)" << false;
    QTest::newRow("pack 5 without text") << "[Version]\nServicePack=\nServicePackMajor=5\n"
                                         << "Microsoft Windows 7 Ultimate Edition, 64-bit (build 7601)" << false;
    QTest::newRow("version query fails") << "[Version]\nQueryFails=true\n" << QString() << false;
    QTest::newRow("NT 4") << "[Version]\nMajor=4\nMinor=0\n" << QString() << false;
    QTest::newRow("not NT") << "[Version]\nPlatformId=1\n" << QString() << false;
}

void TestWinTools::osDisplayName()
{
    QFETCH(QString, profile);
    QFETCH(QString, name);
    QFETCH(bool, xpHome);

    QVERIFY(setMachineProfile(profile));
    QCOMPARE(WinTools::OSDisplayName(), name);
    QCOMPARE(WinTools::OSDisplayName().isNull(), name.isNull());
    QCOMPARE(WinTools::IsXPHome(), xpHome);
}

void TestWinTools::unsupportedWindowsLogged()
{
    QVERIFY(setMachineProfile("[Version]\nMajor=4\n"));
    // The size before the call marks where the new log text begins, so older entries are skipped.
    const qint64 before = QFileInfo(logPath).size();
    wchar_t name[256];
    QVERIFY(!WinTools::BuildOSDisplayName(name));
    // On failure the buffer is still set to an empty string.
    QCOMPARE(name[0], L'\0');
    QFile log(logPath);
    QVERIFY(log.open(QIODevice::ReadOnly) && log.seek(before));
    // The first 13 bytes of the new entry are left out of the comparison; the rest must match
    // exactly, including the blank line at the end.
    QCOMPARE(log.readAll().mid(13), QByteArray("QtWarning\tUtil       -- This version of Windows is not supported.\n\n"));
}

void TestWinTools::isUserAdmin_data()
{
    QTest::addColumn<QString>("profile");
    QTest::addColumn<bool>("isAdmin");

    QTest::newRow("direct member") << "[User]\nAdministrator=direct\n" << true;
    QTest::newRow("through the linked token") << "[User]\nAdministrator=linked\n" << true;
    // A linked-token administrator counts only outside XP: the same setting on the XP Home profile
    // gives false.
    QTest::newRow("linked token on XP") << XPHome + "[User]\nAdministrator=linked\n" << false;
    QTest::newRow("no member") << "[User]\nAdministrator=none\n" << false;
    // When the membership query fails, IsUserAdmin still returns 0 and reports the user as not an
    // admin.
    QTest::newRow("no logon session") << "[User]\nAdministrator=fails-1312\n" << false;
    QTest::newRow("privilege not held") << "[User]\nAdministrator=fails-1314\n" << false;
}

void TestWinTools::isUserAdmin()
{
    QFETCH(QString, profile);
    QFETCH(bool, isAdmin);

    QVERIFY(setMachineProfile(profile));
    // Starting from the opposite value proves that IsUserAdmin wrote its result.
    bool admin = !isAdmin;
    QCOMPARE(WinTools::IsUserAdmin(&admin), 0);
    QCOMPARE(admin, isAdmin);
}

void TestWinTools::missingSecurityFunctionsEndTheProcess_data()
{
    QTest::addColumn<QString>("profile");
    QTest::newRow("no CheckTokenMembership") << "[Functions]\nCheckTokenMembership=missing\n";
    QTest::newRow("no CreateWellKnownSid") << "[Functions]\nCreateWellKnownSid=missing\n";
}

void TestWinTools::missingSecurityFunctionsEndTheProcess()
{
    QFETCH(QString, profile);
    QVERIFY(setMachineProfile(profile));
    // An older Helper log is removed so that exactly one Helper log, the one from this run, is
    // found afterwards.
    QDir(WinTools::DataFolder() + "/log").remove(QDir(WinTools::DataFolder() + "/log").entryList({"Helper_*"}).value(0));

    // The check runs in a separate helper process because a missing security function ends that
    // process; it is expected to exit with code 9.
    QCOMPARE(runHelper({"isadmin"}), 9);
    const QStringList files = QDir(WinTools::DataFolder() + "/log").entryList({"Helper_*.log"});
    QCOMPARE(files.size(), 1);
    QFile log(WinTools::DataFolder() + "/log/" + files.first());
    QVERIFY(log.open(QIODevice::ReadOnly));
    QVERIFY(log.readAll().endsWith("QtCritical\tUtil       -- Some crazy condition was met, EXITING THE APP!!!\n"));
}

void TestWinTools::checkRequirements_data()
{
    QTest::addColumn<QString>("profile");
    QTest::addColumn<QStringList>("errors");

    // The limit lies between these two rows: 232 << 20 = 243269632 bytes reports NoRamMemory,
    // while 233 << 20 = 244318208 bytes passes.
    QTest::newRow("232 MB") << MB.arg(232 << 20) << QStringList({"NoRamMemory"});
    QTest::newRow("233 MB") << MB.arg(233 << 20) << QStringList();
    QTest::newRow("233 MB, not admin") << MB.arg(233 << 20) + "[User]\nAdministrator=none\n" << QStringList({"NoAdminUser"});
    // When both checks fail, NoAdminUser comes before NoRamMemory.
    QTest::newRow("both") << MB.arg(64 << 20) + "[User]\nAdministrator=none\n" << QStringList({"NoAdminUser", "NoRamMemory"});
}

// The offscreen screen is 800 x 600, so the screen warning comes every time; the screen
// sizes at the limit are tested on real X screens (tst_requirements).
void TestWinTools::checkRequirements()
{
    QFETCH(QString, profile);
    QFETCH(QStringList, errors);

    QVERIFY(setMachineProfile(profile));
    QStringList foundErrors;
    QStringList warnings;
    // CheckRequirements returns false even when it finds no errors, as in the 233 MB row, because
    // the screen warning is always present here.
    QVERIFY(!WinTools::CheckRequirements(&foundErrors, &warnings));
    QCOMPARE(foundErrors, errors);
    QCOMPARE(warnings, QStringList({"NoScreenRes"}));
}

void TestWinTools::registryValues()
{
    // Before the key is written, both values are empty strings.
    QCOMPARE(WinTools::InstalledLocale(), QString(""));
    QCOMPARE(WinTools::InstallLocation(), QString(""));
    RegistrySettings key("HKEY_LOCAL_MACHINE\\SOFTWARE\\Veltrane");
    key.setValue("Locale", "fr_FR");
    key.setValue("InstallLocation", "C:\\Program Files\\Veltrane\\Quenlo");
    QCOMPARE(WinTools::InstalledLocale(), QString("fr_FR"));
    QCOMPARE(WinTools::InstallLocation(), QString("C:\\Program Files\\Veltrane\\Quenlo"));
}

void TestWinTools::defaultInstallRoot_data()
{
    QTest::addColumn<QString>("profile");
    QTest::addColumn<int>("csidl");

    // A WOW64 machine installs under the x86 program files folder. When IsWow64Process is missing,
    // the plain program files folder is used even though the profile says Wow64=true.
    QTest::newRow("64-bit Windows") << "[System]\nWow64=true\n" << CSIDL_PROGRAM_FILESX86;
    QTest::newRow("32-bit Windows") << "[System]\nWow64=false\nArchitecture=INTEL\n" << CSIDL_PROGRAM_FILES;
    QTest::newRow("no IsWow64Process") << "[System]\nWow64=true\n[Functions]\nIsWow64Process=missing\n" << CSIDL_PROGRAM_FILES;
}

void TestWinTools::defaultInstallRoot()
{
    QFETCH(QString, profile);
    QFETCH(int, csidl);
    QVERIFY(setMachineProfile(profile));
    // The root always ends with a slash after the company folder.
    QCOMPARE(WinTools::DefaultInstallRoot(), MachineRoot::specialFolder(csidl) + "/Veltrane/");
}

void TestWinTools::freeSpace()
{
    // The profile gives 314572800 bytes free, which is 314572800 / 1024 = 307200 KB.
    QVERIFY(setMachineProfile("[Disk]\nFreeBytes=314572800\n"));
    const QString folder = QDir::tempPath() + "/space/not/yet";
    // Asking for exactly the free amount fails and asking for one byte less succeeds, so more must
    // be free than requested. The call also creates the missing folder, as the next check shows.
    QVERIFY(!WinTools::HasFreeSpace(folder, 314572800));
    QVERIFY(QFileInfo(folder).isDir());
    QVERIFY(WinTools::HasFreeSpace(folder, 314572799));
    QCOMPARE(WinTools::FreeSpaceKB(folder), qint64(307200));
    // A path that does not exist reports 0 KB rather than an error.
    QCOMPARE(WinTools::FreeSpaceKB(folder + "/missing"), qint64(0));
}

void TestWinTools::specialFolders()
{
    QCOMPARE(WinTools::SpecialFolderPath(CSIDL_COMMON_APPDATA), MachineRoot::specialFolder(CSIDL_COMMON_APPDATA));
    // A folder id that the machine does not know gives a null string.
    QVERIFY(WinTools::SpecialFolderPath(99).isNull());
    QVERIFY(setMachineProfile("[User]\nUsersGroupName=Benutzer\n"));
    QCOMPARE(WinTools::UsersGroupName(), QString("Benutzer"));
}

// The commands started without waiting (cacls) have ended: this process has no child left.
bool commandsEnded()
{
    // On Linux each thread lists its own child process ids in /proc/self/task/<tid>/children, so
    // every thread must be checked. A file that cannot be opened is skipped.
    const QStringList tasks = QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &task : tasks) {
        QFile children(QStringLiteral("/proc/self/task/%1/children").arg(task));
        if (children.open(QIODevice::ReadOnly) && !children.readAll().trimmed().isEmpty())
            return false;
    }
    return true;
}

void TestWinTools::dataFolderCreatedOpenToUsers()
{
    const QString data = MachineRoot::specialFolder(CSIDL_COMMON_APPDATA) + "/Veltrane/Quenlo";
    // removeRecursively also returns true when the folder is already gone, so this holds on a
    // clean machine.
    QVERIFY(QDir(data).removeRecursively());

    // Open to all users as /tmp is: each user's entries there stay that user's.
    QCOMPARE(WinTools::DataFolder(), data);
    // DataFolder creates the folder on its first call.
    QVERIFY(QFileInfo(data).isDir());
    QCOMPARE(QFile::permissions(data) & QFile::WriteOther, QFile::WriteOther);
    // 01777 means read, write and execute for all, plus the sticky bit, matching the
    // write-for-others check above.
    QCOMPARE(modeOf(data), 01777u);
    // cacls runs on its own.
    QTRY_VERIFY_WITH_TIMEOUT(commandsEnded(), 10000);

    // An existing folder is left as it is.
    QVERIFY(QFile::setPermissions(data, QFile::Permissions(0x755)));
    // A call with the folder already present must not start cacls again; the permissions set above
    // (0x755, mode 0755) keep others without write access.
    QCOMPARE(WinTools::DataFolder(), data);
    QTRY_VERIFY_WITH_TIMEOUT(commandsEnded(), 10000);
    QCOMPARE(QFile::permissions(data) & QFile::WriteOther, QFile::Permissions());
}

void TestWinTools::grantUsersChange_data()
{
    QTest::addColumn<QString>("group");
    QTest::newRow("Users") << "Users";
    // A group name with a blank checks that it reaches cacls as one argument.
    QTest::newRow("group with a blank") << "Domain Users";
}

// Change rights open the folders to all as /tmp is, and the files for reading only.
void TestWinTools::grantUsersChange()
{
    QFETCH(QString, group);
    QVERIFY(setMachineProfile("[User]\nUsersGroupName=" + group + "\n"));
    const QString folder = MachineRoot::specialFolder(CSIDL_PROGRAM_FILES) + "/Veltrane Test/" + group;
    const QString file = folder + "/below/file.txt";
    QVERIFY(QDir().mkpath(folder + "/below"));
    QFile f(file);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.close();
    // Qt's permission flags are hex, not octal: 0x600 sets owner read and write, which is mode
    // 0600.
    QVERIFY(QFile::setPermissions(file, QFile::Permissions(0x600)));

    // GrantUsersChange does not wait for cacls, so the test waits until no child process is left
    // before reading modes.
    WinTools::GrantUsersChange(folder);
    QTRY_VERIFY_WITH_TIMEOUT(commandsEnded(), 10000);
    // The file gains read for group and others (0600 becomes 0644); every folder becomes 01777.
    QCOMPARE(modeOf(file), 0644u);
    QCOMPARE(modeOf(folder), 01777u);
    QCOMPARE(modeOf(folder + "/below"), 01777u);
}

void TestWinTools::killProductProcesses_data()
{
    QTest::addColumn<QString>("profile");
    QTest::addColumn<QStringList>("names");

    // taskkill is given full image names; under XP Home tskill gets the names without ".exe".
    QTest::newRow("taskkill") << Win7 << QStringList({"Monitor.exe", "Quenlo.exe"});
    QTest::newRow("XP Home: tskill") << XPHome << QStringList({"Monitor", "Quenlo"});
}

// On XP Home the names without ".exe" show that tskill did the work: taskkill matches
// whole image names only.
void TestWinTools::killProductProcesses()
{
    QFETCH(QString, profile);
    QFETCH(QStringList, names);
    QVERIFY(setMachineProfile(profile));

    // Copies started under the x86 program files product folder must be stopped; copies with the
    // same names in the temp folder must keep running.
    const QString inside = MachineRoot::specialFolder(CSIDL_PROGRAM_FILESX86) + "/Veltrane/Quenlo/";
    const QString outside = QDir::tempPath() + "/outside/";
    QList<QProcess *> insiders;
    QList<QProcess *> outsiders;
    for (const QString &name : names) {
        insiders.append(startProcessCopy(inside + name, this));
        outsiders.append(startProcessCopy(outside + name, this));
        // If either copy fails to start, the test ends here; copies already started are still
        // ended by process ownership through this.
        QVERIFY(insiders.last() && outsiders.last());
    }

    // Process states are checked after the call; outsiders are read only once because they must
    // still be running at that moment.
    WinTools::KillProductProcesses();
    for (QProcess *process : insiders)
        QTRY_COMPARE_WITH_TIMEOUT(process->state(), QProcess::NotRunning, 10000);
    for (QProcess *process : outsiders)
        QCOMPARE(process->state(), QProcess::Running);

    // Insiders that have already ended are skipped by stop; outsiders are killed so no process
    // outlives the test.
    for (QProcess *process : insiders + outsiders)
        stop(process);
}

// QTEST_MAIN, rather than the GUI-less form, provides the application object with the screen that
// the screen check in CheckRequirements measures.
QTEST_MAIN(TestWinTools)
#include "tst_wintools.moc"
