/*
 * Sets a folder's permission bits through a descriptor opened without following a link, then
 * reports the system's reason when opening or changing fails.
 */
#include "foldermode.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

bool FolderMode::set(const QString &path, unsigned mode, QString *error)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    int problem = fd < 0 ? errno : 0;
    if (fd >= 0) {
        // The mask keeps only the permission, setuid, setgid and sticky bits of mode.
        if (::fchmod(fd, mode_t(mode & 07777)) != 0)
            problem = errno;
        ::close(fd);
    }
    if (problem == 0)
        return true;
    if (error)
        *error = qt_error_string(problem);
    return false;
}
