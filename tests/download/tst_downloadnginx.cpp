// The download engine against nginx from the system, started on a free loopback port
// with a configuration of its own: nginx's own ETag (not an MD5, so the size test
// decides), an MD5 ETag set with add_header, Range answers, a 404, a server stopped
// in mid-transfer, a file changed between two engine lifetimes, content coding (gzip
// on for the file's type, a file stored coded) and a file of 2.5 GB.

#include "downloadtestaccess.h"
#include "downloadtestcase.h"
#include "logcapture.h"
#include "nginxserver.h"
#include "qvkdownload.h"
#include "requester.h"

#include <QProcess>
#include <QtTest>

namespace {

const int WaitMs = 20000;
const int FileSize = 2 * 1024 * 1024;
const DMNotificationFlags PackageFlags = NotifyComplete | NotifyError | NotifyProgress | NotifyAddedToQueue;

QString md5Of(const QByteArray &data)
{
    return QCryptographicHash::hash(data, QCryptographicHash::Md5).toHex();
}

// data in gzip form, made by the system's gzip.
QByteArray gzipped(const QByteArray &data)
{
    QProcess gzip;
    gzip.start("gzip", {"-c", "-n"});
    if (!gzip.waitForStarted(5000))
        return QByteArray();
    gzip.write(data);
    gzip.closeWriteChannel();
    gzip.waitForFinished(10000);
    return gzip.readAllStandardOutput();
}

} // namespace

class tst_DownloadNginx : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void probeAndFetch_data();
    void probeAndFetch();
    void notFound();
    void resumeAfterCut();
    void serverGoneBeforeResumeProbe();
    void laterEngine_data();
    void laterEngine();
    void contentCoding_data();
    void contentCoding();
    void largeFile();
    void emptyFile();
    void mirrorsInTurn();

private:
    void writeFile(const QString &name, const QByteArray &data);
    // Access log lines of one path.
    QStringList logOf(const QString &path) const;

    QTemporaryDir root;
    QTemporaryDir targets;
    NginxServer *nginx = nullptr;
    QVKDownload *dm = nullptr;
    Requester *req = nullptr;
};

void tst_DownloadNginx::writeFile(const QString &name, const QByteArray &data)
{
    QDir(root.path()).mkpath(QFileInfo(name).path());
    QFile f(root.filePath(name));
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(f.write(data), qint64(data.size()));
}

QStringList tst_DownloadNginx::logOf(const QString &path) const
{
    QStringList lines;
    for (const QString &line : nginx->accessLog()) {
        if (line.section(' ', 1, 1) == path)
            lines << line;
    }
    return lines;
}

void tst_DownloadNginx::initTestCase()
{
    QVERIFY(root.isValid() && targets.isValid());
    const QByteArray md5Body = DownloadTestCase::pattern(FileSize, 21);
    const QByteArray slowMd5Body = DownloadTestCase::pattern(FileSize, 22);
    writeFile("plain.bin", DownloadTestCase::pattern(FileSize, 20));
    writeFile("md5.bin", md5Body);
    writeFile("slow/md5.bin", slowMd5Body);
    for (const char *name : {"slow/gone.bin", "slow/same.bin", "slow/changed.bin", "slow/older.bin", "gzip/cut.bin"})
        writeFile(name, DownloadTestCase::pattern(FileSize, qHash(QByteArray(name)) % 100 + 30));
    writeFile("empty.bin", QByteArray());
    writeFile("coded/stored.bin", gzipped(DownloadTestCase::pattern(200000, 23).toHex()));

    const auto md5Tag = [](const QByteArray &body) {
        return QString("'\"%1:%2\"'").arg(md5Of(body)).arg(body.size());
    };
    nginx = new NginxServer(root.path());
    nginx->setServerExtra(QString(
        "        location = /md5.bin { etag off; add_header ETag %1; }\n"
        "        location /slow/ { limit_rate 512k; }\n"
        "        location /big/ { limit_rate 4m; }\n"
        "        location = /slow/md5.bin { limit_rate 512k; etag off; add_header ETag %2; }\n"
        "        location /gzip/ { limit_rate 512k; gzip on; gzip_types application/octet-stream; "
        "gzip_min_length 1; }\n"
        "        location /coded/ { add_header Content-Encoding gzip; }\n")
                              .arg(md5Tag(md5Body), md5Tag(slowMd5Body)));
    QString error;
    if (!nginx->start(&error))
        QFAIL(qPrintable(error)); // a missing nginx fails the suite
}

