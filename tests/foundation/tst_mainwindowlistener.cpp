#include "mainwindowlisteneripc.h"
#include "testmachine.h"

#include <QtTest>

namespace {
// A second process that opens the semaphore and releases it, as the installed
// application does when its main window is visible, and stays until its input closes.
bool startReleasingApplication(QProcess *application)
{
    application->start(builtProgram("foundation_helper"), {"release"});
    return application->waitForReadyRead(10000) && application->readLine().trimmed() == "released";
}

bool endApplication(QProcess *application)
{
    application->closeWriteChannel();
    return application->waitForFinished(10000) && application->exitCode() == 0;
}
}

class TestMainWindowListener : public QObject
{
    Q_OBJECT

private slots:
    void releaseBeforeStartEndsWaitAtOnce();
    void noReleaseTimesOut();
};

void TestMainWindowListener::releaseBeforeStartEndsWaitAtOnce()
{
    MainWindowListenerIPC listener;
    QProcess application;
    QVERIFY(startReleasingApplication(&application));
    QElapsedTimer timer;
    timer.start();
    listener.start();
    QVERIFY(listener.wait(10000));
    QVERIFY(timer.elapsed() < 5000);
    QVERIFY(endApplication(&application));
}

void TestMainWindowListener::noReleaseTimesOut()
{
    MainWindowListenerIPC listener;
    listener.start();
    QVERIFY(!listener.wait(300));
    QVERIFY(listener.isRunning());

    // A late release still ends the wait (and lets the thread go before the object).
    QProcess application;
    QVERIFY(startReleasingApplication(&application));
    QVERIFY(listener.wait(10000));
    QVERIFY(endApplication(&application));
}

QTEST_GUILESS_MAIN(TestMainWindowListener)
#include "tst_mainwindowlistener.moc"
