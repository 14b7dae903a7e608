#ifndef RUNFILES_H
#define RUNFILES_H

// The files of one run of the program that the end-to-end tests write and read.

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QString>

// Writes content (UTF-8) into the file, making its folder when missing.
inline bool writeFile(const QString &path, const QString &content)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    const QByteArray bytes = content.toUtf8();
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// The file's text; empty when it cannot be read.
inline QString readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// The text of every log file below the machine root.
inline QString logText(const QString &machineRoot)
{
    QString log;
    QDirIterator logs(machineRoot + QStringLiteral("/ProgramData/Veltrane/Quenlo/log"),
                      {QStringLiteral("Pathwell_*.log")}, QDir::Files);
    while (logs.hasNext())
        log += readAll(logs.next());
    return log;
}

#endif // RUNFILES_H
