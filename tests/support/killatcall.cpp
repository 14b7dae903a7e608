// Runs a program and kills it at a chosen system call, for tests of what a killed
// writer leaves behind and what the next run makes of it:
//
//   killatcall [--calls KINDS] [--at N | --full-at N [--room BYTES]] [--count-file FILE]
//              [--no-unnamed-files] -- PROGRAM [ARGS...]
//
// With --at N the program is killed (SIGKILL) as it enters its Nth call of the kinds
// named in KINDS (a comma-separated list of link, rename, unlink, mkdir, fsync, write),
// before that call does anything; any thread of the program counts. With --full-at N the
// disk fills up instead as the program enters that call: from then on no file of the
// program grows past BYTES (--room, 0 unless given), as on a disk with that much room
// left. Its RLIMIT_FSIZE is lowered and the SIGXFSZ that a longer write raises is kept
// from it, so that the write fails with EFBIG as one on a full disk fails with ENOSPC;
// the program runs on. Without either, or when the program makes fewer such calls, it
// runs to its end, and --count-file gets the number of such calls it made: a test runs a
// program once to learn how many there are and then once for each. --no-unnamed-files
// refuses the program files without a name (open with O_TMPFILE fails with EOPNOTSUPP),
// as a file system that has none does.
//
// The exit status is the program's own, 128 + the signal when a signal ended it (137
// for the kill), 125 when the program could not be run under the tracer.

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <set>
#include <signal.h>
#include <string>
#include <sys/prctl.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

const int CannotRun = 125;

#if defined(__x86_64__)
const unsigned NativeArch = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
const unsigned NativeArch = AUDIT_ARCH_AARCH64;
#else
#error "killatcall knows the system calls of x86-64 and AArch64 only"
#endif

bool addKind(const std::string &kind, std::set<long> *calls)
{
    if (kind == "link") {
#ifdef SYS_link
        calls->insert(SYS_link);
#endif
        calls->insert(SYS_linkat);
    } else if (kind == "rename") {
#ifdef SYS_rename
        calls->insert(SYS_rename);
#endif
        calls->insert(SYS_renameat);
        calls->insert(SYS_renameat2);
    } else if (kind == "unlink") {
#ifdef SYS_unlink
        calls->insert(SYS_unlink);
#endif
#ifdef SYS_rmdir
        calls->insert(SYS_rmdir);
#endif
        calls->insert(SYS_unlinkat);
    } else if (kind == "mkdir") {
#ifdef SYS_mkdir
        calls->insert(SYS_mkdir);
#endif
        calls->insert(SYS_mkdirat);
    } else if (kind == "fsync") {
        calls->insert(SYS_fsync);
        calls->insert(SYS_fdatasync);
    } else if (kind == "write") {
        calls->insert(SYS_write);
        calls->insert(SYS_pwrite64);
        calls->insert(SYS_writev);
        calls->insert(SYS_pwritev);
    } else {
        return false;
    }
    return true;
}

// Lets no file of the process grow past room bytes from now on.
bool fillDisk(pid_t process, long room)
{
    struct rlimit limit;
    if (prlimit(process, RLIMIT_FSIZE, nullptr, &limit) != 0)
        return false;
    limit.rlim_cur = rlim_t(room);
    return prlimit(process, RLIMIT_FSIZE, &limit, nullptr) == 0;
}

// Makes every open with O_TMPFILE fail with EOPNOTSUPP. Only async-signal-safe calls:
// this runs in the child between fork and exec.
bool refuseUnnamedFiles()
{
    const unsigned tmpfileBit = unsigned(O_TMPFILE & ~O_DIRECTORY);
    struct sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, NativeArch, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, nr)),
#ifdef SYS_open
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_open, 4, 0),
#else
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, 0xffffffffu, 4, 0), // no call of this number
#endif
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_openat, 1, 0),
        // openat2 takes its flags in a structure the filter cannot read: callers fall back to openat.
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_openat2, 5, 6),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, args[2])),
        BPF_JUMP(BPF_JMP | BPF_JA, 1, 0, 0),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, args[1])),
        BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, tmpfileBit, 0, 2),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (EOPNOTSUPP & SECCOMP_RET_DATA)),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (ENOSYS & SECCOMP_RET_DATA)),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    struct sock_fprog program = {static_cast<unsigned short>(sizeof(filter) / sizeof(filter[0])), filter};
    return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0
        && syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, 0, &program) == 0;
}

int statusOf(int status)
{
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    return 128 + WTERMSIG(status);
}

int usage()
{
    std::fprintf(stderr, "usage: killatcall [--calls KINDS] [--at N | --full-at N [--room BYTES]] [--count-file FILE] "
                         "[--no-unnamed-files] -- PROGRAM [ARGS...]\n");
    return 2;
}

} // namespace

