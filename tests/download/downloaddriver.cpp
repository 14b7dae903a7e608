// Test helper: one download in a process of its own, for the tests of processes that
// share one download cache (the machine root comes from the environment, as for the
// setup program).
//   downloaddriver URL DEST
// Prints "AddedToQueue <size>" when the download is queued, then "Complete" or
// "Error <code>" at its end. Exit code 0 after DMComplete, 1 after DMError, 2 on wrong
// use; the process ends itself after 60 s in any case.

#include "qvkdownload.h"
#include "requester.h"

#include <QCoreApplication>
#include <QUrl>

#include <cstdio>
#include <unistd.h>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 3) {
        std::fprintf(stderr, "usage: downloaddriver URL DEST\n");
        return 2;
    }
    alarm(60); // never outlive a test that forgot to end it

    Requester requester;
    // Requester to this thread's event loop: the notifications arrive queued from the
    // engine thread.
    QObject::connect(&requester, &Requester::notified, &app,
                     [](const QString &kind, const QString &, const QVariantList &values) {
                         if (kind == QLatin1String("AddedToQueue"))
                             std::printf("AddedToQueue %s\n", qPrintable(values.at(0).toString()));
                         else if (kind == QLatin1String("Error"))
                             std::printf("Error %d\n", values.at(0).toInt());
                         else if (kind == QLatin1String("Complete"))
                             std::printf("Complete\n");
                         std::fflush(stdout);
                         if (kind == QLatin1String("Complete") || kind == QLatin1String("Error"))
                             QCoreApplication::exit(kind == QLatin1String("Complete") ? 0 : 1);
                     });
    QVKDownload *download = QVKDownload::instance();
    download->addToQueue(&requester, QUrl(args.at(1)), args.at(2), Normal, QStringLiteral("t"),
                         NotifyComplete | NotifyError | NotifyAddedToQueue, QString());
    const int code = app.exec();
    delete download;
    return code;
}
