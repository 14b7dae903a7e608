#ifndef HTTPTESTSERVER_H
#define HTTPTESTSERVER_H

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPair>
#include <QSet>
#include <QString>
#include <QUrl>

#include <functional>

class QTcpServer;
class QTcpSocket;
class HttpTestConnection;

// A small HTTP/1.1 server for tests, listening on 127.0.0.1 only.
//
// It serves files held in memory or on disk by path, with behaviour switchable per
// path (headers left out or altered, Range ignored, connections cut or stalled,
// error statuses, a byte-rate limit), and records every request it receives so that
// a test can assert the exact requests a client made. It lives in the thread that
// creates it and is driven by that thread's event loop (QTRY_*, QSignalSpy::wait).
//
// Requests in absolute form ("GET http://any.host/path HTTP/1.1") are served like
// "GET /path", so a client can be routed to the server through http_proxy.
class HttpTestServer : public QObject
{
    Q_OBJECT
public:
    // How the "ETag" header of a file is formed.
    enum ETagForm {
        ETagNone,   // no "ETag" header
        ETagMd5,    // "<32 lower-case hex digits of the MD5>:<size>" in double quotes
        ETagPlain,  // the bare MD5 in double quotes (a "Server: AmazonS3" makes it count)
        ETagNginx,  // "<hex modification time>-<hex size>" in double quotes
        ETagCustom  // Behaviour::customETag, sent as given
    };

    // Behaviour of one path. The defaults answer like a well-behaved file server.
    struct Behaviour {
        bool contentLengthOnHead = true;    // HEAD answers carry "Content-Length"
        bool lowerCaseContentLength = false;// the header's name is sent as "content-length"
        bool lowerCaseNames = false;        // every header name is sent in lower case
        qint64 announcedLength = -1;        // >= 0: announce this length on HEAD instead of the size
        ETagForm etag = ETagMd5;
        QByteArray customETag;              // the header value for ETagCustom
        QByteArray serverName;              // "Server" header value; empty: no header
        bool lastModified = true;           // send "Last-Modified"
        bool honourRange = true;            // false: a ranged GET gets 200 and the whole body
        bool honourIfRange = true;          // a ranged GET whose "If-Range" names neither the
                                            // current ETag nor the file's date gets 200 and
                                            // the whole body; false: "If-Range" is ignored
        int headStatus = 200;               // status of HEAD answers (404 and 500 carry no body)
        int getStatus = 200;                // status of GET answers (their body is a short page)
        qint64 cutAfter = -1;               // >= 0: close the connection after this many body bytes
        int cutCount = 1;                   // ... for this many GETs (-1: every GET)
        qint64 stallAfter = -1;             // >= 0: stop sending after this many body bytes and
        int stallCount = -1;                // keep the connection open, for this many GETs (-1: every)
        qint64 bytesPerSecond = 0;          // body rate limit; 0: as fast as the socket takes it
        int closeWithoutAnswer = 0;         // close the connection on this many requests
                                            // without a word (-1: on every request)
        int stallHeads = 0;                 // leave this many HEADs unanswered with the
                                            // connection held open (-1: every HEAD)
        int redirectStatus = 0;             // 301, 302, 303, 307 or 308: HEAD and GET are
        QByteArray redirectTo;              // answered with it and "Location: <redirectTo>"
        bool chunked = false;               // GET bodies in chunked transfer coding, without
                                            // "Content-Length"
        bool untilClose = false;            // GET bodies without "Content-Length" or chunks,
                                            // ended by closing the connection
        // Partial answers (206) that are not the rest asked for:
        qint64 partFrom = -1;               // >= 0: the part carries the file's bytes from this
                                            // offset (as many as were asked), and says so
        bool contentRange = true;           // false: parts and 416 answers carry no
                                            // "Content-Range"
        qint64 partLength = -1;             // >= 0: "Content-Range" names this complete length
        qint64 partLimit = -1;              // >= 0: a part carries at most this many bytes,
                                            // and its "Content-Range" says so
        qint64 partBody = -1;               // >= 0: the part's body carries this many bytes,
                                            // whatever its "Content-Range" says (past the
                                            // file's end: filler bytes)
        bool plainGetPart = false;          // a GET without Range is answered with a part
                                            // (206) from byte 0
        int rangedStatus = 0;               // a ranged GET is answered with this status: 204
                                            // without a body, another with the whole file as
                                            // a 200 would be; 0: 206 or 416 as usual
        bool endless = false;               // GET bodies have no length (chunked) and go on
                                            // past their end with filler bytes, for ever
    };

