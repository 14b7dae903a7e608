// The project's commands asked for their usage (--help, -h), or given an option that is
// neither theirs nor ctest's: they answer at once and run nothing, neither the package
// check nor a configure step, a build, a test or a demo. Every folder they would make
// lies in the test's own work folder, and none of them may be there afterwards.

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>

class TestScripts : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void answersWithoutRunning_data();
    void answersWithoutRunning();

private:
    QTemporaryDir work;
    int rowCount = 0;
};

void TestScripts::initTestCase()
{
    QVERIFY(work.isValid());
    QVERIFY(!QStandardPaths::findExecutable(QStringLiteral("setsid")).isEmpty());
}

void TestScripts::answersWithoutRunning_data()
{
    QTest::addColumn<QString>("script");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("answer"); // on standard output after 0, on standard error otherwise

    const QString testUsage = QStringLiteral("bash scripts/test [--fast] [ctest arguments]");
    const QString runUsage = QStringLiteral("bash scripts/run [--fresh]");
    QTest::newRow("test --help") << QStringLiteral("test") << QStringList{QStringLiteral("--help")} << 0 << testUsage;
    QTest::newRow("test -h after ctest arguments")
        << QStringLiteral("test") << QStringList{QStringLiteral("--fast"), QStringLiteral("-L"), QStringLiteral("e2e"),
                                                 QStringLiteral("-h")}
        << 0 << testUsage;
    QTest::newRow("test unknown option") << QStringLiteral("test") << QStringList{QStringLiteral("--fats")} << 2
                                         << QStringLiteral("unknown option --fats");
    // ctest's own options pass; a near miss of one of them does not.
    QTest::newRow("test unknown option among ctest's")
        << QStringLiteral("test")
        << QStringList{QStringLiteral("-R"), QStringLiteral("tst_x"), QStringLiteral("--output-on-failure"),
                       QStringLiteral("--timeout=60"), QStringLiteral("--stop-on-fail")}
        << 2 << QStringLiteral("unknown option --stop-on-fail");
    QTest::newRow("run --help") << QStringLiteral("run") << QStringList{QStringLiteral("--help")} << 0 << runUsage;
    QTest::newRow("run -h") << QStringLiteral("run") << QStringList{QStringLiteral("-h")} << 0 << runUsage;
    QTest::newRow("run unknown option") << QStringLiteral("run")
                                        << QStringList{QStringLiteral("--fresh"), QStringLiteral("--bogus")} << 2
                                        << QStringLiteral("unknown option --bogus");
}

void TestScripts::answersWithoutRunning()
{
    QFETCH(QString, script);
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QString, answer);

    const QString folder = work.filePath(QString::number(++rowCount));
    QVERIFY(QDir().mkpath(folder));
    const QStringList made = {folder + QStringLiteral("/build"), folder + QStringLiteral("/build-asan"),
                              folder + QStringLiteral("/demo")};
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("PATHWELL_BUILD_DIR"), made.at(0));
    env.insert(QStringLiteral("PATHWELL_ASAN_BUILD_DIR"), made.at(1));
    env.insert(QStringLiteral("PATHWELL_DEMO_DIR"), made.at(2));

    // In a session of its own, so that a command that runs after all can be ended with
    // everything it started.
    QProcess command;
    command.setProcessEnvironment(env);
    command.setWorkingDirectory(folder);
    command.start(QStringLiteral("setsid"),
                  QStringList{QStringLiteral("bash"), QStringLiteral(PATHWELL_SCRIPTS "/") + script} + arguments);
    QVERIFY(command.waitForStarted());
    if (!command.waitForFinished(30000)) {
        ::kill(-pid_t(command.processId()), SIGKILL);
        command.kill();
        command.waitForFinished(5000);
        QFAIL("the command did not answer within 30 seconds");
    }
    const QString out = QString::fromUtf8(command.readAllStandardOutput());
    const QString err = QString::fromUtf8(command.readAllStandardError());
    QCOMPARE(command.exitStatus(), QProcess::NormalExit);
    QCOMPARE(command.exitCode(), exitCode);
    QVERIFY2((exitCode == 0 ? out : err).contains(answer), qPrintable(out + err));
    if (exitCode == 0)
        QVERIFY2(err.isEmpty(), qPrintable(err));
    for (const QString &path : made)
        QVERIFY2(!QFileInfo::exists(path), qPrintable(path + QStringLiteral(" was made")));
}

QTEST_GUILESS_MAIN(TestScripts)
#include "tst_scripts.moc"
