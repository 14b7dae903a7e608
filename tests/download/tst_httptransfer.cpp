// The engine's HTTP work against the test server: probe headers, fresh and resumed
// transfers, the size, MD5 and SHA-1 tests, partial files and failed probes.

#include "downloadtestaccess.h"
#include "downloadtestcase.h"
#include "httptestserver.h"
#include "logcapture.h"
#include "requester.h"

#include <QtTest>

#include <cerrno>
#include <cstring>
#include <sched.h>
#include <sys/mount.h>

namespace {

const int WaitMs = 15000;
const DMNotificationFlags PackageFlags = NotifyComplete | NotifyError | NotifyProgress | NotifyAddedToQueue;

QList<QByteArray> methods(const HttpTestServer *server)
{
    QList<QByteArray> result;
    for (const auto &r : server->requests())
        result << r.method;
    return result;
}

// The "Accept-Encoding" of every request: the engine asks for no content coding, so
// that sizes, ranges and MD5s count the bytes it writes.
QList<QByteArray> acceptedEncodings(const HttpTestServer *server)
{
    QList<QByteArray> result;
    for (const auto &r : server->requests())
        result << r.header("Accept-Encoding");
    return result;
}

} // namespace

class tst_HttpTransfer : public QObject, public DownloadTestCase
{
    Q_OBJECT

private slots:
    void init() { setUp(); }
    void cleanup();

    void freshDownload();
    void etagForms_data();
    void etagForms();
    void contentLength_data();
    void contentLength();
    void lowerCaseNamesResume();
    void lowerCaseETagOfAnotherFile();
    void resumeAfterCut_data();
    void resumeAfterCut();
    void serverIgnoresRange_data();
    void serverIgnoresRange();
    void serverIgnoresRangeAndCutsEveryGet_data();
    void serverIgnoresRangeAndCutsEveryGet();
    void fileChangedBeforeResume();
    void resumeProbeFails();
    void probeFails_data();
    void probeFails();
    void probeOnClosedConnection_data();
    void probeOnClosedConnection();
    void requeuesWithoutLimit_data();
    void requeuesWithoutLimit();
    void sha1Test_data();
    void sha1Test();
    void destinationFolderMissing();
    void destinationOnAnotherFileSystem_data();
    void destinationOnAnotherFileSystem();
    void nobodyToTell_data();
    void nobodyToTell();
    void sameUrlTwoDestinations();
    void resumeAcrossEngines_data();
    void resumeAcrossEngines();
    void progressEstimate();

private:
    QString mounted; // a file system this test mounted
};

void tst_HttpTransfer::cleanup()
{
    if (!mounted.isEmpty()) {
        delete dm; // the engine first: its files on the mount are closed then
        dm = nullptr;
        QCOMPARE(umount2(QFile::encodeName(mounted).constData(), MNT_DETACH), 0);
        mounted.clear();
    }
    tearDown();
}

void tst_HttpTransfer::freshDownload()
{
    const QByteArray body = pattern(300000);
    server->setFile("/pkg.msi", body);
    const QUrl url = server->url("/pkg.msi");
    const QString target = dest("pkg.msi");
    QSignalSpy spy(req, &Requester::notified);

    dm->addToQueue(req, url, target, Normal, "7", PackageFlags, QString());
    QVERIFY(spy.wait(WaitMs));
    QCOMPARE(spy.first().at(0).toString(), QString("AddedToQueue"));
    QTRY_VERIFY_WITH_TIMEOUT(spy.last().at(0).toString() == "Complete", WaitMs);
    for (int i = 1; i + 1 < spy.size(); ++i)
        QCOMPARE(spy.at(i).at(0).toString(), QString("Progress"));
    QCOMPARE(req->sequence("7"), QString("AddedToQueue Progress Complete"));
    const auto added = req->of("AddedToQueue").first();
    QCOMPARE(added.values.at(0).toULongLong(), qulonglong(body.size()));
    QCOMPARE(added.values.at(1).toString(), url.toString());
    QCOMPARE(req->of("Complete").first().values.at(0).toString(), target);
    QCOMPARE(req->of("Progress").last().values.at(0).toFloat(), 1.0f);
    QCOMPARE(readFile(target), body);
    QCOMPARE(methods(server), QList<QByteArray>({"HEAD", "GET"}));
    QVERIFY(!server->requests("GET").first().hasHeader("Range"));
    QVERIFY(!server->requests("HEAD").first().hasHeader("Range"));
    QCOMPARE(acceptedEncodings(server), QList<QByteArray>({"identity", "identity"}));
    QVERIFY(!QFile::exists(DownloadTestAccess::partialFile(url, target)));
}