int main(int argc, char *argv[])
{
    std::set<long> calls;
    long killAt = 0;
    long fullAt = 0;
    long room = 0;
    const char *countFile = nullptr;
    bool noUnnamed = false;
    int i = 1;
    for (; i < argc && std::strcmp(argv[i], "--") != 0; ++i) {
        const std::string option = argv[i];
        if (option == "--no-unnamed-files") {
            noUnnamed = true;
        } else if (i + 1 < argc && option == "--calls") {
            std::string list = argv[++i];
            for (size_t from = 0; from <= list.size();) {
                const size_t comma = std::min(list.find(',', from), list.size());
                if (!addKind(list.substr(from, comma - from), &calls))
                    return usage();
                from = comma + 1;
            }
        } else if (i + 1 < argc && option == "--at") {
            killAt = std::strtol(argv[++i], nullptr, 10);
        } else if (i + 1 < argc && option == "--full-at") {
            fullAt = std::strtol(argv[++i], nullptr, 10);
        } else if (i + 1 < argc && option == "--room") {
            room = std::strtol(argv[++i], nullptr, 10);
        } else if (i + 1 < argc && option == "--count-file") {
            countFile = argv[++i];
        } else {
            return usage();
        }
    }
    if (i + 1 >= argc || (killAt > 0 && fullAt > 0) || room < 0)
        return usage();
    char **command = argv + i + 1;
    const bool tracing = !calls.empty();
    // LeakSanitizer cannot look for leaks in a traced process (it needs to trace the
    // process itself): a program of a sanitizer build runs traced without it.
    if (tracing) {
        const char *options = std::getenv("ASAN_OPTIONS");
        const std::string withoutLeaks = std::string(options ? options : "") + (options ? ":" : "") + "detect_leaks=0";
        setenv("ASAN_OPTIONS", withoutLeaks.c_str(), 1);
    }

    const pid_t child = fork();
    if (child < 0)
        return CannotRun;
    if (child == 0) {
        if (noUnnamed && !refuseUnnamedFiles())
            _exit(CannotRun);
        if (tracing && (ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0 || raise(SIGSTOP) != 0))
            _exit(CannotRun);
        execvp(command[0], command);
        _exit(CannotRun);
    }

    int status = 0;
    if (!tracing) {
        while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
        return statusOf(status);
    }
    // The child stops itself before exec; from there on every thread it starts is traced too.
    if (waitpid(child, &status, 0) != child || !WIFSTOPPED(status)
        || ptrace(PTRACE_SETOPTIONS, child, nullptr,
                  reinterpret_cast<void *>(long(PTRACE_O_TRACESYSGOOD | PTRACE_O_TRACECLONE | PTRACE_O_EXITKILL))) != 0) {
        kill(child, SIGKILL);
        return CannotRun;
    }
    ptrace(PTRACE_SYSCALL, child, nullptr, nullptr);
    long count = 0;
    bool full = false;
    bool cannotFill = false;
    int result = CannotRun;
    for (;;) {
        const pid_t tid = waitpid(-1, &status, __WALL);
        if (tid < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        if (WIFEXITED(status) || WIFSIGNALED(status)) {
            if (tid == child) {
                result = statusOf(status);
                break;
            }
            continue;
        }
        if (!WIFSTOPPED(status))
            continue;
        int deliver = 0;
        const int signal = WSTOPSIG(status);
        if (signal == (SIGTRAP | 0x80)) {
            struct __ptrace_syscall_info info;
            std::memset(&info, 0, sizeof info);
            if (ptrace(PTRACE_GET_SYSCALL_INFO, tid, reinterpret_cast<void *>(sizeof info), &info) > 0 && info.op == PTRACE_SYSCALL_INFO_ENTRY
                && info.arch == NativeArch && calls.count(long(info.entry.nr))) {
                ++count;
                if (count == killAt) {
                    kill(child, SIGKILL); // the call is not made: the thread dies as it resumes
                } else if (count == fullAt) {
                    full = fillDisk(child, room);
                    if (!full) {
                        std::perror("killatcall: the program's file size limit cannot be lowered");
                        cannotFill = true;
                        kill(child, SIGKILL);
                    }
                }
            }
        } else if (full && signal == SIGXFSZ) {
            // A write past the room: it fails with EFBIG, and the program goes on.
        } else if ((status >> 16) == 0 && signal != SIGSTOP && signal != SIGTRAP) {
            deliver = signal; // the program's own signals go on to it
        }
        ptrace(PTRACE_SYSCALL, tid, nullptr, reinterpret_cast<void *>(long(deliver)));
    }
    if (cannotFill)
        result = CannotRun;
    if (countFile) {
        if (FILE *f = std::fopen(countFile, "w")) {
            std::fprintf(f, "%ld\n", count);
            std::fclose(f);
        }
    }
    return result;
}
