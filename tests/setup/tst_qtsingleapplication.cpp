// The single-instance application across real processes: a later start reaches the
// running one, also while the running one's GUI thread is blocked, a live instance
// keeps the id, and a socket or lock file left by a killed instance does not block the
// next start.

#include <QProcess>
#include <QSignalSpy>
#include <QtTest>

#include <csignal>
#include <unistd.h>

#include "qtsingleapplication.h"
#include "winprocess.h"

namespace {
const char idVariable[] = "SINGLEAPP_ID";

// Child roles: "listen" becomes the running instance and prints each message it gets;
// "send" hands "Wake up!" to the running instance and exits 0 when it was taken.
int child(const QString &role, int &argc, char **argv)
{
    QtSingleApplication app(qEnvironmentVariable(idVariable), argc, argv);
    if (role == QLatin1String("send"))
        return app.sendMessage(QStringLiteral("Wake up!"), 5000) ? 0 : 1;
    if (!app.initialize(true))
        return 2;
    QObject::connect(&app, &QtSingleApplication::messageReceived, [](const QString &message) {
        QTextStream(stdout) << "got " << message << Qt::endl;
    });
    QTextStream(stdout) << "ready" << Qt::endl;
    return app.exec();
}
} // namespace

class TestQtSingleApplication : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void runningInstanceAnswersAndKeepsTheId();
    void staleSocketOfKilledInstance();
    void lockFileLeftBehind_data();
    void lockFileLeftBehind();
    void answersWhileTheGuiThreadWaits();

private:
    // A child of the role; with id, for that id instead of this process's.
    QProcess *startChild(const QString &role, const QString &id = QString());
    bool waitForLine(QProcess *process, const QByteArray &line);
};

QProcess *TestQtSingleApplication::startChild(const QString &role, const QString &id)
{
    auto *process = new QProcess(this);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("SINGLEAPP_ROLE"), role);
    if (!id.isEmpty())
        env.insert(QLatin1String(idVariable), id);
    process->setProcessEnvironment(env);
    process->start(QCoreApplication::applicationFilePath(), QStringList());
    return process;
}

bool TestQtSingleApplication::waitForLine(QProcess *process, const QByteArray &line)
{
    QByteArray seen;
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 10000) {
        seen += process->readAllStandardOutput();
        if (seen.contains(line))
            return true;
        if (process->state() == QProcess::NotRunning)
            break;
        process->waitForReadyRead(100);
    }
    qWarning() << "child output:" << seen << process->readAllStandardError() << process->exitCode();
    return false;
}

void TestQtSingleApplication::runningInstanceAnswersAndKeepsTheId()
{
    auto *app = qobject_cast<QtSingleApplication *>(qApp);
    QProcess *running = startChild(QStringLiteral("listen"));
    QVERIFY(waitForLine(running, "ready"));

    QVERIFY(!app->initialize(true)); // a live instance holds the id
    QVERIFY(!app->isRunning());
    QVERIFY(app->heldByAnotherProcess());
    QVERIFY(app->sendMessage(QStringLiteral("Wake up!"), 5000));
    QVERIFY(waitForLine(running, "got Wake up!"));

    running->kill();
    QTRY_COMPARE_WITH_TIMEOUT(running->state(), QProcess::NotRunning, 5000);
}

