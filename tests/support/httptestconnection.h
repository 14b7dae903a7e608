#ifndef HTTPTESTCONNECTION_H
#define HTTPTESTCONNECTION_H

#include <QByteArray>
#include <QFile>
#include <QObject>
#include <QTimer>

#include "httptestserver.h"

class QTcpSocket;

// One client connection of HttpTestServer: reads requests one after the other
// (keep-alive), answers each after the behaviour of its path, and sends bodies in
// blocks so that cuts, stalls and rate limits act mid-body.
class HttpTestConnection : public QObject
{
    Q_OBJECT
public:
    HttpTestConnection(HttpTestServer *server, QTcpSocket *socket);
    ~HttpTestConnection() override;

    void close();
    // A body of this path stalled by its behaviour goes on to its end.
    void release(const QString &bodyPath);

private:
    void onReadyRead();
    void onDisconnected();
    void processBuffer();
    void answer(const HttpTestServer::Request &request);
    void startBody(HttpTestServer::Behaviour &b, qint64 from, qint64 to);
    void pump();
    void endBody();
    void sendHead(int status, const QList<QPair<QByteArray, QByteArray>> &headers);
    QByteArray readBody(qint64 offset, qint64 length);

    HttpTestServer *server;
    QTcpSocket *socket;
    QByteArray buffer;
    bool sending = false;
    bool countedGet = false;
    QString path;
    QByteArray memory;      // the body source when the file is held in memory
    QFile disk;
    qint64 fileSize = 0;    // the file's size; bytes past it are filler
    qint64 offset = 0;      // next file offset to send
    qint64 end = 0;         // file offset after the last byte of this body
    qint64 bodySent = 0;    // body bytes of this response sent so far
    qint64 cutAt = -1;      // close after this many body bytes
    qint64 stallAt = -1;    // stop sending after this many body bytes
    qint64 rate = 0;        // bytes per second, 0 for unlimited
    bool chunked = false;   // the body goes in chunked transfer coding
    bool untilClose = false;// the body ends when the connection closes
    bool lowerCaseNames = false; // header names go in lower case
    QTimer rateTimer;
};

#endif // HTTPTESTCONNECTION_H
