/*
 * Finds the all-users desktop folder through SHGetFolderPathW, looked up in shell32 at run time,
 * builds the link's full path from it and hands that to createShellLink. createShellLink creates
 * the link through the shell's COM link object and saves it through its IPersistFile interface.
 */
#include "desktopshortcut.h"

#include "productconstants.h"

#include <QCoreApplication>
#include <QMessageBox>

#include <cstdlib>
#include <string>

bool createDesktopShortcut(const QString &targetPath, const QString &linkName, const QString &description)
{
    HMODULE shell32 = LoadLibraryW(L"shell32");
    const auto getFolderPath = shell32 ? reinterpret_cast<LPFN_SHGETFOLDERPATHW>(
                                                 GetProcAddress(shell32, "SHGetFolderPathW"))
                                       : nullptr;
    // With the export missing, the library is released, an error box is shown and the process
    // exits with code 9.
    if (!getFolderPath) {
        if (shell32)
            FreeLibrary(shell32);
        QMessageBox::critical(nullptr,
                              QCoreApplication::translate("createDesktopShortcut", "%1 Error").arg(PRODUCT_NAME),
                              QCoreApplication::translate("createDesktopShortcut",
                                                          "Unable to complete installation.Your computer must be "
                                                          "running the Windows XP\u00ae or Windows Vista\u00ae "
                                                          "operating system to install Quenlo."),
                              QMessageBox::Ok);
        std::exit(9);
    }

    WCHAR desktop[MAX_PATH] = {0};
    const HRESULT found = getFolderPath(nullptr, CSIDL_COMMON_DESKTOPDIRECTORY, nullptr, SHGFP_TYPE_CURRENT, desktop);
    // shell32 is released once the folder path has been copied into desktop; the function pointer
    // is not used after this.
    FreeLibrary(shell32);
    // Without the desktop folder the link name alone would name a file in the root.
    if (FAILED(found) || desktop[0] == 0)
        return false;
    const std::wstring linkFile = std::wstring(desktop) + linkName.toStdWString();
    // MAX_PATH counts the terminator, so a path of exactly MAX_PATH characters is refused.
    if (linkFile.size() >= size_t(MAX_PATH))
        return false;
    createShellLink(targetPath.toStdWString().c_str(), linkFile.c_str(), description.toStdWString().c_str());
    return true;
}

HRESULT createShellLink(const WCHAR *targetPath, const WCHAR *linkFile, const WCHAR *description)
{
    IShellLinkW *link = nullptr;
    // CoCreateInstance needs COM initialised on the calling thread; otherwise its error is
    // returned and nothing is saved.
    HRESULT hr = CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                  reinterpret_cast<void **>(&link));
    if (FAILED(hr))
        return hr;
    link->SetPath(targetPath);
    link->SetDescription(description);
    IPersistFile *file = nullptr;
    hr = link->QueryInterface(IID_IPersistFile, reinterpret_cast<void **>(&file));
    if (SUCCEEDED(hr)) {
        // TRUE makes linkFile the object's current file once it is written.
        hr = file->Save(linkFile, TRUE);
        file->Release();
    }
    // The IPersistFile reference is released first, then the link's own, each exactly once.
    link->Release();
    return hr;
}
