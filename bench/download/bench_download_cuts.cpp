// Every transfer cut once at half-way: five large files from the project's test
// server (in this process), fetched five at once by the download engine, once with an
// MD5 ETag (the resume is a ranged GET at once) and once with an ETag that is not an
// MD5 (a HEAD first). Prints the body bytes the server sent against the file sizes.
//
// Usage: bench_download_cuts [--size-mb N] [--workdir DIR]   (default 200 MB)
//        BENCH_VERBOSE=1 lists the requests the server received.

#include "benchcommon.h"
#include "httptestserver.h"
#include "qvkdownload.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstdio>

namespace {

const int FileCount = 5;

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    int sizeMb = 200;
    QString workdir;
    for (int i = 1; i + 1 < args.size(); i += 2) {
        if (args[i] == "--size-mb")
            sizeMb = args[i + 1].toInt();
        else if (args[i] == "--workdir")
            workdir = args[i + 1];
    }
    QTemporaryDir temp(workdir.isEmpty() ? QDir::tempPath() + "/bench_cuts-XXXXXX"
                                         : workdir + "/bench_cuts-XXXXXX");
    if (!temp.isValid() || sizeMb <= 0)
        return 2;
    qputenv("PATHWELL_MACHINE", QFile::encodeName(temp.path() + "/machine"));
    const QString served = temp.path() + "/served";
    const QString out = temp.path() + "/out";
    QDir().mkpath(served);
    QDir().mkpath(out);
    const qint64 bytes = qint64(sizeMb) << 20;

    HttpTestServer server;
    if (!server.listen())
        return 2;
    for (int i = 0; i < FileCount; ++i) {
        const QString file = QString("%1/file%2.bin").arg(served).arg(i);
        if (!writeBenchFile(file, bytes, i) || !server.setDiskFile(QString("/file%1.bin").arg(i), file))
            return 2;
    }

    std::printf("%d files of %d MB, every transfer cut once at half-way\n", FileCount, sizeMb);
    bool met = true;
    const struct {
        const char *name;
        HttpTestServer::ETagForm form;
    } rows[] = {{"MD5 ETag", HttpTestServer::ETagMd5}, {"other ETag", HttpTestServer::ETagNginx}};
    for (const auto &row : rows) {
        server.clearRequests();
        for (int i = 0; i < FileCount; ++i) {
            HttpTestServer::Behaviour &b = server.behaviour(QString("/file%1.bin").arg(i));
            b.etag = row.form;
            b.cutAfter = bytes / 2;
            b.cutCount = 1;
        }
        QVKDownload *dm = QVKDownload::instance();
        BenchRequester requester;
        QObject::connect(&requester, &BenchRequester::ended, [&] {
            if (requester.completed + requester.failed == FileCount)
                app.exit(requester.failed ? 1 : 0);
        });
        QElapsedTimer timer;
        timer.start();
        for (int i = 0; i < FileCount; ++i)
            dm->addToQueue(&requester, server.url(QString("/file%1.bin").arg(i)),
                           QString("%1/file%2.bin").arg(out).arg(i), 2, QString::number(i), 27, QString());
        const int rc = app.exec();
        const double wall = timer.nsecsElapsed() / 1e9;
        delete dm;

        bool filesOk = rc == 0;
        for (int i = 0; i < FileCount; ++i) {
            const QString got = QString("%1/file%2.bin").arg(out).arg(i);
            QFile f(got);
            QCryptographicHash md5(QCryptographicHash::Md5);
            filesOk = filesOk && f.open(QIODevice::ReadOnly) && md5.addData(&f)
                      && md5.result().toHex() == server.md5Hex(QString("/file%1.bin").arg(i));
            QFile::remove(got);
        }
        const qint64 sent = server.bodyBytesSent();
        const double overhead = 100.0 * (double(sent) / double(FileCount * bytes) - 1.0);
        std::printf("%-11s fetched %lld bytes for %lld (%+.3f %%; target within 1 %%), %d HEAD, %d GET, %.2f s%s\n",
                    row.name, (long long)sent, (long long)(FileCount * bytes), overhead,
                    server.count("HEAD"), server.count("GET"), wall, filesOk ? "" : "  FAILED");
        met = met && filesOk && qAbs(overhead) <= 1.0;
        if (qEnvironmentVariableIsSet("BENCH_VERBOSE")) {
            for (const auto &r : server.requests())
                std::printf("  %s %s %s\n", r.method.constData(), qPrintable(r.path), r.header("Range").constData());
        }
    }
    std::printf("%s\n", met ? "targets met" : "TARGETS MISSED");
    return met ? 0 : 1;
}
