// Every transfer cut once at half-way: five large files from the project's test
// server (in this process), fetched five at once by the download engine, once with an
// MD5 ETag (the resume is a ranged GET at once, the finished files are MD5-tested) and
// once with an ETag that is not an MD5 (a HEAD first, a size test). Prints the body
// bytes the server sent against the file sizes, and what the MD5 tests cost on top of
// the run without them against md5sum of the same files.

#include "benchcommon.h"
#include "benchfigures.h"
#include "benchprogram.h"
#include "httptestserver.h"
#include "qvkdownload.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cstdio>
#include <unistd.h>

namespace {

// This count drives the queueing, the checks and the expected total of body bytes.
const int FileCount = 5;
// This bound is compared against the absolute overhead. For 5 files of 200 MB, 1,048,576,000 bytes
// in all, it allows about 10.5 MB more or fewer.
const double BytesTargetPercent = 1.0;

const char Help[] =
    "Usage: bench_download_cuts [--size-mb N] [--rounds N] [--workdir DIR]\n"
    "\n"
    "Fetches five files of N MB (default 200) from the project's test server, five at\n"
    "once, with the download engine; the server cuts every transfer once at half-way.\n"
    "Two kinds of run: with an MD5 ETag (the engine tests the MD5 of each finished\n"
    "file) and with an ETag that is not an MD5 (a size test). After a warm-up run, N\n"
    "rounds (default 3) of both kinds in alternating order; md5sum of the same files is\n"
    "timed once.\n"
    "\n"
    "Targets: the body bytes sent within 1 % of the file sizes in every run; the median\n"
    "MD5 run takes no longer than the median other run plus md5sum of the files.\n"
    "Exit status 0 when they are met. BENCH_VERBOSE=1 lists the requests of each run.\n"
    "\n"
    "The files live in a temporary folder (below DIR when given), removed at the end\n"
    "and also when the benchmark is interrupted (SIGINT, SIGTERM).\n";

// wall is in seconds and runs from the first addToQueue to the end of the event loop.
// overheadPercent is signed. ok needs both intact files and bytes within the bound.
struct Run {
    double wall = 0;
    double overheadPercent = 0;
    bool ok = false;
};

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    BenchProgram bench(argc, argv, QLatin1String(Help));
    if (bench.helpShown())
        return 0;
    const int sizeMb = bench.intOption("size-mb", 200);
    const int rounds = bench.intOption("rounds", 3);
    const QString workdir = bench.textOption("workdir", QString());
    // Option errors end the program with 2 before anything is written.
    if (!bench.checkAllUsed() || bench.failed())
        return 2;

    // QTemporaryDir replaces XXXXXX with unique characters.
    QTemporaryDir temp(workdir.isEmpty() ? QDir::tempPath() + "/bench_cuts-XXXXXX"
                                         : workdir + "/bench_cuts-XXXXXX");
    if (!temp.isValid())
        return 2;
    // The folder's removal on a signal is installed as soon as the folder exists. The check right
    // after catches an interrupt that arrived before the install.
    BenchCleanup::install(temp.path());
    if (BenchProgram::interrupted())
        return BenchProgram::interruptedExitCode();
    // PATHWELL_MACHINE points below the temporary folder, so whatever the engine keeps there goes
    // away with the folder.
    qputenv("PATHWELL_MACHINE", QFile::encodeName(temp.path() + "/machine"));
    const QString served = temp.path() + "/served";
    const QString out = temp.path() + "/out";
    QDir().mkpath(served);
    QDir().mkpath(out);
    // The value is widened to qint64 before the shift, so sizes of 2048 MB and more do not
    // overflow int; 200 gives 209,715,200 bytes.
    const qint64 bytes = qint64(sizeMb) << 20;
    // md5sum is looked up before the files are written, so a missing tool costs nothing.
    const QString md5sum = QStandardPaths::findExecutable("md5sum");
    if (md5sum.isEmpty()) {
        std::fprintf(stderr, "md5sum is not installed\n");
        return 2;
    }

    HttpTestServer server;
    if (!server.listen())
        return 2;
    QStringList md5sumCommand{md5sum};
    for (int i = 0; i < FileCount; ++i) {
        const QString file = QString("%1/file%2.bin").arg(served).arg(i);
        // The seed i makes each file's content differ. Each file is served under /fileN.bin from
        // its copy on disk.
        if (!writeBenchFile(file, bytes, i) || !server.setDiskFile(QString("/file%1.bin").arg(i), file))
            return 2;
        // One md5sum command hashes all five files, matching the five tests the engine makes.
        md5sumCommand << file;
    }
    ::sync();
    // The files are in the page cache, as the engine's finished files are when it
    // tests them.
    const BenchMeasure sum = runMeasured(md5sumCommand, true);
    if (sum.status != 0)
        return 2;

    std::printf("%d files of %d MB, five at once, every transfer cut once at half-way\n", FileCount, sizeMb);
    std::printf("targets: bytes sent within %.0f %% of the file sizes; MD5 run <= other run + md5sum (%.2f s)\n",
                BytesTargetPercent, sum.wall);

