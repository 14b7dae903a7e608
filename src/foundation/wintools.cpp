/*
 * Gathers the program's direct Windows API calls behind static WinTools functions: disk space,
 * shell folders, values under the product's registry key and the Uninstall key, the administrator
 * and requirement checks, stopping product processes, granting folder rights and building the
 * Windows version's display name. Functions looked up at run time go through lookUp, so a missing
 * module or export gives null and the caller picks a fallback or exits. External commands go
 * through startCommand, which neither waits nor reports, so KillMonitor, KillProductProcesses and
 * GrantUsersChange only start their commands. IsXPHome rebuilds the display name on each call, so
 * both kill functions query the version every time.
 */
#include "wintools.h"

#include "logcategories.h"
#include "productconstants.h"
#include "productfolders.h"
#include "registrysettings.h"
#include "winapi.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QProcess>
#include <QScreen>

#include <cstdlib>
#include <cwchar>
#include <string>
#include <vector>

const char *const WinTools::NoAdminUser = "NoAdminUser";
const char *const WinTools::NoRamMemory = "NoRamMemory";
const char *const WinTools::NoScreenRes = "NoScreenRes";

namespace {
const QString ProductKey = QStringLiteral("HKEY_LOCAL_MACHINE\\SOFTWARE\\Veltrane");
// Capacity in characters, terminator included, of the name buffer BuildOSDisplayName fills;
// OSDisplayName allocates exactly this much, and append never writes past it.
const int NameSize = 256;
// CheckRequirements compares total physical memory in megabytes, after a 10% allowance, against
// this.
const int MinimumMemoryMB = 256;
// With the 2-pixel allowance in CheckRequirements, a primary screen of 1022 by 766 still passes.
const int MinimumScreenWidth = 1024;
const int MinimumScreenHeight = 768;

// Cached address of IsWow64Process; written with the same value on every call.
LPFN_ISWOW64PROCESS isWow64ProcessFunction = nullptr;

// Log key of the Util category, under which this file's messages are written.
const QString &utilCategory()
{
    return LogCategories::instance()->key(LogCategories::Util);
}

// On Windows wchar_t is 16 bits, so the result holds the string's UTF-16 units, as the W functions
// of the API take them.
std::wstring wide(const QString &text)
{
    return text.toStdWString();
}

// Appends to a name buffer of NameSize characters; a longer name is cut.
void append(wchar_t *name, const wchar_t *text)
{
    // name must already be terminated, since the text goes after its current end. Example: at 250
    // characters, appending "(build 7601)" copies only 5 characters, leaving 255 plus the
    // terminator.
    size_t length = wcslen(name);
    while (*text && length < size_t(NameSize - 1))
        name[length++] = *text++;
    name[length] = L'\0';
}

const wchar_t *editionText(DWORD productType)
{
    // productType is the value GetProductInfo reports; 0, which BuildOSDisplayName keeps when that
    // function is missing, and any code not listed give an empty text, so no edition is appended.
    switch (productType) {
    case 1: return L"Ultimate Edition";
    case 2: return L"Home Basic Edition";
    case 3: return L"Home Premium Edition";
    case 4: return L"Enterprise Edition";
    case 6: return L"Business Edition";
    case 7: return L"Standard Edition";
    case 8: return L"Datacenter Edition";
    case 9: return L"Small Business Server";
    case 10: return L"Enterprise Edition";
    case 11: return L"Starter Edition";
    case 12: return L"Datacenter Edition(core installation)";
    case 13: return L"Standard Edition(core installation)";
    case 14: return L"Enterprise Edition(core installation)";
    case 15: return L"Enterprise Edition for Itanium-based Systems";
    case 17: return L"Web Server Edition";
    case 18: return L"Cluster Server Edition";
    case 25: return L"Small Business Server Premium Edition";
    default: return L"";
    }
}

// Windows Server 2003 editions by architecture and suite.
const wchar_t *server2003Edition(WORD architecture, WORD suite)
{
    // On Itanium only Datacenter or Enterprise suites have a name; otherwise nothing follows
    // "Windows Server 2003, ".
    if (architecture == PROCESSOR_ARCHITECTURE_IA64) {
        if (suite & VER_SUITE_DATACENTER)
            return L"Datacenter Edition for Itanium-based Systems";
        if (suite & VER_SUITE_ENTERPRISE)
            return L"Enterprise Edition for Itanium-based Systems";
        return L"";
    }
    if (architecture == PROCESSOR_ARCHITECTURE_AMD64) {
        if (suite & VER_SUITE_DATACENTER)
            return L"Datacenter x64 Edition";
        if (suite & VER_SUITE_ENTERPRISE)
            return L"Enterprise x64 Edition";
        return L"Standard x64 Edition";
    }
    // Checks run in order, so a suite mask with several bits takes the first matching name, e.g.
    // Compute Cluster over Datacenter.
    if (suite & VER_SUITE_COMPUTE_SERVER)
        return L"Compute Cluster Edition";
    if (suite & VER_SUITE_DATACENTER)
        return L"Datacenter Edition";
    if (suite & VER_SUITE_ENTERPRISE)
        return L"Enterprise Edition";
    if (suite & VER_SUITE_BLADE)
        return L"Web Edition";
    return L"Standard Edition";
}

template <typename Function>
Function lookUp(HMODULE module, const char *name)
{
    // A null module gives null without calling GetProcAddress, so callers test only the result.
    return module ? reinterpret_cast<Function>(GetProcAddress(module, name)) : nullptr;
}
}

