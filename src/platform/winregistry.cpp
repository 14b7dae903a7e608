// The registry calls of winapi.h over the hive files of the machine root (RegistryHive).
// Reads take the hive as the process last parsed it (RegistryHive::current, parsed again
// only when the file changed). An open key keeps a snapshot of its values, taken when
// it was opened and refreshed by its own changes; every change goes through
// RegistryHive::modify (locked, re-read, atomically replaced).

#include "winapi.h"

#include "registryhive.h"

#include <QMutex>
#include <QSet>
#include <QString>

#include <cstring>
#include <string>

struct WinRegistryKey {
    RegistryHive::Root root = RegistryHive::LocalMachine;
    QString path;      // below the hive's root, as stored
    REGSAM access = 0;
    bool predefined = false;
    RegistryHive::Key snapshot;  // the key's values as of the last open or change
    int subKeys = 0;
};

namespace {

WinRegistryKey s_localMachine{RegistryHive::LocalMachine, QString(), KEY_ALL_ACCESS, true, {}, 0};
WinRegistryKey s_currentUser{RegistryHive::CurrentUser, QString(), KEY_ALL_ACCESS, true, {}, 0};

QMutex s_handleMutex;
QSet<HKEY> s_openKeys;

const REGSAM WriteRights = KEY_SET_VALUE | KEY_CREATE_SUB_KEY;
const LONG ErrorInvalidParameter = ERROR_INVALID_PARAMETER;

QString fromWide(const WCHAR *text)
{
    return text ? QString::fromWCharArray(text) : QString();
}

// The number of wide characters of the text as toStdWString() gives it: a UTF-16
// surrogate pair is one character where WCHAR holds 32 bits.
DWORD wideLength(const QString &text)
{
    if (sizeof(WCHAR) == sizeof(QChar))
        return DWORD(text.size());
    DWORD length = 0;
    for (int i = 0; i < text.size(); ++i) {
        if (text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate())
            ++i;
        ++length;
    }
    return length;
}

// The handle's key, or null for a handle that is not open.
WinRegistryKey *keyOf(HKEY key)
{
    if (key == HKEY_LOCAL_MACHINE || key == HKEY_CURRENT_USER)
        return key;
    QMutexLocker locker(&s_handleMutex);
    return s_openKeys.contains(key) ? key : nullptr;
}

// The key's values as the hive holds them (shared, not copied one by one).
void takeSnapshot(WinRegistryKey *k, const RegistryHive &hive)
{
    const RegistryHive::Key *stored = hive.key(k->path);
    k->snapshot = stored ? *stored : RegistryHive::Key();
    k->subKeys = stored ? stored->subKeys : 0;
}

// The predefined root keys are shared by every thread and keep no snapshot: each use
// reads the hive into a key of the caller's own.
LONG readRootKey(const WinRegistryKey *predefined, WinRegistryKey *out)
{
    const std::shared_ptr<const RegistryHive> hive = RegistryHive::current(predefined->root);
    if (!hive)
        return ERROR_BADDB;
    *out = *predefined;
    takeSnapshot(out, *hive);
    return ERROR_SUCCESS;
}

HKEY newHandle(RegistryHive::Root root, const QString &path, REGSAM access, const RegistryHive &hive)
{
    auto *k = new WinRegistryKey{root, path, access, false, {}, 0};
    takeSnapshot(k, hive);
    QMutexLocker locker(&s_handleMutex);
    s_openKeys.insert(k);
    return k;
}

// Copies data into a caller's buffer of *size bytes; sets *size to the bytes needed.
LONG giveData(const void *bytes, DWORD needed, BYTE *data, DWORD *size)
{
    if (!size)
        return data ? ErrorInvalidParameter : ERROR_SUCCESS;
    const DWORD capacity = *size;
    *size = needed;
    if (!data)
        return ERROR_SUCCESS;
    if (capacity < needed)
        return ERROR_MORE_DATA;
    std::memcpy(data, bytes, needed);
    return ERROR_SUCCESS;
}

LONG giveWideText(const QString &text, BYTE *data, DWORD *size)
{
    const std::wstring w = text.toStdWString();
    return giveData(w.c_str(), DWORD((w.size() + 1) * sizeof(WCHAR)), data, size);
}

} // namespace

