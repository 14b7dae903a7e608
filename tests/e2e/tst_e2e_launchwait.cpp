// An installed application that never signals its window: the setup waits its full
// minute before it ends, so this run takes over a minute by design. A second start
// made during that wait is answered at once and shows nothing, and the wait goes on.

#include <QtTest>

#include "installworld.h"

class TestE2ELaunchWait : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void applicationNeverSignals();

private:
    InstallWorld world;
};

void TestE2ELaunchWait::applicationNeverSignals()
{
    const QString version = QStringLiteral("5.1.6.100");
    QVERIFY(world.create(QStringLiteral("neverSignals")));
    // Runs for two seconds and never shows a window.
    QVERIFY(world.servePackage(QStringLiteral("QuenloSetup.msi"),
                               InstallWorld::mainPackage(version, "#!/bin/sh\nsleep 2\n")));
    world.serveDictionary({{QStringLiteral("Quenlo"), version, InstallWorld::shellGuid,
                            QStringLiteral("<pc>QuenloSetup.msi"), QStringLiteral("<sha1>"), QString()}});
    QElapsedTimer clock;
    clock.start();
    QVERIFY(world.startProgram(InstallWorld::toDownload + "wait-state Finish\nnote launching\nclick nextButton\n",
                               120000));
    // The launch is logged right before the wait begins.
    QTRY_VERIFY_WITH_TIMEOUT(world.log().contains(QLatin1String("launchAndExit: ")), 60000);
    const qint64 launched = clock.elapsed();

    const SecondStart second = world.startAgain();
    QVERIFY(second.ended());
    QCOMPARE(second.exitCode(), 0);
    QVERIFY2(second.elapsedMs() < 5000, qPrintable(QString::number(second.elapsedMs())));
    QVERIFY(!second.wentOn());

    QCOMPARE(world.finishProgram(), 0);
    QVERIFY2(clock.elapsed() - launched >= 59000, qPrintable(QString::number(clock.elapsed() - launched)));
    const QString log = world.log();
    QVERIFY(log.contains(QLatin1String(
        "Pathwell::launchAndExit: Installer timed out while waiting for ok-to-close signal from Quenlo.")));
    QCOMPARE(log.count(QLatin1String("Log Level = Info")), 1); // the second start wrote no log
    QVERIFY(!world.transcript().contains(QLatin1String("box ")));
}

QTEST_GUILESS_MAIN(TestE2ELaunchWait)
#include "tst_e2e_launchwait.moc"
