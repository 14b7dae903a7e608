// The Windows-shaped calls answered from the machine profile: version record, run-time
// lookups, the administrator check's calls, account names, memory and free space.

#include "machinefixture.h"
#include "winsync.h"

#include <QProcess>
#include <QStorageInfo>
#include <QtTest>

#include <cstring>
#include <thread>

// Registers the profile's administrator state with Qt's meta-type system, so it can be held in a
// QVariant or used as a QTest data column.
Q_DECLARE_METATYPE(MachineProfile::AdminState)

class TestWinApi : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanupTestCase();
    void versionRecord();
    void versionQueryFails_data();
    void versionQueryFails();
    void systemInfo_data();
    void systemInfo();
    void procAddress_data();
    void procAddress();
    void administratorCheck_data();
    void administratorCheck();
    void accountNames();
    void hresultFromWin32_data();
    void hresultFromWin32();
    void memoryStatus();
    void freeSpace();
    void lastErrorIsPerThread();
    void namedMutexEndsWithItsHolder();
};

void TestWinApi::init()
{
    // Every test starts from the profile written from a null string, so settings from an earlier
    // test do not carry over.
    QVERIFY(writeProfile(QString()));
}

void TestWinApi::cleanupTestCase()
{
    // Leaves the profile as init leaves it once the last test has run; the result is not checked
    // because no test follows.
    writeProfile(QString());
}

void TestWinApi::versionRecord()
{
    QVERIFY(writeProfile("[Version]\nMajor=5\nMinor=1\nBuild=2600\nServicePack=Service Pack 3\n"
                         "ServicePackMajor=3\nSuiteMask=0x0200\nProductType=1\n"));
    OSVERSIONINFOEXW ex;
    // The 0xAB fill marks every byte, so a field the call does not write still reads 0xAB in each
    // byte afterwards.
    std::memset(&ex, 0xAB, sizeof(ex));
    ex.dwOSVersionInfoSize = sizeof(ex);
    QCOMPARE(GetVersionExW(&ex), TRUE);
    QCOMPARE(ex.dwMajorVersion, 5u);
    QCOMPARE(ex.dwMinorVersion, 1u);
    QCOMPARE(ex.dwBuildNumber, 2600u);
    QCOMPARE(ex.dwPlatformId, DWORD(VER_PLATFORM_WIN32_NT));
    QCOMPARE(QString::fromWCharArray(ex.szCSDVersion), QStringLiteral("Service Pack 3"));
    QCOMPARE(ex.wServicePackMajor, WORD(3));
    QCOMPARE(ex.wServicePackMinor, WORD(0));
    QCOMPARE(ex.wSuiteMask, VER_SUITE_PERSONAL);
    QCOMPARE(ex.wProductType, VER_NT_WORKSTATION);

    // The short record fills only its own fields.
    OSVERSIONINFOW basic;
    basic.dwOSVersionInfoSize = sizeof(basic);
    QCOMPARE(GetVersionExW(&basic), TRUE);
    QCOMPARE(basic.dwBuildNumber, 2600u);
    std::memset(&ex, 0xAB, sizeof(ex));
    // Naming the short size on the long record makes the call fill only the OSVERSIONINFOW part;
    // the extended fields after it must keep the fill.
    ex.dwOSVersionInfoSize = sizeof(OSVERSIONINFOW);
    QCOMPARE(GetVersionExW(&ex), TRUE);
    QCOMPARE(ex.dwMajorVersion, 5u);
    // 0xABAB is the fill pattern unchanged, which shows wServicePackMajor was not written.
    QCOMPARE(ex.wServicePackMajor, WORD(0xABAB));
}

void TestWinApi::versionQueryFails_data()
{
    QTest::addColumn<QString>("profile");
    QTest::addColumn<DWORD>("size");
    QTest::newRow("the profile says so") << "[Version]\nQueryFails=true\n" << DWORD(sizeof(OSVERSIONINFOEXW));
    // A size of zero is refused: the record size must match one of the two known records exactly.
    QTest::newRow("size not set") << "" << DWORD(0);
    // One byte more than OSVERSIONINFOEXW is refused too; a larger size is not accepted as a
    // longer record.
    QTest::newRow("size off by one") << "" << DWORD(sizeof(OSVERSIONINFOEXW) + 1);
}

