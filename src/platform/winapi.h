#ifndef WINAPI_H
#define WINAPI_H

// The Windows calls the setup makes, answered from the machine root and its profile
// (machineroot.h, machineprofile.h) instead of a real Windows. Names, parameters and
// results follow the Windows functions they stand for, so the calling code reads as
// it would on Windows; texts are wide-character strings as there.

#include <cstdint>
#include <cwchar>

typedef uint32_t DWORD;
typedef int32_t LONG;
typedef int BOOL;
typedef uint16_t WORD;
typedef uint8_t BYTE;
typedef wchar_t WCHAR;
typedef uint64_t DWORDLONG;
typedef uint64_t ULONGLONG;
typedef int32_t HRESULT;
typedef void *HANDLE;
typedef void *HWND;
typedef void *PSID;
typedef DWORD REGSAM;
typedef void (*FARPROC)();

struct WinModule;
typedef WinModule *HMODULE;
struct WinRegistryKey;
typedef WinRegistryKey *HKEY;

#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

const int MAX_PATH = 260;

// Error codes (GetLastError, registry results).
const LONG ERROR_SUCCESS = 0;
const LONG ERROR_FILE_NOT_FOUND = 2;
const LONG ERROR_ACCESS_DENIED = 5;
const LONG ERROR_INVALID_HANDLE = 6;
const LONG ERROR_INVALID_PARAMETER = 87;
const LONG ERROR_INSUFFICIENT_BUFFER = 122;
const LONG ERROR_MORE_DATA = 234;
const LONG ERROR_NO_MORE_ITEMS = 259;
const LONG ERROR_PROC_NOT_FOUND = 127;
const LONG ERROR_MOD_NOT_FOUND = 126;
const LONG ERROR_NONE_MAPPED = 1332;
const LONG ERROR_NO_SUCH_LOGON_SESSION = 1312;
const LONG ERROR_PRIVILEGE_NOT_HELD = 1314;
const LONG ERROR_KEY_HAS_CHILDREN = 1020;
const LONG ERROR_BADDB = 1009;
const LONG ERROR_ALREADY_EXISTS = 183;
const LONG ERROR_WRITE_FAULT = 29;      // a registry hive could not be written
const LONG ERROR_LOCK_VIOLATION = 33;   // a registry hive stayed locked by another process

DWORD GetLastError();
void SetLastError(DWORD error);

// ---- Version and system information ------------------------------------------

const DWORD VER_PLATFORM_WIN32_WINDOWS = 1;
const DWORD VER_PLATFORM_WIN32_NT = 2;
const BYTE VER_NT_WORKSTATION = 1;
const BYTE VER_NT_DOMAIN_CONTROLLER = 2;
const BYTE VER_NT_SERVER = 3;
const WORD VER_SUITE_ENTERPRISE = 0x0002;
const WORD VER_SUITE_DATACENTER = 0x0080;
const WORD VER_SUITE_SINGLEUSERTS = 0x0100;
const WORD VER_SUITE_PERSONAL = 0x0200;
const WORD VER_SUITE_BLADE = 0x0400;
const WORD VER_SUITE_STORAGE_SERVER = 0x2000;
const WORD VER_SUITE_COMPUTE_SERVER = 0x4000;

struct OSVERSIONINFOW {
    DWORD dwOSVersionInfoSize;
    DWORD dwMajorVersion;
    DWORD dwMinorVersion;
    DWORD dwBuildNumber;
    DWORD dwPlatformId;
    WCHAR szCSDVersion[128];
};

struct OSVERSIONINFOEXW {
    DWORD dwOSVersionInfoSize;
    DWORD dwMajorVersion;
    DWORD dwMinorVersion;
    DWORD dwBuildNumber;
    DWORD dwPlatformId;
    WCHAR szCSDVersion[128];
    WORD wServicePackMajor;
    WORD wServicePackMinor;
    WORD wSuiteMask;
    BYTE wProductType;
    BYTE wReserved;
};

