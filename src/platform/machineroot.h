#ifndef MACHINEROOT_H
#define MACHINEROOT_H

#include <QString>

// The emulated Windows PC: one folder holding its special folders, its registry hives
// and its profile (machine.ini). Its path comes from PATHWELL_MACHINE, else
// $XDG_DATA_HOME/pathwell/machine, else $HOME/.local/share/pathwell/machine; a relative
// path is taken from the working folder. The folder is created and initialised on first use:
// "ProgramData", "Program Files", "Program Files (x86)", "Users/Public/Desktop",
// "Windows/System32" and the registry values Windows keeps for them. Then, as Windows
// does as it starts, the installer finishes an operation that a kill left half done
// (MsiEngine::finishInterrupted()).
class MachineRoot
{
public:
    // The machine root's absolute path (native separators), initialised on first call.
    // When the environment names none, this is the default below the file-system root
    // (Qt's home folder then): a program checks usable() before it relies on the root.
    static QString path();

    // Whether the machine root can serve: it and its special folders are folders
    // (created when missing) and a file can be written in it. Otherwise problem says so
    // with the root, the path that failed and the system's reason: "The machine root
    // /x/machine cannot be used: /x/machine: Not a directory." The registry is not read.
    // Without PATHWELL_MACHINE, XDG_DATA_HOME and HOME there is no machine root: problem
    // then says so.
    static bool usable(QString *problem);

    // Whether the environment names a machine root (see usable()).
    static bool isNamed();

    // Sets PATHWELL_MACHINE to the machine root's absolute path, so that a change of the
    // working folder cannot move the root and every process started from here uses the
    // same one. A program calls it once at its start, before it starts threads.
    static void passOnAbsolutePath();

    // Redirects system-scope INI settings (QSettings::IniFormat, SystemScope) into the
    // common application data folder, where Windows keeps them. Call before the first
    // QSettings object; path() calls it too.
    static void redirectSystemSettings();

    // The path of a special folder by its CSIDL (25, 35, 37, 38, 42): native
    // separators, no trailing separator. Null for an unknown CSIDL.
    static QString specialFolder(int csidl);

    // Whether a file or folder path lies inside the machine root, given as named or with
    // its links resolved. No link in the path is followed here: a caller that must not
    // be led outside passes the path with its links resolved.
    static bool contains(const QString &path);

    // Forgets the cached path and profile, so that a test can switch machine roots.
    static void reset();

private:
    MachineRoot() = delete;
};

#endif // MACHINEROOT_H
