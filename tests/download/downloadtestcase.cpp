/*
 * Implements the shared fixture: setUp creates the test server, the download facade, a requester
 * and a temporary destination folder, and tearDown frees them in a fixed order, checking the
 * requester's thread count on the way.
 */
#include "downloadtestcase.h"

#include "httptestserver.h"
#include "qvkdownload.h"
#include "requester.h"

#include <QFile>
#include <QtTest>

void DownloadTestCase::setUp()
{
    server = new HttpTestServer;
    QVERIFY(server->listen());
    dm = QVKDownload::instance();
    req = new Requester;
    dir = new QTemporaryDir;
    QVERIFY(dir->isValid());
}

void DownloadTestCase::tearDown()
{
    // The engine first: its thread ends before the server's sockets go away.
    delete dm;
    dm = nullptr;
    delete server;
    server = nullptr;
    // Any notification delivered outside the test thread during the test fails it here, before the
    // requester is freed.
    QCOMPARE(req->foreignThreadCalls, 0);
    delete req;
    req = nullptr;
    delete dir;
    dir = nullptr;
}

QByteArray DownloadTestCase::pattern(int n, int seed)
{
    QByteArray data(n, Qt::Uninitialized);
    // A linear congruential sequence whose top byte is kept per step. With seed 0, x starts at 0
    // and the first step gives 12345, whose top byte is 0.
    quint32 x = 2654435761u * quint32(seed);
    for (int i = 0; i < n; ++i) {
        x = x * 1103515245u + 12345u;
        data[i] = char(x >> 24);
    }
    return data;
}

QByteArray DownloadTestCase::readFile(const QString &path)
{
    QFile f(path);
    // A missing or unreadable file reads as empty, the same as an empty file.
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray();
    return f.readAll();
}

QString DownloadTestCase::dest(const QString &name) const
{
    return dir->filePath(name);
}
