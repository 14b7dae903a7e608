#include "qtsingleapplication.h"

#include "filelock.h"
#include "singleinstanceserver.h"

#include <QCryptographicHash>
#include <QDataStream>
#include <QDir>
#include <QElapsedTimer>
#include <QLocalSocket>
#include <QThread>
#include <QWidget>

#include <unistd.h>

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
    const QByteArray digest = QCryptographicHash::hash(id.toUtf8(), QCryptographicHash::Sha1).toHex().left(16);
    return QStringLiteral("qtsingleapp-%1-%2").arg(QString::fromLatin1(digest)).arg(::getuid());
}

bool QtSingleApplication::initialize(bool dummy)
{
    Q_UNUSED(dummy)
    if (server)
        return true;
    const QString name = serverName(appId);
    // The lock tells a live running instance from a socket a killed one left: the system
    // lets it go with its holder, so whatever file a killed start left is taken over.
    auto candidate = std::make_unique<FileLock>(QDir(QDir::tempPath()).filePath(name + QStringLiteral(".lock")));
    heldElsewhere = false;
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
    QLocalSocket socket;
    socket.connectToServer(serverName(appId));
    if (!socket.waitForConnected(timeout))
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
