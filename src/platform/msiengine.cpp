#include "msiengine.h"

#include "checkedfilewriter.h"
#include "filelock.h"
#include "machineroot.h"
#include "msijournal.h"
#include "msipackage.h"
#include "registryhive.h"
#include "registryrollback.h"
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

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <sys/stat.h>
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

QString deleteValueError(const QString &root, const QString &key, const QString &name)
{
    return QStringLiteral("Error 1403. Could not delete value %1 from key %2\\%3.  Verify that you have "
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

    QByteArray toJson() const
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
        return QJsonDocument(o).toJson();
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

// ---- What an operation writes down before it changes anything -----------------------

// The steps in the operation's record (MsiJournal), one JSON array each:
//   ["folder", path]                          a folder made
//   ["file", path, aside, temporary]          a file written at path: the file that stood
//                                             there kept aside under a second name (empty
//                                             when there was none); temporary, the name
//                                             the new file may bear before it takes path
//   ["hive", root, temporary, temporary]      the names the prepared rollback of a hive
//                                             may bear (RegistryRollback)
//   ["value", root, key, name, existed, old, written, [created keys]]
//                                             a registry value set
//   ["remove", product code]                  a product that goes once the installation stands
const QString FolderStep = QStringLiteral("folder");
const QString FileStep = QStringLiteral("file");
const QString HiveStep = QStringLiteral("hive");
const QString ValueStep = QStringLiteral("value");
const QString RemoveStep = QStringLiteral("remove");

RegistryHive::Root hiveOf(const QString &root)
{
    return rootKey(root) == HKEY_CURRENT_USER ? RegistryHive::CurrentUser : RegistryHive::LocalMachine;
}

QJsonArray valueStep(const QString &root, const RegistryRollback::Change &c)
{
    return {ValueStep, root, c.key, c.name, c.existed, c.old, c.written, QJsonArray::fromStringList(c.createdKeys)};
}

RegistryRollback::Change changeOf(const QJsonArray &step)
{
    RegistryRollback::Change c;
    c.key = step.at(2).toString();
    c.name = step.at(3).toString();
    c.existed = step.at(4).toBool();
    c.old = step.at(5).toString();
    c.written = step.at(6).toString();
    for (const QJsonValue &k : step.at(7).toArray())
        c.createdKeys.append(k.toString());
    return c;
}

// Names made of a random token (by namesOf) that no entry bears yet.
QStringList freeNames(const std::function<QStringList(const QString &token)> &namesOf)
{
    for (;;) {
        const QStringList names = namesOf(QString::number(QRandomGenerator::global()->generate(), 36));
        bool free = true;
        for (const QString &name : names) {
            struct stat st;
            free = free && ::lstat(QFile::encodeName(name).constData(), &st) != 0;
        }
        if (free)
            return names;
    }
}

// Removes a name (never what a link leads to); true when it is gone or was never there.
bool removeName(const QString &path)
{
    return path.isEmpty() || ::unlink(QFile::encodeName(path).constData()) == 0 || errno == ENOENT;
}

void warnNotBack(const QString &path)
{
    qWarning("Windows Installer cannot put back %s: %s", qPrintable(QDir::toNativeSeparators(path)),
             qPrintable(qt_error_string(errno)));
}

// Puts a file step back: the file kept aside takes its name again, a new file goes, and so
// does anything left under the temporary name. True when path is as before the step.
bool takeBackFile(const QString &path, const QString &aside, const QString &temporary)
{
    bool ok = removeName(temporary);
    const QByteArray to = QFile::encodeName(path);
    if (aside.isEmpty()) {
        // Nothing stood there before the step; a folder there now is none of its doing.
        if (::unlink(to.constData()) != 0 && errno != ENOENT && errno != EISDIR) {
            warnNotBack(path);
            ok = false;
        }
        return ok;
    }
    const QByteArray from = QFile::encodeName(aside);
    struct stat kept;
    struct stat now;
    if (::lstat(from.constData(), &kept) != 0)
        return ok; // never made, or put back already
    // Not replaced yet: the file at path is still the one kept aside.
    if (::lstat(to.constData(), &now) == 0 && now.st_dev == kept.st_dev && now.st_ino == kept.st_ino)
        return removeName(aside) && ok;
    // The replaced file itself takes its name back: its bytes, permissions and times.
    if (::rename(from.constData(), to.constData()) != 0) {
        warnNotBack(path);
        return false;
    }
    return ok;
}

// Takes back what the steps did, last first: the files (renames, which need no room and
// free what the new files took), the folders, then the registry values. live holds the
// operation's own rollbacks of the two hives while it runs; after a kill the values listed
// are put back. True when everything is as before.
bool takeBack(const QList<QJsonArray> &steps, std::unique_ptr<RegistryRollback> *live)
{
    bool ok = true;
    for (int i = steps.size() - 1; i >= 0; --i) {
        const QJsonArray &step = steps.at(i);
        const QString kind = step.at(0).toString();
        if (kind == FileStep)
            ok = takeBackFile(step.at(1).toString(), step.at(2).toString(), step.at(3).toString()) && ok;
        else if (kind == FolderStep)
            QDir().rmdir(step.at(1).toString()); // what stays in it is not the operation's
    }
    for (const RegistryHive::Root root : {RegistryHive::LocalMachine, RegistryHive::CurrentUser}) {
        QList<RegistryRollback::Change> changes;
        for (const QJsonArray &step : steps) {
            if (step.at(0).toString() == ValueStep && hiveOf(step.at(1).toString()) == root)
                changes.append(changeOf(step));
        }
        if (live && live[root])
            ok = live[root]->rollback() && ok;
        else if (!changes.isEmpty())
            ok = RegistryRollback::rollback(root, changes) && ok;
    }
    for (const QJsonArray &step : steps) {
        if (step.at(0).toString() == HiveStep)
            ok = removeName(step.at(2).toString()) && removeName(step.at(3).toString()) && ok;
    }
    return ok;
}

UINT removeProduct(const Record &record, QString *why);

// What became of the products an operation removes once it stands.
struct Removals {
    UINT result = ERROR_SUCCESS; // 3010 when a file stays; 1603 when a product's registry values stay
    QString left;                // then the error for the first product left
};

// Finishes an operation that stands: the files kept aside for a rollback go, and so do
// the products it replaces or removes, each with its line in the event log.
Removals finish(const QList<QJsonArray> &steps)
{
    for (const QJsonArray &step : steps) {
        const QString kind = step.at(0).toString();
        if (kind == FileStep || kind == HiveStep) {
            removeName(step.at(2).toString());
            removeName(step.at(3).toString());
        }
    }
    Removals removals;
    for (const QJsonArray &step : steps) {
        Record older;
        if (step.at(0).toString() != RemoveStep || !older.load(step.at(1).toString()))
            continue;
        QString why;
        const UINT result = removeProduct(older, &why);
        if (result == ERROR_INSTALL_FAILURE) {
            logEvent(QStringLiteral("Product: %1 -- Removal failed.").arg(older.productName));
            if (removals.result != ERROR_INSTALL_FAILURE)
                removals.left = why;
            removals.result = ERROR_INSTALL_FAILURE;
            continue;
        }
        logEvent(QStringLiteral("Product: %1 -- Removal completed successfully.").arg(older.productName));
        if (result != ERROR_SUCCESS && removals.result == ERROR_SUCCESS)
            removals.result = result;
    }
    return removals;
}

// Finishes what an operation that a kill ended left half done (the caller holds the
// execute lock): an installation that did not stand yet is taken back, one that stood is
// finished, and so is a removal left unfinished. False when something could not be put
// back or removed; the record then stays, and the next operation tries again.
bool finishInterruptedLocked()
{
    QList<QJsonArray> steps;
    const MsiJournal::State state = MsiJournal::read(&steps);
    if (state == MsiJournal::None)
        return true;
    // A removal's record lists only products to remove; a record with no step yet (a kill
    // right after it was opened) is told as an installation, as before removals had one.
    const bool removal = !steps.isEmpty() && std::all_of(steps.cbegin(), steps.cend(), [](const QJsonArray &step) {
        return step.at(0).toString() == RemoveStep;
    });
    const QString operation = removal ? QStringLiteral("A removal") : QStringLiteral("An installation");
    if (state == MsiJournal::InProgress) {
        logEvent(QStringLiteral("%1 that did not end is rolled back.").arg(operation));
        if (!takeBack(steps, nullptr)) {
            logEvent(QStringLiteral("The installation that did not end cannot be rolled back completely; the next "
                                    "operation tries again."));
            return false;
        }
    } else {
        logEvent(QStringLiteral("%1 that did not end is completed.").arg(operation));
        if (finish(steps).result == ERROR_INSTALL_FAILURE) {
            logEvent(QStringLiteral("The removal that did not end cannot be completed; the next operation tries "
                                    "again."));
            return false;
        }
    }
    MsiJournal::remove(state);
    return true;
}

// ---- One install, undone on failure ------------------------------------------------

class Transaction
{
public:
    explicit Transaction(Record *record) : m_record(record) {}

    // Starts the operation's record. False with the error posted.
    bool begin()
    {
        QString why;
        return m_journal.begin(&why) || recordFailed(MsiJournal::InProgress, why);
    }

    // Writes one file below INSTALLDIR. False with the error message posted.
    bool writeFile(const QString &path, const QByteArray &data, int mode)
    {
        if (!makeFolder(QFileInfo(path).absolutePath(), path))
            return false;
        if (!replaceFile(path, [&](CheckedFileWriter &file) {
                file.setPermissions(permissionsFromMode(mode));
                return file.writeWhole(data);
            }))
            return false;
        if (!m_record->files.contains(path))
            m_record->files.append(path);
        return true;
    }

    // Copies a file into place (the cached package); a rollback undoes it like the
    // product's files. False with the error posted.
    bool copyFile(const QString &from, const QString &to)
    {
        return replaceFile(to, [&](CheckedFileWriter &file) { return file.copyWhole(from); });
    }

    // Writes the product's record. False with the error posted.
    bool saveRecord()
    {
        QDir().mkpath(MsiEngine::installerFolder());
        const QByteArray json = m_record->toJson();
        return replaceFile(Record::path(m_record->productCode),
                           [&](CheckedFileWriter &file) { return file.writeWhole(json); });
    }

    // Writes one registry value; a rollback puts back what was there. False with the
    // error posted.
    bool writeValue(const QString &root, const QString &key, const QString &name, const QString &value)
    {
        const RegistryHive::Root hive = hiveOf(root);
        if (!RegistryHive::mayWrite(hive) || !RegistryHive::isValidKeyPath(key)) {
            postError(writeValueError(root, key, name));
            return false;
        }
        if (!m_registry[hive]) {
            const QString rollback = RegistryHive::fileName(hive) + QLatin1String(".rollback-");
            const QStringList names = freeNames([&](const QString &token) {
                return QStringList{rollback + token + QLatin1Char('a'), rollback + token + QLatin1Char('b')};
            });
            if (!note({HiveStep, root, names.at(0), names.at(1)}))
                return false;
            m_registry[hive].reset(new RegistryRollback(hive, names));
        }
        QString notNoted;
        RegistryRollback::Change made;
        const long result = m_registry[hive]->setValue(key, name, value, [&](const RegistryRollback::Change &c) {
            made = c;
            const QJsonArray step = valueStep(root, c);
            if (!m_journal.add(step, &notNoted))
                return false;
            m_steps.append(step);
            return true;
        });
        if (!notNoted.isEmpty())
            return recordFailed(MsiJournal::InProgress, notNoted);
        if (result != ERROR_SUCCESS) {
            postError(result == ERROR_BADDB ? openKeyError(root, key, result) : writeValueError(root, key, name));
            return false;
        }
        for (const QString &k : made.createdKeys)
            m_record->keys.append({root, k});
        const QStringList id{root, key, name};
        if (!m_record->values.contains(id))
            m_record->values.append(id);
        return true;
    }

    // The product goes once this installation stands. False with the error posted.
    bool removeWhenDone(const QString &productCode) { return note({RemoveStep, productCode}); }

    // The operation stands: what was kept for a rollback goes, and so do the products it
    // replaces or removes (removals, when given, tells how that went). A removal that
    // cannot be completed keeps the record, which then outlives the operation: the next
    // operation completes it. False with the error posted when the operation cannot be
    // made to stand.
    bool commit(Removals *removals = nullptr)
    {
        QString why;
        if (!m_journal.commit(&why))
            return recordFailed(MsiJournal::Committed, why);
        for (std::unique_ptr<RegistryRollback> &r : m_registry)
            r.reset();
        const Removals done = finish(m_steps);
        if (done.result == ERROR_INSTALL_FAILURE)
            m_journal.leave();
        else
            m_journal.end();
        if (removals)
            *removals = done;
        return true;
    }

    // Takes back everything, last first. What cannot be put back now stays in the record
    // for the next operation.
    void rollback()
    {
        if (takeBack(m_steps, m_registry))
            m_journal.end();
        for (std::unique_ptr<RegistryRollback> &r : m_registry)
            r.reset();
    }

private:
    // Writes a step down before it is taken. False with the error posted.
    bool note(const QJsonArray &step)
    {
        QString why;
        if (!m_journal.add(step, &why))
            return recordFailed(MsiJournal::InProgress, why);
        m_steps.append(step);
        return true;
    }

    // The operation's record could not be written: the error names it, the log says why.
    static bool recordFailed(MsiJournal::State state, const QString &why)
    {
        const QString path = MsiJournal::path(state);
        qWarning("Windows Installer record %s cannot be written: %s", qPrintable(QDir::toNativeSeparators(path)),
                 qPrintable(why));
        postError(writeFileError(path));
        return false;
    }

    // Puts a new file at path through write, which gives it the name only once all of the
    // file is on the disk; a file that stood there is kept aside under a second name
    // beside it: the file as it is survives its replacement whole, and a rollback only
    // renames it back, which needs no room on the disk.
    bool replaceFile(const QString &path, const std::function<bool(CheckedFileWriter &)> &write)
    {
        QFileInfo info(path);
        const bool existed = info.exists();
        if (existed && !info.isFile()) {
            postError(writeFileError(path));
            return false;
        }
        const QStringList names = freeNames([&](const QString &token) {
            return QStringList{path + QLatin1String(".rollback-") + token, path + QLatin1String(".new-") + token};
        });
        const QString aside = existed ? names.at(0) : QString();
        const QString &temporary = names.at(1);
        if (!note({FileStep, path, aside, temporary}))
            return false;
        CheckedFileWriter file(path, temporary);
        if ((existed && ::link(QFile::encodeName(path).constData(), QFile::encodeName(aside).constData()) != 0)
            || !write(file)) {
            postError(writeFileError(path));
            return false;
        }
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

    // Makes the folder of the file path and the missing folders above it. False with the
    // error posted.
    bool makeFolder(const QString &folder, const QString &path)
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
            if (!note({FolderStep, m}))
                return false;
            if (!QDir().mkdir(m))
                break;
            if (!m_record->directories.contains(m))
                m_record->directories.append(m);
        }
        if (QFileInfo(folder).isDir())
            return true;
        postError(writeFileError(path));
        return false;
    }

    Record *m_record;
    MsiJournal m_journal;
    QList<QJsonArray> m_steps;
    std::unique_ptr<RegistryRollback> m_registry[2]; // by RegistryHive::Root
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
// transaction lines. What an earlier operation that a kill ended left half done is
// finished first; while that cannot be, no operation runs.
UINT runTransaction(const QString &tag, const std::function<UINT()> &operation)
{
    ExecuteLock lock;
    if (!lock.isLocked())
        return ERROR_INSTALL_ALREADY_RUNNING;
    const QString pid = QString::number(QCoreApplication::applicationPid());
    logEvent(QStringLiteral("Beginning a Windows Installer transaction: %1. Client Process Id: %2.").arg(tag, pid));
    UINT result = ERROR_INSTALL_FAILURE;
    if (finishInterruptedLocked())
        result = operation();
    else
        postError(systemMessageText(ERROR_INSTALL_FAILURE).trimmed());
    logEvent(QStringLiteral("Ending a Windows Installer transaction: %1. Client Process Id: %2.").arg(tag, pid));
    return result;
}

// The records of the installed products other than the one given.
QList<Record> otherRecords(const QString &productCode)
{
    QList<Record> records;
    const QStringList names =
            QDir(MsiEngine::installerFolder()).entryList({QStringLiteral("*.json")}, QDir::Files | QDir::Hidden);
    for (const QString &name : names) {
        const QString code = name.left(name.size() - 5);
        Record other;
        if (code != productCode && other.load(code))
            records.append(other);
    }
    return records;
}

// Why the record's registry values cannot be removed at all: a hive they lie in cannot
// be read, or this process may not change it. Empty when they can.
QString registryRefusal(const Record &record)
{
    for (const QStringList &v : record.values) {
        if (v.size() != 3)
            continue;
        const RegistryHive::Root hive = hiveOf(v.at(0));
        if (!RegistryHive::mayWrite(hive))
            return deleteValueError(v.at(0), v.at(1), v.at(2));
        if (!RegistryHive::current(hive))
            return openKeyError(v.at(0), v.at(1), ERROR_BADDB);
    }
    return QString();
}

// Removes a key that holds neither values nor sub-keys; true when it did.
bool removeKeyIfEmpty(RegistryHive &hive, const QString &path)
{
    const RegistryHive::Key *key = hive.key(path);
    return key && key->values.isEmpty() && key->subKeys == 0 && hive.removeKey(path) == RegistryHive::KeyRemoved;
}

// Removes the record's values from one hive in one change, but for those in keep and a
// registration value that another product holds by now, and then the keys the removal
// leaves empty and the empty keys the product created. True when none of them is left
// (also when there was nothing to remove, which writes nothing); false with the error
// for the hive's first value otherwise.
bool removeValues(RegistryHive::Root root, const Record &record, const QSet<QString> &keep, QString *why)
{
    QList<QStringList> values;
    for (const QStringList &v : record.values) {
        if (v.size() == 3 && hiveOf(v.at(0)) == root && !keep.contains(valueId(v.at(0), v.at(1), v.at(2))))
            values.append(v);
    }
    if (values.isEmpty())
        return true;
    const long nothingToWrite = -1;
    const long result = RegistryHive::modify(root, [&](RegistryHive &hive) -> long {
        bool changed = false;
        QStringList touched;
        for (const QStringList &v : values) {
            const RegistryHive::Key *key = hive.key(v.at(1));
            const int at = key ? key->findValue(v.at(2)) : -1;
            // The product's registration value belongs to whichever product holds it now.
            if (v.at(1).compare(QLatin1String(InstalledProductsKey), Qt::CaseInsensitive) == 0
                && (at < 0 || key->values.at(at).data.compare(record.productCode, Qt::CaseInsensitive) != 0))
                continue;
            if (at >= 0)
                changed = hive.removeValue(v.at(1), v.at(2)) || changed;
            touched.append(v.at(1));
        }
        // A key left empty by the removal goes; its parents go when the product created them.
        for (const QString &key : touched)
            changed = removeKeyIfEmpty(hive, key) || changed;
        for (int i = record.keys.size() - 1; i >= 0; --i) {
            const QStringList &key = record.keys.at(i);
            if (key.size() == 2 && hiveOf(key.at(0)) == root)
                changed = removeKeyIfEmpty(hive, key.at(1)) || changed;
        }
        return changed ? long(ERROR_SUCCESS) : nothingToWrite;
    });
    if (result == ERROR_SUCCESS || result == nothingToWrite)
        return true;
    const QStringList &first = values.first();
    *why = result == ERROR_BADDB ? openKeyError(first.at(0), first.at(1), result)
                                 : deleteValueError(first.at(0), first.at(1), first.at(2));
    return false;
}

// Removes what a record lists, except the files and values another installed product
// lists too: they go with the last product that lists them. Returns 0, or 3010 when a
// file could not be deleted. A registry value that cannot be removed (a hive that cannot
// be written for want of room) fails the removal: 1603 with the error in why, and the
// record and the cached package stay, so that the removal can be completed later; when
// the values cannot be removed at all (a hive that cannot be read or that this process
// may not change), nothing is removed. The record goes last, so that a removal that a
// kill ended half way is still there to be run again.
UINT removeProduct(const Record &record, QString *why)
{
    *why = registryRefusal(record);
    if (!why->isEmpty())
        return ERROR_INSTALL_FAILURE;
    QSet<QString> keepFiles;
    QSet<QString> keepValues;
    for (const Record &other : otherRecords(record.productCode)) {
        for (const QString &f : other.files)
            keepFiles.insert(f);
        for (const QStringList &v : other.values) {
            if (v.size() == 3)
                keepValues.insert(valueId(v.at(0), v.at(1), v.at(2)));
        }
    }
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

    bool whole = true;
    for (const RegistryHive::Root hive : {RegistryHive::LocalMachine, RegistryHive::CurrentUser}) {
        QString failed;
        if (!removeValues(hive, record, keepValues, &failed)) {
            if (whole)
                *why = failed;
            whole = false;
        }
    }
    if (!whole)
        return ERROR_INSTALL_FAILURE;
    QFile::remove(Record::cachedPackage(record.productCode));
    QFile::remove(Record::path(record.productCode));
    return leftOver ? ERROR_SUCCESS_REBOOT_REQUIRED : ERROR_SUCCESS;
}

// Removes an installed product; the caller holds the execute lock. The removal is
// written down first, as the removal of a product that an update replaces is: one that
// cannot be completed now stays in the record, every operation fails until it is
// complete, and the next one completes it first.
UINT removeLocked(const QString &productCode)
{
    Record record;
    if (!record.load(productCode))
        return ERROR_UNKNOWN_PRODUCT;
    const QString refusal = registryRefusal(record);
    if (!refusal.isEmpty())
        postError(refusal);
    Transaction tx(&record);
    Removals removals;
    if (!refusal.isEmpty() || !tx.begin() || !tx.removeWhenDone(productCode) || !tx.commit(&removals)) {
        tx.rollback();
        logEvent(QStringLiteral("Product: %1 -- Removal failed.").arg(record.productName));
        return ERROR_INSTALL_FAILURE;
    }
    if (removals.result == ERROR_INSTALL_FAILURE)
        postError(removals.left);
    return removals.result;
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

    bool ok = tx.begin();
    for (int i = 0; ok && i < package.files.size(); ++i) {
        const MsiPackage::File &f = package.files.at(i);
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
        ok = tx.writeFile(target, f.data, f.mode);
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
        ok = ok && tx.saveRecord();
    }
    // A newer product under the same registration name replaces the older ones, the one
    // the registration names and any other installed under that name: what the new
    // product does not list goes once the new one stands.
    QStringList replaced;
    if (!previousHolder.isEmpty() && previousHolder.compare(package.productCode, Qt::CaseInsensitive) != 0)
        replaced << previousHolder;
    for (const Record &other : otherRecords(package.productCode)) {
        if (!package.installedProductsValue.isEmpty()
            && other.installedProductsValue.compare(package.installedProductsValue, Qt::CaseInsensitive) == 0
            && !replaced.contains(other.productCode, Qt::CaseInsensitive))
            replaced << other.productCode;
    }
    for (int i = 0; ok && i < replaced.size(); ++i)
        ok = tx.removeWhenDone(replaced.at(i));
    Removals removals;
    if (!ok || !tx.commit(&removals)) {
        tx.rollback();
        logEvent(QStringLiteral("Product: %1 -- Installation failed.").arg(package.productName));
        return ERROR_INSTALL_FAILURE;
    }
    // The new product stands whatever became of those it replaces; a removal left
    // unfinished is told as a warning (the operation did not fail), and the next
    // operation completes it.
    if (removals.result == ERROR_INSTALL_FAILURE)
        postMessage(INSTALLMESSAGE_WARNING | MB_OK | MB_ICONWARNING, removals.left);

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

void MsiEngine::finishInterrupted()
{
    if (!MsiJournal::exists())
        return;
    ExecuteLock lock;
    if (lock.isLocked())
        finishInterruptedLocked();
}

UINT MsiEngine::install(const QString &packagePath, const QString &commandLine)
{
    Q_UNUSED(commandLine);
    return runTransaction(QDir::toNativeSeparators(packagePath), [&] { return installLocked(packagePath); });
}

UINT MsiEngine::remove(const QString &productCode)
{
    return runTransaction(productCode, [&] { return removeLocked(productCode); });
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
    finishInterrupted();
    Record record;
    return record.load(productCode) ? record.productName : QString();
}
