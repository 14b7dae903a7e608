/*
 * Records each download notification as a Note in arrival order and re-emits it through notified.
 * The query helpers filter that list: has and count both go through of.
 */
#include "requester.h"

#include <QThread>

Requester::Requester(QObject *parent)
    : QObject(parent)
{
}

QString Requester::sequence(const QString &tag) const
{
    QStringList kinds;
    for (const Note &n : notes) {
        if (n.tag != tag)
            continue;
        // Only consecutive Progress notes collapse. AddedToQueue, Progress, Progress, Complete
        // gives "AddedToQueue Progress Complete", while a Progress after Halt would appear again.
        if (n.kind == QLatin1String("Progress") && !kinds.isEmpty() && kinds.last() == n.kind)
            continue;
        kinds << n.kind;
    }
    return kinds.join(QLatin1Char(' '));
}

QList<Requester::Note> Requester::of(const QString &kind, const QString &tag) const
{
    QList<Note> result;
    for (const Note &n : notes) {
        // A null tag matches every tag, whereas an empty but non-null tag matches only empty tags.
        if (n.kind == kind && (tag.isNull() || n.tag == tag))
            result << n;
    }
    return result;
}

bool Requester::has(const QString &kind, const QString &tag) const
{
    return count(kind, tag) > 0;
}

int Requester::count(const QString &kind, const QString &tag) const
{
    return of(kind, tag).size();
}

void Requester::note(const QString &kind, const QString &tag, const QVariantList &values)
{
    // Notifications must arrive in the requester's own thread.
    if (QThread::currentThread() != thread())
        ++foreignThreadCalls;
    // The note is stored before the signal, so a slot on notified already finds it in notes.
    notes << Note{kind, tag, values};
    emit notified(kind, tag, values);
}

void Requester::DMComplete(QString url, QString tag, QString file)
{
    note("Complete", tag, {file, url});
}

void Requester::DMError(QString url, QString tag, int errnum)
{
    note("Error", tag, {errnum, url});
}

void Requester::DMProgress(QString url, QString tag, float percent, long etaSeconds, unsigned long chunksize)
{
    note("Progress", tag, {percent, qlonglong(etaSeconds), qulonglong(chunksize), url});
}

void Requester::DMAddedToQueue(QString url, QString tag, unsigned long size)
{
    note("AddedToQueue", tag, {qulonglong(size), url});
}

void Requester::DMHaltNotification(QString url, QString tag)
{
    note("Halt", tag, {url});
}