// Whether an ETag counts as the file's MD5 shows when the destination already holds
// the file: a counted MD5 completes after the HEAD alone.
void tst_HttpTransfer::etagForms_data()
{
    QTest::addColumn<int>("form");
    QTest::addColumn<QByteArray>("serverName");
    QTest::addColumn<QString>("custom"); // "<md5>" stands for the file's MD5
    QTest::addColumn<bool>("counts");

    const int custom = int(HttpTestServer::ETagCustom);
    QTest::newRow("md5:size") << int(HttpTestServer::ETagMd5) << QByteArray() << QString() << true;
    QTest::newRow("md5:size, any server") << int(HttpTestServer::ETagMd5) << QByteArray("nginx") << QString() << true;
    QTest::newRow("bare md5, AmazonS3") << int(HttpTestServer::ETagPlain) << QByteArray("AmazonS3") << QString() << true;
    QTest::newRow("bare md5, other server") << int(HttpTestServer::ETagPlain) << QByteArray("AmazonS3x") << QString() << false;
    QTest::newRow("nginx form") << int(HttpTestServer::ETagNginx) << QByteArray() << QString() << false;
    QTest::newRow("no ETag") << int(HttpTestServer::ETagNone) << QByteArray() << QString() << false;
    QTest::newRow("upper-case md5:size") << custom << QByteArray() << QString("\"<MD5>:50000\"") << false;
    // A weak ETag names the same MD5 as its strong form.
    QTest::newRow("weak md5:size") << custom << QByteArray() << QString("W/\"<md5>:50000\"") << true;
    QTest::newRow("weak bare md5, AmazonS3") << custom << QByteArray("AmazonS3") << QString("W/\"<md5>\"") << true;
    QTest::newRow("weak bare md5, other server") << custom << QByteArray() << QString("W/\"<md5>\"") << false;
}

void tst_HttpTransfer::etagForms()
{
    QFETCH(int, form);
    QFETCH(QByteArray, serverName);
    QFETCH(QString, custom);
    QFETCH(bool, counts);

    const QByteArray body = pattern(50000, 2);
    server->setFile("/f", body);
    HttpTestServer::Behaviour &b = server->behaviour("/f");
    b.etag = HttpTestServer::ETagForm(form);
    b.serverName = serverName;
    b.customETag = custom.toLatin1().replace("<md5>", server->md5Hex("/f")).replace("<MD5>", server->md5Hex("/f").toUpper());
    const QString target = dest("f");
    QFile out(target);
    QVERIFY(out.open(QIODevice::WriteOnly));
    out.write(body);
    out.close();

    dm->addToQueue(req, server->url("/f"), target, Normal, "t", PackageFlags, QString());
    QTRY_VERIFY_WITH_TIMEOUT(req->has("Complete", "t"), WaitMs);

    QCOMPARE(server->count("GET"), counts ? 0 : 1);
    QCOMPARE(req->sequence("t"), counts ? QString("Complete") : QString("AddedToQueue Progress Complete"));
    QCOMPARE(readFile(target), body);
}

void tst_HttpTransfer::contentLength_data()
{
    QTest::addColumn<bool>("onHead");
    QTest::addColumn<bool>("lowerCase");
    QTest::addColumn<qint64>("announced");
    QTest::addColumn<qulonglong>("expectedSize");
    QTest::addColumn<bool>("logsNoSize");

    QTest::newRow("present") << true << false << qint64(-1) << qulonglong(40000) << false;
    QTest::newRow("name in lower case") << true << true << qint64(-1) << qulonglong(40000) << false;
    QTest::newRow("missing") << false << false << qint64(-1) << qulonglong(0) << true;
}

// The size the probe reads; an unknown size still completes through the MD5 test.
void tst_HttpTransfer::contentLength()
{
    QFETCH(bool, onHead);
    QFETCH(bool, lowerCase);
    QFETCH(qint64, announced);
    QFETCH(qulonglong, expectedSize);
    QFETCH(bool, logsNoSize);

    LogCapture log;
    const QByteArray body = pattern(40000, 3);
    server->setFile("/c", body);
    HttpTestServer::Behaviour &b = server->behaviour("/c");
    b.contentLengthOnHead = onHead;
    b.lowerCaseContentLength = lowerCase;
    b.announcedLength = announced;
    const QUrl url = server->url("/c");

    dm->addToQueue(req, url, dest("c"), Normal, "t", PackageFlags, QString());
    QTRY_VERIFY_WITH_TIMEOUT(req->has("Complete", "t"), WaitMs);

    QCOMPARE(req->of("AddedToQueue").first().values.at(0).toULongLong(), expectedSize);
    QCOMPARE(readFile(dest("c")), body);
    const QString line = QString("DownloadMgr-- Couldn't get MD5 or size for file: %1 (MD5=%2:40000 Size=0)")
                             .arg(url.toString(), QString::fromLatin1(server->md5Hex("/c")));
    QCOMPARE(log.contains(line), logsNoSize);
    if (expectedSize == 0)
        QCOMPARE(req->of("Progress").last().values.at(0).toFloat(), 0.0f);
}

