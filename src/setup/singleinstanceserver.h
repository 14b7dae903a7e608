#ifndef SINGLEINSTANCESERVER_H
#define SINGLEINSTANCESERVER_H

#include <QObject>
#include <QString>

class QLocalServer;

// The running instance's end of the single-instance socket. It is meant to live on a
// thread of its own: a later start then gets its answer within its time limit even
// while the GUI thread is held in a blocking wait (for the launched application, for
// the Windows Installer). Each message is read and acknowledged on that thread, then
// handed on through messageReceived().
class SingleInstanceServer : public QObject
{
    Q_OBJECT
public:
    // What the server writes back once it has read a message.
    static constexpr char Acknowledgement[] = "ack";

    SingleInstanceServer();

    // Listens on the local socket name, for this user only, after removing a socket that
    // a killed instance left behind. False with the reason in error when it cannot.
    bool listen(const QString &name, QString *error);

    // The path a local socket named name (a path) is bound or connected at: name itself
    // when it fits into a socket address (107 bytes), otherwise the same place reached
    // through this process's descriptor of its folder, "/proc/self/fd/<n>/<file name>",
    // which fits whatever the folder's length (a long TMPDIR).
    static QString socketPath(const QString &name);

Q_SIGNALS:
    // A message that was read in full and acknowledged to its sender.
    void messageReceived(const QString &message);

private Q_SLOTS:
    void receiveConnections();

private:
    QLocalServer *server;
};

#endif // SINGLEINSTANCESERVER_H
