// The engine against servers and disks that misbehave, with the test server: a file
// that changes between or during transfers, a cache that cannot be written, redirects,
// servers that fail every GET, go down for a while or send no length. Each download
// either ends with the server's current file or with an error, never with a spliced
// file or an endless burst of requests.

#include "downloadtestaccess.h"
#include "downloadtestcase.h"
#include "httptestserver.h"
#include "logcapture.h"
#include "requester.h"

#include <QtTest>

#include <csignal>
#include <sys/resource.h>

namespace {

const int WaitMs = 15000;
const DMNotificationFlags PackageFlags = NotifyComplete | NotifyError | NotifyProgress | NotifyAddedToQueue;

double cpuSeconds()
{
    struct rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 + usage.ru_stime.tv_sec
           + usage.ru_stime.tv_usec / 1e6;
}

} // namespace

Q_DECLARE_METATYPE(HttpTestServer::Behaviour)

class tst_TransferFaults : public QObject, public DownloadTestCase
{
    Q_OBJECT

private slots:
    void init() { setUp(); }
    void cleanup();

    void noSplicedFiles_data();
    void noSplicedFiles();
    void fileChangesDuringRun_data();
    void fileChangesDuringRun();
    void cacheCannotBeWritten_data();
    void cacheCannotBeWritten();
    void redirects_data();
    void redirects();
    void failingGetsWait();
    void serverDownForAWhile();
    void resumeProbeOnClosedConnections();
    void noContentLength_data();
    void noContentLength();
    void partThatIsNotTheRest_data();
    void partThatIsNotTheRest();
    void answersStateTheLength_data();
    void answersStateTheLength();
    void sameEndEveryAttempt_data();
    void sameEndEveryAttempt();
    void bodyPastItsEnd_data();
    void bodyPastItsEnd();
    void emptyFile_data();
    void emptyFile();
    void furtherEachRestart_data();
    void furtherEachRestart();
    void versionsChangeBetweenRequests_data();
    void versionsChangeBetweenRequests();

private:
    bool completeWith(const QString &tag, const QString &target, const QByteArray &body) const
    {
        return req->has("Complete", tag) && readFile(target) == body;
    }
    QByteArray trace() const
    {
        QStringList lines;
        for (const auto &r : server->requests())
            lines << QString("%1 %2 %3 %4").arg(QString(r.method), r.path, QString(r.header("Range")),
                                                QString(r.header("If-Range")));
        lines << req->sequence("t");
        return lines.join('\n').toUtf8();
    }

    struct rlimit savedFileLimit {};
    bool fileLimitSet = false;
    QString blockedCache; // a file that stands where the cache folder should be
};

void tst_TransferFaults::cleanup()
{
    if (fileLimitSet) {
        setrlimit(RLIMIT_FSIZE, &savedFileLimit);
        fileLimitSet = false;
    }
    tearDown();
    if (!blockedCache.isEmpty()) {
        QFile::remove(blockedCache); // the next engine makes the folder again
        blockedCache.clear();
    }
}

void tst_TransferFaults::noSplicedFiles_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<QList<QByteArray>>("ranges");

    // The file is replaced while no engine runs; the new one is dated before the
    // partial file and its ETag is not an MD5: the probe sees another ETag.
    QTest::newRow("replaced between runs by an older file") << "between runs" << QList<QByteArray>({""});
    // The file changes after the resume probe: If-Range makes the server send all of it.
    QTest::newRow("changed just before the ranged GET")
        << "before ranged GET" << QList<QByteArray>({"", "bytes=60000-"});
    // A partial file whose validator was not kept (left by an older program).
    QTest::newRow("partial file without a kept validator") << "no validator" << QList<QByteArray>({""});
}

// A resumed transfer never joins bytes of two versions of the server's file: the
// files here keep their size, so only the content shows a splice.
void tst_TransferFaults::noSplicedFiles()
{
    QFETCH(QString, change);
    QFETCH(QList<QByteArray>, ranges);

    const int size = 150000;
    const QByteArray before = pattern(size, 31);
    const QByteArray after = pattern(size, 32);
    const QDateTime now = QDateTime::currentDateTimeUtc();
    server->setFile("/f", before, now.addSecs(-7200));
    HttpTestServer::Behaviour &b = server->behaviour("/f");
    b.etag = HttpTestServer::ETagNginx;
    const QUrl url = server->url("/f");
    const QString target = dest("f");
    const QString partial = DownloadTestAccess::partialFile(url, target);

    if (change == "between runs") {
        b.stallAfter = 60000;
        b.stallCount = 1;
        dm->addToQueue(req, url, target, Normal, "first", PackageFlags, QString());
        QTRY_COMPARE_WITH_TIMEOUT(QFileInfo(partial).size(), qint64(60000), WaitMs);
        delete dm;
        dm = QVKDownload::instance();
        server->setFile("/f", after, now.addSecs(-3600));
        server->clearRequests();
    } else if (change == "before ranged GET") {
        b.cutAfter = 60000;
        b.cutCount = 1;
        server->setRequestHook([this, after, now](const HttpTestServer::Request &r) {
            if (r.method == "GET" && r.hasHeader("Range"))
                server->setFile("/f", after, now.addSecs(-3600));
        });
    } else {
        server->setFile("/f", after, now.addSecs(-3600));
        QDir().mkpath(QFileInfo(partial).path());
        QFile stale(partial);
        QVERIFY(stale.open(QIODevice::WriteOnly));
        stale.write(before.left(60000));
    }

    dm->addToQueue(req, url, target, Normal, "t", PackageFlags, QString());
    QTRY_VERIFY2_WITH_TIMEOUT(req->has("Complete", "t") || req->has("Error", "t"), trace().constData(), WaitMs);

    QCOMPARE(req->sequence("t"), QString("AddedToQueue Progress Complete"));
    QVERIFY2(readFile(target) == after, trace().constData());
    QCOMPARE(server->rangesOf("/f"), ranges);
    for (const auto &r : server->requests("GET")) {
        // Every ranged GET names the version it continues.
        if (r.hasHeader("Range"))
            QCOMPARE(r.header("If-Range"), QByteArray("\"") + QByteArray::number(now.addSecs(-7200).toSecsSinceEpoch(), 16)
                                               + "-" + QByteArray::number(size, 16) + "\"");
    }
    QVERIFY(!QFile::exists(partial));
}

