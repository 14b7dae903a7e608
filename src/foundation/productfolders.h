#ifndef PRODUCTFOLDERS_H
#define PRODUCTFOLDERS_H

#include <QString>

// The product's files and folders under the data folder, and the version dictionary's
// default URL. Obtaining a folder or file path creates the folders that are missing.

QString installedComponentsFileName();  // "InstalledComponents.xml"
QString localDictionaryFileName();      // "Quenlo.xml"
// True when the path exists or was made: the new folder open to everybody, the folders
// made above it readable by everybody, whatever the umask.
bool ensureFolder(const QString &path);
// Makes the folders above path that are missing, each readable by everybody whatever the
// umask, so that every user reaches path. True when they all are there.
bool ensureParentFolders(const QString &path);
// The data folder's "Updates" folder.
QString downloadFolder();
QString updatesFolder();
QString installedComponentsFilePath();
QString localDictionaryFilePath();
// The default URL of the version dictionary for a locale ("en", "fr" and "es" prefixes);
// "pc/pcversiondictionary.xml" alone for any other locale.
QString versionDictionaryUrl(const QString &locale);

#endif // PRODUCTFOLDERS_H
