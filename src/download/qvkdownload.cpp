/*
 * Builds the download facade once, starts the engine thread, and forwards queue, cancel,
 * interruption and resume calls to its engine. It keeps the group downloads it creates and relays
 * their visible-download signals as its own. The constructor returns only after the engine thread
 * has started; destruction deletes the groups first, then stops and joins the thread.
 */
#include "qvkdownload.h"

#include "dmengine.h"
#include "dmenginewrapper.h"
#include "dmgroupdownload.h"
#include "logcategories.h"

#include <QMetaType>

QVKDownload *QVKDownload::self = nullptr;

QVKDownload *QVKDownload::instance()
{
    if (!self)
        self = new QVKDownload;
    return self;
}

QVKDownload::QVKDownload()
    : QObject(nullptr), engineThread(nullptr)
{
    // Registered before the engine thread starts, so the flags can travel as queued signal
    // arguments between threads.
    qRegisterMetaType<DMNotificationFlags>("DMNotificationFlags");
    // The category table is built here, on the requesting thread, before the engine
    // thread reads it.
    LogCategories::instance();
    engineThread = new DMEngineWrapper(this);
    engineThread->start(QThread::InheritPriority);
    // Returns only after the wrapper reports its thread started, before any request is forwarded
    // to it.
    engineThread->waitUntilStarted();
}

QVKDownload::~QVKDownload()
{
    // Groups go first, while the engine thread still runs.
    while (!groups.isEmpty())
        delete groups.takeFirst();
    // exit(0) ends the thread's event loop, and wait() joins it before the wrapper is deleted.
    engineThread->exit(0);
    engineThread->wait();
    delete engineThread;
    engineThread = nullptr;
    // Clears the singleton only when it points here, so a later instance() builds a new facade.
    if (self == this)
        self = nullptr;
}

void QVKDownload::addToQueue(QObject *owner, QString url, QString destPath, int priority, QString tag,
                             DMNotificationFlags notifications, QString checksum)
{
    addToQueue(owner, QUrl(url), destPath, priority, tag, notifications, checksum);
}

void QVKDownload::addToQueue(QObject *owner, QUrl url, QString destPath, int priority, QString tag,
                             DMNotificationFlags notifications, QString checksum)
{
    engineThread->engine()->addToQueue(owner, url, destPath, priority, tag, notifications, checksum);
}

void QVKDownload::cancelDownload(QString url)
{
    cancelDownload(QUrl(url));
}

void QVKDownload::cancelDownload(QUrl url)
{
    DMEngine *engine = engineThread->engine();
    engine->cancelDownload(url);
    // The cancel is handed to the engine first, then waited for, so when this returns the engine
    // has handled it.
    engine->waitCancelDone();
}

DMGroupDownload *QVKDownload::createGroupDownload(QObject *requester, const QString &displayName,
                                                  const QString &name, DMNotificationFlags flags)
{
    DMGroupDownload *group = new DMGroupDownload(requester, false, displayName, name, 0, QString(),
                                                 nullptr, QVariant(), flags);
    // The plain form relays visibleDownloadCreated with AutoConnection, which here is a direct
    // call, since group and facade share a thread.
    addGroup(group, Qt::AutoConnection);
    return group;
}

DMGroupDownload *QVKDownload::createGroupDownload(QObject *requester, const QString &displayName,
                                                  const QString &name, int extraValue,
                                                  const QString &extraText, int *extraPointer,
                                                  const QVariant &userData, DMNotificationFlags flags)
{
    // Names are unique among these groups: a second group with an existing name is refused with
    // null.
    if (findGroupDownload(name))
        return nullptr;
    DMGroupDownload *group = new DMGroupDownload(requester, true, displayName, name, extraValue,
                                                 extraText, extraPointer, userData, flags);
    // Queued, so DownloadCreated is emitted only after this call has returned the group to its
    // caller.
    addGroup(group, Qt::QueuedConnection);
    return group;
}

void QVKDownload::addGroup(DMGroupDownload *group, Qt::ConnectionType createdConnection)
{
    groups.append(group);
    // Group and facade both live in the requesting thread.
    connect(group, SIGNAL(visibleDownloadCreated(QString, QString)), this,
            SLOT(onGroupDownloadCreated(QString, QString)), createdConnection);
    connect(group, SIGNAL(visibleDownloadStatus(QString, int, QString)), this,
            SLOT(onGroupDownloadStatus(QString, int, QString)), Qt::AutoConnection);
    connect(group, SIGNAL(visibleDownloadFinished(QString)), this,
            SLOT(onGroupDownloadFinished(QString)), Qt::AutoConnection);
}

void QVKDownload::deleteGroupDownload(DMGroupDownload *group)
{
    // Only a group this facade holds is deleted; any other pointer is left alone.
    if (groups.removeOne(group))
        delete group;
}

DMGroupDownload *QVKDownload::findGroupDownload(const QString &name)
{
    for (DMGroupDownload *group : qAsConst(groups)) {
        if (group->name() == name)
            return group;
    }
    return nullptr;
}

void QVKDownload::groupStatusList(QList<DMGroupStatus> &list, bool onlyVisible)
{
    list.clear();
    for (DMGroupDownload *group : qAsConst(groups)) {
        DMGroupStatus status;
        status.displayName = group->displayName();
        group->progress(status.fraction, status.etaSeconds, status.totalBytes, status.groupIndex);
        // With onlyVisible, a group with no display name, a hidden group, or one with no bytes
        // known is skipped; progress is read first because totalBytes decides the test.
        if (onlyVisible
            && (status.displayName.isEmpty() || !group->isVisible() || status.totalBytes <= 0))
            continue;
        list.append(status);
    }
}

void QVKDownload::requestDownloadInterruption(bool all)
{
    engineThread->engine()->requestDownloadInterruption(all);
}

void QVKDownload::resumeDownloading()
{
    engineThread->engine()->resumeDownloading();
}

void QVKDownload::onGroupDownloadCreated(QString displayName, QString tag)
{
    emit DownloadCreated(displayName, tag);
}

void QVKDownload::onGroupDownloadStatus(QString displayName, int percentage, QString tag)
{
    emit DownloadStatus(displayName, percentage, tag);
}

void QVKDownload::onGroupDownloadFinished(QString tag)
{
    emit DownloadFinished(tag);
}
