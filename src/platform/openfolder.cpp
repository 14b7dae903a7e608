#include "openfolder.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Rounds for one name: another process may make the same folder, or set the same
// untrusted one aside, at the same moment.
const int Tries = 4;
// A folder is reached, never through a link, with a descriptor that serves for fstat and
// for the next name (it needs no read right on the folder).
const int FolderFlags = O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
// The last folder is open to all as /tmp is (the sticky bit keeps each entry its
// owner's); the folders made above it are readable by all.
const mode_t OpenMode = 01777;
const mode_t ReadableMode = 0755;

// A descriptor closed when it goes out of scope.
class Descriptor
{
public:
    explicit Descriptor(int fd = -1) : m_fd(fd) {}
    ~Descriptor() { reset(); }
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;
    void reset(int fd = -1)
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = fd;
    }
    int get() const { return m_fd; }
    int release()
    {
        const int fd = m_fd;
        m_fd = -1;
        return fd;
    }

private:
    int m_fd;
};

// Sets the mode of the folder held by fd (reached with FolderFlags) through a descriptor
// of that very folder.
bool changeMode(int fd, mode_t mode)
{
    const int folder = ::openat(fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0)
        return false;
    const bool changed = ::fchmod(folder, mode) == 0;
    const int error = errno;
    ::close(folder);
    errno = error;
    return changed;
}

bool othersMayWrite(const struct stat &st)
{
    return (st.st_mode & (S_IWGRP | S_IWOTH)) && !(st.st_mode & S_ISVTX);
}

QString native(const QString &path)
{
    return QDir::toNativeSeparators(path);
}

QByteArray randomSuffix()
{
    static const char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    QByteArray suffix(6, 'x');
    for (char &c : suffix)
        c = letters[QRandomGenerator::global()->bounded(int(sizeof letters) - 1)];
    return suffix;
}

// Renames name in parent to a new name beside it that says whose it was, without ever
// taking the place of another entry. judged is what was found at the name: when another
// entry was renamed (a second run of this user made its folder there meanwhile), that
// one is put back. The new name, or empty with error set (empty error: nothing to set
// aside any more, or the entry was put back; the caller looks again).
QByteArray setAside(int parent, const QByteArray &name, const struct stat &judged, QString *error)
{
    error->clear();
    for (int i = 0; i < Tries; ++i) {
        const QByteArray aside = name + ".set-aside-uid" + QByteArray::number(uint(judged.st_uid)) + '-'
            + randomSuffix();
        if (::renameat2(parent, name.constData(), parent, aside.constData(), RENAME_NOREPLACE) != 0) {
            if (errno == EEXIST)
                continue;
            if (errno != ENOENT)
                *error = qt_error_string(errno);
            return QByteArray();
        }
        struct stat moved;
        if (::fstatat(parent, aside.constData(), &moved, AT_SYMLINK_NOFOLLOW) == 0 && moved.st_dev == judged.st_dev
            && moved.st_ino == judged.st_ino)
            return aside;
        ::renameat2(parent, aside.constData(), parent, name.constData(), RENAME_NOREPLACE);
        return QByteArray();
    }
    *error = qt_error_string(EEXIST);
    return QByteArray();
}

struct Walk {
    uid_t me;
    OpenFolder::Making making;
    QStringList *notes;

    void note(const QString &text) const
    {
        if (notes)
            notes->append(text);
    }

    // Gives the sticky bit to a folder of this user's that others may write in. False
    // when that is not this user's to do, or fails.
    bool makeSafe(int fd, const struct stat &st, const QString &path) const
    {
        if (st.st_uid != me || !othersMayWrite(st) || !changeMode(fd, (st.st_mode & 07777) | S_ISVTX))
            return false;
        note(QStringLiteral("The folder %1 of %2 could be changed by other users; it now keeps each user's "
                            "entries to that user (sticky bit).")
                 .arg(native(path), OpenFolder::userName(st.st_uid)));
        return true;
    }

