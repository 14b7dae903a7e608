#ifndef BENCHCLEANUP_H
#define BENCHCLEANUP_H

#include <QByteArray>
#include <QFile>
#include <QString>

#include <csignal>
#include <cstring>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

// Removes a benchmark's temporary folder also when the benchmark is interrupted: the
// handler stops the child processes it was told of, removes the folder with rm in a
// child of its own and ends the process with 128 + the signal. It uses only calls that
// are safe in a signal handler.
//
// The download benchmarks end this way, at once from the handler, in place of
// BenchProgram's request that the loops look at: they spend their time in calls that
// do not look (writing and syncing large files, waiting for a client's end, the
// engine's event loop). install() therefore takes over all the signals that
// BenchProgram turns into that request; it is called after BenchProgram is made.
class BenchCleanup
{
public:
    static void install(const QString &folder)
    {
        const QByteArray path = QFile::encodeName(folder);
        std::strncpy(state().folder, path.constData(), sizeof(state().folder) - 1);
        const int ending[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};
        struct sigaction action {};
        action.sa_handler = &BenchCleanup::onSignal;
        // A further signal waits while the cleanup runs.
        sigemptyset(&action.sa_mask);
        for (int s : ending)
            sigaddset(&action.sa_mask, s);
        for (int s : ending)
            sigaction(s, &action, nullptr);
    }

    // A child to stop before the folder goes (slot 0: the current measured run,
    // slot 1: a server); 0 forgets it.
    static void setChild(int slot, pid_t pid) { state().children[slot] = pid; }

private:
    struct State {
        char folder[4096] = {};
        volatile pid_t children[2] = {0, 0};
    };
    static State &state()
    {
        static State s;
        return s;
    }

    static void onSignal(int signal)
    {
        State &s = state();
        for (volatile pid_t &child : s.children) {
            if (child > 0) {
                ::kill(child, SIGTERM);
                ::waitpid(child, nullptr, 0);
            }
        }
        if (s.folder[0]) {
            const pid_t rm = ::fork();
            if (rm == 0) {
                ::execl("/bin/rm", "rm", "-rf", s.folder, static_cast<char *>(nullptr));
                ::_exit(127);
            }
            if (rm > 0)
                ::waitpid(rm, nullptr, 0);
        }
        ::_exit(128 + signal);
    }
};

#endif // BENCHCLEANUP_H
