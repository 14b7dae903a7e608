#ifndef FULLDISK_H
#define FULLDISK_H

// A full file system for tests of writers: a small tmpfs mounted on a folder in a mount
// namespace of the test process's own, filled to its last byte. The mount vanishes
// with the object (or the process); nothing outside the process ever sees it.
//
// FullDisk::enterOwnMounts() must run first thing in main(), before any thread exists:
// every thread and child process started later shares the namespace. Where the system
// does not allow it (mounting needs CAP_SYS_ADMIN), mount() says why, for a QSKIP.
//
//   int main(int argc, char *argv[]) { FullDisk::enterOwnMounts(); QCoreApplication app(...); ... }
//   FullDisk disk;
//   if (!disk.mount(folder, &why)) QSKIP(qPrintable(why));
//   QVERIFY2(disk.fill(0, &why), qPrintable(why));   // no byte left for a new file
//   ... disk.makeRoom();

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

class FullDisk
{
public:
    FullDisk() = default;
    FullDisk(const FullDisk &) = delete;
    FullDisk &operator=(const FullDisk &) = delete;
    ~FullDisk()
    {
        if (!m_folder.isEmpty())
            ::umount2(QFile::encodeName(m_folder).constData(), MNT_DETACH);
    }

    static void enterOwnMounts()
    {
        if (::unshare(CLONE_NEWNS) != 0) {
            ownMountsProblem() = QStringLiteral("no mount namespace of its own: ") + QString::fromLocal8Bit(std::strerror(errno));
            return;
        }
        // Mounts made here must not reach the namespace the test was started in.
        if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            ownMountsProblem() = QStringLiteral("mounts cannot be made private: ") + QString::fromLocal8Bit(std::strerror(errno));
        else
            ownMountsProblem().clear();
    }

    // A tmpfs of 64 KiB (or the size given) on folder, made when missing.
    bool mount(const QString &folder, QString *why, int kibibytes = 64)
    {
        if (!ownMountsProblem().isEmpty()) {
            *why = ownMountsProblem();
            return false;
        }
        if (!QDir().mkpath(folder)) {
            *why = QStringLiteral("cannot make ") + folder;
            return false;
        }
        const QByteArray size = "size=" + QByteArray::number(kibibytes) + 'k';
        if (::mount("fulldisk", QFile::encodeName(folder).constData(), "tmpfs", MS_NOSUID | MS_NODEV, size.constData()) != 0) {
            *why = QStringLiteral("a tmpfs cannot be mounted here: ") + QString::fromLocal8Bit(std::strerror(errno));
            return false;
        }
        m_folder = folder;
        return true;
    }

    // Fills the file system to its last byte, then frees room bytes again (whole pages:
    // 4096 frees one).
    bool fill(qint64 room, QString *why)
    {
        const QByteArray filler = QFile::encodeName(fillerPath());
        const int fd = ::open(filler.constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        if (fd < 0) {
            *why = QStringLiteral("no filler file: ") + QString::fromLocal8Bit(std::strerror(errno));
            return false;
        }
        const QByteArray block(4096, 'f');
        while (::write(fd, block.constData(), size_t(block.size())) > 0) {
        }
        while (::write(fd, "f", 1) == 1) {
        }
        const int error = errno;
        const off_t size = ::lseek(fd, 0, SEEK_END);
        const bool freed = room <= 0 || ::ftruncate(fd, size - room) == 0;
        ::close(fd);
        if (error != ENOSPC || !freed) {
            *why = QStringLiteral("the file system did not fill up: ") + QString::fromLocal8Bit(std::strerror(error));
            return false;
        }
        return true;
    }

    void makeRoom() { QFile::remove(fillerPath()); }

    // The file that fills the disk, which a test leaves out when it lists the folder.
    static QString fillerName() { return QStringLiteral(".filler"); }

private:
    static QString &ownMountsProblem()
    {
        static QString problem = QStringLiteral("FullDisk::enterOwnMounts() did not run");
        return problem;
    }
    QString fillerPath() const { return m_folder + QLatin1Char('/') + fillerName(); }

    QString m_folder;
};

#endif // FULLDISK_H
