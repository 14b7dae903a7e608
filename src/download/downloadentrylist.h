#ifndef DOWNLOADENTRYLIST_H
#define DOWNLOADENTRYLIST_H

#include <QList>
#include <QMutex>
#include <QString>
#include <QUrl>

class DownloadEntry;
class QNetworkReply;

// A list of downloads guarded by its own non-recursive mutex. It does not own the
// entries. The find and take operations that return an entry return with the list
// still locked; the caller finishes its work on the entry and unlocks.
class DownloadEntryList
{
public:
    void lock();
    void unlock();

    DownloadEntry *findEntry(QUrl url, QString path);
    DownloadEntry *findEntryByReply(QNetworkReply *reply);
    DownloadEntry *takeEntryByUrl(QUrl url);
    void insertByPriority(DownloadEntry *e);
    void reinsertByPriority(DownloadEntry *e);
    DownloadEntry *removeEntry(DownloadEntry *e); // the caller holds the lock
    void appendEntry(DownloadEntry *e);           // the caller holds the lock
    DownloadEntry *takeFirstEntry();

    // Read access for the engine, which holds the lock while it walks the list.
    const QList<DownloadEntry *> &entries() const { return list; }

private:
    void insertUnlocked(DownloadEntry *e);

    QList<DownloadEntry *> list;
    QMutex mutex;
};

#endif // DOWNLOADENTRYLIST_H
