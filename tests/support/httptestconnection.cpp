/*
 * Serves one client's requests in turn over a kept-alive socket. readyRead fills a buffer, and
 * processBuffer cuts off each complete head, has the server record it, then answers it. answer
 * picks a status and headers from the path's behaviour, and startBody sets up a body that pump
 * sends in blocks: as far as the socket's write-ahead allows whenever bytes are written, or one
 * rate slice per timer tick, stopping at a cut, a stall or the end. While a body is out, sending
 * holds back the next request until endBody picks it up, and countedGet makes each body count once
 * among the server's active GETs.
 */
#include "httptestconnection.h"

#include <QLocale>
#include <QTcpSocket>

#include <limits>

namespace {

// Without a rate, each pass of pump's loop sends at most this many bytes and goes on only while
// less than WriteAhead waits in the socket, so the socket's queue stays near WriteAhead instead of
// holding the whole file.
const int BlockSize = 256 * 1024;
const qint64 WriteAhead = 1024 * 1024;
// Interval of the rate timer; each tick sends rate * 20 / 1000 bytes, so 50000 bytes per second
// gives 1000 bytes a tick.
const int RateTickMs = 20;

// Any status not listed here, such as one set in a behaviour's getStatus, goes out with the
// generic phrase "Status".
QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200: return "OK";
    case 203: return "Non-Authoritative Information";
    case 204: return "No Content";
    case 206: return "Partial Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 404: return "Not Found";
    case 416: return "Range Not Satisfiable";
    case 500: return "Internal Server Error";
    default: return "Status";
    }
}

// The C locale keeps day and month names in English whatever the test's locale is; answer compares
// If-Range against this same text, so both sides must come from here.
QByteArray httpDate(const QDateTime &time)
{
    return QLocale::c().toString(time.toUTC(), QStringLiteral("ddd, dd MMM yyyy hh:mm:ss"))
               .toLatin1() + " GMT";
}

// "bytes=N-" gives N; anything else gives -1 (served as a plain GET).
qint64 rangeStart(const QByteArray &value)
{
    // Only an open-ended range is taken. "bytes=0-99" does not end in '-', and "bytes=-500" leaves
    // an empty number, so both give -1. For "bytes=100-" the middle is mid(6, 3), which is "100".
    if (!value.startsWith("bytes=") || !value.endsWith('-'))
        return -1;
    bool ok = false;
    const qint64 n = value.mid(6, value.size() - 7).toLongLong(&ok);
    return ok && n >= 0 ? n : -1;
}

void add(QList<QPair<QByteArray, QByteArray>> &headers, const QByteArray &name,
         const QByteArray &value)
{
    headers.append(qMakePair(name, value));
}

} // namespace

// Reparenting the socket makes it die with the connection. Without a rate, each bytesWritten tops
// the socket up through pump; with a rate, only the timer drives pump, so bytes drain at the set
// pace.
HttpTestConnection::HttpTestConnection(HttpTestServer *server, QTcpSocket *socket)
    : QObject(server), server(server), socket(socket)
{
    socket->setParent(this);
    rateTimer.setInterval(RateTickMs);
    connect(&rateTimer, &QTimer::timeout, this, &HttpTestConnection::pump);
    connect(socket, &QTcpSocket::readyRead, this, &HttpTestConnection::onReadyRead);
    connect(socket, &QTcpSocket::bytesWritten, this, [this] {
        if (!rate)
            pump();
    });
    connect(socket, &QTcpSocket::disconnected, this, &HttpTestConnection::onDisconnected);
}

// A connection deleted mid-body, as closeAllConnections does, still gives back its active GET.
// onDisconnected and endBody clear countedGet first, so the GET is never given back twice.
HttpTestConnection::~HttpTestConnection()
{
    if (countedGet)
        server->getEnded();
}

// abort drops unsent bytes and closes at once; closeAllConnections deletes the connection right
// after.
void HttpTestConnection::close()
{
    rateTimer.stop();
    socket->abort();
}

// Only a connection now in a stalled body of that path resumes. Clearing stallAt lets pump run to
// the body's end, and the timer is restarted because pump stopped it at the stall.
void HttpTestConnection::release(const QString &bodyPath)
{
    if (!sending || path != bodyPath || stallAt < 0)
        return;
    stallAt = -1;
    if (rate)
        rateTimer.start();
    pump();
}

void HttpTestConnection::onReadyRead()
{
    buffer += socket->readAll();
    processBuffer();
}

