/*
 * Reads and writes an install package: a gzip tar holding manifest.json, manifest.sha256 with the
 * hex SHA-256 of the manifest's exact bytes, and one entry per file under its Source name. read
 * loads the whole package into memory, unpacks its regular entries into a hash by path, checks the
 * manifest against its checksum, parses it and fills the fields through fromManifest. It then
 * takes each file's bytes from the hash and checks them against the per-file checksum in the
 * manifest. write builds the manifest from the fields with manifest(), archives it with the files
 * in memory, and hands the bytes to CheckedFileWriter.
 */
#include "msipackage.h"

#include "checkedfilewriter.h"

#include <QCryptographicHash>
#include <QFile>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>

#include <archive.h>
#include <archive_entry.h>

namespace {

// A file with no Source is stored under FilesPrefix followed by its target, next to the two fixed
// manifest entries.
const char *const ManifestEntry = "manifest.json";
const char *const ManifestHashEntry = "manifest.sha256";
const char *const FilesPrefix = "files/";

// Gives 64 lower-case hex characters; both kinds of checksum in a package take this form and are
// compared as text.
QByteArray sha256Hex(const QByteArray &data)
{
    return QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex();
}

// One archive entry's bytes and permission bits, 0644 until an entry sets them.
struct Entry {
    QByteArray data;
    int mode = 0644;
};

// Reads every regular entry of a gzip tar held in memory. False with errorText when
// the archive is not complete and sound.
bool readArchive(const QByteArray &bytes, QHash<QString, Entry> *entries, QString *errorText)
{
    // Only gzip-compressed tar is accepted, read straight from the bytes in memory.
    struct archive *a = archive_read_new();
    archive_read_support_filter_gzip(a);
    archive_read_support_format_tar(a);
    bool ok = archive_read_open_memory(a, bytes.constData(), size_t(bytes.size())) == ARCHIVE_OK;
    while (ok) {
        struct archive_entry *entry = nullptr;
        const int r = archive_read_next_header(a, &entry);
        if (r == ARCHIVE_EOF)
            break;
        if (r != ARCHIVE_OK) {
            ok = false;
            break;
        }
        Entry e;
        e.mode = int(archive_entry_perm(entry));
        // Data comes in 64 KiB pieces until archive_read_data returns 0; entries that are not
        // regular files are read through and then dropped.
        char buffer[65536];
        for (;;) {
            const la_ssize_t n = archive_read_data(a, buffer, sizeof buffer);
            if (n < 0) {
                ok = false;
                break;
            }
            if (n == 0)
                break;
            e.data.append(buffer, int(n));
        }
        // A later entry with the same path replaces the earlier one in the hash.
        if (ok && archive_entry_filetype(entry) == AE_IFREG)
            entries->insert(QString::fromUtf8(archive_entry_pathname(entry)), e);
    }
    if (!ok)
        *errorText = QString::fromUtf8(archive_error_string(a) ? archive_error_string(a)
                                                                : "unreadable archive");
    archive_read_free(a);
    return ok;
}

// libarchive's write callback: appends each block to the QByteArray given as client data and
// reports the whole length as taken.
la_ssize_t appendToByteArray(struct archive *, void *clientData, const void *buffer, size_t length)
{
    static_cast<QByteArray *>(clientData)->append(static_cast<const char *>(buffer), int(length));
    return la_ssize_t(length);
}

bool addEntry(struct archive *a, const QString &name, const QByteArray &data, int mode)
{
    struct archive_entry *entry = archive_entry_new();
    archive_entry_set_pathname(entry, name.toUtf8().constData());
    // The size goes into the tar header, so it must be set before archive_write_header; an empty
    // file gets a header only.
    archive_entry_set_size(entry, data.size());
    archive_entry_set_filetype(entry, AE_IFREG);
    archive_entry_set_perm(entry, mode_t(mode));
    bool ok = archive_write_header(a, entry) == ARCHIVE_OK;
    if (ok && !data.isEmpty())
        ok = archive_write_data(a, data.constData(), size_t(data.size())) == la_ssize_t(data.size());
    archive_entry_free(entry);
    return ok;
}

// Gives back the type when it is one of the five names, matched with case, and an empty string
// otherwise, which fromManifest rejects.
QString messageTypeName(const QString &type)
{
    static const QStringList names = {QStringLiteral("fatal"), QStringLiteral("error"),
                                      QStringLiteral("warning"), QStringLiteral("user"),
                                      QStringLiteral("info")};
    return names.contains(type) ? type : QString();
}

} // namespace