void tst_TransferFaults::fileChangesDuringRun_data()
{
    QTest::addColumn<QString>("when");
    QTest::addColumn<bool>("honourIfRange");
    QTest::addColumn<int>("newSize");

    // The MD5 in the ETag changes with the file; the first transfer was cut.
    QTest::newRow("shrinks before the resume, If-Range honoured") << "resume" << true << 120000;
    QTest::newRow("shrinks before the resume, If-Range ignored: 416") << "resume" << false << 120000;
    QTest::newRow("changes under the first GET: MD5 test fails") << "first GET" << true << 200000;
    QTest::newRow("shrinks under the first GET: short, then 416") << "first GET" << false << 120000;
}

// A file that changes while its ETag counts as an MD5: the engine asks again for the
// MD5 and size after a failed test or a 416, and ends with the new file.
void tst_TransferFaults::fileChangesDuringRun()
{
    QFETCH(QString, when);
    QFETCH(bool, honourIfRange);
    QFETCH(int, newSize);

    const QByteArray before = pattern(200000, 33);
    const QByteArray after = pattern(newSize, 34);
    server->setFile("/m", before);
    HttpTestServer::Behaviour &b = server->behaviour("/m");
    b.honourIfRange = honourIfRange;
    if (when == "resume") {
        b.cutAfter = 150000;
        b.cutCount = 1;
    }
    server->setRequestHook([this, when, after](const HttpTestServer::Request &r) {
        const bool ranged = r.hasHeader("Range");
        if (r.method == "GET" && server->md5Hex("/m") != QCryptographicHash::hash(after, QCryptographicHash::Md5).toHex()
            && ranged == (when == "resume"))
            server->setFile("/m", after);
    });
    const QString target = dest("m");

    dm->addToQueue(req, server->url("/m"), target, Normal, "t", PackageFlags, QString());
    QTRY_VERIFY2_WITH_TIMEOUT(req->has("Complete", "t") || req->has("Error", "t"), trace().constData(), WaitMs);

    QCOMPARE(req->sequence("t"), QString("AddedToQueue Progress Complete"));
    QVERIFY2(readFile(target) == after, trace().constData());
    for (const auto &n : req->of("Progress"))
        QVERIFY(n.values.at(0).toFloat() <= 1.0f);
}

void tst_TransferFaults::cacheCannotBeWritten_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("reason");

    QTest::newRow("a file where the cache folder should be") << "cache is a file" << "Not a directory";
    QTest::newRow("a write cut short (file size limit)") << "size limit" << "File too large";
}

// A partial file that cannot be opened or written ends the download with DMError 3
// ("could not be stored") and a log line naming the file and the reason.
void tst_TransferFaults::cacheCannotBeWritten()
{
    QFETCH(QString, fault);
    QFETCH(QString, reason);

    LogCapture log;
    server->setFile("/w", pattern(300000, 35));
    const QUrl url = server->url("/w");
    const QString target = dest("w");
    const QString partial = DownloadTestAccess::partialFile(url, target);
    if (fault == "cache is a file") {
        delete dm;
        dm = nullptr;
        const QString cache = QFileInfo(partial).path();
        QVERIFY(QDir(cache).removeRecursively());
        blockedCache = cache;
        QFile blocker(cache);
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        dm = QVKDownload::instance();
    } else {
        // Writes past 100000 bytes fail with EFBIG instead of raising SIGXFSZ.
        std::signal(SIGXFSZ, SIG_IGN);
        QCOMPARE(getrlimit(RLIMIT_FSIZE, &savedFileLimit), 0);
        struct rlimit limit = savedFileLimit;
        limit.rlim_cur = 100000;
        QCOMPARE(setrlimit(RLIMIT_FSIZE, &limit), 0);
        fileLimitSet = true;
    }

    dm->addToQueue(req, url, target, Normal, "t", PackageFlags, QString());
    QTRY_VERIFY2_WITH_TIMEOUT(req->has("Error", "t"), trace().constData(), WaitMs);
    const int requests = server->requests().size();
    QTest::qWait(300);

    QCOMPARE(req->of("Error", "t").first().values.at(0).toInt(), int(DMErrorChecksumMismatch));
    QVERIFY(!req->has("Complete", "t"));
    QCOMPARE(server->requests().size(), requests);
    QCOMPARE(server->count("GET"), fault == "cache is a file" ? 0 : 1);
    QVERIFY(!QFile::exists(target));
    const QString line = QString("DownloadMgr-- Couldn't store %1 in %2: ").arg(url.toString(), partial);
    QVERIFY2(log.lines().filter(line).size() == 1, qPrintable(log.lines().join('\n')));
    QVERIFY2(log.lines().filter(line).first().contains(reason), qPrintable(log.lines().join('\n')));
    QVERIFY(log.lines().filter("device not open").isEmpty());
}

