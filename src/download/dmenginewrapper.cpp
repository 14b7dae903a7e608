#include "dmenginewrapper.h"

#include "dmengine.h"

#include <QMutexLocker>

DMEngineWrapper::DMEngineWrapper(QVKDownload *owner)
    : QThread(nullptr), owner(owner), engineObject(nullptr), starting(false)
{
}

void DMEngineWrapper::start(QThread::Priority priority)
{
    {
        QMutexLocker locker(&startMutex);
        starting = true;
    }
    QThread::start(priority);
}

void DMEngineWrapper::waitUntilStarted()
{
    // Woken by the engine thread the moment it clears the flag.
    QMutexLocker locker(&startMutex);
    while (starting)
        startedCondition.wait(&startMutex);
}

DMEngine *DMEngineWrapper::engine()
{
    return engineObject;
}

void DMEngineWrapper::run()
{
    engineObject = new DMEngine(owner);
    // From the requesters' threads to the engine thread: every request becomes an
    // event of this thread, handled in the order of emission.
    connect(engineObject,
            SIGNAL(doAddToQ(QObject*, QUrl, QString, int, QString, DMNotificationFlags, QString)),
            engineObject,
            SLOT(onAddToQ(QObject*, QUrl, QString, int, QString, DMNotificationFlags, QString)),
            Qt::QueuedConnection);
    connect(engineObject, SIGNAL(doCancelDownload(QUrl)), engineObject, SLOT(onCancelDownload(QUrl)),
            Qt::QueuedConnection);
    connect(engineObject, SIGNAL(doRequestDownloadInterruption(bool)), engineObject,
            SLOT(onRequestDownloadInterruption(bool)), Qt::QueuedConnection);
    connect(engineObject, SIGNAL(doResumeDownloading()), engineObject, SLOT(onResumeDownloading()),
            Qt::QueuedConnection);
    {
        QMutexLocker locker(&startMutex);
        starting = false;
        startedCondition.wakeAll();
    }
    exec();
    delete engineObject;
    engineObject = nullptr;
}
