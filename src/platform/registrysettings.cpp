/*
 * Gives settings-style access to one registry key through RegistryHive. The constructor splits the
 * key path into a hive root and a sub-path and takes that key, from the hive current for the root,
 * into m_key. value, contains and childKeys answer only from m_key. setValue and remove go through
 * write, which splits the path again, checks it and whether the root may be written, then passes
 * RegistryHive::modify an edit and a callback that takes the key afresh. Failures set m_status,
 * and nothing sets it back to NoError.
 */
#include "registrysettings.h"

#include "registryhive.h"
#include "winapi.h"

#include <QtDebug>

namespace {

// Splits "HKEY_LOCAL_MACHINE\SOFTWARE\Veltrane" into its hive and the path below it.
bool splitKeyPath(const QString &keyPath, RegistryHive::Root *root, QString *path)
{
    QStringList parts = RegistryHive::splitPath(keyPath);
    if (parts.isEmpty() || !RegistryHive::rootFromName(parts.first(), root))
        return false;
    // The first part names the hive and the rest is joined again with backslashes: parts hive, "A"
    // and "B" give path "A\B", and a hive alone gives an empty path.
    parts.removeFirst();
    *path = parts.join(QLatin1Char('\\'));
    return true;
}

} // namespace

void RegistrySettings::takeKey(const RegistryHive &hive, const QString &path)
{
    const RegistryHive::Key *k = hive.key(path);
    // A missing key leaves a default Key, so reads see no values instead of failing.
    m_key = k ? *k : RegistryHive::Key();
}

RegistrySettings::RegistrySettings(const QString &keyPath)
    : m_keyPath(keyPath)
{
    RegistryHive::Root root;
    QString path;
    if (!splitKeyPath(keyPath, &root, &path)) {
        qWarning("Registry key path %s names no hive", qPrintable(keyPath));
        m_status = AccessError;
        return;
    }
    const std::shared_ptr<const RegistryHive> hive = RegistryHive::current(root);
    if (!hive) {
        m_status = FormatError;
        return;
    }
    takeKey(*hive, path);
}

QVariant RegistrySettings::value(const QString &name, const QVariant &defaultValue) const
{
    const int at = m_key.findValue(name);
    return at >= 0 ? QVariant(m_key.values.at(at).data) : defaultValue;
}

bool RegistrySettings::contains(const QString &name) const
{
    return m_key.findValue(name) >= 0;
}

QStringList RegistrySettings::childKeys() const
{
    QStringList names;
    names.reserve(m_key.values.size());
    for (const RegistryHive::Value &v : m_key.values)
        names.append(v.name);
    return names;
}

void RegistrySettings::setValue(const QString &name, const QVariant &value)
{
    write(name, value.toString(), false);
}

void RegistrySettings::remove(const QString &name)
{
    write(name, QString(), true);
}

void RegistrySettings::write(const QString &name, const QString &data, bool removeIt)
{
    RegistryHive::Root root;
    QString path;
    if (!splitKeyPath(m_keyPath, &root, &path) || !RegistryHive::isValidKeyPath(path)
        || !RegistryHive::mayWrite(root)) {
        m_status = AccessError;
        return;
    }
    const long rc = RegistryHive::modify(
        root,
        [&](RegistryHive &hive) -> long {
            if (removeIt)  // nothing to write when there is no such value
                return hive.removeValue(path, name) ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND;
            // Creating the key first lets the first write to a key not made yet succeed.
            hive.createKey(path);
            hive.setValue(path, name, data);
            return ERROR_SUCCESS;
        },
        // The key as it is now, other processes' values included.
        [this, &path](const RegistryHive &hive) { takeKey(hive, path); });
    if (rc == ERROR_BADDB)
        m_status = FormatError;
    else if (rc != ERROR_SUCCESS && rc != ERROR_FILE_NOT_FOUND)
        m_status = AccessError;
}
