#include "filelock.h"

#include <QFile>
#include <QDeadlineTimer>
#include <QMutex>
#include <QWaitCondition>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <pthread.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A wait for the lock in a thread of its own, so that the wait can be bounded: flock
// itself waits without a limit. The waiting thread works on a duplicate of the file
// descriptor (the same open file, so the lock it gets is the caller's); when the caller
// has given up meanwhile, the thread lets the lock go as soon as it gets it.
struct LockWait {
    QMutex mutex;
    QWaitCondition ended;
    bool done = false;
    bool abandoned = false;
    bool locked = false;
    int error = 0;
    int fd = -1;
};

void *waitForLock(void *argument)
{
    const std::unique_ptr<std::shared_ptr<LockWait>> holder(static_cast<std::shared_ptr<LockWait> *>(argument));
    LockWait *wait = holder->get();
    int rc;
    do {
        rc = flock(wait->fd, LOCK_EX);
    } while (rc != 0 && errno == EINTR);
    const int error = rc == 0 ? 0 : errno;
    QMutexLocker locker(&wait->mutex);
    // Closing the duplicate keeps the lock while the caller's descriptor is open; after
    // the caller gave up and closed its own, it drops the lock.
    close(wait->fd);
    if (!wait->abandoned) {
        wait->done = true;
        wait->locked = rc == 0;
        wait->error = error;
        // From the waiting thread to the thread in FileLock::lock.
        wait->ended.wakeOne();
    }
    return nullptr;
}

// Starts the wait in a detached thread; an error number when it cannot be started.
int startWait(const std::shared_ptr<LockWait> &wait)
{
    pthread_attr_t attributes;
    int rc = pthread_attr_init(&attributes);
    if (rc != 0)
        return rc;
    pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
    auto *argument = new std::shared_ptr<LockWait>(wait);
    pthread_t thread;
    rc = pthread_create(&thread, &attributes, waitForLock, argument);
    pthread_attr_destroy(&attributes);
    if (rc != 0)
        delete argument;
    return rc;
}

// The folder's rights for reading and writing, which a new lock file takes whatever the
// umask: in a folder open to all users, a lock file one of them made serves them all.
mode_t folderRights(const QByteArray &fileName)
{
    const int slash = fileName.lastIndexOf('/');
    const QByteArray folder = slash < 0 ? QByteArray(".") : slash == 0 ? QByteArray("/") : fileName.left(slash);
    struct stat st;
    if (stat(folder.constData(), &st) != 0)
        return 0644;
    return st.st_mode & 0666;
}

// Opens the lock file, made when missing; a descriptor, or -1 with the reason in error.
// Only a regular file that stands at the name itself is taken: a link there is never
// followed (in a folder open to all it may lead anywhere), and a FIFO or another special
// file is refused without waiting for it (O_NONBLOCK). A lock file of another user, or
// one on a read-only file system, that cannot be written is opened for reading: flock
// needs no more.
int openLockFile(const QByteArray &fileName, QString *error)
{
    const int flags = O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
    int fd = -1;
    for (int attempt = 0; fd < 0 && attempt < 3; ++attempt) {
        fd = open(fileName.constData(), O_RDWR | O_CREAT | O_EXCL | flags, 0600);
        if (fd >= 0) {
            fchmod(fd, folderRights(fileName));
            break;
        }
        if (errno != EEXIST)
            break;
        fd = open(fileName.constData(), O_RDWR | flags);
        if (fd < 0 && (errno == EACCES || errno == EROFS))
            fd = open(fileName.constData(), O_RDONLY | flags);
        // ENOENT: removed since; made anew on the next attempt.
        if (fd < 0 && errno != ENOENT)
            break;
    }
    if (fd < 0) {
        *error = errno == ELOOP ? QStringLiteral("A symbolic link stands at the lock file's name")
                                : QString::fromLocal8Bit(std::strerror(errno));
        return -1;
    }
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        *error = QStringLiteral("Not a regular file");
        close(fd);
        return -1;
    }
    return fd;
}

} // namespace

FileLock::FileLock(const QString &fileName)
    : m_fileName(fileName)
{
}

FileLock::~FileLock()
{
    unlock();
}

bool FileLock::lock(int timeoutMs)
{
    unlock();
    m_error.clear();
    m_heldElsewhere = false;
    m_fd = openLockFile(QFile::encodeName(m_fileName), &m_error);
    if (m_fd < 0)
        return false;
    if (flock(m_fd, LOCK_EX | LOCK_NB) == 0)
        return true;
    int error = errno;
    if (error == EWOULDBLOCK && timeoutMs > 0) {
        auto wait = std::make_shared<LockWait>();
        wait->fd = fcntl(m_fd, F_DUPFD_CLOEXEC, 0);
        if (wait->fd < 0) {
            error = errno;
        } else if (const int rc = startWait(wait)) {
            close(wait->fd);
            error = rc;
        } else {
            QMutexLocker locker(&wait->mutex);
            QDeadlineTimer deadline(timeoutMs);
            while (!wait->done && wait->ended.wait(&wait->mutex, deadline)) {
            }
            if (wait->done && wait->locked)
                return true;
            wait->abandoned = !wait->done;
            error = wait->done ? wait->error : EWOULDBLOCK;
        }
    }
    m_heldElsewhere = error == EWOULDBLOCK;
    m_error = QString::fromLocal8Bit(std::strerror(error));
    close(m_fd);
    m_fd = -1;
    return false;
}

void FileLock::unlock()
{
    if (m_fd < 0)
        return;
    // Closing the file lets the lock go.
    close(m_fd);
    m_fd = -1;
}
