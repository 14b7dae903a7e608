#ifndef PRODUCTFOLDERS_H
#define PRODUCTFOLDERS_H

#include "openfolder.h"

#include <QString>

// The product's files and folders under the data folder, and the version dictionary's
// default URL. Obtaining a folder or file path creates the folders that are missing.

QString installedComponentsFileName();  // "InstalledComponents.xml"
QString localDictionaryFileName();      // "Quenlo.xml"
// True when the folder can be worked in (it was there or was made), or a file stands at
// its name. The folder is open to everybody as /tmp is (mode 01777), the folders made
// above it readable by everybody (0755), whatever the umask. It and the folders above it
// are checked at every call (see OpenFolder): from the common application data folder
// for the folders in it, else from the nearest folder above it that is there. made (when
// given) tells whether the folder was made now.
bool ensureFolder(const QString &path, bool *made = nullptr);
// The same from a base folder the caller trusts (the temporary folder, say), for relative
// below it; each folder set aside, made safe or found unusable is logged.
OpenFolder::Status ensureOpenFolder(const QString &base, const QString &relative,
                                    OpenFolder::Making making = OpenFolder::MakeMissing);
// The data folder's "Updates" folder.
QString downloadFolder();
QString updatesFolder();
// The download engine's cache of partial downloads: the data folder's
// "DownloadCache/Installer" (the path alone; the engine makes it).
QString downloadCacheFolder();
QString installedComponentsFilePath();
QString localDictionaryFilePath();
// The default URL of the version dictionary for a locale ("en", "fr" and "es" prefixes);
// "pc/pcversiondictionary.xml" alone for any other locale.
QString versionDictionaryUrl(const QString &locale);

#endif // PRODUCTFOLDERS_H
