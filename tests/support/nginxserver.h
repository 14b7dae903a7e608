#ifndef NGINXSERVER_H
#define NGINXSERVER_H

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QUrl>

// nginx from the system as a test peer: serves a folder on a free port of 127.0.0.1
// with a configuration of its own written to a temporary folder (pid file, logs and
// temp paths there too), runs in the foreground as a child process and is stopped by
// its PID; it gets SIGTERM when the test's process ends, however that ends. It counts as
// started only once nginx itself holds the listening socket on its port, so that a test
// never talks to another process that has taken the port. The access log records
// method, path, the request's "Range" and the status.
class NginxServer
{
public:
    explicit NginxServer(const QString &root);
    ~NginxServer();

    // Text placed inside the server block (locations with add_header, limit_rate...).
    void setServerExtra(const QString &text);
    // Text placed inside the http block, before the server block (an upstream...).
    void setHttpExtra(const QString &text);
    void setWorkerProcesses(int n);

    // Starts nginx and waits (at most 10 s) until it listens on its port; false with the
    // reason in *error when nginx is missing or does not come up. A port another process
    // holds is passed over for another; a restart keeps the port or fails.
    bool start(QString *error);
    void stop();
    bool isRunning() const;
    // The nginx master's PID while it runs (0 otherwise), e.g. for a signal handler
    // that must stop it without Qt.
    qint64 processId() const { return process.processId(); }

    quint16 port() const { return serverPort; }
    QUrl url(const QString &path) const;
    // Access log lines: "<method> <uri> "<range>" <status> <body bytes>".
    QStringList accessLog() const;

    static QString executable();

private:
    bool writeConfig(QString *error);

    QString rootPath;
    QString extra;
    QString httpExtra;
    int workers = 1;
    // nginx as a child process that ends with this one.
    class Child : public QProcess
    {
    public:
        qint64 parent = 0;

    protected:
        void setupChildProcess() override;
    };

    QTemporaryDir prefix;
    Child process;
    quint16 serverPort = 0;
};

#endif // NGINXSERVER_H