// Fills the record from the machine profile. The caller sets dwOSVersionInfoSize to
// sizeof(OSVERSIONINFOW) or sizeof(OSVERSIONINFOEXW); the extended fields are filled
// only for the latter. Fails (FALSE) when the profile says the query fails or the
// size is neither.
BOOL GetVersionExW(OSVERSIONINFOW *info);
BOOL GetVersionExW(OSVERSIONINFOEXW *info);

const WORD PROCESSOR_ARCHITECTURE_INTEL = 0;
const WORD PROCESSOR_ARCHITECTURE_IA64 = 6;
const WORD PROCESSOR_ARCHITECTURE_AMD64 = 9;

struct SYSTEM_INFO {
    WORD wProcessorArchitecture;
    WORD wReserved;
    DWORD dwPageSize;
    DWORD dwNumberOfProcessors;
};

// The native architecture of the profile.
void GetNativeSystemInfo(SYSTEM_INFO *info);
// What the process sees: INTEL for a 32-bit process under WOW64.
void GetSystemInfo(SYSTEM_INFO *info);
// The profile's product type (PRODUCT_ULTIMATE = 1, ...); FALSE with 0 for a major
// version below 6 or when the profile's type is 0.
BOOL GetProductInfo(DWORD osMajor, DWORD osMinor, DWORD spMajor, DWORD spMinor, DWORD *productType);

const int SM_CXSCREEN = 0;
const int SM_CYSCREEN = 1;
const int SM_SERVERR2 = 89;
// Only SM_SERVERR2 (from the profile); every other index gives 0.
int GetSystemMetrics(int index);

HANDLE GetCurrentProcess();
// TRUE with *wow64 set from the profile.
BOOL IsWow64Process(HANDLE process, BOOL *wow64);

// Modules and run-time lookup. Only the system modules the setup looks functions up in
// are known ("kernel32", "kernel32.dll", "advapi32", "advapi32.dll", "shell32",
// "shell32.dll", ignoring case). GetProcAddress gives the address of the stand-in
// function, or null (ERROR_PROC_NOT_FOUND) when the profile marks it missing.
HMODULE GetModuleHandleW(const WCHAR *moduleName);
HMODULE LoadLibraryW(const WCHAR *moduleName);
BOOL FreeLibrary(HMODULE module);
FARPROC GetProcAddress(HMODULE module, const char *procName);

// Function types of the functions looked up at run time.
typedef BOOL (*LPFN_ISWOW64PROCESS)(HANDLE, BOOL *);
typedef void (*LPFN_GETNATIVESYSTEMINFO)(SYSTEM_INFO *);
typedef BOOL (*LPFN_GETPRODUCTINFO)(DWORD, DWORD, DWORD, DWORD, DWORD *);
typedef BOOL (*LPFN_CHECKTOKENMEMBERSHIP)(HANDLE, PSID, BOOL *);
typedef BOOL (*LPFN_CREATEWELLKNOWNSID)(int, PSID, PSID, DWORD *);
typedef HRESULT (*LPFN_SHGETFOLDERPATHW)(HWND, int, HANDLE, DWORD, WCHAR *);

// ---- Memory and disk ----------------------------------------------------------

struct MEMORYSTATUSEX {
    DWORD dwLength;
    DWORD dwMemoryLoad;
    DWORDLONG ullTotalPhys;
    DWORDLONG ullAvailPhys;
    DWORDLONG ullTotalPageFile;
    DWORDLONG ullAvailPageFile;
    DWORDLONG ullTotalVirtual;
    DWORDLONG ullAvailVirtual;
    DWORDLONG ullAvailExtendedVirtual;
};
// The profile's total physical memory. Fails when dwLength is not 64.
BOOL GlobalMemoryStatusEx(MEMORYSTATUSEX *status);

