#ifndef ENTRYSTAT_H
#define ENTRYSTAT_H

#include <QFile>
#include <QString>

#include <pwd.h>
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

// How the notes name a user, an owner they found: "<name> (uid <n>)", or "uid <n>" for
// an id that no account has. A link's owner is whoever made it: the user who runs the
// test, whose name a note about a link it made holds.
inline QString userText(uint uid)
{
    const struct passwd *account = ::getpwuid(uid_t(uid));
    if (account && account->pw_name && *account->pw_name)
        return QStringLiteral("%1 (uid %2)").arg(QString::fromLocal8Bit(account->pw_name)).arg(uid);
    return QStringLiteral("uid %1").arg(uid);
}

#endif // ENTRYSTAT_H
