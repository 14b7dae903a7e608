// NginxServer writes the paths of its folders into nginx's configuration: a served
// folder and a temporary folder whose paths hold blanks, quotes or backslashes serve
// as any other.

#include <QDir>
#include <QFile>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

#include "nginxserver.h"

class TestNginxServer : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void servesFromAnyFolder_data();
    void servesFromAnyFolder();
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

QTEST_GUILESS_MAIN(TestNginxServer)
#include "tst_nginxserver.moc"
