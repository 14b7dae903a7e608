#include "machineroot.h"

#include "checkedfilewriter.h"
#include "machineprofile.h"
#include "msiengine.h"
#include "registryhive.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRecursiveMutex>
#include <QSettings>
#include <QStandardPaths>
#include <QtDebug>

#include <cerrno>
#include <sys/stat.h>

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

// Creates a folder with its missing parents, as QDir::mkpath does, and says why that
// failed: the path that could not be made and the system's reason. Empty on success.
QString createFolder(const QString &path)
{
    const QFileInfo info(path);
    if (info.isDir())
        return QString();
    if (info.exists())
        return QDir::toNativeSeparators(path) + QLatin1String(": ") + qt_error_string(ENOTDIR);
    const QString parent = info.absolutePath();
    if (parent != path) {
        const QString problem = createFolder(parent);
        if (!problem.isEmpty())
            return problem;
    }
    if (::mkdir(QFile::encodeName(path).constData(), 0777) == 0)
        return QString();
    const int error = errno;
    if (error == EEXIST && QFileInfo(path).isDir()) // made meanwhile by another process
        return QString();
    return QDir::toNativeSeparators(path) + QLatin1String(": ") + qt_error_string(error);
}

// Creates the machine root and its special folders; each one is tried. The problems
// found, each once (a root that is a file stops every folder in it).
QStringList createFolders(const QString &root)
{
    static const char *const folders[] = {"", "ProgramData", "Program Files", "Program Files (x86)",
                                          "Users/Public/Desktop", "Windows/System32", "Registry"};
    QStringList problems;
    for (const char *folder : folders) {
        const QString problem = createFolder(*folder ? root + QLatin1Char('/') + QLatin1String(folder) : root);
        if (!problem.isEmpty() && !problems.contains(problem))
            problems << problem;
    }
    return problems;
}

// Creates the registry values Windows keeps for the special folders. Values already
// there are left alone (the user may have changed them).
void initialise()
{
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
        for (const QString &problem : createFolders(root))
            qWarning("Machine root folder cannot be created: %s", qPrintable(problem));
        s_rootPath = root;
        redirectSystemSettings();
        initialise();
        // As the machine starts, its installer finishes what a killed operation left
        // half done, before anything reads what is installed.
        MsiEngine::finishInterrupted();
    }
    return QDir::toNativeSeparators(s_rootPath);
}

bool MachineRoot::usable(QString *problem)
{
    QMutexLocker locker(&s_rootMutex);
    if (s_rootPath.isEmpty() && !isNamed()) {
        // The default root would lie below the file-system root.
        if (problem)
            *problem = QStringLiteral("There is no machine root: PATHWELL_MACHINE, XDG_DATA_HOME and HOME are all "
                                      "unset.");
        return false;
    }
    const QString root = s_rootPath.isEmpty() ? computeRootPath() : s_rootPath;
    const QStringList problems = createFolders(root);
    QString found = problems.value(0);
    if (found.isEmpty()) {
        // Folders can be there and still be read-only (a read-only mount stops root too).
        // The probe is a file of its own, made and dropped again.
        CheckedFileWriter probe(root + QStringLiteral("/.pathwell-write-test"));
        if (probe.open())
            probe.cancel();
        else
            found = QDir::toNativeSeparators(root) + QLatin1String(": ") + probe.errorString();
    }
    if (problem && !found.isEmpty())
        *problem = QStringLiteral("The machine root %1 cannot be used: %2.").arg(QDir::toNativeSeparators(root), found);
    return found.isEmpty();
}

bool MachineRoot::isNamed()
{
    // XDG_DATA_HOME or HOME name the folder the default root lies in.
    return !qEnvironmentVariableIsEmpty("PATHWELL_MACHINE") || !qEnvironmentVariableIsEmpty("XDG_DATA_HOME")
        || !qEnvironmentVariableIsEmpty("HOME");
}

void MachineRoot::passOnAbsolutePath()
{
    QMutexLocker locker(&s_rootMutex);
    if (isNamed())
        qputenv("PATHWELL_MACHINE", QFile::encodeName(s_rootPath.isEmpty() ? computeRootPath() : s_rootPath));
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
