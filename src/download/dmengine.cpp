#include "dmengine.h"

#include "checkedfilereader.h"
#include "checkedfilewriter.h"
#include "dmmd5job.h"
#include "dmnetworkaccessmanager.h"
#include "downloadentry.h"
#include "filelock.h"
#include "logcategories.h"
#include "openfolder.h"
#include "productfolders.h"
#include "utilities.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const int MaxSlots = 5;
// Repeated attempts of one download that make no progress wait 1 s, then twice as
// long each time, at most 30 s; a transfer that wrote new bytes resumes at once.
const int FirstRetryDelayMs = 1000;
const int MaxRetryDelayMs = 30000;
// Bounds what a reply buffers in memory: a transfer whose data is not written out
// yet (the engine thread is busy) makes Qt stop reading its socket.
const qint64 ReplyBufferSize = 512 * 1024;

QString category()
{
    return LogCategories::instance()->key(LogCategories::DownloadMgr);
}

// Whether path (not through a link) is the file described by own.
bool isFileAt(const struct stat &own, const QByteArray &path)
{
    struct stat st;
    return ::lstat(path.constData(), &st) == 0 && st.st_dev == own.st_dev && st.st_ino == own.st_ino;
}

// "; <path> belongs to <user>" when another user's file stands at path, for the reason
// a move onto it failed; empty otherwise.
QString ownedByText(const QByteArray &path)
{
    struct stat st;
    if (::lstat(path.constData(), &st) != 0 || st.st_uid == ::geteuid())
        return QString();
    return QStringLiteral("; %1 belongs to %2").arg(QFile::decodeName(path), OpenFolder::userName(st.st_uid));
}

// Writes all of data, going on after the short writes of a filling disk; false when
// the device takes no more (its errorString() tells why).
bool writeAll(QIODevice *device, const char *data, qint64 size)
{
    for (qint64 done = 0; done < size;) {
        const qint64 written = device->write(data + done, size - done);
        if (written <= 0)
            return false;
        done += written;
    }
    return true;
}

} // namespace