void tst_DownloadNginx::init()
{
    if (!nginx->isRunning())
        QVERIFY(nginx->start(nullptr));
    dm = QVKDownload::instance();
    req = new Requester;
}

void tst_DownloadNginx::cleanup()
{
    delete dm;
    dm = nullptr;
    delete req;
    req = nullptr;
}

void tst_DownloadNginx::cleanupTestCase()
{
    delete nginx; // stops it by its PID
    nginx = nullptr;
}

void tst_DownloadNginx::probeAndFetch_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("md5Counts");

    QTest::newRow("nginx ETag: size test") << "/plain.bin" << false;
    QTest::newRow("MD5 ETag by add_header") << "/md5.bin" << true;
}

// A fresh download, then the same request again: with an MD5 ETag the file at the
// destination is recognised after the HEAD alone.
void tst_DownloadNginx::probeAndFetch()
{
    QFETCH(QString, path);
    QFETCH(bool, md5Counts);

    const QString target = targets.filePath(path.mid(1));
    const QByteArray body = DownloadTestCase::readFile(root.filePath(path.mid(1)));
    dm->addToQueue(req, nginx->url(path), target, Normal, "1", PackageFlags, QString());
    QTRY_VERIFY_WITH_TIMEOUT(req->has("Complete", "1"), WaitMs);
    QCOMPARE(req->sequence("1"), QString("AddedToQueue Progress Complete"));
    QCOMPARE(req->of("AddedToQueue").first().values.at(0).toULongLong(), qulonglong(FileSize));
    QCOMPARE(DownloadTestCase::readFile(target), body);

    dm->addToQueue(req, nginx->url(path), target, Normal, "2", PackageFlags, QString());
    QTRY_VERIFY_WITH_TIMEOUT(req->has("Complete", "2"), WaitMs);
    QCOMPARE(req->sequence("2"), md5Counts ? QString("Complete") : QString("AddedToQueue Progress Complete"));
    QCOMPARE(DownloadTestCase::readFile(target), body);

    const QString get = QString("GET %1 \"-\" 200 %2").arg(path).arg(FileSize);
    const QString head = QString("HEAD %1 \"-\" 200 0").arg(path);
    QStringList expected{head, get, head};
    if (!md5Counts)
        expected << get;
    QTRY_COMPARE(logOf(path), expected);
}

void tst_DownloadNginx::notFound()
{
    dm->addToQueue(req, nginx->url("/missing.bin"), targets.filePath("missing.bin"), Normal, "t",
                   PackageFlags, QString());
    QTRY_VERIFY_WITH_TIMEOUT(req->has("Error", "t"), WaitMs);
    QCOMPARE(req->sequence("t"), QString("Error"));
    QCOMPARE(req->of("Error").first().values.at(0).toInt(), int(DMErrorHeadFailed));
    QTRY_COMPARE(logOf("/missing.bin"), QStringList({"HEAD /missing.bin \"-\" 404 0"}));
}

// nginx sends a rate-limited body's first second at once: the partial files below
// pass 300000 bytes with the first burst, well before the end.

// nginx stopped in mid-transfer and started again: with an MD5 ETag the engine
// resumes with a ranged GET at once and retries until the server answers.
void tst_DownloadNginx::resumeAfterCut()
{
    const QString target = targets.filePath("slow-md5.bin");
    const QUrl url = nginx->url("/slow/md5.bin");
    const QString partial = DownloadTestAccess::partialFile(url, target);
    dm->addToQueue(req, url, target, Normal, "t", PackageFlags, QString());
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(partial).size() > 300000, WaitMs);
    nginx->stop();
    QVERIFY(nginx->start(nullptr));

    QTRY_VERIFY_WITH_TIMEOUT(req->has("Complete", "t"), WaitMs);
    QCOMPARE(req->sequence("t"), QString("AddedToQueue Progress Complete"));
    QCOMPARE(DownloadTestCase::readFile(target), DownloadTestCase::readFile(root.filePath("slow/md5.bin")));
    const QStringList log = logOf("/slow/md5.bin");
    QCOMPARE(log.filter("HEAD").size(), 1);
    const QStringList resumed = log.filter(QRegularExpression("^GET \\S+ \"bytes=\\d+-\" 206 "));
    QCOMPARE(resumed.size(), 1);
    const qint64 offset = resumed.first().section('"', 1, 1).mid(6).chopped(1).toLongLong();
    QCOMPARE(resumed.first().section(' ', 4).toLongLong(), FileSize - offset);
}

