#ifndef SYSTEMTEMPFOLDER_H
#define SYSTEMTEMPFOLDER_H

#include <QString>

// The system's temporary folder, which Qt (QDir::tempPath(), its runtime folder), the
// program's own temporary folders and the commands the program starts all use, and the
// folder of this user's own in it. The temporary folder is shared by all local users:
// what must not be changed by another one lies in the user's own folder.
class SystemTempFolder
{
public:
    // Settles the temporary folder once, as the program starts, before the application
    // object and before any thread: TMPDIR, a relative path taken from the working
    // folder, or /tmp when TMPDIR is unset or names a folder that cannot be used. The
    // folder chosen is set in TMPDIR by its absolute path with links resolved, so that
    // QDir::tempPath() and every command started from here see the same folder, however
    // the working folder changes later. A folder can be used when this user can create
    // files in it and nobody else can change its path: it and every folder above it
    // belong to this user or to root, and none of them can be written by others unless
    // its sticky bit is set. The file-system root is no temporary folder.
    // False when neither TMPDIR nor /tmp can be used; problem then says why, for each.
    // notice says why TMPDIR was passed over for /tmp (empty when it was not).
    static bool settle(QString *problem, QString *notice);

    // This user's own folder in tempFolder: "pathwell-<uid>" (mode 0700), made when
    // missing. It is taken only when it is a folder (no link) that this user owns and
    // nobody else can write in; when another user holds the name, the next of a few
    // others is tried ("pathwell-<uid>-1", ...), the same ones in every process. Empty
    // when tempFolder is empty or the root, or no such folder can be had.
    static QString userFolder(const QString &tempFolder);

private:
    SystemTempFolder() = delete;
};

#endif // SYSTEMTEMPFOLDER_H