// Leaving the server's set before deleteLater keeps releaseStalled and closeAllConnections from
// reaching a connection that is about to be deleted.
void HttpTestConnection::onDisconnected()
{
    rateTimer.stop();
    sending = false;
    if (countedGet) {
        countedGet = false;
        server->getEnded();
    }
    server->connections.remove(this);
    deleteLater();
}

void HttpTestConnection::processBuffer()
{
    // Loops so that pipelined requests already in the buffer are answered in turn, but stops while
    // a body is going out; endBody restarts it.
    while (!sending) {
        const int headerEnd = buffer.indexOf("\r\n\r\n");
        if (headerEnd < 0)
            return;
        // Splitting on '\n' leaves a '\r' at each line's end, which trimmed() removes below.
        const QList<QByteArray> lines = buffer.left(headerEnd).split('\n');
        buffer.remove(0, headerEnd + 4);

        HttpTestServer::Request request;
        // value() gives empty parts for a malformed request line instead of failing.
        const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
        request.method = first.value(0);
        request.target = first.value(1);
        for (int i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines.at(i).trimmed();
            const int colon = line.indexOf(':');
            if (colon > 0)
                request.headers.append(qMakePair(line.left(colon).trimmed(),
                                                 line.mid(colon + 1).trimmed()));
        }
        // Origin form "/path" or absolute form "http://host/path".
        request.path = QUrl(QString::fromLatin1(request.target)).path();
        // Recorded before answering, so the request hook can change the files or behaviours that
        // answer then reads.
        server->recordRequest(request);
        answer(request);
    }
}

void HttpTestConnection::sendHead(int status, const QList<QPair<QByteArray, QByteArray>> &headers)
{
    QByteArray head = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reasonPhrase(status) + "\r\n";
    for (const auto &h : headers)
        head += (lowerCaseNames ? h.first.toLower() : h.first) + ": " + h.second + "\r\n";
    head += "\r\n";
    socket->write(head);
}

