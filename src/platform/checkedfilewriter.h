#ifndef CHECKEDFILEWRITER_H
#define CHECKEDFILEWRITER_H

#include <QByteArray>
#include <QFileDevice>
#include <QString>

#include <sys/types.h>

class QFile;

// Writes files so that a write that did not reach the disk is never taken for one that
// did, so that a writer that dies leaves nothing behind where the file system allows it,
// and so that nothing another user put into a folder open to all is written through.
//
// A whole file is written into a file of its own in the target's folder that has no name
// yet (O_TMPFILE): every byte is written and checked and the file is flushed to the disk,
// and only then does it take the target's name: directly where no entry stands there,
// else through a name of its own beside the target that is renamed over it at once. A
// writer killed before that leaves nothing. Where the file system has no files without a
// name, the file is made under a name beside the target (created exclusively, never
// through a link), which a killed writer leaves behind. The rename replaces a link
// standing at the target instead of following it. Whatever fails, the target keeps its
// old bytes (or stays absent) and nothing of the new file stays. The new file takes the
// permissions given, or else those of the file it replaces, or else 0666 less the umask.
//
// openForAppend() opens a file to be written at its end (a log, a partial download)
// without following a link: a link at the name is removed and a file of this user's
// takes its place; an existing file is taken only when it is a regular file of this
// user with no other name, and no other user may write it. The caller checks each write
// and flush.
//
// Errors are the system's reason alone (as QFile::errorString()); callers name the file.
class CheckedFileWriter
{
public:
    explicit CheckedFileWriter(const QString &fileName);
    // With a fixed name beside the target for the new file before it takes the target's
    // (where the file system needs one all along, or only for the rename): a file left
    // there by a writer that died is removed first. The caller makes sure that only one
    // writer uses the name at a time, and knows what a killed one may leave there.
    CheckedFileWriter(const QString &fileName, const QString &temporaryName);
    ~CheckedFileWriter(); // an uncommitted new file goes
    CheckedFileWriter(const CheckedFileWriter &) = delete;
    CheckedFileWriter &operator=(const CheckedFileWriter &) = delete;

    // The new file's permissions; before open() or while open.
    void setPermissions(QFileDevice::Permissions permissions);
    bool open();
    bool write(const char *data, qint64 size);
    bool write(const QByteArray &data) { return write(data.constData(), data.size()); }
    // The new file's descriptor while open (for fstat, fchmod, futimens), else -1.
    int handle() const { return m_fd; }
    // Flushes to the disk, closes and gives the file the target's name. False after any
    // failed step, also an earlier write's; the target is then left as it was.
    bool commit();
    // Drops the new file; the target is left as it was.
    void cancel();
    QString errorString() const { return m_error; }

    // open(), every byte of data, of the file from or of what is left to read of in,
    // commit(): false after any failed step, with errorString(); the target is then left
    // as it was.
    bool writeWhole(const QByteArray &data);
    bool copyWhole(const QString &from);
    bool copyWhole(QIODevice *in);

    // The whole file in one call.
    static bool writeFile(const QString &fileName, const QByteArray &data, QString *error = nullptr);
    static bool writeFile(const QString &fileName, const QByteArray &data, QFileDevice::Permissions permissions,
                          QString *error = nullptr);
    // Copies the file from into to, which takes its name once complete.
    static bool copyFile(const QString &from, const QString &to, QString *error = nullptr);
    // The same from what is left to read of an open device (a file held open, say).
    static bool copyFile(QIODevice *from, const QString &to, QString *error = nullptr);

    // Opens file (named by its fileName()) for writing at its end, created when
    // missing (written by this user alone), in WriteOnly | Append and the extra modes
    // given (Unbuffered, say; ReadOnly to read it back through the same descriptor). A
    // file of this user's that others could write in loses that right first.
    static bool openForAppend(QFile *file, QIODevice::OpenMode extra, QString *error);

private:
    bool openNamed(mode_t mode);
    // Gives the file without a name the name given; false with errno.
    bool linkUnnamed(const QString &name) const;
    // Puts the flushed file at the target's name; false with the error set.
    bool takeName();
    bool fail(int error);
    bool fail(const QString &error);

    QString m_fileName;
    QString m_temporaryName;
    bool m_fixedTemporary = false;
    bool m_unnamed = false;       // the open file has no name yet
    bool m_temporaryMade = false; // made under m_temporaryName and not yet renamed or removed
    int m_fd = -1;
    bool m_failed = false;
    bool m_permissionsSet = false;
    QFileDevice::Permissions m_permissions;
    QString m_error;
};

#endif // CHECKEDFILEWRITER_H