void tst_TransferFaults::redirects_data()
{
    QTest::addColumn<int>("status");
    for (int status : {301, 302, 303, 307, 308})
        QTest::newRow(qPrintable(QString::number(status))) << status;
}

// A redirected URL gives the file it points to; a broken transfer resumes against
// the final URL's answer.
void tst_TransferFaults::redirects()
{
    QFETCH(int, status);

    const QByteArray body = pattern(300000, 36);
    server->setFile("/real.bin", body);
    server->behaviour("/real.bin").etag = HttpTestServer::ETagNginx;
    server->behaviour("/real.bin").cutAfter = 100000;
    server->behaviour("/real.bin").cutCount = 1;
    HttpTestServer::Behaviour &b = server->behaviour("/old.bin");
    b.redirectStatus = status;
    b.redirectTo = server->url("/real.bin").toEncoded();
    const QUrl url = server->url("/old.bin");
    const QString target = dest("f.bin");

    dm->addToQueue(req, url, target, Normal, "t", PackageFlags, QString());
    QTRY_VERIFY2_WITH_TIMEOUT(req->has("Complete", "t") || req->has("Error", "t"), trace().constData(), WaitMs);

    QCOMPARE(req->sequence("t"), QString("AddedToQueue Progress Complete"));
    QCOMPARE(req->of("AddedToQueue").first().values.at(0).toULongLong(), qulonglong(body.size()));
    QCOMPARE(req->of("Complete").first().values.at(1).toString(), url.toString());
    QCOMPARE(readFile(target), body);
    QCOMPARE(server->rangesOf("/real.bin"), QList<QByteArray>({"", "bytes=100000-"}));
    // The redirected requests ask for no content coding either.
    for (const auto &r : server->requests())
        QCOMPARE(r.header("Accept-Encoding"), QByteArray("identity"));
}

// A server that answers a good HEAD and then 500 to every GET: the attempts go on
// without limit, but each waits longer than the last, and the error page is never
// taken for the file.
void tst_TransferFaults::failingGetsWait()
{
    server->setFile("/e", pattern(20000, 37));
    server->behaviour("/e").getStatus = 500;
    const QUrl url = server->url("/e");

    dm->addToQueue(req, url, dest("e"), Normal, "t", PackageFlags, QString());
    QTRY_VERIFY_WITH_TIMEOUT(server->count("GET") == 1, WaitMs);
    QTest::qWait(4000);
    const int gets = server->count("GET");
    QVERIFY2(gets >= 2 && gets <= 4, qPrintable(QString::number(gets)));
    QCOMPARE(server->count("HEAD"), 1);
    QVERIFY(!req->has("Progress", "t"));
    QCOMPARE(QFileInfo(DownloadTestAccess::partialFile(url, dest("e"))).size(), qint64(0));

    dm->cancelDownload(url);
    QTRY_VERIFY_WITH_TIMEOUT(req->has("Error", "t"), WaitMs);
    QCOMPARE(req->sequence("t"), QString("AddedToQueue Error"));
}

// The server goes away in mid-transfer and comes back a few seconds later: the engine
// keeps trying, with a growing delay and little CPU, and ends with the intact file.
void tst_TransferFaults::serverDownForAWhile()
{
    const QByteArray body = pattern(300000, 38);
    server->setFile("/d", body);
    server->behaviour("/d").stallAfter = 100000;
    server->behaviour("/d").stallCount = 1;
    const QUrl url = server->url("/d");
    const QString target = dest("d");
    const QString partial = DownloadTestAccess::partialFile(url, target);

    dm->addToQueue(req, url, target, Normal, "t", PackageFlags, QString());
    QTRY_COMPARE_WITH_TIMEOUT(QFileInfo(partial).size(), qint64(100000), WaitMs);
    const quint16 port = server->port();
    const double cpuBefore = cpuSeconds();
    server->stopListening();
    QTest::qWait(3000);
    const double cpu = cpuSeconds() - cpuBefore;
    QVERIFY2(cpu < 0.5, qPrintable(QString("%1 s of CPU while the server was down").arg(cpu)));
    QVERIFY(server->listen(port));

    QTRY_VERIFY2_WITH_TIMEOUT(completeWith("t", target, body), trace().constData(), WaitMs);
    QCOMPARE(req->sequence("t"), QString("AddedToQueue Progress Complete"));
    QCOMPARE(server->rangesOf("/d"), QList<QByteArray>({"", "bytes=100000-"}));
}

