// Measures what the registry costs on every open: a hive whose key holds 10,000
// values, opened and read again and again. Runs in a machine root of its own in a
// temporary folder. Prints the time per open (with one value read) and per write.

#include "registryhive.h"
#include "registrysettings.h"
#include "winapi.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstdio>
#include <string>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    if (!dir.isValid())
        return 1;
    qputenv("PATHWELL_MACHINE", QFile::encodeName(dir.path() + QLatin1String("/machine")));

    const int valueCount = 10000;
    const QString keyPath = QStringLiteral("SOFTWARE\\Veltrane\\Quenlo\\InstalledProducts");
    RegistryHive::modify(RegistryHive::LocalMachine, [&](RegistryHive &hive) -> long {
        hive.createKey(keyPath);
        for (int i = 0; i < valueCount; ++i)
            hive.setValue(keyPath, QStringLiteral("Component %1").arg(i),
                          QStringLiteral("{%1-4A5B-4C6D-8E9F-0123456789AB}").arg(i, 8, 10, QLatin1Char('0')));
        return 0;
    });
    const qint64 hiveSize = QFileInfo(RegistryHive::fileName(RegistryHive::LocalMachine)).size();

    const std::wstring key = keyPath.toStdWString();
    const int rounds = 200;
    QElapsedTimer timer;
    timer.start();
    int found = 0;
    for (int i = 0; i < rounds; ++i) {
        HKEY handle = nullptr;
        if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_READ, &handle) != ERROR_SUCCESS)
            return 2;
        WCHAR data[64];
        DWORD size = sizeof(data);
        const std::wstring name = QStringLiteral("Component %1").arg((i * 37) % valueCount).toStdWString();
        if (RegQueryValueExW(handle, name.c_str(), nullptr, nullptr, reinterpret_cast<BYTE *>(data), &size)
            == ERROR_SUCCESS)
            ++found;
        RegCloseKey(handle);
    }
    const double openMs = double(timer.nsecsElapsed()) / 1e6 / rounds;

    timer.restart();
    int foundBySettings = 0;
    for (int i = 0; i < rounds; ++i) {
        RegistrySettings settings(QStringLiteral("HKEY_LOCAL_MACHINE\\") + keyPath);
        foundBySettings += settings.contains(QStringLiteral("Component 5")) ? 1 : 0;
    }
    const double settingsMs = double(timer.nsecsElapsed()) / 1e6 / rounds;

    // For comparison, a hive of the size a real run sees: 50 values.
    RegistryHive::modify(RegistryHive::CurrentUser, [](RegistryHive &hive) -> long {
        hive.createKey(QStringLiteral("Software\\Small"));
        for (int i = 0; i < 50; ++i)
            hive.setValue(QStringLiteral("Software\\Small"), QStringLiteral("Value %1").arg(i), QStringLiteral("data"));
        return 0;
    });
    timer.restart();
    for (int i = 0; i < rounds; ++i) {
        HKEY handle = nullptr;
        if (RegOpenKeyExW(HKEY_CURRENT_USER, L"Software\\Small", 0, KEY_READ, &handle) != ERROR_SUCCESS)
            return 3;
        RegCloseKey(handle);
    }
    const double smallOpenMs = double(timer.nsecsElapsed()) / 1e6 / rounds;

    const int writes = 50;
    HKEY handle = nullptr;
    RegOpenKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_ALL_ACCESS, &handle);
    timer.restart();
    for (int i = 0; i < writes; ++i) {
        const std::wstring data = QString::number(i).toStdWString();
        RegSetValueExW(handle, L"Counter", 0, REG_SZ, reinterpret_cast<const BYTE *>(data.c_str()),
                       DWORD((data.size() + 1) * sizeof(WCHAR)));
    }
    const double writeMs = double(timer.nsecsElapsed()) / 1e6 / writes;
    RegCloseKey(handle);

    std::printf("hive: %d values in one key, %lld bytes\n", valueCount, static_cast<long long>(hiveSize));
    std::printf("open key + read one value: %.3f ms per open (%d rounds, %d values found)\n", openMs, rounds,
                found);
    std::printf("RegistrySettings of that key + contains: %.3f ms each (%d found)\n", settingsMs,
                foundBySettings);
    std::printf("open a key of a 50-value hive: %.3f ms per open\n", smallOpenMs);
    std::printf("set one value (locked re-read and atomic rewrite): %.3f ms per write\n", writeMs);
    return 0;
}
