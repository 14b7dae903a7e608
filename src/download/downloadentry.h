#ifndef DOWNLOADENTRY_H
#define DOWNLOADENTRY_H

#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>

#include "downloadtypes.h"

class DownloadSignaller;
class QFile;
class QNetworkReply;

// One download in progress: what the engine knows of the file, its partial file in
// the cache, the request in flight and one notifier per requester. Created and used
// in the engine thread only.
class DownloadEntry : public QObject
{
    Q_OBJECT
public:
    DownloadEntry();
    ~DownloadEntry() override;

    void reset();
    void openPartialFile(QString path);
    void closePartialFile();
    void addSignaller(QObject *requester, QString tag, DMNotificationFlags flags);

    void emitComplete();
    void emitError(int code);
    void emitHalt();
    void emitProgress();
    void emitAddedToQueue();
    bool noHaltSubscriber();

    QList<DownloadSignaller *> signallers;
    int priority;
    QUrl url;
    QString localPath;
    int size;               // expected size from "Content-Length"; 0 = unknown
    int received;           // bytes of the partial file counted in this transfer
    int lastChunk;          // chunk size of the last progress notification
    QString md5;            // MD5 text taken from the ETag
    QString partialPath;    // the partial file in the cache; "" when none is known
    QNetworkReply *reply;   // the HEAD or GET in flight
    QFile *file;            // the partial file while open for appending
    QElapsedTimer speedTimer;
    int bytesSinceTimerStart;
    bool headPending;
    QString sha1;           // expected SHA-1; "" = no test
    bool md5Unusable;       // the ETag does not count as the file's MD5
    bool probeResent;       // the current HEAD is the second send of an unanswered one
};

#endif // DOWNLOADENTRY_H