// Transfers cut at once leave closed connections that Qt may reuse: a resume probe
// that never reaches the server, even when sent again, ends its attempt like a broken
// transfer; the next attempt probes again and the download goes on.
void tst_TransferFaults::resumeProbeOnClosedConnections()
{
    const QByteArray body = pattern(200000, 40);
    server->setFile("/k", body);
    HttpTestServer::Behaviour &b = server->behaviour("/k");
    b.etag = HttpTestServer::ETagNginx;
    b.cutAfter = 50000;
    b.cutCount = 1;
    // The resume probe, Qt's own resend of it and the engine's meet closed connections.
    server->setRequestHook([this](const HttpTestServer::Request &r) {
        if (r.method == "HEAD" && server->count("HEAD") == 2)
            server->behaviour("/k").closeWithoutAnswer = 3;
    });
    const QString target = dest("k");

    dm->addToQueue(req, server->url("/k"), target, Normal, "t", PackageFlags, QString());
    QTRY_VERIFY2_WITH_TIMEOUT(req->has("Complete", "t") || req->has("Error", "t"), trace().constData(), WaitMs);

    QCOMPARE(req->sequence("t"), QString("AddedToQueue Progress Complete"));
    QCOMPARE(readFile(target), body);
    QCOMPARE(server->count("HEAD"), 5);
    QCOMPARE(server->rangesOf("/k"), QList<QByteArray>({"", "bytes=50000-"}));
}

void tst_TransferFaults::noContentLength_data()
{
    QTest::addColumn<bool>("chunked");
    QTest::addColumn<int>("cut");
    QTest::addColumn<bool>("contentRange");
    QTest::addColumn<QList<QByteArray>>("ranges");

    // The clean end is confirmed by a 416 to the byte after it, which names the length.
    QTest::newRow("chunked GET") << true << -1 << true << QList<QByteArray>({"", "bytes=120000-"});
    // The same 416 without "Content-Range": the file is taken without a stated length.
    QTest::newRow("chunked GET, 416 without length") << true << -1 << false
                                                     << QList<QByteArray>({"", "bytes=120000-"});
    // The part that resumes it names the length.
    QTest::newRow("chunked GET, cut once") << true << 50000 << true << QList<QByteArray>({"", "bytes=50000-"});
    QTest::newRow("length on the GET only") << false << -1 << true << QList<QByteArray>({""});
}

// No "Content-Length" on the HEAD and an ETag that is no MD5: a GET whose body ended
// cleanly is the file once a length an answer states, or a 416 to the byte after it,
// confirms its end; one that broke resumes.
void tst_TransferFaults::noContentLength()
{
    QFETCH(bool, chunked);
    QFETCH(int, cut);
    QFETCH(bool, contentRange);
    QFETCH(QList<QByteArray>, ranges);

    LogCapture log;
    const QByteArray body = pattern(120000, 39);
    server->setFile("/c", body);
    HttpTestServer::Behaviour &b = server->behaviour("/c");
    b.contentLengthOnHead = false;
    b.etag = HttpTestServer::ETagNginx;
    b.chunked = chunked;
    b.cutAfter = cut;
    b.cutCount = 1;
    b.contentRange = contentRange;
    const QUrl url = server->url("/c");
    const QString target = dest("c");

    dm->addToQueue(req, url, target, Normal, "t", PackageFlags, QString());
    QTRY_VERIFY2_WITH_TIMEOUT(req->has("Complete", "t") || req->has("Error", "t"), trace().constData(), WaitMs);

    QCOMPARE(req->sequence("t"), QString("AddedToQueue Progress Complete"));
    QCOMPARE(req->of("AddedToQueue").first().values.at(0).toULongLong(), 0ULL);
    QCOMPARE(readFile(target), body);
    QCOMPARE(server->rangesOf("/c"), ranges);
    const QString line = QString("DownloadMgr-- %1 came with no length. Taken as its 120000 bytes: the server has "
                                 "nothing past them.").arg(url.toString());
    QCOMPARE(log.contains(line), !contentRange);
}

void tst_TransferFaults::partThatIsNotTheRest_data()
{
    QTest::addColumn<qint64>("partFrom");
    QTest::addColumn<bool>("contentRange");
    QTest::addColumn<qint64>("partLength");

    QTest::newRow("the file's start, said so") << qint64(0) << true << qint64(-1);
    QTest::newRow("the file's start, no Content-Range") << qint64(0) << false << qint64(-1);
    QTest::newRow("no Content-Range") << qint64(-1) << false << qint64(-1);
    QTest::newRow("another complete length") << qint64(-1) << true << qint64(120000);
}

