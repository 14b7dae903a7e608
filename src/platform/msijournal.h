#ifndef MSIJOURNAL_H
#define MSIJOURNAL_H

#include <QJsonArray>
#include <QList>
#include <QString>

// What a Windows Installer operation makes and sets aside, written down while it runs, so
// that the next operation can finish one that a kill ended half way: take back an
// installation that had not ended, or finish one that stands.
//
// Each step is written down, and flushed to the disk, before it is taken; a line that a
// kill cut short names a step never taken. When the operation stands, the record takes
// another name (a rename, which needs no room on the disk) and from then on lists what is
// left to finish; it goes once the operation has ended either way, or stays when what is
// left cannot be finished yet (a removal the registry cannot take), for the next
// operation to finish.
//
// The record lies in the machine's Installer folder, which only the administrator
// writes, as "InProgress.log" and, once the operation stands, "Committed.log": one JSON
// array a line. It is never opened through a link, and read only when it is a regular
// file of this user with no other name.
class MsiJournal
{
public:
    enum State { None, InProgress, Committed };

    MsiJournal() = default;
    ~MsiJournal();
    MsiJournal(const MsiJournal &) = delete;
    MsiJournal &operator=(const MsiJournal &) = delete;

    // Starts the record of an operation: false with the system's reason when it cannot be
    // made, also when a record is there already.
    bool begin(QString *error);
    // Writes a step down, on the disk; false with the system's reason.
    bool add(const QJsonArray &step, QString *error);
    // The operation stands: the record takes its committed name.
    bool commit(QString *error);
    // The operation has ended: the record goes.
    void end();
    // The operation has ended with steps left to finish: the record stays for the next one.
    void leave();

    // The record that an operation left, with its steps in order. A record that is not a
    // regular file of this user is reported, removed and taken for none.
    static State read(QList<QJsonArray> *steps);
    // Removes the record read.
    static void remove(State state);
    // Whether a record is there at all (a look at the names only).
    static bool exists();

    static QString path(State state);

private:
    int m_fd = -1;
    State m_state = None;
};

#endif // MSIJOURNAL_H
