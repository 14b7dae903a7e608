// The download cache lies in the setup's data folder, which is open to all users: a link
// another user puts at the name of a download's partial file or of its validator is
// never written through, a file renamed over a partial file is never taken for it, and a
// validator is read only from a small file of this user's. The download ends with the
// server's file all the same.

#include "downloadtestaccess.h"
#include "downloadtestcase.h"
#include "httptestserver.h"
#include "requester.h"

#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

namespace {

const int WaitMs = 15000;
const DMNotificationFlags PackageFlags = NotifyComplete | NotifyError | NotifyProgress | NotifyAddedToQueue;

} // namespace

class tst_CacheLinks : public QObject, public DownloadTestCase
{
    Q_OBJECT

private slots:
    void init() { setUp(); }
    void cleanup() { tearDown(); }
    void linksNotWrittenThrough_data();
    void linksNotWrittenThrough();
    void fileRenamedOverPartial_data();
    void fileRenamedOverPartial();
    void validatorNotTaken_data();
    void validatorNotTaken();
    void destinationNotTrusted_data();
    void destinationNotTrusted();
};

void tst_CacheLinks::linksNotWrittenThrough_data()
{
    QTest::addColumn<QString>("at");

    // Put there between two runs, in place of a broken download's partial file: the
    // next run resumes it.
    QTest::newRow("a link at a broken download's partial file") << "partial file";
    // Put there as the GET is answered, after the engine made the name free.
    QTest::newRow("a link at the validator's name") << "validator";
}

void tst_CacheLinks::linksNotWrittenThrough()
{
    QFETCH(QString, at);

    const QByteArray body = pattern(150000, 41);
    server->setFile("/p", body);
    const QUrl url = server->url("/p");
    const QString target = dest("p");
    const QString partial = DownloadTestAccess::partialFile(url, target);
    const QString outside = dest("outside");
    const QByteArray outsideBytes("root's own file\n");
    {
        QFile file(outside);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(outsideBytes) == outsideBytes.size());
    }

    if (at == "partial file") {
        server->behaviour("/p").stallAfter = 60000;
        server->behaviour("/p").stallCount = 1;
        dm->addToQueue(req, url, target, Normal, "first", PackageFlags, QString());
        QTRY_COMPARE_WITH_TIMEOUT(QFileInfo(partial).size(), qint64(60000), WaitMs);
        delete dm;
        dm = QVKDownload::instance();
        QVERIFY(QFile::remove(partial));
        QVERIFY(QFile::link(outside, partial));
    } else {
        const QString validator = partial + ".validator";
        server->setRequestHook([validator, outside](const HttpTestServer::Request &r) {
            if (r.method == "GET") {
                QFile::remove(validator);
                QFile::link(outside, validator);
            }
        });
    }

    dm->addToQueue(req, url, target, Normal, "t", PackageFlags, QString());
    QTRY_VERIFY_WITH_TIMEOUT(req->has("Complete", "t") || req->has("Error", "t"), WaitMs);

    QCOMPARE(req->sequence("t"), QString("AddedToQueue Progress Complete"));
    QCOMPARE(readFile(target), body);
    QCOMPARE(readFile(outside), outsideBytes);
}

void tst_CacheLinks::fileRenamedOverPartial_data()
{
    QTest::addColumn<int>("etag");
    QTest::addColumn<bool>("rightBytes"); // the file renamed in holds the server's bytes

    // The size test alone judges the file: the one renamed in has the right size.
    QTest::newRow("size test") << int(HttpTestServer::ETagNginx) << false;
    // The MD5 test passes on the file renamed in, which is then written into.
    QTest::newRow("MD5 test, the right bytes") << int(HttpTestServer::ETagMd5) << true;
}

// Another user renames a file of its own over the partial file while the transfer is
// held (in a folder that lets it; here the test does it): what is tested and moved to
// the destination is the file the download wrote, through the descriptor it wrote with,
// never the file at the name; writes into the other file later reach nothing of ours.
void tst_CacheLinks::fileRenamedOverPartial()
{
    QFETCH(int, etag);
    QFETCH(bool, rightBytes);

    const QByteArray body = pattern(150000, 42);
    server->setFile("/r", body);
    HttpTestServer::Behaviour &b = server->behaviour("/r");
    b.etag = HttpTestServer::ETagForm(etag);
    b.stallAfter = 60000;
    b.stallCount = 1;
    const QUrl url = server->url("/r");
    const QString target = dest("r");
    const QString partial = DownloadTestAccess::partialFile(url, target);

    dm->addToQueue(req, url, target, Normal, "t", PackageFlags, QString());
    QTRY_COMPARE_WITH_TIMEOUT(QFileInfo(partial).size(), qint64(60000), WaitMs);
    const QString planted = dest("planted");
    QFile other(planted);
    QVERIFY(other.open(QIODevice::ReadWrite));
    QCOMPARE(other.write(rightBytes ? body : pattern(body.size(), 43)), qint64(body.size()));
    QVERIFY(other.flush());
    if (::geteuid() == 0)
        QCOMPARE(::fchown(other.handle(), 65534, 65534), 0);
    QCOMPARE(::rename(QFile::encodeName(planted).constData(), QFile::encodeName(partial).constData()), 0);
    server->releaseStalled("/r");
    QTRY_VERIFY_WITH_TIMEOUT(req->has("Complete", "t") || req->has("Error", "t"), WaitMs);

    QCOMPARE(req->sequence("t").remove(" Progress"), QString("AddedToQueue Complete"));
    QVERIFY(readFile(target) == body);
    QCOMPARE(QFileInfo(target).ownerId(), uint(::geteuid()));
    QVERIFY(other.seek(0));
    QCOMPARE(other.write("written later"), qint64(13));
    QVERIFY(other.flush());
    QVERIFY(readFile(target) == body);
}

