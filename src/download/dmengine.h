#ifndef DMENGINE_H
#define DMENGINE_H

#include <QByteArray>
#include <QDateTime>
#include <QObject>
#include <QSemaphore>
#include <QString>
#include <QUrl>

#include "downloadentrylist.h"
#include "downloadtypes.h"

class DMNetworkAccessManager;
class DownloadEntry;
class QNetworkReply;
class QVKDownload;

// The download engine. Lives in the engine thread (DMEngineWrapper): receives the
// facade's requests as queued signals, probes each new URL with HEAD, keeps the
// probed downloads in a queue ordered by priority, runs at most five transfers at
// once, resumes broken transfers from their partial files and notifies requesters.
class DMEngine : public QObject
{
    Q_OBJECT
public:
    explicit DMEngine(QVKDownload *owner);
    ~DMEngine() override;

    // Called in the requester's thread: each emits one signal to the engine thread.
    void addToQueue(QObject *owner, QUrl url, QString destPath, int priority, QString tag,
                    DMNotificationFlags notifications, QString checksum);
    void cancelDownload(QUrl url);
    void waitCancelDone();
    void requestDownloadInterruption(bool all);
    void resumeDownloading();

signals:
    void doAddToQ(QObject *owner, QUrl url, QString destPath, int priority, QString tag,
                  DMNotificationFlags notifications, QString checksum);
    void doCancelDownload(QUrl url);
    void doCancelDownloads(QString tag);
    void doRequestDownloadInterruption(bool all);
    void doResumeDownloading();

private slots:
    void onAddToQ(QObject *owner, QUrl url, QString destPath, int priority, QString tag,
                  DMNotificationFlags notifications, QString checksum);
    void onAddToQ(QObject *owner, QUrl url, QString destPath, int priority, QString tag,
                  DMNotificationFlags notifications);
    void onCancelDownload(QUrl url);
    void onRequestDownloadInterruption(bool all);
    void onRequestDownloadInterruption();
    void onResumeDownloading();
    void onHeadFinished();
    void onResumeHeadFinished();
    void onDownloadComplete();
    void onShutdown();
    void onDataReady();
    void onOffline(bool state);

private:
    friend class DownloadTestAccess;

    // What the answer to a HEAD tells of the server's file.
    struct HeadAnswer {
        int size = 0;
        QString md5;
        QDateTime lastModified;
        bool md5Unusable = true;
        bool failed = false; // the HEAD ended with an error
    };

    void processQueue();
    bool abortRunning(int threshold, bool all);
    void startEntry(DownloadEntry *e);
    void resumeEntry(DownloadEntry *e);
    void completeEntry(DownloadEntry *e);
    void cancelEntry(DownloadEntry *e);
    void withdrawEntry(DownloadEntryList *list, DownloadEntry *e);
    QString md5OfFile(QString path);
    void readHeadHeaders(QNetworkReply *reply, int *size, QString *md5, QDateTime *lastModified,
                         bool *md5Unusable);
    QString partialFileName(DownloadEntry *e) const;
    void sendRangedGet(DownloadEntry *e);
    void connectGet(DownloadEntry *e);
    void stopTransfer(DownloadEntry *e);
    void dropReply(DownloadEntry *e);
    void destroyEntry(DownloadEntry *e);
    bool holdsSlot(const DownloadEntry *e) const;
    void sendProbe(DownloadEntry *e, const char *slot);
    DownloadEntry *probeEnded(DownloadEntryList &list, const char *slot, const char *missingText,
                              HeadAnswer *head);
    bool resendUnansweredProbe(DownloadEntry *e, QNetworkReply *reply, const char *slot);

    DownloadEntryList queue;
    DownloadEntryList incoming;
    DMNetworkAccessManager *network;
    QString cacheDir;
    int criticalCount;
    bool interrupted;
    bool offline;
    int activeCount;
    QSemaphore cancelDone;
    QByteArray readBuffer; // onDataReady's block, sized like a reply's read buffer
};

#endif // DMENGINE_H
