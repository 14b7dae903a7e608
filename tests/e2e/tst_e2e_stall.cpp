// A download that stalls: the download page gives up after three quiet watch intervals
// of 20 seconds, so this run takes over a minute by design.

#include <QtTest>

#include "installworld.h"

class TestE2EStall : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void stalledDownload();

private:
    InstallWorld world;
};

void TestE2EStall::stalledDownload()
{
    const QString version = QStringLiteral("5.1.6.100");
    QVERIFY(world.create(QStringLiteral("stall")));
    QVERIFY(world.servePackage(QStringLiteral("QuenloSetup.msi"), InstallWorld::mainPackage(version)));
    world.serveDictionary({{QStringLiteral("Quenlo"), version, InstallWorld::shellGuid,
                            QStringLiteral("<pc>QuenloSetup.msi"), QStringLiteral("<sha1>"), QString()}});
    // The package stalls at 1000, so the download page hears nothing through three 20-second watch
    // intervals and shows its error box.
    world.server().behaviour(QStringLiteral("/pc/QuenloSetup.msi")).stallAfter = 1000;

    // The scenario wait of 100000 ms lets the wait-box step outlast that minute of silence.
    const int exitCode = world.runProgram(InstallWorld::toDownload + "wait-box Quenlo Error\nanswer OK\n", 120000,
                                          {{QStringLiteral("PATHWELL_SCENARIO_WAIT_MS"), QStringLiteral("100000")}});
    // Drops the connection the server still holds open for the stalled download.
    world.server().closeAllConnections();
    QCOMPARE(exitCode, 6);
    const QString transcript = world.transcript();
    QVERIFY2(transcript.contains(QLatin1String("box \"Quenlo Error\" icon Warning\n  text Download not completed due "
                                               "to possible network disconnection.  You can continue the download once "
                                               "the network is restored.")),
             qPrintable(transcript));
    // The download never finished: no application file was installed and no tracking query was
    // sent.
    QVERIFY(!QFile::exists(world.installRoot() + QStringLiteral("/Quenlo/Quenlo.exe")));
    QVERIFY(world.trackingQueries().isEmpty());
}

QTEST_GUILESS_MAIN(TestE2EStall)
#include "tst_e2e_stall.moc"