// A ranged GET answered 206 with a part that is not the rest of the partial file: it
// starts elsewhere, cannot be placed, or belongs to a file of another size. The partial
// file is dropped and the file fetched again from zero, as after a 416. The ETag is no
// MD5, so only the size test would judge the joined file.
void tst_TransferFaults::partThatIsNotTheRest()
{
    QFETCH(qint64, partFrom);
    QFETCH(bool, contentRange);
    QFETCH(qint64, partLength);

    LogCapture log;
    const QByteArray body = pattern(100000, 41);
    server->setFile("/p", body);
    HttpTestServer::Behaviour &b = server->behaviour("/p");
    b.etag = HttpTestServer::ETagNginx;
    b.cutAfter = 50000;
    b.cutCount = 1;
    b.partFrom = partFrom;
    b.contentRange = contentRange;
    b.partLength = partLength;
    const QUrl url = server->url("/p");
    const QString target = dest("p");

    dm->addToQueue(req, url, target, Normal, "t", PackageFlags, QString());
    QTRY_VERIFY2_WITH_TIMEOUT(req->has("Complete", "t") || req->has("Error", "t"), trace().constData(), WaitMs);

    QCOMPARE(req->sequence("t"), QString("AddedToQueue Progress Complete"));
    QVERIFY2(readFile(target) == body, trace().constData());
    QCOMPARE(server->rangesOf("/p"), QList<QByteArray>({"", "bytes=50000-", ""}));
    QVERIFY2(log.contains(QString("DownloadMgr-- %1 answered the range from 50000 with another part. Starting again "
                                  "from zero.").arg(url.toString())),
             qPrintable(log.lines().join('\n')));
    QVERIFY(!QFile::exists(DownloadTestAccess::partialFile(url, target)));
}

void tst_TransferFaults::answersStateTheLength_data()
{
    QTest::addColumn<HttpTestServer::Behaviour>("behaviour");
    QTest::addColumn<QList<QByteArray>>("ranges"); // empty: not compared

    // A 60,000-byte file, its HEAD without "Content-Length", its GETs chunked: only a
    // part's Content-Range or a 416 tells its length. The first GET is cut at 30,000.
    HttpTestServer::Behaviour b;
    b.etag = HttpTestServer::ETagNginx;
    b.contentLengthOnHead = false;
    b.chunked = true;
    b.cutAfter = 30000;
    b.cutCount = 1;
    const QByteArray r0 = "", r30 = "bytes=30000-", r60 = "bytes=60000-";

    // A part that says it ends before the file does continues where it stops.
    HttpTestServer::Behaviour r = b;
    r.partLimit = 10000;
    QTest::newRow("short parts that say so") << r << QList<QByteArray>({r0, r30, "bytes=40000-", "bytes=50000-"});
    // A part whose body goes past its range, to the file's end and past it: the file
    // is fetched again from zero, and its clean end confirmed.
    r = b;
    r.partBody = 40000;
    QTest::newRow("a part longer than its range") << r << QList<QByteArray>({r0, r30, r0, r60});
    r.partLimit = 10000;
    r.partBody = 20000;
    QTest::newRow("a part longer than its range, within the file") << r << QList<QByteArray>({r0, r30, r0, r60});
    // A part whose body stops before its range ends is no end of the file.
    r = b;
    r.partBody = 20000;
    QTest::newRow("a part shorter than its range")
        << r << QList<QByteArray>({r0, r30, "bytes=50000-", r0, r60});
    // Successes that are not the file's bytes: the range is given up, and the GET from
    // zero tells the length (a 416 could not: the range would get the same answer).
    r = b;
    r.chunked = false;
    r.rangedStatus = 203;
    QTest::newRow("203 to the range, with the whole file") << r << QList<QByteArray>({r0, r30, r0});
    r.rangedStatus = 204;
    QTest::newRow("204 to the range") << r << QList<QByteArray>({r0, r30, r0});
    // Qt reports many of these cut bodies as ended without error.
    r = b;
    r.cutAfter = 1000;
    r.cutCount = -1;
    QTest::newRow("every GET cut after 1,000 bytes") << r << QList<QByteArray>();
    // A plain GET answered with the first half, and a HEAD that gives the length: the
    // validator keeps the file's length, not the part's, and the range follows.
    r = b;
    r.contentLengthOnHead = true;
    r.chunked = false;
    r.cutAfter = -1;
    r.plainGetPart = true;
    r.partLimit = 30000;
    QTest::newRow("plain GETs answered with the first half") << r << QList<QByteArray>({r0, r30});
}