QString MsiPackage::normalizedTarget(const QString &target)
{
    QString t = target;
    t.replace(QLatin1Char('\\'), QLatin1Char('/'));
    // A single replace pass leaves "a//b" from "a///b", so the loop runs until no double slash is
    // left; "dir\sub//x" becomes "dir/sub/x".
    while (t.contains(QLatin1String("//")))
        t.replace(QLatin1String("//"), QLatin1String("/"));
    return t;
}

bool MsiPackage::isSafeTarget(const QString &target)
{
    // The check runs on the normalized form, so for example "bin\..\etc" becomes "bin/../etc" and
    // fails on its ".." part.
    const QString t = normalizedTarget(target);
    if (t.isEmpty() || t.startsWith(QLatin1Char('/')) || t.endsWith(QLatin1Char('/')))
        return false;
    // A drive letter ("C:") or a "~" would leave INSTALLDIR on Windows or in a shell.
    if (t.size() >= 2 && t.at(1) == QLatin1Char(':'))
        return false;
    const QStringList parts = t.split(QLatin1Char('/'));
    for (const QString &part : parts) {
        if (part == QLatin1String(".") || part == QLatin1String("..") || part.contains(QChar(0)))
            return false;
    }
    return true;
}

QJsonObject MsiPackage::manifest() const
{
    QJsonObject m;
    m.insert(QStringLiteral("ProductCode"), productCode);
    m.insert(QStringLiteral("ProductName"), productName);
    m.insert(QStringLiteral("ProductVersion"), productVersion);
    m.insert(QStringLiteral("InstalledProductsValue"), installedProductsValue);
    QJsonArray reg;
    for (const RegistryValue &v : registry) {
        reg.append(QJsonObject{{QStringLiteral("Root"), v.root},
                               {QStringLiteral("Key"), v.key},
                               {QStringLiteral("Name"), v.name},
                               {QStringLiteral("Value"), v.value}});
    }
    m.insert(QStringLiteral("Registry"), reg);
    QJsonArray fileList;
    for (const File &f : files) {
        // Must match the name write stores the bytes under, which it reads back from this list.
        const QString source = f.source.isEmpty() ? QLatin1String(FilesPrefix) + f.target : f.source;
        fileList.append(QJsonObject{{QStringLiteral("Target"), f.target},
                                    {QStringLiteral("Source"), source},
                                    {QStringLiteral("Sha256"), QString::fromLatin1(sha256Hex(f.data))},
                                    {QStringLiteral("Mode"), f.mode}});
    }
    m.insert(QStringLiteral("Files"), fileList);
    // Outcome is written only when hasOutcome is set; fromManifest sets hasOutcome from whether
    // the key is there.
    if (hasOutcome) {
        QJsonArray messages;
        for (const Message &msg : outcomeMessages)
            messages.append(QJsonObject{{QStringLiteral("Type"), msg.type},
                                        {QStringLiteral("Text"), msg.text}});
        m.insert(QStringLiteral("Outcome"),
                 QJsonObject{{QStringLiteral("Result"), outcomeResult},
                             {QStringLiteral("DelayMs"), outcomeDelayMs},
                             {QStringLiteral("Messages"), messages}});
    }
    return m;
}

