// The Windows calls other than the registry (winregistry.cpp), answered from the
// machine profile and the machine root.

#include "winapi.h"

#include "machineprofile.h"
#include "machineroot.h"

#include <QDir>
#include <QFileInfo>
#include <QMutex>
#include <QSet>
#include <QStorageInfo>
#include <QString>

#include <cstring>
#include <unistd.h>

namespace {

// Each thread keeps its own last error; SetLastError and GetLastError touch only the calling
// thread's copy.
thread_local DWORD t_lastError = 0;

QString fromWide(const WCHAR *text)
{
    // A null pointer gives a null QString, which callers then treat as an empty text.
    return text ? QString::fromWCharArray(text) : QString();
}

// Copies text and its terminating zero into a buffer of `capacity` characters.
// False when it does not fit (the buffer is then left alone).
bool copyWide(const QString &text, WCHAR *buffer, size_t capacity)
{
    const std::wstring w = text.toStdWString();
    // capacity counts characters with the terminating zero: "abc" needs 4, so a capacity of 3
    // fails and writes nothing.
    if (!buffer || w.size() + 1 > capacity)
        return false;
    std::memcpy(buffer, w.c_str(), (w.size() + 1) * sizeof(WCHAR));
    return true;
}

} // namespace

// ---- Modules ----------------------------------------------------------------------

struct WinModule {
    // The name without ".dll", compared ignoring case.
    const char *name;
};

namespace {

// An HMODULE is the address of one of these three static objects, so a handle stays valid for the
// whole run and FreeLibrary never releases anything.
WinModule s_kernel32{"kernel32"};
WinModule s_advapi32{"advapi32"};
WinModule s_shell32{"shell32"};

HMODULE moduleByName(const WCHAR *moduleName)
{
    QString name = fromWide(moduleName).trimmed();
    // "Kernel32.DLL" is trimmed and loses ".dll", leaving "Kernel32", which matches "kernel32"
    // ignoring case.
    if (name.endsWith(QLatin1String(".dll"), Qt::CaseInsensitive))
        name.chop(4);
    for (WinModule *m : {&s_kernel32, &s_advapi32, &s_shell32}) {
        if (name.compare(QLatin1String(m->name), Qt::CaseInsensitive) == 0)
            return m;
    }
    // Any other name, a null or empty one included, gives null.
    return nullptr;
}

} // namespace

HMODULE GetModuleHandleW(const WCHAR *moduleName)
{
    HMODULE m = moduleByName(moduleName);
    if (!m)
        SetLastError(ERROR_MOD_NOT_FOUND);
    return m;
}

HMODULE LoadLibraryW(const WCHAR *moduleName)
{
    // Nothing is loaded: the answer is the same as GetModuleHandleW's, ERROR_MOD_NOT_FOUND
    // included.
    return GetModuleHandleW(moduleName);
}

BOOL FreeLibrary(HMODULE module)
{
    // Only the three known handles close with TRUE, and they stay usable afterwards.
    if (module != &s_kernel32 && module != &s_advapi32 && module != &s_shell32) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return TRUE;
}

FARPROC GetProcAddress(HMODULE module, const char *procName)
{
    const MachineProfile &p = MachineProfile::current();
    // The table is built on each call from MachineProfile::current(), so whether a function is
    // present follows the profile at the time of the call.
    const struct {
        WinModule *module;
        const char *name;
        FARPROC address;
        bool present;
    } table[] = {
        {&s_kernel32, "IsWow64Process", reinterpret_cast<FARPROC>(&IsWow64Process), p.hasIsWow64Process},
        {&s_kernel32, "GetNativeSystemInfo", reinterpret_cast<FARPROC>(&GetNativeSystemInfo), p.hasGetNativeSystemInfo},
        {&s_kernel32, "GetProductInfo", reinterpret_cast<FARPROC>(&GetProductInfo), p.hasGetProductInfo},
        {&s_advapi32, "CheckTokenMembership", reinterpret_cast<FARPROC>(&CheckTokenMembership), p.hasCheckTokenMembership},
        {&s_advapi32, "CreateWellKnownSid", reinterpret_cast<FARPROC>(&CreateWellKnownSid), p.hasCreateWellKnownSid},
        {&s_shell32, "SHGetFolderPathW", reinterpret_cast<FARPROC>(&SHGetFolderPathW), p.hasSHGetFolderPathW},
    };
    if (!module || !procName) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    for (const auto &entry : table) {
        // The module must match as well as the name, and the name compares case-sensitively:
        // "GetProductInfo" asked of advapi32, or an entry the profile marks absent, fails like an
        // unknown name with ERROR_PROC_NOT_FOUND.
        if (entry.module == module && std::strcmp(entry.name, procName) == 0 && entry.present)
            return entry.address;
    }
    SetLastError(ERROR_PROC_NOT_FOUND);
    return nullptr;
}

