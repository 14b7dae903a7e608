#ifndef BENCHPROGRAM_H
#define BENCHPROGRAM_H

#include <QString>
#include <QStringList>

// The command line and the end of a benchmark program: `--help` prints what the
// benchmark measures and its target; SIGINT, SIGTERM, SIGHUP and SIGPIPE are turned
// into a request that the benchmark's loops look at (interrupted()), so that they stop
// their child processes and remove their temporary files before the program ends.
class BenchProgram
{
public:
    // usage: the text `--help` prints (what is measured, the target, the options).
    BenchProgram(int argc, char **argv, const QString &usage);

    // `--help` or `-h` was given; the usage text has been printed.
    bool helpShown() const { return help; }
    // An unknown option or a bad value was given; the reason has been printed.
    bool failed() const { return bad; }
    // The value of `--name N`, or fallback when the option is absent.
    int intOption(const char *name, int fallback);
    // The value of `--name TEXT`, or fallback when the option is absent.
    QString textOption(const char *name, const QString &fallback);
    // A signal asked the program to end.
    static bool interrupted();
    // The exit code of a run that a signal cut short.
    static int interruptedExitCode() { return 130; }
    // Reports options that no intOption call asked for; false when there were any.
    bool checkAllUsed();

private:
    QStringList arguments;
    QStringList used;
    bool help = false;
    bool bad = false;
};

#endif // BENCHPROGRAM_H
