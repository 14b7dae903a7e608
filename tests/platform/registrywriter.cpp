// Test helper: writes many values into one registry key, each through its own locked
// change of the hive, so that a test can run two of these at once.
// Usage: registrywriter KEY PREFIX COUNT   (KEY below HKEY_CURRENT_USER)
// Writes PREFIX-0 .. PREFIX-<COUNT-1>, each with its number as data. Exit code 0 when
// every write succeeded, else the first failing registry result.

#include "winapi.h"

#include <QCoreApplication>
#include <QStringList>

#include <cstdio>
#include <string>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 4) {
        std::fprintf(stderr, "usage: registrywriter KEY PREFIX COUNT\n");
        return 1;
    }
    const std::wstring key = args.at(1).toStdWString();
    const int count = args.at(3).toInt();
    HKEY handle = nullptr;
    LONG rc = RegCreateKeyExW(HKEY_CURRENT_USER, key.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                              KEY_ALL_ACCESS, nullptr, &handle, nullptr);
    if (rc != ERROR_SUCCESS)
        return int(rc);
    for (int i = 0; i < count && rc == ERROR_SUCCESS; ++i) {
        const std::wstring name = QStringLiteral("%1-%2").arg(args.at(2)).arg(i).toStdWString();
        const std::wstring data = QString::number(i).toStdWString();
        rc = RegSetValueExW(handle, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE *>(data.c_str()),
                            DWORD((data.size() + 1) * sizeof(WCHAR)));
    }
    RegCloseKey(handle);
    return int(rc);
}
