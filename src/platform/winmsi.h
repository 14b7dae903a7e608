#ifndef WINMSI_H
#define WINMSI_H

// The Windows Installer calls the setup and the msiexec stand-in make, answered by the
// package engine (msiengine.h) on the machine root. Names, parameters, message types
// and result codes follow msi.dll.

#include "winapi.h"

typedef unsigned int UINT;

enum INSTALLUILEVEL {
    INSTALLUILEVEL_NOCHANGE = 0,
    INSTALLUILEVEL_DEFAULT = 1,
    INSTALLUILEVEL_NONE = 2,
    INSTALLUILEVEL_BASIC = 3,
    INSTALLUILEVEL_REDUCED = 4,
    INSTALLUILEVEL_FULL = 5
};

// Message kinds: the top byte of a message type; the lower bytes carry button and icon flags.
const UINT INSTALLMESSAGE_FATALEXIT = 0x00000000;
const UINT INSTALLMESSAGE_ERROR = 0x01000000;
const UINT INSTALLMESSAGE_WARNING = 0x02000000;
const UINT INSTALLMESSAGE_USER = 0x03000000;
const UINT INSTALLMESSAGE_INFO = 0x04000000;

// Filter bits of MsiSetExternalUIW: 1 << kind.
const DWORD INSTALLLOGMODE_FATALEXIT = 1u << (INSTALLMESSAGE_FATALEXIT >> 24);
const DWORD INSTALLLOGMODE_ERROR = 1u << (INSTALLMESSAGE_ERROR >> 24);
const DWORD INSTALLLOGMODE_WARNING = 1u << (INSTALLMESSAGE_WARNING >> 24);
const DWORD INSTALLLOGMODE_USER = 1u << (INSTALLMESSAGE_USER >> 24);
const DWORD INSTALLLOGMODE_INFO = 1u << (INSTALLMESSAGE_INFO >> 24);

const UINT MB_OK = 0x00000000;
const UINT MB_ICONERROR = 0x00000010;
const UINT MB_ICONWARNING = 0x00000030;
const UINT MB_ICONINFORMATION = 0x00000040;

// Result codes.
const UINT ERROR_INSTALL_USEREXIT = 1602;
const UINT ERROR_INSTALL_FAILURE = 1603;
const UINT ERROR_UNKNOWN_PRODUCT = 1605;
const UINT ERROR_INSTALL_ALREADY_RUNNING = 1618;
const UINT ERROR_INSTALL_PACKAGE_OPEN_FAILED = 1619;
const UINT ERROR_INSTALL_PACKAGE_INVALID = 1620;
const UINT ERROR_PRODUCT_VERSION = 1638;
const UINT ERROR_INVALID_COMMAND_LINE = 1639;
const UINT ERROR_SUCCESS_REBOOT_REQUIRED = 3010;

enum INSTALLSTATE {
    INSTALLSTATE_UNKNOWN = -1,
    INSTALLSTATE_ABSENT = 2,
    INSTALLSTATE_LOCAL = 3,
    INSTALLSTATE_DEFAULT = 5
};
const int INSTALLLEVEL_DEFAULT = 0;

// Reinstall modes used for a repair ("omus").
const DWORD REINSTALLMODE_FILEOLDERVERSION = 0x00000004;
const DWORD REINSTALLMODE_MACHINEDATA = 0x00000080;
const DWORD REINSTALLMODE_USERDATA = 0x00000100;
const DWORD REINSTALLMODE_SHORTCUT = 0x00000200;

typedef int (*INSTALLUI_HANDLERW)(void *context, UINT messageType, const WCHAR *message);

// Process-wide settings; each returns the previous one. No internal user interface is
// ever shown here, whatever the level.
INSTALLUILEVEL MsiSetInternalUI(INSTALLUILEVEL level, HWND *window);
INSTALLUI_HANDLERW MsiSetExternalUIW(INSTALLUI_HANDLERW handler, DWORD messageFilter, void *context);

// Installs a package (property string such as "REBOOT=ReallySuppress ALLUSERS=1") on the
// calling thread. Messages go to the external handler while the call runs.
UINT MsiInstallProductW(const WCHAR *packagePath, const WCHAR *commandLine);
// INSTALLSTATE_ABSENT removes an installed product; other states are refused (87).
UINT MsiConfigureProductW(const WCHAR *productCode, int installLevel, INSTALLSTATE installState);
// Repairs an installed product from its cached package.
UINT MsiReinstallProductW(const WCHAR *productCode, DWORD reinstallMode);
// INSTALLSTATE_DEFAULT when installed, INSTALLSTATE_UNKNOWN otherwise.
INSTALLSTATE MsiQueryProductStateW(const WCHAR *productCode);

#endif // WINMSI_H
