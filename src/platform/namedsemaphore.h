#ifndef NAMEDSEMAPHORE_H
#define NAMEDSEMAPHORE_H

#include <QString>

#include <semaphore.h>

// A named semaphore of the machine, shared between processes, with the interface of
// QSystemSemaphore and the behaviour of a Windows semaphore: a release stays counted
// after the releasing process has ended (QSystemSemaphore on Linux is a System V
// semaphore whose releases the kernel takes back when their process exits).
//
// It is a POSIX named semaphore. Its system name is made from the key, the machine
// root's path and the user, so each machine root (each test) and each user has
// semaphores of their own, as each Windows session has.
//
// Create takes the semaphore over and sets its count to the initial value, whether or
// not it existed; Open keeps the count of an existing semaphore and creates a missing
// one with the initial value. The name is removed when the object that created it or
// took it over with Create ends, or at the latest when its process ends, as Windows
// drops a semaphore with its last handle; handles opened by other processes keep
// working until they close.
class NamedSemaphore
{
public:
    enum AccessMode { Open, Create };

    explicit NamedSemaphore(const QString &key, int initialValue = 0, AccessMode mode = Open);
    ~NamedSemaphore();
    NamedSemaphore(const NamedSemaphore &) = delete;
    NamedSemaphore &operator=(const NamedSemaphore &) = delete;

    QString key() const { return m_key; }
    // Waits until the count is above 0 and takes one. False when the semaphore could
    // not be made or the wait failed (errorString() says why).
    bool acquire();
    // Adds n (at least 1) to the count. False on failure.
    bool release(int n = 1);
    // Empty while nothing has failed.
    QString errorString() const { return m_error; }

    // The system name of the semaphore with this key under the current machine root.
    static QString systemName(const QString &key);

private:
    void fail(const char *what);

    QString m_key;
    QByteArray m_name;
    sem_t *m_semaphore = SEM_FAILED;
    bool m_removeName = false;
    QString m_error;
};

#endif // NAMEDSEMAPHORE_H