bool WinTools::HasFreeSpace(const QString &path, int bytes)
{
    // The folder is created first so that GetDiskFreeSpaceExW is given a path that exists; if
    // mkpath fails, that call fails too and gives false.
    QDir().mkpath(path);
    ULONGLONG freeBytes = 0;
    // freeBytes receives the bytes available to the calling user, which quotas can make smaller
    // than the disk's free space.
    if (!GetDiskFreeSpaceExW(wide(path).c_str(), &freeBytes, nullptr, nullptr))
        return false;
    // Strict comparison: exactly bytes free gives false. A negative count, widened to qint64 and
    // then made unsigned, becomes a value freeBytes can never exceed.
    return freeBytes > ULONGLONG(qint64(bytes));
}

qint64 WinTools::FreeSpaceKB(const QString &path)
{
    // Unlike HasFreeSpace, this does not create the folder.
    if (!QDir(path).exists())
        return 0;
    ULONGLONG freeBytes = 0;
    if (!GetDiskFreeSpaceExW(wide(path).c_str(), &freeBytes, nullptr, nullptr))
        return 0;
    // Shifting by 10 divides by 1024 and drops the rest, e.g. 1535 free bytes give 1 KB.
    return qint64(freeBytes >> 10);
}

QString WinTools::SpecialFolderPath(int csidl)
{
    WCHAR path[MAX_PATH] = {};
    // Only a negative HRESULT counts as failure; the buffer is zeroed first, so a success that
    // wrote nothing gives an empty string.
    if (SHGetFolderPathW(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, path) < 0)
        return QString();
    return QString::fromWCharArray(path);
}

QString WinTools::InstalledLocale()
{
    return RegistrySettings(ProductKey).value(QStringLiteral("Locale")).toString();
}

QString WinTools::InstallLocation()
{
    return RegistrySettings(ProductKey).value(QStringLiteral("InstallLocation")).toString();
}