// Without a usable MD5 a resume probes first; a server that is gone by then ends the
// download with codes 1 and 2, and the partial file stays for a later request.
void tst_DownloadNginx::serverGoneBeforeResumeProbe()
{
    const QString target = targets.filePath("gone.bin");
    const QUrl url = nginx->url("/slow/gone.bin");
    const QString partial = DownloadTestAccess::partialFile(url, target);
    dm->addToQueue(req, url, target, Normal, "t", PackageFlags, QString());
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(partial).size() > 300000, WaitMs);
    nginx->stop();

    QTRY_COMPARE_WITH_TIMEOUT(req->count("Error", "t"), 2, WaitMs);
    QCOMPARE(req->sequence("t"), QString("AddedToQueue Progress Error Error"));
    QCOMPARE(req->of("Error").at(0).values.at(0).toInt(), int(DMErrorHeadFailed));
    QCOMPARE(req->of("Error").at(1).values.at(0).toInt(), int(DMErrorCancelled));
    QVERIFY(QFileInfo(partial).size() > 300000);

    // Requested again later, it resumes from that partial file.
    QVERIFY(nginx->start(nullptr));
    const qint64 held = QFileInfo(partial).size();
    dm->addToQueue(req, url, target, Normal, "again", PackageFlags, QString());
    QTRY_VERIFY_WITH_TIMEOUT(req->has("Complete", "again"), WaitMs);
    QCOMPARE(DownloadTestCase::readFile(target), DownloadTestCase::readFile(root.filePath("slow/gone.bin")));
    QVERIFY(logOf("/slow/gone.bin").last().startsWith(QString("GET /slow/gone.bin \"bytes=%1-\" 206").arg(held)));
}

void tst_DownloadNginx::laterEngine_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("change"); // 0: none; else the new file's time from now, in seconds

    QTest::newRow("unchanged: resumed") << "same.bin" << 0;
    QTest::newRow("changed on the server: from zero") << "changed.bin" << 60;
    // Same size, dated before the partial file: only nginx's ETag tells.
    QTest::newRow("replaced by an older file: from zero") << "older.bin" << -3600;
}

// A partial file left by an earlier engine: a later one resumes it with nginx's Range
// answer, unless the file on the server is newer or another one.
void tst_DownloadNginx::laterEngine()
{
    QFETCH(QString, name);
    QFETCH(int, change);

    const QString path = "/slow/" + name;
    const QString target = targets.filePath(name);
    const QUrl url = nginx->url(path);
    const QString partial = DownloadTestAccess::partialFile(url, target);
    dm->addToQueue(req, url, target, Normal, "t", PackageFlags, QString());
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(partial).size() > 300000, WaitMs);
    delete dm;
    dm = nullptr;
    const qint64 held = QFileInfo(partial).size();

    if (change) {
        writeFile("slow/" + name, DownloadTestCase::pattern(change > 0 ? FileSize - 1000 : FileSize, 99));
        QFile f(root.filePath("slow/" + name));
        QVERIFY(f.open(QIODevice::ReadWrite));
        QVERIFY(f.setFileTime(QDateTime::currentDateTimeUtc().addSecs(change), QFileDevice::FileModificationTime));
    }
    dm = QVKDownload::instance();
    dm->addToQueue(req, url, target, Normal, "t2", PackageFlags, QString());
    QTRY_VERIFY_WITH_TIMEOUT(req->has("Complete", "t2"), WaitMs);

    QCOMPARE(DownloadTestCase::readFile(target), DownloadTestCase::readFile(root.filePath("slow/" + name)));
    const QString last = logOf(path).last();
    if (change)
        QVERIFY2(last.startsWith(QString("GET %1 \"-\" 200").arg(path)), qPrintable(last));
    else
        QVERIFY2(last.startsWith(QString("GET %1 \"bytes=%2-\" 206").arg(path).arg(held)), qPrintable(last));
}

