#include "tempfolders.h"

#include "foldermode.h"
#include "logcategories.h"
#include "productconstants.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>

namespace {
// Read, write and execute for user, group and others.
const unsigned OpenToAll = 0777;

const QString &utilCategory()
{
    return LogCategories::instance()->key(LogCategories::Util);
}

QString programTempFolder()
{
    return QDir::tempPath() + QLatin1Char('/') + TEMP_FOLDER_NAME;
}

// The temporary folders are open to everybody, so a link in them may have been put
// there by somebody else and point anywhere: nothing is opened up, made or deleted
// through one.
bool isOwnFolder(const QString &path)
{
    const QFileInfo info(path);
    return info.isDir() && !info.isSymLink();
}

void openToAll(const QString &path)
{
    if (!FolderMode::set(path, OpenToAll))
        logCategoryCritical(utilCategory(), QStringLiteral("Failed setting permission on %1!").arg(path));
}

// The folder name in parent, made when missing. False when it cannot be made or when
// something else (a file, a link) stands in its place. Another thread may make the
// same folder at the same moment: its mkdir then fails here, and the folder is there.
bool makeOwnFolder(const QDir &parent, const QString &name)
{
    const QString path = parent.filePath(name);
    return isOwnFolder(path) || parent.mkdir(name) || isOwnFolder(path);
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
    QDir dir(QDir::tempPath());
    if (!makeOwnFolder(dir, TEMP_FOLDER_NAME)) {
        logCategoryCriticalF(utilCategory(), "Failed creating temp dir!");
        return dir.absolutePath();
    }
    openToAll(programTempFolder());

    dir.cd(TEMP_FOLDER_NAME);
    const QString folder = threadFolderName();
    if (!makeOwnFolder(dir, folder)) {
        logCategoryCriticalF(utilCategory(), "Failed creating temp dir!");
        return dir.absolutePath();
    }
    openToAll(dir.absoluteFilePath(folder));
    return dir.absoluteFilePath(folder);
}

QString createTempSubdir(const QString &name)
{
    const QString base = createTempDir();
    QDir dir(base);
    if (!isPlainFolderName(name) || (!dir.exists(name) && !dir.mkdir(name))) {
        logCategoryCriticalF(utilCategory(), "Unable to create temp file subdirectory!");
        return base;
    }
    openToAll(base + QLatin1Char('/') + name);
    return dir.absoluteFilePath(name);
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
    QDir dir(folder);
    if (!dir.exists())
        return;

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
    if (!isOwnFolder(dir.path()))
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
    if (!isOwnFolder(dir.path()))
        return;
    const QFileInfoList files = dir.entryInfoList(QStringList(ALL_FILES_FILTER), QDir::Files, QDir::NoSort);
    for (const QFileInfo &file : files)
        QFile::remove(file.absoluteFilePath());
    removeTempSubfolders();
    QDir().rmdir(dir.absolutePath());
}