// Free bytes for the caller on the volume of a path of the machine root (native
// Windows-looking paths under the machine root, or plain paths). The profile may fix
// the figure; otherwise it is measured at the nearest existing folder. Any output
// may be null. Fails (ERROR_FILE_NOT_FOUND) when the path's drive cannot be found.
BOOL GetDiskFreeSpaceExW(const WCHAR *path, ULONGLONG *freeBytesAvailableToCaller,
                         ULONGLONG *totalNumberOfBytes, ULONGLONG *totalNumberOfFreeBytes);

// ---- Shell folders -------------------------------------------------------------

const int CSIDL_COMMON_DESKTOPDIRECTORY = 25;
const int CSIDL_COMMON_APPDATA = 35;
const int CSIDL_SYSTEM = 37;
const int CSIDL_PROGRAM_FILES = 38;
const int CSIDL_PROGRAM_FILESX86 = 42;
const DWORD SHGFP_TYPE_CURRENT = 0;
const DWORD SHGFP_TYPE_DEFAULT = 1;
const HRESULT S_OK = 0;
const HRESULT E_FAIL = static_cast<HRESULT>(0x80004005);
const HRESULT E_INVALIDARG = static_cast<HRESULT>(0x80070057);

// Writes the folder's path (native separators, no trailing separator) into a buffer
// of MAX_PATH characters. An unknown CSIDL gives E_INVALIDARG.
HRESULT SHGetFolderPathW(HWND owner, int csidl, HANDLE token, DWORD flags, WCHAR *path);

// ---- Security --------------------------------------------------------------------

const DWORD TOKEN_QUERY = 0x0008;
const int WinBuiltinAdministratorsSid = 26;
const int WinBuiltinUsersSid = 27;
const DWORD SECURITY_MAX_SID_SIZE = 68;
const int TokenLinkedToken = 19;
const BYTE SECURITY_NT_AUTHORITY_VALUE = 5;
const DWORD SECURITY_BUILTIN_DOMAIN_RID = 32;
const DWORD DOMAIN_ALIAS_RID_ADMINS = 544;
const DWORD DOMAIN_ALIAS_RID_USERS = 545;

struct SID_IDENTIFIER_AUTHORITY {
    BYTE Value[6];
};
const SID_IDENTIFIER_AUTHORITY SECURITY_NT_AUTHORITY = {{0, 0, 0, 0, 0, 5}};

enum SID_NAME_USE { SidTypeUser = 1, SidTypeGroup, SidTypeDomain, SidTypeAlias, SidTypeWellKnownGroup };

BOOL OpenProcessToken(HANDLE process, DWORD desiredAccess, HANDLE *token);
BOOL CloseHandle(HANDLE handle);
BOOL CreateWellKnownSid(int sidType, PSID domainSid, PSID sid, DWORD *sidSize);
// With a null token: the caller's own membership from the profile. With a linked token
// from GetTokenInformation: membership through that token.
BOOL CheckTokenMembership(HANDLE token, PSID sid, BOOL *isMember);
// TokenLinkedToken only: a HANDLE-sized output (sizeof(HANDLE), 8 bytes here; a smaller
// buffer fails with ERROR_INSUFFICIENT_BUFFER). Fails with 1312 or 1314 when the profile
// says so; otherwise gives a linked token (close it with CloseHandle) that is a member
// of Administrators for the "direct" and "linked" administrator states.
BOOL GetTokenInformation(HANDLE token, int infoClass, void *info, DWORD infoLength, DWORD *returnLength);
BOOL AllocateAndInitializeSid(const SID_IDENTIFIER_AUTHORITY *authority, BYTE subAuthorityCount,
                              DWORD sub0, DWORD sub1, DWORD sub2, DWORD sub3,
                              DWORD sub4, DWORD sub5, DWORD sub6, DWORD sub7, PSID *sid);
void *FreeSid(PSID sid);
// Sizes in characters, the terminating zero included; too small buffers fail with
// ERROR_INSUFFICIENT_BUFFER and set the needed sizes. The Users group's name comes
// from the profile, the domain is "BUILTIN".
BOOL LookupAccountSidW(const WCHAR *systemName, PSID sid, WCHAR *name, DWORD *nameSize,
                       WCHAR *domain, DWORD *domainSize, SID_NAME_USE *use);

