// NginxServer writes the paths of its folders into nginx's configuration: a served
// folder and a temporary folder whose paths hold blanks, quotes or backslashes serve
// as any other. It counts as started only when nginx itself listens on its port, and
// nginx ends with the process that started it.

#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

#include "nginxserver.h"

#include <csignal>
#include <cstdio>
#include <unistd.h>

namespace {
// A process that runs (a zombie has ended).
bool running(qint64 pid)
{
    QFile file(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray stat = file.readAll();
    return stat.mid(stat.lastIndexOf(')') + 2, 1) != "Z";
}

// This test's program started with this argument serves its temporary folder, prints
// nginx's process number and waits to be killed.
const char ServeArgument[] = "--serve-until-killed";
} // namespace

class TestNginxServer : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void servesFromAnyFolder_data();
    void servesFromAnyFolder();
    void restartFailsOnATakenPort();
    void endsWithItsProcess();
};

void TestNginxServer::servesFromAnyFolder_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("plain") << QStringLiteral("plain");
    QTest::newRow("blanks") << QStringLiteral("with blanks");
    QTest::newRow("quote and backslash") << QStringLiteral("a \"quoted\\ name");
}

void TestNginxServer::servesFromAnyFolder()
{
    QFETCH(QString, name);
    QTemporaryDir work;
    QVERIFY(work.isValid());
    const QString tmp = work.filePath(name + QStringLiteral(" tmp"));
    const QString root = work.filePath(name + QStringLiteral(" root"));
    QVERIFY(QDir().mkpath(tmp) && QDir().mkpath(root));
    QFile file(root + QStringLiteral("/file.txt"));
    QVERIFY(file.open(QIODevice::WriteOnly) && file.write("served\n") == 7);
    file.close();

    // NginxServer keeps its configuration, logs and pid file in a folder below TMPDIR.
    const QByteArray tmpdir = qgetenv("TMPDIR");
    qputenv("TMPDIR", QFile::encodeName(tmp));
    NginxServer server(root);
    qputenv("TMPDIR", tmpdir);
    QString error;
    QVERIFY2(server.start(&error), qPrintable(error));

    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, server.port());
    QVERIFY(socket.waitForConnected(5000));
    socket.write("GET /file.txt HTTP/1.0\r\n\r\n");
    QByteArray answer;
    while (socket.waitForReadyRead(5000))
        answer += socket.readAll();
    QVERIFY2(answer.startsWith("HTTP/1.1 200"), answer.constData());
    QVERIFY2(answer.endsWith("\r\n\r\nserved\n"), answer.constData());
    QCOMPARE(server.accessLog().size(), 1);
}

// Stopped, the server leaves its port; another process takes it. Started again on that
// port, nginx cannot listen there, and the server does not take the other process's
// answers for its own.
void TestNginxServer::restartFailsOnATakenPort()
{
    QTemporaryDir root;
    QVERIFY(root.isValid());
    NginxServer server(root.path());
    QString error;
    QVERIFY2(server.start(&error), qPrintable(error));
    server.stop();
    QTcpServer other;
    QVERIFY(other.listen(QHostAddress::LocalHost, server.port()));

    QVERIFY(!server.start(&error));
    QVERIFY2(error.contains(QStringLiteral("Address already in use")), qPrintable(error));
    QVERIFY(!server.isRunning());
}

// The test's process killed, its nginx and nginx's worker end too.
void TestNginxServer::endsWithItsProcess()
{
    QProcess child;
    child.start(QCoreApplication::applicationFilePath(), {QLatin1String(ServeArgument)});
    QVERIFY(child.waitForStarted());
    const auto cleanup = qScopeGuard([&child]() {
        child.kill();
        child.waitForFinished(5000);
    });
    QTRY_VERIFY_WITH_TIMEOUT(child.canReadLine() || child.state() != QProcess::Running, 15000);
    const qint64 nginx = child.readLine().trimmed().toLongLong();
    QVERIFY2(nginx > 0 && running(nginx), child.readAllStandardError().constData());
    // Its worker, once it has started one.
    const auto workers = [nginx]() {
        QFile children(QStringLiteral("/proc/%1/task/%1/children").arg(nginx));
        return children.open(QIODevice::ReadOnly) ? children.readAll().simplified() : QByteArray();
    };
    QTRY_VERIFY(!workers().isEmpty());
    const qint64 worker = workers().toLongLong();
    QVERIFY(worker > 0);

    ::kill(pid_t(child.processId()), SIGKILL);
    QVERIFY(child.waitForFinished(5000));
    QTRY_VERIFY_WITH_TIMEOUT(!running(nginx), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(!running(worker), 10000);
}

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    if (argc == 2 && qstrcmp(argv[1], ServeArgument) == 0) {
        NginxServer server(QDir::tempPath());
        QString error;
        if (!server.start(&error)) {
            std::fprintf(stderr, "%s\n", qPrintable(error));
            return 1;
        }
        std::printf("%lld\n", server.processId());
        std::fflush(stdout);
        ::pause();
        return 0;
    }
    TestNginxServer test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_nginxserver.moc"
