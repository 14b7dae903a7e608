#include "dmengine.h"

#include "dmnetworkaccessmanager.h"
#include "downloadentry.h"
#include "logcategories.h"
#include "productfolders.h"
#include "utilities.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegExp>

namespace {

const int MaxSlots = 5;
const int Md5BlockSize = 65536;
// Bounds what a reply buffers in memory: a transfer whose data is not written out
// yet (the engine thread is busy) makes Qt stop reading its socket.
const qint64 ReplyBufferSize = 512 * 1024;

QString category()
{
    return LogCategories::instance()->key(LogCategories::DownloadMgr);
}

} // namespace

DMEngine::DMEngine(QVKDownload *owner)
    : QObject(nullptr), network(nullptr), criticalCount(0), interrupted(false), offline(false),
      activeCount(0), cancelDone(0)
{
    Q_UNUSED(owner);
    cacheDir = expandCommonAppDataPath() + QStringLiteral("DownloadCache") + QDir::separator()
               + QStringLiteral("Installer") + QDir::separator();
    if (!QDir(cacheDir).exists())
        ensureFolder(cacheDir);

    readBuffer.resize(int(ReplyBufferSize));
    network = new DMNetworkAccessManager(this);
    // Manager to manager and manager to engine, all within the engine thread.
    connect(network, SIGNAL(finished(QNetworkReply*)), network, SLOT(onFinished(QNetworkReply*)));
    connect(network, SIGNAL(networkAccessibleChanged(QNetworkAccessManager::NetworkAccessibility)),
            network, SLOT(onAccessChanged(QNetworkAccessManager::NetworkAccessibility)));
    connect(network, SIGNAL(offline(bool)), this, SLOT(onOffline(bool)));

    processQueue();
}

DMEngine::~DMEngine()
{
    // Partial files stay in the cache for a later run; nobody is notified.
    while (DownloadEntry *e = queue.takeFirstEntry()) {
        dropReply(e);
        e->closePartialFile();
        queue.unlock();
        delete e;
    }
    incoming.lock();
    for (DownloadEntry *e : incoming.entries()) {
        dropReply(e);
        delete e;
    }
    incoming.unlock();
    delete network;
    network = nullptr;
}

// ---- calls from the requesters' threads -------------------------------------------

void DMEngine::addToQueue(QObject *owner, QUrl url, QString destPath, int priority, QString tag,
                          DMNotificationFlags notifications, QString checksum)
{
    emit doAddToQ(owner, url, destPath, priority, tag, notifications, checksum);
}

void DMEngine::cancelDownload(QUrl url)
{
    emit doCancelDownload(url);
}

void DMEngine::waitCancelDone()
{
    cancelDone.acquire();
}

void DMEngine::requestDownloadInterruption(bool all)
{
    emit doRequestDownloadInterruption(all);
}

void DMEngine::resumeDownloading()
{
    emit doResumeDownloading();
}

// ---- requests, in the engine thread ---------------------------------------------------

void DMEngine::onAddToQ(QObject *owner, QUrl url, QString destPath, int priority, QString tag,
                        DMNotificationFlags notifications, QString checksum)
{
    if (DownloadEntry *e = queue.findEntry(url, destPath)) {
        e->addSignaller(owner, tag, notifications);
        if (priority < e->priority) {
            // criticalCount counts the queue's Critical downloads. Only a number below
            // Critical, which no caller should pass, takes a download out of Critical;
            // the count follows it all the same, or the engine would stay in critical
            // mode for good.
            if (e->priority == Critical)
                --criticalCount;
            if (priority == Critical)
                ++criticalCount;
            e->priority = priority;
        }
        e->emitAddedToQueue();
        queue.unlock();
        queue.reinsertByPriority(e);
        return;
    }
    if (DownloadEntry *e = incoming.findEntry(url, destPath)) {
        e->addSignaller(owner, tag, notifications);
        if (priority < e->priority)
            e->priority = priority;
        incoming.unlock();
        incoming.reinsertByPriority(e);
        return;
    }

    DownloadEntry *e = new DownloadEntry;
    e->priority = priority;
    e->url = url;
    e->localPath = destPath;
    e->sha1 = checksum;
    incoming.lock();
    incoming.appendEntry(e);
    e->addSignaller(owner, tag, notifications);
    sendProbe(e, SLOT(onHeadFinished()));
    incoming.unlock();
}