// Whatever the parts and ends, the download ends with the server's file, never with one
// of another length.
void tst_TransferFaults::answersStateTheLength()
{
    QFETCH(HttpTestServer::Behaviour, behaviour);
    QFETCH(QList<QByteArray>, ranges);

    const QByteArray body = pattern(60000, 42);
    server->setFile("/a", body);
    server->setBehaviour("/a", behaviour);
    const QString target = dest("a");

    dm->addToQueue(req, server->url("/a"), target, Normal, "t", PackageFlags, QString());
    QTRY_VERIFY2_WITH_TIMEOUT(req->has("Complete", "t") || req->has("Error", "t"), trace().constData(), WaitMs);

    QCOMPARE(req->sequence("t"), QString("AddedToQueue Progress Complete"));
    QVERIFY2(readFile(target) == body, trace().constData());
    if (!ranges.isEmpty())
        QCOMPARE(server->rangesOf("/a"), ranges);
}

void tst_TransferFaults::sameEndEveryAttempt_data()
{
    QTest::addColumn<HttpTestServer::Behaviour>("behaviour");
    QTest::addColumn<int>("size");

    // A stale cache in front of the server: the HEAD announces 100,000 bytes, every GET
    // brings the 80,000 of an older file.
    HttpTestServer::Behaviour b;
    b.announcedLength = 100000;
    b.etag = HttpTestServer::ETagNginx;
    QTest::newRow("HEAD announces more than the GETs bring") << b << 80000;
    b.etag = HttpTestServer::ETagNone;
    b.lastModified = false;
    QTest::newRow("HEAD announces more than the GETs bring, no validator") << b << 80000;
    // Every plain GET answered "206 bytes 0-49999/100000"; nothing to resume with.
    b = HttpTestServer::Behaviour();
    b.etag = HttpTestServer::ETagNone;
    b.lastModified = false;
    b.plainGetPart = true;
    b.partLimit = 50000;
    QTest::newRow("plain GETs answered with the first half, no validator") << b << 100000;
}

// Attempts that end where the one before ended, again and again: each next one waits
// longer, the log says why once, and the download is never reported complete.
void tst_TransferFaults::sameEndEveryAttempt()
{
    QFETCH(HttpTestServer::Behaviour, behaviour);
    QFETCH(int, size);

    LogCapture log;
    server->setFile("/s", pattern(size, 43));
    server->setBehaviour("/s", behaviour);
    const QUrl url = server->url("/s");

    dm->addToQueue(req, url, dest("s"), Normal, "t", PackageFlags, QString());
    QTRY_VERIFY_WITH_TIMEOUT(server->count("GET") >= 2, WaitMs);
    QTest::qWait(3000);

    const int gets = server->count("GET");
    QVERIFY2(gets <= 5, trace().constData());
    QVERIFY2(server->count("HEAD") <= gets + 1, trace().constData());
    QCOMPARE(req->sequence("t"), QString("AddedToQueue Progress"));
    const QString line = QString("%1 ended at byte %2, no further than the attempt before it. Waiting longer "
                                 "before each next attempt.").arg(url.toString()).arg(size == 80000 ? 80000 : 50000);
    QVERIFY2(log.lines().filter(line).size() == 1, qPrintable(log.lines().join('\n')));
    dm->cancelDownload(url);
    QTRY_VERIFY_WITH_TIMEOUT(req->has("Error", "t"), WaitMs);
}

void tst_TransferFaults::bodyPastItsEnd_data()
{
    QTest::addColumn<int>("cut");
    QTest::newRow("a whole file (200) that goes on") << -1;
    QTest::newRow("a part (206 bytes 50000-99999/100000) that goes on") << 50000;
}

// A body that goes on past the length it was told is stopped there: nothing past it is
// kept, the partial file never outgrows the file, and the attempt waits like a failed
// size test.
void tst_TransferFaults::bodyPastItsEnd()
{
    QFETCH(int, cut);

    LogCapture log;
    server->setFile("/b", pattern(100000, 44));
    HttpTestServer::Behaviour &b = server->behaviour("/b");
    b.endless = true;
    b.bytesPerSecond = 4000000; // bounds what the code before this rule wrote
    b.cutAfter = cut;
    b.cutCount = 1;
    const QUrl url = server->url("/b");
    const QString partial = DownloadTestAccess::partialFile(url, dest("b"));
    qint64 largest = 0;
    QTimer sampler;
    connect(&sampler, &QTimer::timeout, [&] { largest = qMax(largest, QFileInfo(partial).size()); });
    sampler.start(5);

    dm->addToQueue(req, url, dest("b"), Normal, "t", PackageFlags, QString());
    QTRY_VERIFY2_WITH_TIMEOUT(server->count("GET") >= 3, trace().constData(), WaitMs);
    QTest::qWait(1000);

    QCOMPARE(req->sequence("t"), QString("AddedToQueue Progress"));
    QVERIFY2(largest <= 100000, qPrintable(QString::number(largest)));
    QVERIFY2(server->bodyBytesSent() < 2000000, qPrintable(QString::number(server->bodyBytesSent())));
    QVERIFY2(server->count("GET") <= 5, trace().constData());
    QVERIFY2(log.contains(QString("DownloadMgr-- %1 didn't have correct size (100000). Requeuing.").arg(url.toString())),
             qPrintable(log.lines().join('\n')));
    dm->cancelDownload(url);
    QTRY_VERIFY_WITH_TIMEOUT(req->has("Error", "t"), WaitMs);
}

