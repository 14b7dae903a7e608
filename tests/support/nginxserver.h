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
// its PID. The access log records method, path, the request's "Range" and the status.
class NginxServer
{
public:
    explicit NginxServer(const QString &root);
    ~NginxServer();

    // Text placed inside the server block (locations with add_header, limit_rate...).
    void setServerExtra(const QString &text);
    void setWorkerProcesses(int n);

    // Starts nginx and waits (at most 10 s) until it accepts connections; false with
    // the reason in *error when nginx is missing or does not come up. A restart keeps
    // the port.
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
    int workers = 1;
    QTemporaryDir prefix;
    QProcess process;
    quint16 serverPort = 0;
};

#endif // NGINXSERVER_H
