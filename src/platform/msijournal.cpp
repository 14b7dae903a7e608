/*
 * Keeps the on-disk record of one installer operation as one compact JSON array per line, under
 * fixed names in the installer folder. An operation calls begin, then add for each step before
 * taking it, and commit to rename InProgress.log to Committed.log. It ends with end, which deletes
 * the record, or leave, which keeps it for the next run. The object owns one descriptor and
 * remembers which name the record has now. The static read, remove and exists work on the names
 * alone, so the next operation can find what a killed one left.
 */
#include "msijournal.h"

#include "msiengine.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The most a record is read of: far more than any operation writes down.
const qint64 MaxRecordBytes = 64 * 1024 * 1024;

// Turns a name into the local 8-bit bytes that the POSIX calls below take.
QByteArray encoded(const QString &fileName)
{
    return QFile::encodeName(fileName);
}

} // namespace

// Only closes the descriptor: a record that was neither ended nor left stays on the disk under its
// current name.
MsiJournal::~MsiJournal()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

QString MsiJournal::path(State state)
{
    return MsiEngine::installerFolder()
        + (state == Committed ? QLatin1String("/Committed.log") : QLatin1String("/InProgress.log"));
}

bool MsiJournal::begin(QString *error)
{
    QDir().mkpath(MsiEngine::installerFolder());
    // O_EXCL makes the open fail with EEXIST while an InProgress.log lies there, so a second
    // record is never started over the first; O_APPEND puts each line at the end, and 0600 lets
    // only the owner read it.
    m_fd = ::open(encoded(path(InProgress)).constData(), O_WRONLY | O_CREAT | O_EXCL | O_APPEND | O_NOFOLLOW | O_CLOEXEC,
                  0600);
    if (m_fd < 0) {
        *error = qt_error_string(errno);
        return false;
    }
    m_state = InProgress;
    return true;
}

bool MsiJournal::add(const QJsonArray &step, QString *error)
{
    if (m_fd < 0) {
        *error = qt_error_string(EBADF);
        return false;
    }
    // A compact document holds no line break, so each step is exactly one line ending in '\n'.
    const QByteArray line = QJsonDocument(step).toJson(QJsonDocument::Compact) + '\n';
    const char *data = line.constData();
    qint64 left = line.size();
    // write may take fewer bytes than asked, so the loop goes on from where it stopped, and it
    // retries a call that a signal broke (EINTR).
    while (left > 0) {
        const ssize_t written = ::write(m_fd, data, size_t(left));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0) {
            // A line cut short names no step; nothing more is written after it.
            *error = qt_error_string(written == 0 ? ENOSPC : errno);
            ::close(m_fd);
            m_fd = -1;
            return false;
        }
        data += written;
        left -= written;
    }
    // The step must be on the disk before the caller takes it; EINVAL, which a descriptor that
    // cannot be synced gives, is let pass. A failure closes the descriptor, so each later add
    // fails with EBADF.
    if (::fdatasync(m_fd) != 0 && errno != EINVAL) {
        *error = qt_error_string(errno);
        ::close(m_fd);
        m_fd = -1;
        return false;
    }
    return true;
}

bool MsiJournal::commit(QString *error)
{
    // The open descriptor follows the file through the rename, so later adds append to
    // Committed.log.
    if (::rename(encoded(path(InProgress)).constData(), encoded(path(Committed)).constData()) != 0) {
        *error = qt_error_string(errno);
        return false;
    }
    m_state = Committed;
    return true;
}

void MsiJournal::end()
{
    // Taken before leave, which resets m_state to None and would lose which name to delete.
    const State state = m_state;
    leave();
    if (state != None)
        remove(state);
}

void MsiJournal::leave()
{
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
    m_state = None;
}

void MsiJournal::remove(State state)
{
    ::unlink(encoded(path(state)).constData());
}

bool MsiJournal::exists()
{
    struct stat st;
    // lstat counts a link as a record too.
    return ::lstat(encoded(path(Committed)).constData(), &st) == 0
        || ::lstat(encoded(path(InProgress)).constData(), &st) == 0;
}

MsiJournal::State MsiJournal::read(QList<QJsonArray> *steps)
{
    steps->clear();
    // Committed is looked at first, so a record that stood is finished rather than taken back;
    // InProgress is read only when no usable Committed.log is there.
    for (const State state : {Committed, InProgress}) {
        const QString name = path(state);
        // O_NOFOLLOW makes a link fail with ELOOP; O_NONBLOCK keeps the open of a pipe from
        // hanging, and the S_ISREG check then rejects it.
        const int fd = ::open(encoded(name).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) {
            if (errno == ELOOP) {
                qWarning("Windows Installer record %s is a link; it is removed", qPrintable(QDir::toNativeSeparators(name)));
                remove(state);
            } else if (errno != ENOENT) {
                qWarning("Windows Installer record %s cannot be read: %s", qPrintable(QDir::toNativeSeparators(name)),
                         qPrintable(qt_error_string(errno)));
            }
            continue;
        }
        struct stat st;
        QFile file;
        QString problem;
        // st_nlink != 1 rejects a file that has a second hard link.
        if (::fstat(fd, &st) != 0)
            problem = qt_error_string(errno);
        else if (st.st_uid != ::geteuid())
            problem = QStringLiteral("The file belongs to another user");
        else if (!S_ISREG(st.st_mode) || st.st_nlink != 1 || st.st_size > MaxRecordBytes)
            problem = QStringLiteral("Not a record");
        else if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle))
            problem = file.errorString();
        if (!problem.isEmpty()) {
            qWarning("Windows Installer record %s is not used: %s", qPrintable(QDir::toNativeSeparators(name)),
                     qPrintable(problem));
            // With AutoCloseHandle an opened QFile closes fd itself, so fd is closed here only
            // when the QFile never opened.
            if (!file.isOpen())
                ::close(fd);
            // Only a record of this user's is ever taken away.
            if (problem == QLatin1String("Not a record"))
                remove(state);
            continue;
        }
        // For example "a\nb\n" splits into "a", "b" and "", and only the first two are read;
        // "a\nb" gives only "a".
        const QList<QByteArray> lines = file.readAll().split('\n');
        // The last piece ends without a line break: empty, or a line a kill cut short.
        for (int i = 0; i + 1 < lines.size(); ++i) {
            const QJsonDocument line = QJsonDocument::fromJson(lines.at(i));
            if (line.isArray())
                steps->append(line.array());
            else
                qWarning("Windows Installer record %s: line %d is not read", qPrintable(QDir::toNativeSeparators(name)),
                         i + 1);
        }
        // The state found is returned even with no steps; the record stays until remove is called.
        return state;
    }
    return None;
}