// A server (or a proxy in front of it) that sends every header name in lower case:
// the probe reads the size and the ETag's MD5 all the same, so a cut transfer resumes
// with a ranged GET at once and ends with the whole file.
void tst_HttpTransfer::lowerCaseNamesResume()
{
    LogCapture log;
    const QByteArray body = pattern(300000, 18);
    server->setFile("/l", body);
    HttpTestServer::Behaviour &b = server->behaviour("/l");
    b.lowerCaseNames = true;
    b.cutAfter = 100000;
    b.cutCount = 1;
    const QUrl url = server->url("/l");

    dm->addToQueue(req, url, dest("l"), Normal, "t", PackageFlags, QString());
    QTRY_VERIFY_WITH_TIMEOUT(req->has("Complete", "t") || req->has("Error", "t"), WaitMs);

    QCOMPARE(req->sequence("t"), QString("AddedToQueue Progress Complete"));
    QCOMPARE(req->of("AddedToQueue").first().values.at(0).toULongLong(), qulonglong(body.size()));
    QCOMPARE(readFile(dest("l")), body);
    QCOMPARE(methods(server), QList<QByteArray>({"HEAD", "GET", "GET"}));
    QCOMPARE(server->rangesOf("/l"), QList<QByteArray>({"", "bytes=100000-"}));
    QCOMPARE(log.lines().filter("Couldn't get MD5 or size").size(), 0);
}

// An ETag in lower case that names another file's MD5: the finished file fails its MD5
// test, again and again, and is never reported complete.
void tst_HttpTransfer::lowerCaseETagOfAnotherFile()
{
    LogCapture log;
    const QByteArray body = pattern(30000, 19);
    server->setFile("/o", body);
    HttpTestServer::Behaviour &b = server->behaviour("/o");
    b.lowerCaseNames = true;
    b.etag = HttpTestServer::ETagCustom;
    b.customETag = '"' + QCryptographicHash::hash(pattern(30000, 20), QCryptographicHash::Md5).toHex() + ":1\"";
    const QUrl url = server->url("/o");

    dm->addToQueue(req, url, dest("o"), Normal, "t", PackageFlags, QString());
    QTRY_VERIFY_WITH_TIMEOUT(server->count("GET") >= 2, WaitMs);
    dm->cancelDownload(url);
    QTRY_VERIFY_WITH_TIMEOUT(req->has("Error", "t"), WaitMs);

    QCOMPARE(req->sequence("t"), QString("AddedToQueue Progress Error"));
    QVERIFY(!QFile::exists(dest("o")));
    QVERIFY2(log.contains(QString("DownloadMgr-- %1 failed MD5 check (%2). Requeuing.")
                              .arg(url.toString(), QString::fromLatin1(server->md5Hex("/o")))),
             qPrintable(log.lines().join('\n')));
}

void tst_HttpTransfer::resumeAfterCut_data()
{
    QTest::addColumn<int>("form");
    QTest::addColumn<QList<QByteArray>>("expectedMethods");

    QTest::newRow("usable MD5: ranged GET at once")
        << int(HttpTestServer::ETagMd5) << QList<QByteArray>({"HEAD", "GET", "GET"});
    QTest::newRow("no usable MD5: resume probe first")
        << int(HttpTestServer::ETagNginx) << QList<QByteArray>({"HEAD", "GET", "HEAD", "GET"});
}

void tst_HttpTransfer::resumeAfterCut()
{
    QFETCH(int, form);
    QFETCH(QList<QByteArray>, expectedMethods);

    const int size = 400000;
    const int cut = 150000;
    const QByteArray body = pattern(size, 4);
    server->setFile("/r", body);
    HttpTestServer::Behaviour &b = server->behaviour("/r");
    b.etag = HttpTestServer::ETagForm(form);
    b.cutAfter = cut;
    b.cutCount = 1;

    dm->addToQueue(req, server->url("/r"), dest("r"), Normal, "t", PackageFlags, QString());
    QTRY_VERIFY_WITH_TIMEOUT(req->has("Complete", "t"), WaitMs);

    QCOMPARE(readFile(dest("r")), body);
    QCOMPARE(methods(server), expectedMethods);
    QCOMPARE(server->rangesOf("/r"), QList<QByteArray>({"", "bytes=150000-"}));
    QCOMPARE(acceptedEncodings(server), QVector<QByteArray>(expectedMethods.size(), "identity").toList());
    QCOMPARE(req->sequence("t"), QString("AddedToQueue Progress Complete"));

    // A transfer's first progress reports the whole partial file as its chunk: once
    // for the fresh start, once for the resume, which includes the bytes already held.
    QList<qulonglong> firstChunks;
    for (const auto &n : req->of("Progress")) {
        const qulonglong chunk = n.values.at(2).toULongLong();
        const qulonglong received = qulonglong(double(n.values.at(0).toFloat()) * size + 0.5);
        if (qAbs(qint64(chunk) - qint64(received)) <= 1)
            firstChunks << chunk;
    }
    QCOMPARE(firstChunks.size(), 2);
    QVERIFY(firstChunks.at(1) > qulonglong(cut));
}

