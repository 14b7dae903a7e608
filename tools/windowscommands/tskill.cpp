// Stand-in for the Windows tskill command on the emulated PC:
//   tskill <process name> [/a]
// Ends at once the processes of the machine root whose executable is named <process
// name> or <process name>.exe (ignoring case). /a (all sessions) is accepted; the
// emulated PC has one. Processes outside the machine root are never touched.

#include "machineprocesses.h"

#include <QCoreApplication>
#include <QStringList>

#include <cstdio>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments().mid(1);

    QString name;
    for (const QString &argument : arguments) {
        if (argument.compare(QLatin1String("/a"), Qt::CaseInsensitive) == 0)
            continue;
        if (!name.isEmpty() || argument.startsWith(QLatin1Char('/'))) {
            fprintf(stderr, "Invalid parameter(s)\nUsage: tskill <process name> [/a]\n");
            return 1;
        }
        name = argument;
    }
    if (name.isEmpty()) {
        fprintf(stderr, "Invalid parameter(s)\nUsage: tskill <process name> [/a]\n");
        return 1;
    }

    const QString withExtension = name + QLatin1String(".exe");
    const QList<MachineProcess> processes = machineProcesses([&](const QString &fileName) {
        return fileName.compare(name, Qt::CaseInsensitive) == 0
                || fileName.compare(withExtension, Qt::CaseInsensitive) == 0;
    });
    if (processes.isEmpty()) {
        fprintf(stderr, "Could not find process: %s\n", qPrintable(name));
        return 1;
    }
    int result = 0;
    for (const MachineProcess &process : processes) {
        if (!stopProcess(process.pid, true)) {
            fprintf(stderr, "Could not kill process ID: %d\n", int(process.pid));
            result = 1;
        }
    }
    return result;
}
