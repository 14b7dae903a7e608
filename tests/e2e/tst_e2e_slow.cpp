// The end-to-end runs that take over a minute by design: a download that stalls (the
// download page gives up after three quiet watch intervals) and an installed application
// that never signals its window (the setup waits its full minute).

#include <QtTest>

#include "installworld.h"

namespace {
// Scenario steps that walk the Welcome, Eula and SetDest pages, accepting the licence and clicking
// Next on each; each test appends what follows the download.
const QString toDownload = QStringLiteral("wait-state Welcome\nclick nextButton\nwait-state Eula\n"
                                          "check radioButtonAccept\nclick nextButton\nwait-state SetDest\n"
                                          "click nextButton\n");
const QString version = QStringLiteral("5.1.6.100");

// Empty parts are dropped, so the trailing newline of a script adds no empty step: "a\nb\n" gives
// two steps.
QStringList steps(const QString &lines)
{
    return lines.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// One dictionary entry: the main package at the shared version, served as QuenloSetup.msi.
QList<DictEntry> mainOnly()
{
    return {{QStringLiteral("Quenlo"), version, InstallWorld::shellGuid, QStringLiteral("<pc>QuenloSetup.msi"),
             QStringLiteral("<sha1>"), QString()}};
}
} // namespace

class TestE2ESlow : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void stalledDownload();
    void applicationNeverSignals();

private:
    InstallWorld world;
};

void TestE2ESlow::stalledDownload()
{
    QVERIFY(world.create(QStringLiteral("stall")));
    QVERIFY(world.servePackage(QStringLiteral("QuenloSetup.msi"), InstallWorld::mainPackage(version)));
    world.serveDictionary(mainOnly());
    // The server stops sending this package at 1000, so the download page sees no progress and,
    // after three quiet watch intervals, gives up.
    world.server().behaviour(QStringLiteral("/pc/QuenloSetup.msi")).stallAfter = 1000;

    // The scenario wait is raised to 100000 ms so that the wait-box step outlasts the stall of
    // over a minute before the error box shows.
    const int exitCode = world.runProgram(steps(toDownload + "wait-box Quenlo Error\nanswer OK\n"), 120000,
                                          {{QStringLiteral("PATHWELL_SCENARIO_WAIT_MS"), QStringLiteral("100000")}});
    // The stalled connection is still open on the server, so it is dropped before the results are
    // checked.
    world.server().closeAllConnections();
    QCOMPARE(exitCode, 6);
    const QString transcript = world.transcript();
    QVERIFY2(transcript.contains(QLatin1String("box \"Quenlo Error\" icon Warning\n  text Download not completed due "
                                               "to possible network disconnection.  You can continue the download once "
                                               "the network is restored.")),
             qPrintable(transcript));
    // The download never finished, so nothing was installed and no tracking query was sent.
    QVERIFY(!QFile::exists(world.installRoot() + QStringLiteral("/Quenlo/Quenlo.exe")));
    QVERIFY(world.trackingQueries().isEmpty());
}

void TestE2ESlow::applicationNeverSignals()
{
    QVERIFY(world.create(QStringLiteral("neverSignals")));
    // Runs for two seconds and never shows a window.
    QVERIFY(world.servePackage(QStringLiteral("QuenloSetup.msi"),
                               InstallWorld::mainPackage(version, "#!/bin/sh\nsleep 2\n")));
    world.serveDictionary(mainOnly());
    QElapsedTimer clock;
    clock.start();
    // The run limit of 120000 ms leaves room for the setup's full minute of waiting.
    QCOMPARE(world.runProgram(steps(toDownload + "wait-state Finish\nnote launching\nclick nextButton\n"), 120000), 0);
    // The package script ends after two seconds without signalling, so the whole minute passes
    // before the setup gives up.
    QVERIFY2(clock.elapsed() >= 60000, qPrintable(QString::number(clock.elapsed())));
    QVERIFY(world.log().contains(QLatin1String(
        "Pathwell::launchAndExit: Installer timed out while waiting for ok-to-close signal from Quenlo.")));
    QVERIFY(!world.transcript().contains(QLatin1String("box ")));
}

QTEST_GUILESS_MAIN(TestE2ESlow)
#include "tst_e2e_slow.moc"
