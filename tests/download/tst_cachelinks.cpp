// The download cache lies in the setup's data folder, which is open to all users: a link
// another user puts at the name of a download's partial file or of its validator is
// never written through. The download ends with the server's file all the same.

#include "downloadtestaccess.h"
#include "downloadtestcase.h"
#include "httptestserver.h"
#include "requester.h"

#include <QtTest>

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

QTEST_GUILESS_MAIN(tst_CacheLinks)
#include "tst_cachelinks.moc"
