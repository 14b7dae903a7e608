#ifndef FILELOCK_H
#define FILELOCK_H

#include <QString>

// An exclusive lock on a file that the system releases when the process holding it
// ends, however it ends (flock on the open file): a holder that crashes or is killed
// blocks nobody afterwards. The file itself is only opened (created when missing, with
// the reading and writing rights of its folder whatever the umask), never written or
// removed; one that another user made and this one cannot write is opened for reading,
// which the lock needs no more than. Only a regular file at the name itself is taken:
// the lock fails on a link there (it is never followed) or on a FIFO or other special
// file. The lock is held from lock() until unlock() or the object's end. Threads of one
// process are serialised too, each through an object of its own.
class FileLock
{
public:
    explicit FileLock(const QString &fileName);
    ~FileLock();
    FileLock(const FileLock &) = delete;
    FileLock &operator=(const FileLock &) = delete;

    // Takes the lock, waiting up to timeoutMs for the present holder to let it go (0:
    // no wait). False when the time ran out (heldElsewhere()) or the file cannot be
    // opened or locked (errorString()).
    bool lock(int timeoutMs);
    void unlock();
    bool heldElsewhere() const { return m_heldElsewhere; }
    QString errorString() const { return m_error; }

private:
    QString m_fileName;
    int m_fd = -1;
    bool m_heldElsewhere = false;
    QString m_error;
};

#endif // FILELOCK_H
