#ifndef WINTOOLS_H
#define WINTOOLS_H

#include <QString>
#include <QStringList>
#include <QtGlobal>

// The program's direct uses of the Windows API: free space, special folders, the
// product's registry values and folders, the administrator and requirement checks,
// stopping the product's processes, folder rights and the Windows version's name.
// Static functions only; called on the GUI thread.
class WinTools
{
public:
    // Requirement codes added by CheckRequirements.
    static const char *const NoAdminUser;  // error
    static const char *const NoRamMemory;  // error
    static const char *const NoScreenRes;  // warning

    // Creates the folder, then true when more than bytes bytes are free for the caller.
    static bool HasFreeSpace(const QString &path, int bytes);
    // Free space for the caller in KB; 0 when the folder is missing or on failure.
    static qint64 FreeSpaceKB(const QString &path);
    // A shell folder by CSIDL (35, 38, 42, ...); null on failure.
    static QString SpecialFolderPath(int csidl);
    // Registry values "Locale" and "InstallLocation" of HKLM\SOFTWARE\Veltrane; empty when absent.
    static QString InstalledLocale();
    static QString InstallLocation();
    // Whether HKLM's Uninstall entry of the product code is there (the key
    // SOFTWARE\Microsoft\Windows\CurrentVersion\Uninstall\<code>): the product is
    // installed, and version is its "DisplayVersion" (empty when it has none). A code
    // that is empty, or holds a backslash or a zero character, names no entry.
    static bool InstalledProductVersion(const QString &productCode, QString *version);
    // The program-files folder (the 32-bit one on a 64-bit Windows) + "/Veltrane/".
    static QString DefaultInstallRoot();
    // 0 or an HRESULT error code; *isAdmin tells membership of Administrators, through
    // the linked token under User Account Control. Ends the process with exit code 9
    // when the system lacks the functions it needs.
    static int IsUserAdmin(bool *isAdmin);
    // Starts stopping the monitor process; returns a text for the log.
    static QString KillMonitor();
    // Starts stopping the monitor process and the main application.
    static void KillProductProcesses();
    // True when nothing was added to errors or warnings.
    static bool CheckRequirements(QStringList *errors, QStringList *warnings);
    // The local name of the built-in Users group; null on failure.
    static QString UsersGroupName();
    // Starts cacls to give the Users group change rights on path and everything below.
    static void GrantUsersChange(const QString &path);
    // Common application data + "/Veltrane/Quenlo", created (with the Users group's
    // change rights) when missing. Checked at every call as ensureFolder checks a folder:
    // one that cannot be trusted is set aside and made anew, or made safe.
    static QString DataFolder();

    // The Windows version's display name, e.g. "Microsoft Windows 7 Ultimate Edition,
    // 64-bit Service Pack 1(build 7601)", into a buffer of 256 characters.
    static bool BuildOSDisplayName(wchar_t *name);
    // The display name; null when it cannot be built.
    static QString OSDisplayName();
    static bool IsXPHome();

private:
    WinTools() = delete;
    // Starts a command line without waiting for it; the program is taken from the
    // running program's folder when it is there, else from the PATH.
    static void startCommand(const QString &command);
};

#endif // WINTOOLS_H