void TestWinApi::versionQueryFails()
{
    QFETCH(QString, profile);
    QFETCH(DWORD, size);
    QVERIFY(writeProfile(profile));
    OSVERSIONINFOEXW ex{};
    ex.dwOSVersionInfoSize = size;
    // The record was zeroed, so a failing call must leave dwMajorVersion at 0 and set a nonzero
    // last error.
    QCOMPARE(GetVersionExW(&ex), FALSE);
    QVERIFY(GetLastError() != 0);
    QCOMPARE(ex.dwMajorVersion, 0u);
}

void TestWinApi::systemInfo_data()
{
    QTest::addColumn<QString>("profile");
    QTest::addColumn<WORD>("native");
    QTest::addColumn<WORD>("seen");
    QTest::addColumn<BOOL>("wow64");
    // With an empty profile the defaults describe a 32-bit process under WOW64: the native view is
    // AMD64, the process's own view is INTEL, and IsWow64Process says TRUE.
    QTest::newRow("32-bit process on 64-bit Windows") << "" << PROCESSOR_ARCHITECTURE_AMD64
                                                      << PROCESSOR_ARCHITECTURE_INTEL << TRUE;
    QTest::newRow("64-bit process") << "[System]\nWow64=false\n" << PROCESSOR_ARCHITECTURE_AMD64
                                    << PROCESSOR_ARCHITECTURE_AMD64 << FALSE;
    QTest::newRow("32-bit Windows") << "[System]\nArchitecture=INTEL\nWow64=false\n"
                                    << PROCESSOR_ARCHITECTURE_INTEL << PROCESSOR_ARCHITECTURE_INTEL << FALSE;
}

void TestWinApi::systemInfo()
{
    QFETCH(QString, profile);
    QFETCH(WORD, native);
    QFETCH(WORD, seen);
    QFETCH(BOOL, wow64);
    QVERIFY(writeProfile(profile));
    SYSTEM_INFO info{};
    GetNativeSystemInfo(&info);
    QCOMPARE(info.wProcessorArchitecture, native);
    GetSystemInfo(&info);
    QCOMPARE(info.wProcessorArchitecture, seen);
    // 2 is neither TRUE nor FALSE, so the comparison fails unless IsWow64Process writes the flag.
    BOOL flag = 2;
    QCOMPARE(IsWow64Process(GetCurrentProcess(), &flag), TRUE);
    QCOMPARE(flag, wow64);
}

void TestWinApi::procAddress_data()
{
    QTest::addColumn<QString>("module");
    QTest::addColumn<QByteArray>("function");
    QTest::addColumn<void *>("address");
    // The module names vary in case and in the ".dll" suffix; each spelling must reach the same
    // module.
    QTest::newRow("IsWow64Process") << "kernel32" << QByteArray("IsWow64Process")
                                    << reinterpret_cast<void *>(&IsWow64Process);
    QTest::newRow("GetNativeSystemInfo") << "kernel32.dll" << QByteArray("GetNativeSystemInfo")
                                         << reinterpret_cast<void *>(&GetNativeSystemInfo);
    QTest::newRow("GetProductInfo") << "KERNEL32.DLL" << QByteArray("GetProductInfo")
                                    << reinterpret_cast<void *>(&GetProductInfo);
    QTest::newRow("CheckTokenMembership") << "advapi32" << QByteArray("CheckTokenMembership")
                                          << reinterpret_cast<void *>(&CheckTokenMembership);
    QTest::newRow("CreateWellKnownSid") << "advapi32.dll" << QByteArray("CreateWellKnownSid")
                                        << reinterpret_cast<void *>(&CreateWellKnownSid);
    // The cast picks the SHGetFolderPathW with this exact signature, so its address is the one
    // compared.
    QTest::newRow("SHGetFolderPathW") << "shell32" << QByteArray("SHGetFolderPathW")
                                      << reinterpret_cast<void *>(
                                             static_cast<HRESULT (*)(HWND, int, HANDLE, DWORD, WCHAR *)>(&SHGetFolderPathW));
}

