// Five large files from nginx on loopback, fetched five at once by the download
// engine and by curl --parallel, alternately over several rounds. Each client runs as
// a child process of its own; wall time, CPU time (user + system) and peak resident
// memory come from wait4(). Prints each round, the medians and the ratios, and whether
// the targets are met.

#include "benchcommon.h"
#include "benchfigures.h"
#include "benchprogram.h"
#include "nginxserver.h"
#include "qvkdownload.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <unistd.h>

namespace {

const int FileCount = 5;
const double WallTarget = 1.25;   // engine wall time / curl's
const double CpuTarget = 1.5;     // engine CPU time / curl's
const double MemoryTargetMb = 64; // engine peak resident memory

const char Help[] =
    "Usage: bench_download [--size-mb N] [--runs N] [--workdir DIR]\n"
    "\n"
    "Fetches five files of N MB (default 200) from nginx on 127.0.0.1, five at once,\n"
    "with the download engine and with curl --parallel, alternately over N rounds\n"
    "(default 5) after a warm-up round of each. Measures each client's wall time, CPU\n"
    "time (user + system) and peak resident memory, and prints the medians.\n"
    "\n"
    "Targets: engine wall time at most 1.25 x curl's, engine CPU time at most 1.5 x\n"
    "curl's, engine peak memory under 64 MB. Exit status 0 when they are met.\n"
    "\n"
    "The files live in a temporary folder (below DIR when given), removed at the end\n"
    "and also when the benchmark is interrupted (SIGINT, SIGTERM).\n";

// The engine side, in its own process: five requests at once, then wait for the ends.
int engineChild(const QString &outDir, const QStringList &urls)
{
    QVKDownload *dm = QVKDownload::instance();
    BenchRequester requester;
    QObject::connect(&requester, &BenchRequester::ended, [&] {
        if (requester.completed + requester.failed == urls.size())
            QCoreApplication::exit(requester.failed ? 1 : 0);
    });
    for (int i = 0; i < urls.size(); ++i)
        dm->addToQueue(&requester, QUrl(urls[i]), outDir + QString("/engine%1.bin").arg(i), 2,
                       QString::number(i), 27, QString());
    const int rc = QCoreApplication::exec();
    delete dm;
    if (qEnvironmentVariableIsSet("BENCH_VERBOSE"))
        std::fprintf(stderr, "engine: %lld progress notifications\n", (long long)requester.progressCalls);
    return rc;
}

bool sameSizes(const QString &dir, const QString &prefix, qint64 bytes)
{
    for (int i = 0; i < FileCount; ++i) {
        if (QFileInfo(QString("%1/%2%3.bin").arg(dir, prefix).arg(i)).size() != bytes)
            return false;
    }
    return true;
}

// Removes the last client's output and lets the kernel write back everything dirty,
// so that no run pays for the write-back of an earlier one.
void clearOutput(const QString &dir)
{
    QDir d(dir);
    for (const QString &name : d.entryList({"*.bin"}, QDir::Files))
        d.remove(name);
    ::sync();
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.value(1) == "--engine-child")
        return engineChild(args.value(2), args.mid(3));
    BenchProgram bench(argc, argv, QLatin1String(Help));
    if (bench.helpShown())
        return 0;
    const int sizeMb = bench.intOption("size-mb", 200);
    const int runs = bench.intOption("runs", 5);
    const QString workdir = bench.textOption("workdir", QString());
    if (!bench.checkAllUsed() || bench.failed())
        return 2;

    QTemporaryDir temp(workdir.isEmpty() ? QDir::tempPath() + "/bench_download-XXXXXX"
                                         : workdir + "/bench_download-XXXXXX");
    if (!temp.isValid())
        return 2;
    BenchCleanup::install(temp.path());
    if (BenchProgram::interrupted())
        return BenchProgram::interruptedExitCode();
    // nginx's own temporary folder goes below it too.
    qputenv("TMPDIR", QFile::encodeName(temp.path()));
    const QString served = temp.path() + "/served";
    const QString out = temp.path() + "/out";
    QDir().mkpath(served);
    QDir().mkpath(out);
    // The engine's machine root (its download cache) on the same file system as out.
    qputenv("PATHWELL_MACHINE", QFile::encodeName(temp.path() + "/machine"));

    const qint64 bytes = qint64(sizeMb) << 20;
    for (int i = 0; i < FileCount; ++i) {
        if (!writeBenchFile(QString("%1/file%2.bin").arg(served).arg(i), bytes, i))
            return 2;
    }

