// Stands in for the installed main application. It shows a main window titled
// "Quenlo"; once the window is visible it releases the named semaphore on which the
// setup waits. QUENLO_EXIT_AFTER_MS ends it after that many milliseconds.

#include "namedsemaphore.h"

#include <QApplication>
#include <QLabel>
#include <QMainWindow>
#include <QTimer>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Quenlo"));
    window.setCentralWidget(new QLabel(QStringLiteral("Quenlo")));
    window.resize(640, 480);
    window.show();

    QTimer::singleShot(0, &window, [&window] {
        if (!window.isVisible())
            return;
        // Opened, not created: the setup that waits for it owns the semaphore. The
        // release stays counted after this program ends.
        NamedSemaphore visible(QStringLiteral("com.veltrane.middleware.DorvicShell.MainWindowVisible"), 0,
                               NamedSemaphore::Open);
        visible.release();
    });

    bool ok = false;
    const int exitAfter = qEnvironmentVariableIntValue("QUENLO_EXIT_AFTER_MS", &ok);
    if (ok && exitAfter >= 0)
        QTimer::singleShot(exitAfter, &app, &QCoreApplication::quit);
    return app.exec();
}
