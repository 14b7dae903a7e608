// A second process for the foundation tests:
//   guids <edition>            prints the eleven GUIDs of ProductGuids::instance(edition)
//   log <name> <text>          creates the log <name> and writes <text> with qWarning
//   isadmin                    creates the log "Helper" and asks WinTools::IsUserAdmin
//   folder <path>              ensureFolder(path): exit code 0 when the folder can be used
//   release                    releases the main-window semaphore (opened, not created),
//                              as the installed application does, prints "released" and
//                              keeps running until its input closes

#include "logfile.h"
#include "mainwindowlisteneripc.h"
#include "namedsemaphore.h"
#include "productfolders.h"
#include "productguids.h"
#include "wintools.h"

#include <QCoreApplication>

#include <cstdio>
#include <unistd.h>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments().mid(1);
    const QString mode = arguments.value(0);

    if (mode == QLatin1String("guids")) {
        const ProductGuids *guids = ProductGuids::instance(arguments.value(1).toInt());
        if (!guids)
            return 2;
        const QStringList all = {guids->shellGuid(), guids->quillGuid(), guids->zephy2Guid(),
                                 guids->brioGuid(), guids->drilloGuid(), guids->quillJrGuid(),
                                 guids->buddoGuid(), guids->zephyVoyagerGuid(), guids->lapkinGuid(),
                                 guids->talebookGuid(), guids->tabbitSlateGuid()};
        printf("%s\n", qPrintable(all.join(QLatin1Char(' '))));
        return 0;
    }
    if (mode == QLatin1String("log") && arguments.size() == 3) {
        LogFile::instance(arguments.at(1));
        qWarning("%s", qPrintable(arguments.at(2)));
        return 0;
    }
    if (mode == QLatin1String("folder") && arguments.size() == 2)
        return ensureFolder(arguments.at(1)) ? 0 : 1;
    if (mode == QLatin1String("isadmin")) {
        LogFile::instance(QStringLiteral("Helper"));
        bool isAdmin = false;
        WinTools::IsUserAdmin(&isAdmin);
        return isAdmin ? 0 : 1;
    }
    if (mode == QLatin1String("release")) {
        NamedSemaphore semaphore(QString::fromLatin1(MainWindowListenerIPC::SemaphoreKey));
        if (!semaphore.release())
            return 3;
        printf("released\n");
        fflush(stdout);
        alarm(60); // never outlive a test that forgot to close the input
        while (getchar() != EOF) {
        }
        return 0;
    }
    fprintf(stderr, "usage: foundation_helper guids|log|isadmin|folder|release ...\n");
    return 1;
}
