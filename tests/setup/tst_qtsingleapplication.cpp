// The single-instance application across real processes: a later start reaches the
// running one, also while the running one's GUI thread is blocked, a live instance
// keeps the id, a socket or lock file left by a killed instance does not block the
// next start, and another user's process at the names in a shared temporary folder
// neither takes the message nor keeps the user's own instance from running.

#include <QProcess>
#include <QSignalSpy>
#include <QtTest>

#include <csignal>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "filelock.h"
#include "otheruser.h"
#include "qtsingleapplication.h"
#include "singleinstanceserver.h"
#include "winprocess.h"

namespace {
const char idVariable[] = "SINGLEAPP_ID";
const char impostorNamesVariable[] = "IMPOSTOR_NAMES";

// Role "impostor": a process of another user at the socket names listed (one a line):
// it listens at each (making its folder when missing), holds each one's lock file, and
// answers every message as a running instance does, printing it.
int impostor(int &argc, char **argv)
{
    QCoreApplication app(argc, argv);
    std::vector<std::unique_ptr<SingleInstanceServer>> servers;
    std::vector<std::unique_ptr<FileLock>> locks;
    for (const QString &name : qEnvironmentVariable(impostorNamesVariable).split(QLatin1Char('\n'))) {
        QDir().mkpath(QFileInfo(name).path());
        locks.emplace_back(new FileLock(name + QStringLiteral(".lock")));
        servers.emplace_back(new SingleInstanceServer);
        QString error;
        if (!locks.back()->lock(0) || !servers.back()->listen(name, &error)) {
            QTextStream(stderr) << "impostor cannot take " << name << ": " << error << Qt::endl;
            return 2;
        }
        QObject::connect(servers.back().get(), &SingleInstanceServer::messageReceived, [](const QString &message) {
            QTextStream(stdout) << "got " << message << Qt::endl;
        });
    }
    QTextStream(stdout) << "ready" << Qt::endl;
    return app.exec();
}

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
    void anotherUsersProcessAtTheNames();
    void longTemporaryFolder();

private:
    // A child of the role; with id, for that id instead of this process's; with
    // environment, these variables set too.
    QProcess *startChild(const QString &role, const QString &id = QString(),
                         const QProcessEnvironment &environment = QProcessEnvironment());
    bool waitForLine(QProcess *process, const QByteArray &line);
};

QProcess *TestQtSingleApplication::startChild(const QString &role, const QString &id,
                                              const QProcessEnvironment &environment)
{
    auto *process = new QProcess(this);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("SINGLEAPP_ROLE"), role);
    if (!id.isEmpty())
        env.insert(QLatin1String(idVariable), id);
    for (const QString &name : environment.keys())
        env.insert(name, environment.value(name));
    process->setProcessEnvironment(env);
    if (role == QLatin1String("impostor"))
        OtherUser::prepare(process, QCoreApplication::applicationFilePath(), QStringList());
    else
        process->setProgram(QCoreApplication::applicationFilePath());
    process->start();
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

