// pathwell-testserver, the test server as a program: a folder served with behaviours
// from a file, the request log, absolute-form requests through http_proxy.

#include "downloadtestcase.h"
#include "qvkdownload.h"
#include "requester.h"

#include <QProcess>
#include <QtTest>

namespace {

const int WaitMs = 15000;

// Makes the parent folders first; a failed open leaves through QVERIFY, which returns from this
// helper only, so the test goes on and fails later on the missing file.
void write(const QString &path, const QByteArray &data)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(data);
}

} // namespace

class tst_TestServerProgram : public QObject
{
    Q_OBJECT

private slots:
    void servesFolderWithBehaviours();
};

void tst_TestServerProgram::servesFolderWithBehaviours()
{
    QTemporaryDir dir;
    const QString root = dir.filePath("root");
    const QByteArray body = DownloadTestCase::pattern(80000, 5);
    write(root + "/a.bin", body);
    write(root + "/pc/dict.xml", "<VtVersionInfo/>");
    write(dir.filePath("behaviour.txt"), "# test\n"
                                         "* etag=nginx\n"
                                         "/a.bin cut=30000 cutcount=1 names=lower\n"
                                         "/pc/dict.xml headstatus=404\n");

    // The root as a relative path, as one types it.
    QProcess program;
    program.setWorkingDirectory(dir.path());
    // The relative "root" is resolved against the working directory set above, so the server
    // serves dir/root.
    program.start(QCoreApplication::applicationDirPath() + "/pathwell-testserver",
                  {"--root", "root", "--behaviour", dir.filePath("behaviour.txt"), "--port-file",
                   dir.filePath("port"), "--log", dir.filePath("requests.log")});
    QVERIFY(program.waitForStarted(5000));
    // Polls until the program has written its port file; the file's content is taken as the port.
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(dir.filePath("port")), WaitMs);
    const QString port = QString::fromLatin1(DownloadTestCase::readFile(dir.filePath("port")));

    // The system's fixed hosts reach the server through http_proxy.
    qputenv("http_proxy", "http://127.0.0.1:" + port.toLatin1());
    QVKDownload *dm = QVKDownload::instance();
    Requester req;
    // A .invalid host can never resolve, so this request reaches the server only through
    // http_proxy, and the log shows it in absolute form.
    dm->addToQueue(&req, QUrl("http://downloads.example.invalid/a.bin"), dir.filePath("a.bin"), Normal,
                   "a", 27, QString());
    dm->addToQueue(&req, QUrl("http://127.0.0.1:" + port + "/pc/dict.xml"), dir.filePath("dict.xml"),
                   Normal, "d", 3, QString());
    // The behaviour file cuts a.bin once at 30,000 bytes and answers dict.xml's HEAD with 404, so
    // "a" must resume and "d" must fail.
    QTRY_VERIFY_WITH_TIMEOUT(req.has("Complete", "a") && req.has("Error", "d"), WaitMs);
    delete dm;
    qunsetenv("http_proxy");
    program.terminate();
    QVERIFY(program.waitForFinished(5000));

    QCOMPARE(DownloadTestCase::readFile(dir.filePath("a.bin")), body);
    QCOMPARE(req.of("Error", "d").first().values.at(0).toInt(), int(DMErrorHeadFailed));
    QStringList log = QString::fromLatin1(DownloadTestCase::readFile(dir.filePath("requests.log")))
                          .split('\n', Qt::SkipEmptyParts);
    log.removeAll("HEAD /pc/dict.xml -");
    // The cut GET is followed by a new probe and a ranged GET from byte 30000; "-" marks a request
    // without Range.
    QCOMPARE(log, QStringList({"HEAD http://downloads.example.invalid/a.bin -",
                               "GET http://downloads.example.invalid/a.bin -",
                               "HEAD http://downloads.example.invalid/a.bin -",
                               "GET http://downloads.example.invalid/a.bin bytes=30000-"}));
}

QTEST_GUILESS_MAIN(tst_TestServerProgram)
#include "tst_testserverprogram.moc"