void tst_DownloadNginx::contentCoding_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("cut");

    // nginx would answer a request that accepts gzip with a coded body, no length, a
    // weak ETag and the whole body for a range.
    QTest::newRow("gzip on for the file's type, cut and resumed") << "/gzip/cut.bin" << true;
    // The file is the coded bytes; its size and ETag count them.
    QTest::newRow("stored with Content-Encoding: gzip") << "/coded/stored.bin" << false;
}

// The engine asks for the bytes as the server stores them and writes exactly those:
// the file at the destination is the served file, its size announced, and a broken
// transfer resumes with a part (206).
void tst_DownloadNginx::contentCoding()
{
    QFETCH(QString, path);
    QFETCH(bool, cut);

    const QByteArray served = DownloadTestCase::readFile(root.filePath(path.mid(1)));
    QVERIFY(served.size() > 100000);
    const QString target = targets.filePath(path.section('/', -1));
    const QUrl url = nginx->url(path);
    const QString partial = DownloadTestAccess::partialFile(url, target);
    qint64 held = 0;
    if (cut) {
        dm->addToQueue(req, url, target, Normal, "first", PackageFlags, QString());
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(partial).size() > 300000, WaitMs);
        delete dm;
        dm = QVKDownload::instance();
        held = QFileInfo(partial).size();
    }
    dm->addToQueue(req, url, target, Normal, "t", PackageFlags, QString());
    QTRY_VERIFY_WITH_TIMEOUT(req->has("Complete", "t") || req->has("Error", "t"), WaitMs);

    QCOMPARE(req->sequence("t"), QString("AddedToQueue Progress Complete"));
    QCOMPARE(req->of("AddedToQueue", "t").first().values.at(0).toULongLong(), qulonglong(served.size()));
    QCOMPARE(DownloadTestCase::readFile(target).size(), served.size());
    QVERIFY(DownloadTestCase::readFile(target) == served);
    const QString last = logOf(path).last();
    if (cut)
        QVERIFY2(last.startsWith(QString("GET %1 \"bytes=%2-\" 206 %3").arg(path).arg(held).arg(served.size() - held)),
                 qPrintable(last));
    else
        QVERIFY2(last == QString("GET %1 \"-\" 200 %2").arg(path).arg(served.size()), qPrintable(last));
}

// A file of 2.5 GB (sparse on both sides): its size is announced whole, and a resume
// past 2 GiB asks for the right offset and counts its progress in 64 bits. The test
// stops after a few MB of each transfer.
void tst_DownloadNginx::largeFile()
{
    const qint64 size = 2500000000LL;
    const qint64 held = 2200000000LL;
    QDir(root.path()).mkpath("big");
    QFile served(root.filePath("big/large.bin"));
    QVERIFY(served.open(QIODevice::WriteOnly) && served.resize(size));
    served.close();
    const QUrl url = nginx->url("/big/large.bin");
    const QString target = targets.filePath("large.bin");
    const QString partial = DownloadTestAccess::partialFile(url, target);

    dm->addToQueue(req, url, target, Normal, "t", PackageFlags, QString());
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(partial).size() > 1000000, WaitMs);
    QCOMPARE(req->of("AddedToQueue", "t").first().values.at(0).toULongLong(), qulonglong(size));
    delete dm;
    dm = nullptr;

    // An earlier transfer that got past 2 GiB (the served file is all zeros too).
    QFile cut(partial);
    QVERIFY(cut.open(QIODevice::ReadWrite) && cut.resize(held));
    cut.close();
    dm = QVKDownload::instance();
    dm->addToQueue(req, url, target, Normal, "t2", PackageFlags, QString());
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(partial).size() > held + 1000000, WaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(req->has("Progress", "t2"), WaitMs);
    const auto first = req->of("Progress", "t2").first().values;
    QVERIFY2(first.at(2).toULongLong() > qulonglong(held), qPrintable(first.at(2).toString()));
    QVERIFY2(first.at(0).toFloat() > 0.88f && first.at(0).toFloat() < 0.9f, qPrintable(first.at(0).toString()));
    QCOMPARE(req->of("AddedToQueue", "t2").first().values.at(0).toULongLong(), qulonglong(size));

    dm->cancelDownload(url);
    QTRY_VERIFY_WITH_TIMEOUT(req->has("Error", "t2"), WaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(logOf("/big/large.bin").filter(QString("GET /big/large.bin \"bytes=%1-\" 206 ").arg(held)).size() == 1,
                             WaitMs);
    QFile::remove(partial);
    QFile::remove(root.filePath("big/large.bin"));
}