bool WinTools::InstalledProductVersion(const QString &productCode, QString *version)
{
    // Cleared first, so every false return, and a true one without DisplayVersion, leaves version
    // empty.
    version->clear();
    // One key below Uninstall: an empty code would name the Uninstall key itself.
    if (productCode.isEmpty() || productCode.contains(QLatin1Char('\\')) || productCode.contains(QChar(0)))
        return false;
    const std::wstring path = wide(QStringLiteral("SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\")
                                   + productCode);
    HKEY key = nullptr;
    // No KEY_WOW64 flag is passed, so a 32-bit process is shown the 32-bit view of SOFTWARE under
    // WOW64 redirection.
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return false;
    // The value is read from the key as it was opened: the size asked first fits.
    DWORD size = 0;
    if (RegQueryValueExW(key, L"DisplayVersion", nullptr, nullptr, nullptr, &size) == ERROR_SUCCESS) {
        // One extra zeroed character after size bytes keeps the text terminated even when the
        // stored value lacks its own terminator; e.g. size 12 gives 7 characters.
        std::vector<WCHAR> text(size / sizeof(WCHAR) + 1, 0);
        DWORD bytes = DWORD(text.size() * sizeof(WCHAR));
        // wcsnlen stops at the first zero within the buffer, so a value with an embedded zero is
        // cut there.
        if (RegQueryValueExW(key, L"DisplayVersion", nullptr, nullptr, reinterpret_cast<BYTE *>(text.data()), &bytes)
            == ERROR_SUCCESS)
            *version = QString::fromWCharArray(text.data(), int(wcsnlen(text.data(), text.size())));
    }
    RegCloseKey(key);
    // True means the key exists, whether or not DisplayVersion could be read.
    return true;
}

QString WinTools::DefaultInstallRoot()
{
    // wow64 stays FALSE when IsWow64Process is missing or fails, so the native program-files
    // folder is used.
    isWow64ProcessFunction = lookUp<LPFN_ISWOW64PROCESS>(GetModuleHandleW(L"kernel32"), "IsWow64Process");
    BOOL wow64 = FALSE;
    if (isWow64ProcessFunction && !isWow64ProcessFunction(GetCurrentProcess(), &wow64))
        wow64 = FALSE;
    // In a 32-bit process on 64-bit Windows wow64 is TRUE and the x86 program-files folder is
    // chosen; a failed lookup gives an empty path, leaving only separator, "Veltrane", separator.
    const QString programFiles = SpecialFolderPath(wow64 ? CSIDL_PROGRAM_FILESX86 : CSIDL_PROGRAM_FILES);
    return programFiles + QDir::separator() + QStringLiteral("Veltrane") + QDir::separator();
}

int WinTools::IsUserAdmin(bool *isAdmin)
{
    *isAdmin = false;

    HMODULE advapi = LoadLibraryW(L"advapi32");
    const auto checkTokenMembership = lookUp<LPFN_CHECKTOKENMEMBERSHIP>(advapi, "CheckTokenMembership");
    const auto createWellKnownSid = lookUp<LPFN_CREATEWELLKNOWNSID>(advapi, "CreateWellKnownSid");
    // The missing library or export is logged as critical before the process exits.
    if (!advapi || !checkTokenMembership || !createWellKnownSid) {
        logCategoryCriticalF(utilCategory(), "Some crazy condition was met, EXITING THE APP!!!");
        exit(9);
    }

    HANDLE token = nullptr;
    HANDLE linkedToken = nullptr;
    // SECURITY_MAX_SID_SIZE bytes hold any SID, so CreateWellKnownSid cannot run out of room;
    // sidSize tells it the buffer's size.
    BYTE adminSid[SECURITY_MAX_SID_SIZE];
    DWORD sidSize = sizeof adminSid;
    BOOL member = FALSE;
    bool failed = false;

    // TOKEN_QUERY is the access GetTokenInformation needs to read the linked token.
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) {
        token = nullptr;
        failed = true;
    } else if (!createWellKnownSid(WinBuiltinAdministratorsSid, nullptr, adminSid, &sidSize)
               || !checkTokenMembership(nullptr, adminSid, &member)) {
        failed = true;
    } else if (member) {
        *isAdmin = true;
    } else {
        // Reached only when the current token is not an administrator's; a major version of 6 or
        // more means the system may hold a linked token.
        OSVERSIONINFOW version = {};
        version.dwOSVersionInfoSize = sizeof version;
        if (!GetVersionExW(&version)) {
            failed = true;
        } else if (version.dwMajorVersion >= 6) {
            // Under User Account Control an administrator's rights sit in the linked token.
            DWORD returned = 0;
            if (!GetTokenInformation(token, TokenLinkedToken, &linkedToken, sizeof linkedToken, &returned)) {
                linkedToken = nullptr;
                const DWORD error = GetLastError();
                // These two errors are taken as having no linked token to ask: the user counts as
                // not an administrator, and no error is returned.
                if (error != DWORD(ERROR_NO_SUCH_LOGON_SESSION) && error != DWORD(ERROR_PRIVILEGE_NOT_HELD))
                    failed = true;
            } else if (!checkTokenMembership(linkedToken, adminSid, &member)) {
                failed = true;
            } else if (member) {
                *isAdmin = true;
            }
        }
    }

    // The error code is taken before the handles are closed, so CloseHandle cannot replace the
    // last error; HRESULT_FROM_WIN32 of a zero last error is 0.
    const int result = failed ? HRESULT_FROM_WIN32(long(GetLastError())) : 0;
    if (token)
        CloseHandle(token);
    if (linkedToken)
        CloseHandle(linkedToken);
    return result;
}