    // One request as received.
    struct Request {
        QByteArray method;
        QByteArray target;      // as sent: "/path" or "http://host/path"
        QString path;           // the decoded path of the target
        QList<QPair<QByteArray, QByteArray>> headers;
        QByteArray header(const QByteArray &name) const; // case-insensitive; "" when absent
        bool hasHeader(const QByteArray &name) const;
    };

    explicit HttpTestServer(QObject *parent = nullptr);
    ~HttpTestServer() override;

    // Starts listening on 127.0.0.1 (port 0: a free port). False when that fails.
    bool listen(quint16 port = 0);
    // Stops listening and closes every connection: a server that is down. listen()
    // with the same port brings it back.
    void stopListening();
    quint16 port() const;
    // "http://127.0.0.1:<port>" + path.
    QUrl url(const QString &path) const;

    // Files. A file set again replaces the earlier one (its ETag and time change with it).
    void setFile(const QString &path, const QByteArray &content,
                 const QDateTime &modified = QDateTime::currentDateTimeUtc());
    // A file read from disk in blocks while it is sent; its MD5 is computed once here.
    bool setDiskFile(const QString &path, const QString &filePath);
    QByteArray md5Hex(const QString &path) const;
    QByteArray etagValue(const QString &path) const; // the "ETag" value sent, quotes included

    Behaviour &behaviour(const QString &path); // created with defaults on first use
    void setBehaviour(const QString &path, const Behaviour &behaviour);

    // Called for every request after it has been recorded and before it is answered;
    // a test may change files or behaviours here (for example a file that changes
    // between the first GET and the next request).
    void setRequestHook(std::function<void(const Request &)> hook);

    // The recorded requests, in order of arrival.
    QList<Request> requests() const;
    QList<Request> requests(const QByteArray &method, const QString &path = QString()) const;
    int count(const QByteArray &method, const QString &path = QString()) const;
    // The "Range" values of the GETs of a path in order ("" for a GET without Range).
    QList<QByteArray> rangesOf(const QString &path) const;
    void clearRequests();

    // GET bodies being sent now (stalled ones included), and the most seen at once.
    int activeGets() const;
    int maxActiveGets() const;
    // Body bytes sent in all since the start or the last clearRequests().
    qint64 bodyBytesSent() const;

    // Lets the stalled GET bodies of a path go on to their end.
    void releaseStalled(const QString &path);
    // Closes every open connection at once.
    void closeAllConnections();

signals:
    void requestReceived(const HttpTestServer::Request &request);

private:
    friend class HttpTestConnection;

    struct Resource {
        QByteArray data;
        QString diskPath;
        qint64 size = 0;
        QByteArray md5;
        QDateTime modified;
    };

    void onNewConnection();
    const Resource *resource(const QString &path) const;
    void recordRequest(const Request &request);
    void getStarted();
    void getEnded();
    void addBodyBytes(qint64 n);

    QTcpServer *server;
    QHash<QString, Resource> files;
    QHash<QString, Behaviour> behaviours;
    QList<Request> recorded;
    std::function<void(const Request &)> hook;
    QSet<HttpTestConnection *> connections;
    int active = 0;
    int maxActive = 0;
    qint64 sent = 0;
};

#endif // HTTPTESTSERVER_H