// An empty file: the HEAD and the GET state a length of 0, and nginx answers a range
// on it with 200 and no body, never 416. The empty body is the whole file.
void tst_DownloadNginx::emptyFile()
{
    const QString target = targets.filePath("empty.bin");
    dm->addToQueue(req, nginx->url("/empty.bin"), target, Normal, "t", PackageFlags, QString());
    QTRY_VERIFY_WITH_TIMEOUT(req->has("Complete", "t") || req->has("Error", "t"), WaitMs);

    QCOMPARE(req->sequence("t"), QString("AddedToQueue Complete"));
    QVERIFY(QFileInfo(target).isFile());
    QCOMPARE(QFileInfo(target).size(), qint64(0));
    QTRY_COMPARE(logOf("/empty.bin"), QStringList({"HEAD /empty.bin \"-\" 200 0", "GET /empty.bin \"-\" 200 0"}));
}

// Two nginx mirrors of one file behind a third nginx that takes them in turn
// (round-robin), one mirror with a newer, shorter file: every HEAD reaches the one and
// every GET the other, and each answer is right for the file it serves. Once the file
// has changed a second time, each attempt that keeps no more than the ones before it
// waits longer; the download never fails on this account and completes once the
// mirrors agree.
void tst_DownloadNginx::mirrorsInTurn()
{
    QTemporaryDir olderRoot, newerRoot, frontRoot;
    QVERIFY(olderRoot.isValid() && newerRoot.isValid() && frontRoot.isValid());
    const QByteArray older = DownloadTestCase::pattern(100000, 24);
    const QDateTime olderTime = QDateTime::currentDateTimeUtc().addDays(-2);
    const auto put = [](const QString &path, const QByteArray &data, const QDateTime &time) {
        QFile f(path);
        return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(data) == data.size()
               && f.setFileTime(time, QFileDevice::FileModificationTime);
    };
    QVERIFY(put(olderRoot.filePath("dict.bin"), older, olderTime));
    QVERIFY(put(newerRoot.filePath("dict.bin"), DownloadTestCase::pattern(60000, 25), olderTime.addDays(1)));
    NginxServer olderMirror(olderRoot.path()), newerMirror(newerRoot.path()), front(frontRoot.path());
    QString error;
    QVERIFY2(olderMirror.start(&error) && newerMirror.start(&error), qPrintable(error));
    front.setHttpExtra(QString("    upstream mirrors { server 127.0.0.1:%1; server 127.0.0.1:%2; }\n")
                           .arg(olderMirror.port())
                           .arg(newerMirror.port()));
    front.setServerExtra("        location / { proxy_pass http://mirrors; }\n");
    QVERIFY2(front.start(&error), qPrintable(error));
    const auto gets = [&] { return (olderMirror.accessLog() + newerMirror.accessLog()).filter("GET ").size(); };

    LogCapture log;
    const QUrl url = front.url("/dict.bin");
    const QString target = targets.filePath("dict.bin");
    dm->addToQueue(req, url, target, Normal, "t", PackageFlags, QString());
    QTRY_VERIFY_WITH_TIMEOUT(gets() >= 3, WaitMs);
    QTest::qWait(3500);

    // At once after the first change, then after 1 s and 2 s.
    const int made = gets();
    QVERIFY2(made >= 4 && made <= 5, qPrintable(front.accessLog().mid(0, 40).join('\n')));
    QCOMPARE(olderMirror.accessLog().filter("GET ").size(), 0);
    QCOMPARE(newerMirror.accessLog().filter("HEAD ").size(), 0);
    QCOMPARE(req->sequence("t").remove(" Progress"), QString("AddedToQueue"));
    QCOMPARE(log.count(QString("%1 changed on the server again. Waiting longer before each next attempt.")
                           .arg(url.toString())),
             1);

    // The newer mirror is given the older file, and both serve the same file again.
    QVERIFY(put(newerRoot.filePath("dict.bin"), older, olderTime));
    QTRY_VERIFY_WITH_TIMEOUT(req->has("Complete", "t") || req->has("Error", "t"), WaitMs);
    QCOMPARE(req->sequence("t").remove(" Progress"), QString("AddedToQueue Complete"));
    QCOMPARE(DownloadTestCase::readFile(target), older);
}

QTEST_GUILESS_MAIN(tst_DownloadNginx)
#include "tst_downloadnginx.moc"