// ---- Errors -------------------------------------------------------------------------

DWORD GetLastError()
{
    return t_lastError;
}

void SetLastError(DWORD error)
{
    t_lastError = error;
}

// ---- Version and system information ---------------------------------------------------

namespace {

template <typename Info>
void fillBase(Info *info, const MachineProfile &p)
{
    // Both version records start with the same fields, so one template fills either.
    info->dwMajorVersion = p.majorVersion;
    info->dwMinorVersion = p.minorVersion;
    info->dwBuildNumber = p.buildNumber;
    info->dwPlatformId = p.platformId;
    // The whole 128-character field is cleared first, so everything after the copied text is zero,
    // and a text copyWide refuses leaves it empty.
    std::memset(info->szCSDVersion, 0, sizeof(info->szCSDVersion));
    // Cutting to 127 characters leaves room for the terminating zero in the 128-character field.
    copyWide(p.servicePack.left(127), info->szCSDVersion, 128);
}

// The profile to answer a version query from, or null (with the error set) when the
// record's size is wrong or the profile says the query fails.
template <typename Info>
const MachineProfile *versionSource(const Info *info)
{
    // The size must equal the record's own type exactly; a null record fails with the same error.
    if (!info || info->dwOSVersionInfoSize != sizeof(Info)) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return nullptr;
    }
    const MachineProfile &p = MachineProfile::current();
    if (p.versionQueryFails) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return &p;
}

} // namespace

BOOL GetVersionExW(OSVERSIONINFOW *info)
{
    const MachineProfile *p = versionSource(info);
    if (!p)
        return FALSE;
    fillBase(info, *p);
    return TRUE;
}

BOOL GetVersionExW(OSVERSIONINFOEXW *info)
{
    // An extended record whose size says OSVERSIONINFOW is answered as the short record, leaving
    // the extended fields untouched.
    if (info && info->dwOSVersionInfoSize == sizeof(OSVERSIONINFOW))
        return GetVersionExW(reinterpret_cast<OSVERSIONINFOW *>(info));
    // Otherwise only sizeof(OSVERSIONINFOEXW) passes; any other size fails here.
    const MachineProfile *p = versionSource(info);
    if (!p)
        return FALSE;
    fillBase(info, *p);
    info->wServicePackMajor = p->servicePackMajor;
    info->wServicePackMinor = p->servicePackMinor;
    info->wSuiteMask = p->suiteMask;
    info->wProductType = p->productType;
    info->wReserved = 0;
    return TRUE;
}

namespace {

void fillSystemInfo(SYSTEM_INFO *info, WORD architecture)
{
    // A null record is ignored without setting an error, since these functions return nothing.
    if (!info)
        return;
    info->wProcessorArchitecture = architecture;
    info->wReserved = 0;
    // The page size is 4096 whatever the host's is.
    info->dwPageSize = 4096;
    const long cpus = sysconf(_SC_NPROCESSORS_ONLN);
    // sysconf gives -1 on failure; 0 or less is reported as 1 processor.
    info->dwNumberOfProcessors = cpus > 0 ? DWORD(cpus) : 1;
}

} // namespace

