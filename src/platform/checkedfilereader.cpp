/*
 * Opens and reads a file by its path so that every check is made on the descriptor that is read
 * afterwards. open() opens without following a link or blocking, trusted() judges the open file
 * through fstat, and readSmall() reads a bounded file whole through open(). failWith fills the
 * optional error and returns false.
 */
#include "checkedfilereader.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool failWith(QString *error, const QString &reason)
{
    if (error)
        *error = reason;
    return false;
}

} // namespace

bool CheckedFileReader::trusted(int fd, Owner owner, QString *error, bool *othersMayWrite)
{
    if (othersMayWrite)
        *othersMayWrite = false;
    struct stat st;
    if (::fstat(fd, &st) != 0)
        return failWith(error, qt_error_string(errno));
    if (!S_ISREG(st.st_mode))
        return failWith(error, QStringLiteral("Not a regular file"));
    if (owner == AnyOwner)
        return true;
    // A file of uid 0 passes only under ThisUserOrRoot; under ThisUser it passes only when the
    // process itself runs as root.
    if (st.st_uid != ::geteuid() && !(owner == ThisUserOrRoot && st.st_uid == 0))
        return failWith(error, QStringLiteral("The file belongs to another user"));
    // A second hard link would let the bytes change under another name, so a link count of 2 is
    // refused.
    if (st.st_nlink != 1)
        return failWith(error, QStringLiteral("The file has another name as well"));
    // The owner and link checks come first, so this write right is the only fault a caller passing
    // othersMayWrite can have tolerated.
    if (st.st_mode & (S_IWGRP | S_IWOTH)) {
        if (!othersMayWrite)
            return failWith(error, QStringLiteral("Other users may write the file"));
        *othersMayWrite = true;
    }
    return true;
}

int CheckedFileReader::open(const QString &path, Owner owner, QString *error, bool *othersMayWrite)
{
    if (othersMayWrite)
        *othersMayWrite = false;
    // O_NOFOLLOW makes a symbolic link at the name fail with ELOOP, reported below.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        failWith(error, errno == ELOOP ? QStringLiteral("A symbolic link stands at its name") : qt_error_string(errno));
        return -1;
    }
    if (!trusted(fd, owner, error, othersMayWrite)) {
        ::close(fd);
        return -1;
    }
    // Reads wait for the disk as usual; only the open was not to wait.
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

bool CheckedFileReader::readSmall(const QString &path, qint64 maxSize, Owner owner, QByteArray *data,
                                  QString *error)
{
    const int fd = open(path, owner, error);
    if (fd < 0)
        return false;
    // One byte past the limit is asked for: a file that grew since the look is refused too.
    QByteArray bytes(int(maxSize) + 1, Qt::Uninitialized);
    qint64 got = 0;
    int readError = 0;
    // The loop stops at end of file, on an error other than EINTR, or once maxSize + 1 bytes are
    // in.
    while (got < bytes.size()) {
        const ssize_t n = ::read(fd, bytes.data() + got, size_t(bytes.size() - got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            readError = errno;
        if (n <= 0)
            break;
        got += n;
    }
    ::close(fd);
    if (readError != 0)
        return failWith(error, qt_error_string(readError));
    // With maxSize 100 and a file of 150 bytes, the read stops at 101, so got is 101 and the file
    // is refused.
    if (got > maxSize)
        return failWith(error, QStringLiteral("The file is larger than %1 bytes").arg(maxSize));
    bytes.truncate(int(got));
    *data = bytes;
    return true;
}
