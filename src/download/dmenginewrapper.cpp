#include "dmenginewrapper.h"

#include "dmengine.h"
#include "utilities.h"

DMEngineWrapper::DMEngineWrapper(QVKDownload *owner)
    : QThread(nullptr), owner(owner), engineObject(nullptr), starting(false)
{
}

void DMEngineWrapper::start(QThread::Priority priority)
{
    starting = true;
    QThread::start(priority);
}

void DMEngineWrapper::waitUntilStarted()
{
    while (starting)
        sleepMs(100);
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
    starting = false;
    exec();
    delete engineObject;
    engineObject = nullptr;
}
