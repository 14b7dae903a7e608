#include "msiengine.h"

#include "checkedfilewriter.h"
#include "filelock.h"
#include "machineroot.h"
#include "msipackage.h"
#include "winmessage.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QRandomGenerator>
#include <QSet>
#include <QThread>

#include <cerrno>
#include <cstdio>
#include <functional>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

const char *const VeltraneKey = "SOFTWARE\\Veltrane";
const char *const InstalledProductsKey = "SOFTWARE\\Veltrane\\Quenlo\\InstalledProducts";
const char *const UninstallKey = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall";

// The user-interface settings are process-wide, as in msi.dll.
QMutex s_uiMutex;
INSTALLUILEVEL s_uiLevel = INSTALLUILEVEL_DEFAULT;
INSTALLUI_HANDLERW s_handler = nullptr;
DWORD s_filter = 0;
void *s_context = nullptr;

std::wstring wide(const QString &text)
{
    return text.toStdWString();
}

// Sends a message to the external handler when its filter takes the message's kind.
void postMessage(UINT type, const QString &text)
{
    s_uiMutex.lock();
    const INSTALLUI_HANDLERW handler = s_handler;
    const DWORD filter = s_filter;
    void *context = s_context;
    s_uiMutex.unlock();
    if (!handler || !(filter & (1u << (type >> 24))))
        return;
    const std::wstring w = wide(text);
    handler(context, type, w.c_str());
}

void postError(const QString &text)
{
    postMessage(INSTALLMESSAGE_ERROR | MB_OK | MB_ICONERROR, text);
}

UINT messageType(const QString &name)
{
    if (name == QLatin1String("fatal"))
        return INSTALLMESSAGE_FATALEXIT | MB_OK | MB_ICONERROR;
    if (name == QLatin1String("error"))
        return INSTALLMESSAGE_ERROR | MB_OK | MB_ICONERROR;
    if (name == QLatin1String("warning"))
        return INSTALLMESSAGE_WARNING | MB_OK | MB_ICONWARNING;
    if (name == QLatin1String("user"))
        return INSTALLMESSAGE_USER | MB_OK | MB_ICONINFORMATION;
    return INSTALLMESSAGE_INFO;
}

// Appends one line to the event log. A line that cannot be written is reported in the
// log of the process; the operation goes on.
void logEvent(const QString &text)
{
    const QString path = MsiEngine::eventLogPath();
    QFile log(path);
    const QByteArray line = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz\t")).toUtf8()
                            + text.toUtf8() + '\n';
    QString reason;
    if (CheckedFileWriter::openForAppend(&log, QIODevice::NotOpen, &reason)) {
        if (log.write(line) == line.size() && log.flush())
            return;
        reason = log.errorString();
    }
    qWarning("Windows Installer event log %s cannot be written: %s", qPrintable(QDir::toNativeSeparators(path)),
             qPrintable(reason));
}

// ---- Registry access through the Windows calls -----------------------------------

HKEY rootKey(const QString &root)
{
    return root.compare(QLatin1String("HKCU"), Qt::CaseInsensitive) == 0 ? HKEY_CURRENT_USER
                                                                            : HKEY_LOCAL_MACHINE;
}

QString rootLongName(const QString &root)
{
    return rootKey(root) == HKEY_CURRENT_USER ? QStringLiteral("HKEY_CURRENT_USER")
                                              : QStringLiteral("HKEY_LOCAL_MACHINE");
}

