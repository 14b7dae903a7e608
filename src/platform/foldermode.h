#ifndef FOLDERMODE_H
#define FOLDERMODE_H

#include <QString>

// The mode of a folder that lies where other users can write (the data folder, the
// temporary folders): set on the folder itself, through a descriptor opened without
// following a link, so that a link another user put at the folder's name between its
// creation and the change never passes the change on to whatever it leads to.
class FolderMode
{
public:
    // Sets the permission bits of the folder at path to mode (0777, say), whatever the
    // umask. False when a link, a file or nothing stands there, or the change is refused;
    // error then holds the system's reason.
    static bool set(const QString &path, unsigned mode, QString *error = nullptr);

private:
    FolderMode() = delete;
};

#endif // FOLDERMODE_H
