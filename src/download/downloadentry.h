#ifndef DOWNLOADENTRY_H
#define DOWNLOADENTRY_H

#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>

#include <memory>

#include "dmpartialvalidator.h"
#include "downloadtypes.h"

class DownloadSignaller;
class FileLock;
class QFile;
class QNetworkReply;

// One download in progress: what the engine knows of the file, its partial file in
// the cache, the request in flight and one notifier per requester. Created and used
// in the engine thread only. Sizes and offsets are 64-bit.
class DownloadEntry : public QObject
{
    Q_OBJECT
public:
    DownloadEntry();
    ~DownloadEntry() override;

    void reset();
    // Opens path for appending, and for reading back through the same descriptor; false,
    // with the system's reason in *error, when it cannot be opened (file stays null).
    bool openPartialFile(QString path, QString *error = nullptr);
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
    qint64 size;            // expected size from the probe's "Content-Length"; 0 = unknown
    // The file's length as the answers state it: the probe's "Content-Length" when above
    // 0, else the first length a GET states (0 included) or the complete length of a
    // part (206); -1 while none has. A probe's 0 is no length: a server may state 0 for
    // every HEAD, whose answer has no body, so an empty body that states no length of
    // its own has its end confirmed as any end of unknown length. The completion tests
    // use it; the notifications keep the probe's size.
    qint64 length;
    qint64 received;        // bytes of the partial file counted in this transfer
    qint64 lastChunk;       // chunk size of the last progress notification
    QString md5;            // MD5 text taken from the ETag
    QString partialPath;    // the partial file in the cache; "" when none is known
    bool ownPartialName;    // another user's file holds the shared name: this user's is used
    QNetworkReply *reply;   // the HEAD or GET in flight
    QFile *file;            // the partial file while open for appending, and while tested
    QElapsedTimer speedTimer;
    qint64 bytesSinceTimerStart;
    bool headPending;
    QString sha1;           // expected SHA-1; "" = no test
    bool md5Unusable;       // the ETag does not count as the file's MD5
    bool probeResent;       // the current HEAD is the second send of an unanswered one

    // The version of the server's file the partial file was begun from.
    DMPartialValidator validator;
    // The GET in flight: whether it asked for a range, whether its answer has been
    // looked at, whether its body belongs in the partial file, and the size of the
    // partial file when it was sent (the offset a ranged GET asked for).
    bool rangedGet;
    bool answerChecked;
    bool keepBody;
    qint64 attemptStart;
    // Where its answer says its body ends in the partial file (the file's length, or
    // the end of a part's range), -1 when it does not say; and where its next byte goes.
    qint64 bodyEnd;
    qint64 position;
    // The partial file's size when the last attempt ended (-1 before the first), and
    // whether an attempt that came no further than that has been logged.
    qint64 lastEnd;
    bool stuckLogged;
    // The most bytes the partial file held when an attempt ended, for the version of the
    // server's file at hand: an attempt makes progress only when it ends past them.
    // threwAway: bytes an earlier attempt was credited with were thrown away though the
    // server's file did not change (the partial file could not be continued, or failed
    // its test), so the attempt that starts again from zero makes none, whatever its end;
    // discardLogged: that has been logged since the last progress.
    qint64 keptMost;
    bool threwAway;
    bool discardLogged;
    // The server's file changes under the download: the first change sets keptMost back
    // to zero (the bytes kept belonged to the old version); a later one leaves it, so
    // that a server whose file changes between any two requests cannot make every
    // attempt count as progress. versionChanged: the file has changed since the download
    // was queued; changedAgain: the attempt in hand began after a later change;
    // changeLogged: a wait after such an attempt has been logged since the last progress.
    bool versionChanged;
    bool changedAgain;
    bool changeLogged;
    // A clean end of a file whose length no answer stated is confirmed before the file
    // counts as whole: the next start asks for the byte after it (confirmEnd), and an
    // answer 416, nothing there, confirms it (endConfirmed).
    bool confirmEnd;
    bool endConfirmed;
    // The next start asks the server again (HEAD) for the file's MD5 and size: the
    // last transfer failed its test or was refused its range.
    bool reprobe;
    // Repeated attempts wait: the delay before the next one and when it may start
    // (milliseconds on the engine's clock).
    int retryDelayMs;
    qint64 retryAt;
    // The finished partial file's MD5 is being computed; check numbers the test.
    bool checking;
    qulonglong check;
    // The partial file could not be opened or written: the download ends with
    // DMError 3 at the scheduler's next run.
    bool storageFailed;
    // Held from the download's first start to its end: no other process writes the
    // partial file meanwhile. waitingForLock: another process held it at the last try.
    std::unique_ptr<FileLock> partialLock;
    bool waitingForLock;
};

#endif // DOWNLOADENTRY_H