// HRESULT_FROM_WIN32
inline HRESULT HRESULT_FROM_WIN32(long e)
{
    return e <= 0 ? static_cast<HRESULT>(e)
                  : static_cast<HRESULT>((static_cast<uint32_t>(e) & 0x0000FFFF) | 0x80070000u);
}

// ---- Registry ------------------------------------------------------------------------
// Two hives, HKEY_LOCAL_MACHINE and HKEY_CURRENT_USER, stored under the machine root.
// Key and value names ignore case as on Windows; values are texts (REG_SZ) and are
// enumerated in the order they were created. Opening an HKEY_LOCAL_MACHINE key for
// writing when the profile's user is not an administrator gives ERROR_ACCESS_DENIED.

extern const HKEY HKEY_LOCAL_MACHINE;
extern const HKEY HKEY_CURRENT_USER;

const REGSAM KEY_QUERY_VALUE = 0x0001;
const REGSAM KEY_SET_VALUE = 0x0002;
const REGSAM KEY_CREATE_SUB_KEY = 0x0004;
const REGSAM KEY_ENUMERATE_SUB_KEYS = 0x0008;
const REGSAM KEY_READ = 0x20019;
const REGSAM KEY_WRITE = 0x20006;
const REGSAM KEY_ALL_ACCESS = 0xF003F;
const DWORD REG_NONE = 0;
const DWORD REG_SZ = 1;
const DWORD REG_OPTION_NON_VOLATILE = 0;
const DWORD REG_CREATED_NEW_KEY = 1;
const DWORD REG_OPENED_EXISTING_KEY = 2;

LONG RegOpenKeyExW(HKEY key, const WCHAR *subKey, DWORD options, REGSAM access, HKEY *result);
LONG RegCreateKeyExW(HKEY key, const WCHAR *subKey, DWORD reserved, WCHAR *className, DWORD options,
                     REGSAM access, void *securityAttributes, HKEY *result, DWORD *disposition);
LONG RegCloseKey(HKEY key);
// Sizes in bytes as on Windows, the terminating zero included: the W form counts
// sizeof(WCHAR) bytes a character (4 here, where wchar_t is 32-bit, so that a buffer's
// sizeof is its byte size); the A form one byte, in the local 8-bit code page, UTF-8
// here. A buffer too small gives ERROR_MORE_DATA with the needed size. Values are
// texts only: RegSetValueExW takes REG_SZ (anything else: ERROR_INVALID_PARAMETER).
LONG RegQueryValueExW(HKEY key, const WCHAR *valueName, DWORD *reserved, DWORD *type, BYTE *data, DWORD *dataSize);
LONG RegQueryValueExA(HKEY key, const char *valueName, DWORD *reserved, DWORD *type, BYTE *data, DWORD *dataSize);
LONG RegSetValueExW(HKEY key, const WCHAR *valueName, DWORD reserved, DWORD type, const BYTE *data, DWORD dataSize);
// nameSize in characters (without the zero on return), dataSize in bytes.
LONG RegEnumValueW(HKEY key, DWORD index, WCHAR *valueName, DWORD *valueNameSize, DWORD *reserved,
                   DWORD *type, BYTE *data, DWORD *dataSize);
LONG RegQueryInfoKeyW(HKEY key, WCHAR *className, DWORD *classSize, DWORD *reserved, DWORD *subKeys,
                      DWORD *maxSubKeyLen, DWORD *maxClassLen, DWORD *values, DWORD *maxValueNameLen,
                      DWORD *maxValueLen, DWORD *securityDescriptor, void *lastWriteTime);
LONG RegDeleteValueW(HKEY key, const WCHAR *valueName);
// Refused with ERROR_ACCESS_DENIED while the key has sub-keys.
LONG RegDeleteKeyW(HKEY key, const WCHAR *subKey);

#endif // WINAPI_H