// The temporary folder is shared by all local users. Another one, first there, listens
// at the socket names a start of this user would use and holds their locks (at the
// names themselves, and in a folder of its own at the name of the user's own folder).
// A start of this user hands it nothing, becomes the running instance, and a later
// start of this user wakes that one.
void TestQtSingleApplication::anotherUsersProcessAtTheNames()
{
    QString why;
    if (!OtherUser::available(&why))
        QSKIP(qPrintable(why));
    const QString id = QStringLiteral("tst another user %1").arg(::getpid());
    // The name a start would use, relative to its temporary folder; found in a folder of
    // its own, so that nothing is made in the shared one before the other user comes.
    const QByteArray ownTemp = qgetenv("TMPDIR");
    const QString probe = QDir::temp().absoluteFilePath(QStringLiteral("probe"));
    const QString shared = QDir::temp().absoluteFilePath(QStringLiteral("shared"));
    QVERIFY(QDir().mkpath(probe) && QDir().mkpath(shared));
    qputenv("TMPDIR", QFile::encodeName(probe));
    const QString name = QDir(probe).relativeFilePath(QDir(probe).absoluteFilePath(QtSingleApplication::serverName(id)));
    qputenv("TMPDIR", ownTemp);
    QVERIFY(!name.isEmpty() && !name.startsWith(QLatin1String("..")));
    // Open to all, with the sticky bit, as /tmp is.
    QVERIFY(::chmod(QFile::encodeName(shared).constData(), 01777) == 0);

    QProcessEnvironment env;
    env.insert(QStringLiteral("TMPDIR"), shared);
    QStringList names{shared + QLatin1Char('/') + name, shared + QLatin1Char('/') + QFileInfo(name).fileName()};
    names.removeDuplicates();
    QProcessEnvironment impostorEnv = env;
    impostorEnv.insert(QLatin1String(impostorNamesVariable), names.join(QLatin1Char('\n')));
    QProcess *other = startChild(QStringLiteral("impostor"), id, impostorEnv);
    QVERIFY(waitForLine(other, "ready"));

    QProcess *first = startChild(QStringLiteral("send"), id, env);
    QVERIFY(first->waitForFinished(10000));
    QCOMPARE(first->exitCode(), 1); // nobody of this user took the message
    QProcess *running = startChild(QStringLiteral("listen"), id, env);
    QVERIFY(waitForLine(running, "ready"));
    QProcess *later = startChild(QStringLiteral("send"), id, env);
    QVERIFY(waitForLine(running, "got Wake up!"));
    QVERIFY(later->waitForFinished(10000));
    QCOMPARE(later->exitCode(), 0);
    QVERIFY(!other->readAllStandardOutput().contains("got"));

    for (QProcess *process : {running, other}) {
        process->kill();
        QTRY_COMPARE_WITH_TIMEOUT(process->state(), QProcess::NotRunning, 5000);
    }
}

// A temporary folder whose path leaves no room for the socket's name in a socket address
// (107 bytes): the running instance still listens in the user's own folder there, and a
// later start in the same folder reaches it.
void TestQtSingleApplication::longTemporaryFolder()
{
    QString deep = QDir::tempPath();
    while (deep.size() < 120)
        deep += QStringLiteral("/a-long-folder-name");
    QVERIFY(QDir().mkpath(deep));
    QProcessEnvironment env;
    env.insert(QStringLiteral("TMPDIR"), deep);
    const QString id = QStringLiteral("long temporary folder");

    QProcess *running = startChild(QStringLiteral("listen"), id, env);
    QVERIFY(waitForLine(running, "ready"));
    const QByteArray ownTemp = qgetenv("TMPDIR");
    qputenv("TMPDIR", QFile::encodeName(deep));
    const QString socket = QtSingleApplication::serverName(id);
    qputenv("TMPDIR", ownTemp);
    QVERIFY(socket.startsWith(deep));
    QVERIFY(QFile::encodeName(socket).size() > 107);
    struct stat st;
    QCOMPARE(::lstat(QFile::encodeName(socket).constData(), &st), 0);
    QVERIFY(S_ISSOCK(st.st_mode));

    QProcess *later = startChild(QStringLiteral("send"), id, env);
    QTRY_COMPARE_WITH_TIMEOUT(later->state(), QProcess::NotRunning, 10000);
    QCOMPARE(later->exitCode(), 0);
    QVERIFY(waitForLine(running, "got Wake up!"));
    running->kill();
    QTRY_COMPARE_WITH_TIMEOUT(running->state(), QProcess::NotRunning, 5000);
}

int main(int argc, char **argv)
{
    const QString role = qEnvironmentVariable("SINGLEAPP_ROLE");
    if (role == QLatin1String("impostor"))
        return impostor(argc, argv);
    if (qEnvironmentVariableIsEmpty(idVariable))
        qputenv(idVariable, QByteArray("tst single instance ") + QByteArray::number(QCoreApplication::applicationPid()));
    if (!role.isEmpty())
        return child(role, argc, argv);
    QtSingleApplication app(qEnvironmentVariable(idVariable), argc, argv);
    TestQtSingleApplication test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_qtsingleapplication.moc"