void TestWinApi::procAddress()
{
    QFETCH(QString, module);
    QFETCH(QByteArray, function);
    QFETCH(void *, address);
    // wide, from the fixture, turns the module name into the wide string GetModuleHandleW takes.
    const std::wstring name = wide(module);
    HMODULE handle = GetModuleHandleW(name.c_str());
    QVERIFY(handle);
    // The looked-up address must be the very function this test calls directly, not a copy or a
    // wrapper.
    QCOMPARE(reinterpret_cast<void *>(GetProcAddress(handle, function.constData())), address);
    // Names are exact, and a function lives in its own module only.
    QVERIFY(!GetProcAddress(handle, function.toLower().constData()));
    // A shell32 function is looked up in kernel32, and any other function in shell32; both lookups
    // must fail.
    QVERIFY(!GetProcAddress(GetModuleHandleW(module.startsWith("shell") ? L"kernel32" : L"shell32"),
                            function.constData()));

    // Marking the function as missing in the profile makes a later lookup fail even though the
    // module still loads.
    QVERIFY(writeProfile(QStringLiteral("[Functions]\n%1=missing\n").arg(QString::fromLatin1(function))));
    SetLastError(0);
    QVERIFY(!GetProcAddress(LoadLibraryW(name.c_str()), function.constData()));
    // LoadLibraryW adds a reference, which the FreeLibrary below releases.
    QCOMPARE(GetLastError(), DWORD(ERROR_PROC_NOT_FOUND));
    QCOMPARE(FreeLibrary(handle), TRUE);

    // user32 is not one of the modules answered here, so asking for it fails with
    // ERROR_MOD_NOT_FOUND.
    QVERIFY(!GetModuleHandleW(L"user32"));
    QCOMPARE(GetLastError(), DWORD(ERROR_MOD_NOT_FOUND));
}

void TestWinApi::administratorCheck_data()
{
    QTest::addColumn<QString>("state");
    QTest::addColumn<bool>("directMember");
    QTest::addColumn<DWORD>("linkedError");   // GetTokenInformation's error, 0 when it succeeds
    QTest::addColumn<bool>("linkedMember");
    QTest::newRow("direct member") << "direct" << true << DWORD(0) << true;
    QTest::newRow("member through the linked token") << "linked" << false << DWORD(0) << true;
    QTest::newRow("not a member") << "none" << false << DWORD(0) << false;
    QTest::newRow("no logon session") << "fails-1312" << false << DWORD(ERROR_NO_SUCH_LOGON_SESSION) << false;
    QTest::newRow("privilege not held") << "fails-1314" << false << DWORD(ERROR_PRIVILEGE_NOT_HELD) << false;
}

