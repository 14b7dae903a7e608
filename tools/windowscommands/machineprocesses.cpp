#include "machineprocesses.h"

#include "machineroot.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <csignal>
#include <unistd.h>

QList<MachineProcess> machineProcesses(const std::function<bool(const QString &)> &match)
{
    QList<MachineProcess> found;
    const pid_t self = getpid();
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &entry : entries) {
        bool isPid = false;
        const pid_t pid = pid_t(entry.toInt(&isPid));
        if (!isPid || pid == self)
            continue;
        // The kernel gives the executable's real path; a replaced or removed executable
        // reads with a " (deleted)" suffix and no longer lies in the machine root.
        const QString executable = QFile::symLinkTarget(QStringLiteral("/proc/%1/exe").arg(entry));
        if (executable.isEmpty() || !QFileInfo::exists(executable) || !MachineRoot::contains(executable))
            continue;
        if (match(QFileInfo(executable).fileName()))
            found.append(MachineProcess{pid, executable});
    }
    return found;
}

bool stopProcess(pid_t pid, bool forced)
{
    return kill(pid, forced ? SIGKILL : SIGTERM) == 0;
}