    NginxServer nginx(served);
    nginx.setWorkerProcesses(4);
    QString error;
    if (!nginx.start(&error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 2;
    }
    BenchCleanup::setChild(1, pid_t(nginx.processId()));
    const QString curl = QStandardPaths::findExecutable("curl");
    if (curl.isEmpty()) {
        std::fprintf(stderr, "curl is not installed\n");
        return 2;
    }

    QStringList urls;
    QStringList curlCommand{curl, "--silent", "--show-error", "--no-progress-meter", "--fail", "--parallel",
                            "--parallel-max", QString::number(FileCount)};
    for (int i = 0; i < FileCount; ++i) {
        const QString url = nginx.url(QString("/file%1.bin").arg(i)).toString();
        urls << url;
        curlCommand << "-o" << QString("%1/curl%2.bin").arg(out).arg(i) << url;
    }
    const QStringList engineCommand = QStringList{QCoreApplication::applicationFilePath(),
                                                  "--engine-child", out} + urls;

    std::printf("%d files of %d MB from nginx on 127.0.0.1:%d, five at once, engine against curl, %d rounds\n",
                FileCount, sizeMb, nginx.port(), runs);
    std::printf("targets: wall <= %.2f x curl, cpu <= %.2f x curl, engine peak memory < %.0f MB\n", WallTarget,
                CpuTarget, MemoryTargetMb);
    std::printf("%-6s %-7s %8s %8s %9s\n", "round", "client", "wall s", "cpu s", "peak MB");
    std::vector<double> ew, ec, em, cw, cc, cm;
    bool ok = true;
    // A warm-up round of each client, not counted: the served files and the output
    // folder's file system reach a steady state first.
    clearOutput(out);
    runMeasured(engineCommand);
    clearOutput(out);
    runMeasured(curlCommand);
    for (int r = 1; r <= runs; ++r) {
        // Alternate which client goes first, so neither always meets the write-back
        // of the other's output.
        BenchMeasure e, c;
        bool eOk = false, cOk = false;
        for (int turn = 0; turn < 2; ++turn) {
            clearOutput(out);
            if ((turn == 0) == (r % 2 == 1)) {
                e = runMeasured(engineCommand);
                eOk = e.status == 0 && sameSizes(out, "engine", bytes);
            } else {
                c = runMeasured(curlCommand);
                cOk = c.status == 0 && sameSizes(out, "curl", bytes);
            }
        }
        clearOutput(out);
        ok = ok && eOk && cOk;
        std::printf("%-6d %-7s %8.3f %8.3f %9.1f%s\n", r, "engine", e.wall, e.cpu, e.peakMb, eOk ? "" : "  FAILED");
        std::printf("%-6d %-7s %8.3f %8.3f %9.1f%s\n", r, "curl", c.wall, c.cpu, c.peakMb, cOk ? "" : "  FAILED");
        ew.push_back(e.wall); ec.push_back(e.cpu); em.push_back(e.peakMb);
        cw.push_back(c.wall); cc.push_back(c.cpu); cm.push_back(c.peakMb);
    }
    nginx.stop();
    BenchCleanup::setChild(1, 0);

    const double engineWall = BenchFigures::median(ew);
    const double curlWall = BenchFigures::median(cw);
    const double engineCpu = BenchFigures::median(ec);
    const double curlCpu = BenchFigures::median(cc);
    const double engineMemory = BenchFigures::median(em);
    const double curlMemory = BenchFigures::median(cm);
    const double wallRatio = engineWall / curlWall;
    const double cpuRatio = engineCpu / curlCpu;
    std::printf("%-6s %-7s %8.3f %8.3f %9.1f\n", "median", "engine", engineWall, engineCpu, engineMemory);
    std::printf("%-6s %-7s %8.3f %8.3f %9.1f\n", "median", "curl", curlWall, curlCpu, curlMemory);
    std::printf("ratios engine/curl: wall %.2f (target <= %.2f), cpu %.2f (target <= %.2f), peak memory %.2f\n",
                wallRatio, WallTarget, cpuRatio, CpuTarget, engineMemory / curlMemory);
    const double peak = *std::max_element(em.begin(), em.end());
    std::printf("engine peak memory %.1f MB (target < %.0f MB), throughput %.2f GB/s (curl %.2f GB/s)\n",
                peak, MemoryTargetMb, FileCount * bytes / engineWall / 1e9, FileCount * bytes / curlWall / 1e9);
    const bool met = ok && wallRatio <= WallTarget && cpuRatio <= CpuTarget && peak < MemoryTargetMb;
    std::printf("%s\n", met ? "targets met" : "TARGETS MISSED");
    return met ? 0 : 1;
}