void tst_CacheLinks::validatorNotTaken_data()
{
    QTest::addColumn<QString>("validator");

    QTest::newRow("a pipe") << "pipe";
    QTest::newRow("a link to a validator") << "link";
    QTest::newRow("another user's file") << "another user's";
    QTest::newRow("a file of 1 MB") << "large";
    QTest::newRow("a file others may write") << "open to all";
}

// A broken download's partial file is continued only with its validator, read from a
// small regular file of this user's: a pipe at the validator's name never holds the
// engine up, a link or a file of another user is not taken, nor anything too large to
// be one. Without one the file is fetched again from zero.
void tst_CacheLinks::validatorNotTaken()
{
    QFETCH(QString, validator);

    const QByteArray body = pattern(150000, 44);
    server->setFile("/v", body);
    server->behaviour("/v").stallAfter = 60000;
    server->behaviour("/v").stallCount = 1;
    const QUrl url = server->url("/v");
    const QString target = dest("v");
    const QString partial = DownloadTestAccess::partialFile(url, target);
    const QString kept = partial + ".validator";

    dm->addToQueue(req, url, target, Normal, "first", PackageFlags, QString());
    QTRY_COMPARE_WITH_TIMEOUT(QFileInfo(partial).size(), qint64(60000), WaitMs);
    delete dm;
    dm = QVKDownload::instance();
    const QByteArray text = readFile(kept);
    QVERIFY(text.startsWith("ETag: "));
    QVERIFY(QFile::remove(kept));
    const QByteArray name = QFile::encodeName(kept);
    if (validator == "pipe") {
        QCOMPARE(::mkfifo(name.constData(), 0600), 0);
    } else if (validator == "link") {
        const QString real = dest("validator");
        QFile file(real);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(text) == text.size());
        file.close();
        QVERIFY(QFile::link(real, kept));
    } else {
        QByteArray content = text;
        if (validator == "large")
            content += QByteArray(1 << 20, '\n');
        QFile file(kept);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(content) == content.size());
        file.close();
        if (validator == "open to all")
            QCOMPARE(::chmod(name.constData(), 0666), 0);
        if (validator == "another user's" && ::chown(name.constData(), 65534, 65534) != 0)
            QSKIP("files cannot be given to another user here (not root)");
    }
    server->clearRequests();

    dm->addToQueue(req, url, target, Normal, "t", PackageFlags, QString());
    QTRY_VERIFY_WITH_TIMEOUT(req->has("Complete", "t") || req->has("Error", "t"), WaitMs);

    QCOMPARE(req->sequence("t").remove(" Progress"), QString("AddedToQueue Complete"));
    QVERIFY(readFile(target) == body);
    QCOMPARE(server->rangesOf("/v"), QList<QByteArray>({""}));
}

void tst_CacheLinks::destinationNotTrusted_data()
{
    QTest::addColumn<QString>("at");

    QTest::newRow("another user's file with the right bytes") << "another user's";
    QTest::newRow("a link to the right bytes") << "link";
    QTest::newRow("a pipe") << "pipe";
}

// With an MD5 ETag a destination that already holds the file needs no transfer; but the
// destination folder is open to all users too, and what stands there counts only when
// it is a file of this user (or root) that nobody else may change: anything else is
// fetched again and replaced, and a pipe never holds the engine up.
void tst_CacheLinks::destinationNotTrusted()
{
    QFETCH(QString, at);

    const QByteArray body = pattern(50000, 45);
    server->setFile("/d", body);
    const QUrl url = server->url("/d");
    const QString target = dest("d");
    const QByteArray name = QFile::encodeName(target);
    if (at == "pipe") {
        QCOMPARE(::mkfifo(name.constData(), 0600), 0);
    } else {
        const QString real = at == "link" ? dest("real") : target;
        QFile file(real);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(body) == body.size());
        file.close();
        if (at == "link")
            QVERIFY(QFile::link(real, target));
        else if (::chown(name.constData(), 65534, 65534) != 0)
            QSKIP("files cannot be given to another user here (not root)");
    }

    dm->addToQueue(req, url, target, Normal, "t", PackageFlags, QString());
    QTRY_VERIFY_WITH_TIMEOUT(req->has("Complete", "t") || req->has("Error", "t"), WaitMs);

    QCOMPARE(req->sequence("t").remove(" Progress"), QString("AddedToQueue Complete"));
    QCOMPARE(server->count("GET"), 1);
    QVERIFY(!QFileInfo(target).isSymLink());
    QCOMPARE(QFileInfo(target).ownerId(), uint(::geteuid()));
    QVERIFY(readFile(target) == body);
}

QTEST_GUILESS_MAIN(tst_CacheLinks)
#include "tst_cachelinks.moc"