void WinTools::startCommand(const QString &command)
{
    // splitCommand honours double quotes, so a quoted program or argument with blanks stays one
    // item; an empty or blank command starts nothing.
    QStringList arguments = QProcess::splitCommand(command);
    if (arguments.isEmpty())
        return;
    QString program = arguments.takeFirst();
    // A program of that name next to the running executable takes precedence over the PATH; an
    // absolute program path appended here names no file, so it is used as given.
    const QFileInfo local(QCoreApplication::applicationDirPath() + QLatin1Char('/') + program);
    if (local.isFile() && local.isExecutable())
        program = local.absoluteFilePath();

    // Nobody waits for the command or reads its output; the object goes only once the
    // command has ended (deleting it earlier would kill the command).
    auto *process = new QProcess;
    QObject::connect(process, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished),
                     process, &QObject::deleteLater);
    // When the program cannot start, finished is never emitted, so this is the only deletion in
    // that case.
    QObject::connect(process, &QProcess::errorOccurred, process, [process](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            process->deleteLater();
    });
    // Returns at once; a start failure arrives later through errorOccurred.
    process->start(program, arguments, QIODevice::ReadWrite);
}

QString WinTools::KillMonitor()
{
    // The choice follows IsXPHome's test of the display name; tskill /a acts on the processes of
    // all sessions.
    const QString command = IsXPHome() ? QStringLiteral("tskill Monitor /a")
                                       : QStringLiteral("taskkill /f /im Monitor.exe");
    startCommand(command);
    // The text names the command started, not its outcome.
    return QStringLiteral("WinTools::KillMonitor: %1 launched").arg(command);
}

void WinTools::KillProductProcesses()
{
    QString command = QStringLiteral("taskkill /f /im Monitor.exe /im Quenlo.exe");
    // On that branch the monitor is stopped through KillMonitor and the main application by a
    // second tskill, each naming one process; otherwise one taskkill names both images. The
    // commands run without waiting, in no set order.
    if (IsXPHome()) {
        KillMonitor();
        command = QStringLiteral("tskill Quenlo /a");
    }
    startCommand(command);
}

bool WinTools::CheckRequirements(QStringList *errors, QStringList *warnings)
{
    bool failed = false;

    bool isAdmin = false;
    // The HRESULT is dropped: a failed check leaves isAdmin false, which counts as not an
    // administrator.
    IsUserAdmin(&isAdmin);
    if (!isAdmin) {
        errors->append(QLatin1String(NoAdminUser));
        failed = true;
    }

    MEMORYSTATUSEX memory = {};
    memory.dwLength = sizeof memory;
    GlobalMemoryStatusEx(&memory);
    // Total physical memory in megabytes; e.g. 240 becomes 264 after the 10% allowance and passes,
    // while 232 becomes 255 and fails.
    const int megabytes = int(memory.ullTotalPhys >> 20);
    if (int(megabytes * 1.1) < MinimumMemoryMB) {
        errors->append(QLatin1String(NoRamMemory));
        failed = true;
    }

    // Without a primary screen the empty rectangle is 0 by 0, which always gives the warning.
    const QScreen *screen = QGuiApplication::primaryScreen();
    const QRect geometry = screen ? screen->geometry() : QRect();
    if (geometry.width() + 2 < MinimumScreenWidth || geometry.height() + 2 < MinimumScreenHeight) {
        warnings->append(QLatin1String(NoScreenRes));
        // The warning returns false at once, even when no error was added.
        return false;
    }
    return !failed;
}

