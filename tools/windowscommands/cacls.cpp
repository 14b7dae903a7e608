// Stand-in for the Windows cacls command on the emulated PC:
//   cacls <path> [/T] [/E] [/C] [/G user:perm ...]
// The emulated PC's groups are the file modes' group and others. A grant of R gives
// them read, and execute on folders and on files their owner may execute; W gives write;
// C (change) and F (full) give what R gives and write on folders. A folder that others
// may write in gets the sticky bit, as /tmp has it, so that each user's entries there
// stay that user's; a file is opened to others for writing only by W. /T treats the
// folder and everything below it, /E adds to the present rights (without it the group's
// and others' rights are replaced), /C goes on after an error.
//
// Only what lies inside the machine root is touched, and only through descriptors: the
// path is opened one name at a time without following a link, each entry below it is
// reached from its folder's descriptor (never through a link, never waiting for a
// writer where a pipe stands), checked and changed through its own descriptor. So a
// name that another user swaps for a link meanwhile changes nothing. Only this user's
// regular files and folders are changed, on the path's own file system; a file with a
// second name (which may be another file's), a link, a pipe or a device is left alone,
// and so are the folders of users other than this one and root, and what they hold.

#include "machineroot.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
const mode_t GroupAndOthers = S_IRWXG | S_IRWXO;
// Entries are opened without following a link and without waiting on a pipe; a
// descriptor of the entry itself is what fstat and fchmod act on.
const int EntryFlags = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;

struct Grant {
    bool read = false;
    bool write = false;
    bool change = false;
};

bool parseGrant(const QString &permission, Grant *grant)
{
    const QString p = permission.toUpper();
    if (p == QLatin1String("R"))
        grant->read = true;
    else if (p == QLatin1String("W"))
        grant->write = true;
    else if (p == QLatin1String("C") || p == QLatin1String("F"))
        grant->change = true;
    else
        return false;
    return true;
}

// The group's and others' bits the grant gives to the entry described by st.
mode_t grantedBits(const Grant &grant, const struct stat &st)
{
    const bool folder = S_ISDIR(st.st_mode);
    mode_t bits = 0;
    if (grant.read || grant.change) {
        bits |= S_IRGRP | S_IROTH;
        if (folder || (st.st_mode & S_IXUSR))
            bits |= S_IXGRP | S_IXOTH;
    }
    if (grant.write || (grant.change && folder))
        bits |= S_IWGRP | S_IWOTH | (folder ? S_ISVTX : 0);
    return bits;
}

class Command
{
public:
    Grant grant;
    bool tree = false;
    bool edit = false;
    bool continueOnError = false;
    int result = 0;

    // Treats the entry open at fd (named path for the output) and, with /T, what a folder
    // of it holds. False when the run is to stop.
    bool treat(int fd, const QString &path, dev_t device)
    {
        struct stat st;
        if (::fstat(fd, &st) != 0)
            return denied(path);
        const bool folder = S_ISDIR(st.st_mode);
        if (st.st_dev != device || (!folder && !S_ISREG(st.st_mode)) || (!folder && st.st_nlink != 1))
            return true;
        if (st.st_uid == ::geteuid()) {
            mode_t mode = st.st_mode & 07777;
            if (!edit)
                mode &= ~GroupAndOthers;
            if (::fchmod(fd, mode | grantedBits(grant, st)) != 0)
                return denied(path);
            printf("processed file: %s\n", qPrintable(path));
        }
        if (!folder || !tree || (st.st_uid != ::geteuid() && st.st_uid != 0))
            return true;
        return treatEntries(fd, path, device);
    }

private:
    bool denied(const QString &path)
    {
        fprintf(stderr, "Access is denied: %s\n", qPrintable(path));
        result = 5;
        return continueOnError;
    }

    bool treatEntries(int folder, const QString &path, dev_t device)
    {
        const int listed = ::dup(folder);
        DIR *dir = listed >= 0 ? ::fdopendir(listed) : nullptr;
        if (!dir) {
            if (listed >= 0)
                ::close(listed);
            return denied(path);
        }
        bool goOn = true;
        while (goOn) {
            errno = 0;
            const struct dirent *entry = ::readdir(dir);
            if (!entry)
                break;
            const char *name = entry->d_name;
            if (!strcmp(name, ".") || !strcmp(name, ".."))
                continue;
            const QString entryPath = path + QLatin1Char('/') + QFile::decodeName(name);
            const int fd = ::openat(folder, name, EntryFlags);
            if (fd < 0) {
                // A link, or an entry this user may not open (a socket, another user's
                // closed file): left alone. Gone meanwhile: nothing to do.
                continue;
            }
            goOn = treat(fd, entryPath, device);
            ::close(fd);
        }
        ::closedir(dir);
        return goOn;
    }
};

// Opens the path (absolute, without links) one name at a time, never through a link:
// the folders on the way for their descriptors alone, the last name as an entry.
int openWithoutLinks(const QString &path)
{
    int folder = ::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
    const QStringList names = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    for (int i = 0; folder >= 0 && i < names.size(); ++i) {
        const QByteArray name = QFile::encodeName(names.at(i));
        const int flags = i + 1 < names.size() ? O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC : EntryFlags;
        const int next = ::openat(folder, name.constData(), flags);
        ::close(folder);
        folder = next;
    }
    return folder;
}

int usage()
{
    fprintf(stderr, "Usage: cacls <path> [/T] [/E] [/C] [/G user:perm ...]\n");
    return 1;
}
} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments().mid(1);

    if (arguments.isEmpty())
        return usage();
    const QString path = arguments.first();
    Command command;
    for (int i = 1; i < arguments.size(); ++i) {
        const QString argument = arguments.at(i);
        const QString upper = argument.toUpper();
        if (upper == QLatin1String("/T")) {
            command.tree = true;
        } else if (upper == QLatin1String("/E")) {
            command.edit = true;
        } else if (upper == QLatin1String("/C")) {
            command.continueOnError = true;
        } else if (upper == QLatin1String("/G") && i + 1 < arguments.size()) {
            const QString grantText = arguments.at(++i);
            const int colon = grantText.lastIndexOf(QLatin1Char(':'));
            if (colon <= 0 || !parseGrant(grantText.mid(colon + 1), &command.grant))
                return usage();
        } else {
            return usage();
        }
    }
    const QString real = QFileInfo(path).canonicalFilePath();
    if (real.isEmpty()) {
        fprintf(stderr, "The system cannot find the file specified.\n");
        return 2;
    }
    if (!MachineRoot::contains(real)) {
        fprintf(stderr, "Access is denied.\n");
        return 5;
    }

    const int fd = openWithoutLinks(real);
    struct stat st;
    if (fd < 0 || ::fstat(fd, &st) != 0) {
        fprintf(stderr, "Access is denied: %s\n", qPrintable(real));
        if (fd >= 0)
            ::close(fd);
        return 5;
    }
    command.treat(fd, real, st.st_dev);
    ::close(fd);
    return command.result;
}