void GetNativeSystemInfo(SYSTEM_INFO *info)
{
    fillSystemInfo(info, MachineProfile::current().nativeArchitecture);
}

void GetSystemInfo(SYSTEM_INFO *info)
{
    const MachineProfile &p = MachineProfile::current();
    // A WOW64 process sees INTEL; otherwise the profile's native architecture.
    fillSystemInfo(info, p.wow64 ? PROCESSOR_ARCHITECTURE_INTEL : p.nativeArchitecture);
}

BOOL GetProductInfo(DWORD osMajor, DWORD, DWORD, DWORD, DWORD *productType)
{
    if (!productType) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // Windows knows product types from version 6 on; the profile's 0 (PRODUCT_UNDEFINED)
    // stands for a lookup that finds nothing.
    const DWORD type = MachineProfile::current().productInfoType;
    // The other version arguments are ignored: osMajor 5 gives FALSE with 0 even when the profile
    // has a type.
    if (osMajor < 6 || type == 0) {
        *productType = 0;
        return FALSE;
    }
    *productType = type;
    return TRUE;
}

int GetSystemMetrics(int index)
{
    // Only SM_SERVERR2 is part of the emulated PC; the screen is measured through Qt.
    if (index == SM_SERVERR2)
        return MachineProfile::current().serverR2;
    // Every other index, SM_CXSCREEN and SM_CYSCREEN included, gives 0.
    return 0;
}

HANDLE GetCurrentProcess()
{
    // The value -1, the pseudo-handle Windows gives for the current process; the functions here
    // that take a process handle ignore it.
    return reinterpret_cast<HANDLE>(static_cast<intptr_t>(-1));
}

BOOL IsWow64Process(HANDLE, BOOL *wow64)
{
    if (!wow64) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    *wow64 = MachineProfile::current().wow64 ? TRUE : FALSE;
    return TRUE;
}

// ---- Memory and disk ----------------------------------------------------------------

BOOL GlobalMemoryStatusEx(MEMORYSTATUSEX *status)
{
    // The caller must set dwLength first; a null record or any other length fails.
    if (!status || status->dwLength != sizeof(MEMORYSTATUSEX)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const quint64 total = MachineProfile::current().totalPhysicalMemory;
    const long availPages = sysconf(_SC_AVPHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGESIZE);
    // The host's available physical memory, pages times page size; 0 when sysconf fails.
    quint64 avail = availPages > 0 && pageSize > 0 ? quint64(availPages) * quint64(pageSize) : 0;
    // Capping at the profile's total keeps the load from going below 0: a total of 4 GiB with 6
    // GiB free on the host gives 4 GiB available and a load of 0.
    avail = qMin(avail, total);
    // With a total of 8 GiB and 2 GiB available the load is 100 - 25 = 75; a total of 0 gives 0.
    status->dwMemoryLoad = total ? DWORD(100 - (avail * 100) / total) : 0;
    status->ullTotalPhys = total;
    status->ullAvailPhys = avail;
    // The page file figures repeat the physical ones.
    status->ullTotalPageFile = total;
    status->ullAvailPageFile = avail;
    status->ullTotalVirtual = 0x7FFE0000ull;   // a 32-bit process's user space
    status->ullAvailVirtual = 0x7FFE0000ull;
    status->ullAvailExtendedVirtual = 0;
    return TRUE;
}

BOOL GetDiskFreeSpaceExW(const WCHAR *path, ULONGLONG *freeBytesAvailableToCaller,
                         ULONGLONG *totalNumberOfBytes, ULONGLONG *totalNumberOfFreeBytes)
{
    QString p = fromWide(path);
    if (p.isEmpty())
        p = QDir::currentPath();
    p = QDir::fromNativeSeparators(p);
    // A drive-letter path names a Windows drive that this machine does not have.
    if (p.size() >= 2 && p.at(1) == QLatin1Char(':') && p.at(0).isLetter()) {
        // "C:\data" becomes "C:/data" above and fails here.
        SetLastError(ERROR_FILE_NOT_FOUND);
        return FALSE;
    }
    // Measure at the nearest existing folder: a path not made yet lies on its parent's volume.
    QFileInfo info(QDir::cleanPath(QDir(p).absolutePath()));
    // With only "/a" existing, "/a/b/c" is measured at "/a"; the parent check stops the walk once
    // a path is its own parent.
    while (!info.exists() && !info.isRoot()) {
        const QString parent = info.absolutePath();
        if (parent == info.absoluteFilePath())
            break;
        info = QFileInfo(parent);
    }
    QStorageInfo storage(info.absoluteFilePath());
    // A volume that cannot be found or is not ready fails as a missing drive.
    if (!storage.isValid() || !storage.isReady()) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return FALSE;
    }
    const qint64 fixed = MachineProfile::current().freeBytes;
    // A negative freeBytes means measure; 0 or more fixes both available and free bytes to that
    // figure.
    const ULONGLONG available = fixed >= 0 ? ULONGLONG(fixed) : ULONGLONG(storage.bytesAvailable());
    const ULONGLONG free = fixed >= 0 ? ULONGLONG(fixed) : ULONGLONG(storage.bytesFree());
    // The total is raised to at least the free figure: a fixed 500 GB on a 100 GB volume reports
    // 500 GB total.
    const ULONGLONG total = qMax(ULONGLONG(storage.bytesTotal()), free);
    if (freeBytesAvailableToCaller)
        *freeBytesAvailableToCaller = available;
    if (totalNumberOfBytes)
        *totalNumberOfBytes = total;
    if (totalNumberOfFreeBytes)
        *totalNumberOfFreeBytes = free;
    return TRUE;
}

