#include "qtsingleapplication.h"

#include <QCryptographicHash>
#include <QDataStream>
#include <QDir>
#include <QElapsedTimer>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QWidget>

#include <unistd.h>

namespace {
const char ackText[] = "ack";

// Reads one length-prefixed UTF-8 message; false when it did not arrive in time.
bool readMessage(QLocalSocket *socket, int timeout, QString *message)
{
    QElapsedTimer clock;
    clock.start();
    while (socket->bytesAvailable() < qint64(sizeof(quint32))) {
        const int left = timeout - int(clock.elapsed());
        if (left <= 0 || !socket->waitForReadyRead(left))
            return false;
    }
    QDataStream in(socket);
    quint32 size = 0;
    in >> size;
    if (size > 1024 * 1024)
        return false;
    while (socket->bytesAvailable() < qint64(size)) {
        const int left = timeout - int(clock.elapsed());
        if (left <= 0 || !socket->waitForReadyRead(left))
            return false;
    }
    *message = QString::fromUtf8(socket->read(size));
    return true;
}
} // namespace

QtSingleApplication::QtSingleApplication(const QString &id, int &argc, char **argv, bool guiEnabled)
    : QApplication(argc, argv, guiEnabled)
    , appId(id)
{
}

QtSingleApplication::~QtSingleApplication()
{
    if (server) {
        server->close();
        delete server;
    }
    delete lock; // unlocks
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
    // The lock file tells a live running instance from a socket a killed one left:
    // QLockFile takes over a lock whose process no longer exists.
    auto *candidate = new QLockFile(QDir(QDir::tempPath()).filePath(name + QStringLiteral(".lock")));
    candidate->setStaleLockTime(0);
    if (!candidate->tryLock(0)) {
        delete candidate;
        return false;
    }
    lock = candidate;
    QLocalServer::removeServer(name);
    server = new QLocalServer(this);
    server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server->listen(name)) {
        qWarning("QtSingleApplication: cannot listen on %s: %s", qPrintable(name),
                 qPrintable(server->errorString()));
        delete server;
        server = nullptr;
        delete lock;
        lock = nullptr;
        return false;
    }
    connect(server, &QLocalServer::newConnection, this, &QtSingleApplication::receiveConnection);
    return true;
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
    while (socket.bytesAvailable() < qint64(sizeof(ackText) - 1)) {
        const int left = timeout - int(clock.elapsed());
        if (left <= 0 || !socket.waitForReadyRead(left))
            return false;
    }
    return socket.read(sizeof(ackText) - 1) == ackText;
}

void QtSingleApplication::receiveConnection()
{
    QLocalSocket *socket = server->nextPendingConnection();
    if (!socket)
        return;
    QString message;
    const bool ok = readMessage(socket, 1000, &message);
    if (ok) {
        socket->write(ackText, sizeof(ackText) - 1);
        socket->waitForBytesWritten(1000);
    }
    socket->disconnectFromServer();
    socket->deleteLater();
    if (ok)
        emit messageReceived(message);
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
