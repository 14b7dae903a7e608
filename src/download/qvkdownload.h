#ifndef QVKDOWNLOAD_H
#define QVKDOWNLOAD_H

#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QVariant>

#include "dmgroupstatus.h"
#include "downloadtypes.h"

class DMEngineWrapper;
class DMGroupDownload;

// The process-wide entry to the download manager. Any thread asks it to fetch a URL
// into a local file; the request is handed to the engine thread and every result
// comes back as calls of the requester's own slots DMComplete, DMError, DMProgress,
// DMAddedToQueue and DMHaltNotification, chosen by the notification flags.
class QVKDownload : public QObject
{
    Q_OBJECT
public:
    // The facade; the first call builds it and starts the engine thread.
    static QVKDownload *instance();
    ~QVKDownload() override;

    virtual void addToQueue(QObject *owner, QString url, QString destPath, int priority, QString tag,
                            DMNotificationFlags notifications, QString checksum);
    virtual void addToQueue(QObject *owner, QUrl url, QString destPath, int priority, QString tag,
                            DMNotificationFlags notifications, QString checksum);
    virtual void cancelDownload(QString url);
    // Blocks until the engine thread has handled the cancel; never call it there.
    virtual void cancelDownload(QUrl url);
    virtual DMGroupDownload *createGroupDownload(QObject *requester, const QString &displayName,
                                                 const QString &name, DMNotificationFlags flags);
    virtual DMGroupDownload *createGroupDownload(QObject *requester, const QString &displayName,
                                                 const QString &name, int extraValue,
                                                 const QString &extraText, int *extraPointer,
                                                 const QVariant &userData, DMNotificationFlags flags);
    virtual void deleteGroupDownload(DMGroupDownload *group);
    virtual DMGroupDownload *findGroupDownload(const QString &name);
    virtual void groupStatusList(QList<DMGroupStatus> &list, bool onlyVisible);
    virtual void requestDownloadInterruption(bool all);
    virtual void resumeDownloading();

signals:
    void DownloadCreated(QString displayName, QString tag);
    void DownloadStatus(QString displayName, int percentage, QString tag);
    void DownloadFinished(QString tag);

private slots:
    void onGroupDownloadCreated(QString displayName, QString tag);
    void onGroupDownloadStatus(QString displayName, int percentage, QString tag);
    void onGroupDownloadFinished(QString tag);

private:
    friend class DownloadTestAccess;

    QVKDownload();
    void addGroup(DMGroupDownload *group, Qt::ConnectionType createdConnection);

    DMEngineWrapper *engineThread;
    QList<DMGroupDownload *> groups;

    static QVKDownload *self;
};

#endif // QVKDOWNLOAD_H
