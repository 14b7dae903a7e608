#ifndef WINSHELL_H
#define WINSHELL_H

// The shell's link objects and change notifications. A shell link is saved as a
// freedesktop desktop entry at the link's path: the target as Exec, the description as
// Comment. COM is always usable here; CoInitialize exists for code written for Windows.

#include "winapi.h"

#include <cstring>

typedef unsigned int UINT;
typedef unsigned long ULONG;

struct GUID {
    uint32_t Data1;
    uint16_t Data2;
    uint16_t Data3;
    uint8_t Data4[8];
};
typedef GUID CLSID;
typedef GUID IID;
typedef const GUID &REFCLSID;
typedef const GUID &REFIID;

inline bool operator==(const GUID &a, const GUID &b)
{
    return a.Data1 == b.Data1 && a.Data2 == b.Data2 && a.Data3 == b.Data3
        && std::memcmp(a.Data4, b.Data4, sizeof a.Data4) == 0;
}

extern const CLSID CLSID_ShellLink;
extern const IID IID_IUnknown;
extern const IID IID_IShellLinkW;
extern const IID IID_IPersistFile;

const DWORD CLSCTX_INPROC_SERVER = 0x1;
const HRESULT E_NOINTERFACE = static_cast<HRESULT>(0x80004002);
const HRESULT E_POINTER = static_cast<HRESULT>(0x80004003);
const HRESULT CLASS_E_NOAGGREGATION = static_cast<HRESULT>(0x80040110);
const HRESULT REGDB_E_CLASSNOTREG = static_cast<HRESULT>(0x80040154);
const HRESULT STG_E_WRITEFAULT = static_cast<HRESULT>(0x8003001D);
const HRESULT S_FALSE = 1;

inline bool SUCCEEDED(HRESULT hr) { return hr >= 0; }
inline bool FAILED(HRESULT hr) { return hr < 0; }

struct IUnknown {
    virtual HRESULT QueryInterface(REFIID iid, void **object) = 0;
    virtual ULONG AddRef() = 0;
    virtual ULONG Release() = 0;

protected:
    virtual ~IUnknown() = default;
};

struct IShellLinkW : IUnknown {
    virtual HRESULT SetPath(const WCHAR *file) = 0;
    virtual HRESULT SetDescription(const WCHAR *name) = 0;
    virtual HRESULT SetArguments(const WCHAR *arguments) = 0;
    virtual HRESULT SetWorkingDirectory(const WCHAR *folder) = 0;
};

struct IPersistFile : IUnknown {
    // Writes the link to fileName, replacing a file of that name.
    virtual HRESULT Save(const WCHAR *fileName, BOOL remember) = 0;
};

HRESULT CoInitialize(void *reserved);
void CoUninitialize();
// Knows CLSID_ShellLink only.
HRESULT CoCreateInstance(REFCLSID clsid, IUnknown *outer, DWORD context, REFIID iid, void **object);

// Change notifications: nothing on this machine listens, so they are accepted and dropped.
const LONG SHCNE_ASSOCCHANGED = 0x08000000;
const UINT SHCNF_IDLIST = 0x0000;
void SHChangeNotify(LONG eventId, UINT flags, const void *item1, const void *item2);

#endif // WINSHELL_H