void tst_TransferFaults::emptyFile_data()
{
    QTest::addColumn<HttpTestServer::Behaviour>("behaviour");
    QTest::addColumn<int>("size");
    QTest::addColumn<QList<QByteArray>>("ranges");

    // An ETag that is no MD5: only the length judges the file.
    HttpTestServer::Behaviour b;
    b.etag = HttpTestServer::ETagNginx;
    QTest::newRow("HEAD and GET state 0") << b << 0 << QList<QByteArray>({""});
    b.contentLengthOnHead = false;
    QTest::newRow("the GET alone states 0") << b << 0 << QList<QByteArray>({""});
    // A 0 on the HEAD alone, and an empty body without a length: the HEAD may state 0
    // for every file, so the end is confirmed, here by a 416 to the first byte.
    b.contentLengthOnHead = true;
    b.chunked = true;
    QTest::newRow("the HEAD states 0, an empty chunked GET") << b << 0 << QList<QByteArray>({"", "bytes=0-"});
    // A HEAD that states 0 for a file that is not empty: the GET's length counts.
    b = HttpTestServer::Behaviour();
    b.etag = HttpTestServer::ETagNginx;
    b.announcedLength = 0;
    QTest::newRow("the HEAD states 0, the GET 5000") << b << 5000 << QList<QByteArray>({""});
    // And with a chunked GET the end of the 5,000 bytes is confirmed.
    b.chunked = true;
    QTest::newRow("the HEAD states 0, a chunked GET of 5000") << b << 5000
                                                               << QList<QByteArray>({"", "bytes=5000-"});
    // A GET without a length whose connection closes before the first byte ends cleanly
    // and empty: that end is confirmed, and the answer to the first byte (the whole
    // file, again without a length) is the file once the byte after it is confirmed.
    b.chunked = false;
    b.untilClose = true;
    b.cutAfter = 0;
    b.cutCount = 1;
    QTest::newRow("the HEAD states 0, a GET without length closed before its first byte")
        << b << 5000 << QList<QByteArray>({"", "bytes=0-", "bytes=5000-"});
}

// A length of 0 that a GET states is a length: an empty body that matches it is the
// file, at once, on the first GET. A 0 that only the HEAD states is confirmed as a
// missing length is.
void tst_TransferFaults::emptyFile()
{
    QFETCH(HttpTestServer::Behaviour, behaviour);
    QFETCH(int, size);
    QFETCH(QList<QByteArray>, ranges);

    const QByteArray body = pattern(size, 45);
    server->setFile("/e", body);
    server->setBehaviour("/e", behaviour);
    const QString target = dest("e");

    dm->addToQueue(req, server->url("/e"), target, Normal, "t", PackageFlags, QString());
    QTRY_VERIFY2_WITH_TIMEOUT(req->has("Complete", "t") || req->has("Error", "t"), trace().constData(), WaitMs);

    QVERIFY2(req->has("Complete", "t"), trace().constData());
    QCOMPARE(req->of("AddedToQueue").first().values.at(0).toULongLong(), 0ULL);
    QVERIFY(QFileInfo(target).isFile());
    QCOMPARE(readFile(target), body);
    QCOMPARE(server->rangesOf("/e"), ranges);
}

void tst_TransferFaults::furtherEachRestart_data()
{
    QTest::addColumn<HttpTestServer::Behaviour>("behaviour");

    // The HEAD announces 100,000 bytes; the n-th GET brings 1,000 + n of them and ends
    // cleanly, stating that length. Each attempt ends further than the one before, but
    // none of its bytes are kept: the next one starts from zero.
    HttpTestServer::Behaviour b;
    b.announcedLength = 100000;
    b.etag = HttpTestServer::ETagCustom;
    b.customETag = "\"v1\"";
    // The probe finds the partial file's kept length other than the HEAD's.
    QTest::newRow("the GETs state a length of their own") << b;
    // Without a validator a partial file cannot be continued.
    b.etag = HttpTestServer::ETagNone;
    b.lastModified = false;
    QTest::newRow("no validator") << b;
    // A ranged GET at once (an MD5 and a size), answered with the whole of the shorter
    // file, chunked.
    b.etag = HttpTestServer::ETagCustom;
    b.customETag = "\"0123456789abcdef0123456789abcdef:100000\"";
    b.lastModified = true;
    b.honourRange = false;
    b.chunked = true;
    QTest::newRow("the server ignores Range") << b;
}