// ---- Shell folders -------------------------------------------------------------------

HRESULT SHGetFolderPathW(HWND, int csidl, HANDLE, DWORD, WCHAR *path)
{
    const int CSIDL_FLAG_CREATE = 0x8000;
    // The create flag is stripped before the lookup, so 0x8000 | 35 resolves as 35.
    const QString folder = MachineRoot::specialFolder(csidl & ~CSIDL_FLAG_CREATE);
    // Only a null QString counts as unknown; a null buffer gives the same E_INVALIDARG.
    if (folder.isNull() || !path)
        return E_INVALIDARG;
    if (csidl & CSIDL_FLAG_CREATE)
        QDir().mkpath(QDir::fromNativeSeparators(folder));
    // MAX_PATH counts the terminating zero, so a 260-character path fails with
    // HRESULT_FROM_WIN32(122), 0x8007007A.
    if (!copyWide(folder, path, MAX_PATH))
        return HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER);
    return S_OK;
}

// ---- Security ----------------------------------------------------------------------
// A SID is stored in its Windows layout: revision, sub-authority count, the 6-byte
// identifier authority and up to 15 sub-authorities (68 bytes at most).

namespace {

const int MaxSubAuthorities = 15;

// One byte each for revision and count plus 6 authority bytes make 8, and 15 DWORDs add 60, giving
// 68; the static_assert holds that no padding is added.
struct Sid {
    BYTE revision;
    BYTE subAuthorityCount;
    BYTE authority[6];
    DWORD subAuthority[MaxSubAuthorities];
};
static_assert(sizeof(Sid) == SECURITY_MAX_SID_SIZE, "a SID fills at most SECURITY_MAX_SID_SIZE bytes");

DWORD sidSize(int subAuthorities)
{
    // Two sub-authorities give 8 + 8 = 16 bytes.
    return DWORD(8 + 4 * subAuthorities);
}

// The built-in alias (544 Administrators, 545 Users) a SID names, or 0.
DWORD builtinAlias(PSID sid)
{
    if (!sid)
        return 0;
    const Sid *s = static_cast<const Sid *>(sid);
    // A built-in alias has revision 1, exactly two sub-authorities, the NT authority and the
    // built-in domain (32) first; anything else gives 0.
    if (s->revision != 1 || s->subAuthorityCount != 2
        || std::memcmp(s->authority, SECURITY_NT_AUTHORITY.Value, 6) != 0
        || s->subAuthority[0] != SECURITY_BUILTIN_DOMAIN_RID)
        return 0;
    return s->subAuthority[1];
}

// Tokens: the process token and linked tokens are small objects known by address.
struct Token {
    // True for tokens from GetTokenInformation, false for those from OpenProcessToken.
    bool linked;
};

QMutex s_tokenMutex;
// A token handle is its Token's address; only handles in this set, guarded by s_tokenMutex, are
// taken as tokens.
QSet<HANDLE> s_tokens;

HANDLE newToken(bool linked)
{
    // The set owns the Token until CloseHandle removes and deletes it.
    Token *t = new Token{linked};
    QMutexLocker locker(&s_tokenMutex);
    s_tokens.insert(t);
    return t;
}

// Null for an unknown handle.
const Token *token(HANDLE handle)
{
    QMutexLocker locker(&s_tokenMutex);
    return s_tokens.contains(handle) ? static_cast<const Token *>(handle) : nullptr;
}

} // namespace

