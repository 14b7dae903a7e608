#ifndef QTSINGLEAPPLICATION_H
#define QTSINGLEAPPLICATION_H

#include <QApplication>
#include <QString>

#include <memory>

class FileLock;
class QThread;
class QWidget;
class SingleInstanceServer;

// A widget application of which only one process per id and user runs at a time.
// A later start finds the running one through a local socket keyed by the id, hands
// it a message with sendMessage() and ends; the running instance emits
// messageReceived() and, with an activation window, brings that window to the front.
// The running instance answers on a thread of its own, so a later start is answered
// even while the GUI thread is blocked; the message reaches the GUI thread when its
// event loop runs again. The running instance also holds a lock on a file keyed by the
// id, which the system lets go when the instance ends, however it ends: a socket or
// lock file left behind by a killed instance is recognised as stale and replaced.
// Socket and lock lie in the user's own folder of the temporary folder
// (SystemTempFolder::userFolder), and a message goes only to a process of the same
// user: another user's process at the name can neither take the message nor keep this
// user's instance from running.
class QtSingleApplication : public QApplication
{
    Q_OBJECT
public:
    QtSingleApplication(const QString &id, int &argc, char **argv, bool guiEnabled = true);
    ~QtSingleApplication() override;

    QString id() const { return appId; }

    // Makes this process the running instance of its id (the argument is not used).
    // Returns false when another live instance already holds the id, or when the
    // socket cannot be opened (the user has no folder of its own to open it in).
    bool initialize(bool dummy = true);
    bool isRunning() const { return server != nullptr; }
    // The last initialize() failed because another live process holds the id: it is
    // the running instance, or about to answer as one.
    bool heldByAnotherProcess() const { return heldElsewhere; }

    // The window that activateWindow() restores and raises; with activateOnMessage a
    // received message activates it at once.
    void setActivationWindow(QWidget *window, bool activateOnMessage = true);
    QWidget *activationWindow() const { return actWin; }

    // The local socket of an id: its path in the user's own folder of the temporary
    // folder (made when missing); its lock file is this path + ".lock". Empty when the
    // user has no such folder: the instance then runs unreachable. Exposed for tests.
    static QString serverName(const QString &id);

public Q_SLOTS:
    // Delivers message to the running instance; true when it took it within timeout ms.
    // A listener of another user (the socket's peer credentials) is not believed.
    bool sendMessage(const QString &message, int timeout = 5000);
    // Restores a minimised activation window, raises it and gives it the focus.
    void activateWindow();

Q_SIGNALS:
    void messageReceived(const QString &message);

private:
    void stopServer();

    QString appId;
    QThread *serverThread = nullptr;
    SingleInstanceServer *server = nullptr; // lives on serverThread
    std::unique_ptr<FileLock> lock;
    bool heldElsewhere = false;
    QWidget *actWin = nullptr;
};

#endif // QTSINGLEAPPLICATION_H
