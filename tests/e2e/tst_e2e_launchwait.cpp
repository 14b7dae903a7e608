// An installed application that never signals its window: the setup waits its full
// minute before it ends, so this run takes over a minute by design.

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
    QCOMPARE(world.runProgram(InstallWorld::toDownload + "wait-state Finish\nnote launching\nclick nextButton\n",
                              120000),
             0);
    QVERIFY2(clock.elapsed() >= 60000, qPrintable(QString::number(clock.elapsed())));
    QVERIFY(world.log().contains(QLatin1String(
        "Pathwell::launchAndExit: Installer timed out while waiting for ok-to-close signal from Quenlo.")));
    QVERIFY(!world.transcript().contains(QLatin1String("box ")));
}

QTEST_GUILESS_MAIN(TestE2ELaunchWait)
#include "tst_e2e_launchwait.moc"