void DMEngine::onAddToQ(QObject *owner, QUrl url, QString destPath, int priority, QString tag,
                        DMNotificationFlags notifications)
{
    onAddToQ(owner, url, destPath, priority, tag, notifications, QString());
}

void DMEngine::onCancelDownload(QUrl url)
{
    DownloadEntryList *list = &incoming;
    DownloadEntry *e = incoming.takeEntryByUrl(url);
    if (!e) {
        list = &queue;
        e = queue.takeEntryByUrl(url);
    }
    if (e) {
        withdrawEntry(list, e);
        list->unlock();
        destroyEntry(e);
    }
    cancelDone.release();
}

// A download that a cancel or the shutdown request takes away: its request in flight
// is aborted, the slot it holds given back, and its requesters receive DMError 2.
void DMEngine::withdrawEntry(DownloadEntryList *list, DownloadEntry *e)
{
    if (list == &queue) {
        if (holdsSlot(e))
            stopTransfer(e);
        if (e->priority == Critical)
            --criticalCount;
    } else {
        dropReply(e); // the first HEAD holds no slot
    }
    e->emitError(DMErrorCancelled);
}

void DMEngine::onRequestDownloadInterruption(bool all)
{
    interrupted = true;
    queue.lock();
    for (DownloadEntry *e : queue.entries()) {
        if (!holdsSlot(e))
            continue;
        if (all || (!e->headPending && e->priority != Critical))
            stopTransfer(e);
    }
    queue.unlock();
}

void DMEngine::onRequestDownloadInterruption()
{
    onRequestDownloadInterruption(false);
}

void DMEngine::onResumeDownloading()
{
    interrupted = false;
    processQueue();
}

void DMEngine::onOffline(bool state)
{
    offline = state;
    if (state) {
        queue.lock();
        for (DownloadEntry *e : queue.entries()) {
            if (holdsSlot(e))
                stopTransfer(e);
        }
        queue.unlock();
    } else {
        processQueue();
    }
}

void DMEngine::onShutdown()
{
    for (DownloadEntryList *list : {&incoming, &queue}) {
        list->lock();
        const QList<DownloadEntry *> entries = list->entries();
        for (DownloadEntry *e : entries) {
            if (!e->noHaltSubscriber()) {
                e->emitHalt();
                continue;
            }
            withdrawEntry(list, e);
            list->removeEntry(e);
            destroyEntry(e);
        }
        list->unlock();
    }
}

// ---- the scheduler --------------------------------------------------------------------

void DMEngine::processQueue()
{
    if (offline)
        return;
    queue.lock();
    const QList<DownloadEntry *> &entries = queue.entries();
    if (criticalCount > 0 || interrupted) {
        abortRunning(Critical, true);
        for (DownloadEntry *e : entries) {
            if (activeCount >= MaxSlots)
                break;
            if (e->priority == Critical && !holdsSlot(e))
                startEntry(e);
        }
    } else {
        for (DownloadEntry *e : entries) {
            // Critical downloads start in critical mode; numbers outside 0 to 3 never.
            if (holdsSlot(e) || e->priority < Important || e->priority > Backgound)
                continue;
            // Important and Normal take the slot of a less urgent transfer when none
            // is free; Backgound waits for a free one.
            const bool room = activeCount < MaxSlots
                              || (e->priority != Backgound && abortRunning(e->priority, false));
            if (!room)
                break;
            startEntry(e);
        }
    }
    queue.unlock();
}

bool DMEngine::abortRunning(int threshold, bool all)
{
    bool stopped = false;
    const QList<DownloadEntry *> &entries = queue.entries();
    for (int i = entries.size() - 1; i >= 0; --i) {
        DownloadEntry *e = entries.at(i);
        if (e->reply && !e->headPending && e->priority > threshold) {
            stopTransfer(e);
            stopped = true;
            if (!all)
                break;
        }
    }
    return stopped;
}

// ---- HTTP work ------------------------------------------------------------------------

