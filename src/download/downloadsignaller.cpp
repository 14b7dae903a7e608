/*
 * Binds one requester's slots to a notifier's signals, one connection per notification bit asked
 * for, and tells which requester a notifier belongs to.
 */
#include "downloadsignaller.h"

DownloadSignaller::DownloadSignaller(QObject *requester, QString tag, DMNotificationFlags flags)
    : QObject(nullptr), requester(requester), withoutRequester(requester == nullptr), tag(tag),
      notificationFlags(flags)
{
    // A null requester gets no connections, so its signals reach nobody; withoutRequester still
    // lets serves() find this notifier for a later null requester.
    if (!requester)
        return;
    // From the engine thread to the requester's thread: AutoConnection makes these
    // queued calls when the requester lives elsewhere (the GUI thread).
    if (flags & NotifyComplete)
        connect(this, SIGNAL(DMComplete(QString, QString, QString)),
                requester, SLOT(DMComplete(QString, QString, QString)), Qt::AutoConnection);
    if (flags & NotifyError)
        connect(this, SIGNAL(DMError(QString, QString, int)),
                requester, SLOT(DMError(QString, QString, int)), Qt::AutoConnection);
    if (flags & NotifyHalt)
        connect(this, SIGNAL(DMHaltNotification(QString, QString)),
                requester, SLOT(DMHaltNotification(QString, QString)), Qt::AutoConnection);
    if (flags & NotifyProgress)
        connect(this, SIGNAL(DMProgress(QString, QString, float, long, unsigned long)),
                requester, SLOT(DMProgress(QString, QString, float, long, unsigned long)),
                Qt::AutoConnection);
    if (flags & NotifyAddedToQueue)
        connect(this, SIGNAL(DMAddedToQueue(QString, QString, unsigned long)),
                requester, SLOT(DMAddedToQueue(QString, QString, unsigned long)), Qt::AutoConnection);
}

bool DownloadSignaller::serves(const QObject *candidate) const
{
    // QPointer turns null once the requester dies, so a live candidate then matches nothing, and a
    // null candidate matches only a notifier made for null, not one whose requester is gone.
    return candidate ? requester.data() == candidate : withoutRequester;
}