// The calls in the order an administrator check makes them.
void TestWinApi::administratorCheck()
{
    QFETCH(QString, state);
    QFETCH(bool, directMember);
    QFETCH(DWORD, linkedError);
    QFETCH(bool, linkedMember);
    QVERIFY(writeProfile(QStringLiteral("[User]\nAdministrator=%1\n").arg(state)));

    HMODULE advapi = LoadLibraryW(L"advapi32");
    // The functions are reached through GetProcAddress, not called by name.
    auto checkMembership = reinterpret_cast<LPFN_CHECKTOKENMEMBERSHIP>(GetProcAddress(advapi, "CheckTokenMembership"));
    auto createSid = reinterpret_cast<LPFN_CREATEWELLKNOWNSID>(GetProcAddress(advapi, "CreateWellKnownSid"));
    QVERIFY(checkMembership && createSid);

    HANDLE token = nullptr;
    QCOMPARE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token), TRUE);
    BYTE sid[SECURITY_MAX_SID_SIZE];
    // 8 bytes is too small for the Administrators SID, so the first call must fail with
    // ERROR_INSUFFICIENT_BUFFER.
    DWORD sidSize = 8;
    QCOMPARE(createSid(WinBuiltinAdministratorsSid, nullptr, sid, &sidSize), FALSE);
    QCOMPARE(GetLastError(), DWORD(ERROR_INSUFFICIENT_BUFFER));
    sidSize = sizeof(sid);
    QCOMPARE(createSid(WinBuiltinAdministratorsSid, nullptr, sid, &sidSize), TRUE);

    // 2 is neither TRUE nor FALSE, so the following check proves the membership flag was written.
    BOOL member = 2;
    // A null token asks about the caller's own token, as CheckTokenMembership does.
    QCOMPARE(checkMembership(nullptr, sid, &member), TRUE);
    QCOMPARE(member != FALSE, directMember);

    HANDLE linked = nullptr;
    DWORD length = 0;
    // The linked token is asked for only after the direct check; a state such as "fails-1312"
    // makes this call fail with the error in its name.
    const BOOL gotLinked = GetTokenInformation(token, TokenLinkedToken, &linked, sizeof(linked), &length);
    QCOMPARE(gotLinked, linkedError == 0 ? TRUE : FALSE);
    if (gotLinked) {
        // On success exactly one handle is written, and it is closed after its own membership
        // check.
        QCOMPARE(length, DWORD(sizeof(HANDLE)));
        QCOMPARE(checkMembership(linked, sid, &member), TRUE);
        QCOMPARE(member != FALSE, linkedMember);
        QCOMPARE(CloseHandle(linked), TRUE);
    } else {
        QCOMPARE(GetLastError(), linkedError);
    }
    QCOMPARE(CloseHandle(token), TRUE);
    // Closing the same token a second time must fail.
    QCOMPARE(CloseHandle(token), FALSE);
    // After the close, the handle is refused with ERROR_INVALID_HANDLE rather than answered.
    QCOMPARE(checkMembership(token, sid, &member), FALSE);   // a closed token
    QCOMPARE(GetLastError(), DWORD(ERROR_INVALID_HANDLE));

    // Everybody is in Users.
    sidSize = sizeof(sid);
    // The SID buffer is reused, so sidSize is set back to its full length before the call.
    QCOMPARE(createSid(WinBuiltinUsersSid, nullptr, sid, &sidSize), TRUE);
    QCOMPARE(checkMembership(nullptr, sid, &member), TRUE);
    QCOMPARE(member, TRUE);
}

void TestWinApi::accountNames()
{
    QVERIFY(writeProfile(QString::fromUtf8("[User]\nUsersGroupName=Użytkownicy\n")));
    PSID sid = nullptr;
    QCOMPARE(AllocateAndInitializeSid(&SECURITY_NT_AUTHORITY, 2, SECURITY_BUILTIN_DOMAIN_RID,
                                      DOMAIN_ALIAS_RID_USERS, 0, 0, 0, 0, 0, 0, &sid), TRUE);
    // The first call learns the sizes, in characters with the terminating zero.
    DWORD nameSize = 0;
    DWORD domainSize = 0;
    SID_NAME_USE use = SidTypeUser;
    // With null buffers and zero sizes the call fails, but it writes both needed sizes.
    QCOMPARE(LookupAccountSidW(nullptr, sid, nullptr, &nameSize, nullptr, &domainSize, &use), FALSE);
    QCOMPARE(GetLastError(), DWORD(ERROR_INSUFFICIENT_BUFFER));
    // 12 is the 11 characters of "Użytkownicy" plus the terminating zero; 8 below is the 7 of
    // "BUILTIN" plus one.
    QCOMPARE(nameSize, DWORD(12));
    QCOMPARE(domainSize, DWORD(8));

    std::vector<WCHAR> name(nameSize - 1);
    std::vector<WCHAR> domain(domainSize);
    // A name buffer one character short must fail and still report the full 12 needed.
    DWORD shortSize = nameSize - 1;
    DWORD fullDomain = domainSize;
    QCOMPARE(LookupAccountSidW(nullptr, sid, name.data(), &shortSize, domain.data(), &fullDomain, &use), FALSE);
    QCOMPARE(shortSize, DWORD(12));

    name.resize(nameSize);
    // With exact sizes the call fills both buffers and reports the SID as an alias, the kind a
    // local group has.
    QCOMPARE(LookupAccountSidW(nullptr, sid, name.data(), &nameSize, domain.data(), &domainSize, &use), TRUE);
    QCOMPARE(QString::fromWCharArray(name.data()), QString::fromUtf8("Użytkownicy"));
    QCOMPARE(QString::fromWCharArray(domain.data()), QStringLiteral("BUILTIN"));
    QCOMPARE(use, SidTypeAlias);
    // FreeSid gives back null when it frees the SID.
    QCOMPARE(FreeSid(sid), nullptr);

    // A SID nobody knows.
    QCOMPARE(AllocateAndInitializeSid(&SECURITY_NT_AUTHORITY, 1, 18, 0, 0, 0, 0, 0, 0, 0, &sid), TRUE);
    // The profile maps no name to this SID, so the lookup fails with ERROR_NONE_MAPPED even when
    // sizes are asked for.
    QCOMPARE(LookupAccountSidW(nullptr, sid, nullptr, &nameSize, nullptr, &domainSize, &use), FALSE);
    QCOMPARE(GetLastError(), DWORD(ERROR_NONE_MAPPED));
    FreeSid(sid);
}