QString WinTools::UsersGroupName()
{
    PSID usersSid = nullptr;
    // The SID of the built-in Users alias (BUILTIN domain plus the Users RID); freed with FreeSid
    // after the lookup.
    if (!AllocateAndInitializeSid(&SECURITY_NT_AUTHORITY, 2, SECURITY_BUILTIN_DOMAIN_RID,
                                  DOMAIN_ALIAS_RID_USERS, 0, 0, 0, 0, 0, 0, &usersSid))
        return QString();

    DWORD nameSize = 0;
    DWORD domainSize = 0;
    SID_NAME_USE use;
    // With no buffers this call only reports the sizes needed, in characters including the
    // terminator.
    LookupAccountSidW(nullptr, usersSid, nullptr, &nameSize, nullptr, &domainSize, &use);
    std::wstring name(nameSize + 1, L'\0');
    std::wstring domain(domainSize + 1, L'\0');
    // The name is looked up rather than written out because it is in the system's language; the
    // domain part is read but not returned.
    const bool found = LookupAccountSidW(nullptr, usersSid, &name[0], &nameSize, &domain[0], &domainSize, &use);
    FreeSid(usersSid);
    return found ? QString::fromWCharArray(name.c_str()) : QString();
}

void WinTools::GrantUsersChange(const QString &path)
{
    const QString group = UsersGroupName();
    if (group.isEmpty())
        return;
    // cacls /E edits the existing list instead of replacing it, /T goes through all subfolders and
    // files, /C continues past errors and /G grants change rights (:C); the command is only
    // started.
    startCommand(QStringLiteral("cacls \"%1\" /E /T /C /G \"%2\":C").arg(path, group));
}

QString WinTools::DataFolder()
{
    const QString path = SpecialFolderPath(CSIDL_COMMON_APPDATA) + QStringLiteral("/Veltrane/") + PRODUCT_FOLDER;
    // Checked at every call; the folders above it are made readable by all users, so
    // that the users the change rights are granted to reach it.
    bool made = false;
    // made tells whether the folder was created on this call, so rights are granted only to a
    // folder made now.
    ensureFolder(path, &made);
    if (made)
        GrantUsersChange(path);
    return path;
}

