/*
 * Implements named mutexes in one process-wide table guarded by s_mutex. s_named counts this
 * process's handles per case-folded name. The first handle tries the name's lock file and keeps
 * the lock if it gets it. Each handle is a heap MutexHandle listed in s_handles, which is checked
 * before any pointer is trusted.
 */
#include "winsync.h"

#include "filelock.h"
#include "machineroot.h"

#include <QDir>
#include <QHash>
#include <QMutex>
#include <QSet>

#include <memory>

namespace {

struct NamedMutex {
    std::shared_ptr<FileLock> lock; // held when this process created the mutex
    // Handles this process has open to the name; the entry, and any lock it keeps, goes when this
    // returns to zero.
    int handles = 0;
};

struct MutexHandle {
    QString name;
};

QMutex s_mutex;
QHash<QString, NamedMutex> s_named; // case-folded name -> this process's view
// Every live handle; pointers not in this set are rejected as invalid.
QSet<MutexHandle *> s_handles;

} // namespace

HANDLE CreateMutexW(void *, BOOL, const WCHAR *name)
{
    if (!name || !*name) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // Case-folded so names differing only in case share one entry and one lock file.
    const QString key = QString::fromWCharArray(name).toCaseFolded();
    QMutexLocker locker(&s_mutex);
    NamedMutex &named = s_named[key];
    bool existed = true;
    if (named.handles == 0) {
        const QString folder = MachineRoot::path() + QLatin1String("/Objects");
        QDir().mkpath(folder);
        QString fileName = key;
        // Slashes become underscores so the name stays a single file in Objects; Global\App
        // becomes global_app.lock.
        fileName.replace(QLatin1Char('/'), QLatin1Char('_')).replace(QLatin1Char('\\'), QLatin1Char('_'));
        auto lock = std::make_shared<FileLock>(folder + QLatin1Char('/') + fileName + QLatin1String(".lock"));
        // A lock held by another process still gives a valid handle that reports
        // ERROR_ALREADY_EXISTS and keeps no lock. Any other failure removes the entry just made by
        // s_named[key] and returns null.
        if (lock->lock(0)) {
            existed = false;
            named.lock = std::move(lock);
        } else if (!lock->heldElsewhere()) {
            s_named.remove(key);
            SetLastError(ERROR_ACCESS_DENIED);
            return nullptr;
        }
    }
    ++named.handles;
    auto *handle = new MutexHandle{key};
    s_handles.insert(handle);
    SetLastError(existed ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
    return handle;
}

BOOL ReleaseMutex(HANDLE mutex)
{
    QMutexLocker locker(&s_mutex);
    if (!s_handles.contains(static_cast<MutexHandle *>(mutex))) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return TRUE;
}

BOOL CloseMutexHandle(HANDLE mutex)
{
    QMutexLocker locker(&s_mutex);
    auto *handle = static_cast<MutexHandle *>(mutex);
    if (!s_handles.remove(handle)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    auto it = s_named.find(handle->name);
    if (it != s_named.end() && --it->handles == 0)
        s_named.erase(it); // unlocks when this process held the lock file
    delete handle;
    return TRUE;
}

void CloseProcessMutexHandles()
{
    QMutexLocker locker(&s_mutex);
    // Frees every handle and drops every entry at once, which lets go of each lock file this
    // process held.
    qDeleteAll(s_handles);
    s_handles.clear();
    s_named.clear();
}