const HKEY HKEY_LOCAL_MACHINE = &s_localMachine;
const HKEY HKEY_CURRENT_USER = &s_currentUser;

LONG RegOpenKeyExW(HKEY key, const WCHAR *subKey, DWORD, REGSAM access, HKEY *result)
{
    const WinRegistryKey *parent = keyOf(key);
    if (!parent)
        return ERROR_INVALID_HANDLE;
    if (!result)
        return ErrorInvalidParameter;
    const QString path = RegistryHive::joinPath(parent->path, fromWide(subKey));
    const std::shared_ptr<const RegistryHive> hive = RegistryHive::current(parent->root);
    if (!hive)
        return ERROR_BADDB;
    // As on Windows, a missing key is reported as missing whatever the rights.
    const RegistryHive::Key *stored = hive->key(path);
    if (!stored)
        return ERROR_FILE_NOT_FOUND;
    if ((access & WriteRights) && !RegistryHive::mayWrite(parent->root))
        return ERROR_ACCESS_DENIED;
    *result = newHandle(parent->root, hive->keyPath(stored), access, *hive);
    return ERROR_SUCCESS;
}

LONG RegCreateKeyExW(HKEY key, const WCHAR *subKey, DWORD, WCHAR *, DWORD, REGSAM access, void *,
                     HKEY *result, DWORD *disposition)
{
    const WinRegistryKey *parent = keyOf(key);
    if (!parent)
        return ERROR_INVALID_HANDLE;
    if (!result)
        return ErrorInvalidParameter;
    const RegistryHive::Root root = parent->root;
    const QString path = RegistryHive::joinPath(parent->path, fromWide(subKey));
    if (!RegistryHive::isValidKeyPath(path))
        return ErrorInvalidParameter;
    if (!RegistryHive::mayWrite(root)) {
        // Without the right to write, an existing key can still be opened for reading.
        if (access & WriteRights)
            return ERROR_ACCESS_DENIED;
        const LONG rc = RegOpenKeyExW(key, subKey, 0, access, result);
        if (rc == ERROR_SUCCESS && disposition)
            *disposition = REG_OPENED_EXISTING_KEY;
        return rc == ERROR_FILE_NOT_FOUND ? ERROR_ACCESS_DENIED : rc;
    }
    bool created = false;
    HKEY handle = nullptr;
    const long rc = RegistryHive::modify(
        root,
        [&](RegistryHive &hive) -> long {
            hive.createKey(path, &created);
            // Nothing to write when the key was there already.
            return created ? ERROR_SUCCESS : ERROR_ALREADY_EXISTS;
        },
        [&](const RegistryHive &hive) {
            handle = newHandle(root, hive.keyPath(hive.key(path)), access, hive);
        });
    if (rc == ERROR_ALREADY_EXISTS) {
        const std::shared_ptr<const RegistryHive> hive = RegistryHive::current(root);
        if (!hive)
            return ERROR_BADDB;
        const RegistryHive::Key *stored = hive->key(path);
        if (!stored)
            return ERROR_FILE_NOT_FOUND;  // deleted by another process meanwhile
        handle = newHandle(root, hive->keyPath(stored), access, *hive);
    } else if (rc != ERROR_SUCCESS) {
        return LONG(rc);
    }
    *result = handle;
    if (disposition)
        *disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
    return ERROR_SUCCESS;
}

LONG RegCloseKey(HKEY key)
{
    if (key == HKEY_LOCAL_MACHINE || key == HKEY_CURRENT_USER)
        return ERROR_SUCCESS;
    QMutexLocker locker(&s_handleMutex);
    if (!s_openKeys.remove(key))
        return ERROR_INVALID_HANDLE;
    delete key;
    return ERROR_SUCCESS;
}

