#ifndef MACHINESETUP_H
#define MACHINESETUP_H

#include "machineprofile.h"
#include "machineroot.h"

#include <QDir>
#include <QFile>
#include <QString>

// Describes the emulated PC for the following calls: writes machine.ini at the machine
// root and makes the profile read again. Empty text: the default PC.
inline bool setMachineProfile(const QString &ini)
{
    QFile file(QDir::fromNativeSeparators(MachineRoot::path()) + QStringLiteral("/machine.ini"));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    const QByteArray bytes = ini.toUtf8();
    const bool written = file.write(bytes) == bytes.size();
    file.close();
    MachineProfile::reload();
    return written;
}

#endif // MACHINESETUP_H