void DMEngine::onHeadFinished()
{
    HeadAnswer head;
    DownloadEntry *e = probeEnded(incoming, SLOT(onHeadFinished()),
                                  "File wasn't in incoming list??? %1", &head);
    if (!e)
        return;
    if (head.failed) {
        incoming.removeEntry(e);
        dropReply(e);
        incoming.unlock();
        destroyEntry(e);
        return;
    }

    e->size = head.size;
    e->md5 = head.md5;
    e->md5Unusable = head.md5Unusable;

    // The destination already holds the announced file: no transfer.
    if (!e->md5Unusable && QFile::exists(e->localPath)) {
        const QString existing = md5OfFile(e->localPath);
        if (!existing.isEmpty() && existing == e->md5) {
            dropReply(e);
            completeEntry(e);
            incoming.removeEntry(e);
            incoming.unlock();
            destroyEntry(e);
            return;
        }
    }

    // A partial file of an earlier transfer counts unless the server's file is newer.
    const QFileInfo partial(partialFileName(e));
    if (partial.exists()
        && (!head.lastModified.isValid() || partial.lastModified().toUTC() >= head.lastModified))
        e->partialPath = partial.filePath();

    dropReply(e);
    incoming.removeEntry(e);
    e->emitAddedToQueue();
    queue.insertByPriority(e);
    if (e->priority == Critical)
        ++criticalCount;
    incoming.unlock();
    processQueue();
}

void DMEngine::startEntry(DownloadEntry *e)
{
    if (!e->partialPath.isEmpty() && QFile::exists(e->partialPath)) {
        resumeEntry(e);
        return;
    }
    ++activeCount;
    const QString path = partialFileName(e);
    QFile::remove(path);
    e->openPartialFile(path);
    e->reply = network->getAlwaysNetwork(e->url);
    connectGet(e);
}

void DMEngine::resumeEntry(DownloadEntry *e)
{
    if (!QFile::exists(e->partialPath)) {
        e->partialPath.clear();
        startEntry(e);
        return;
    }
    ++activeCount;
    if (!e->md5Unusable && !e->md5.isEmpty() && e->size != 0) {
        sendRangedGet(e);
        return;
    }
    e->probeResent = false;
    sendProbe(e, SLOT(onResumeHeadFinished()));
}

void DMEngine::onResumeHeadFinished()
{
    HeadAnswer head;
    DownloadEntry *e = probeEnded(queue, SLOT(onResumeHeadFinished()), "File wasn't in list??? %1", &head);
    if (!e)
        return;
    if (head.failed) {
        queue.removeEntry(e);
        cancelEntry(e);
        if (e->priority == Critical)
            --criticalCount;
        queue.unlock();
        destroyEntry(e);
        processQueue();
        return;
    }

    if (head.md5 == e->md5 && head.size == e->size) {
        dropReply(e);
        sendRangedGet(e); // the slot stays taken
        queue.unlock();
        return;
    }

    // The server's file changed: start again from zero.
    QFile::remove(e->partialPath);
    e->partialPath.clear();
    e->md5 = head.md5;
    e->size = head.size;
    e->md5Unusable = head.md5Unusable;
    dropReply(e);
    --activeCount;
    queue.unlock();
    processQueue();
}

void DMEngine::onDataReady()
{
    QNetworkReply *reply = qobject_cast<QNetworkReply *>(sender());
    DownloadEntry *e = queue.findEntryByReply(reply);
    if (!e)
        return; // stopped meanwhile
    // All the reply holds, through one reused block: no allocation per chunk.
    qint64 n = 0;
    for (;;) {
        const qint64 got = reply->read(readBuffer.data(), readBuffer.size());
        if (got <= 0)
            break;
        const qint64 written = e->file ? e->file->write(readBuffer.constData(), got) : 0;
        if (written > 0)
            n += written;
    }
    if (e->received == 0) {
        // First chunk since the file was opened: after a resume this counts the
        // bytes of earlier transfers too.
        e->received = int(e->file ? e->file->size() : 0);
        e->lastChunk = e->received;
    } else {
        e->received += int(n);
        e->lastChunk = int(n);
    }
    if (e->bytesSinceTimerStart == 0) {
        e->bytesSinceTimerStart = 1;
        e->speedTimer.restart();
    } else {
        e->bytesSinceTimerStart += int(n);
    }
    e->emitProgress();
    queue.unlock();
}

