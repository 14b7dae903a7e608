#ifndef MACHINEPROCESSES_H
#define MACHINEPROCESSES_H

#include <QList>
#include <QString>

#include <functional>
#include <sys/types.h>

// The running processes whose executable lies inside the machine root, as the stand-in
// commands see the emulated PC's processes: nothing outside the machine root is listed.
struct MachineProcess {
    pid_t pid;
    QString executable; // absolute path of the running executable
};

// Processes of the machine root whose executable's file name satisfies match; the
// calling process itself is left out.
QList<MachineProcess> machineProcesses(const std::function<bool(const QString &fileName)> &match);

// Stops the process, forced (at once) or asked to end; false when it could not be signalled.
bool stopProcess(pid_t pid, bool forced);

#endif // MACHINEPROCESSES_H