// ERROR_SUCCESS with the text, ERROR_FILE_NOT_FOUND for a missing key or value, or the
// registry's error (ERROR_BADDB for a hive that cannot be read).
LONG regRead(const QString &root, const QString &key, const QString &name, QString *value)
{
    HKEY k = nullptr;
    LONG r = RegOpenKeyExW(rootKey(root), wide(key).c_str(), 0, KEY_QUERY_VALUE, &k);
    if (r != ERROR_SUCCESS)
        return r;
    DWORD type = 0;
    DWORD size = 0;
    const std::wstring n = wide(name);
    r = RegQueryValueExW(k, n.c_str(), nullptr, &type, nullptr, &size);
    if (r == ERROR_SUCCESS) {
        // Sizes count two bytes a character; leave room for any wider character.
        std::vector<WCHAR> buffer(size / 2 + 2, 0);
        DWORD bytes = size;
        r = RegQueryValueExW(k, n.c_str(), nullptr, &type, reinterpret_cast<BYTE *>(buffer.data()), &bytes);
        if (r == ERROR_SUCCESS)
            *value = QString::fromWCharArray(buffer.data(), int(wcsnlen(buffer.data(), buffer.size())));
    }
    RegCloseKey(k);
    return r;
}

bool regKeyExists(const QString &root, const QString &key, LONG *error)
{
    HKEY k = nullptr;
    *error = RegOpenKeyExW(rootKey(root), wide(key).c_str(), 0, KEY_READ, &k);
    if (*error != ERROR_SUCCESS)
        return false;
    RegCloseKey(k);
    return true;
}

LONG regWrite(const QString &root, const QString &key, const QString &name, const QString &value)
{
    HKEY k = nullptr;
    DWORD disposition = 0;
    LONG r = RegCreateKeyExW(rootKey(root), wide(key).c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                             KEY_WRITE, nullptr, &k, &disposition);
    if (r != ERROR_SUCCESS)
        return r;
    const std::wstring n = wide(name);
    const std::wstring v = wide(value);
    r = RegSetValueExW(k, n.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE *>(v.c_str()),
                       DWORD((v.size() + 1) * sizeof(WCHAR)));
    RegCloseKey(k);
    return r;
}

LONG regDeleteValue(const QString &root, const QString &key, const QString &name)
{
    HKEY k = nullptr;
    LONG r = RegOpenKeyExW(rootKey(root), wide(key).c_str(), 0, KEY_SET_VALUE, &k);
    if (r != ERROR_SUCCESS)
        return r;
    r = RegDeleteValueW(k, wide(name).c_str());
    RegCloseKey(k);
    return r;
}

// Deletes a key that holds neither values nor sub-keys.
void regDeleteKeyIfEmpty(const QString &root, const QString &key)
{
    HKEY k = nullptr;
    if (RegOpenKeyExW(rootKey(root), wide(key).c_str(), 0, KEY_READ, &k) != ERROR_SUCCESS)
        return;
    DWORD subKeys = 0;
    DWORD values = 0;
    const LONG r = RegQueryInfoKeyW(k, nullptr, nullptr, nullptr, &subKeys, nullptr, nullptr, &values,
                                    nullptr, nullptr, nullptr, nullptr);
    RegCloseKey(k);
    if (r == ERROR_SUCCESS && subKeys == 0 && values == 0)
        RegDeleteKeyW(rootKey(root), wide(key).c_str());
}

QString valueId(const QString &root, const QString &key, const QString &name)
{
    return (rootLongName(root) + QLatin1Char('\\') + key + QLatin1Char('\\') + name).toCaseFolded();
}

QString openKeyError(const QString &root, const QString &key, LONG error)
{
    return QStringLiteral("Error 1402. Could not open key: %1\\%2.  System error %3.  Verify that you "
                          "have sufficient access to that key, or contact your support personnel.")
            .arg(rootLongName(root), key)
            .arg(error);
}

QString writeValueError(const QString &root, const QString &key, const QString &name)
{
    return QStringLiteral("Error 1406. Could not write value %1 to key %2\\%3.  Verify that you have "
                          "sufficient access to that key, or contact your support personnel.")
            .arg(name, rootLongName(root), key);
}

QString writeFileError(const QString &path)
{
    return QStringLiteral("Error 1310. Error writing to file: %1.  Verify that you have access to that "
                          "directory.")
            .arg(QDir::toNativeSeparators(path));
}