void DMEngine::onDownloadComplete()
{
    QNetworkReply *reply = qobject_cast<QNetworkReply *>(sender());
    if (!reply || reply->error() == QNetworkReply::OperationCanceledError)
        return;
    if (reply->error() != QNetworkReply::NoError)
        qDebug("An Error occurred");

    DownloadEntry *e = queue.findEntryByReply(reply);
    if (!e)
        return;
    --activeCount;
    e->closePartialFile();
    const qint64 fileSize = QFileInfo(e->partialPath).size();
    dropReply(e);

    // Short: the download waits with its partial file and resumes when started again.
    if (fileSize < e->size) {
        queue.unlock();
        processQueue();
        return;
    }

    if (!e->md5Unusable && !e->md5.isEmpty()) {
        const QString md5 = md5OfFile(e->partialPath);
        if (md5 != e->md5) {
            QFile::remove(e->partialPath);
            e->partialPath.clear();
            logCategory(category(), QStringLiteral("%1 failed MD5 check (%2). Requeuing.")
                                        .arg(e->url.toString(), md5));
            queue.unlock();
            processQueue();
            return;
        }
    } else if (fileSize != e->size) {
        QFile::remove(e->partialPath);
        e->partialPath.clear();
        logCategory(category(), QStringLiteral("%1 didn't have correct size (%2). Requeuing.")
                                    .arg(e->url.toString()).arg(e->size));
        queue.unlock();
        processQueue();
        return;
    }

    QFile::remove(e->localPath);
    if (QFile::rename(e->partialPath, e->localPath)) {
        completeEntry(e);
    } else {
        // Nothing is at the destination: report it as a file that failed its test
        // rather than as a success.
        logCategoryCritical(category(), QStringLiteral("Couldn't move %1 to %2")
                                            .arg(e->partialPath, e->localPath));
        e->emitError(DMErrorChecksumMismatch);
    }
    if (e->priority == Critical)
        --criticalCount;
    queue.removeEntry(e);
    queue.unlock();
    destroyEntry(e);
    processQueue();
}

void DMEngine::completeEntry(DownloadEntry *e)
{
    if (!e->sha1.isEmpty() && !verifySha1(e->localPath, e->sha1)) {
        QFile::remove(e->localPath);
        e->emitError(DMErrorChecksumMismatch);
    } else {
        e->emitComplete();
    }
}

void DMEngine::cancelEntry(DownloadEntry *e)
{
    stopTransfer(e);
    e->emitError(DMErrorCancelled);
}

QString DMEngine::md5OfFile(QString path)
{
    QCryptographicHash hash(QCryptographicHash::Md5);
    QFile file(path);
    if (file.open(QIODevice::ReadOnly)) {
        for (;;) {
            const QByteArray block = file.read(Md5BlockSize);
            if (block.isEmpty())
                break;
            hash.addData(block);
            if (block.size() < Md5BlockSize)
                break;
        }
        file.close();
    }
    return QString::fromLatin1(hash.result().toHex());
}

void DMEngine::readHeadHeaders(QNetworkReply *reply, int *size, QString *md5, QDateTime *lastModified,
                               bool *md5Unusable)
{
    *size = 0;
    *lastModified = QDateTime();
    QString etag;
    bool amazon = false;
    const auto headers = reply->rawHeaderPairs();
    for (const auto &h : headers) {
        if (h.first == "Content-Length") {
            bool ok = false;
            const int value = h.second.toInt(&ok);
            *size = ok ? value : 0;
        } else if (h.first == "ETag") {
            etag = QString::fromLatin1(h.second).remove(QLatin1Char('"'));
        } else if (h.first == "Server") {
            amazon = h.second == "AmazonS3";
        } else if (h.first == "Last-Modified") {
            QString text = QString::fromLatin1(h.second);
            text.chop(4);
            QDateTime time = QDateTime::fromString(text, QStringLiteral("ddd, dd MMM yyyy hh:mm:ss"));
            time.setTimeSpec(Qt::UTC);
            *lastModified = time;
        }
    }
    if (etag.isEmpty() || *size == 0)
        logCategory(category(), QStringLiteral("Couldn't get MD5 or size for file: %1 (MD5=%2 Size=%3)")
                                    .arg(reply->url().toString(), etag).arg(*size));

    const QRegExp md5Form(QStringLiteral("[0-9a-f]{32,32}:\\d+"));
    if (md5Form.indexIn(etag) != -1) {
        *md5 = etag.section(QLatin1Char(':'), 0, 0);
        *md5Unusable = false;
    } else {
        *md5 = etag;
        *md5Unusable = !amazon;
    }
}

