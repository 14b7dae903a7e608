#include "tempfolders.h"

#include "logcategories.h"
#include "productconstants.h"
#include "productfolders.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <sys/stat.h>
#include <unistd.h>

namespace {
const QString &utilCategory()
{
    return LogCategories::instance()->key(LogCategories::Util);
}

QString programTempFolder()
{
    return QDir::tempPath() + QLatin1Char('/') + TEMP_FOLDER_NAME;
}

// The temporary folders are open to everybody (see OpenFolder): a folder at relative
// below the system's temporary folder, checked, and made with its parents when making.
bool usable(const QString &relative, OpenFolder::Making making = OpenFolder::MakeMissing)
{
    const OpenFolder::Status status = ensureOpenFolder(QDir::tempPath(), relative, making);
    return status == OpenFolder::Ready || status == OpenFolder::Made;
}

// Whether the folder may be emptied: a folder (not a link) of this user's or root's that
// no other user can change. In one that another user can change, an entry could be
// swapped for a link between the look and the removal and lead it elsewhere.
bool trustedFolder(const QString &path)
{
    struct stat st;
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISDIR(st.st_mode)
        && OpenFolder::distrust(st, ::geteuid()).isEmpty();
}

// A name of one folder inside another: not empty, no separator, not "." or "..".
// Anything else could name a folder outside the thread's temporary folder.
bool isPlainFolderName(const QString &name)
{
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..")
           && !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\'));
}

// The calling thread's folder in the program's temporary folder: its thread id in
// lower-case hexadecimal.
QString threadFolderName()
{
    return QString::number(quintptr(QThread::currentThreadId()), 16);
}
}

QString createTempDir()
{
    if (!usable(TEMP_FOLDER_NAME)) {
        logCategoryCriticalF(utilCategory(), "Failed creating temp dir!");
        return QDir(QDir::tempPath()).absolutePath();
    }
    const QString folder = threadFolderName();
    if (!usable(TEMP_FOLDER_NAME + QLatin1Char('/') + folder)) {
        logCategoryCriticalF(utilCategory(), "Failed creating temp dir!");
        return programTempFolder();
    }
    return programTempFolder() + QLatin1Char('/') + folder;
}

QString createTempSubdir(const QString &name)
{
    const QString base = createTempDir();
    if (!isPlainFolderName(name)
        || !usable(TEMP_FOLDER_NAME + QLatin1Char('/') + threadFolderName() + QLatin1Char('/') + name)) {
        logCategoryCriticalF(utilCategory(), "Unable to create temp file subdirectory!");
        return base;
    }
    return base + QLatin1Char('/') + name;
}

void removeDirRecursive(const QString &path, bool pathIsAbsolute, bool keepFolders)
{
    // An empty path would name the current folder.
    if (path.isEmpty())
        return;
    QString folder = path;
    if (!pathIsAbsolute) {
        // Only a folder of the thread's own temporary folder: when the name is not a
        // plain folder name, or the folder could not be made there (the fallback is a
        // folder above it), nothing is removed.
        if (!isPlainFolderName(path))
            return;
        folder = createTempSubdir(path);
        const QString wanted = programTempFolder() + QLatin1Char('/') + threadFolderName() + QLatin1Char('/') + path;
        if (QDir(folder) != QDir(wanted))
            return;
    }
    const QFileInfo info(folder);
    // A link to a folder is not descended into: what it points at is not ours.
    if (info.isSymLink()) {
        if (!keepFolders)
            QFile::remove(folder);
        return;
    }
    if (!trustedFolder(folder))
        return;
    QDir dir(folder);

    const QFileInfoList entries = dir.entryInfoList(
            QDir::Dirs | QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::NoSort);
    for (const QFileInfo &entry : entries) {
        if (entry.isDir() && !entry.isSymLink())
            removeDirRecursive(entry.absoluteFilePath(), true, keepFolders);
        else
            QFile::remove(entry.absoluteFilePath());
    }
    if (!keepFolders)
        QDir().rmdir(dir.absolutePath());
}

void removeTempSubfolders()
{
    const QDir dir(programTempFolder());
    if (!usable(TEMP_FOLDER_NAME, OpenFolder::CheckOnly))
        return;
    const QFileInfoList folders = dir.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::NoSort);
    for (const QFileInfo &folder : folders) {
        if (folder.fileName() != LOG_FOLDER_NAME)
            removeDirRecursive(folder.absoluteFilePath(), true, false);
    }
}

void cleanupTempFolder()
{
    const QDir dir(programTempFolder());
    if (!usable(TEMP_FOLDER_NAME, OpenFolder::CheckOnly))
        return;
    const QFileInfoList files = dir.entryInfoList(QStringList(ALL_FILES_FILTER), QDir::Files, QDir::NoSort);
    for (const QFileInfo &file : files)
        QFile::remove(file.absoluteFilePath());
    removeTempSubfolders();
    QDir().rmdir(dir.absolutePath());
}