DMEngine::DMEngine(QVKDownload *owner)
    : QObject(nullptr), network(nullptr), criticalCount(0), interrupted(false), offline(false),
      activeCount(0), cancelDone(0), checks(0)
{
    clock.start();
    retryTimer.setSingleShot(true);
    retryTimer.setTimerType(Qt::PreciseTimer);
    // Timer to engine, both in the engine thread.
    connect(&retryTimer, &QTimer::timeout, this, [this] { processQueue(); });
    Q_UNUSED(owner);
    cacheDir = QDir::toNativeSeparators(downloadCacheFolder()) + QDir::separator();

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
    // An MD5 test still running reports to this engine: wait for it first.
    md5Jobs.waitForDone();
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
    queue.lock();
    const QList<DownloadEntry *> &entries = queue.entries();
    if (offline) {
        // Nothing starts; downloads that cannot be stored still end below.
    } else if (criticalCount > 0 || interrupted) {
        abortRunning(Critical, true);
        for (DownloadEntry *e : entries) {
            if (activeCount >= MaxSlots)
                break;
            if (e->priority == Critical && startable(e) && claimPartial(e))
                startEntry(e);
        }
    } else {
        for (DownloadEntry *e : entries) {
            // Critical downloads start in critical mode; numbers outside 0 to 3 never.
            if (!startable(e) || e->priority < Important || e->priority > Backgound)
                continue;
            if (!claimPartial(e))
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
    // Downloads whose partial file cannot be stored end here, outside the walk.
    QList<DownloadEntry *> unstorable;
    for (DownloadEntry *e : entries) {
        if (e->storageFailed)
            unstorable.append(e);
    }
    for (DownloadEntry *e : qAsConst(unstorable))
        removeFromQueue(e);
    // The scheduler runs again when the first waiting attempt may start.
    const qint64 now = clock.elapsed();
    qint64 wake = -1;
    for (DownloadEntry *e : entries) {
        if (!holdsSlot(e) && e->retryAt > now && (wake < 0 || e->retryAt < wake))
            wake = e->retryAt;
    }
    if (wake >= 0)
        retryTimer.start(int(wake - now) + 1);
    queue.unlock();
    for (DownloadEntry *e : qAsConst(unstorable)) {
        e->emitError(DMErrorChecksumMismatch);
        destroyEntry(e);
    }
}

// One process at a time writes a partial file: a download takes the lock beside it
// before its first start and holds it to its end (the system lets it go when the
// process dies). While another process holds it, the download waits with the growing
// delay and touches nothing of the file; false then, or when the lock file cannot be
// made (the download ends as one that cannot be stored).
bool DMEngine::claimPartial(DownloadEntry *e)
{
    if (e->partialLock)
        return true;
    // The cache lies in the data folder, open to all users: it is made when missing and
    // checked (see ensureFolder) before every download's first start; one that cannot be
    // trusted takes no partial file.
    if (!ensureFolder(cacheDir)) {
        e->partialPath = partialFileName(e);
        failStorage(e, QStringLiteral("The download cache cannot be used"));
        return false;
    }
    // Another user's partial file at the shared name is never continued, and its run,
    // alive or killed, keeps no other user waiting: this user's download goes on under a
    // name of its own.
    choosePartialName(e);
    const QString path = partialFileName(e);
    std::unique_ptr<FileLock> lock(new FileLock(path + QStringLiteral(".lock")));
    if (!lock->lock(0)) {
        if (!lock->heldElsewhere()) {
            e->partialPath = path;
            failStorage(e, lock->errorString());
            return false;
        }
        if (!e->waitingForLock)
            logCategory(category(), QStringLiteral("%1 is being fetched into %2 by another process. Waiting.")
                                        .arg(e->url.toString(), path));
        e->waitingForLock = true;
        scheduleRetry(e);
        return false;
    }
    if (!e->ownPartialName && isAnotherUsers(path)) {
        // The other user's file came while the lock was taken.
        lock.reset();
        return claimPartial(e);
    }
    e->partialLock = std::move(lock);
    if (e->waitingForLock) {
        // The wait was no failed attempt of this download's own.
        e->waitingForLock = false;
        e->retryDelayMs = 0;
    }
    // The other process may have moved, restarted or left the file meanwhile: it is
    // continued only when it still holds the version this download's probe accepted.
    if (!e->partialPath.isEmpty() && !(DMPartialValidator::load(e->partialPath) == e->validator))
        e->partialPath.clear();
    return true;
}

// Holds no slot, is not being checked, may try again by now and can be stored.
bool DMEngine::startable(const DownloadEntry *e) const
{
    return !holdsSlot(e) && !e->checking && !e->storageFailed && e->retryAt <= clock.elapsed();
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
    DMFileHeaders head;
    bool failed = false;
    DownloadEntry *e = probeEnded(incoming, SLOT(onHeadFinished()),
                                  "File wasn't in incoming list??? %1", &head, &failed);
    if (!e)
        return;
    if (failed) {
        incoming.removeEntry(e);
        dropReply(e);
        incoming.unlock();
        destroyEntry(e);
        return;
    }

    takeProbedSize(e, head);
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

    // A partial file of an earlier transfer counts unless the server's file is newer,
    // and only when the server still has the version it was begun from.
    choosePartialName(e);
    const QFileInfo partial(partialFileName(e));
    if (partial.exists()
        && (!head.lastModified.isValid() || partial.lastModified().toUTC() >= head.lastModified)) {
        const DMPartialValidator kept = DMPartialValidator::load(partial.filePath());
        if (kept.matches(head)) {
            e->partialPath = partial.filePath();
            e->validator = kept;
        }
    }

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
    if (e->reprobe) {
        // What is the server's file now? A HEAD first, in a slot like a resume probe.
        ++activeCount;
        e->probeResent = false;
        sendProbe(e, SLOT(onResumeHeadFinished()));
        return;
    }
    if (!e->partialPath.isEmpty() && QFile::exists(e->partialPath)) {
        if (e->confirmEnd) {
            // The byte after a clean end of unknown length: asked for at once.
            ++activeCount;
            if (!sendRangedGet(e))
                --activeCount;
            return;
        }
        resumeEntry(e);
        return;
    }
    startFresh(e);
}

// A transfer from zero into an emptied partial file; takes a slot.
void DMEngine::startFresh(DownloadEntry *e)
{
    // A file of that name left from before goes first.
    const QString path = partialFileName(e);
    e->partialPath = path;
    discardPartial(e);
    // Lengths that earlier answers stated may belong to another version.
    e->length = probedLength(e);
    if (!openPartial(e, path))
        return;
    ++activeCount;
    sendGet(e, false);
}

void DMEngine::resumeEntry(DownloadEntry *e)
{
    if (!QFile::exists(e->partialPath)) {
        e->partialPath.clear();
        startEntry(e);
        return;
    }
    // Without a validator the server cannot tell whether its file is still the one
    // the partial file was begun from.
    if (!e->validator.isUsable()) {
        throwAwayKept(e);
        startFresh(e);
        return;
    }
    ++activeCount;
    if (!e->md5Unusable && !e->md5.isEmpty() && e->size != 0) {
        if (!sendRangedGet(e))
            --activeCount;
        return;
    }
    e->probeResent = false;
    sendProbe(e, SLOT(onResumeHeadFinished()));
}

void DMEngine::onResumeHeadFinished()
{
    DMFileHeaders head;
    bool failed = false;
    DownloadEntry *e = probeEnded(queue, SLOT(onResumeHeadFinished()), "File wasn't in list??? %1", &head,
                                  &failed);
    if (!e)
        return;
    if (failed) {
        removeFromQueue(e);
        cancelEntry(e);
        queue.unlock();
        destroyEntry(e);
        processQueue();
        return;
    }

    const bool reprobe = e->reprobe;
    e->reprobe = false;
    if (!reprobe && head.md5 == e->md5 && head.size == e->size && e->validator.matches(head)
        && QFile::exists(e->partialPath)) {
        dropReply(e);
        const bool sent = sendRangedGet(e); // the slot stays taken
        if (!sent)
            --activeCount;
        queue.unlock();
        if (!sent)
            processQueue();
        return;
    }

    // The server's file changed, or a failed transfer asked for its new MD5 and size,
    // or the partial file cannot be continued: start again from zero. Only bytes of
    // another version of the file are no loss.
    if (head.md5 != e->md5 || head.size != e->size
        || (e->validator.isUsable() && !e->validator.namesSameVersion(head)))
        newVersion(e);
    else
        throwAwayKept(e);
    discardPartial(e);
    e->md5 = head.md5;
    takeProbedSize(e, head);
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
    if (!answerAdmitted(e, reply)) { // the transfer ended with its answer
        queue.unlock();
        processQueue();
        return;
    }
    // All the reply holds, through one reused block: no allocation per chunk.
    qint64 n = 0;
    QString writeError;
    bool past = false;
    for (;;) {
        const qint64 got = reply->read(readBuffer.data(), readBuffer.size());
        if (got <= 0)
            break;
        if (!e->keepBody || !writeError.isEmpty() || past)
            continue; // not the file's bytes, or after a failed write: read and dropped
        if (e->bodyEnd >= 0 && e->position + got > e->bodyEnd) {
            past = true; // goes on past where its answer said it ends
            continue;
        }
        if (writeAll(e->file, readBuffer.constData(), got)) {
            n += got;
            e->position += got;
        } else {
            writeError = e->file->errorString();
        }
    }
    if (!writeError.isEmpty()) {
        stopTransfer(e);
        failStorage(e, writeError);
        queue.unlock();
        processQueue();
        return;
    }
    if (past) {
        stopPastEnd(e); // unlocks
        return;
    }
    if (!e->keepBody) {
        queue.unlock();
        return;
    }
    if (e->received == 0) {
        // First chunk since the file was opened: after a resume this counts the
        // bytes of earlier transfers too.
        e->received = e->file->size();
        e->lastChunk = e->received;
    } else {
        e->received += n;
        e->lastChunk = n;
    }
    if (e->bytesSinceTimerStart == 0) {
        e->bytesSinceTimerStart = 1;
        e->speedTimer.restart();
    } else {
        e->bytesSinceTimerStart += n;
    }
    e->emitProgress();
    queue.unlock();
}

// A GET's answer is looked at once, before any of its body; false when the transfer
// ended with it.
bool DMEngine::answerAdmitted(DownloadEntry *e, QNetworkReply *reply)
{
    if (!e->answerChecked)
        checkAnswer(e, reply);
    return holdsSlot(e);
}

// The first look at a GET's answer, before any of its body is written. Only a whole
// file (200) or a part of it (206) carries the file's bytes: another status, a 203 or
// 204 of a proxy too, is a failed attempt. The answer that begins a partial file leaves
// its validator beside it. A ranged GET refused with 416 or another success, or a part
// (206) that is not the rest of the partial file, cannot continue it: the transfer ends
// here; but a 416 to the GET for the byte after a clean end confirms that end. A whole
// file (200) answering a ranged GET, whether the server's file changed or the server
// ignores Range, starts the partial file again with this body and this answer's
// validator. A length the answer states becomes the file's when none was known, and
// the answer's body may not go on past where it says it ends.
void DMEngine::checkAnswer(DownloadEntry *e, QNetworkReply *reply)
{
    e->answerChecked = true;
    const QVariant statusAttribute = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const int status = statusAttribute.toInt();
    e->keepBody = !statusAttribute.isValid() || status == 200 || status == 206;
    if (!e->file)
        return;
    const DMFileHeaders answer = DMFileHeaders::parse(reply->rawHeaderPairs());
    const bool confirming = e->confirmEnd && e->rangedGet;
    e->confirmEnd = false;
    if (confirming && status == 416) {
        // Nothing past the partial file: it is the whole file, unless the answer names
        // another length.
        if (answer.rangeLength >= 0 && answer.rangeLength != e->attemptStart) {
            abandonRange(e);
            return;
        }
        if (answer.rangeLength >= 0)
            e->length = answer.rangeLength;
        e->endConfirmed = true;
        return;
    }
    // A success that is neither the file nor a part of it (a proxy's 203 or 204) says
    // the range will not be served.
    const bool otherSuccess = status > 200 && status < 300 && status != 206;
    if (e->rangedGet && (status == 416 || otherSuccess || (status == 206 && e->validator.contradicts(answer)))) {
        abandonRange(e);
        return;
    }
    if (status == 206 && !continuesPartial(e, answer)) {
        logCategory(category(), QStringLiteral("%1 answered the range from %2 with another part. Starting again from zero.")
                                    .arg(e->url.toString())
                                    .arg(e->attemptStart));
        abandonRange(e);
        return;
    }
    if (confirming && status == 206 && !e->validator.isUsable()) {
        // The file goes on past the clean end, and with nothing to tell the server which
        // version the partial file holds, the rest cannot be joined to it.
        logCategory(category(), QStringLiteral("%1 goes on past byte %2. Starting again from zero.")
                                    .arg(e->url.toString())
                                    .arg(e->attemptStart));
        abandonRange(e);
        return;
    }
    if (!e->keepBody || !statusAttribute.isValid()) // no answer: nothing to look at
        return;
    if (status == 206) {
        learnLength(e, answer.rangeLength);
        e->bodyEnd = answer.rangeLast + 1;
        if (!e->rangedGet)
            keepValidator(e, status, answer);
        return;
    }
    if (e->rangedGet) {
        const bool changed = !e->validator.matches(answer);
        // Another version of the file loses nothing; the same one sent whole throws away
        // what the partial file held (so does an answer nothing can be compared with).
        if (e->validator.isUsable() && !e->validator.namesSameVersion(answer))
            newVersion(e);
        else
            throwAwayKept(e);
        logCategory(category(), (changed ? QStringLiteral("%1 changed on the server. Starting again from zero.")
                                         : QStringLiteral("%1 was sent whole. Starting again from zero."))
                                    .arg(e->url.toString()));
        if (!e->file->resize(0)) {
            const QString reason = e->file->errorString();
            stopTransfer(e);
            failStorage(e, reason);
            return;
        }
        e->rangedGet = false;
        e->position = 0;
        e->received = 0;
        e->bytesSinceTimerStart = 0;
        e->speedTimer.start();
        if (changed) {
            e->size = answer.size;
            e->length = -1;
            e->md5 = answer.md5;
            e->md5Unusable = answer.md5Unusable;
        }
    }
    learnLength(e, answer.sizeStated ? answer.size : -1);
    if (e->length >= 0)
        e->bodyEnd = e->length;
    keepValidator(e, status, answer);
}

// Whether a part (206) continues the partial file: its Content-Range starts at the
// offset the GET asked for (0 for a GET from zero), names no complete length other
// than the known one, and spans as many bytes as its Content-Length gives. A part
// without a readable Content-Range cannot be placed.
bool DMEngine::continuesPartial(const DownloadEntry *e, const DMFileHeaders &part)
{
    if (part.rangeFirst != e->attemptStart)
        return false;
    if (part.size > 0 && part.size != part.rangeLast - part.rangeFirst + 1)
        return false;
    return part.rangeLength < 0 || e->length < 0 || part.rangeLength == e->length;
}

// A length an answer states (-1: none) is the file's when none was known.
void DMEngine::learnLength(DownloadEntry *e, qint64 stated)
{
    if (e->length < 0)
        e->length = stated;
}

// The length a probe gives the file: its "Content-Length" when above 0. A 0 is none: a
// server may state 0 for every HEAD; a length a GET states counts, and without one the
// end of the body is confirmed.
qint64 DMEngine::probedLength(const DownloadEntry *e)
{
    return e->size > 0 ? e->size : -1;
}

// The size a probe states becomes the download's, and with it the file's length.
void DMEngine::takeProbedSize(DownloadEntry *e, const DMFileHeaders &head)
{
    e->size = head.size;
    e->length = probedLength(e);
}

// A body that goes on past where its answer said it ends, with queue locked: the
// transfer stops there and the partial file goes, as after a part that is not the rest
// (the part's range ends before the file does) or a failed size test; the next attempt
// waits and asks for the file's MD5 and size again. Unlocks queue.
void DMEngine::stopPastEnd(DownloadEntry *e)
{
    if (e->length < 0 || e->bodyEnd < e->length) {
        logCategory(category(), QStringLiteral("%1 answered the range from %2 with another part. Starting again from zero.")
                                    .arg(e->url.toString())
                                    .arg(e->attemptStart));
        abandonRange(e);
        queue.unlock();
        processQueue();
        return;
    }
    stopTransfer(e);
    failTest(e, QStringLiteral("%1 didn't have correct size (%2). Requeuing.").arg(e->url.toString()).arg(e->length));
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
    if (!answerAdmitted(e, reply)) { // the transfer ended with its answer
        queue.unlock();
        processQueue();
        return;
    }
    --activeCount;
    // The file this transfer wrote, through the descriptor it wrote with: whatever
    // stands at the partial file's name by now is not looked at.
    struct stat written;
    const qint64 fileSize = ::fstat(e->file->handle(), &written) == 0 ? qint64(written.st_size) : 0;
    const bool broken = reply->error() != QNetworkReply::NoError;
    const bool answered = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid();
    dropReply(e);

    if (e->endConfirmed) {
        // The server has nothing past the partial file.
        e->endConfirmed = false;
        if (e->length < 0)
            logCategory(category(), QStringLiteral("%1 came with no length. Taken as its %2 bytes: the server has "
                                                   "nothing past them.")
                                        .arg(e->url.toString())
                                        .arg(fileSize));
        passEntry(e);
        return;
    }

    // The attempt failed: its answer carried no file bytes, or it ended short of the
    // file's length or of its part's end, or broke before an end of unknown length. The
    // download waits with its partial file and resumes when started again.
    const bool reachedEnd = fileSize >= e->length && (e->bodyEnd < 0 || fileSize >= e->bodyEnd);
    if (!e->keepBody || !reachedEnd || (e->length < 0 && broken)) {
        e->closePartialFile();
        attemptEnded(e, fileSize, answered);
        queue.unlock();
        processQueue();
        return;
    }

    if (!e->md5Unusable && !e->md5.isEmpty()) {
        // The MD5 of a large file takes a while: a worker thread computes it while
        // the other transfers go on (onMd5Checked takes it from there).
        e->checking = true;
        e->check = ++checks;
        md5Jobs.start(new DMMd5Job(this, e->check, ::fcntl(e->file->handle(), F_DUPFD_CLOEXEC, 0)));
        queue.unlock();
        processQueue();
        return;
    }
    if (e->length < 0) {
        // No answer stated the file's length, and a clean end alone proves nothing (Qt
        // reports some cut bodies as ended): the next attempt asks for the byte after it.
        e->closePartialFile();
        e->confirmEnd = true;
        attemptEnded(e, fileSize, true);
        queue.unlock();
        processQueue();
        return;
    }
    if (fileSize != e->length) {
        failTest(e, QStringLiteral("%1 didn't have correct size (%2). Requeuing.")
                        .arg(e->url.toString()).arg(e->length));
        return;
    }
    passEntry(e);
}

// An attempt that leaves the download waiting with its partial file, ended at byte end:
// the next one starts at once when this one came further than its own start and than
// every attempt before it, and did not begin by throwing away what they kept; otherwise
// it waits the growing delay. The first answered attempt in a row that came no further
// than the one before it is logged (one that got no answer at all, a server down or a
// closed connection, has its own line; one that began after the file changed again has
// the wait's line).
void DMEngine::attemptEnded(DownloadEntry *e, qint64 end, bool answered)
{
    const bool progress = !e->threwAway && end > e->attemptStart && end > e->keptMost;
    e->threwAway = false;
    if (progress) {
        e->keptMost = end;
        e->retryDelayMs = 0;
        e->changedAgain = false;
        e->stuckLogged = false;
        e->discardLogged = false;
        e->changeLogged = false;
    } else {
        if (answered && !e->changedAgain && e->lastEnd >= 0 && end <= e->lastEnd && !e->stuckLogged) {
            logCategory(category(), QStringLiteral("%1 ended at byte %2, no further than the attempt before it. "
                                                   "Waiting longer before each next attempt.")
                                        .arg(e->url.toString())
                                        .arg(end));
            e->stuckLogged = true;
        }
        scheduleRetry(e);
    }
    e->lastEnd = end;
}

void DMEngine::onMd5Checked(qulonglong check, QString md5)
{
    queue.lock();
    DownloadEntry *e = nullptr;
    for (DownloadEntry *candidate : queue.entries()) {
        if (candidate->checking && candidate->check == check)
            e = candidate;
    }
    if (!e) { // cancelled meanwhile
        queue.unlock();
        return;
    }
    e->checking = false;
    if (md5 != e->md5) {
        failTest(e, QStringLiteral("%1 failed MD5 check (%2). Requeuing.").arg(e->url.toString(), md5));
        return;
    }
    passEntry(e);
}

// A finished file that failed its size or MD5 test, with queue locked: the partial
// file goes, and the next attempt waits and asks for the file's MD5 and size again.
void DMEngine::failTest(DownloadEntry *e, const QString &logText)
{
    discardPartial(e);
    logCategory(category(), logText);
    throwAwayKept(e);
    e->reprobe = true;
    scheduleRetry(e);
    queue.unlock();
    processQueue();
}

// A finished file that passed its tests, with queue locked: moved to its destination
// and reported; the download ends.
void DMEngine::passEntry(DownloadEntry *e)
{
    QString reason;
    const bool moved = moveToDestination(e, &reason);
    e->closePartialFile();
    if (moved) {
        DMPartialValidator::remove(e->partialPath);
        completeEntry(e);
    } else {
        // Nothing new is at the destination: report it as a file that failed its test
        // rather than as a success. The partial file stays in the cache.
        logCategoryCritical(category(), QStringLiteral("Couldn't move %1 to %2: %3")
                                            .arg(e->partialPath, e->localPath, reason));
        e->emitError(DMErrorChecksumMismatch);
    }
    removeFromQueue(e);
    queue.unlock();
    destroyEntry(e);
    processQueue();
}

// Moves the finished partial file, which the download holds open, onto the destination
// path, replacing what is there: the file tested is the file that arrives, whatever
// another user does to the names meanwhile. Within one file system a rename does it at
// once, when the partial file's name still leads to this file before the rename and the
// destination's after it. Across file systems, or when another file has taken the
// partial file's name, the bytes are copied from the download's own descriptor into a
// file that takes the destination's name only once all of it is on the disk, and then
// the partial file's name goes if it is still this file's. Whatever fails, nothing new
// is left under the destination path; false with the system's reason in *reason.
bool DMEngine::moveToDestination(DownloadEntry *e, QString *reason)
{
    const QByteArray from = QFile::encodeName(e->partialPath);
    const QByteArray to = QFile::encodeName(e->localPath);
    struct stat own;
    if (::fstat(e->file->handle(), &own) != 0) {
        *reason = qt_error_string(errno);
        return false;
    }
    if (isFileAt(own, from)) {
        if (std::rename(from.constData(), to.constData()) == 0) {
            if (isFileAt(own, to))
                return true;
            // Another file had taken the partial file's name: it is replaced below.
        } else if (errno != EXDEV) {
            *reason = qt_error_string(errno);
            *reason += ownedByText(to);
            return false;
        }
    }
    QFile source;
    if (!source.open(::fcntl(e->file->handle(), F_DUPFD_CLOEXEC, 0), QIODevice::ReadOnly,
                     QFileDevice::AutoCloseHandle)
        || !source.seek(0)) {
        *reason = source.errorString();
        return false;
    }
    if (!CheckedFileWriter::copyFile(&source, e->localPath, reason)) {
        *reason += ownedByText(to);
        return false;
    }
    if (isFileAt(own, from))
        ::unlink(from.constData());
    return true;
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

// The MD5 of a file at the destination, taken only from a file of this user or root
// that no other user may change (the destination folder is open to all); an empty
// text for any other.
QString DMEngine::md5OfFile(QString path)
{
    const int fd = CheckedFileReader::open(path, CheckedFileReader::ThisUserOrRoot);
    if (fd < 0)
        return QString();
    const QString md5 = DMMd5Job::md5Of(fd);
    ::close(fd);
    return md5;
}

DMFileHeaders DMEngine::readHeadHeaders(QNetworkReply *reply)
{
    const DMFileHeaders head = DMFileHeaders::parse(reply->rawHeaderPairs());
    if (head.etag.isEmpty() || head.size == 0)
        logCategory(category(), QStringLiteral("Couldn't get MD5 or size for file: %1 (MD5=%2 Size=%3)")
                                    .arg(reply->url().toString(), head.etag).arg(head.size));
    return head;
}

QString DMEngine::partialFileName(DownloadEntry *e) const
{
    return partialFileName(e, e->ownPartialName);
}

// The MD5 of the URL and the destination, and ".dat"; a name of this user's own has
// "-<uid>" before ".dat".
QString DMEngine::partialFileName(const DownloadEntry *e, bool ofThisUser) const
{
    const QString key = QStringLiteral("%1%2").arg(e->url.toString()).arg(e->localPath);
    const QString user = ofThisUser ? QStringLiteral("-%1").arg(::geteuid()) : QString();
    return cacheDir
           + QString::fromLatin1(QCryptographicHash::hash(key.toUtf8(), QCryptographicHash::Md5).toHex()) + user
           + QStringLiteral(".dat");
}

// The cache is open to all users: a partial file that another user's run left, or
// writes now, under the shared name is not this user's to continue, nor to wait for.
// The download takes this user's own name when another user's file stands at the
// shared one, or this user's file at its own one from an earlier run; once taken, the
// name stays for the download's life.
void DMEngine::choosePartialName(DownloadEntry *e)
{
    if (e->ownPartialName)
        return;
    if (ownerOf(partialFileName(e, true)) == ::geteuid() || isAnotherUsers(partialFileName(e, false))) {
        e->ownPartialName = true;
        e->partialPath.clear();
        e->validator = DMPartialValidator();
    }
}

// The owner of what stands at path (not through a link); -1 when nothing does.
qint64 DMEngine::ownerOf(const QString &path)
{
    struct stat st;
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? qint64(st.st_uid) : -1;
}

bool DMEngine::isAnotherUsers(const QString &path)
{
    const qint64 owner = ownerOf(path);
    return owner >= 0 && owner != ::geteuid();
}

// Opens path as the download's partial file; when it cannot be opened the download
// is marked to end with DMError 3.
bool DMEngine::openPartial(DownloadEntry *e, const QString &path)
{
    QString reason;
    if (e->openPartialFile(path, &reason))
        return true;
    failStorage(e, reason);
    return false;
}

void DMEngine::failStorage(DownloadEntry *e, const QString &reason)
{
    logCategoryCritical(category(), QStringLiteral("Couldn't store %1 in %2: %3")
                                        .arg(e->url.toString(), e->partialPath, reason));
    e->storageFailed = true;
}

// The partial file and its validator are deleted; the download has none.
void DMEngine::discardPartial(DownloadEntry *e)
{
    e->closePartialFile();
    if (!e->partialPath.isEmpty()) {
        QFile::remove(e->partialPath);
        DMPartialValidator::remove(e->partialPath);
    }
    e->partialPath.clear();
    e->validator = DMPartialValidator();
    e->confirmEnd = false;
}

// The answer that begins the partial file: what identifies its version is kept beside
// it, with the file's size as the answer states it (a part's Content-Length counts the
// part, its Content-Range the file); without an ETag or a Last-Modified there is
// nothing to keep.
void DMEngine::keepValidator(DownloadEntry *e, int status, DMFileHeaders answer)
{
    if (status == 206)
        answer.size = qMax<qint64>(answer.rangeLength, 0);
    e->validator = DMPartialValidator(answer);
    if (!e->validator.isUsable() || !e->validator.save(e->partialPath)) {
        DMPartialValidator::remove(e->partialPath);
        e->validator = DMPartialValidator();
    }
}

// The server cannot continue the partial file: the range lies past the end of its file
// (it shrank or changed), or it sent a part of another version. The transfer stops,
// the partial file goes, and the next attempt, after a wait, asks for the file's new
// MD5 and size.
void DMEngine::abandonRange(DownloadEntry *e)
{
    stopTransfer(e);
    discardPartial(e);
    throwAwayKept(e);
    e->reprobe = true;
    scheduleRetry(e);
}

// The partial file's bytes are thrown away, or about to be, though the server's file
// did not change: whatever an earlier attempt was credited with for them is taken back,
// so that the attempt that starts again from zero makes no progress, whatever its end,
// and attempts that each end a little further but keep nothing wait longer each time.
// Logged once until an attempt makes progress.
void DMEngine::throwAwayKept(DownloadEntry *e)
{
    if (e->keptMost == 0)
        return; // nothing was credited
    e->threwAway = true;
    if (!e->discardLogged) {
        logCategory(category(), QStringLiteral("%1: the partial file cannot be continued; its bytes are fetched again "
                                               "from zero. Waiting longer before each next attempt.")
                                    .arg(e->url.toString()));
        e->discardLogged = true;
    }
}

// The server has another version of the file. At its first change within the download
// what attempts kept of the earlier version is no measure of progress on this one. A
// server whose file changes again and again (mirrors with different files behind one
// name, an ETag new on every answer) would then have every attempt count as progress:
// after a later change an attempt must keep more than any before it, or it waits.
void DMEngine::newVersion(DownloadEntry *e)
{
    e->threwAway = false;
    if (e->versionChanged) {
        e->changedAgain = true;
        return;
    }
    e->versionChanged = true;
    e->keptMost = 0;
}

// The next attempt of a download that made no progress waits longer each time; the
// scheduler's next run sets its timer. The first wait after an attempt that began with
// another change of the server's file is logged, once until an attempt makes progress.
void DMEngine::scheduleRetry(DownloadEntry *e)
{
    if (e->changedAgain && !e->changeLogged) {
        logCategory(category(), QStringLiteral("%1 changed on the server again. Waiting longer before each next "
                                               "attempt.").arg(e->url.toString()));
        e->changeLogged = true;
    }
    e->changedAgain = false;
    e->retryDelayMs = e->retryDelayMs > 0 ? qMin(2 * e->retryDelayMs, MaxRetryDelayMs) : FirstRetryDelayMs;
    e->retryAt = clock.elapsed() + e->retryDelayMs;
}

// The open partial file receives a GET: from zero, or ranged from its size with the
// kept validator.
void DMEngine::sendGet(DownloadEntry *e, bool ranged)
{
    e->rangedGet = ranged;
    if (ranged)
        e->threwAway = false; // it continues what the partial file kept
    e->answerChecked = false;
    e->keepBody = true;
    e->endConfirmed = false;
    e->attemptStart = e->file->size();
    e->position = e->attemptStart;
    e->bodyEnd = -1;
    e->reply = ranged ? network->getRange(e->url, e->attemptStart, e->validator.ifRange())
                      : network->getAlwaysNetwork(e->url);
    connectGet(e);
}

bool DMEngine::sendRangedGet(DownloadEntry *e)
{
    if (!openPartial(e, e->partialPath))
        return false;
    sendGet(e, true);
    return true;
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
// into *head and its headPending cleared; a failed probe (*failed) is logged and its
// requesters receive DMError 1. Null, with the list unlocked, when the reply was
// aborted (whoever aborted it has dealt with its download), when its download is gone
// (logged with missingText), when an unanswered HEAD has been sent again, or when a
// resume probe went unanswered twice (the attempt then ends like a broken transfer).
DownloadEntry *DMEngine::probeEnded(DownloadEntryList &list, const char *slot, const char *missingText,
                                    DMFileHeaders *head, bool *failed)
{
    QNetworkReply *reply = qobject_cast<QNetworkReply *>(sender());
    if (!reply || reply->error() == QNetworkReply::OperationCanceledError)
        return nullptr;
    *head = readHeadHeaders(reply);

    DownloadEntry *e = list.findEntryByReply(reply);
    if (!e) {
        logCategoryCritical(category(), QString::fromLatin1(missingText).arg(reply->url().toString()));
        return nullptr;
    }
    if (resendUnansweredProbe(e, reply, slot)) {
        list.unlock();
        return nullptr;
    }
    if (&list == &queue && unanswered(reply)) {
        // Several transfers cut at once leave several closed connections for Qt to
        // reuse: the resume probe never reached the server, and the next attempt waits.
        stopTransfer(e);
        scheduleRetry(e);
        list.unlock();
        processQueue();
        return nullptr;
    }
    disconnect(reply, SIGNAL(finished()), this, slot);
    e->headPending = false;
    *failed = reply->error() != QNetworkReply::NoError;
    if (*failed) {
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
    if (e->probeResent || !unanswered(reply))
        return false;
    e->probeResent = true;
    dropReply(e);
    sendProbe(e, slot);
    return true;
}

// The request ended on a closed connection before any answer.
bool DMEngine::unanswered(QNetworkReply *reply)
{
    return reply->error() == QNetworkReply::RemoteHostClosedError
           && !reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid();
}

bool DMEngine::holdsSlot(const DownloadEntry *e) const
{
    return e->reply != nullptr;
}

// With queue locked: the download leaves the queue (and the count of Critical ones).
void DMEngine::removeFromQueue(DownloadEntry *e)
{
    if (e->priority == Critical)
        --criticalCount;
    queue.removeEntry(e);
}
