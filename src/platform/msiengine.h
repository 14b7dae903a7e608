#ifndef MSIENGINE_H
#define MSIENGINE_H

#include "winmsi.h"

#include <QString>

// The Windows Installer of the machine root. It installs packages (msipackage.h) below
// INSTALLDIR, the value HKLM "SOFTWARE\Veltrane" "InstallLocation", writes their registry
// values, registers the product (its "SOFTWARE\Veltrane\Quenlo\InstalledProducts" value
// and its uninstall key with "InstallLocation"), and keeps in the machine's Installer
// folder a record of what it wrote and a copy of the package, so that a removal can undo
// the install and a repair can redo it. A removal leaves the files and values that another
// installed product's record lists too.
//
// A removal is whole only once the product's registry values are gone: one that the
// registry cannot take (a hive that cannot be written for want of room) fails
// (ERROR_INSTALL_FAILURE; a removal that an update makes leaves the update standing) and
// stays written down, with the product's record, until the next operation completes it;
// until then every operation fails. A file that cannot be deleted stays, and the removal
// asks for a restart (ERROR_SUCCESS_REBOOT_REQUIRED).
//
// A failed install undoes what it had written, whatever room is left on the disk: the
// files it replaced come back by a rename, and so does the registry as long as no other
// process changed it meanwhile (RegistryRollback). While it runs, an operation writes
// down what it makes and sets aside before it does (MsiJournal), so that the next
// operation takes back one that a kill ended before it stood, or finishes one that
// stood (and a removal left unfinished), before it reads anything installed.
//
// One operation at a time runs on the whole machine (ERROR_INSTALL_ALREADY_RUNNING).
// Each operation appends Windows' event texts to "Windows/Installer/MsiInstaller.log".
class MsiEngine
{
public:
    static UINT install(const QString &packagePath, const QString &commandLine);
    static UINT remove(const QString &productCode);
    static UINT repair(const QString &productCode);
    // Finishes what an operation that a kill ended left half done, and a removal left
    // unfinished, unless another operation runs now (which then does it); as the machine
    // starts (MachineRoot).
    static void finishInterrupted();
    static bool isInstalled(const QString &productCode);
    // The installed product's name, empty when it is not installed.
    static QString productName(const QString &productCode);

    static INSTALLUILEVEL setInternalUi(INSTALLUILEVEL level);
    static INSTALLUI_HANDLERW setExternalUi(INSTALLUI_HANDLERW handler, DWORD filter, void *context);

    // "<machine root>/Windows/Installer" and the event log in it.
    static QString installerFolder();
    static QString eventLogPath();

private:
    MsiEngine() = delete;
};

#endif // MSIENGINE_H