void TestWinApi::hresultFromWin32_data()
{
    QTest::addColumn<long>("error");
    QTest::addColumn<quint32>("result");
    QTest::newRow("success") << 0L << 0u;
    // A positive error keeps its low 16 bits under 0x8007: 5 gives 0x80070005, and 1314 (0x522)
    // gives 0x80070522.
    QTest::newRow("access denied") << 5L << 0x80070005u;
    QTest::newRow("privilege not held") << 1314L << 0x80070522u;
    // 0x12345 loses its 0x10000 bit: only 0x2345 reaches the result.
    QTest::newRow("only the low 16 bits") << 0x12345L << 0x80072345u;
    // A negative value is already an HRESULT and passes through unchanged, as does 0.
    QTest::newRow("already an HRESULT") << long(int32_t(0x80004005)) << 0x80004005u;
}

void TestWinApi::hresultFromWin32()
{
    QFETCH(long, error);
    QFETCH(quint32, result);
    // The quint32 cast compares the bit pattern, not a signed value.
    QCOMPARE(quint32(HRESULT_FROM_WIN32(error)), result);
}

void TestWinApi::memoryStatus()
{
    QVERIFY(writeProfile("[Memory]\nTotalPhysical=243269632\n"));
    MEMORYSTATUSEX status{};
    status.dwLength = sizeof(status);
    // The record must be 64 bytes; a dwLength of 60 is refused below.
    QCOMPARE(sizeof(status), size_t(64));
    QCOMPARE(GlobalMemoryStatusEx(&status), TRUE);
    QCOMPARE(status.ullTotalPhys, DWORDLONG(243269632));
    QVERIFY(status.ullAvailPhys <= status.ullTotalPhys);
    // Any dwLength other than the record's size makes the call fail.
    status.dwLength = 60;
    QCOMPARE(GlobalMemoryStatusEx(&status), FALSE);
}

