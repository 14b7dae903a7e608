#include "machineroot.h"

#include "machineprofile.h"
#include "registryhive.h"

#include <QDir>
#include <QFileInfo>
#include <QRecursiveMutex>
#include <QSettings>
#include <QStandardPaths>
#include <QtDebug>

namespace {

// Recursive: the first path() initialises the root, and the initialisation itself
// asks for the path (through the profile and the registry).
QRecursiveMutex s_rootMutex;
QString s_rootPath;

const char *const CurrentVersionKey = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion";
const char *const ShellFoldersKey = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";

QString computeRootPath()
{
    QString path = qEnvironmentVariable("PATHWELL_MACHINE");
    if (path.isEmpty()) {
        QString dataHome = qEnvironmentVariable("XDG_DATA_HOME");
        if (dataHome.isEmpty())
            dataHome = QDir::homePath() + QLatin1String("/.local/share");
        path = dataHome + QLatin1String("/pathwell/machine");
    }
    return QDir::cleanPath(QDir(path).absolutePath());
}

// A 64-bit Windows keeps 32-bit programs in "Program Files (x86)".
bool is64BitWindows(const MachineProfile &p)
{
    return p.nativeArchitecture != 0;  // PROCESSOR_ARCHITECTURE_INTEL
}

// Creates the special folders and the registry values Windows keeps for them. Values
// already there are left alone (the user may have changed them).
void initialise(const QString &root)
{
    static const char *const folders[] = {"ProgramData", "Program Files", "Program Files (x86)",
                                          "Users/Public/Desktop", "Windows/System32", "Registry"};
    for (const char *folder : folders) {
        if (!QDir().mkpath(root + QLatin1Char('/') + QLatin1String(folder)))
            qWarning("Machine root folder %s cannot be created",
                     qPrintable(QDir::toNativeSeparators(root + QLatin1Char('/') + QLatin1String(folder))));
    }

    const struct { const char *key; const char *name; int csidl; } values[] = {
        {CurrentVersionKey, "ProgramFilesDir", 38},
        {ShellFoldersKey, "Common AppData", 35},
        {ShellFoldersKey, "Common Desktop", 25},
    };
    const std::shared_ptr<const RegistryHive> current = RegistryHive::current(RegistryHive::LocalMachine);
    bool complete = current != nullptr;
    for (const auto &v : values) {
        const RegistryHive::Key *k = current ? current->key(QLatin1String(v.key)) : nullptr;
        complete = complete && k && k->findValue(QLatin1String(v.name)) >= 0;
    }
    if (complete)
        return;
    RegistryHive::modify(RegistryHive::LocalMachine, [&values](RegistryHive &hive) -> long {
        for (const auto &v : values) {
            const QString key = QLatin1String(v.key);
            const RegistryHive::Key *k = hive.createKey(key);
            if (k->findValue(QLatin1String(v.name)) < 0)
                hive.setValue(key, QLatin1String(v.name), MachineRoot::specialFolder(v.csidl));
        }
        return 0;
    });
}

} // namespace

QString MachineRoot::path()
{
    QMutexLocker locker(&s_rootMutex);
    if (s_rootPath.isEmpty()) {
        const QString root = computeRootPath();
        if (!QDir().mkpath(root))
            qWarning("Machine root %s cannot be created", qPrintable(QDir::toNativeSeparators(root)));
        s_rootPath = root;
        redirectSystemSettings();
        initialise(root);
    }
    return QDir::toNativeSeparators(s_rootPath);
}

void MachineRoot::redirectSystemSettings()
{
    QSettings::setPath(QSettings::IniFormat, QSettings::SystemScope, specialFolder(35));
}

QString MachineRoot::specialFolder(int csidl)
{
    const QString root = path();
    const MachineProfile &profile = MachineProfile::current();
    QString relative;
    switch (csidl) {
    case 25: // CSIDL_COMMON_DESKTOPDIRECTORY
        relative = QStringLiteral("Users/Public/Desktop");
        break;
    case 35: // CSIDL_COMMON_APPDATA
        relative = QStringLiteral("ProgramData");
        break;
    case 37: // CSIDL_SYSTEM
        relative = QStringLiteral("Windows/System32");
        break;
    case 38: // CSIDL_PROGRAM_FILES
        // As the process sees it: a 32-bit process on a 64-bit Windows is given
        // "Program Files (x86)"; a 64-bit process and any process on a 32-bit Windows
        // get "Program Files". The registry's "ProgramFilesDir" says the same.
        relative = is64BitWindows(profile) && profile.wow64 ? QStringLiteral("Program Files (x86)")
                                                            : QStringLiteral("Program Files");
        break;
    case 42: // CSIDL_PROGRAM_FILESX86
        // The 32-bit programs' folder: "Program Files (x86)" on a 64-bit Windows, the
        // one "Program Files" on a 32-bit Windows.
        relative = is64BitWindows(profile) ? QStringLiteral("Program Files (x86)")
                                           : QStringLiteral("Program Files");
        break;
    default:
        return QString();
    }
    return QDir::toNativeSeparators(root + QLatin1Char('/') + relative);
}

bool MachineRoot::contains(const QString &filePath)
{
    if (filePath.isEmpty())
        return false;
    const QString p = QDir::cleanPath(QDir(QDir::fromNativeSeparators(filePath)).absolutePath());
    const QString root = QDir::fromNativeSeparators(path());
    // The root as named and where it really lies (links resolved): a path with its links
    // resolved can only start with the latter.
    for (const QString &r : {root, QFileInfo(root).canonicalFilePath()}) {
        if (!r.isEmpty() && (p == r || p.startsWith(r + QLatin1Char('/'))))
            return true;
    }
    return false;
}

void MachineRoot::reset()
{
    QMutexLocker locker(&s_rootMutex);
    s_rootPath.clear();
    MachineProfile::reload();
}
