#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMessageBox>
#include <QPluginLoader>
#include <QThread>
#include <QTranslator>
#include <QtPlugin>

#include <cstdio>
#include <cstring>

#include "logfile.h"
#include "machineroot.h"
#include "messageboxhelpers.h"
#include "pathwell.h"
#include "productconstants.h"
#include "qtsingleapplication.h"
#include "systemtempfolder.h"
#include "winapi.h"

// The wizard pages show JPG banners; a static Qt needs the image plug-in linked in.
#ifdef QT_STATIC
Q_IMPORT_PLUGIN(QJpegPlugin)
#endif

namespace {
const char wakeUpMessage[] = "Wake up!";
const int wakeUpTimeout = 5000;
const char servicePackPage[] = "http://windows.microsoft.com/en-US/windows/service-packs-download";
// The exit code of a run without a machine root it can create and write in, or without
// a temporary folder it can use (EX_CANTCREAT of sysexits.h).
const int folderUnusable = 73;

// Loads the optional outside test-automation bridge from the program's folder. The
// loader keeps the plug-in for the life of the process; nothing else uses it.
void loadAutomationBridge()
{
    const QString path = QCoreApplication::applicationDirPath() + QLatin1String("/AbtPlugins/AbtQt.dll");
    if (!QFile::exists(path))
        return;
    auto *loader = new QPluginLoader(path);
    if (!loader->instance())
        qWarning("Automation bridge not loaded: %s", qPrintable(loader->errorString()));
}

void installTranslator(QCoreApplication &app, const QString &fileName)
{
    auto *translator = new QTranslator;
    if (translator->load(fileName, QString(), QString(), QString()))
        app.installTranslator(translator);
}

// Refuses the Windows versions the setup does not support. False ends the program.
bool windowsVersionSupported()
{
    OSVERSIONINFOEXW info;
    std::memset(&info, 0, sizeof(info));
    info.dwOSVersionInfoSize = sizeof(OSVERSIONINFOEXW);
    const BOOL ok = GetVersionExW(&info);
    if (!ok || info.dwMajorVersion < 5 || (info.dwMajorVersion == 5 && info.dwMinorVersion == 0)) {
        showCritical(nullptr, QObject::tr("%1 Error").arg(PRODUCT_NAME),
                     QObject::tr("Sorry, we were unable to complete installation. Your computer must be running "
                                 "the Windows XP, Windows Vista or Windows 7 operating system with the latest "
                                 "service pack to install Quenlo."),
                     QMessageBox::Ok, QMessageBox::NoButton);
        return false;
    }
    if (info.dwMajorVersion == 5 && info.dwMinorVersion == 1 && info.wServicePackMajor < 2) {
        showWarning(nullptr, QObject::tr("%1 Error").arg(PRODUCT_NAME),
                    QObject::tr("Sorry, we were unable to complete installation. Your computer must be running "
                                "the latest service pack for your operating system. For more information, visit ")
                        + QLatin1String(servicePackPage),
                    QMessageBox::Ok, QMessageBox::NoButton);
        return false;
    }
    if (info.dwMajorVersion == 6 && info.dwMinorVersion == 0 && info.wServicePackMajor < 2) {
        showWarning(nullptr, QObject::tr("%1 Warning").arg(PRODUCT_NAME),
                    QObject::tr("This computer is not running the latest service pack for its operating system. "
                                "For the best performance of Quenlo, we recommend that you install the latest "
                                "service pack. For more information, visit ")
                        + QLatin1String(servicePackPage),
                    QMessageBox::Ok, QMessageBox::NoButton);
    }
    return true;
}

// Makes this process the running instance. Another start that holds the id but does
// not answer yet (two starts within moments of each other, as a double-click done
// twice gives) is handed the wake-up message as soon as it answers, within the time
// the wake-up may take from clock's start; false then, and this start ends, so that
// one wizard runs. A start that cannot open the socket goes on unreachable.
bool becomeRunningInstance(QtSingleApplication &app, const QElapsedTimer &clock)
{
    while (!app.initialize(true)) {
        if (!app.heldByAnotherProcess())
            return true;
        const int left = wakeUpTimeout - int(clock.elapsed());
        if (left <= 0 || app.sendMessage(QLatin1String(wakeUpMessage), left))
            return false;
        // Not listening yet: it has just taken the id.
        QThread::msleep(20);
    }
    return true;
}

// Says on standard error and in the log (when the machine root can take one) why no
// temporary folder can be used.
void reportTempFolderUnusable(const QString &problem)
{
    const QString message = problem + QStringLiteral(" Set TMPDIR to a folder that you can write in and nobody "
                                                     "else can change.");
    std::fprintf(stderr, "%s\n", qPrintable(message));
    if (MachineRoot::isNamed() && MachineRoot::usable(nullptr)) {
        LogFile::instance(QStringLiteral("Pathwell"));
        qCritical("%s", qPrintable(message));
    }
}

// Everything the setup keeps (the log, the registry, the downloads, the installation)
// lies on the machine root: without one it cannot run. Says why on standard error and
// in the log, when one can be written at all (never without a machine root).
bool machineRootUsable()
{
    QString problem;
    if (MachineRoot::usable(&problem))
        return true;
    const QString message = problem + QStringLiteral(" Set PATHWELL_MACHINE to a folder that can be created and "
                                                     "written.");
    std::fprintf(stderr, "%s\n", qPrintable(message));
    if (MachineRoot::isNamed()) {
        LogFile::instance(QStringLiteral("Pathwell"));
        qCritical("%s", qPrintable(message));
    }
    return false;
}
} // namespace

