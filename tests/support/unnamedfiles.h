#ifndef UNNAMEDFILES_H
#define UNNAMEDFILES_H

// Whether files without a name (O_TMPFILE) can be made in a folder. Where they can, the
// file writer leaves nothing behind when it is killed; where they cannot (a file system
// without them, or a test run under "killatcall --no-unnamed-files"), it writes under a
// name beside the target, which a killed writer leaves.

#include <QFile>
#include <QString>

#include <fcntl.h>
#include <unistd.h>

inline bool unnamedFilesIn(const QString &folder)
{
    const int fd = ::open(QFile::encodeName(folder).constData(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

#endif // UNNAMEDFILES_H