void tst_HttpTransfer::serverIgnoresRange_data()
{
    QTest::addColumn<int>("form");
    QTest::addColumn<bool>("lengthOnHead");

    QTest::newRow("nginx ETag, size known") << int(HttpTestServer::ETagNginx) << true;
    QTest::newRow("MD5 ETag, size known") << int(HttpTestServer::ETagMd5) << true;
    // A HEAD without "Content-Length": the GET's own gives the file's length.
    QTest::newRow("nginx ETag, length on the GETs only") << int(HttpTestServer::ETagNginx) << false;
    QTest::newRow("Last-Modified alone, length on the GETs only") << int(HttpTestServer::ETagNone) << false;
}

// A server that answers a ranged GET with the whole file (200): the partial file starts
// again from zero with that body, which is the whole file; nothing is appended.
void tst_HttpTransfer::serverIgnoresRange()
{
    QFETCH(int, form);
    QFETCH(bool, lengthOnHead);

    LogCapture log;
    const QByteArray body = pattern(200000, 5);
    server->setFile("/x", body);
    HttpTestServer::Behaviour &b = server->behaviour("/x");
    b.etag = HttpTestServer::ETagForm(form);
    b.honourRange = false;
    b.contentLengthOnHead = lengthOnHead;
    b.cutAfter = 80000;
    b.cutCount = 1;
    const QUrl url = server->url("/x");
    const QString target = dest("x");

    dm->addToQueue(req, url, target, Normal, "t", PackageFlags, QString());
    QTRY_VERIFY_WITH_TIMEOUT(req->has("Complete", "t") || req->has("Error", "t"), WaitMs);

    QCOMPARE(req->sequence("t"), QString("AddedToQueue Progress Complete"));
    QCOMPARE(readFile(target).size(), body.size());
    QCOMPARE(readFile(target), body);
    QCOMPARE(server->rangesOf("/x"), QList<QByteArray>({"", "bytes=80000-"}));
    QVERIFY2(log.contains("DownloadMgr-- " + url.toString() + " was sent whole. Starting again from zero."),
             qPrintable(log.lines().join('\n')));
    QCOMPARE(log.lines().filter("Requeuing").size(), 0);
    // The restart restarts the counts: the fraction never passes 1.
    for (const auto &n : req->of("Progress"))
        QVERIFY2(n.values.at(0).toFloat() <= 1.0f, qPrintable(QString::number(n.values.at(0).toFloat())));
    QVERIFY(!QFile::exists(DownloadTestAccess::partialFile(url, target)));
}

// A server that ignores Range and cuts every GET at half: no transfer ever brings the
// whole file, so the download never completes (on a known size the two first halves
// would add up to it), and its attempts, which make the file no longer, wait. One that
// ignores Range and states no length anywhere (chunked answers, a HEAD without
// "Content-Length") never completes either: the GET for the byte after a clean end
// brings the whole file again, and equal ends prove nothing.
void tst_HttpTransfer::serverIgnoresRangeAndCutsEveryGet_data()
{
    QTest::addColumn<int>("form");
    QTest::addColumn<bool>("lengthStated");
    QTest::addColumn<int>("cut");
    QTest::newRow("nginx ETag: size test") << int(HttpTestServer::ETagNginx) << true << 30000;
    QTest::newRow("MD5 ETag") << int(HttpTestServer::ETagMd5) << true << 30000;
    QTest::newRow("no length anywhere, nginx ETag") << int(HttpTestServer::ETagNginx) << false << -1;
    QTest::newRow("no length anywhere, Last-Modified alone") << int(HttpTestServer::ETagNone) << false << -1;
}

void tst_HttpTransfer::serverIgnoresRangeAndCutsEveryGet()
{
    QFETCH(int, form);
    QFETCH(bool, lengthStated);
    QFETCH(int, cut);

    LogCapture log;
    const QByteArray body = pattern(60000, 17);
    server->setFile("/half", body);
    HttpTestServer::Behaviour &b = server->behaviour("/half");
    b.etag = HttpTestServer::ETagForm(form);
    b.honourRange = false;
    b.contentLengthOnHead = lengthStated;
    b.chunked = !lengthStated;
    b.cutAfter = cut;
    b.cutCount = -1;
    const QUrl url = server->url("/half");
    const QString target = dest("half");
    const int end = cut > 0 ? cut : body.size();

    dm->addToQueue(req, url, target, Normal, "t", PackageFlags, QString());
    QTRY_VERIFY_WITH_TIMEOUT(server->count("GET") >= 3, WaitMs);
    QTest::qWait(2500);

    QCOMPARE(req->sequence("t"), QString("AddedToQueue Progress"));
    QVERIFY(!QFile::exists(target));
    const int gets = server->count("GET");
    QVERIFY2(gets <= 5, qPrintable(QString::number(gets)));
    QCOMPARE(QFileInfo(DownloadTestAccess::partialFile(url, target)).size(), qint64(end));
    QCOMPARE(server->rangesOf("/half").mid(0, 2), QList<QByteArray>({"", "bytes=" + QByteArray::number(end) + "-"}));
    QCOMPARE(log.lines().filter(QString("%1 ended at byte %2, no further than the attempt before it. Waiting longer "
                                        "before each next attempt.").arg(url.toString()).arg(end)).size(),
             1);
    dm->cancelDownload(url);
    QTRY_VERIFY_WITH_TIMEOUT(req->has("Error", "t"), WaitMs);
}