bool WinTools::BuildOSDisplayName(wchar_t *name)
{
    // Emptied first, so every false return leaves an empty string.
    name[0] = L'\0';

    OSVERSIONINFOEXW version = {};
    version.dwOSVersionInfoSize = sizeof version;
    if (!GetVersionExW(&version))
        return false;

    SYSTEM_INFO system = {};
    HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
    // GetNativeSystemInfo reports the real architecture to a 32-bit process on 64-bit Windows,
    // where GetSystemInfo would report x86; the fallback covers systems without it.
    const auto getNativeSystemInfo = lookUp<LPFN_GETNATIVESYSTEMINFO>(kernel, "GetNativeSystemInfo");
    if (getNativeSystemInfo)
        getNativeSystemInfo(&system);
    else
        GetSystemInfo(&system);
    const WORD architecture = system.wProcessorArchitecture;

    // Only NT-family systems from Windows 2000 on are named.
    if (version.dwPlatformId != VER_PLATFORM_WIN32_NT || version.dwMajorVersion < 5) {
        logCategory(utilCategory(), QStringLiteral("This version of Windows is not supported.\n"));
        return false;
    }

    const bool workstation = version.wProductType == VER_NT_WORKSTATION;
    const WORD suite = version.wSuiteMask;
    append(name, L"Microsoft ");

    // Servers of version 6.1 and 6.2 both get the Windows Server 2008 R2 name; other minor
    // versions get no Windows name, only the edition.
    if (version.dwMajorVersion == 6) {
        if (version.dwMinorVersion == 0)
            append(name, workstation ? L"Windows Vista " : L"Windows Server 2008 ");
        else if (version.dwMinorVersion == 1 || version.dwMinorVersion == 2)
            append(name, !workstation ? L"Windows Server 2008 R2 "
                         : version.dwMinorVersion == 1 ? L"Windows 7 " : L"Windows 8 ");

        DWORD productType = 0;
        const auto getProductInfo = lookUp<LPFN_GETPRODUCTINFO>(kernel, "GetProductInfo");
        if (getProductInfo)
            getProductInfo(6, version.dwMinorVersion, version.wServicePackMajor, version.wServicePackMinor,
                           &productType);
        append(name, editionText(productType));

        // Other architectures get no bitness text.
        if (architecture == PROCESSOR_ARCHITECTURE_AMD64)
            append(name, L", 64-bit");
        else if (architecture == PROCESSOR_ARCHITECTURE_INTEL)
            append(name, L", 32-bit");
    } else if (version.dwMajorVersion == 5) {
        if (version.dwMinorVersion == 2) {
            // R2 is tested first, then the storage server, whose suite mask must equal that bit
            // exactly.
            if (GetSystemMetrics(SM_SERVERR2))
                append(name, L"Windows Server 2003 R2, ");
            else if (suite == VER_SUITE_STORAGE_SERVER)
                append(name, L"Windows Storage Server 2003");
            else if (workstation && architecture == PROCESSOR_ARCHITECTURE_AMD64)
                append(name, L"Windows XP Professional x64 Edition");
            else
                append(name, L"Windows Server 2003, ");
            // Every server on this branch, the Storage Server and R2 included, gets its edition
            // name appended.
            if (!workstation)
                append(name, server2003Edition(architecture, suite));
        } else if (version.dwMinorVersion == 1) {
            append(name, L"Windows XP ");
            append(name, (suite & VER_SUITE_PERSONAL) ? L"Home Edition" : L"Professional");
        } else if (version.dwMinorVersion == 0) {
            append(name, L"Windows 2000 ");
            if (workstation)
                append(name, L"Professional");
            else if (suite & VER_SUITE_DATACENTER)
                append(name, L"Datacenter Server");
            else if (suite & VER_SUITE_ENTERPRISE)
                append(name, L"Advanced Server");
            else
                append(name, L"Server");
        }
    }

    // The service-pack text Windows gives, e.g. "Service Pack 1", comes first; otherwise the major
    // number picks SP1 to SP4, and a larger number adds only the space.
    if (version.szCSDVersion[0] != L'\0') {
        append(name, L" ");
        append(name, version.szCSDVersion);
    } else if (version.wServicePackMajor > 0) {
        static const wchar_t *const packs[] = {L"SP1", L"SP2", L"SP3", L"SP4"};
        append(name, L" ");
        if (version.wServicePackMajor <= 4)
            append(name, packs[version.wServicePackMajor - 1]);
    }

    // No space goes before the build text, so it follows directly, e.g. "Service Pack 1(build
    // 7601)"; 80 characters hold any DWORD build number.
    wchar_t build[80];
    swprintf(build, 80, L"(build %d)", int(version.dwBuildNumber));
    append(name, build);
    return true;
}

QString WinTools::OSDisplayName()
{
    // Left uninitialised; BuildOSDisplayName terminates it before anything else.
    wchar_t name[NameSize];
    if (!BuildOSDisplayName(name))
        return QString();
    return QString::fromWCharArray(name);
}

bool WinTools::IsXPHome()
{
    // Both words may appear anywhere and in any case; e.g. "Microsoft Windows XP Home Edition
    // Service Pack 3(build 2600)" gives true, while a null name gives false.
    const QString name = OSDisplayName();
    return name.contains(QLatin1String("XP"), Qt::CaseInsensitive)
            && name.contains(QLatin1String("Home"), Qt::CaseInsensitive);
}
