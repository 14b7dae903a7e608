/*
 * Runs a group download. Items collect in a list, and start hands each one to the facade with the
 * group as requester. Per-file notifications then arrive in the private slots, which relay those
 * the requester's flags allow. The same slots mark items done, recompute combined bytes, fraction
 * and ETA, and call finishGroup once every item is done. The started flag decides whether a newly
 * added item is requested at once or waits for start.
 */
#include "dmgroupdownload.h"

#include "logcategories.h"
#include "qvkdownload.h"

#include <cmath>
#include <climits>

namespace {

// Process-wide group numbers: 1 for the first group, never reused.
int nextGroupIndex = 1;

// Used as the starting value of lastPercent, so the first percent computed, even 0, differs from
// it and is emitted.
const int NoPercent = INT_MIN;

} // namespace

DMGroupDownload::DMGroupDownload(QObject *requester, bool visible, QString displayName, QString name,
                                 int extraValue, QString extraText, int *extraPointer,
                                 QVariant userData, DMNotificationFlags flags)
    : QObject(nullptr), requester(requester), displayNameText(displayName), nameText(name),
      extraText(extraText), extraPointer(extraPointer), userData(userData), visible(visible),
      started(false), extraValue(extraValue), lastPercent(NoPercent), notificationFlags(flags),
      fraction(0), etaSeconds(0), groupIndex(nextGroupIndex++), totalBytes(0)
{
    // A null requester gets no connections; the group still tracks its items.
    if (!requester)
        return;
    // Group to requester, same thread in practice: queued, so a notification is
    // always delivered after the current event.
    const Qt::ConnectionType queued = Qt::QueuedConnection;
    // Each flag connects one signal, and the relaying slots check the same flags before emitting.
    if (flags & NotifyComplete)
        connect(this, SIGNAL(DMGComplete(QString, QString, QString)), requester,
                SLOT(DMComplete(QString, QString, QString)), queued);
    if (flags & NotifyError)
        connect(this, SIGNAL(DMGError(QString, QString, int)), requester,
                SLOT(DMError(QString, QString, int)), queued);
    if (flags & NotifyHalt)
        connect(this, SIGNAL(DMGHaltNotification(QString, QString)), requester,
                SLOT(DMHaltNotification(QString, QString)), queued);
    if (flags & NotifyProgress)
        connect(this, SIGNAL(DMGProgress(QString, QString, float, long, unsigned long)), requester,
                SLOT(DMProgress(QString, QString, float, long, unsigned long)), queued);
    if (flags & NotifyAddedToQueue)
        connect(this, SIGNAL(DMGAddedToQueue(QString, QString, unsigned long)), requester,
                SLOT(DMAddedToQueue(QString, QString, unsigned long)), queued);
    if (flags & NotifyGroupComplete)
        connect(this, SIGNAL(DMGroupComplete(QString)), requester, SLOT(DMGroupComplete(QString)), queued);
    if (flags & NotifyGroupError)
        connect(this, SIGNAL(DMGroupError(QString, int)), requester, SLOT(DMGroupError(QString, int)),
                queued);
    if (flags & NotifyGroupProgress)
        connect(this, SIGNAL(DMGroupProgress(QString, float, long, unsigned long)), requester,
                SLOT(DMGroupProgress(QString, float, long, unsigned long)), queued);
}

// The group owns its items. visibleDownloadFinished is emitted whenever the group is still visible
// at destruction, whether or not finishGroup has already emitted it.
DMGroupDownload::~DMGroupDownload()
{
    qDeleteAll(items);
    items.clear();
    if (visible)
        emit visibleDownloadFinished(nameText);
}

void DMGroupDownload::addDownload(QString url, QString localPath, int priority, QString tag, QString sha1)
{
    // The text goes through QUrl's constructor and is parsed there.
    addDownload(QUrl(url), localPath, priority, tag, sha1);
}

void DMGroupDownload::addDownload(QUrl url, QString localPath, int priority, QString tag, QString sha1)
{
    DMGroupItem *item = new DMGroupItem;
    item->url = url;
    item->localPath = localPath;
    item->priority = priority;
    item->tag = tag;
    item->sha1 = sha1;
    items.append(item);
    // Before start an item only waits in the list; after start it is requested at once.
    if (started)
        requestItem(item);
}

QString DMGroupDownload::displayName()
{
    return displayNameText;
}

bool DMGroupDownload::isVisible()
{
    return visible;
}

QString DMGroupDownload::name()
{
    return nameText;
}

void DMGroupDownload::progress(float &fractionOut, int &etaOut, int &totalOut, int &indexOut)
{
    fractionOut = fraction;
    etaOut = etaSeconds;
    // totalBytes and the other figures are the ones stored by the latest DMProgress.
    totalOut = totalBytes;
    indexOut = groupIndex;
}

void DMGroupDownload::start()
{
    // A second start does nothing. Items already handed over are skipped, so a start after
    // finishGroup requests only items added since then.
    if (started || items.isEmpty())
        return;
    // A visible group with an empty display name is not announced here, unlike setVisible, which
    // always announces.
    if (visible && !displayNameText.isEmpty())
        emit visibleDownloadCreated(displayNameText, nameText);
    for (DMGroupItem *item : qAsConst(items)) {
        if (!item->queued)
            requestItem(item);
    }
    started = true;
}

