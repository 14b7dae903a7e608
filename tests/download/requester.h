#ifndef REQUESTER_H
#define REQUESTER_H

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantList>

// A download requester living in the test's (GUI) thread. Every notification slot
// re-emits notified(kind, tag, values), so a QSignalSpy on that signal holds the
// notifications in arrival order. kind is "Complete", "Error", "Progress",
// "AddedToQueue" or "Halt"; values are the slot's arguments after url and tag, with
// the url appended last.
class Requester : public QObject
{
    Q_OBJECT
public:
    explicit Requester(QObject *parent = nullptr);

    struct Note {
        QString kind;
        QString tag;
        QVariantList values;
    };
    QList<Note> notes;
    int foreignThreadCalls = 0; // notifications that arrived outside the requester's thread

    // The notifications of a tag, joined by blanks, each run of Progress shown once:
    // for example "AddedToQueue Progress Complete".
    QString sequence(const QString &tag) const;
    QList<Note> of(const QString &kind, const QString &tag = QString()) const;
    bool has(const QString &kind, const QString &tag = QString()) const;
    int count(const QString &kind, const QString &tag = QString()) const;

signals:
    void notified(const QString &kind, const QString &tag, const QVariantList &values);

public slots:
    void DMComplete(QString url, QString tag, QString file);
    void DMError(QString url, QString tag, int errnum);
    void DMProgress(QString url, QString tag, float percent, long etaSeconds, unsigned long chunksize);
    void DMAddedToQueue(QString url, QString tag, unsigned long size);
    void DMHaltNotification(QString url, QString tag);

private:
    void note(const QString &kind, const QString &tag, const QVariantList &values);
};

// A requester that declares every notification slot except DMHaltNotification.
class RequesterWithoutHalt : public QObject
{
    Q_OBJECT
public:
    QStringList kinds;

public slots:
    void DMComplete(QString, QString, QString) { kinds << "Complete"; }
    void DMError(QString, QString, int) { kinds << "Error"; }
    void DMProgress(QString, QString, float, long, unsigned long) { kinds << "Progress"; }
    void DMAddedToQueue(QString, QString, unsigned long) { kinds << "AddedToQueue"; }
};

#endif // REQUESTER_H
