#include "checkedfilewriter.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Names tried for a temporary file before giving up (each taken by another file).
const int NameTries = 100;
// Removing a link at an appended file's name and creating the file: the tries before
// giving up (another user who keeps putting links there).
const int AppendTries = 3;
const qint64 CopyBlock = 1024 * 1024;

QByteArray encoded(const QString &fileName)
{
    return QFile::encodeName(fileName);
}

mode_t modeOf(QFileDevice::Permissions p)
{
    mode_t mode = 0;
    if (p & QFileDevice::ReadOwner) mode |= 0400;
    if (p & QFileDevice::WriteOwner) mode |= 0200;
    if (p & QFileDevice::ExeOwner) mode |= 0100;
    if (p & QFileDevice::ReadGroup) mode |= 0040;
    if (p & QFileDevice::WriteGroup) mode |= 0020;
    if (p & QFileDevice::ExeGroup) mode |= 0010;
    if (p & QFileDevice::ReadOther) mode |= 0004;
    if (p & QFileDevice::WriteOther) mode |= 0002;
    if (p & QFileDevice::ExeOther) mode |= 0001;
    return mode;
}

QString randomSuffix()
{
    static const char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    QString suffix(6, QLatin1Char('x'));
    for (QChar &c : suffix)
        c = QLatin1Char(letters[QRandomGenerator::global()->bounded(int(sizeof letters) - 1)]);
    return suffix;
}

// Writes all of data; a short write (a filling disk) goes on until the system refuses.
bool writeAll(int fd, const char *data, qint64 size)
{
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size_t(qMin<qint64>(size, 1 << 30)));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0) {
            if (written == 0)
                errno = ENOSPC;
            return false;
        }
        data += written;
        size -= written;
    }
    return true;
}

} // namespace

CheckedFileWriter::CheckedFileWriter(const QString &fileName) : m_fileName(fileName)
{
}

CheckedFileWriter::CheckedFileWriter(const QString &fileName, const QString &temporaryName)
    : m_fileName(fileName), m_temporaryName(temporaryName), m_fixedTemporary(true)
{
}

CheckedFileWriter::~CheckedFileWriter()
{
    cancel();
}

void CheckedFileWriter::setPermissions(QFileDevice::Permissions permissions)
{
    m_permissionsSet = true;
    m_permissions = permissions;
    if (m_fd >= 0 && ::fchmod(m_fd, modeOf(permissions)) != 0)
        fail(errno);
}

bool CheckedFileWriter::open()
{
    cancel();
    m_failed = false;
    m_error.clear();
    // A replaced file hands on its permissions; a link's target is not the replaced file.
    struct stat old;
    bool keepMode = false;
    if (!m_permissionsSet && ::lstat(encoded(m_fileName).constData(), &old) == 0 && S_ISREG(old.st_mode))
        keepMode = true;
    const bool chosenMode = keepMode || m_permissionsSet;
    const mode_t createMode = chosenMode ? 0600 : 0666;
    // A file without a name in the target's folder: nobody else can reach it, and it
    // goes with this process however it ends.
    m_fd = ::open(encoded(QFileInfo(m_fileName).path()).constData(), O_TMPFILE | O_WRONLY | O_CLOEXEC, createMode);
    m_unnamed = m_fd >= 0;
    if (!m_unnamed) {
        // EOPNOTSUPP: the file system has none; EISDIR: the system does not know them.
        if (errno != EOPNOTSUPP && errno != EISDIR)
            return fail(errno);
        if (!openNamed(createMode))
            return false;
    }
    if (chosenMode && ::fchmod(m_fd, m_permissionsSet ? modeOf(m_permissions) : (old.st_mode & 0777)) != 0)
        return fail(errno);
    return true;
}

bool CheckedFileWriter::openNamed(mode_t mode)
{
    // Created here and now, never through a link (O_EXCL fails on any entry at the name).
    const int flags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
    if (m_fixedTemporary) {
        // What a writer that died left at the name goes first.
        const QByteArray name = encoded(m_temporaryName);
        if (::unlink(name.constData()) != 0 && errno != ENOENT)
            return fail(errno);
        m_fd = ::open(name.constData(), flags, mode);
    } else {
        for (int i = 0; i < NameTries && m_fd < 0; ++i) {
            m_temporaryName = m_fileName + QLatin1Char('.') + randomSuffix();
            m_fd = ::open(encoded(m_temporaryName).constData(), flags, mode);
            if (m_fd < 0 && errno != EEXIST)
                break;
        }
    }
    if (m_fd < 0)
        return fail(errno);
    m_temporaryMade = true;
    return true;
}