void TestQtSingleApplication::staleSocketOfKilledInstance()
{
    auto *app = qobject_cast<QtSingleApplication *>(qApp);
    QProcess *running = startChild(QStringLiteral("listen"));
    QVERIFY(waitForLine(running, "ready"));
    ::kill(pid_t(running->processId()), SIGKILL); // leaves its socket and lock file behind
    QTRY_COMPARE_WITH_TIMEOUT(running->state(), QProcess::NotRunning, 5000);

    QElapsedTimer clock;
    clock.start();
    QVERIFY(!app->sendMessage(QStringLiteral("Wake up!"), 5000));
    QVERIFY(clock.elapsed() < 2000);
    QVERIFY(app->initialize(true));
    QVERIFY(app->isRunning());
    QVERIFY(!app->heldByAnotherProcess());

    // The recovered instance is reachable by the next start.
    QSignalSpy received(app, &QtSingleApplication::messageReceived);
    QProcess *later = startChild(QStringLiteral("send"));
    QTRY_COMPARE_WITH_TIMEOUT(received.count(), 1, 10000);
    QCOMPARE(received.first().first().toString(), QStringLiteral("Wake up!"));
    QTRY_COMPARE_WITH_TIMEOUT(later->state(), QProcess::NotRunning, 5000);
    QCOMPARE(later->exitCode(), 0);
}

// A start killed between creating its lock file and writing into it leaves the file
// empty; another program's file may name a process that lives on. Neither keeps the
// next start from becoming the running instance, which a later start then wakes.
void TestQtSingleApplication::lockFileLeftBehind_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::newRow("left empty") << QByteArray();
    QTest::newRow("naming a live process")
        << QByteArray::number(QCoreApplication::applicationPid()) + "\ntst_qtsingleapplication\n"
               + QSysInfo::machineHostName().toUtf8() + "\n";
}

void TestQtSingleApplication::lockFileLeftBehind()
{
    QFETCH(QByteArray, content);
    const QString id = QStringLiteral("tst lock left behind %1 %2").arg(QTest::currentDataTag()).arg(::getpid());
    QFile lock(QDir(QDir::tempPath()).filePath(QtSingleApplication::serverName(id) + QStringLiteral(".lock")));
    QVERIFY(lock.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(lock.write(content), qint64(content.size()));
    lock.close();

    QProcess *running = startChild(QStringLiteral("listen"), id);
    QVERIFY(waitForLine(running, "ready"));
    QProcess *later = startChild(QStringLiteral("send"), id);
    QVERIFY(waitForLine(running, "got Wake up!"));
    QTRY_COMPARE_WITH_TIMEOUT(later->state(), QProcess::NotRunning, 5000);
    QCOMPARE(later->exitCode(), 0);
    running->kill();
    QTRY_COMPARE_WITH_TIMEOUT(running->state(), QProcess::NotRunning, 5000);
}

// The uninstaller waits for the Windows Installer on the GUI thread, without an event
// loop. A later start made meanwhile is answered within its time limit; the message
// reaches the application once the wait is over.
void TestQtSingleApplication::answersWhileTheGuiThreadWaits()
{
    auto *app = qobject_cast<QtSingleApplication *>(qApp);
    QVERIFY(app->isRunning() || app->initialize(true));
    QSignalSpy received(app, &QtSingleApplication::messageReceived);

    // The later start is the very program waited for.
    qputenv("SINGLEAPP_ROLE", "send");
    DWORD exitCode = 99;
    const BOOL ran = CreateProcessAndWaitW(QCoreApplication::applicationFilePath().toStdWString().c_str(),
                                           L"tst_qtsingleapplication", &exitCode);
    qunsetenv("SINGLEAPP_ROLE");
    QVERIFY(ran);
    QCOMPARE(exitCode, DWORD(0)); // its message was taken
    QCOMPARE(received.count(), 0);
    QTRY_COMPARE_WITH_TIMEOUT(received.count(), 1, 5000);
    QCOMPARE(received.first().first().toString(), QStringLiteral("Wake up!"));
}

int main(int argc, char **argv)
{
    const QString role = qEnvironmentVariable("SINGLEAPP_ROLE");
    if (qEnvironmentVariableIsEmpty(idVariable))
        qputenv(idVariable, QByteArray("tst single instance ") + QByteArray::number(QCoreApplication::applicationPid()));
    if (!role.isEmpty())
        return child(role, argc, argv);
    QtSingleApplication app(qEnvironmentVariable(idVariable), argc, argv);
    TestQtSingleApplication test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_qtsingleapplication.moc"