// ---- The install record ------------------------------------------------------------

struct Record {
    QString productCode;
    QString productName;
    QString productVersion;
    QString installedProductsValue;
    QString installDir;
    QStringList files;          // absolute paths the product wrote
    QStringList directories;    // folders the product created
    QList<QStringList> values;  // root, key, name of each value the product wrote
    QList<QStringList> keys;    // root, key of each registry key the product created

    static QString path(const QString &productCode)
    {
        return MsiEngine::installerFolder() + QLatin1Char('/') + productCode + QLatin1String(".json");
    }
    static QString cachedPackage(const QString &productCode)
    {
        return MsiEngine::installerFolder() + QLatin1Char('/') + productCode + QLatin1String(".pkg");
    }

    bool load(const QString &code)
    {
        // The code names a file in the Installer folder: one that holds a path names
        // no installed product (and must not reach a record elsewhere).
        if (code.isEmpty() || code.contains(QLatin1Char('/')) || code.contains(QLatin1Char('\\')))
            return false;
        QFile f(path(code));
        if (!f.open(QIODevice::ReadOnly))
            return false;
        const QJsonObject o = QJsonDocument::fromJson(f.readAll()).object();
        if (o.isEmpty())
            return false;
        productCode = o.value(QStringLiteral("ProductCode")).toString();
        productName = o.value(QStringLiteral("ProductName")).toString();
        productVersion = o.value(QStringLiteral("ProductVersion")).toString();
        installedProductsValue = o.value(QStringLiteral("InstalledProductsValue")).toString();
        installDir = o.value(QStringLiteral("InstallDir")).toString();
        for (const QJsonValue &v : o.value(QStringLiteral("Files")).toArray())
            files.append(v.toString());
        for (const QJsonValue &v : o.value(QStringLiteral("Directories")).toArray())
            directories.append(v.toString());
        for (const QJsonValue &v : o.value(QStringLiteral("Values")).toArray())
            values.append(v.toVariant().toStringList());
        for (const QJsonValue &v : o.value(QStringLiteral("Keys")).toArray())
            keys.append(v.toVariant().toStringList());
        return true;
    }

    bool save() const
    {
        QJsonObject o;
        o.insert(QStringLiteral("ProductCode"), productCode);
        o.insert(QStringLiteral("ProductName"), productName);
        o.insert(QStringLiteral("ProductVersion"), productVersion);
        o.insert(QStringLiteral("InstalledProductsValue"), installedProductsValue);
        o.insert(QStringLiteral("InstallDir"), installDir);
        o.insert(QStringLiteral("Files"), QJsonArray::fromStringList(files));
        o.insert(QStringLiteral("Directories"), QJsonArray::fromStringList(directories));
        QJsonArray v;
        for (const QStringList &item : values)
            v.append(QJsonArray::fromStringList(item));
        o.insert(QStringLiteral("Values"), v);
        QJsonArray k;
        for (const QStringList &item : keys)
            k.append(QJsonArray::fromStringList(item));
        o.insert(QStringLiteral("Keys"), k);
        QDir().mkpath(MsiEngine::installerFolder());
        return CheckedFileWriter::writeFile(path(productCode), QJsonDocument(o).toJson());
    }

    // Adds what another install of the same product wrote, without duplicates.
    void merge(const Record &other)
    {
        for (const QString &f : other.files)
            if (!files.contains(f))
                files.append(f);
        for (const QString &d : other.directories)
            if (!directories.contains(d))
                directories.append(d);
        for (const QStringList &v : other.values)
            if (!values.contains(v))
                values.append(v);
        for (const QStringList &k : other.keys)
            if (!keys.contains(k))
                keys.append(k);
    }
};

// ---- One install, undone on failure ------------------------------------------------

class Transaction
{
public:
    explicit Transaction(Record *record) : m_record(record) {}

