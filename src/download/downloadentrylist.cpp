/*
 * Keeps the download queue in priority order under one non-recursive mutex. A find or take that
 * hits an entry returns with the mutex still held, and the caller unlocks once it has finished
 * with the entry. A miss unlocks before returning null.
 */
#include "downloadentrylist.h"

#include "downloadentry.h"

void DownloadEntryList::lock()
{
    mutex.lock();
}

void DownloadEntryList::unlock()
{
    mutex.unlock();
}

DownloadEntry *DownloadEntryList::findEntry(QUrl url, QString path)
{
    lock();
    for (DownloadEntry *e : qAsConst(list)) {
        if (e->url == url && e->localPath == path)
            return e;
    }
    unlock();
    return nullptr;
}

DownloadEntry *DownloadEntryList::findEntryByReply(QNetworkReply *reply)
{
    lock();
    for (DownloadEntry *e : qAsConst(list)) {
        // A null reply matches nothing, so entries with no request in flight are never found
        // through it.
        if (e->reply == reply && reply)
            return e;
    }
    unlock();
    return nullptr;
}

DownloadEntry *DownloadEntryList::takeEntryByUrl(QUrl url)
{
    lock();
    for (int i = 0; i < list.size(); ++i) {
        if (list.at(i)->url == url)
            return list.takeAt(i);
    }
    unlock();
    return nullptr;
}

void DownloadEntryList::insertUnlocked(DownloadEntry *e)
{
    int i = 0;
    // Skips every entry of the same or a lower number, so equal priorities keep their arrival
    // order: a Normal (2) inserted into 0, 2, 2, 3 lands just before the 3.
    while (i < list.size() && list.at(i)->priority <= e->priority)
        ++i;
    list.insert(i, e);
}

void DownloadEntryList::insertByPriority(DownloadEntry *e)
{
    lock();
    insertUnlocked(e);
    unlock();
}

void DownloadEntryList::reinsertByPriority(DownloadEntry *e)
{
    lock();
    list.removeOne(e);
    insertUnlocked(e);
    unlock();
}

DownloadEntry *DownloadEntryList::removeEntry(DownloadEntry *e)
{
    return list.removeOne(e) ? e : nullptr;
}

void DownloadEntryList::appendEntry(DownloadEntry *e)
{
    list.append(e);
}

DownloadEntry *DownloadEntryList::takeFirstEntry()
{
    lock();
    if (list.isEmpty()) {
        unlock();
        return nullptr;
    }
    return list.takeFirst();
}