void HttpTestConnection::answer(const HttpTestServer::Request &request)
{
    // Checks run in a fixed order and the first that applies decides: close without answer,
    // stalled HEAD, redirect, error page, then HEAD headers or a GET body.
    const bool isHead = request.method == "HEAD";
    const HttpTestServer::Resource *file = server->resource(request.path);
    HttpTestServer::Behaviour &b = server->behaviour(request.path);
    lowerCaseNames = b.lowerCaseNames;
    // A count above zero is used up one request at a time; -1 never reaches zero, so it acts on
    // every request.
    if (b.closeWithoutAnswer != 0) {
        if (b.closeWithoutAnswer > 0)
            --b.closeWithoutAnswer;
        sending = true; // read nothing more from this connection
        socket->disconnectFromHost();
        return;
    }
    if (isHead && b.stallHeads != 0) {
        if (b.stallHeads > 0)
            --b.stallHeads;
        sending = true; // held open, never answered
        return;
    }
    if (b.redirectStatus) {
        const QByteArray page = "<html><body>moved</body></html>\n";
        QList<QPair<QByteArray, QByteArray>> headers;
        add(headers, "Location", b.redirectTo);
        add(headers, "Content-Length", QByteArray::number(page.size()));
        add(headers, "Content-Type", "text/html");
        sendHead(b.redirectStatus, headers);
        if (!isHead)
            socket->write(page);
        return;
    }
    const int errorStatus = isHead ? b.headStatus : b.getStatus;

    // An existing file whose status is 200, asked for with a method other than GET or HEAD, gets
    // 500.
    if (!file || errorStatus != 200 || (!isHead && request.method != "GET")) {
        const int status = !file ? 404 : (errorStatus != 200 ? errorStatus : 500);
        const QByteArray page = "<html><body>" + QByteArray::number(status) + "</body></html>\n";
        QList<QPair<QByteArray, QByteArray>> headers;
        // A HEAD error announces length 0 and sends no page.
        add(headers, "Content-Length", isHead ? "0" : QByteArray::number(page.size()));
        add(headers, "Content-Type", "text/html");
        sendHead(status, headers);
        if (!isHead)
            socket->write(page);
        return;
    }

    QList<QPair<QByteArray, QByteArray>> headers;
    add(headers, "Content-Type", "application/octet-stream");
    add(headers, "Accept-Ranges", "bytes");
    if (!b.serverName.isEmpty())
        add(headers, "Server", b.serverName);
    const QByteArray etag = server->etagValue(request.path);
    if (!etag.isEmpty())
        add(headers, "ETag", etag);
    if (b.lastModified)
        add(headers, "Last-Modified", httpDate(file->modified));
    const QByteArray lengthName = b.lowerCaseContentLength ? "content-length" : "Content-Length";

    if (isHead) {
        if (b.contentLengthOnHead) {
            const qint64 length = b.announcedLength >= 0 ? b.announcedLength : file->size;
            add(headers, lengthName, QByteArray::number(length));
        }
        sendHead(200, headers);
        return;
    }

    qint64 from = b.honourRange ? rangeStart(request.header("Range")) : -1;
    // "If-Range" that names another version than the current one: the whole file.
    const QByteArray ifRange = request.header("If-Range");
    // The range stands only if If-Range equals a strong ETag exactly or the Last-Modified text; a
    // weak "W/" tag never matches.
    if (from >= 0 && b.honourIfRange && request.hasHeader("If-Range")
        && !(ifRange == etag && !etag.startsWith("W/")) && ifRange != httpDate(file->modified))
        from = -1;
    int status = 200;
    if (from >= 0 && b.rangedStatus) {
        // As a proxy may answer a range: with another status and the whole file, or
        // with no content at all.
        if (b.rangedStatus == 204) {
            sendHead(204, headers);
            return;
        }
        // The status replaces 200, while from = -1 makes the whole file go out below.
        status = b.rangedStatus;
        from = -1;
    }
    // from = -1 is never >= size, so only a start at or past the end gets 416: "bytes=1000-" on a
    // 1000-byte file, for example.
    if (from >= file->size) {
        // With a short page, as nginx answers.
        const QByteArray page = "<html><body>416</body></html>\n";
        if (b.contentRange)
            add(headers, "Content-Range", "bytes */" + QByteArray::number(file->size));
        add(headers, "Content-Length", QByteArray::number(page.size()));
        sendHead(416, headers);
        socket->write(page);
        return;
    }
    qint64 to = file->size;
    const bool plainPart = b.plainGetPart && !request.hasHeader("Range");
    if (from > 0 || plainPart) {
        status = 206;
        if (plainPart) {
            from = 0;
        } else if (b.partFrom >= 0) {
            // As many bytes as asked for, from where the behaviour says.
            to = qMin(file->size, b.partFrom + (file->size - from));
            from = b.partFrom;
        }
        // partLimit 200 in that example gives to = min(800, 300) = 300.
        if (b.partLimit >= 0)
            to = qMin(to, from + b.partLimit);
        // The header is formed before partBody moves to, so it keeps naming from to to - 1 while
        // partBody alone sets the body's length.
        if (b.contentRange)
            add(headers, "Content-Range", "bytes " + QByteArray::number(from) + '-'
                                              + QByteArray::number(to - 1) + '/'
                                              + QByteArray::number(b.partLength >= 0 ? b.partLength : file->size));
        // to may pass the file's size here; readBody fills the rest with '#' bytes.
        if (b.partBody >= 0)
            to = from + b.partBody;
    } else {
        from = 0;
    }
    // The length sent is to - from, which for a partBody part is the body's own length, not the
    // Content-Range span.
    if (b.chunked || b.endless)
        add(headers, "Transfer-Encoding", "chunked");
    else if (b.untilClose)
        add(headers, "Connection", "close");
    else
        add(headers, lengthName, QByteArray::number(to - from));
    sendHead(status, headers);
    // An endless body's end is set only after the head has announced chunked; offset never reaches
    // it, so pump sends filler until a cut or a close.
    if (b.endless)
        to = std::numeric_limits<qint64>::max();

    path = request.path;
    fileSize = file->size;
    memory = file->data;
    // A previous body's disk file is closed first. If opening fails, readBody reads from memory,
    // which is empty for a disk file, so the first block comes back short and pump ends the body
    // as a cut.
    disk.close();
    if (!file->diskPath.isEmpty()) {
        disk.setFileName(file->diskPath);
        if (!disk.open(QIODevice::ReadOnly))
            qWarning("HttpTestServer: cannot read %s", qPrintable(file->diskPath));
    }
    startBody(b, from, to);
}

