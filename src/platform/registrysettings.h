#ifndef REGISTRYSETTINGS_H
#define REGISTRYSETTINGS_H

#include "registryhive.h"

#include <QString>
#include <QStringList>
#include <QVariant>

// One registry key seen as settings, standing in for QSettings in the native (registry)
// format: RegistrySettings("HKEY_LOCAL_MACHINE\\SOFTWARE\\Veltrane").value("Locale").
// The key is read once when the object is made; setValue and remove write through at
// once (the key is created on the first write) and refresh the object with the key as
// it is then, other processes' values included. Names are value names of this key
// (ignoring case); values are texts. A key the user may not write (HKLM for a
// non-administrator) reads as usual and ignores writes, reporting AccessError; a hive
// that cannot be read gives FormatError.
class RegistrySettings
{
public:
    enum Status { NoError, AccessError, FormatError };

    explicit RegistrySettings(const QString &keyPath);

    // An absent value gives defaultValue (an invalid QVariant by default).
    QVariant value(const QString &name, const QVariant &defaultValue = QVariant()) const;
    void setValue(const QString &name, const QVariant &value);
    void remove(const QString &name);
    bool contains(const QString &name) const;
    // The value names in creation order.
    QStringList childKeys() const;
    Status status() const { return m_status; }

private:
    // Takes the names and values of the key at path of the hive.
    void takeKey(const RegistryHive &hive, const QString &path);
    void write(const QString &name, const QString &data, bool removeIt);

    QString m_keyPath;
    RegistryHive::Key m_key;  // the key's values as read (shared with the hive, not copied)
    Status m_status = NoError;
};

#endif // REGISTRYSETTINGS_H
