#include "uninstallproduct.h"

#include "winprocess.h"
#include "winshell.h"
#include "winsync.h"
#include "winuser.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QStringList>

#include <cstring>
#include <string>

namespace {

const int MaxPath = 511;
const int MaxRegistryText = 255;
const WCHAR *const InstalledProductsKey = L"SOFTWARE\\Veltrane\\Quenlo\\InstalledProducts";
const WCHAR *const UninstallKey = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall";
const WCHAR *const CurrentVersionKey = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion";
const WCHAR *const ShellFoldersKey = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";
const WCHAR *const ProductKey = L"SOFTWARE\\Veltrane\\Quenlo";
const WCHAR *const VeltraneKey = L"SOFTWARE\\Veltrane";
const WCHAR *const HelpProfileKey = L"Software\\trolltech\\Assistant\\4.3\\Profile\\QuenloHelp";

// The uninstaller's boxes: no icon, an OK button, in front of other windows.
void showMessage(const char *text)
{
    QMessageBox box(QMessageBox::NoIcon, QCoreApplication::translate("uninstallProduct", "Quenlo Uninstaller"),
                    QCoreApplication::translate("uninstallProduct", text), QMessageBox::Ok);
    box.setWindowFlag(Qt::WindowStaysOnTopHint);
    box.exec();
}

std::wstring sep()
{
    return std::wstring(1, WCHAR(QDir::separator().unicode()));
}

// A registry text as a path string; empty when the value cannot be read.
std::wstring readPath(const WCHAR *valueName, const WCHAR *keyPath)
{
    WCHAR value[MaxRegistryText + 1] = {0};
    return readRegistryString(valueName, value, keyPath) ? std::wstring(value) : std::wstring();
}

bool deleteFile(const std::wstring &path)
{
    return path.size() <= size_t(MaxPath) && QFile::remove(QString::fromStdWString(path));
}

// Deletes one value of a key; missing keys and values are no error worth reporting.
void deleteValue(HKEY root, const WCHAR *keyPath, const WCHAR *valueName)
{
    HKEY key = nullptr;
    if (RegOpenKeyExW(root, keyPath, 0, KEY_ALL_ACCESS, &key) == ERROR_SUCCESS) {
        RegDeleteValueW(key, valueName);
        RegCloseKey(key);
    }
}

// The product codes listed under "InstalledProducts", in enumeration order, each value's
// data read as a wide string. A name or data longer than the buffers is skipped.
QList<std::wstring> installedPackages()
{
    QList<std::wstring> codes;
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, InstalledProductsKey, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return codes;
    for (DWORD index = 0;; ++index) {
        WCHAR name[MaxRegistryText + 1] = {0};
        WCHAR data[512 / 2 + 1] = {0};
        DWORD nameSize = MaxRegistryText + 1;
        DWORD dataSize = 512;
        const LONG r = RegEnumValueW(key, index, name, &nameSize, nullptr, nullptr,
                                     reinterpret_cast<BYTE *>(data), &dataSize);
        if (r == ERROR_SUCCESS)
            codes.append(std::wstring(data, wcsnlen(data, 512 / 2)));
        else if (r != ERROR_MORE_DATA)
            break; // ERROR_NO_MORE_ITEMS, or a key that cannot be read further
    }
    RegCloseKey(key);
    return codes;
}

} // namespace

bool readRegistryString(const WCHAR *valueName, WCHAR *output, const WCHAR *keyPath)
{
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, keyPath, 0, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS)
        return false;
    char value[MaxRegistryText] = {0};
    DWORD size = MaxRegistryText;
    DWORD type = 0;
    const QByteArray name = QString::fromWCharArray(valueName).toLocal8Bit();
    const LONG r = RegQueryValueExA(key, name.constData(), nullptr, &type, reinterpret_cast<BYTE *>(value), &size);
    RegCloseKey(key);
    if (r != ERROR_SUCCESS)
        return false;
    // From the thread's 8-bit code page to wide characters.
    const std::wstring wide = QString::fromLocal8Bit(value, int(strnlen(value, sizeof value))).toStdWString();
    std::memcpy(output, wide.c_str(), (qMin<size_t>(wide.size(), MaxRegistryText) + 1) * sizeof(WCHAR));
    output[MaxRegistryText] = 0;
    return true;
}

bool runAndWait(const WCHAR *program, const WCHAR *commandLine)
{
    return CreateProcessAndWaitW(program, commandLine, nullptr) != FALSE;
}

bool deleteDirectoryTree(const WCHAR *folder)
{
    const QString path = QString::fromWCharArray(folder);
    // A path cut to fit a buffer would name another folder: leave it alone instead.
    if (path.isEmpty() || path.size() > MaxPath)
        return false;
    bool ok = true;
    const QDir dir(path);
    const QFileInfoList entries =
            dir.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo &entry : entries) {
        const std::wstring child = QDir::toNativeSeparators(entry.filePath()).toStdWString();
        if (entry.isDir() && !entry.isSymLink())
            ok = deleteDirectoryTree(child.c_str()) && ok;
        else
            ok = deleteFile(child) && ok;
    }
    return QDir().rmdir(path) && ok;
}

bool deleteProductKey(HKEY parent)
{
    return RegDeleteKeyW(parent, L"Quenlo") == ERROR_SUCCESS;
}