void HttpTestConnection::startBody(HttpTestServer::Behaviour &b, qint64 from, qint64 to)
{
    // Cut and stall counts are used up when a body starts, not when its limit is reached.
    offset = from;
    end = to;
    bodySent = 0;
    cutAt = -1;
    stallAt = -1;
    // cutCount 0 turns the cut off even when cutAfter is set.
    if (b.cutAfter >= 0 && b.cutCount != 0) {
        cutAt = b.cutAfter;
        if (b.cutCount > 0)
            --b.cutCount;
    }
    if (b.stallAfter >= 0 && b.stallCount != 0) {
        stallAt = b.stallAfter;
        if (b.stallCount > 0)
            --b.stallCount;
    }
    rate = b.bytesPerSecond;
    chunked = b.chunked || b.endless;
    untilClose = !chunked && b.untilClose;
    sending = true;
    // Each started body counts one active GET, given back by endBody, onDisconnected or the
    // destructor, whichever comes first.
    countedGet = true;
    server->getStarted();
    if (rate)
        rateTimer.start();
    pump();
}

// The file's bytes from at, and filler bytes for what lies past its end. Fewer bytes
// than asked for when a disk file shrank.
QByteArray HttpTestConnection::readBody(qint64 at, qint64 length)
{
    // inFile is the share of length inside the file, bounded to 0..length: at 900 with length 256
    // on a 1000-byte file, that is 100 file bytes and 156 '#' bytes.
    const qint64 inFile = qBound<qint64>(0, fileSize - at, length);
    QByteArray block;
    if (inFile > 0) {
        if (disk.isOpen()) {
            disk.seek(at);
            block = disk.read(inFile);
        } else {
            block = memory.mid(int(at), int(inFile));
        }
        // A disk file that shrank returns fewer bytes; the short block goes back without filler,
        // so pump sees it and ends the body as a cut.
        if (block.size() < inFile)
            return block;
    }
    return block + QByteArray(int(length - inFile), '#');
}

void HttpTestConnection::pump()
{
    if (!sending)
        return;
    // With a rate, budget is one tick's share and at least one byte: 100 bytes per second gives 2
    // bytes per tick, while 10 gives 0, which is raised to 1.
    qint64 budget = rate ? qMax<qint64>(1, rate * RateTickMs / 1000) : BlockSize;
    // With a rate, the loop ends after one block; without one, it goes on until WriteAhead bytes
    // wait in the socket.
    while (sending && (rate || socket->bytesToWrite() < WriteAhead)) {
        qint64 n = qMin<qint64>(budget, end - offset);
        // Blocks are shortened so that a cut or stall lands on the exact byte: a budget of 400
        // with cutAt 1000 sends 400, 400, then 200.
        if (cutAt >= 0)
            n = qMin(n, cutAt - bodySent);
        if (stallAt >= 0)
            n = qMin(n, stallAt - bodySent);
        if (n > 0) {
            const QByteArray block = readBody(offset, n);
            // Each block is one chunk: its length in hex, CRLF, the bytes, CRLF.
            if (chunked)
                socket->write(QByteArray::number(block.size(), 16) + "\r\n" + block + "\r\n");
            else
                socket->write(block);
            offset += block.size();
            bodySent += block.size();
            server->addBodyBytes(block.size());
            if (block.size() < n) { // the disk file shrank: end as a cut
                cutAt = bodySent;
            }
        }
        // untilClose ends the body by closing the connection; a cut closes the same way before the
        // end.
        if ((cutAt >= 0 && bodySent >= cutAt) || (untilClose && offset >= end)) {
            rateTimer.stop();
            sending = false;
            socket->disconnectFromHost(); // flushes what was written, then closes
            return;
        }
        // A stall leaves sending true, so processBuffer answers no further request on this
        // connection until release.
        if (stallAt >= 0 && bodySent >= stallAt) {
            rateTimer.stop(); // keep the connection open and send nothing more
            return;
        }
        // The zero-length chunk ends a chunked body.
        if (offset >= end) {
            if (chunked)
                socket->write("0\r\n\r\n");
            endBody();
            return;
        }
        if (rate)
            return; // the next tick sends the next block
        budget = BlockSize;
    }
}

// Frees the body's source and gives back its active GET. A request that arrived meanwhile is
// answered through a queued call, so it runs after pump returns and not inside it.
void HttpTestConnection::endBody()
{
    rateTimer.stop();
    sending = false;
    disk.close();
    memory.clear();
    if (countedGet) {
        countedGet = false;
        server->getEnded();
    }
    if (!buffer.isEmpty())
        QMetaObject::invokeMethod(this, &HttpTestConnection::processBuffer, Qt::QueuedConnection);
}