// Attempts that each end further but whose partial file is then thrown away make no
// progress: each next one waits longer, the log says why once, and the download never
// completes.
void tst_TransferFaults::furtherEachRestart()
{
    QFETCH(HttpTestServer::Behaviour, behaviour);

    LogCapture log;
    const QDateTime modified = QDateTime::currentDateTimeUtc().addSecs(-3600);
    int gets = 0;
    server->setFile("/r", pattern(1000, 46), modified);
    server->setBehaviour("/r", behaviour);
    server->setRequestHook([&](const HttpTestServer::Request &r) {
        if (r.method == "GET")
            server->setFile("/r", pattern(1000 + ++gets, 46), modified);
    });
    const QUrl url = server->url("/r");

    dm->addToQueue(req, url, dest("r"), Normal, "t", PackageFlags, QString());
    QTRY_VERIFY_WITH_TIMEOUT(server->count("GET") >= 2, WaitMs);
    QTest::qWait(4000);

    QVERIFY2(server->count("GET") <= 6, trace().constData());
    QVERIFY2(server->count("HEAD") <= 7, trace().constData());
    QCOMPARE(req->sequence("t").remove(" Progress"), QString("AddedToQueue"));
    const QString line = QString("%1: the partial file cannot be continued; its bytes are fetched again from zero. "
                                 "Waiting longer before each next attempt.").arg(url.toString());
    QVERIFY2(log.lines().filter(line).size() == 1, qPrintable(log.lines().join('\n')));
    dm->cancelDownload(url);
    QTRY_VERIFY_WITH_TIMEOUT(req->has("Error", "t"), WaitMs);
    server->setRequestHook(nullptr);
}

void tst_TransferFaults::versionsChangeBetweenRequests_data()
{
    QTest::addColumn<HttpTestServer::Behaviour>("behaviour");
    QTest::addColumn<bool>("newEachTime"); // a new version on every answer, or two in turn
    QTest::addColumn<int>("shortSize");    // the length of every second version

    // Two mirrors behind a balancer that takes them in turn, one with a newer, shorter
    // file: every HEAD reaches the one, every GET the other. Each answer is right for
    // the file it serves.
    HttpTestServer::Behaviour b;
    b.etag = HttpTestServer::ETagNginx;
    QTest::newRow("two versions in turn") << b << false << 60000;
    // A new ETag on every answer, and a new file behind it.
    b.etag = HttpTestServer::ETagCustom;
    QTest::newRow("a new version on every answer") << b << true << 60000;
    // The same length every time, and every GET cut at 30,000 bytes.
    b.cutAfter = 30000;
    b.cutCount = -1;
    QTest::newRow("a new version on every answer, every GET cut") << b << true << 100000;
}

// A server whose file changes between any two requests: the first change starts the
// download again from zero at once; after a later one an attempt that keeps no more
// bytes than an attempt before it waits as one without progress, longer each time, and
// the log says why once. The download never fails on this account, and completes once
// the server keeps to one version.
void tst_TransferFaults::versionsChangeBetweenRequests()
{
    QFETCH(HttpTestServer::Behaviour, behaviour);
    QFETCH(bool, newEachTime);
    QFETCH(int, shortSize);

    LogCapture log;
    const QDateTime modified = QDateTime::currentDateTimeUtc().addSecs(-3600);
    const QByteArray settled = pattern(100000, 47);
    server->setBehaviour("/v", behaviour);
    server->setFile("/v", settled, modified);
    QElapsedTimer clock;
    clock.start();
    QList<qint64> getTimes;
    server->setRequestHook([&](const HttpTestServer::Request &r) {
        if (r.method == "GET")
            getTimes << clock.elapsed();
        // The n-th request's answer: an odd one the long version, an even one the short.
        const int n = server->requests().size();
        const int version = newEachTime ? n : 2 - n % 2;
        const int size = n % 2 ? 100000 : shortSize;
        server->behaviour("/v").customETag = "\"v" + QByteArray::number(version) + '"';
        server->setFile("/v", pattern(size, 47 + version), modified.addSecs(version));
    });
    const QUrl url = server->url("/v");
    const QString target = dest("v");

    dm->addToQueue(req, url, target, Normal, "t", PackageFlags, QString());
    QTRY_VERIFY2_WITH_TIMEOUT(getTimes.size() >= 3, trace().constData(), WaitMs);
    QTest::qWait(3500);

    // At once after the first change, then after 1 s and 2 s.
    QVERIFY2(getTimes.size() >= 4 && getTimes.size() <= 5, trace().constData());
    for (int i = 3; i < getTimes.size(); ++i)
        QVERIFY2(getTimes.at(i) - getTimes.at(i - 1) >= (1000 << (i - 3)) - 20, trace().constData());
    QCOMPARE(req->sequence("t").remove(" Progress"), QString("AddedToQueue"));
    const QString line = QString("%1 changed on the server again. Waiting longer before each next attempt.")
                             .arg(url.toString());
    QVERIFY2(log.count(line) == 1, qPrintable(log.lines().join('\n')));

    // The server keeps to one version from now on.
    server->setRequestHook(nullptr);
    server->behaviour("/v").cutCount = 0;
    server->behaviour("/v").customETag = "\"settled\"";
    server->setFile("/v", settled, modified);
    QTRY_VERIFY2_WITH_TIMEOUT(req->has("Complete", "t") || req->has("Error", "t"), trace().constData(), WaitMs);
    QCOMPARE(req->sequence("t").remove(" Progress"), QString("AddedToQueue Complete"));
    QVERIFY2(readFile(target) == settled, trace().constData());
}

QTEST_GUILESS_MAIN(tst_TransferFaults)
#include "tst_transferfaults.moc"