void DMGroupDownload::setVisible(QString displayName, int value)
{
    displayNameText = displayName;
    extraValue = value;
    visible = true;
    emit visibleDownloadCreated(displayNameText, nameText);
}

void DMGroupDownload::requestItem(DMGroupItem *item)
{
    // Every item asks for all five per-file notifications, whatever the group's own flags, because
    // the group needs them for sizes, progress and completion.
    QVKDownload::instance()->addToQueue(this, item->url, item->localPath, item->priority, item->tag,
                                        NotifyComplete | NotifyError | NotifyHalt | NotifyProgress
                                            | NotifyAddedToQueue,
                                        item->sha1);
    item->queued = true;
}

void DMGroupDownload::finishGroup()
{
    started = false;
    if (visible)
        emit visibleDownloadFinished(nameText);
    if (notificationFlags & NotifyGroupComplete)
        emit DMGroupComplete(nameText);
}

void DMGroupDownload::DMAddedToQueue(QString url, QString tag, unsigned long size)
{
    if (notificationFlags & NotifyAddedToQueue)
        emit DMGAddedToQueue(url, tag, size);
    // The ETA clock starts at the first added-to-queue notification of any item.
    if (!timer.isValid())
        timer.start();
    for (DMGroupItem *item : qAsConst(items)) {
        // Only the first item with this URL text gets the size.
        if (item->url.toString() == url) {
            item->size = int(size);
            break;
        }
    }
}

void DMGroupDownload::DMHaltNotification(QString url, QString tag)
{
    if (notificationFlags & NotifyHalt)
        emit DMGHaltNotification(url, tag);
}

void DMGroupDownload::DMComplete(QString url, QString tag, QString file)
{
    if (notificationFlags & NotifyComplete)
        emit DMGComplete(url, tag, file);
    bool allDone = true;
    for (DMGroupItem *item : qAsConst(items)) {
        // An item counts as completed only when both URL and local path match; allDone then
        // depends on every other item already being done.
        if (item->url.toString() == url && item->localPath == file)
            item->done = true;
        else if (!item->done)
            allDone = false;
    }
    if (allDone) {
        // The log line names the tag of the last file, not the group's name.
        logCategory(LogCategories::instance()->key(LogCategories::DownloadMgr),
                    QStringLiteral("Download Group \"%1\" complete").arg(tag));
        finishGroup();
    }
}

void DMGroupDownload::DMError(QString url, QString tag, int errnum)
{
    if (notificationFlags & NotifyError)
        emit DMGError(url, tag, errnum);
    if (notificationFlags & NotifyGroupError)
        emit DMGroupError(nameText, errnum);
    bool allDone = true;
    for (DMGroupItem *item : qAsConst(items)) {
        // Every item with this URL is marked done, whatever its local path.
        if (item->url.toString() == url)
            item->done = true; // a failed file counts as done
        else if (!item->done)
            allDone = false;
    }
    if (allDone)
        finishGroup();
}

void DMGroupDownload::DMProgress(QString url, QString tag, float percent, long secondsLeft,
                                 unsigned long chunksize)
{
    if (notificationFlags & NotifyProgress)
        emit DMGProgress(url, tag, percent, secondsLeft, chunksize);

    // Totals are rebuilt from all items on each notification, summed as unsigned 32-bit values.
    quint32 total = 0;
    quint32 received = 0;
    for (DMGroupItem *item : qAsConst(items)) {
        total += quint32(item->size);
        if (item->url.toString() == url) {
            // Bytes received are size times percent: a size of 2000 and a percent of 0.25 give
            // 500.
            const quint32 r = quint32(qint64(double(quint32(item->size)) * double(percent)));
            item->received = int(r);
            received += r;
        } else if (item->done) {
            received += quint32(item->size);
        } else {
            received += quint32(item->received);
        }
    }
    totalBytes = int(total);

    // The total is zero while no item has reported a size yet.
    if (total == 0) {
        // Nothing sized yet: the group reports itself complete and leaves the list.
        fraction = 0;
        if (visible)
            emit visibleDownloadFinished(nameText);
        visible = false;
        if (notificationFlags & NotifyGroupComplete)
            emit DMGroupComplete(nameText);
        return;
    }

    // Elapsed time is counted in seconds from the first added-to-queue notification, so rate is in
    // bytes per second.
    const double elapsed = (timer.isValid() ? timer.elapsed() : 0) / 1000.0;
    const double rate = received / elapsed;
    const double eta = quint32(total - received) / rate;
    // With 500 of 2000 bytes received, fraction is 0.25.
    fraction = float(double(received) / double(total));

    // Rounded to the nearest percent: a fraction of 0.255 gives 25.5 + 0.5, which is 26. The
    // status signal fires only when this value changes.
    const int percentNow = int(double(fraction) * 100 + 0.5);
    if (visible && percentNow != lastPercent) {
        lastPercent = percentNow;
        emit visibleDownloadStatus(displayNameText, percentNow, nameText);
    }
    // No estimate before a byte has been counted or any time has passed.
    etaSeconds = (std::isfinite(eta) && rate > 0) ? int(eta + 0.5) : 0;
    // The ETA is sent as whole seconds, 0 when there is no estimate.
    if (notificationFlags & NotifyGroupProgress)
        emit DMGroupProgress(nameText, fraction, etaSeconds, chunksize);
}
