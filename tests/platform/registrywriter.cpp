// Test helper: a second process of the registry tests.
//   registrywriter KEY PREFIX COUNT [--file-size-limit BYTES]
//       writes PREFIX-0 .. PREFIX-<COUNT-1> into KEY (below HKEY_CURRENT_USER), each with
//       its number as data and each through its own locked change of the hive, so that
//       a test can run several of these at once. With --file-size-limit the process may
//       write no file larger than BYTES: a larger write ends it at once (SIGXFSZ), as a
//       writer killed in the middle of writing the hive. Exit code 0 when every write
//       succeeded, else the first failing registry result.
//   registrywriter --hold [MS]
//       takes the lock of HKEY_CURRENT_USER's hive, prints "locked" and keeps it for MS
//       milliseconds, or without MS until its input closes or it is killed; changes
//       nothing.

#include "registryhive.h"
#include "winapi.h"

#include <QCoreApplication>
#include <QStringList>

#include <cstdio>
#include <string>
#include <sys/resource.h>
#include <unistd.h>

namespace {

int hold(int ms)
{
    const long rc = RegistryHive::modify(RegistryHive::CurrentUser, [ms](RegistryHive &) -> long {
        std::printf("locked\n");
        std::fflush(stdout);
        if (ms >= 0) {
            usleep(useconds_t(ms) * 1000);
        } else {
            alarm(60); // never outlive a test that forgot to end it
            while (std::getchar() != EOF) {
            }
        }
        return ERROR_ACCESS_DENIED; // nothing to write
    });
    return rc == ERROR_ACCESS_DENIED ? 0 : int(rc);
}

bool limitFileSize(rlim_t bytes)
{
    const struct rlimit noCore = {0, 0};
    const struct rlimit size = {bytes, bytes};
    return setrlimit(RLIMIT_CORE, &noCore) == 0 && setrlimit(RLIMIT_FSIZE, &size) == 0;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments();
    if (args.size() >= 2 && args.size() <= 3 && args.at(1) == QLatin1String("--hold"))
        return hold(args.size() == 3 ? args.at(2).toInt() : -1);
    if (args.size() == 6 && args.at(4) == QLatin1String("--file-size-limit")) {
        // The machine root first, so that only the hive's own writes meet the limit.
        RegistryHive::fileName(RegistryHive::CurrentUser);
        if (!limitFileSize(rlim_t(args.at(5).toLongLong())))
            return 1;
        args = args.mid(0, 4);
    }
    if (args.size() != 4) {
        std::fprintf(stderr, "usage: registrywriter KEY PREFIX COUNT [--file-size-limit BYTES] | --hold [MS]\n");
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
