#ifndef DMGROUPDOWNLOAD_H
#define DMGROUPDOWNLOAD_H

#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QVariant>

#include "dmgroupitem.h"
#include "downloadtypes.h"

// Several files fetched as one job. The group requests each file from the facade with
// itself as the requester, relays the per-file notifications its requester asked for
// and adds three of its own: the group is complete, a file failed, the combined
// progress. A visible group also reports through the facade's download-list signals.
// Lives in the thread that created it.
class DMGroupDownload : public QObject
{
    Q_OBJECT
public:
    DMGroupDownload(QObject *requester, bool visible, QString displayName, QString name,
                    int extraValue, QString extraText, int *extraPointer, QVariant userData,
                    DMNotificationFlags flags);
    ~DMGroupDownload() override;

public slots:
    virtual void addDownload(QString url, QString localPath, int priority, QString tag, QString sha1);
    virtual void addDownload(QUrl url, QString localPath, int priority, QString tag, QString sha1);
    virtual QString displayName();
    virtual bool isVisible();
    virtual QString name();
    virtual void progress(float &fraction, int &etaSeconds, int &totalBytes, int &groupIndex);
    virtual void start();
    virtual void setVisible(QString displayName, int extraValue);

signals:
    void DMGroupComplete(QString name);
    void DMGroupProgress(QString name, float fraction, long etaSeconds, unsigned long chunksize);
    void DMGroupError(QString name, int errnum);
    void DMGError(QString url, QString tag, int errnum);
    void DMGComplete(QString url, QString tag, QString file);
    void DMGHaltNotification(QString url, QString tag);
    void DMGProgress(QString url, QString tag, float percent, long etaSeconds, unsigned long chunksize);
    void DMGAddedToQueue(QString url, QString tag, unsigned long size);
    void visibleDownloadCreated(QString displayName, QString name);
    void visibleDownloadStatus(QString displayName, int percent, QString name);
    void visibleDownloadFinished(QString name);

private slots:
    void DMError(QString url, QString tag, int errnum);
    void DMComplete(QString url, QString tag, QString file);
    void DMHaltNotification(QString url, QString tag);
    void DMProgress(QString url, QString tag, float percent, long etaSeconds, unsigned long chunksize);
    void DMAddedToQueue(QString url, QString tag, unsigned long size);

private:
    void requestItem(DMGroupItem *item);
    void finishGroup();

    QObject *requester;
    QString displayNameText;
    QString nameText;
    QString extraText;
    int *extraPointer;
    QVariant userData;
    bool visible;
    bool started;
    int extraValue;
    int lastPercent;
    DMNotificationFlags notificationFlags;
    QList<DMGroupItem *> items;
    QElapsedTimer timer;
    float fraction;
    int etaSeconds;
    int groupIndex;
    int totalBytes;
};

#endif // DMGROUPDOWNLOAD_H
