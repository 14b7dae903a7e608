#include "productfolders.h"

#include "foldermode.h"
#include "productconstants.h"
#include "wintools.h"

#include <QDir>
#include <QFileInfo>
#include <QUrl>

namespace {
// Read, write and execute for user, group and others.
const unsigned OpenToAll = 0777;
// Read and execute for all, write for the owner only.
const unsigned ReadableByAll = 0755;

// Makes the folder, its parent being there, with the mode whatever the umask.
// True also when another process made it meanwhile.
bool makeFolder(const QString &folder, unsigned mode)
{
    if (QDir().mkdir(folder))
        return FolderMode::set(folder, mode);
    return QFileInfo(folder).isDir();
}
} // namespace

bool ensureParentFolders(const QString &path)
{
    const QString folder = QDir::cleanPath(path);
    const QString parent = QFileInfo(folder).path();
    if (parent == folder || QFileInfo::exists(parent))
        return true;
    return ensureParentFolders(parent) && makeFolder(parent, ReadableByAll);
}

QString installedComponentsFileName()
{
    return INSTALLED_COMPONENTS_FILE;
}

QString localDictionaryFileName()
{
    return LOCAL_DICTIONARY_FILE;
}

bool ensureFolder(const QString &path)
{
    const QString folder = QDir::cleanPath(path);
    if (QFileInfo::exists(folder))
        return true;
    return ensureParentFolders(folder) && makeFolder(folder, OpenToAll);
}

QString downloadFolder()
{
    const QString path = WinTools::DataFolder() + QLatin1Char('/') + UPDATES_FOLDER;
    if (!QDir(path).exists())
        ensureFolder(path);
    return path;
}

QString updatesFolder()
{
    return downloadFolder();
}

QString installedComponentsFilePath()
{
    const QString name = installedComponentsFileName();
    return updatesFolder() + QLatin1Char('/') + name;
}

QString localDictionaryFilePath()
{
    const QString name = localDictionaryFileName();
    return updatesFolder() + QLatin1Char('/') + name;
}

QString versionDictionaryUrl(const QString &locale)
{
    // The "en" dictionary lies on the tracking server; "fr" and "es" on the second server.
    static const QString firstServer = QStringLiteral("http://") + QUrl(TRACKING_URL).host();
    static const QString secondServer = QStringLiteral("http://download2.veltrane.example");
    QString base;
    if (locale.startsWith(QLatin1String("en")))
        base = firstServer + QStringLiteral("/en/");
    else if (locale.startsWith(QLatin1String("fr")))
        base = secondServer + QStringLiteral("/quenlo_fr/");
    else if (locale.startsWith(QLatin1String("es")))
        base = secondServer + QStringLiteral("/quenlo_es/");
    return base + QStringLiteral("pc/pcversiondictionary.xml");
}