bool CheckedFileWriter::write(const char *data, qint64 size)
{
    if (m_fd < 0)
        return fail(m_error.isEmpty() ? QStringLiteral("The file is not open") : m_error);
    if (m_failed)
        return false;
    return writeAll(m_fd, data, size) || fail(errno);
}

bool CheckedFileWriter::linkUnnamed(const QString &name) const
{
    const QByteArray to = encoded(name);
    if (::linkat(m_fd, "", AT_FDCWD, to.constData(), AT_EMPTY_PATH) == 0)
        return true;
    // Without the right to name a descriptor directly: through its entry in /proc.
    if (errno != ENOENT && errno != EPERM)
        return false;
    const QByteArray self = "/proc/self/fd/" + QByteArray::number(m_fd);
    return ::linkat(AT_FDCWD, self.constData(), AT_FDCWD, to.constData(), AT_SYMLINK_FOLLOW) == 0;
}

bool CheckedFileWriter::takeName()
{
    const QByteArray target = encoded(m_fileName);
    if (m_unnamed) {
        // Where nothing stands at the target the file takes its name at once.
        if (linkUnnamed(m_fileName)) {
            m_unnamed = false;
            const int fd = m_fd;
            m_fd = -1;
            if (::close(fd) == 0)
                return true;
            const int error = errno;
            ::unlink(target.constData());
            return fail(error);
        }
        if (errno != EEXIST)
            return fail(errno);
        // Else under a name of its own, renamed over the target at once; at a fixed name,
        // what a writer that died left there goes first.
        if (m_fixedTemporary) {
            const QByteArray name = encoded(m_temporaryName);
            if ((::unlink(name.constData()) != 0 && errno != ENOENT) || !linkUnnamed(m_temporaryName))
                return fail(errno);
        } else {
            bool linked = false;
            for (int i = 0; i < NameTries && !linked; ++i) {
                m_temporaryName = m_fileName + QLatin1Char('.') + randomSuffix();
                linked = linkUnnamed(m_temporaryName);
                if (!linked && errno != EEXIST)
                    break;
            }
            if (!linked)
                return fail(errno);
        }
        m_unnamed = false;
        m_temporaryMade = true;
    }
    const int fd = m_fd;
    m_fd = -1;
    if (::close(fd) != 0)
        return fail(errno);
    if (::rename(encoded(m_temporaryName).constData(), target.constData()) != 0)
        return fail(errno);
    m_temporaryMade = false;
    return true;
}

bool CheckedFileWriter::commit()
{
    if (m_fd < 0)
        return fail(m_error.isEmpty() ? QStringLiteral("The file is not open") : m_error);
    if (m_failed) {
        cancel();
        return false;
    }
    // On the disk, not only in the system's cache: a crash after the rename leaves the
    // new bytes or the old ones, never an empty file. A file system that has no such
    // flush says so (EINVAL); any other answer is a write that did not reach the disk.
    struct stat written;
    if ((::fsync(m_fd) != 0 && errno != EINVAL) || ::fstat(m_fd, &written) != 0) {
        fail(errno);
        cancel();
        return false;
    }
    if (!takeName()) {
        cancel();
        return false;
    }
    // Whoever can write in the folder could have put another file at the temporary name
    // meanwhile: the target must be the file written here.
    struct stat now;
    if (::lstat(encoded(m_fileName).constData(), &now) != 0)
        return fail(errno);
    if (now.st_dev != written.st_dev || now.st_ino != written.st_ino)
        return fail(QStringLiteral("Another file took the place of the one written"));
    return true;
}

void CheckedFileWriter::cancel()
{
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
    m_unnamed = false;
    if (m_temporaryMade) {
        ::unlink(encoded(m_temporaryName).constData());
        m_temporaryMade = false;
    }
}

bool CheckedFileWriter::fail(int error)
{
    return fail(qt_error_string(error));
}

