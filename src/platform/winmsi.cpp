/*
 * Forwards the Windows Installer calls to MsiEngine, turning wide strings into QString. A null
 * package path or product code is refused with ERROR_INVALID_PARAMETER before the engine is
 * reached.
 */
#include "winmsi.h"

#include "msiengine.h"

#include <QString>

namespace {

QString text(const WCHAR *w)
{
    // A null pointer becomes a null QString, so an absent command line reaches the engine as null.
    return w ? QString::fromWCharArray(w) : QString();
}

} // namespace

INSTALLUILEVEL MsiSetInternalUI(INSTALLUILEVEL level, HWND *window)
{
    Q_UNUSED(window);
    return MsiEngine::setInternalUi(level);
}

INSTALLUI_HANDLERW MsiSetExternalUIW(INSTALLUI_HANDLERW handler, DWORD messageFilter, void *context)
{
    return MsiEngine::setExternalUi(handler, messageFilter, context);
}

UINT MsiInstallProductW(const WCHAR *packagePath, const WCHAR *commandLine)
{
    if (!packagePath)
        return UINT(ERROR_INVALID_PARAMETER);
    return MsiEngine::install(text(packagePath), text(commandLine));
}

UINT MsiConfigureProductW(const WCHAR *productCode, int installLevel, INSTALLSTATE installState)
{
    Q_UNUSED(installLevel);
    // Only removal is served here; installLevel is ignored and any other state is refused.
    if (!productCode || installState != INSTALLSTATE_ABSENT)
        return UINT(ERROR_INVALID_PARAMETER);
    return MsiEngine::remove(text(productCode));
}

UINT MsiReinstallProductW(const WCHAR *productCode, DWORD reinstallMode)
{
    Q_UNUSED(reinstallMode);
    if (!productCode)
        return UINT(ERROR_INVALID_PARAMETER);
    return MsiEngine::repair(text(productCode));
}

INSTALLSTATE MsiQueryProductStateW(const WCHAR *productCode)
{
    // A null product code gives INSTALLSTATE_UNKNOWN without asking the engine.
    return productCode && MsiEngine::isInstalled(text(productCode)) ? INSTALLSTATE_DEFAULT
                                                                     : INSTALLSTATE_UNKNOWN;
}