    // Writes one file below INSTALLDIR. False with the error message posted.
    bool writeFile(const QString &path, const QByteArray &data, int mode)
    {
        const QString folder = QFileInfo(path).absolutePath();
        if (!makeFolder(folder)) {
            postError(writeFileError(path));
            return false;
        }
        if (!replaceFile(path, [&] { return CheckedFileWriter::writeFile(path, data, permissionsFromMode(mode)); }))
            return false;
        if (!m_record->files.contains(path))
            m_record->files.append(path);
        return true;
    }

    // Copies a file into place (the cached package); a rollback undoes it like the
    // product's files. False with the error posted.
    bool copyFile(const QString &from, const QString &to)
    {
        return replaceFile(to, [&] { return CheckedFileWriter::copyFile(from, to); });
    }

    // Writes one registry value, remembering the previous one. False with the error posted.
    bool writeValue(const QString &root, const QString &key, const QString &name, const QString &value)
    {
        Value v{root, key, name, false, QString()};
        const LONG readResult = regRead(root, key, name, &v.old);
        if (readResult != ERROR_SUCCESS && readResult != ERROR_FILE_NOT_FOUND) {
            postError(openKeyError(root, key, readResult));
            return false;
        }
        v.existed = readResult == ERROR_SUCCESS;
        // Find the keys this write creates, so that a rollback or removal can drop them.
        QStringList created;
        QString prefix;
        for (const QString &part : key.split(QLatin1Char('\\'), Qt::SkipEmptyParts)) {
            prefix = prefix.isEmpty() ? part : prefix + QLatin1Char('\\') + part;
            LONG error = ERROR_SUCCESS;
            if (!regKeyExists(root, prefix, &error)) {
                if (error != ERROR_FILE_NOT_FOUND) {
                    postError(openKeyError(root, prefix, error));
                    return false;
                }
                created.append(prefix);
            }
        }
        if (regWrite(root, key, name, value) != ERROR_SUCCESS) {
            // A failed write may still have created keys on the way.
            for (int i = created.size() - 1; i >= 0; --i)
                regDeleteKeyIfEmpty(root, created.at(i));
            postError(writeValueError(root, key, name));
            return false;
        }
        m_values.append(v);
        for (const QString &k : created) {
            m_createdKeys.append({root, k});
            m_record->keys.append({root, k});
        }
        const QStringList id{root, key, name};
        if (!m_record->values.contains(id))
            m_record->values.append(id);
        return true;
    }

    const QList<QStringList> &createdKeys() const { return m_createdKeys; }

    // The install stands: the replaced files kept aside for a rollback go.
    void commit()
    {
        for (const Written &w : qAsConst(m_files)) {
            if (w.existed)
                QFile::remove(w.aside);
        }
        m_files.clear();
    }

    void rollback()
    {
        for (int i = m_values.size() - 1; i >= 0; --i) {
            const Value &v = m_values.at(i);
            if (v.existed)
                regWrite(v.root, v.key, v.name, v.old);
            else
                regDeleteValue(v.root, v.key, v.name);
        }
        for (int i = m_createdKeys.size() - 1; i >= 0; --i)
            regDeleteKeyIfEmpty(m_createdKeys.at(i).at(0), m_createdKeys.at(i).at(1));
        for (int i = m_files.size() - 1; i >= 0; --i) {
            const Written &w = m_files.at(i);
            if (!w.existed) {
                QFile::remove(w.path);
                continue;
            }
            // The replaced file itself takes its name back: its bytes, permissions and times.
            if (std::rename(QFile::encodeName(w.aside).constData(), QFile::encodeName(w.path).constData()) != 0)
                qWarning("Windows Installer cannot put back %s: %s", qPrintable(QDir::toNativeSeparators(w.path)),
                         qPrintable(qt_error_string(errno)));
        }
        m_files.clear();
        for (int i = m_createdFolders.size() - 1; i >= 0; --i)
            QDir().rmdir(m_createdFolders.at(i));
    }

private:
    struct Written {
        QString path;
        bool existed = false;
        QString aside; // the replaced file, under a name of its own until the install ends
    };
    struct Value {
        QString root;
        QString key;
        QString name;
        bool existed;
        QString old;
    };