void tst_HttpTransfer::fileChangedBeforeResume()
{
    const QByteArray before = pattern(200000, 6);
    const QByteArray after = pattern(120000, 7);
    server->setFile("/ch", before);
    HttpTestServer::Behaviour &b = server->behaviour("/ch");
    b.etag = HttpTestServer::ETagNginx;
    b.cutAfter = 90000;
    b.cutCount = 1;
    // The file changes on the server between the broken GET and the resume probe.
    server->setRequestHook([this, after](const HttpTestServer::Request &r) {
        if (r.method == "HEAD" && server->count("HEAD", "/ch") == 2)
            server->setFile("/ch", after, QDateTime::currentDateTimeUtc().addSecs(3600));
    });
    const QUrl url = server->url("/ch");

    dm->addToQueue(req, url, dest("ch"), Normal, "t", PackageFlags, QString());
    QTRY_VERIFY_WITH_TIMEOUT(req->has("Complete", "t"), WaitMs);

    QCOMPARE(readFile(dest("ch")), after);
    QCOMPARE(methods(server), QList<QByteArray>({"HEAD", "GET", "HEAD", "GET"}));
    QCOMPARE(server->rangesOf("/ch"), QList<QByteArray>({"", ""}));
    QCOMPARE(req->sequence("t"), QString("AddedToQueue Progress Complete"));
}

void tst_HttpTransfer::resumeProbeFails()
{
    LogCapture log;
    server->setFile("/p", pattern(200000, 8));
    HttpTestServer::Behaviour &b = server->behaviour("/p");
    b.etag = HttpTestServer::ETagNginx;
    b.cutAfter = 70000;
    b.cutCount = 1;
    server->setRequestHook([this](const HttpTestServer::Request &r) {
        if (r.method == "GET")
            server->behaviour("/p").headStatus = 404;
    });
    const QUrl url = server->url("/p");
    const QString target = dest("p");

    dm->addToQueue(req, url, target, Normal, "t", PackageFlags, QString());
    QTRY_COMPARE_WITH_TIMEOUT(req->count("Error", "t"), 2, WaitMs);

    QCOMPARE(req->sequence("t"), QString("AddedToQueue Progress Error Error"));
    QCOMPARE(req->of("Error").at(0).values.at(0).toInt(), int(DMErrorHeadFailed));
    QCOMPARE(req->of("Error").at(1).values.at(0).toInt(), int(DMErrorCancelled));
    QVERIFY(log.contains("DownloadMgr-- HEAD call failed on: " + url.toString()));
    // The partial file stays in the cache; nothing reached the destination.
    QCOMPARE(QFileInfo(DownloadTestAccess::partialFile(url, target)).size(), qint64(70000));
    QVERIFY(!QFile::exists(target));
    QTest::qWait(200);
    QCOMPARE(server->count("GET"), 1);
}

void tst_HttpTransfer::probeFails_data()
{
    QTest::addColumn<int>("status");
    QTest::newRow("404") << 404;
    QTest::newRow("500") << 500;
    QTest::newRow("connection refused") << 0;
    QTest::newRow("connection closed without an answer, always") << -1;
}

void tst_HttpTransfer::probeFails()
{
    QFETCH(int, status);

    LogCapture log;
    server->setFile("/h", pattern(1000));
    server->behaviour("/h").headStatus = status > 0 ? status : 200;
    server->behaviour("/h").closeWithoutAnswer = status < 0 ? -1 : 0;
    QUrl url = server->url("/h");
    if (!status) {
        HttpTestServer closed;
        QVERIFY(closed.listen());
        url = closed.url("/h"); // its port is free again once it is gone
    }

    dm->addToQueue(req, url, dest("h"), Normal, "t", PackageFlags, QString());
    QTRY_VERIFY_WITH_TIMEOUT(req->has("Error", "t"), WaitMs);

    QCOMPARE(req->sequence("t"), QString("Error"));
    QCOMPARE(req->of("Error").first().values.at(0).toInt(), int(DMErrorHeadFailed));
    QCOMPARE(server->count("GET"), 0);
    QVERIFY(log.contains("DownloadMgr-- HEAD call failed on: " + url.toString()));
    QVERIFY(!QFile::exists(dest("h")));
}