int uninstallProduct(HMODULE instance, int showCommand, bool removeProfile)
{
    Q_UNUSED(instance);
    Q_UNUSED(showCommand);

    // 1. One uninstaller at a time. The mutex stays owned until the process ends.
    HANDLE mutex = CreateMutexW(nullptr, TRUE, L"UninstExe");
    if (GetLastError() == ERROR_ALREADY_EXISTS) {
        if (mutex)
            CloseMutexHandle(mutex);
        if (HWND window = FindWindowW(nullptr, L"Quenlo Uninstall")) {
            ShowWindow(window, SW_RESTORE);
            SetForegroundWindow(window);
        } else {
            showMessage(QT_TRANSLATE_NOOP("uninstallProduct", "Quenlo uninstaller is already running"));
        }
        return 0;
    }

    // 2. Rights to the product's registry key.
    HKEY products = nullptr;
    const LONG access = RegOpenKeyExW(HKEY_LOCAL_MACHINE, InstalledProductsKey, 0, KEY_ALL_ACCESS, &products);
    if (access == ERROR_ACCESS_DENIED) {
        showMessage(QT_TRANSLATE_NOOP("uninstallProduct",
                                      "You need to log on to Windows as an administrator to uninstall the Quenlo "
                                      "Application.\nPlease log on as an administrator and try again."));
        return 0;
    }
    if (access == ERROR_SUCCESS)
        RegCloseKey(products);

    // 3. The Windows Installer program.
    WCHAR system[MAX_PATH] = {0};
    GetSystemDirectoryW(system, MAX_PATH);
    const std::wstring msiexec = std::wstring(system) + sep() + L"msiexec.exe";

    // 4. The product code of the installed main product. Without it neither the
    // product's uninstall entry nor its install location is known, so nothing can be
    // checked or removed safely: the uninstaller ends here.
    WCHAR productCode[MaxRegistryText + 1] = {0};
    if (!readRegistryString(L"Quenlo", productCode, InstalledProductsKey))
        return 0;
    const std::wstring productUninstallKey = std::wstring(UninstallKey) + L"\\" + productCode;
    const std::wstring installLocation = readPath(L"InstallLocation", productUninstallKey.c_str());
    const std::wstring maintenance = std::wstring(L"msiexec /i ") + productCode;
    if (!runAndWait(msiexec.c_str(), maintenance.c_str()))
        return 0;

    // 5. Still installed: the user repaired the product or cancelled.
    HKEY entry = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, productUninstallKey.c_str(), 0, KEY_READ, &entry) == ERROR_SUCCESS) {
        DWORD size = 0;
        const LONG r = RegQueryValueExW(entry, L"InstallLocation", nullptr, nullptr, nullptr, &size);
        RegCloseKey(entry);
        if (r == ERROR_SUCCESS)
            return 0;
    }

    // 6a. Every other package the product registered, the last listed first.
    const QList<std::wstring> packages = installedPackages();
    for (int i = packages.size() - 1; i >= 0; --i) {
        const std::wstring removal = L"msiexec /qn /x " + packages.at(i);
        runAndWait(msiexec.c_str(), removal.c_str());
    }

    // 6b. The install location's folders and files; an unknown location has none.
    if (!installLocation.empty()) {
        deleteDirectoryTree((installLocation + L"Quenlo").c_str());
        deleteDirectoryTree((installLocation + L"log").c_str());
        deleteFile(installLocation + L"QuenloSetup.exe");
        deleteFile(installLocation + L"QuenloSetup.exe.md5");
    }

    // 6c. The default install folder under the program-files folder.
    const std::wstring programFiles = readPath(L"ProgramFilesDir", CurrentVersionKey);
    if (!programFiles.empty()) {
        const std::wstring veltrane = programFiles + sep() + L"Veltrane" + sep();
        deleteDirectoryTree((veltrane + L"log").c_str());
        deleteFile(veltrane + L"QuenloSetup.exe");
        deleteFile(veltrane + L"QuenloSetup.exe.md5");
    }

    // 6d. The data folder, or only the installed-components file when the profile stays.
    const std::wstring appData = readPath(L"Common AppData", ShellFoldersKey);
    if (!appData.empty()) {
        const std::wstring dataFolder = appData + sep() + L"Veltrane" + sep() + L"Quenlo";
        WCHAR keep[MaxRegistryText + 1] = {0};
        if (removeProfile || !readRegistryString(L"KeepProfile", keep, ProductKey) || std::wstring(keep) == L"No") {
            deleteDirectoryTree(dataFolder.c_str());
        } else {
            deleteFile(dataFolder + sep() + L"Updates" + sep() + L"InstalledComponents.xml");
            deleteValue(HKEY_LOCAL_MACHINE, ProductKey, L"KeepProfile");
        }
    }

    // 6e. The product's key and the install location value.
    HKEY veltrane = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, VeltraneKey, 0, KEY_ALL_ACCESS, &veltrane) == ERROR_SUCCESS) {
        deleteProductKey(veltrane);
        RegCloseKey(veltrane);
    }
    deleteValue(HKEY_LOCAL_MACHINE, VeltraneKey, L"InstallLocation");

    // 6f. The help viewer's profile of the product.
    deleteValue(HKEY_CURRENT_USER, HelpProfileKey, L"Source");

    // 6g. The desktop shortcut.
    const std::wstring desktop = readPath(L"Common Desktop", ShellFoldersKey);
    if (!desktop.empty())
        deleteFile(desktop + sep() + L"Quenlo.lnk");

    // 6h. Associations may have changed with the product gone: tell the shell.
    SHChangeNotify(SHCNE_ASSOCCHANGED, SHCNF_IDLIST, nullptr, nullptr);
    showMessage(QT_TRANSLATE_NOOP("uninstallProduct", "Quenlo successfully uninstalled."));
    return 0;
}
