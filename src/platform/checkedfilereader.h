#ifndef CHECKEDFILEREADER_H
#define CHECKEDFILEREADER_H

#include <QByteArray>
#include <QString>

// Opens files that lie in folders other users can write in (the download cache, the
// downloads), so that nothing another user put at a name is taken for the file: never
// through a link, never waiting for a writer where a pipe stands, only a regular file
// with no other name, of this user (or of root, where the caller trusts root's files),
// that no other user may write. The checks are made on the descriptor that is then read.
//
// Errors are the system's reason alone, or a sentence that says which check failed;
// callers name the file.
class CheckedFileReader
{
public:
    enum Owner {
        ThisUser,       // files of this user only
        ThisUserOrRoot, // and root's, which every user trusts
        AnyOwner        // any regular file at the name, whose bytes the caller tests itself
    };

    // A descriptor open for reading (the caller closes it), or -1 with the reason. With
    // othersMayWrite given, a file whose one fault is that group or others may write it is
    // opened as well, and *othersMayWrite says whether it has that fault (the caller then
    // believes only what it can check); any other fault refuses the file all the same.
    static int open(const QString &path, Owner owner, QString *error = nullptr, bool *othersMayWrite = nullptr);
    // The whole of a small file taken as above; false also when it holds more than
    // maxSize bytes (it is not read then).
    static bool readSmall(const QString &path, qint64 maxSize, Owner owner, QByteArray *data,
                          QString *error = nullptr);
    // Whether the file open at fd may be trusted as open() trusts one (othersMayWrite as
    // there).
    static bool trusted(int fd, Owner owner, QString *error = nullptr, bool *othersMayWrite = nullptr);

private:
    CheckedFileReader() = delete;
};

#endif // CHECKEDFILEREADER_H
