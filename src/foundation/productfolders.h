#ifndef PRODUCTFOLDERS_H
#define PRODUCTFOLDERS_H

#include <QString>

// The product's files and folders under the data folder, and the version dictionary's
// default URL. Obtaining a folder or file path creates the folders that are missing.

QString installedComponentsFileName();  // "InstalledComponents.xml"
QString localDictionaryFileName();      // "Quenlo.xml"
// True when the path exists or was made (the new folder open to everybody).
bool ensureFolder(const QString &path);
// The data folder's "Updates" folder.
QString downloadFolder();
QString updatesFolder();
QString installedComponentsFilePath();
QString localDictionaryFilePath();
// The default URL of the version dictionary for a locale ("en", "fr" and "es" prefixes);
// "pc/pcversiondictionary.xml" alone for any other locale.
QString versionDictionaryUrl(const QString &locale);

#endif // PRODUCTFOLDERS_H
