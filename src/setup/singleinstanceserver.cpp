#include "singleinstanceserver.h"

#include <QDataStream>
#include <QElapsedTimer>
#include <QLocalServer>
#include <QLocalSocket>

namespace {
const int readTimeoutMs = 1000;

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

SingleInstanceServer::SingleInstanceServer()
    : server(new QLocalServer(this))
{
    server->setSocketOptions(QLocalServer::UserAccessOption);
    connect(server, &QLocalServer::newConnection, this, &SingleInstanceServer::receiveConnections);
}

bool SingleInstanceServer::listen(const QString &name, QString *error)
{
    QLocalServer::removeServer(name);
    if (server->listen(name))
        return true;
    if (error)
        *error = server->errorString();
    return false;
}

void SingleInstanceServer::receiveConnections()
{
    // A sender writes its whole message at once and waits for the answer, so reading
    // with a short limit here holds up no one else for long.
    while (QLocalSocket *socket = server->nextPendingConnection()) {
        QString message;
        const bool ok = readMessage(socket, readTimeoutMs, &message);
        if (ok) {
            socket->write(Acknowledgement, sizeof(Acknowledgement) - 1);
            socket->waitForBytesWritten(readTimeoutMs);
        }
        socket->disconnectFromServer();
        socket->deleteLater();
        if (ok)
            emit messageReceived(message);
    }
}
