#ifndef DMENGINE_H
#define DMENGINE_H

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QSemaphore>
#include <QString>
#include <QThreadPool>
#include <QTimer>
#include <QUrl>

#include "dmfileheaders.h"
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
// Repeated attempts of one download wait a growing delay; the MD5 of a finished file
// is computed on a worker thread.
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
    void onMd5Checked(qulonglong check, QString md5);

private:
    friend class DownloadTestAccess;

    void processQueue();
    bool abortRunning(int threshold, bool all);
    bool startable(const DownloadEntry *e) const;
    bool claimPartial(DownloadEntry *e);
    void startEntry(DownloadEntry *e);
    void startFresh(DownloadEntry *e);
    void resumeEntry(DownloadEntry *e);
    void completeEntry(DownloadEntry *e);
    void passEntry(DownloadEntry *e);
    bool moveToDestination(DownloadEntry *e, QString *reason);
    void failTest(DownloadEntry *e, const QString &logText);
    void cancelEntry(DownloadEntry *e);
    void withdrawEntry(DownloadEntryList *list, DownloadEntry *e);
    void removeFromQueue(DownloadEntry *e);
    QString md5OfFile(QString path);
    DMFileHeaders readHeadHeaders(QNetworkReply *reply);
    QString partialFileName(DownloadEntry *e) const;
    QString partialFileName(const DownloadEntry *e, bool ofThisUser) const;
    void choosePartialName(DownloadEntry *e);
    static qint64 ownerOf(const QString &path);
    static bool isAnotherUsers(const QString &path);
    bool openPartial(DownloadEntry *e, const QString &path);
    void discardPartial(DownloadEntry *e);
    void keepValidator(DownloadEntry *e, int status, DMFileHeaders answer);
    bool answerAdmitted(DownloadEntry *e, QNetworkReply *reply);
    void checkAnswer(DownloadEntry *e, QNetworkReply *reply);
    static bool continuesPartial(const DownloadEntry *e, const DMFileHeaders &part);
    static void learnLength(DownloadEntry *e, qint64 stated);
    static qint64 probedLength(const DownloadEntry *e);
    static void takeProbedSize(DownloadEntry *e, const DMFileHeaders &head);
    void throwAwayKept(DownloadEntry *e);
    static void newVersion(DownloadEntry *e);
    void stopPastEnd(DownloadEntry *e);
    void attemptEnded(DownloadEntry *e, qint64 end, bool answered);
    void abandonRange(DownloadEntry *e);
    void failStorage(DownloadEntry *e, const QString &reason);
    void scheduleRetry(DownloadEntry *e);
    void sendGet(DownloadEntry *e, bool ranged);
    bool sendRangedGet(DownloadEntry *e);
    void connectGet(DownloadEntry *e);
    void stopTransfer(DownloadEntry *e);
    void dropReply(DownloadEntry *e);
    void destroyEntry(DownloadEntry *e);
    bool holdsSlot(const DownloadEntry *e) const;
    void sendProbe(DownloadEntry *e, const char *slot);
    DownloadEntry *probeEnded(DownloadEntryList &list, const char *slot, const char *missingText,
                              DMFileHeaders *head, bool *failed);
    bool resendUnansweredProbe(DownloadEntry *e, QNetworkReply *reply, const char *slot);
    static bool unanswered(QNetworkReply *reply);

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
    QThreadPool md5Jobs;   // the MD5 tests of finished files
    qulonglong checks;     // numbers the MD5 tests
    QElapsedTimer clock;   // when delayed attempts may start
    QTimer retryTimer;     // runs the scheduler when the next one may
};

#endif // DMENGINE_H