    // The folder name in parent, whose path is path; *out takes its descriptor.
    OpenFolder::Status step(int parent, const QString &path, const QByteArray &name, mode_t mode, int *out,
                            bool *made) const
    {
        for (int round = 0; round < Tries; ++round) {
            struct stat st;
            QString why;
            Descriptor fd(::openat(parent, name.constData(), FolderFlags));
            if (fd.get() < 0) {
                const int error = errno;
                if (error == ENOENT) {
                    if (making == OpenFolder::CheckOnly)
                        return OpenFolder::Missing;
                    // Made closed, opened up only once it is known to be the one made here.
                    if (::mkdirat(parent, name.constData(), 0700) != 0) {
                        if (errno == EEXIST)
                            continue;
                        note(QStringLiteral("The folder %1 cannot be made: %2").arg(native(path), qt_error_string(errno)));
                        return OpenFolder::Unusable;
                    }
                    fd.reset(::openat(parent, name.constData(), FolderFlags));
                    if (fd.get() < 0 || ::fstat(fd.get(), &st) != 0 || st.st_uid != me)
                        continue; // another entry took its place: looked at again
                    if (!changeMode(fd.get(), mode)) {
                        note(QStringLiteral("The folder %1 cannot be made: %2").arg(native(path), qt_error_string(errno)));
                        return OpenFolder::Unusable;
                    }
                    *made = true;
                    *out = fd.release();
                    return OpenFolder::Ready;
                }
                if (error != ELOOP && error != ENOTDIR) {
                    note(QStringLiteral("The folder %1 cannot be opened: %2").arg(native(path), qt_error_string(error)));
                    return OpenFolder::Unusable;
                }
                if (::fstatat(parent, name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
                    continue; // gone meanwhile
                if (S_ISDIR(st.st_mode))
                    continue; // a folder again
                if (!S_ISLNK(st.st_mode))
                    return OpenFolder::NotAFolder;
                why = QStringLiteral("a link of %1 stands at its name").arg(OpenFolder::userName(st.st_uid));
            } else {
                if (::fstat(fd.get(), &st) != 0) {
                    note(QStringLiteral("The folder %1 cannot be opened: %2").arg(native(path), qt_error_string(errno)));
                    return OpenFolder::Unusable;
                }
                why = OpenFolder::distrust(st, me);
                if (why.isEmpty() || makeSafe(fd.get(), st, path)) {
                    *out = fd.release();
                    return OpenFolder::Ready;
                }
            }
            fd.reset();
            QString error;
            const QByteArray aside = making == OpenFolder::MakeMissing ? setAside(parent, name, st, &error)
                                                                        : QByteArray();
            if (!aside.isEmpty()) {
                note(QStringLiteral("The folder %1 is not used: %2. It is set aside as %3 and a new one is made.")
                         .arg(native(path), why, QFile::decodeName(aside)));
                continue;
            }
            if (making == OpenFolder::CheckOnly || !error.isEmpty()) {
                note(QStringLiteral("The folder %1 is not used: %2.").arg(native(path), why)
                     + (error.isEmpty() ? QString() : QStringLiteral(" It cannot be set aside: %1").arg(error)));
                return OpenFolder::Unusable;
            }
        }
        note(QStringLiteral("The folder %1 cannot be made: other entries keep taking its name").arg(native(path)));
        return OpenFolder::Unusable;
    }
};

} // namespace

QString OpenFolder::userName(uint uid)
{
    // The engine's thread asks too: the reentrant form.
    struct passwd account;
    struct passwd *found = nullptr;
    char buffer[4096];
    if (::getpwuid_r(uid_t(uid), &account, buffer, sizeof buffer, &found) == 0 && found && found->pw_name
        && *found->pw_name)
        return QStringLiteral("%1 (uid %2)").arg(QString::fromLocal8Bit(found->pw_name)).arg(uid);
    return QStringLiteral("uid %1").arg(uid);
}

QString OpenFolder::distrust(const struct stat &st, uint me)
{
    if (st.st_uid != me && st.st_uid != 0)
        return QStringLiteral("it belongs to %1").arg(userName(st.st_uid));
    if (othersMayWrite(st))
        return QStringLiteral("%1 owns it, and others may rename and remove what it holds (it has no sticky bit)")
            .arg(userName(st.st_uid));
    return QString();
}

OpenFolder::Status OpenFolder::ensure(const QString &base, const QString &relative, Making making, QStringList *notes)
{
    const Walk walk{::geteuid(), making, notes};
    QString path = QDir::cleanPath(base);
    Descriptor current(::open(QFile::encodeName(path).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    struct stat st;
    if (current.get() < 0 || ::fstat(current.get(), &st) != 0) {
        if (errno == ENOENT)
            return Missing;
        walk.note(QStringLiteral("The folder %1 cannot be opened: %2").arg(native(path), qt_error_string(errno)));
        return Unusable;
    }
    const QString why = distrust(st, walk.me);
    if (!why.isEmpty() && !walk.makeSafe(current.get(), st, path)) {
        walk.note(QStringLiteral("The folder %1 is not used: %2.").arg(native(path), why));
        return Unusable;
    }

    const QStringList names = relative.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (names.contains(QStringLiteral(".")) || names.contains(QStringLiteral(".."))) {
        walk.note(QStringLiteral("The folder %1 cannot be made: it is named with \".\" or \"..\"")
                      .arg(native(path + QLatin1Char('/') + relative)));
        return Unusable;
    }
    bool made = false;
    for (int i = 0; i < names.size(); ++i) {
        path += QLatin1Char('/') + names.at(i);
        const mode_t mode = i + 1 == names.size() ? OpenMode : ReadableMode;
        int next = -1;
        made = false;
        const Status status = walk.step(current.get(), path, QFile::encodeName(names.at(i)), mode, &next, &made);
        if (status == NotAFolder && i + 1 < names.size()) {
            walk.note(QStringLiteral("The folder %1 cannot be made: %2").arg(native(path), qt_error_string(ENOTDIR)));
            return Unusable;
        }
        if (status != Ready)
            return status;
        current.reset(next);
    }
    return made ? Made : Ready;
}
