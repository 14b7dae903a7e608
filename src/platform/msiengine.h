#ifndef MSIENGINE_H
#define MSIENGINE_H

#include "winmsi.h"

#include <QString>

// The Windows Installer of the machine root. It installs packages (msipackage.h) below
// INSTALLDIR, the value HKLM "SOFTWARE\Veltrane" "InstallLocation", writes their registry
// values, registers the product (its "SOFTWARE\Veltrane\Quenlo\InstalledProducts" value
// and its uninstall key with "InstallLocation"), and keeps in the machine's Installer
// folder a record of what it wrote and a copy of the package, so that a removal can undo
// the install and a repair can redo it. A failed install undoes what it had written.
// One operation at a time runs on the whole machine (ERROR_INSTALL_ALREADY_RUNNING).
// Each operation appends Windows' event texts to "Windows/Installer/MsiInstaller.log".
class MsiEngine
{
public:
    static UINT install(const QString &packagePath, const QString &commandLine);
    static UINT remove(const QString &productCode);
    static UINT repair(const QString &productCode);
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
