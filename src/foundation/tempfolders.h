#ifndef TEMPFOLDERS_H
#define TEMPFOLDERS_H

#include <QString>

// The program's temporary folder is the system's temporary folder + "/Veltrane"; each
// thread that asks gets a folder below it named by its thread id in hexadecimal.

// The calling thread's temporary folder, created when missing.
QString createTempDir();
// A named folder in the calling thread's temporary folder, created when missing. The
// name is one plain folder name (not empty, no separator, not "." or ".."); for any
// other name, or when the folder cannot be made, createTempDir's folder.
QString createTempSubdir(const QString &name);
// Deletes everything below the folder, and the folder itself unless keepFolders (then
// only files go). A relative path is a plain folder name of the thread's temporary
// folder; nothing outside that folder is ever removed through one.
void removeDirRecursive(const QString &path, bool pathIsAbsolute, bool keepFolders);
// Deletes every sub-folder of the program's temporary folder except "log".
void removeTempSubfolders();
// Deletes the temporary folder's files (names with a dot) and sub-folders (but
// "log"), then the folder when nothing is left.
void cleanupTempFolder();

#endif // TEMPFOLDERS_H