    // A second name for the file, beside it, that this call made: the file as it is
    // survives its replacement whole and a rollback only renames it back, which needs no
    // room on the disk. Empty when the file system refuses.
    static QString keepAside(const QString &path)
    {
        const QByteArray from = QFile::encodeName(path);
        for (int i = 0; i < 100; ++i) {
            const QString aside = path + QLatin1String(".rollback-")
                                  + QString::number(QRandomGenerator::global()->generate(), 36);
            if (::link(from.constData(), QFile::encodeName(aside).constData()) == 0)
                return aside;
            if (errno != EEXIST)
                break;
        }
        return QString();
    }

    // Puts a new file at path through write, which takes the name only once all of the
    // file is on the disk; a file that stood there is kept aside for a rollback.
    bool replaceFile(const QString &path, const std::function<bool()> &write)
    {
        QFileInfo info(path);
        Written w;
        w.path = path;
        w.existed = info.exists();
        if (w.existed) {
            w.aside = info.isFile() ? keepAside(path) : QString();
            if (w.aside.isEmpty()) {
                postError(writeFileError(path));
                return false;
            }
        }
        if (!write()) {
            if (w.existed)
                QFile::remove(w.aside);
            postError(writeFileError(path));
            return false;
        }
        m_files.append(w);
        return true;
    }

    static QFile::Permissions permissionsFromMode(int mode)
    {
        QFile::Permissions p;
        if (mode & 0400) p |= QFile::ReadOwner | QFile::ReadUser;
        if (mode & 0200) p |= QFile::WriteOwner | QFile::WriteUser;
        if (mode & 0100) p |= QFile::ExeOwner | QFile::ExeUser;
        if (mode & 0040) p |= QFile::ReadGroup;
        if (mode & 0020) p |= QFile::WriteGroup;
        if (mode & 0010) p |= QFile::ExeGroup;
        if (mode & 0004) p |= QFile::ReadOther;
        if (mode & 0002) p |= QFile::WriteOther;
        if (mode & 0001) p |= QFile::ExeOther;
        return p;
    }

    bool makeFolder(const QString &folder)
    {
        QStringList missing;
        QString f = folder;
        while (!QFileInfo::exists(f)) {
            missing.prepend(f);
            const QString parent = QFileInfo(f).absolutePath();
            if (parent == f)
                break;
            f = parent;
        }
        for (const QString &m : missing) {
            if (!QDir().mkdir(m))
                return false;
            m_createdFolders.append(m);
            if (!m_record->directories.contains(m))
                m_record->directories.append(m);
        }
        return QFileInfo(folder).isDir();
    }

    Record *m_record;
    QList<Written> m_files;
    QList<Value> m_values;
    QList<QStringList> m_createdKeys;
    QStringList m_createdFolders;
};

// The machine-wide lock of one installer operation. The system lets it go when its
// holder ends, however it ends: an installer that died blocks no later one, and a live
// one, however long it takes, keeps every other out.
class ExecuteLock
{
public:
    ExecuteLock() : m_lock(MsiEngine::installerFolder() + QLatin1String("/_MSIExecute.lock"))
    {
        QDir().mkpath(MsiEngine::installerFolder());
        m_locked = m_lock.lock(0);
    }
    bool isLocked() const { return m_locked; }

private:
    FileLock m_lock;
    bool m_locked = false;
};

// Runs one installer operation under the machine-wide lock, framed by the event log's
// transaction lines.
UINT runTransaction(const QString &tag, const std::function<UINT()> &operation)
{
    ExecuteLock lock;
    if (!lock.isLocked())
        return ERROR_INSTALL_ALREADY_RUNNING;
    const QString pid = QString::number(QCoreApplication::applicationPid());
    logEvent(QStringLiteral("Beginning a Windows Installer transaction: %1. Client Process Id: %2.").arg(tag, pid));
    const UINT result = operation();
    logEvent(QStringLiteral("Ending a Windows Installer transaction: %1. Client Process Id: %2.").arg(tag, pid));
    return result;
}