namespace {

// The handle's key for reading its values: the handle itself with its snapshot, or for
// a predefined root the hive as it is now, read into rootKey.
LONG readableKey(HKEY key, WinRegistryKey *rootKey, const WinRegistryKey **result)
{
    const WinRegistryKey *k = keyOf(key);
    if (!k)
        return ERROR_INVALID_HANDLE;
    if (!(k->access & KEY_QUERY_VALUE))
        return ERROR_ACCESS_DENIED;
    if (k->predefined) {
        const LONG rc = readRootKey(k, rootKey);
        if (rc != ERROR_SUCCESS)
            return rc;
        k = rootKey;
    }
    *result = k;
    return ERROR_SUCCESS;
}

// Looks a value up in the key as the handle sees it.
LONG lookUp(HKEY key, const QString &name, QString *data)
{
    WinRegistryKey rootKey;
    const WinRegistryKey *k = nullptr;
    const LONG rc = readableKey(key, &rootKey, &k);
    if (rc != ERROR_SUCCESS)
        return rc;
    const int at = k->snapshot.findValue(name);
    if (at < 0)
        return ERROR_FILE_NOT_FOUND;
    *data = k->snapshot.values.at(at).data;
    return ERROR_SUCCESS;
}

} // namespace

LONG RegQueryValueExW(HKEY key, const WCHAR *valueName, DWORD *, DWORD *type, BYTE *data, DWORD *dataSize)
{
    QString text;
    const LONG rc = lookUp(key, fromWide(valueName), &text);
    if (rc != ERROR_SUCCESS)
        return rc;
    if (type)
        *type = REG_SZ;
    return giveWideText(text, data, dataSize);
}

LONG RegQueryValueExA(HKEY key, const char *valueName, DWORD *, DWORD *type, BYTE *data, DWORD *dataSize)
{
    QString text;
    const LONG rc = lookUp(key, valueName ? QString::fromUtf8(valueName) : QString(), &text);
    if (rc != ERROR_SUCCESS)
        return rc;
    if (type)
        *type = REG_SZ;
    const QByteArray bytes = text.toUtf8();
    return giveData(bytes.constData(), DWORD(bytes.size() + 1), data, dataSize);
}

namespace {

// Runs a locked change of the handle's key and refreshes the handle's snapshot.
LONG changeKey(WinRegistryKey *k, const std::function<long(RegistryHive &)> &change)
{
    return LONG(RegistryHive::modify(k->root, change, [k](const RegistryHive &hive) {
        if (!k->predefined)
            takeSnapshot(k, hive);
    }));
}

} // namespace

LONG RegSetValueExW(HKEY key, const WCHAR *valueName, DWORD, DWORD type, const BYTE *data, DWORD dataSize)
{
    WinRegistryKey *k = keyOf(key);
    if (!k)
        return ERROR_INVALID_HANDLE;
    if (!(k->access & KEY_SET_VALUE) || !RegistryHive::mayWrite(k->root))
        return ERROR_ACCESS_DENIED;
    // Only text values (REG_SZ) are kept; the data counts sizeof(WCHAR) bytes a
    // character and may or may not include the terminating zero.
    if (type != REG_SZ || (dataSize && !data) || dataSize % sizeof(WCHAR) != 0)
        return ErrorInvalidParameter;
    std::wstring w(reinterpret_cast<const WCHAR *>(data), dataSize / sizeof(WCHAR));
    const size_t zero = w.find(L'\0');
    if (zero != std::wstring::npos)
        w.resize(zero);
    const QString name = fromWide(valueName);
    const QString text = QString::fromStdWString(w);
    const QString path = k->path;
    return changeKey(k, [&](RegistryHive &hive) -> long {
        if (path.isEmpty())
            hive.createKey(path);   // the root key always exists
        // Another key may have been deleted by another process since it was opened.
        return hive.setValue(path, name, text) ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND;
    });
}

