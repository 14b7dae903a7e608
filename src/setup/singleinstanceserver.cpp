#include "singleinstanceserver.h"

#include <QDataStream>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QLocalServer>
#include <QLocalSocket>
#include <QMutex>

#include <fcntl.h>
#include <sys/un.h>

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

// Each folder's descriptor is opened once and stays open for the life of the process:
// a socket bound through it is removed through it as its server closes.
QString SingleInstanceServer::socketPath(const QString &name)
{
    if (QFile::encodeName(name).size() < int(sizeof(sockaddr_un::sun_path)))
        return name;
    static QMutex mutex;
    static QHash<QString, int> folders;
    const QFileInfo info(name);
    QMutexLocker locker(&mutex);
    auto folder = folders.find(info.path());
    if (folder == folders.end()) {
        const int descriptor = ::open(QFile::encodeName(info.path()).constData(),
                                      O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (descriptor < 0)
            return name;
        folder = folders.insert(info.path(), descriptor);
    }
    return QStringLiteral("/proc/self/fd/%1/%2").arg(folder.value()).arg(info.fileName());
}

bool SingleInstanceServer::listen(const QString &name, QString *error)
{
    const QString path = socketPath(name);
    QLocalServer::removeServer(path);
    if (server->listen(path))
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
