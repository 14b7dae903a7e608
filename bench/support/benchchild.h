#ifndef BENCHCHILD_H
#define BENCHCHILD_H

#include <QString>
#include <QStringList>

#include <sys/types.h>

// A child process of a benchmark, started with fork and exec so that its start can be
// timed closely: its own environment, working folder and output file, and its own
// process group (a terminal's Ctrl-C reaches only the benchmark, which then ends its
// children). The destructor kills a child that still runs.
class BenchChild
{
public:
    BenchChild() = default;
    ~BenchChild();
    BenchChild(const BenchChild &) = delete;
    BenchChild &operator=(const BenchChild &) = delete;

    // Starts program; its standard output and error are appended to outputPath. keepFd
    // is a descriptor the child inherits (all others above 2 are closed). False when
    // the process could not be made.
    bool start(const QString &program, const QStringList &arguments, const QStringList &environment,
               const QString &workingFolder, const QString &outputPath, int keepFd = -1);
    // The child has ended (it is reaped then).
    bool ended();
    // Kills the child and waits for its end.
    void kill();

private:
    pid_t pid = -1;
};

#endif // BENCHCHILD_H
