// Stand-in for the Windows taskkill command on the emulated PC:
//   taskkill [/f] /im <image name> [/im <image name> ...]
// Stops the processes of the machine root whose executable has that file name (ignoring
// case); /f stops them at once, otherwise they are asked to end. Processes outside the
// machine root are never touched.

#include "machineprocesses.h"

#include <QCoreApplication>
#include <QStringList>

#include <cstdio>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments().mid(1);

    bool forced = false;
    QStringList images;
    for (int i = 0; i < arguments.size(); ++i) {
        const QString argument = arguments.at(i);
        if (argument.compare(QLatin1String("/f"), Qt::CaseInsensitive) == 0) {
            forced = true;
        } else if (argument.compare(QLatin1String("/im"), Qt::CaseInsensitive) == 0 && i + 1 < arguments.size()) {
            images.append(arguments.at(++i));
        } else {
            fprintf(stderr, "ERROR: Invalid argument/option - '%s'.\n", qPrintable(argument));
            return 1;
        }
    }
    if (images.isEmpty()) {
        fprintf(stderr, "ERROR: Invalid syntax.\nUsage: taskkill [/f] /im <image name> ...\n");
        return 1;
    }

    int result = 0;
    for (const QString &image : images) {
        const QList<MachineProcess> processes = machineProcesses([&image](const QString &fileName) {
            return fileName.compare(image, Qt::CaseInsensitive) == 0;
        });
        if (processes.isEmpty()) {
            fprintf(stderr, "ERROR: The process \"%s\" not found.\n", qPrintable(image));
            result = 128;
            continue;
        }
        for (const MachineProcess &process : processes) {
            if (stopProcess(process.pid, forced)) {
                printf("SUCCESS: The process \"%s\" with PID %d has been terminated.\n",
                       qPrintable(image), int(process.pid));
            } else {
                fprintf(stderr, "ERROR: The process \"%s\" with PID %d could not be terminated.\n",
                        qPrintable(image), int(process.pid));
                result = 1;
            }
        }
    }
    return result;
}
