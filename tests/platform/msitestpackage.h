#ifndef MSITESTPACKAGE_H
#define MSITESTPACKAGE_H

// Helpers for tests that install packages on the machine root: building packages,
// setting INSTALLDIR and reading registry values back.

#include "machineroot.h"
#include "msipackage.h"
#include "registryhive.h"
#include "registrysettings.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QMap>
#include <QString>
#include <QStringList>

namespace MsiTest {

const char *const InstalledProductsKey = "HKEY_LOCAL_MACHINE\\SOFTWARE\\Veltrane\\Quenlo\\InstalledProducts";
const char *const UninstallKey = "HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";

// A package that installs the given files (target -> content) and registers under valueName.
inline MsiPackage package(const QString &code, const QString &valueName,
                          const QMap<QString, QByteArray> &files = {},
                          const QString &version = QStringLiteral("1.0.0.1"))
{
    MsiPackage p;
    p.productCode = code;
    p.productName = QStringLiteral("Product ") + valueName;
    p.productVersion = version;
    p.installedProductsValue = valueName;
    for (auto it = files.cbegin(); it != files.cend(); ++it) {
        MsiPackage::File f;
        f.target = it.key();
        f.data = it.value();
        p.files.append(f);
    }
    return p;
}

inline MsiPackage withOutcome(MsiPackage p, int result, const QList<MsiPackage::Message> &messages = {},
                              int delayMs = 0)
{
    p.hasOutcome = true;
    p.outcomeResult = result;
    p.outcomeMessages = messages;
    p.outcomeDelayMs = delayMs;
    return p;
}

// Writes the package into the current folder; the path, or empty on failure.
inline QString write(const MsiPackage &p, const QString &fileName)
{
    const QString path = QDir::current().absoluteFilePath(fileName);
    QString error;
    return p.write(path, &error) ? path : QString();
}

// INSTALLDIR as the wizard writes it, with a separator at the end. Creates the folder.
inline QString setInstallDir(const QString &folder)
{
    QDir().mkpath(folder);
    const QString dir = QDir::cleanPath(QDir(folder).absolutePath()) + QLatin1Char('/');
    RegistrySettings(QStringLiteral("HKEY_LOCAL_MACHINE\\SOFTWARE\\Veltrane"))
            .setValue(QStringLiteral("InstallLocation"), dir);
    return dir;
}

// What other software keeps in HKEY_LOCAL_MACHINE: values of 64 bytes a line each under
// "SOFTWARE\Other Software" (1,024 of them make a hive larger than 64 KiB), set in one
// change. False when they cannot be.
const char *const OtherSoftwareKey = "SOFTWARE\\Other Software";
inline bool addOtherSoftware(int count = 1024)
{
    return RegistryHive::modify(RegistryHive::LocalMachine, [count](RegistryHive &hive) -> long {
        const QString key = QLatin1String(OtherSoftwareKey);
        hive.createKey(key);
        for (int i = 0; i < count; ++i)
            hive.setValue(key, QStringLiteral("Value%1").arg(i, 4, 10, QLatin1Char('0')), QString(49, QLatin1Char('o')));
        return 0;
    }) == 0;
}

inline void removeOtherSoftware()
{
    RegistryHive::modify(RegistryHive::LocalMachine, [](RegistryHive &hive) -> long {
        return hive.removeKey(QLatin1String(OtherSoftwareKey)) == RegistryHive::KeyRemoved ? 0 : -1;
    });
}

inline QString regValue(const QString &key, const QString &name)
{
    return RegistrySettings(key).value(name).toString();
}

inline bool regHas(const QString &key, const QString &name)
{
    return RegistrySettings(key).contains(name);
}

inline QString hivePath(const QString &rootName)
{
    return MachineRoot::path() + QStringLiteral("/Registry/") + rootName + QStringLiteral(".reg");
}

inline QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

inline bool writeAll(const QString &path, const QByteArray &data)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(data) == data.size();
}

// Every file below the machine root with its bytes, but for what every operation adds to
// (the installer's event log), the lock files and the files named in leaveOut.
inline QMap<QString, QByteArray> machineState(const QStringList &leaveOut = {})
{
    QMap<QString, QByteArray> state;
    const QDir root(MachineRoot::path());
    const QString eventLog = root.filePath(QStringLiteral("Windows/Installer/MsiInstaller.log"));
    QDirIterator it(root.path(), QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (path == eventLog || path.endsWith(QLatin1String(".lock")) || leaveOut.contains(it.fileName()))
            continue;
        state.insert(root.relativeFilePath(path), readAll(path));
    }
    return state;
}

// The files in which two machine states differ, for a failure's message.
inline QString difference(const QMap<QString, QByteArray> &state, const QMap<QString, QByteArray> &expected)
{
    QStringList names;
    for (auto it = state.cbegin(); it != state.cend(); ++it) {
        if (!expected.contains(it.key()))
            names << QStringLiteral("added ") + it.key();
        else if (expected.value(it.key()) != it.value())
            names << QStringLiteral("changed ") + it.key();
    }
    for (auto it = expected.cbegin(); it != expected.cend(); ++it) {
        if (!state.contains(it.key()))
            names << QStringLiteral("missing ") + it.key();
    }
    return names.join(QStringLiteral(", "));
}

} // namespace MsiTest

#endif // MSITESTPACKAGE_H