// Removes what a record lists, except the files and values in keep. Returns 0, or 3010
// when a file could not be deleted.
UINT removeProduct(const Record &record, const QSet<QString> &keepFiles, const QSet<QString> &keepValues)
{
    bool leftOver = false;
    QStringList folders = record.directories;
    const QString root = QDir::cleanPath(record.installDir);
    for (const QString &file : record.files) {
        if (keepFiles.contains(file) || !QFileInfo::exists(file))
            continue;
        if (!QFile::remove(file))
            leftOver = true;
        // The product's folders below INSTALLDIR go when they are left empty, also those
        // another product created.
        for (QString f = QFileInfo(file).absolutePath(); f.startsWith(root + QLatin1Char('/'));
             f = QFileInfo(f).absolutePath())
            folders.append(f);
    }
    std::sort(folders.begin(), folders.end(),
              [](const QString &a, const QString &b) { return a.size() > b.size(); });
    for (const QString &folder : folders)
        QDir().rmdir(folder);

    QStringList touchedKeys;
    for (const QStringList &v : record.values) {
        if (v.size() != 3 || keepValues.contains(valueId(v.at(0), v.at(1), v.at(2))))
            continue;
        // The product's registration value belongs to whichever product holds it now.
        if (v.at(1).compare(QLatin1String(InstalledProductsKey), Qt::CaseInsensitive) == 0) {
            QString holder;
            if (regRead(v.at(0), v.at(1), v.at(2), &holder) != ERROR_SUCCESS
                || holder.compare(record.productCode, Qt::CaseInsensitive) != 0)
                continue;
        }
        regDeleteValue(v.at(0), v.at(1), v.at(2));
        touchedKeys.append(v.at(0) + QLatin1Char('\t') + v.at(1));
    }
    // A key left empty by the removal goes; its parents go when the product created them.
    for (const QString &t : touchedKeys)
        regDeleteKeyIfEmpty(t.section(QLatin1Char('\t'), 0, 0), t.section(QLatin1Char('\t'), 1));
    for (int i = record.keys.size() - 1; i >= 0; --i) {
        if (record.keys.at(i).size() == 2)
            regDeleteKeyIfEmpty(record.keys.at(i).at(0), record.keys.at(i).at(1));
    }
    QFile::remove(Record::path(record.productCode));
    QFile::remove(Record::cachedPackage(record.productCode));
    return leftOver ? ERROR_SUCCESS_REBOOT_REQUIRED : ERROR_SUCCESS;
}

