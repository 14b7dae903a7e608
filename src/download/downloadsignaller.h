#ifndef DOWNLOADSIGNALLER_H
#define DOWNLOADSIGNALLER_H

#include <QObject>
#include <QPointer>
#include <QString>

#include "downloadtypes.h"

// One requester of a download: its tag and notification flags. Its signals are
// connected by name to the requester's slots of the same signature, one connection
// per notification bit the requester asked for. Lives in the engine thread; a
// requester in another thread receives queued calls in emission order.
class DownloadSignaller : public QObject
{
    Q_OBJECT
public:
    DownloadSignaller(QObject *requester, QString tag, DMNotificationFlags flags);

    // Whether this notifier is the one of requester: the same live object, or both
    // null. A notifier whose requester has been destroyed is nobody's, so a new object
    // at the same address gets a notifier of its own.
    bool serves(const QObject *requester) const;

    QPointer<QObject> requester; // null once the requester is destroyed
    bool withoutRequester;       // made for a null requester
    QString tag;
    DMNotificationFlags notificationFlags;

signals:
    void DMError(QString url, QString tag, int errnum);
    void DMComplete(QString url, QString tag, QString file);
    void DMHaltNotification(QString url, QString tag);
    void DMProgress(QString url, QString tag, float percent, long etaSeconds, unsigned long chunksize);
    void DMAddedToQueue(QString url, QString tag, unsigned long size);
};

#endif // DOWNLOADSIGNALLER_H