// A HEAD that meets a connection closed without an answer never reached the server:
// Qt sends it again once by itself, the engine once more; a third close fails it.
void tst_HttpTransfer::probeOnClosedConnection_data()
{
    QTest::addColumn<int>("closes");
    QTest::addColumn<bool>("completes");
    QTest::newRow("closed once") << 1 << true;
    QTest::newRow("closed twice") << 2 << true;
    QTest::newRow("closed three times") << 3 << false;
}

void tst_HttpTransfer::probeOnClosedConnection()
{
    QFETCH(int, closes);
    QFETCH(bool, completes);

    const QByteArray body = pattern(50000, 15);
    server->setFile("/k", body);
    server->behaviour("/k").closeWithoutAnswer = closes;
    dm->addToQueue(req, server->url("/k"), dest("k"), Normal, "t", PackageFlags, QString());
    QTRY_VERIFY_WITH_TIMEOUT(req->has("Complete", "t") || req->has("Error", "t"), WaitMs);
    QCOMPARE(req->sequence("t"), completes ? QString("AddedToQueue Progress Complete") : QString("Error"));
    QCOMPARE(server->count("HEAD"), qMin(closes + 1, 3));
    if (completes)
        QCOMPARE(readFile(dest("k")), body);
}

// No attempt limit: a file that can never pass is fetched again and again, each time
// after a longer wait, until it is cancelled.
void tst_HttpTransfer::requeuesWithoutLimit_data()
{
    QTest::addColumn<int>("getStatus");
    QTest::addColumn<qint64>("announced");
    QTest::addColumn<QString>("logLine");

    QTest::newRow("GET answers 500") << 500 << qint64(-1) << QString();
    QTest::newRow("HEAD announces fewer bytes")
        << 200 << qint64(9000) << QString("%1 didn't have correct size (9000). Requeuing.");
}

void tst_HttpTransfer::requeuesWithoutLimit()
{
    QFETCH(int, getStatus);
    QFETCH(qint64, announced);
    QFETCH(QString, logLine);

    LogCapture log;
    server->setFile("/n", pattern(10000, 9));
    HttpTestServer::Behaviour &b = server->behaviour("/n");
    b.etag = HttpTestServer::ETagNginx;
    b.getStatus = getStatus;
    b.announcedLength = announced;
    const QUrl url = server->url("/n");

    dm->addToQueue(req, url, dest("n"), Normal, "t", PackageFlags, QString());
    QTRY_VERIFY_WITH_TIMEOUT(server->count("GET") >= 3, WaitMs);
    dm->cancelDownload(url);
    QTRY_VERIFY_WITH_TIMEOUT(req->has("Error", "t"), WaitMs);

    QCOMPARE(req->of("Error").first().values.at(0).toInt(), int(DMErrorCancelled));
    QVERIFY(!req->has("Complete"));
    if (!logLine.isEmpty())
        QVERIFY(log.contains("DownloadMgr-- " + logLine.arg(url.toString())));
    QTest::qWait(100); // a request sent before the cancel may still arrive
    const int gets = server->count("GET");
    QTest::qWait(300);
    QCOMPARE(server->count("GET"), gets);
}

void tst_HttpTransfer::sha1Test_data()
{
    QTest::addColumn<QString>("checksum");
    QTest::addColumn<bool>("alreadyThere");
    QTest::addColumn<QString>("expected");

    const QByteArray body = pattern(30000, 10);
    const QString sha1 = QCryptographicHash::hash(body, QCryptographicHash::Sha1).toHex();
    QString spaced = sha1.toUpper();
    spaced.insert(20, "  ").insert(8, ' ');

    QTest::newRow("match") << sha1 << false << "AddedToQueue Progress Complete";
    QTest::newRow("upper case with blanks") << spaced << false << "AddedToQueue Progress Complete";
    QTest::newRow("mismatch") << QString(40, '0') << false << "AddedToQueue Progress Error";
    QTest::newRow("already there, match") << sha1 << true << "Complete";
    QTest::newRow("already there, mismatch") << QString(40, '0') << true << "Error";
}

void tst_HttpTransfer::sha1Test()
{
    QFETCH(QString, checksum);
    QFETCH(bool, alreadyThere);
    QFETCH(QString, expected);

    const QByteArray body = pattern(30000, 10);
    server->setFile("/s", body);
    const QString target = dest("s");
    if (alreadyThere) {
        QFile out(target);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(body);
    }

    dm->addToQueue(req, server->url("/s"), target, Normal, "t", PackageFlags, checksum);
    QTRY_VERIFY_WITH_TIMEOUT(req->has("Complete", "t") || req->has("Error", "t"), WaitMs);

    QCOMPARE(req->sequence("t"), expected);
    QCOMPARE(server->count("GET"), alreadyThere ? 0 : 1);
    if (req->has("Error")) {
        QCOMPARE(req->of("Error").first().values.at(0).toInt(), int(DMErrorChecksumMismatch));
        QVERIFY(!QFile::exists(target));
    } else {
        QCOMPARE(readFile(target), body);
    }
}

