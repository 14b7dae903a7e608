#ifndef CHECKEDFILEWRITER_H
#define CHECKEDFILEWRITER_H

#include <QByteArray>
#include <QFileDevice>
#include <QString>

class QFile;

// Writes files so that a write that did not reach the disk is never taken for one that
// did, and so that nothing another user put into a folder open to all is written
// through.
//
// A whole file is replaced through a temporary file beside it that only this writer
// made (created exclusively, never through a link): every byte is written and checked,
// the file is flushed to the disk and closed, both checked, and only then renamed over
// the target. The rename replaces a link standing at the target instead of following
// it. Whatever fails, the target keeps its old bytes (or stays absent) and the
// temporary file goes. The new file takes the permissions given, or else those of the
// file it replaces, or else 0666 less the umask.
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
    // With a fixed temporary name: a file left there by a writer that died is removed
    // first. The caller makes sure that only one writer uses the name at a time.
    CheckedFileWriter(const QString &fileName, const QString &temporaryName);
    ~CheckedFileWriter(); // an uncommitted temporary file goes
    CheckedFileWriter(const CheckedFileWriter &) = delete;
    CheckedFileWriter &operator=(const CheckedFileWriter &) = delete;

    // The new file's permissions; before open() or while open.
    void setPermissions(QFileDevice::Permissions permissions);
    bool open();
    bool write(const char *data, qint64 size);
    bool write(const QByteArray &data) { return write(data.constData(), data.size()); }
    // The temporary file's descriptor while open (for fstat, fchmod, futimens), else -1.
    int handle() const { return m_fd; }
    // Flushes to the disk, closes and renames over the target. False after any failed
    // step, also an earlier write's; the target is then left as it was.
    bool commit();
    // Drops the temporary file; the target is left as it was.
    void cancel();
    QString errorString() const { return m_error; }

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
    bool writeWhole(const QByteArray &data, QString *error);
    bool fail(int error);
    bool fail(const QString &error);

    QString m_fileName;
    QString m_temporaryName;
    bool m_fixedTemporary = false;
    bool m_temporaryMade = false; // made by open() and not yet renamed or removed
    int m_fd = -1;
    bool m_failed = false;
    bool m_permissionsSet = false;
    QFileDevice::Permissions m_permissions;
    QString m_error;
};

#endif // CHECKEDFILEWRITER_H
