#include "mainwindowlisteneripc.h"
#include "namedsemaphore.h"
#include "otheruser.h"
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
    void releaseOfEndedProcessIsKept_data();
    void releaseOfEndedProcessIsKept();
    void releaseOnAnotherMachineIsNotSeen();
    void semaphoreOfAnotherUser();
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

void TestMainWindowListener::releaseOfEndedProcessIsKept_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QStringList>("arguments");
    QTest::newRow("test helper") << "foundation_helper" << QStringList{"release"};
    QTest::newRow("installed application stand-in") << "Quenlo.exe" << QStringList();
}

// The application may show its window, release and end before the setup's listener
// thread starts: the release is still counted, as on Windows.
void TestMainWindowListener::releaseOfEndedProcessIsKept()
{
    QFETCH(QString, program);
    QFETCH(QStringList, arguments);
    MainWindowListenerIPC listener;
    QProcess application;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QUENLO_EXIT_AFTER_MS"), QStringLiteral("0"));
    application.setProcessEnvironment(environment);
    application.start(builtProgram(program), arguments);
    QVERIFY(application.waitForStarted(10000));
    application.closeWriteChannel(); // the helper ends when its input closes
    QVERIFY(application.waitForFinished(20000));
    QCOMPARE(application.exitStatus(), QProcess::NormalExit);
    QCOMPARE(application.exitCode(), 0);

    listener.start();
    const bool ended = listener.wait(10000);
    if (!ended) {
        // Let the thread go before the object.
        NamedSemaphore(QString::fromLatin1(MainWindowListenerIPC::SemaphoreKey)).release();
        listener.wait(10000);
    }
    QVERIFY(ended);
}

// Each machine root has semaphores of its own, so tests in parallel do not meet.
void TestMainWindowListener::releaseOnAnotherMachineIsNotSeen()
{
    MainWindowListenerIPC listener;
    QProcess application;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("PATHWELL_MACHINE"), QDir::tempPath() + QStringLiteral("/other-machine"));
    application.setProcessEnvironment(environment);
    application.start(builtProgram(QStringLiteral("foundation_helper")), {QStringLiteral("release")});
    application.closeWriteChannel();
    QVERIFY(application.waitForFinished(20000));
    QCOMPARE(application.exitCode(), 0);

    listener.start();
    const bool ended = listener.wait(300);
    NamedSemaphore(QString::fromLatin1(MainWindowListenerIPC::SemaphoreKey)).release();
    QVERIFY(listener.wait(10000));
    QVERIFY(!ended);
}

// A semaphore another user's run left on the same machine root (its process killed, so
// the name stays) is no semaphore of this user's: the application of this user still
// releases its own.
void TestMainWindowListener::semaphoreOfAnotherUser()
{
    QString why;
    if (!OtherUser::available(&why))
        QSKIP(qPrintable(why));
    MachineRoot::path();
    NamedSemaphore left(QString::fromLatin1(MainWindowListenerIPC::SemaphoreKey), 0, NamedSemaphore::Create);
    QVERIFY(left.errorString().isEmpty());

    QProcess application;
    application.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    OtherUser::prepare(&application, builtProgram(QStringLiteral("foundation_helper")), {QStringLiteral("release")});
    application.start();
    application.closeWriteChannel();
    QVERIFY(application.waitForFinished(20000));
    QCOMPARE(application.exitCode(), 0);
    QCOMPARE(application.readAllStandardOutput(), QByteArray("released\n"));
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
