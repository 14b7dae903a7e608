#ifndef MSIPACKAGE_H
#define MSIPACKAGE_H

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>

// An installer package in the project's own format: a gzip-compressed tar archive that
// holds "manifest.json", "manifest.sha256" (the manifest's SHA-256 in hexadecimal) and
// the files to install. The manifest names the product, the registry values to write,
// each file's target below INSTALLDIR with its archive entry and SHA-256, and, for
// tests and demonstrations, an outcome the installer simulates:
//
//   { "ProductCode": "{...}", "ProductName": "Quenlo", "ProductVersion": "5.1.5.17469",
//     "InstalledProductsValue": "Quenlo",
//     "Registry": [ { "Root": "HKLM", "Key": "SOFTWARE\\Veltrane\\Quenlo",
//                     "Name": "Path", "Value": "[INSTALLDIR]Quenlo" } ],
//     "Files": [ { "Target": "Quenlo/Quenlo.exe", "Source": "files/Quenlo/Quenlo.exe",
//                  "Sha256": "...", "Mode": 493 } ],
//     "Outcome": { "Result": 1603, "DelayMs": 200,
//                  "Messages": [ { "Type": "error", "Text": "Error 1406. ..." } ] } }
//
// Reading checks everything before anything is installed: the archive must be complete,
// every file must match its SHA-256 and every target must stay below INSTALLDIR.
class MsiPackage
{
public:
    struct File {
        QString target;     // relative to INSTALLDIR, '/' separated
        QString source;     // archive entry name
        QByteArray data;
        int mode = 0644;    // Unix permission bits
    };
    struct RegistryValue {
        QString root;       // "HKLM" or "HKCU"
        QString key;        // '\' separated
        QString name;
        QString value;      // may hold the placeholder [INSTALLDIR]
    };
    struct Message {
        QString type;       // "fatal", "error", "warning", "user" or "info"
        QString text;
    };

    enum ReadResult {
        ReadOk,
        ReadFailed,     // cannot be opened, truncated or corrupt
        ReadInvalid     // readable, but the manifest is missing data or is unsafe
    };

    QString productCode;
    QString productName;
    QString productVersion;
    QString installedProductsValue;
    QList<RegistryValue> registry;
    QList<File> files;

    bool hasOutcome = false;
    int outcomeResult = 0;
    int outcomeDelayMs = 0;
    QList<Message> outcomeMessages;

    // Reads and checks a package file; errorText says why it failed.
    ReadResult read(const QString &fileName, QString *errorText);
    // Writes the package atomically; sources and checksums are filled in from targets
    // and data. False with errorText when the file cannot be written.
    bool write(const QString &fileName, QString *errorText) const;

    // The manifest without file data; fromManifest reads one (files get no data).
    QJsonObject manifest() const;
    ReadResult fromManifest(const QJsonObject &manifest, QString *errorText);

    // Whether a manifest target stays below INSTALLDIR: relative, no "..", no empty name.
    static bool isSafeTarget(const QString &target);
    // '\' to '/', duplicate separators removed.
    static QString normalizedTarget(const QString &target);
};

#endif // MSIPACKAGE_H
