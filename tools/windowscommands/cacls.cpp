// Stand-in for the Windows cacls command on the emulated PC:
//   cacls <path> [/T] [/E] [/C] [/G user:perm ...]
// The emulated PC's groups are the file modes' group and others: a grant of R gives
// them read and execute, W write, C (change) and F (full) read, write and execute.
// /T treats the folder and everything below it, /E adds to the present rights (without
// it the group's and others' rights are replaced), /C goes on after an error. Only
// paths inside the machine root are touched, and links are never followed.

#include "machineroot.h"

#include <QCoreApplication>
#include <QDirIterator>
#include <QFileInfo>
#include <QStringList>

#include <cstdio>
#include <sys/stat.h>

namespace {
const mode_t GroupAndOthers = S_IRWXG | S_IRWXO;

bool grantMode(const QString &permission, mode_t *mode)
{
    const QString p = permission.toUpper();
    if (p == QLatin1String("R"))
        *mode |= S_IRGRP | S_IXGRP | S_IROTH | S_IXOTH;
    else if (p == QLatin1String("W"))
        *mode |= S_IWGRP | S_IWOTH;
    else if (p == QLatin1String("C") || p == QLatin1String("F"))
        *mode |= GroupAndOthers;
    else
        return false;
    return true;
}

bool apply(const QString &path, mode_t grant, bool edit)
{
    const QByteArray native = QFile::encodeName(path);
    struct stat info;
    if (lstat(native.constData(), &info) != 0)
        return false;
    if (S_ISLNK(info.st_mode))
        return true; // a link's target may lie anywhere
    mode_t mode = info.st_mode & 07777;
    if (!edit)
        mode &= ~GroupAndOthers;
    return chmod(native.constData(), mode | grant) == 0;
}

int usage()
{
    fprintf(stderr, "Usage: cacls <path> [/T] [/E] [/C] [/G user:perm ...]\n");
    return 1;
}
}

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments().mid(1);

    if (arguments.isEmpty())
        return usage();
    const QString path = arguments.first();
    bool tree = false;
    bool edit = false;
    bool continueOnError = false;
    mode_t grant = 0;
    for (int i = 1; i < arguments.size(); ++i) {
        const QString argument = arguments.at(i);
        const QString upper = argument.toUpper();
        if (upper == QLatin1String("/T")) {
            tree = true;
        } else if (upper == QLatin1String("/E")) {
            edit = true;
        } else if (upper == QLatin1String("/C")) {
            continueOnError = true;
        } else if (upper == QLatin1String("/G") && i + 1 < arguments.size()) {
            const QString grantText = arguments.at(++i);
            const int colon = grantText.lastIndexOf(QLatin1Char(':'));
            if (colon <= 0 || !grantMode(grantText.mid(colon + 1), &grant))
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

    int result = 0;
    QStringList targets(real);
    if (tree && QFileInfo(real).isDir()) {
        QDirIterator it(real, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        while (it.hasNext())
            targets.append(it.next());
    }
    for (const QString &target : targets) {
        if (apply(target, grant, edit)) {
            printf("processed file: %s\n", qPrintable(target));
        } else {
            fprintf(stderr, "Access is denied: %s\n", qPrintable(target));
            result = 5;
            if (!continueOnError)
                break;
        }
    }
    return result;
}