LONG RegEnumValueW(HKEY key, DWORD index, WCHAR *valueName, DWORD *valueNameSize, DWORD *,
                   DWORD *type, BYTE *data, DWORD *dataSize)
{
    WinRegistryKey rootKey;
    const WinRegistryKey *k = nullptr;
    const LONG rc = readableKey(key, &rootKey, &k);
    if (rc != ERROR_SUCCESS)
        return rc;
    if (!valueName || !valueNameSize)
        return ErrorInvalidParameter;
    if (index >= DWORD(k->snapshot.values.size()))
        return ERROR_NO_MORE_ITEMS;
    const RegistryHive::Value &v = k->snapshot.values.at(int(index));
    const std::wstring name = v.name.toStdWString();
    if (*valueNameSize < name.size() + 1)
        return ERROR_MORE_DATA;
    std::memcpy(valueName, name.c_str(), (name.size() + 1) * sizeof(WCHAR));
    *valueNameSize = DWORD(name.size());
    if (type)
        *type = REG_SZ;
    return giveWideText(v.data, data, dataSize);
}

LONG RegQueryInfoKeyW(HKEY key, WCHAR *className, DWORD *classSize, DWORD *, DWORD *subKeys,
                      DWORD *maxSubKeyLen, DWORD *maxClassLen, DWORD *values, DWORD *maxValueNameLen,
                      DWORD *maxValueLen, DWORD *securityDescriptor, void *lastWriteTime)
{
    WinRegistryKey rootKey;
    const WinRegistryKey *k = nullptr;
    const LONG rc = readableKey(key, &rootKey, &k);
    if (rc != ERROR_SUCCESS)
        return rc;
    if (className && classSize && *classSize > 0)
        className[0] = 0;
    if (classSize)
        *classSize = 0;
    if (subKeys)
        *subKeys = DWORD(k->subKeys);
    if (maxSubKeyLen)
        *maxSubKeyLen = 0;
    if (maxClassLen)
        *maxClassLen = 0;
    if (values)
        *values = DWORD(k->snapshot.values.size());
    // The longest name and data go through every value: only when asked for.
    if (maxValueNameLen || maxValueLen) {
        DWORD longestName = 0;
        DWORD longestData = 0;
        for (const RegistryHive::Value &v : k->snapshot.values) {
            longestName = qMax(longestName, wideLength(v.name));
            longestData = qMax(longestData, DWORD((wideLength(v.data) + 1) * sizeof(WCHAR)));
        }
        if (maxValueNameLen)
            *maxValueNameLen = longestName;
        if (maxValueLen)
            *maxValueLen = longestData;
    }
    if (securityDescriptor)
        *securityDescriptor = 0;
    if (lastWriteTime)
        std::memset(lastWriteTime, 0, 8);
    return ERROR_SUCCESS;
}

LONG RegDeleteValueW(HKEY key, const WCHAR *valueName)
{
    WinRegistryKey *k = keyOf(key);
    if (!k)
        return ERROR_INVALID_HANDLE;
    if (!(k->access & KEY_SET_VALUE) || !RegistryHive::mayWrite(k->root))
        return ERROR_ACCESS_DENIED;
    const QString name = fromWide(valueName);
    const QString path = k->path;
    return changeKey(k, [&](RegistryHive &hive) -> long {
        return hive.removeValue(path, name) ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND;
    });
}

LONG RegDeleteKeyW(HKEY key, const WCHAR *subKey)
{
    WinRegistryKey *k = keyOf(key);
    if (!k)
        return ERROR_INVALID_HANDLE;
    if (!subKey || !*subKey)
        return ErrorInvalidParameter;
    if (!RegistryHive::mayWrite(k->root))
        return ERROR_ACCESS_DENIED;
    const QString path = RegistryHive::joinPath(k->path, fromWide(subKey));
    return changeKey(k, [&](RegistryHive &hive) -> long {
        switch (hive.removeKey(path)) {
        case RegistryHive::KeyRemoved:
            return ERROR_SUCCESS;
        case RegistryHive::KeyHasSubKeys:
            return ERROR_ACCESS_DENIED;
        case RegistryHive::KeyNotFound:
            break;
        }
        return ERROR_FILE_NOT_FOUND;
    });
}