// A finished file that cannot be moved to its destination is reported as a failed
// file, never as complete; the partial file stays in the cache.
void tst_HttpTransfer::destinationFolderMissing()
{
    LogCapture log;
    const QByteArray body = pattern(20000, 16);
    server->setFile("/m", body);
    const QUrl url = server->url("/m");
    const QString target = dest("no-such-folder/m");

    dm->addToQueue(req, url, target, Normal, "t", PackageFlags, QString());
    QTRY_VERIFY_WITH_TIMEOUT(req->has("Error", "t"), WaitMs);

    QCOMPARE(req->sequence("t"), QString("AddedToQueue Progress Error"));
    QCOMPARE(req->of("Error").first().values.at(0).toInt(), int(DMErrorChecksumMismatch));
    const QString partial = DownloadTestAccess::partialFile(url, target);
    QCOMPARE(readFile(partial), body);
    QVERIFY2(log.contains(QString("Couldn't move %1 to %2: No such file or directory").arg(partial, target)),
             qPrintable(log.lines().join('\n')));
}

void tst_HttpTransfer::destinationOnAnotherFileSystem_data()
{
    QTest::addColumn<QByteArray>("room");
    QTest::addColumn<bool>("completes");

    QTest::newRow("room enough") << QByteArray("4m") << true;
    QTest::newRow("full before the end") << QByteArray("64k") << false;
}

// The destination lies on another file system than the cache, where a rename cannot
// go: the file is copied there. A copy that fails (the file system is full) leaves
// nothing new under the final name: the file that was there stays, no part of the new
// one is left beside it, and the partial file stays in the cache.
void tst_HttpTransfer::destinationOnAnotherFileSystem()
{
    QFETCH(QByteArray, room);
    QFETCH(bool, completes);

    // A small file system of its own: a tmpfs in a mount namespace of this thread, which
    // the engine thread made after it shares; nobody else sees it.
    delete dm;
    dm = nullptr;
    if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        QSKIP(qPrintable(QString("no mount namespace can be made here: %1").arg(std::strerror(errno))));
    const QString folder = dest("other");
    QVERIFY(QDir().mkpath(folder));
    QVERIFY2(mount("tmpfs", QFile::encodeName(folder).constData(), "tmpfs", 0, ("size=" + room).constData()) == 0,
             std::strerror(errno));
    mounted = folder;
    dm = QVKDownload::instance();

    LogCapture log;
    const QByteArray old = pattern(1000, 19);
    const QByteArray body = pattern(300000, 18);
    const QString target = folder + "/f";
    QFile existing(target);
    QVERIFY(existing.open(QIODevice::WriteOnly) && existing.write(old) == old.size());
    existing.close();
    server->setFile("/f", body);
    const QUrl url = server->url("/f");
    const QString partial = DownloadTestAccess::partialFile(url, target);

    dm->addToQueue(req, url, target, Normal, "t", PackageFlags, QString());
    QTRY_VERIFY_WITH_TIMEOUT(req->has("Complete", "t") || req->has("Error", "t"), WaitMs);

    QCOMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList({"f"}));
    if (completes) {
        QCOMPARE(req->sequence("t"), QString("AddedToQueue Progress Complete"));
        QVERIFY(readFile(target) == body);
        QVERIFY(!QFile::exists(partial));
    } else {
        QCOMPARE(req->sequence("t"), QString("AddedToQueue Progress Error"));
        QCOMPARE(req->of("Error").first().values.at(0).toInt(), int(DMErrorChecksumMismatch));
        QVERIFY(readFile(target) == old);
        QVERIFY(readFile(partial) == body);
        QVERIFY2(log.contains(QString("Couldn't move %1 to %2: No space left on device").arg(partial, target)),
                 qPrintable(log.lines().join('\n')));
    }
}

void tst_HttpTransfer::nobodyToTell_data()
{
    QTest::addColumn<bool>("nullOwner");
    QTest::newRow("flags 0") << false;
    QTest::newRow("null owner") << true;
}

void tst_HttpTransfer::nobodyToTell()
{
    QFETCH(bool, nullOwner);

    const QByteArray body = pattern(20000, 11);
    server->setFile("/q", body);
    dm->addToQueue(nullOwner ? nullptr : req, server->url("/q"), dest("q"), Normal, "t",
                   nullOwner ? DMNotificationFlags(31) : DMNotificationFlags(0), QString());
    QTRY_COMPARE_WITH_TIMEOUT(readFile(dest("q")), body, WaitMs);
    QTest::qWait(50);
    QVERIFY(req->notes.isEmpty());
}