bool CheckedFileWriter::fail(const QString &error)
{
    m_failed = true;
    m_error = error;
    return false;
}

bool CheckedFileWriter::writeWhole(const QByteArray &data)
{
    return open() && write(data) && commit();
}

bool CheckedFileWriter::copyWhole(const QString &from)
{
    QFile in(from);
    if (!in.open(QIODevice::ReadOnly))
        return fail(in.errorString());
    return copyWhole(&in);
}

bool CheckedFileWriter::copyWhole(QIODevice *in)
{
    if (!open())
        return false;
    QByteArray block(int(CopyBlock), Qt::Uninitialized);
    for (;;) {
        const qint64 got = in->read(block.data(), block.size());
        if (got < 0) {
            fail(in->errorString());
            cancel();
            return false;
        }
        if (got == 0)
            return commit();
        if (!write(block.constData(), got)) {
            cancel();
            return false;
        }
    }
}

namespace {

bool reported(const CheckedFileWriter &writer, bool ok, QString *error)
{
    if (!ok && error)
        *error = writer.errorString();
    return ok;
}

} // namespace

bool CheckedFileWriter::writeFile(const QString &fileName, const QByteArray &data, QString *error)
{
    CheckedFileWriter writer(fileName);
    return reported(writer, writer.writeWhole(data), error);
}

bool CheckedFileWriter::writeFile(const QString &fileName, const QByteArray &data,
                                  QFileDevice::Permissions permissions, QString *error)
{
    CheckedFileWriter writer(fileName);
    writer.setPermissions(permissions);
    return reported(writer, writer.writeWhole(data), error);
}

bool CheckedFileWriter::copyFile(const QString &from, const QString &to, QString *error)
{
    CheckedFileWriter writer(to);
    return reported(writer, writer.copyWhole(from), error);
}

bool CheckedFileWriter::copyFile(QIODevice *from, const QString &to, QString *error)
{
    CheckedFileWriter writer(to);
    return reported(writer, writer.copyWhole(from), error);
}

bool CheckedFileWriter::openForAppend(QFile *file, QIODevice::OpenMode extra, QString *error)
{
    const QByteArray name = encoded(file->fileName());
    QString problem;
    for (int i = 0; i < AppendTries; ++i) {
        // Not through a link, and without waiting for a reader where a pipe stands; a new
        // file is written by this user alone.
        const int access = (extra & QIODevice::ReadOnly) ? O_RDWR : O_WRONLY;
        const int fd = ::open(name.constData(), access | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC,
                              0644);
        if (fd < 0) {
            const int openError = errno;
            struct stat st;
            if (openError == ELOOP && ::lstat(name.constData(), &st) == 0 && S_ISLNK(st.st_mode)) {
                // Nothing here makes links: the one at the name goes, and the file is made anew.
                if (::unlink(name.constData()) == 0 || errno == ENOENT)
                    continue;
                problem = QStringLiteral("A link stands at its name and cannot be removed: ") + qt_error_string(errno);
            } else {
                problem = qt_error_string(openError);
            }
            break;
        }
        struct stat st;
        if (::fstat(fd, &st) != 0)
            problem = qt_error_string(errno);
        else if (!S_ISREG(st.st_mode))
            problem = QStringLiteral("Not a regular file");
        else if (st.st_uid != ::geteuid())
            problem = QStringLiteral("The file belongs to another user");
        else if (st.st_nlink != 1)
            problem = QStringLiteral("The file has another name as well");
        else if ((st.st_mode & (S_IWGRP | S_IWOTH)) && ::fchmod(fd, st.st_mode & 07755) != 0)
            problem = qt_error_string(errno); // what others could write in is no longer written to
        else if (::fcntl(fd, F_SETFL, O_APPEND) != 0)
            problem = qt_error_string(errno);
        if (problem.isEmpty()
            && file->open(fd, QIODevice::WriteOnly | QIODevice::Append | extra, QFileDevice::AutoCloseHandle))
            return true;
        if (problem.isEmpty())
            problem = file->errorString();
        ::close(fd);
        break;
    }
    if (problem.isEmpty())
        problem = QStringLiteral("A link keeps coming back at its name");
    if (error)
        *error = problem;
    return false;
}