int main(int argc, char **argv)
{
    // Taken from the folder the program starts in, before it moves to its own folder, and
    // handed to every command it starts.
    MachineRoot::passOnAbsolutePath();
    // Before the application object, which makes Qt's runtime folder in it when
    // XDG_RUNTIME_DIR is not set; the single-instance socket lies in it too. Without one,
    // no widget application is made: it would make that folder below the file-system root.
    QString tempProblem;
    QString tempNotice;
    if (!SystemTempFolder::settle(&tempProblem, &tempNotice)) {
        QCoreApplication core(argc, argv);
        reportTempFolderUnusable(tempProblem);
        return folderUnusable;
    }
    QtSingleApplication app(SINGLE_INSTANCE_ID, argc, argv, true);
    QElapsedTimer wakeUpClock;
    wakeUpClock.start();
    if (app.sendMessage(QLatin1String(wakeUpMessage), wakeUpTimeout))
        return 0;
    if (!becomeRunningInstance(app, wakeUpClock))
        return 0;

    loadAutomationBridge();

    if (!machineRootUsable())
        return folderUnusable;
    LogFile::instance(QStringLiteral("Pathwell"));
    if (!tempNotice.isEmpty()) {
        std::fprintf(stderr, "%s\n", qPrintable(tempNotice));
        qWarning("%s", qPrintable(tempNotice));
    }

    installTranslator(app, QStringLiteral(":/translations"));
    installTranslator(app, QStringLiteral(":/qtTranslations"));

    if (!windowsVersionSupported())
        return 0;

    if (QDir(QDir::currentPath()) != QDir(QCoreApplication::applicationDirPath()))
        QDir::setCurrent(QCoreApplication::applicationDirPath());

    Pathwell window(nullptr, Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowMinimizeButtonHint
                                 | Qt::MSWindowsFixedSizeDialogHint);
    window.show();
    app.setActivationWindow(&window, false);
    QObject::connect(&app, &QGuiApplication::lastWindowClosed, &app, &QCoreApplication::quit);
    QObject::connect(&app, &QtSingleApplication::messageReceived, &app, &QtSingleApplication::activateWindow);
    return app.exec();
}
