/*
 * Builds the product's data-folder paths and makes any missing folders on the way. ensureFolder
 * cleans the path, lets walkBase choose the folder to start from, and hands the rest of the path
 * to ensureOpenFolder, which logs every note OpenFolder returns. downloadFolder ensures the
 * "Updates" folder on each call, so the two file-path functions built on it do too.
 * versionDictionaryUrl picks a server by the locale's prefix.
 */
#include "productfolders.h"

#include "logcategories.h"
#include "productconstants.h"
#include "utilities.h"
#include "winapi.h"
#include "wintools.h"

#include <QDir>
#include <QFileInfo>
#include <QUrl>

namespace {
// The folder a path is walked to from: the common application data folder for the
// folders in it, else the nearest folder above the path that is there.
QString walkBase(const QString &folder)
{
    const QString common = QDir::cleanPath(
        QDir::fromNativeSeparators(WinTools::SpecialFolderPath(CSIDL_COMMON_APPDATA)));
    if (!common.isEmpty() && folder.startsWith(common + QLatin1Char('/')))
        return common;
    // Falls back to the nearest folder that exists. The loop ends at the root, whose path() is
    // itself. For example, "/a/b/c" with only "/a" present gives "/a".
    QString base = QFileInfo(folder).path();
    while (!QFileInfo(base).isDir() && QFileInfo(base).path() != base)
        base = QFileInfo(base).path();
    return base;
}
} // namespace

OpenFolder::Status ensureOpenFolder(const QString &base, const QString &relative, OpenFolder::Making making)
{
    QStringList notes;
    const OpenFolder::Status status = OpenFolder::ensure(base, relative, making, &notes);
    for (const QString &note : qAsConst(notes))
        logCategoryCritical(LogCategories::instance()->key(LogCategories::Util), note);
    return status;
}

QString installedComponentsFileName()
{
    return INSTALLED_COMPONENTS_FILE;
}

QString localDictionaryFileName()
{
    return LOCAL_DICTIONARY_FILE;
}

bool ensureFolder(const QString &path, bool *made)
{
    if (made)
        *made = false;
    if (path.isEmpty())
        return false;
    const QString folder = QDir::cleanPath(QDir::fromNativeSeparators(path));
    const QString base = walkBase(folder);
    // A file standing at the folder's name still counts as success. Every status not listed below
    // gives false. made is set only for Made.
    switch (ensureOpenFolder(base, QDir(base).relativeFilePath(folder))) {
    case OpenFolder::Made:
        if (made)
            *made = true;
        return true;
    case OpenFolder::Ready:
    case OpenFolder::NotAFolder:
        return true;
    default:
        return false;
    }
}

QString downloadFolder()
{
    const QString path = WinTools::DataFolder() + QLatin1Char('/') + UPDATES_FOLDER;
    // The result is ignored: the path is returned even when the folder could not be made.
    ensureFolder(path);
    return path;
}

QString updatesFolder()
{
    return downloadFolder();
}

QString downloadCacheFolder()
{
    // expandCommonAppDataPath ends in a separator, so the appended name needs none. cleanPath
    // removes any doubled ones.
    return QDir::cleanPath(QDir::fromNativeSeparators(expandCommonAppDataPath()) + QStringLiteral("DownloadCache/Installer"));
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
    // It stays empty for locales other than those below, which leaves a relative path.
    QString base;
    if (locale.startsWith(QLatin1String("en")))
        base = firstServer + QStringLiteral("/en/");
    else if (locale.startsWith(QLatin1String("fr")))
        base = secondServer + QStringLiteral("/quenlo_fr/");
    else if (locale.startsWith(QLatin1String("es")))
        base = secondServer + QStringLiteral("/quenlo_es/");
    return base + QStringLiteral("pc/pcversiondictionary.xml");
}
