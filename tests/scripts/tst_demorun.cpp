// scripts/run from the checkout as a newcomer runs it: a new demo folder, no display,
// and this ctest run's own build as its build folder. The first run installs and ends
// with its six pictures, also when the main package's download at the demo server's
// rate takes longer than a page's first 60 seconds of waiting.

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QtTest>

#include <csignal>

namespace {
// What the demo server sends a second of the packages.
constexpr qint64 demoRate = 40 * 1024;
} // namespace

class TestDemoRun : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void firstRunInstalls_data();
    void firstRunInstalls();
};

void TestDemoRun::firstRunInstalls_data()
{
    QTest::addColumn<qint64>("mainBytes"); // PATHWELL_DEMO_MAIN_BYTES; 0 leaves the package as built
    QTest::newRow("as built") << qint64(0);
    QTest::newRow("a main package of 70 seconds at the demo's rate") << 70 * demoRate;
}

void TestDemoRun::firstRunInstalls()
{
    QFETCH(qint64, mainBytes);
    const QString demo = QDir::temp().filePath(QStringLiteral("demo %1").arg(mainBytes));
    QVERIFY(!QFileInfo::exists(demo));

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("DISPLAY"));
    env.insert(QStringLiteral("PATHWELL_BUILD_DIR"), QStringLiteral(PATHWELL_BUILD_DIR));
    env.insert(QStringLiteral("PATHWELL_DEMO_DIR"), demo);
    env.insert(QStringLiteral("PATHWELL_DEMO_MAIN_BYTES"), QString::number(mainBytes));
    // In a session of its own, so that a run that does not end can be ended with all it
    // started.
    QProcess run;
    run.setProcessChannelMode(QProcess::MergedChannels);
    run.setProcessEnvironment(env);
    run.start(QStringLiteral("setsid"), {QStringLiteral("bash"), QStringLiteral(PATHWELL_SCRIPTS "/run")});
    QVERIFY(run.waitForStarted());
    const auto cleanup = qScopeGuard([&]() {
        if (run.state() != QProcess::NotRunning) {
            ::kill(-pid_t(run.processId()), SIGKILL);
            run.waitForFinished(5000);
        }
    });
    // Its own limits end the wizard (the scripted run's) well within this wait.
    const bool ended = run.waitForFinished(420000);
    const QString out = QString::fromUtf8(run.readAll());
    QVERIFY2(ended, qPrintable(out));
    QVERIFY2(run.exitStatus() == QProcess::NormalExit && run.exitCode() == 0, qPrintable(out));
    QVERIFY(QFileInfo(demo + QStringLiteral("/www/pc/QuenloSetup.msi")).size() >= mainBytes);

    const QStringList shots = QDir(demo).entryList({QStringLiteral("screenshots-*")}, QDir::Dirs);
    QCOMPARE(shots.size(), 1);
    const QDir pictures(demo + QLatin1Char('/') + shots.first());
    QCOMPARE(pictures.entryList(QDir::Files, QDir::Name),
             QStringList({QStringLiteral("1-welcome.png"), QStringLiteral("2-licence.png"),
                          QStringLiteral("3-destination.png"), QStringLiteral("4-download.png"),
                          QStringLiteral("5-installing.png"), QStringLiteral("6-finish.png")}));
    for (const QFileInfo &picture : pictures.entryInfoList(QDir::Files))
        QVERIFY2(picture.size() > 0, qPrintable(picture.fileName()));
}

QTEST_GUILESS_MAIN(TestDemoRun)
#include "tst_demorun.moc"
