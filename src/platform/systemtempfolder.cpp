#include "systemtempfolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The system's own temporary folder, taken when TMPDIR names none that can be used.
const char SystemFolder[] = "/tmp";
// How many names the user's own folder may take when another user holds the first.
const int UserFolderNames = 10;

QString withReason(const QString &path, const QString &reason)
{
    return QDir::toNativeSeparators(path) + QLatin1String(": ") + reason;
}

// Why others than this user and root could change what the folder holds, or replace
// the folder itself: a folder on its path (itself included) that belongs to another
// user, or that others may write in without the sticky bit (which keeps them from
// renaming or removing what is not theirs). Empty when nobody can. canonical has no
// links.
QString othersCanChange(const QString &canonical)
{
    const uid_t me = ::geteuid();
    QString path = canonical;
    for (;;) {
        struct stat st;
        if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
            return withReason(path, qt_error_string(errno));
        if (st.st_uid != 0 && st.st_uid != me)
            return withReason(path, QStringLiteral("Owned by another user"));
        if ((st.st_mode & (S_IWGRP | S_IWOTH)) && !(st.st_mode & S_ISVTX))
            return withReason(path, QStringLiteral("Others can write in it and it has no sticky bit"));
        if (path == QLatin1String("/"))
            return QString();
        path = QFileInfo(path).path();
    }
}

// Why folder cannot be the temporary folder ("<path>: <reason>"); empty when it can, and
// canonical then holds its path with links resolved.
QString problemWith(const QString &folder, QString *canonical)
{
    struct stat st;
    if (::stat(QFile::encodeName(folder).constData(), &st) != 0)
        return withReason(folder, qt_error_string(errno));
    if (!S_ISDIR(st.st_mode))
        return withReason(folder, qt_error_string(ENOTDIR));
    *canonical = QFileInfo(folder).canonicalFilePath();
    if (canonical->isEmpty())
        return withReason(folder, qt_error_string(errno));
    if (*canonical == QLatin1String("/"))
        return withReason(*canonical, QStringLiteral("The file-system root"));
    if (::access(QFile::encodeName(*canonical).constData(), W_OK | X_OK) != 0)
        return withReason(*canonical, qt_error_string(errno));
    return othersCanChange(*canonical);
}

} // namespace

bool SystemTempFolder::settle(QString *problem, QString *notice)
{
    QStringList candidates;
    const QString named = qEnvironmentVariable("TMPDIR");
    if (!named.isEmpty())
        candidates << QDir::cleanPath(QDir(named).absolutePath());
    if (!candidates.contains(QLatin1String(SystemFolder)))
        candidates << QLatin1String(SystemFolder);
    QStringList problems;
    for (const QString &folder : qAsConst(candidates)) {
        QString canonical;
        const QString reason = problemWith(folder, &canonical);
        if (reason.isEmpty()) {
            qputenv("TMPDIR", QFile::encodeName(canonical));
            if (notice && !problems.isEmpty())
                *notice = problems.join(QLatin1Char(' '))
                    + QStringLiteral(" %1 is used instead.").arg(QDir::toNativeSeparators(canonical));
            return true;
        }
        problems << QStringLiteral("The temporary folder %1 cannot be used: %2.")
                        .arg(QDir::toNativeSeparators(folder), reason);
    }
    if (problem)
        *problem = problems.join(QLatin1Char(' '));
    return false;
}

QString SystemTempFolder::userFolder(const QString &tempFolder)
{
    const QString parent = QDir::cleanPath(tempFolder);
    if (tempFolder.isEmpty() || parent == QLatin1String("/"))
        return QString();
    const uid_t me = ::geteuid();
    const QString first = QStringLiteral("%1/pathwell-%2").arg(parent).arg(me);
    for (int n = 0; n < UserFolderNames; ++n) {
        const QString folder = n == 0 ? first : first + QLatin1Char('-') + QString::number(n);
        const QByteArray encoded = QFile::encodeName(folder);
        if (::mkdir(encoded.constData(), 0700) != 0 && errno != EEXIST)
            return QString(); // nothing can be made in the temporary folder
        // Whatever stands at the name was made by someone: it is this user's own only when
        // it is a folder (not a link to one) that belongs to this user and that nobody
        // else can write in.
        struct stat st;
        if (::lstat(encoded.constData(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == me
            && !(st.st_mode & (S_IWGRP | S_IWOTH)))
            return folder;
    }
    return QString();
}
