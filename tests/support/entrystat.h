#ifndef ENTRYSTAT_H
#define ENTRYSTAT_H

#include <QFile>
#include <QString>

#include <sys/stat.h>

// What stands at a path, the entry itself (a link is not followed): its permission bits
// with the sticky bit (0 when nothing is there), and its owner ((uint)-1 then).
inline unsigned modeOf(const QString &path)
{
    struct stat st;
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? unsigned(st.st_mode & 07777) : 0;
}

inline uint ownerOf(const QString &path)
{
    struct stat st;
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? uint(st.st_uid) : uint(-1);
}

#endif // ENTRYSTAT_H