// Installs a package; the caller holds the execute lock.
UINT installLocked(const QString &packagePath, const QString &repairDir = QString())
{
    MsiPackage package;
    QString error;
    const MsiPackage::ReadResult read = package.read(packagePath, &error);
    if (read != MsiPackage::ReadOk) {
        const UINT code = read == MsiPackage::ReadFailed ? ERROR_INSTALL_PACKAGE_OPEN_FAILED
                                                         : ERROR_INSTALL_PACKAGE_INVALID;
        logEvent(QStringLiteral("Package %1 refused: %2.").arg(QDir::toNativeSeparators(packagePath), error));
        postError(systemMessageText(code).trimmed());
        return code;
    }

    if (package.hasOutcome) {
        if (package.outcomeDelayMs > 0)
            QThread::msleep(ulong(package.outcomeDelayMs));
        for (const MsiPackage::Message &m : package.outcomeMessages)
            postMessage(messageType(m.type), m.text);
        if (package.outcomeResult != 0 && package.outcomeResult != int(ERROR_SUCCESS_REBOOT_REQUIRED)) {
            logEvent(QStringLiteral("Product: %1 -- Installation failed.").arg(package.productName));
            return UINT(package.outcomeResult);
        }
    }

    Record previous;
    const bool installed = previous.load(package.productCode);
    if (installed && previous.productVersion != package.productVersion) {
        postError(systemMessageText(ERROR_PRODUCT_VERSION).trimmed());
        logEvent(QStringLiteral("Product: %1 -- Installation failed.").arg(package.productName));
        return ERROR_PRODUCT_VERSION;
    }

    // A repair puts the product back where it was installed.
    const bool repair = !repairDir.isEmpty();
    QString installDir = repairDir;
    const LONG dirResult = repair ? ERROR_SUCCESS
                                  : regRead(QStringLiteral("HKLM"), QLatin1String(VeltraneKey),
                                            QStringLiteral("InstallLocation"), &installDir);
    if (dirResult != ERROR_SUCCESS || installDir.isEmpty() || QDir::isRelativePath(installDir)) {
        postError(openKeyError(QStringLiteral("HKLM"), QLatin1String(VeltraneKey),
                               dirResult == ERROR_SUCCESS ? ERROR_FILE_NOT_FOUND : dirResult));
        logEvent(QStringLiteral("Product: %1 -- Installation failed.").arg(package.productName));
        return ERROR_INSTALL_FAILURE;
    }
    if (!installDir.endsWith(QDir::separator()))
        installDir += QDir::separator();
    const QString root = QDir::cleanPath(installDir);

    Record record;
    record.productCode = package.productCode;
    record.productName = package.productName;
    record.productVersion = package.productVersion;
    record.installedProductsValue = package.installedProductsValue;
    record.installDir = installDir;
    Transaction tx(&record);

    bool ok = true;
    for (const MsiPackage::File &f : package.files) {
        const QString target = QDir::cleanPath(root + QLatin1Char('/') + f.target);
        // The manifest was checked already; a link inside INSTALLDIR must not lead out of
        // it, and a file that is a link is not written through.
        QString existing = QFileInfo(target).absolutePath();
        while (!QFileInfo::exists(existing) && existing.size() > root.size())
            existing = QFileInfo(existing).absolutePath();
        const QString canonicalRoot = QFileInfo(root).canonicalFilePath();
        const QString canonicalExisting = QFileInfo(existing).canonicalFilePath();
        if (!target.startsWith(root + QLatin1Char('/')) || QFileInfo(target).isSymLink()
            || (!canonicalRoot.isEmpty() && canonicalExisting != canonicalRoot
                && !canonicalExisting.startsWith(canonicalRoot + QLatin1Char('/')))) {
            postError(writeFileError(target));
            ok = false;
            break;
        }
        if (!tx.writeFile(target, f.data, f.mode)) {
            ok = false;
            break;
        }
    }

    QString previousHolder;
    const QString hklm = QStringLiteral("HKLM");
    if (ok && !package.installedProductsValue.isEmpty()) {
        regRead(hklm, QLatin1String(InstalledProductsKey), package.installedProductsValue, &previousHolder);
    }
    for (int i = 0; ok && i < package.registry.size(); ++i) {
        const MsiPackage::RegistryValue &v = package.registry.at(i);
        QString value = v.value;
        value.replace(QLatin1String("[INSTALLDIR]"), installDir);
        ok = tx.writeValue(v.root.toUpper(), v.key, v.name, value);
    }
    const QString uninstall = QLatin1String(UninstallKey) + QLatin1Char('\\') + package.productCode;
    ok = ok && tx.writeValue(hklm, uninstall, QStringLiteral("DisplayName"), package.productName);
    ok = ok && tx.writeValue(hklm, uninstall, QStringLiteral("DisplayVersion"), package.productVersion);
    ok = ok && tx.writeValue(hklm, uninstall, QStringLiteral("InstallLocation"), installDir);
    if (ok && !package.installedProductsValue.isEmpty())
        ok = tx.writeValue(hklm, QLatin1String(InstalledProductsKey), package.installedProductsValue,
                           package.productCode);

    if (ok) {
        if (installed)
            record.merge(previous);
        const QString cache = Record::cachedPackage(package.productCode);
        if (!repair || !QFileInfo::exists(cache)) {
            QDir().mkpath(MsiEngine::installerFolder());
            ok = tx.copyFile(packagePath, cache);
        }
        if (ok && !record.save()) {
            postError(writeFileError(Record::path(package.productCode)));
            ok = false;
        }
    }
    if (!ok) {
        tx.rollback();
        if (installed)
            previous.save();
        logEvent(QStringLiteral("Product: %1 -- Installation failed.").arg(package.productName));
        return ERROR_INSTALL_FAILURE;
    }
    tx.commit();

    // A newer product under the same registration name replaces the older one: what the
    // new product did not write again goes.
    Record older;
    if (!previousHolder.isEmpty() && previousHolder.compare(package.productCode, Qt::CaseInsensitive) != 0
        && older.load(previousHolder)) {
        QSet<QString> keepFiles(record.files.cbegin(), record.files.cend());
        QSet<QString> keepValues;
        for (const QStringList &v : record.values)
            keepValues.insert(valueId(v.at(0), v.at(1), v.at(2)));
        removeProduct(older, keepFiles, keepValues);
        logEvent(QStringLiteral("Product: %1 -- Removal completed successfully.").arg(older.productName));
    }

    logEvent((repair ? QStringLiteral("Product: %1 -- Configuration completed successfully.")
                     : QStringLiteral("Product: %1 -- Installation completed successfully."))
                     .arg(package.productName));
    return package.hasOutcome ? UINT(package.outcomeResult) : ERROR_SUCCESS;
}

} // namespace