QString DMEngine::partialFileName(DownloadEntry *e) const
{
    const QString key = QStringLiteral("%1%2").arg(e->url.toString()).arg(e->localPath);
    return cacheDir
           + QString::fromLatin1(QCryptographicHash::hash(key.toUtf8(), QCryptographicHash::Md5).toHex())
           + QStringLiteral(".dat");
}

void DMEngine::sendRangedGet(DownloadEntry *e)
{
    e->openPartialFile(e->partialPath);
    e->reply = network->getRange(e->url, int(e->file->size()));
    connectGet(e);
}

void DMEngine::connectGet(DownloadEntry *e)
{
    e->reply->setReadBufferSize(ReplyBufferSize);
    // Reply to engine, engine thread; queued, so a reply's data events are handled
    // before its end event.
    connect(e->reply, SIGNAL(finished()), this, SLOT(onDownloadComplete()), Qt::QueuedConnection);
    connect(e->reply, SIGNAL(readyRead()), this, SLOT(onDataReady()), Qt::QueuedConnection);
}

void DMEngine::stopTransfer(DownloadEntry *e)
{
    dropReply(e);
    e->closePartialFile();
    --activeCount;
}

void DMEngine::dropReply(DownloadEntry *e)
{
    QNetworkReply *reply = e->reply;
    if (!reply)
        return;
    e->reply = nullptr;
    e->headPending = false; // a stopped resume probe must not mark the next GET as one
    disconnect(reply, nullptr, this, nullptr);
    reply->abort();
    reply->deleteLater();
}

void DMEngine::destroyEntry(DownloadEntry *e)
{
    e->closePartialFile();
    delete e;
}

void DMEngine::sendProbe(DownloadEntry *e, const char *slot)
{
    e->headPending = true;
    e->reply = network->head(QNetworkRequest(e->url));
    // Reply to engine, both in the engine thread; queued so that the list work never
    // runs inside the network code.
    connect(e->reply, SIGNAL(finished()), this, slot, Qt::QueuedConnection);
}

// The end of a probe, a new download's or a resume's: the download of the answering
// reply, found in list and returned with the list locked, its answer's headers read
// into *head and its headPending cleared; a failed probe is logged and its requesters
// receive DMError 1. Null, with the list unlocked, when the reply was aborted (whoever
// aborted it has dealt with its download), when its download is gone (logged with
// missingText) or when an unanswered HEAD has been sent again.
DownloadEntry *DMEngine::probeEnded(DownloadEntryList &list, const char *slot, const char *missingText,
                                    HeadAnswer *head)
{
    QNetworkReply *reply = qobject_cast<QNetworkReply *>(sender());
    if (!reply || reply->error() == QNetworkReply::OperationCanceledError)
        return nullptr;
    readHeadHeaders(reply, &head->size, &head->md5, &head->lastModified, &head->md5Unusable);

    DownloadEntry *e = list.findEntryByReply(reply);
    if (!e) {
        logCategoryCritical(category(), QString::fromLatin1(missingText).arg(reply->url().toString()));
        return nullptr;
    }
    if (resendUnansweredProbe(e, reply, slot)) {
        list.unlock();
        return nullptr;
    }
    disconnect(reply, SIGNAL(finished()), this, slot);
    e->headPending = false;
    head->failed = reply->error() != QNetworkReply::NoError;
    if (head->failed) {
        logCategory(category(), QStringLiteral("HEAD call failed on: %1").arg(e->url.toString()));
        e->emitError(DMErrorHeadFailed);
    }
    return e;
}

// Qt may send a request on a kept-alive connection that the server has just closed;
// the request then ends with "remote host closed" before any answer, without having
// reached the server. Such a HEAD is sent once more before it counts as failed.
bool DMEngine::resendUnansweredProbe(DownloadEntry *e, QNetworkReply *reply, const char *slot)
{
    if (e->probeResent || reply->error() != QNetworkReply::RemoteHostClosedError
        || reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid())
        return false;
    e->probeResent = true;
    dropReply(e);
    sendProbe(e, slot);
    return true;
}

bool DMEngine::holdsSlot(const DownloadEntry *e) const
{
    return e->reply != nullptr;
}