// One URL into two destinations: two downloads with two partial files; a cancel by
// URL takes the first one only.
void tst_HttpTransfer::sameUrlTwoDestinations()
{
    server->setFile("/d", pattern(100000, 12));
    HttpTestServer::Behaviour &b = server->behaviour("/d");
    b.stallAfter = 30000;
    const QUrl url = server->url("/d");

    dm->addToQueue(req, url, dest("one"), Normal, "one", PackageFlags, QString());
    QTRY_VERIFY_WITH_TIMEOUT(req->has("AddedToQueue", "one"), WaitMs);
    dm->addToQueue(req, url, dest("two"), Normal, "two", PackageFlags, QString());
    const QString partialOne = DownloadTestAccess::partialFile(url, dest("one"));
    const QString partialTwo = DownloadTestAccess::partialFile(url, dest("two"));
    QTRY_COMPARE_WITH_TIMEOUT(QFileInfo(partialOne).size(), qint64(30000), WaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(QFileInfo(partialTwo).size(), qint64(30000), WaitMs);
    QCOMPARE(server->count("HEAD"), 2);
    QCOMPARE(server->count("GET"), 2);

    dm->cancelDownload(url.toString());
    QTRY_VERIFY_WITH_TIMEOUT(req->has("Error", "one"), WaitMs);
    QCOMPARE(req->of("Error", "one").first().values.at(0).toInt(), int(DMErrorCancelled));
    QTest::qWait(100);
    QVERIFY(!req->has("Error", "two"));
    QVERIFY(QFile::exists(partialOne)); // a cancel keeps the partial file

    dm->cancelDownload(url);
    QTRY_VERIFY_WITH_TIMEOUT(req->has("Error", "two"), WaitMs);
}

// A partial file left by an earlier engine: resumed unless the server's file is newer.
void tst_HttpTransfer::resumeAcrossEngines_data()
{
    QTest::addColumn<int>("serverTimeShift");
    QTest::addColumn<bool>("lastModified");
    QTest::addColumn<QByteArray>("secondRange");

    QTest::newRow("server file older") << -3600 << true << QByteArray("bytes=60000-");
    QTest::newRow("server file newer") << 3600 << true << QByteArray("");
    QTest::newRow("no Last-Modified") << 3600 << false << QByteArray("bytes=60000-");
}

void tst_HttpTransfer::resumeAcrossEngines()
{
    QFETCH(int, serverTimeShift);
    QFETCH(bool, lastModified);
    QFETCH(QByteArray, secondRange);

    const QByteArray body = pattern(150000, 13);
    server->setFile("/e", body, QDateTime::currentDateTimeUtc().addSecs(-7200));
    HttpTestServer::Behaviour &b = server->behaviour("/e");
    b.stallAfter = 60000;
    b.stallCount = 1;
    b.lastModified = lastModified;
    const QUrl url = server->url("/e");
    const QString target = dest("e");
    const QString partial = DownloadTestAccess::partialFile(url, target);

    dm->addToQueue(req, url, target, Normal, "t", PackageFlags, QString());
    QTRY_COMPARE_WITH_TIMEOUT(QFileInfo(partial).size(), qint64(60000), WaitMs);
    delete dm; // the engine ends; its partial file stays in the cache
    dm = nullptr;
    QVERIFY(QFile::exists(partial));

    server->setFile("/e", body, QDateTime::currentDateTimeUtc().addSecs(serverTimeShift));
    dm = QVKDownload::instance();
    dm->addToQueue(req, url, target, Normal, "t2", PackageFlags, QString());
    QTRY_VERIFY_WITH_TIMEOUT(req->has("Complete", "t2"), WaitMs);

    QCOMPARE(readFile(target), body);
    QCOMPARE(server->rangesOf("/e"), QList<QByteArray>({"", secondRange}));
}

// A throttled transfer: the estimate of seconds left follows the measured rate.
void tst_HttpTransfer::progressEstimate()
{
    const int size = 240000;
    server->setFile("/slow", pattern(size, 14));
    server->behaviour("/slow").bytesPerSecond = 200000;

    dm->addToQueue(req, server->url("/slow"), dest("slow"), Normal, "t", PackageFlags, QString());
    QTRY_VERIFY_WITH_TIMEOUT(req->has("Complete", "t"), WaitMs);

    const auto notes = req->of("Progress");
    QVERIFY(notes.size() > 10);
    QCOMPARE(notes.first().values.at(1).toLongLong(), 0LL); // no rate on the first chunk
    bool sawMiddle = false;
    for (const auto &n : notes) {
        const float fraction = n.values.at(0).toFloat();
        if (fraction > 0.4f && fraction < 0.6f) {
            // About 120000 bytes left at 200000 bytes/s: 0.6 s, rounded to 1.
            const qlonglong eta = n.values.at(1).toLongLong();
            QVERIFY2(eta >= 0 && eta <= 2, qPrintable(QString::number(eta)));
            sawMiddle = true;
        }
    }
    QVERIFY(sawMiddle);
    QCOMPARE(notes.last().values.at(1).toLongLong(), 0LL);
}

QTEST_GUILESS_MAIN(tst_HttpTransfer)
#include "tst_httptransfer.moc"