QString MsiEngine::installerFolder()
{
    return QFileInfo(MachineRoot::specialFolder(CSIDL_SYSTEM)).absolutePath() + QLatin1String("/Installer");
}

QString MsiEngine::eventLogPath()
{
    return installerFolder() + QLatin1String("/MsiInstaller.log");
}

INSTALLUILEVEL MsiEngine::setInternalUi(INSTALLUILEVEL level)
{
    QMutexLocker lock(&s_uiMutex);
    const INSTALLUILEVEL previous = s_uiLevel;
    if (level != INSTALLUILEVEL_NOCHANGE)
        s_uiLevel = level;
    return previous;
}

INSTALLUI_HANDLERW MsiEngine::setExternalUi(INSTALLUI_HANDLERW handler, DWORD filter, void *context)
{
    QMutexLocker lock(&s_uiMutex);
    const INSTALLUI_HANDLERW previous = s_handler;
    s_handler = handler;
    s_filter = filter;
    s_context = context;
    return previous;
}

UINT MsiEngine::install(const QString &packagePath, const QString &commandLine)
{
    Q_UNUSED(commandLine);
    return runTransaction(QDir::toNativeSeparators(packagePath), [&] { return installLocked(packagePath); });
}

UINT MsiEngine::remove(const QString &productCode)
{
    return runTransaction(productCode, [&] {
        Record record;
        if (!record.load(productCode))
            return UINT(ERROR_UNKNOWN_PRODUCT);
        const UINT result = removeProduct(record, {}, {});
        logEvent(QStringLiteral("Product: %1 -- Removal completed successfully.").arg(record.productName));
        return result;
    });
}

UINT MsiEngine::repair(const QString &productCode)
{
    return runTransaction(productCode, [&] {
        Record record;
        if (!record.load(productCode))
            return UINT(ERROR_UNKNOWN_PRODUCT);
        return installLocked(Record::cachedPackage(productCode), record.installDir);
    });
}

bool MsiEngine::isInstalled(const QString &productCode)
{
    return !productName(productCode).isEmpty();
}

QString MsiEngine::productName(const QString &productCode)
{
    Record record;
    return record.load(productCode) ? record.productName : QString();
}
