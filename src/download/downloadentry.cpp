#include "downloadentry.h"

#include "checkedfilewriter.h"
#include "downloadsignaller.h"
#include "filelock.h"

#include <QFile>

#include <cmath>

DownloadEntry::DownloadEntry()
    : QObject(nullptr), priority(Normal), size(0), length(-1), received(0), lastChunk(0),
      ownPartialName(false), reply(nullptr), file(nullptr), bytesSinceTimerStart(0), headPending(true),
      md5Unusable(false), probeResent(false), rangedGet(false), answerChecked(false), keepBody(true),
      attemptStart(0), bodyEnd(-1), position(0), lastEnd(-1), stuckLogged(false), keptMost(0),
      threwAway(false), discardLogged(false), versionChanged(false), changedAgain(false), changeLogged(false),
      confirmEnd(false),
      endConfirmed(false), reprobe(false), retryDelayMs(0), retryAt(0), checking(false), check(0),
      storageFailed(false), waitingForLock(false)
{
    reset();
}

DownloadEntry::~DownloadEntry()
{
    while (!signallers.isEmpty())
        delete signallers.takeFirst();
}

void DownloadEntry::reset()
{
    priority = Normal;
    url.clear();
    localPath.clear();
    md5.clear();
    partialPath.clear();
    size = 0;
    length = -1;
    received = 0;
    reply = nullptr;
    file = nullptr;
    signallers.clear();
    bytesSinceTimerStart = 0;
    sha1.clear();
}

bool DownloadEntry::openPartialFile(QString path, QString *error)
{
    partialPath = path;
    file = new QFile(path);
    // Unbuffered: the engine writes whole blocks, which need no second copy. The cache
    // is open to all users: the file is never opened through a link, and one that is
    // not this user's own is refused.
    QString reason;
    if (!CheckedFileWriter::openForAppend(file, QIODevice::Unbuffered | QIODevice::ReadOnly, &reason)) {
        if (error)
            *error = reason;
        delete file;
        file = nullptr;
        return false;
    }
    received = 0;
    speedTimer.start();
    bytesSinceTimerStart = 0;
    return true;
}

void DownloadEntry::closePartialFile()
{
    if (!file)
        return;
    file->close();
    delete file;
    file = nullptr;
}

void DownloadEntry::addSignaller(QObject *requester, QString tag, DMNotificationFlags flags)
{
    for (DownloadSignaller *s : qAsConst(signallers)) {
        if (s->serves(requester))
            return;
    }
    signallers.append(new DownloadSignaller(requester, tag, flags));
}

void DownloadEntry::emitComplete()
{
    for (DownloadSignaller *s : qAsConst(signallers)) {
        if (s->notificationFlags & NotifyComplete)
            emit s->DMComplete(url.toString(), s->tag, localPath);
    }
}

void DownloadEntry::emitError(int code)
{
    for (DownloadSignaller *s : qAsConst(signallers)) {
        if (s->notificationFlags & NotifyError)
            emit s->DMError(url.toString(), s->tag, code);
    }
}

void DownloadEntry::emitHalt()
{
    for (DownloadSignaller *s : qAsConst(signallers)) {
        if (s->notificationFlags & NotifyHalt)
            emit s->DMHaltNotification(url.toString(), s->tag);
    }
}

void DownloadEntry::emitProgress()
{
    // A server that ignores Range makes the file grow past its size for a while: the
    // fraction stays at 1 and nothing counts as missing.
    const qint64 total = qMax<qint64>(size, 0);
    const qint64 got = qBound<qint64>(0, received, total);
    const float percent = total ? float(double(got) / double(total)) : 0.0f;

    // On the first chunk of a transfer the timer has just restarted: the rate is
    // unbounded and the estimate 0.
    const double seconds = speedTimer.elapsed() / 1000.0;
    const double rate = double(bytesSinceTimerStart) / seconds;
    const double eta = double(total - got) / rate + 0.5;
    const long etaSeconds = std::isfinite(eta) ? long(eta) : 0;

    for (DownloadSignaller *s : qAsConst(signallers)) {
        if (s->notificationFlags & NotifyProgress)
            emit s->DMProgress(url.toString(), s->tag, percent, etaSeconds, (unsigned long)lastChunk);
    }
}

void DownloadEntry::emitAddedToQueue()
{
    for (DownloadSignaller *s : qAsConst(signallers)) {
        if (s->notificationFlags & NotifyAddedToQueue)
            emit s->DMAddedToQueue(url.toString(), s->tag, (unsigned long)size);
    }
}

bool DownloadEntry::noHaltSubscriber()
{
    for (DownloadSignaller *s : qAsConst(signallers)) {
        if (s->notificationFlags & NotifyHalt)
            return false;
    }
    return true;
}