    // Each call sets every file's behaviour afresh: the chosen ETag form and one cut at half-way,
    // which for 200 MB falls after 104,857,600 bytes.
    const auto runOnce = [&](HttpTestServer::ETagForm form, const char *name) {
        server.clearRequests();
        for (int i = 0; i < FileCount; ++i) {
            HttpTestServer::Behaviour &b = server.behaviour(QString("/file%1.bin").arg(i));
            b.etag = form;
            b.cutAfter = bytes / 2;
            b.cutCount = 1;
        }
        // The engine is deleted at the end of each run, and the one used here comes from
        // instance().
        QVKDownload *dm = QVKDownload::instance();
        BenchRequester requester;
        // The loop ends once all five downloads have ended; any failure gives it exit code 1.
        QObject::connect(&requester, &BenchRequester::ended, [&] {
            if (requester.completed + requester.failed == FileCount)
                app.exit(requester.failed ? 1 : 0);
        });
        QElapsedTimer timer;
        // The timer starts before queueing, so the wall time includes everything the engine does
        // before its last end, MD5 tests included.
        timer.start();
        for (int i = 0; i < FileCount; ++i)
            dm->addToQueue(&requester, server.url(QString("/file%1.bin").arg(i)),
                           QString("%1/file%2.bin").arg(out).arg(i), 2, QString::number(i), 27, QString());
        const int rc = app.exec();
        Run run;
        // The time is taken before delete, so the engine's teardown is not counted.
        run.wall = timer.nsecsElapsed() / 1e9;
        delete dm;

        // Once filesOk is false, the && skips hashing the remaining files, but they are still
        // removed at 484.
        bool filesOk = rc == 0;
        for (int i = 0; i < FileCount; ++i) {
            const QString got = QString("%1/file%2.bin").arg(out).arg(i);
            QFile f(got);
            QCryptographicHash md5(QCryptographicHash::Md5);
            filesOk = filesOk && f.open(QIODevice::ReadOnly) && md5.addData(&f)
                      && md5.result().toHex() == server.md5Hex(QString("/file%1.bin").arg(i));
            // Each output is removed, so the next run writes every file afresh.
            QFile::remove(got);
        }
        ::sync(); // no run pays for the write-back of an earlier one
        const qint64 sent = server.bodyBytesSent();
        // For example, 1,053,000,000 bytes sent for 1,048,576,000 gives +0.42 %; fewer bytes than
        // the file sizes give a negative figure.
        run.overheadPercent = 100.0 * (double(sent) / double(FileCount * bytes) - 1.0);
        // qAbs makes a shortfall fail just as an excess does.
        run.ok = filesOk && qAbs(run.overheadPercent) <= BytesTargetPercent;
        std::printf("%-11s fetched %lld bytes for %lld (%+.3f %%), %d HEAD, %d GET, %.2f s%s\n", name,
                    (long long)sent, (long long)(FileCount * bytes), run.overheadPercent, server.count("HEAD"),
                    server.count("GET"), run.wall, run.ok ? "" : "  FAILED");
        if (qEnvironmentVariableIsSet("BENCH_VERBOSE")) {
            for (const auto &r : server.requests())
                std::printf("  %s %s %s\n", r.method.constData(), qPrintable(r.path), r.header("Range").constData());
        }
        std::fflush(stdout);
        return run;
    };

    // A warm-up run, not counted: the served files' write-back is over by its end.
    std::printf("warm-up:\n");
    // The warm-up's time is not kept, but a failure in it still makes the targets missed.
    bool met = runOnce(HttpTestServer::ETagNginx, "other ETag").ok;
    std::vector<double> md5Walls, otherWalls;
    for (int r = 1; r <= rounds; ++r) {
        std::printf("round %d:\n", r);
        for (int turn = 0; turn < 2; ++turn) {
            // Odd rounds run the MD5 kind first and even rounds run it second, so neither kind
            // always follows the other's write-back.
            const bool md5First = r % 2 == 1;
            const Run run = (turn == 0) == md5First ? runOnce(HttpTestServer::ETagMd5, "MD5 ETag")
                                                    : runOnce(HttpTestServer::ETagNginx, "other ETag");
            ((turn == 0) == md5First ? md5Walls : otherWalls).push_back(run.wall);
            met = met && run.ok;
        }
    }
    const double md5Wall = BenchFigures::median(md5Walls);
    const double otherWall = BenchFigures::median(otherWalls);
    // This is a difference of medians: 6.0 s against 4.5 s gives 1.5 s, which meets the target if
    // md5sum took at least 1.5 s.
    const double md5Cost = md5Wall - otherWall;
    std::printf("median: MD5 ETag %.2f s, other ETag %.2f s; the MD5 tests cost %.2f s on top, md5sum %.2f s\n",
                md5Wall, otherWall, md5Cost, sum.wall);
    met = met && md5Cost <= sum.wall;
    std::printf("%s\n", met ? "targets met" : "TARGETS MISSED");
    // Exit status 1 marks a missed target, a failed run or wrong bytes; 2 is kept for setup
    // failures.
    return met ? 0 : 1;
}
