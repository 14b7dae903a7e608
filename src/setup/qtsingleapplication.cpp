#include "qtsingleapplication.h"

#include "filelock.h"
#include "singleinstanceserver.h"
#include "systemtempfolder.h"

#include <QCryptographicHash>
#include <QDataStream>
#include <QDir>
#include <QElapsedTimer>
#include <QLocalSocket>
#include <QThread>
#include <QWidget>

#include <sys/socket.h>
#include <unistd.h>

namespace {
// Whether the process at the other end of a local socket runs as this user: only a
// running instance of this user's own is handed a message.
bool peerIsThisUser(qintptr descriptor)
{
    struct ucred peer;
    socklen_t size = sizeof(peer);
    return ::getsockopt(int(descriptor), SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && peer.uid == ::geteuid();
}
} // namespace

QtSingleApplication::QtSingleApplication(const QString &id, int &argc, char **argv, bool guiEnabled)
    : QApplication(argc, argv, guiEnabled)
    , appId(id)
{
}

QtSingleApplication::~QtSingleApplication()
{
    stopServer();
}

QString QtSingleApplication::serverName(const QString &id)
{
    // In the user's own folder nobody else can listen at the name, hold its lock or put
    // a link there. The name is kept short: a local socket's whole path has a limit.
    const QString folder = SystemTempFolder::userFolder(QDir::tempPath());
    if (folder.isEmpty())
        return QString();
    const QByteArray digest = QCryptographicHash::hash(id.toUtf8(), QCryptographicHash::Sha1).toHex().left(16);
    return folder + QLatin1Char('/') + QString::fromLatin1(digest);
}

bool QtSingleApplication::initialize(bool dummy)
{
    Q_UNUSED(dummy)
    if (server)
        return true;
    heldElsewhere = false;
    const QString name = serverName(appId);
    if (name.isEmpty()) {
        qWarning("QtSingleApplication: no folder of this user's own can be made in %s",
                 qPrintable(QDir::toNativeSeparators(QDir::tempPath())));
        return false;
    }
    // The lock tells a live running instance from a socket a killed one left: the system
    // lets it go with its holder, so whatever file a killed start left is taken over.
    auto candidate = std::make_unique<FileLock>(name + QStringLiteral(".lock"));
    if (!candidate->lock(0)) {
        heldElsewhere = candidate->heldElsewhere();
        return false;
    }
    lock = std::move(candidate);
    serverThread = new QThread;
    serverThread->setObjectName(QStringLiteral("SingleInstance"));
    server = new SingleInstanceServer;
    server->moveToThread(serverThread);
    // From the server thread to the GUI thread: each acknowledged message, delivered when
    // the GUI thread's event loop runs.
    connect(server, &SingleInstanceServer::messageReceived, this, &QtSingleApplication::messageReceived,
            Qt::QueuedConnection);
    // The server is deleted on its own thread as that thread ends.
    connect(serverThread, &QThread::finished, server, &QObject::deleteLater);
    serverThread->start();
    bool listening = false;
    QString error;
    SingleInstanceServer *const starting = server;
    // From the GUI thread to the server thread, waiting there for the result: the socket
    // belongs to the thread that answers on it.
    QMetaObject::invokeMethod(
        starting, [starting, &name, &listening, &error]() { listening = starting->listen(name, &error); },
        Qt::BlockingQueuedConnection);
    if (!listening) {
        qWarning("QtSingleApplication: cannot listen on %s: %s", qPrintable(name), qPrintable(error));
        stopServer();
        lock.reset();
        return false;
    }
    return true;
}

void QtSingleApplication::stopServer()
{
    if (!serverThread)
        return;
    serverThread->quit();
    serverThread->wait();
    delete serverThread;
    serverThread = nullptr;
    server = nullptr;
}

bool QtSingleApplication::sendMessage(const QString &message, int timeout)
{
    if (server)
        return false; // this process is the running instance
    QElapsedTimer clock;
    clock.start();
    const QString name = serverName(appId);
    if (name.isEmpty())
        return false;
    QLocalSocket socket;
    socket.connectToServer(SingleInstanceServer::socketPath(name));
    if (!socket.waitForConnected(timeout) || !peerIsThisUser(socket.socketDescriptor()))
        return false;
    QByteArray payload;
    {
        QDataStream out(&payload, QIODevice::WriteOnly);
        out << message.toUtf8();
    }
    socket.write(payload);
    while (socket.bytesToWrite() > 0) {
        const int left = timeout - int(clock.elapsed());
        if (left <= 0 || !socket.waitForBytesWritten(left))
            return false;
    }
    // Delivered only when the running instance confirms it.
    const qint64 ackSize = sizeof(SingleInstanceServer::Acknowledgement) - 1;
    while (socket.bytesAvailable() < ackSize) {
        const int left = timeout - int(clock.elapsed());
        if (left <= 0 || !socket.waitForReadyRead(left))
            return false;
    }
    return socket.read(ackSize) == SingleInstanceServer::Acknowledgement;
}

void QtSingleApplication::setActivationWindow(QWidget *window, bool activateOnMessage)
{
    actWin = window;
    if (activateOnMessage)
        connect(this, &QtSingleApplication::messageReceived, this, &QtSingleApplication::activateWindow,
                Qt::UniqueConnection);
    else
        disconnect(this, &QtSingleApplication::messageReceived, this, &QtSingleApplication::activateWindow);
}

void QtSingleApplication::activateWindow()
{
    if (!actWin)
        return;
    actWin->setWindowState(actWin->windowState() & ~Qt::WindowMinimized);
    actWin->raise();
    actWin->activateWindow();
}