MsiPackage::ReadResult MsiPackage::fromManifest(const QJsonObject &m, QString *errorText)
{
    // Fields are filled before they are checked, so on ReadInvalid the object keeps what was read
    // up to the entry that failed.
    productCode = m.value(QStringLiteral("ProductCode")).toString();
    productName = m.value(QStringLiteral("ProductName")).toString();
    productVersion = m.value(QStringLiteral("ProductVersion")).toString();
    installedProductsValue = m.value(QStringLiteral("InstalledProductsValue")).toString();
    if (productCode.isEmpty() || productName.isEmpty()) {
        *errorText = QStringLiteral("the manifest names no ProductCode or ProductName");
        return ReadInvalid;
    }
    // The product code names the registration key and the cache files.
    if (productCode.contains(QLatin1Char('\\')) || productCode.contains(QLatin1Char('/'))) {
        *errorText = QStringLiteral("the product code \"%1\" is not a valid key name").arg(productCode);
        return ReadInvalid;
    }

    registry.clear();
    const QJsonArray reg = m.value(QStringLiteral("Registry")).toArray();
    for (const QJsonValue &item : reg) {
        const QJsonObject o = item.toObject();
        RegistryValue v;
        v.root = o.value(QStringLiteral("Root")).toString();
        v.key = o.value(QStringLiteral("Key")).toString();
        v.name = o.value(QStringLiteral("Name")).toString();
        v.value = o.value(QStringLiteral("Value")).toString();
        // Root is matched without case and kept as written, so "hklm" passes and stays "hklm".
        const bool knownRoot = v.root.compare(QLatin1String("HKLM"), Qt::CaseInsensitive) == 0
                || v.root.compare(QLatin1String("HKCU"), Qt::CaseInsensitive) == 0;
        if (!knownRoot || v.key.isEmpty()) {
            *errorText = QStringLiteral("registry entry \"%1\" has no valid root or key").arg(v.name);
            return ReadInvalid;
        }
        registry.append(v);
    }

    files.clear();
    const QJsonArray fileList = m.value(QStringLiteral("Files")).toArray();
    for (const QJsonValue &item : fileList) {
        const QJsonObject o = item.toObject();
        File f;
        f.target = o.value(QStringLiteral("Target")).toString();
        f.source = o.value(QStringLiteral("Source")).toString();
        // JSON carries the mode as a decimal number, 493 for 0755; & 0777 cuts 2541 (04755) to
        // 0755, and a missing mode gives 0644.
        f.mode = o.value(QStringLiteral("Mode")).toInt(0644) & 0777;
        if (!isSafeTarget(f.target)) {
            *errorText = QStringLiteral("the file target \"%1\" leaves INSTALLDIR").arg(f.target);
            return ReadInvalid;
        }
        // The raw target is checked, and the normalized one with '/' separators is what gets
        // stored.
        f.target = normalizedTarget(f.target);
        files.append(f);
    }

    // Result, delay and messages are reset even when Outcome is absent, so nothing stays from an
    // earlier read.
    hasOutcome = m.contains(QStringLiteral("Outcome"));
    outcomeMessages.clear();
    outcomeResult = 0;
    outcomeDelayMs = 0;
    if (hasOutcome) {
        const QJsonObject o = m.value(QStringLiteral("Outcome")).toObject();
        outcomeResult = o.value(QStringLiteral("Result")).toInt(0);
        // A negative delay becomes 0.
        outcomeDelayMs = qMax(0, o.value(QStringLiteral("DelayMs")).toInt(0));
        const QJsonArray messages = o.value(QStringLiteral("Messages")).toArray();
        for (const QJsonValue &item : messages) {
            const QJsonObject mo = item.toObject();
            Message msg;
            msg.type = messageTypeName(mo.value(QStringLiteral("Type")).toString());
            msg.text = mo.value(QStringLiteral("Text")).toString();
            if (msg.type.isEmpty()) {
                *errorText = QStringLiteral("an outcome message has an unknown type");
                return ReadInvalid;
            }
            outcomeMessages.append(msg);
        }
    }
    return ReadOk;
}

