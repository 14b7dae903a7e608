/*
 * Starts a program in a forked child with its own process group, environment, working folder and
 * appended output file, and kills and reaps it on demand. start builds argv and envp as byte
 * arrays before the fork, so the child makes only system calls until execve. The parent keeps the
 * pid, and ended or kill set it back to -1 once the child is reaped. start and the destructor both
 * call kill first, so one object tracks at most one child.
 */
#include "benchchild.h"

#include <QByteArray>
#include <QFile>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

BenchChild::~BenchChild()
{
    kill();
}

bool BenchChild::start(const QString &program, const QStringList &arguments, const QStringList &environment,
                       const QString &workingFolder, const QString &outputPath, int keepFd)
{
    // A child still running from an earlier start is killed and reaped first, because pid is
    // overwritten below.
    kill();
    // Everything the child needs is made before the fork: after it only system calls.
    std::vector<QByteArray> argStore{QFile::encodeName(program)};
    for (const QString &a : arguments)
        argStore.push_back(a.toLocal8Bit());
    std::vector<QByteArray> envStore;
    for (const QString &e : environment)
        envStore.push_back(e.toLocal8Bit());
    std::vector<char *> argv;
    for (QByteArray &a : argStore)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<char *> envp;
    for (QByteArray &e : envStore)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    const QByteArray folder = QFile::encodeName(workingFolder);
    const QByteArray output = QFile::encodeName(outputPath);

    pid = fork();
    if (pid < 0)
        return false;
    if (pid > 0)
        return true;
    setpgid(0, 0);
    // The child does not outlive the benchmark, however that ends.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    // An ignored signal stays ignored across execve, so these are set back to their defaults for
    // the program.
    signal(SIGINT, SIG_DFL);
    signal(SIGTERM, SIG_DFL);
    signal(SIGHUP, SIG_DFL);
    signal(SIGPIPE, SIG_DFL);
    // When the output file cannot be opened, the child keeps the parent's standard output and
    // error.
    const int out = open(output.constData(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    if (out >= 0) {
        dup2(out, 1);
        dup2(out, 2);
    }
    const long last = sysconf(_SC_OPEN_MAX);
    // Closing stops at 65536 even when the system limit is higher.
    for (int fd = 3; fd < last && fd < 65536; ++fd) {
        if (fd != keepFd)
            close(fd);
    }
    if (chdir(folder.constData()) != 0)
        _exit(126);
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
}

bool BenchChild::ended()
{
    if (pid <= 0)
        return true;
    // WNOHANG makes waitpid return 0 while the child runs and -1 on error; both count as not
    // ended.
    if (waitpid(pid, nullptr, WNOHANG) != pid)
        return false;
    pid = -1;
    return true;
}

void BenchChild::kill()
{
    if (pid <= 0)
        return;
    ::kill(pid, SIGKILL);
    // The wait is retried when a signal interrupts it, so the killed child is always reaped.
    while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    pid = -1;
}
