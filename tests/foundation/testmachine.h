#ifndef TESTMACHINE_H
#define TESTMACHINE_H

#include "machineprofile.h"
#include "machineroot.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QString>

// Describes the emulated PC for the following calls: writes machine.ini at the machine
// root and makes the profile read again. Empty text: the default PC.
inline bool setMachineProfile(const QString &ini)
{
    QFile file(QDir::fromNativeSeparators(MachineRoot::path()) + QStringLiteral("/machine.ini"));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    const bool written = file.write(ini.toUtf8()) == ini.toUtf8().size();
    file.close();
    MachineProfile::reload();
    return written;
}

// A program built next to the tests (a helper or a stand-in command).
inline QString builtProgram(const QString &name)
{
    return QCoreApplication::applicationDirPath() + QLatin1Char('/') + name;
}

// Runs the foundation test helper to its end (bounded) and returns its exit code, or -1.
inline int runHelper(const QStringList &arguments, const QString &workingFolder = QString(),
                     QByteArray *output = nullptr, QByteArray *errorOutput = nullptr)
{
    QProcess helper;
    if (!workingFolder.isEmpty())
        helper.setWorkingDirectory(workingFolder);
    helper.start(builtProgram(QStringLiteral("foundation_helper")), arguments);
    if (!helper.waitForFinished(20000)) {
        helper.kill();
        helper.waitForFinished(5000);
        return -1;
    }
    if (output)
        *output = helper.readAllStandardOutput();
    if (errorOutput)
        *errorOutput = helper.readAllStandardError();
    return helper.exitStatus() == QProcess::NormalExit ? helper.exitCode() : -1;
}

// Runs a copy of a long-sleeping program under the given path, standing in for a
// process of that name; null when it cannot start.
inline QProcess *startProcessCopy(const QString &path, QObject *parent)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile::remove(path);
    if (!QFile::copy(QStringLiteral("/bin/sleep"), path))
        return nullptr;
    auto *process = new QProcess(parent);
    process->start(path, {QStringLiteral("60")});
    return process->waitForStarted(5000) ? process : nullptr;
}

#endif // TESTMACHINE_H