MsiPackage::ReadResult MsiPackage::read(const QString &fileName, QString *errorText)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) {
        *errorText = QStringLiteral("cannot open %1: %2").arg(fileName, file.errorString());
        return ReadFailed;
    }
    // The whole package is held in memory while it is unpacked.
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        *errorText = QStringLiteral("cannot read %1: %2").arg(fileName, file.errorString());
        return ReadFailed;
    }

    QHash<QString, Entry> entries;
    QString archiveError;
    // ReadFailed covers a package that cannot be read or is damaged; ReadInvalid covers a manifest
    // that is whole but breaks a rule.
    if (!readArchive(bytes, &entries, &archiveError)) {
        *errorText = QStringLiteral("%1 is damaged: %2").arg(fileName, archiveError);
        return ReadFailed;
    }
    // value() gives an empty Entry for a missing name, so the next check asks for the name with
    // contains.
    const Entry manifestEntry = entries.value(QLatin1String(ManifestEntry));
    // trimmed drops the line break that write puts after the hex.
    const QByteArray expectedHash = entries.value(QLatin1String(ManifestHashEntry)).data.trimmed();
    if (!entries.contains(QLatin1String(ManifestEntry)) || expectedHash.isEmpty()) {
        *errorText = QStringLiteral("%1 holds no manifest").arg(fileName);
        return ReadFailed;
    }
    // Compared as text, so the stored hex must be lower case, as sha256Hex gives it.
    if (sha256Hex(manifestEntry.data) != expectedHash) {
        *errorText = QStringLiteral("%1 is damaged: the manifest does not match its checksum").arg(fileName);
        return ReadFailed;
    }
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(manifestEntry.data, &parseError);
    if (!doc.isObject()) {
        *errorText = QStringLiteral("%1: the manifest is not a JSON object (%2)")
                             .arg(fileName, parseError.errorString());
        return ReadInvalid;
    }
    const ReadResult r = fromManifest(doc.object(), errorText);
    if (r != ReadOk)
        return r;

    // fromManifest appends one File per Files item in order or fails, so files[i] matches item i
    // here, which holds its Sha256; File keeps no checksum.
    const QJsonArray fileList = doc.object().value(QStringLiteral("Files")).toArray();
    for (int i = 0; i < files.size(); ++i) {
        File &f = files[i];
        if (!entries.contains(f.source)) {
            *errorText = QStringLiteral("%1 lacks the file %2").arg(fileName, f.source);
            return ReadFailed;
        }
        // Only the bytes come from the archive; the mode stays the one the manifest gave, whatever
        // the entry's permission bits say.
        f.data = entries.value(f.source).data;
        const QByteArray hash = fileList.at(i).toObject().value(QStringLiteral("Sha256")).toString().toLatin1();
        if (sha256Hex(f.data) != hash) {
            *errorText = QStringLiteral("%1 is damaged: %2 does not match its checksum").arg(fileName, f.source);
            return ReadFailed;
        }
    }
    return ReadOk;
}

bool MsiPackage::write(const QString &fileName, QString *errorText) const
{
    QByteArray bytes;
    struct archive *a = archive_write_new();
    archive_write_add_filter_gzip(a);
    // bytes_in_last_block set to 1 ends the output right after the data, without padding the last
    // block.
    archive_write_set_format_pax_restricted(a);
    archive_write_set_bytes_in_last_block(a, 1);
    // Output goes into bytes through appendToByteArray, with no open or close callback.
    bool ok = archive_write_open(a, &bytes, nullptr, appendToByteArray, nullptr) == ARCHIVE_OK;

    const QJsonObject m = manifest();
    const QByteArray manifestBytes = QJsonDocument(m).toJson(QJsonDocument::Indented);
    ok = ok && addEntry(a, QLatin1String(ManifestEntry), manifestBytes, 0644);
    // The checksum covers exactly the bytes stored as manifest.json and is followed by a line
    // break.
    ok = ok && addEntry(a, QLatin1String(ManifestHashEntry), sha256Hex(manifestBytes) + '\n', 0644);
    const QJsonArray fileList = m.value(QStringLiteral("Files")).toArray();
    for (int i = 0; ok && i < files.size(); ++i) {
        // The Source is read from the manifest just built, so each file's bytes go under the name
        // the manifest lists.
        const QString source = fileList.at(i).toObject().value(QStringLiteral("Source")).toString();
        ok = addEntry(a, source, files.at(i).data, files.at(i).mode);
    }
    // close flushes the gzip stream and runs even after an earlier failure, since its call stands
    // before the && ok.
    ok = archive_write_close(a) == ARCHIVE_OK && ok;
    if (!ok)
        *errorText = QString::fromUtf8(archive_error_string(a) ? archive_error_string(a)
                                                                : "cannot build the archive");
    archive_write_free(a);
    if (!ok)
        return false;

    QString reason;
    // The file is written only once the archive is whole in memory; a failure passes on the
    // writer's reason.
    if (!CheckedFileWriter::writeFile(fileName, bytes, &reason)) {
        *errorText = QStringLiteral("cannot write %1: %2").arg(fileName, reason);
        return false;
    }
    return true;
}
