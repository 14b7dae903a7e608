#ifndef BENCHCOMMON_H
#define BENCHCOMMON_H

#include <QByteArray>
#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QFile>
#include <QObject>
#include <QString>
#include <QStringList>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <vector>

#include "benchcleanup.h"

extern char **environ;

// One program run measured alone: wall time, CPU time (user + system) and peak
// resident memory from wait4(), and its exit status.
struct BenchMeasure {
    double wall = 0;
    double cpu = 0;
    double peakMb = 0;
    int status = -1;
};

// Runs a program to its end (its standard output discarded when quiet); an
// interruption meanwhile stops it too.
inline BenchMeasure runMeasured(const QStringList &command, bool quiet = false)
{
    std::vector<QByteArray> args;
    for (const QString &a : command)
        args.push_back(a.toLocal8Bit());
    std::vector<char *> argv;
    for (QByteArray &a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    BenchMeasure m;
    QElapsedTimer timer;
    timer.start();
    pid_t pid = 0;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (quiet)
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return m;
    BenchCleanup::setChild(0, pid);
    int status = 0;
    struct rusage usage {};
    while (wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
    }
    BenchCleanup::setChild(0, 0);
    m.wall = timer.nsecsElapsed() / 1e9;
    m.cpu = usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 + usage.ru_stime.tv_sec
            + usage.ru_stime.tv_usec / 1e6;
    m.peakMb = usage.ru_maxrss / 1024.0;
    m.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return m;
}

// Writes a file of `bytes` bytes whose every mebibyte differs (a random block varied
// by its index), fast enough for files of hundreds of megabytes.
inline bool writeBenchFile(const QString &path, qint64 bytes, int seed)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    QByteArray block(1 << 20, Qt::Uninitialized);
    quint32 x = 0x9e3779b9u * quint32(seed + 1);
    for (int i = 0; i < block.size(); ++i) {
        x = x * 1664525u + 1013904223u;
        block[i] = char(x >> 24);
    }
    qint64 left = bytes;
    for (quint32 n = 0; left > 0; ++n) {
        *reinterpret_cast<quint32 *>(block.data()) = n;
        const qint64 chunk = qMin<qint64>(left, block.size());
        if (f.write(block.constData(), chunk) != chunk)
            return false;
        left -= chunk;
    }
    return true;
}

// The requester of the benchmarks: counts the ends of its downloads, as the wizard's
// package downloads ask for them (flags 27).
class BenchRequester : public QObject
{
    Q_OBJECT
public:
    int completed = 0;
    int failed = 0;
    qint64 progressCalls = 0;

signals:
    void ended();

public slots:
    void DMComplete(QString, QString, QString)
    {
        ++completed;
        emit ended();
    }
    void DMError(QString url, QString, int errnum)
    {
        std::fprintf(stderr, "error %d for %s\n", errnum, qPrintable(url));
        ++failed;
        emit ended();
    }
    void DMProgress(QString, QString, float, long, unsigned long) { ++progressCalls; }
    void DMAddedToQueue(QString, QString, unsigned long) {}
};

#endif // BENCHCOMMON_H