BOOL OpenProcessToken(HANDLE, DWORD, HANDLE *tokenHandle)
{
    if (!tokenHandle) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    *tokenHandle = newToken(false);
    return TRUE;
}

BOOL CloseHandle(HANDLE handle)
{
    QMutexLocker locker(&s_tokenMutex);
    // Only tokens close here: module handles, the process pseudo-handle, or a second close of the
    // same token fail with ERROR_INVALID_HANDLE.
    if (!s_tokens.remove(handle)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    delete static_cast<Token *>(handle);
    return TRUE;
}

BOOL CreateWellKnownSid(int sidType, PSID, PSID sid, DWORD *size)
{
    DWORD alias = 0;
    // Only these two types are known; domainSid is ignored.
    if (sidType == WinBuiltinAdministratorsSid)
        alias = DOMAIN_ALIAS_RID_ADMINS;
    else if (sidType == WinBuiltinUsersSid)
        alias = DOMAIN_ALIAS_RID_USERS;
    if (!alias || !size) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const DWORD needed = sidSize(2);
    // A null buffer or one under 16 bytes fails but reports 16 in *size, so a caller can ask for
    // the size first and call again.
    if (!sid || *size < needed) {
        *size = needed;
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    Sid *s = static_cast<Sid *>(sid);
    // Only the 16 bytes written are cleared, not a whole 68-byte buffer.
    std::memset(s, 0, needed);
    s->revision = 1;
    s->subAuthorityCount = 2;
    std::memcpy(s->authority, SECURITY_NT_AUTHORITY.Value, 6);
    s->subAuthority[0] = SECURITY_BUILTIN_DOMAIN_RID;
    s->subAuthority[1] = alias;
    *size = needed;
    return TRUE;
}

BOOL CheckTokenMembership(HANDLE tokenHandle, PSID sid, BOOL *isMember)
{
    if (!sid || !isMember) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const Token *t = nullptr;
    // A null token means the caller's own membership; a non-null one must be a live token.
    if (tokenHandle) {
        t = token(tokenHandle);
        if (!t) {
            SetLastError(ERROR_INVALID_HANDLE);
            return FALSE;
        }
    }
    const MachineProfile::AdminState admin = MachineProfile::current().admin;
    const DWORD alias = builtinAlias(sid);
    bool member = false;
    // Users always holds; Administrators holds for AdminDirect, and for AdminLinkedToken only
    // through a linked token; any other SID gives FALSE membership with a successful call.
    if (alias == DOMAIN_ALIAS_RID_USERS)
        member = true;
    else if (alias == DOMAIN_ALIAS_RID_ADMINS)
        member = admin == MachineProfile::AdminDirect
                 || (t && t->linked && admin == MachineProfile::AdminLinkedToken);
    *isMember = member ? TRUE : FALSE;
    return TRUE;
}

BOOL GetTokenInformation(HANDLE tokenHandle, int infoClass, void *info, DWORD infoLength,
                         DWORD *returnLength)
{
    // The token is checked before the information class.
    if (!token(tokenHandle)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (infoClass != TokenLinkedToken) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // The size is reported before the buffer check, so a failing call still tells how much to
    // pass.
    if (returnLength)
        *returnLength = sizeof(HANDLE);
    if (!info || infoLength < sizeof(HANDLE)) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    // The two failing administrator states are answered only after the buffer passes.
    switch (MachineProfile::current().admin) {
    case MachineProfile::AdminLinkedFails1312:
        SetLastError(ERROR_NO_SUCH_LOGON_SESSION);
        return FALSE;
    case MachineProfile::AdminLinkedFails1314:
        SetLastError(ERROR_PRIVILEGE_NOT_HELD);
        return FALSE;
    default:
        break;
    }
    // Each success makes a new linked token that the caller must close; memcpy writes it because
    // info is untyped and may not be aligned for a HANDLE.
    HANDLE linked = newToken(true);
    std::memcpy(info, &linked, sizeof(HANDLE));
    return TRUE;
}

BOOL AllocateAndInitializeSid(const SID_IDENTIFIER_AUTHORITY *authority, BYTE subAuthorityCount,
                              DWORD sub0, DWORD sub1, DWORD sub2, DWORD sub3,
                              DWORD sub4, DWORD sub5, DWORD sub6, DWORD sub7, PSID *sid)
{
    // At most 8 sub-authorities are taken here, though a Sid holds 15.
    if (!authority || !sid || subAuthorityCount > 8) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // new Sid() zeroes every field, so unused sub-authorities read as 0; FreeSid deletes it as a
    // Sid, so only SIDs made here may be passed there.
    Sid *s = new Sid();
    s->revision = 1;
    s->subAuthorityCount = subAuthorityCount;
    std::memcpy(s->authority, authority->Value, 6);
    const DWORD subs[8] = {sub0, sub1, sub2, sub3, sub4, sub5, sub6, sub7};
    for (int i = 0; i < subAuthorityCount; ++i)
        s->subAuthority[i] = subs[i];
    *sid = s;
    return TRUE;
}

void *FreeSid(PSID sid)
{
    delete static_cast<Sid *>(sid);
    // Null, as Windows' FreeSid gives on success.
    return nullptr;
}

BOOL LookupAccountSidW(const WCHAR *, PSID sid, WCHAR *name, DWORD *nameSize,
                       WCHAR *domain, DWORD *domainSize, SID_NAME_USE *use)
{
    if (!nameSize || !domainSize) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    QString account;
    // A null or non-alias SID gives builtinAlias 0 and so ERROR_NONE_MAPPED.
    switch (builtinAlias(sid)) {
    case DOMAIN_ALIAS_RID_ADMINS:
        account = QStringLiteral("Administrators");
        break;
    case DOMAIN_ALIAS_RID_USERS:
        account = MachineProfile::current().usersGroupName;
        break;
    default:
        SetLastError(ERROR_NONE_MAPPED);
        return FALSE;
    }
    const QString builtin = QStringLiteral("BUILTIN");
    // Counts wide characters plus the zero: "Administrators" needs 15, "BUILTIN" 8.
    const DWORD nameNeeded = DWORD(account.toStdWString().size() + 1);
    const DWORD domainNeeded = DWORD(builtin.size() + 1);
    // Null buffers count as too small, so a first call with null buffers only learns the sizes.
    if (!name || !domain || *nameSize < nameNeeded || *domainSize < domainNeeded) {
        *nameSize = nameNeeded;
        *domainSize = domainNeeded;
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    copyWide(account, name, *nameSize);
    copyWide(builtin, domain, *domainSize);
    // On success the sizes count the characters without the terminating zero.
    *nameSize = nameNeeded - 1;
    *domainSize = domainNeeded - 1;
    if (use)
        *use = SidTypeAlias;
    return TRUE;
}
