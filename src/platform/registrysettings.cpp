#include "registrysettings.h"

#include "machineprofile.h"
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
    parts.removeFirst();
    *path = parts.join(QLatin1Char('\\'));
    return true;
}

} // namespace

void RegistrySettings::takeKey(const RegistryHive &hive, const QString &path)
{
    m_names.clear();
    m_values.clear();
    if (const RegistryHive::Key *k = hive.key(path)) {
        for (const RegistryHive::Value &v : k->values) {
            m_names.append(v.name);
            m_values.append(v.data);
        }
    }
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
    RegistryHive hive(root);
    if (!hive.load()) {
        m_status = FormatError;
        return;
    }
    takeKey(hive, path);
}

int RegistrySettings::indexOf(const QString &name) const
{
    for (int i = 0; i < m_names.size(); ++i) {
        if (m_names.at(i).compare(name, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

QVariant RegistrySettings::value(const QString &name, const QVariant &defaultValue) const
{
    const int at = indexOf(name);
    return at >= 0 ? QVariant(m_values.at(at)) : defaultValue;
}

bool RegistrySettings::contains(const QString &name) const
{
    return indexOf(name) >= 0;
}

QStringList RegistrySettings::childKeys() const
{
    return m_names;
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
        || (root == RegistryHive::LocalMachine && !MachineProfile::current().isAdministrator())) {
        m_status = AccessError;
        return;
    }
    const long rc = RegistryHive::modify(
        root,
        [&](RegistryHive &hive) -> long {
            if (removeIt)  // nothing to write when there is no such value
                return hive.removeValue(path, name) ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND;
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
