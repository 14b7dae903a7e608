/*
 * Parses a benchmark's command line and turns termination signals into a flag that its loops poll.
 * The constructor stores the arguments after the program name and prints the usage text for --help
 * or -h. intOption and textOption record each option they look up, so checkAllUsed must run after
 * all of them to report leftover arguments. Errors only print a reason and set bad.
 */
#include "benchprogram.h"

#include <csignal>
#include <cstdio>

namespace {

// volatile sig_atomic_t makes the handler's write and the read in interrupted() well defined
// across a signal.
volatile std::sig_atomic_t signalled = 0;

void onSignal(int)
{
    signalled = 1;
}

} // namespace

BenchProgram::BenchProgram(int argc, char **argv, const QString &usage)
{
    for (int i = 1; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    if (arguments.contains(QLatin1String("--help")) || arguments.contains(QLatin1String("-h"))) {
        std::printf("%s", qPrintable(usage));
        help = true;
    }
    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    // A second signal ends the program at once.
    action.sa_flags = SA_RESETHAND;
    for (int s : {SIGINT, SIGTERM, SIGHUP})
        sigaction(s, &action, nullptr);
    // Output to a reader that has gone (| head) ends the benchmark as if interrupted;
    // its later writes fail quietly meanwhile.
    action.sa_flags = 0;
    sigaction(SIGPIPE, &action, nullptr);
}

int BenchProgram::intOption(const char *name, int fallback)
{
    const QString option = QStringLiteral("--") + QLatin1String(name);
    used << option;
    const int at = arguments.indexOf(option);
    if (at < 0)
        return fallback;
    bool ok = false;
    // A missing value leaves ok false, so "--runs" at the end, "--runs x" and "--runs 0" each
    // print an error and return fallback.
    const int value = at + 1 < arguments.size() ? arguments.at(at + 1).toInt(&ok) : 0;
    if (!ok || value <= 0) {
        std::fprintf(stderr, "%s needs a positive number\n", qPrintable(option));
        bad = true;
        return fallback;
    }
    return value;
}

QString BenchProgram::textOption(const char *name, const QString &fallback)
{
    const QString option = QStringLiteral("--") + QLatin1String(name);
    used << option;
    const int at = arguments.indexOf(option);
    if (at < 0)
        return fallback;
    if (at + 1 >= arguments.size()) {
        std::fprintf(stderr, "%s needs a value\n", qPrintable(option));
        bad = true;
        return fallback;
    }
    return arguments.at(at + 1);
}

bool BenchProgram::checkAllUsed()
{
    for (int i = 0; i < arguments.size(); ++i) {
        const QString &argument = arguments.at(i);
        if (used.contains(argument)) {
            // Every known option is taken to have a value, so "--runs 5 --x" skips 5 and reports
            // --x.
            ++i; // its value
            continue;
        }
        // --help and -h take no value and are accepted anywhere on the line.
        if (argument == QLatin1String("--help") || argument == QLatin1String("-h"))
            continue;
        std::fprintf(stderr, "unknown argument %s (see --help)\n", qPrintable(argument));
        bad = true;
    }
    return !bad;
}

bool BenchProgram::interrupted()
{
    return signalled != 0;
}
