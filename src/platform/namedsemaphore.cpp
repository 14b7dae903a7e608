#include "namedsemaphore.h"

#include "machineroot.h"

#include <QCryptographicHash>
#include <QFileInfo>
#include <QHash>
#include <QMutex>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

const mode_t SemaphoreMode = 0600;
// How often a Create or Open retries when another process removes the name between
// two of its steps.
const int OpenAttempts = 10;

// The names this process is to remove: those of its semaphores that own their name.
// Names still here when the process ends (an object never destroyed, a thread still
// waiting) are removed then, as the end of a Windows process closes its handles.
struct OwnedNames {
    QMutex mutex;
    QHash<QByteArray, int> names;

    void add(const QByteArray &name)
    {
        QMutexLocker locker(&mutex);
        ++names[name];
    }
    void remove(const QByteArray &name)
    {
        QMutexLocker locker(&mutex);
        if (--names[name] <= 0)
            names.remove(name);
    }
    ~OwnedNames()
    {
        for (auto it = names.constBegin(); it != names.constEnd(); ++it)
            sem_unlink(it.key().constData());
    }
};

OwnedNames &ownedNames()
{
    static OwnedNames owned;
    return owned;
}

} // namespace

NamedSemaphore::NamedSemaphore(const QString &key, int initialValue, AccessMode mode)
    : m_key(key)
    , m_name(QFile::encodeName(systemName(key)))
{
    const unsigned int initial = unsigned(qMax(0, initialValue));
    for (int attempt = 0; attempt < OpenAttempts && m_semaphore == SEM_FAILED; ++attempt) {
        m_semaphore = sem_open(m_name.constData(), O_CREAT | O_EXCL, SemaphoreMode, initial);
        if (m_semaphore != SEM_FAILED) {
            m_removeName = true;
            ownedNames().add(m_name);
            return;
        }
        if (errno != EEXIST)
            break;
        m_semaphore = sem_open(m_name.constData(), 0);
    }
    if (m_semaphore == SEM_FAILED) {
        fail("open");
        return;
    }
    if (mode == Create) {
        // Taken over: the count becomes the initial value, whatever an earlier owner left.
        while (sem_trywait(m_semaphore) == 0) {
        }
        for (unsigned int i = 0; i < initial; ++i)
            sem_post(m_semaphore);
        m_removeName = true;
        ownedNames().add(m_name);
    }
}

NamedSemaphore::~NamedSemaphore()
{
    if (m_semaphore == SEM_FAILED)
        return;
    sem_close(m_semaphore);
    if (m_removeName) {
        sem_unlink(m_name.constData());
        ownedNames().remove(m_name);
    }
}

bool NamedSemaphore::acquire()
{
    if (m_semaphore == SEM_FAILED)
        return false;
    int rc;
    do {
        rc = sem_wait(m_semaphore);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0)
        fail("acquire");
    return rc == 0;
}

bool NamedSemaphore::release(int n)
{
    if (m_semaphore == SEM_FAILED || n < 1)
        return false;
    for (int i = 0; i < n; ++i) {
        if (sem_post(m_semaphore) != 0) {
            fail("release");
            return false;
        }
    }
    return true;
}

QString NamedSemaphore::systemName(const QString &key)
{
    const QString root = MachineRoot::path();
    const QString canonical = QFileInfo(root).canonicalFilePath();
    // Each user has semaphores of their own, as each Windows session has: one that another
    // user's run left (mode 0600, which this user cannot open) never stands in the way.
    const QByteArray identity = (canonical.isEmpty() ? root : canonical).toUtf8() + '\0' + key.toUtf8() + '\0'
        + QByteArray::number(uint(::geteuid()));
    return QStringLiteral("/pathwell-")
        + QString::fromLatin1(QCryptographicHash::hash(identity, QCryptographicHash::Sha1).toHex().left(32));
}

void NamedSemaphore::fail(const char *what)
{
    m_error = QStringLiteral("NamedSemaphore::%1: %2: %3")
                  .arg(QLatin1String(what), QString::fromLatin1(m_name), QString::fromLocal8Bit(std::strerror(errno)));
}
