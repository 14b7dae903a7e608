/*
 * Keeps the files, per-path behaviours and request log that a test sets and reads, and accepts
 * loopback connections, each handed to an HttpTestConnection tracked in a set. Connections call
 * back through the friend methods: they look up a resource and its behaviour, record each request
 * before answering it, and keep the counts of active GETs and of body bytes sent. Files and
 * behaviours are keyed by the exact decoded path, so a test sets them under the path the client
 * requests.
 */
#include "httptestserver.h"

#include "httptestconnection.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QTcpServer>
#include <QTcpSocket>

// Names compare case-insensitively and the first of repeated headers wins. An absent header gives
// a null array, which header() alone cannot tell apart from an empty value; hasHeader can.
QByteArray HttpTestServer::Request::header(const QByteArray &name) const
{
    for (const auto &h : headers) {
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            return h.second;
    }
    return QByteArray();
}

bool HttpTestServer::Request::hasHeader(const QByteArray &name) const
{
    for (const auto &h : headers) {
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

HttpTestServer::HttpTestServer(QObject *parent)
    : QObject(parent), server(new QTcpServer(this))
{
    connect(server, &QTcpServer::newConnection, this, &HttpTestServer::onNewConnection);
}

HttpTestServer::~HttpTestServer()
{
    closeAllConnections();
}

bool HttpTestServer::listen(quint16 port)
{
    return server->listen(QHostAddress::LocalHost, port);
}

void HttpTestServer::stopListening()
{
    server->close();
    closeAllConnections();
}

quint16 HttpTestServer::port() const
{
    return server->serverPort();
}

QUrl HttpTestServer::url(const QString &path) const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(port()).arg(path));
}

void HttpTestServer::setFile(const QString &path, const QByteArray &content, const QDateTime &modified)
{
    Resource r;
    r.data = content;
    r.size = content.size();
    // The MD5 is taken once here, so a file's ETag changes only when the file is set again.
    r.md5 = QCryptographicHash::hash(content, QCryptographicHash::Md5).toHex();
    r.modified = modified;
    files.insert(path, r);
}

bool HttpTestServer::setDiskFile(const QString &path, const QString &filePath)
{
    QFile f(filePath);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    QCryptographicHash hash(QCryptographicHash::Md5);
    // The file is hashed here but read again by each connection while it sends, so the size and
    // MD5 are those at the time of this call.
    if (!hash.addData(&f))
        return false;
    Resource r;
    r.diskPath = filePath;
    r.size = f.size();
    r.md5 = hash.result().toHex();
    r.modified = QFileInfo(filePath).lastModified().toUTC();
    files.insert(path, r);
    return true;
}

QByteArray HttpTestServer::md5Hex(const QString &path) const
{
    const Resource *r = resource(path);
    return r ? r->md5 : QByteArray();
}

QByteArray HttpTestServer::etagValue(const QString &path) const
{
    const Resource *r = resource(path);
    if (!r)
        return QByteArray();
    // value() gives a default Behaviour for a path never configured without inserting one, as
    // behaviour() would.
    const Behaviour b = behaviours.value(path);
    switch (b.etag) {
    case ETagNone:
        return QByteArray();
    case ETagMd5:
        return '"' + r->md5 + ':' + QByteArray::number(r->size) + '"';
    case ETagPlain:
        return '"' + r->md5 + '"';
    case ETagNginx:
        return '"' + QByteArray::number(r->modified.toSecsSinceEpoch(), 16) + '-'
               + QByteArray::number(r->size, 16) + '"';
    case ETagCustom:
        return b.customETag;
    }
    return QByteArray();
}

HttpTestServer::Behaviour &HttpTestServer::behaviour(const QString &path)
{
    // operator[] inserts defaults, so the reference stays in the map; answer and startBody count
    // down their counts through it.
    return behaviours[path];
}

void HttpTestServer::setBehaviour(const QString &path, const Behaviour &behaviour)
{
    behaviours.insert(path, behaviour);
}

void HttpTestServer::setRequestHook(std::function<void(const Request &)> h)
{
    hook = std::move(h);
}

QList<HttpTestServer::Request> HttpTestServer::requests() const
{
    return recorded;
}

QList<HttpTestServer::Request> HttpTestServer::requests(const QByteArray &method, const QString &path) const
{
    QList<Request> result;
    for (const Request &r : recorded) {
        // A null path matches every path; an empty but non-null path matches only requests whose
        // path is empty.
        if (r.method == method && (path.isNull() || r.path == path))
            result.append(r);
    }
    return result;
}

int HttpTestServer::count(const QByteArray &method, const QString &path) const
{
    return requests(method, path).size();
}

QList<QByteArray> HttpTestServer::rangesOf(const QString &path) const
{
    QList<QByteArray> result;
    for (const Request &r : requests("GET", path))
        result.append(r.header("Range"));
    return result;
}

void HttpTestServer::clearRequests()
{
    // The body byte count is reset as well, but not maxActiveGets.
    recorded.clear();
    sent = 0;
}

int HttpTestServer::activeGets() const
{
    return active;
}

int HttpTestServer::maxActiveGets() const
{
    return maxActive;
}

qint64 HttpTestServer::bodyBytesSent() const
{
    return sent;
}

void HttpTestServer::releaseStalled(const QString &path)
{
    // Each connection decides for itself whether it holds a stalled body of that path.
    for (HttpTestConnection *c : qAsConst(connections))
        c->release(path);
}

void HttpTestServer::closeAllConnections()
{
    // The set is copied and cleared first, so any removal a connection makes while closing does
    // not touch the set being walked.
    const auto open = connections;
    connections.clear();
    for (HttpTestConnection *c : open) {
        c->close();
        delete c;
    }
}

void HttpTestServer::onNewConnection()
{
    // Takes every pending socket, since one signal may stand for several connections.
    while (QTcpSocket *socket = server->nextPendingConnection())
        connections.insert(new HttpTestConnection(this, socket));
}

const HttpTestServer::Resource *HttpTestServer::resource(const QString &path) const
{
    auto it = files.constFind(path);
    // The pointer points into the hash and holds only until files changes; answer takes it after
    // the hook has run.
    return it == files.constEnd() ? nullptr : &it.value();
}

void HttpTestServer::recordRequest(const Request &request)
{
    recorded.append(request);
    if (hook)
        hook(request);
    emit requestReceived(request);
}

void HttpTestServer::getStarted()
{
    ++active;
    // maxActive keeps the peak for tests of how many GETs ran at once.
    maxActive = qMax(maxActive, active);
}

void HttpTestServer::getEnded()
{
    --active;
}

void HttpTestServer::addBodyBytes(qint64 n)
{
    sent += n;
}