void TestWinApi::freeSpace()
{
    const QString root = MachineRoot::path();
    // The folder need not exist; the free space asked for is that of the volume it would be on.
    const std::wstring missing = wide(root + QLatin1String("/Program Files (x86)/Veltrane/not/yet"));
    const QStorageInfo volume(root);
    ULONGLONG available = 0;
    ULONGLONG total = 0;
    ULONGLONG free = 0;
    // Without a profile value the answer comes from the real volume under the machine root,
    // compared here with QStorageInfo.
    QCOMPARE(GetDiskFreeSpaceExW(missing.c_str(), &available, &total, &free), TRUE);
    QCOMPARE(total, ULONGLONG(volume.bytesTotal()));
    // The available figure may change between the two calls, so it only has to lie within 256 MiB
    // of QStorageInfo's.
    QVERIFY(qAbs(qint64(available) - volume.bytesAvailable()) < 256 * 1024 * 1024);
    QVERIFY(free >= available);
    // The total and free outputs are optional; null pointers for them still give success.
    QCOMPARE(GetDiskFreeSpaceExW(missing.c_str(), &available, nullptr, nullptr), TRUE);

    QVERIFY(writeProfile("[Disk]\nFreeBytes=314572800\n"));
    // The profile's FreeBytes sets both the available and the free figure to the same value.
    QCOMPARE(GetDiskFreeSpaceExW(missing.c_str(), &available, nullptr, &free), TRUE);
    QCOMPARE(available, ULONGLONG(314572800));
    QCOMPARE(free, ULONGLONG(314572800));

    SetLastError(0);
    // A drive letter outside the machine root is not known and fails with ERROR_FILE_NOT_FOUND.
    QCOMPARE(GetDiskFreeSpaceExW(L"Q:\\Data", &available, nullptr, nullptr), FALSE);
    QCOMPARE(GetLastError(), DWORD(ERROR_FILE_NOT_FOUND));
}

void TestWinApi::lastErrorIsPerThread()
{
    SetLastError(ERROR_ACCESS_DENIED);
    DWORD seenThere = 1;
    // The new thread must start with a last error of 0, not the main thread's value, and its own
    // SetLastError must not reach the main thread.
    std::thread other([&seenThere] {
        seenThere = GetLastError();
        SetLastError(ERROR_BADDB);
    });
    other.join();
    QCOMPARE(seenThere, DWORD(0));
    QCOMPARE(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
}

// A named mutex exists while a process holds it, and no longer once that process has
// ended, however it ended: also when it left its lock file empty.
void TestWinApi::namedMutexEndsWithItsHolder()
{
    // The lock file is left empty on purpose: an empty file must not count as a holder.
    const QString lockFile = MachineRoot::path() + QLatin1String("/Objects/uninstexe.lock");
    QVERIFY(QDir().mkpath(MachineRoot::path() + QLatin1String("/Objects")));
    QFile empty(lockFile);
    QVERIFY(empty.open(QIODevice::WriteOnly | QIODevice::Truncate));
    empty.close();

    // Creating and owning the mutex succeeds with ERROR_SUCCESS, so no holder was seen.
    HANDLE mine = CreateMutexW(nullptr, TRUE, L"UninstExe");
    QVERIFY(mine);
    QCOMPARE(GetLastError(), DWORD(ERROR_SUCCESS));
    QVERIFY(CloseMutexHandle(mine));

    // Another process holds it (flock on the same file), then is killed.
    QProcess holder;
    // --no-fork makes flock run sleep itself, so the process that holds the lock is the one killed
    // below.
    holder.start(QStringLiteral("flock"), {QStringLiteral("--no-fork"), lockFile, QStringLiteral("sleep"),
                                           QStringLiteral("60")});
    QVERIFY(holder.waitForStarted(10000));
    // The holder needs time to take the lock, so each probe is retried until it reports
    // ERROR_ALREADY_EXISTS; every probe closes its handle so the test itself never stays a holder.
    QTRY_VERIFY_WITH_TIMEOUT(([] {
                                 HANDLE other = CreateMutexW(nullptr, TRUE, L"UninstExe");
                                 const DWORD error = GetLastError();
                                 CloseMutexHandle(other);
                                 return error == DWORD(ERROR_ALREADY_EXISTS);
                             }()),
                             10000);
    // Killing the holder frees its lock without any clean shutdown.
    holder.kill();
    QVERIFY(holder.waitForFinished(10000));
    // A lower-case name finds the same mutex, so success here shows the killed process no longer
    // holds it.
    mine = CreateMutexW(nullptr, TRUE, L"uninstexe");
    QVERIFY(mine);
    QCOMPARE(GetLastError(), DWORD(ERROR_SUCCESS));
    QVERIFY(CloseMutexHandle(mine));
}

QTEST_GUILESS_MAIN(TestWinApi)
#include "tst_winapi.moc"
