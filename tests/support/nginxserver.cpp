#include "nginxserver.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

#include <signal.h>
#include <unistd.h>

namespace {
// A path as a string of nginx's configuration: in double quotes (a temporary folder may
// hold blanks), with backslashes and double quotes escaped.
QString quoted(QString path)
{
    path.replace('\\', "\\\\").replace('"', "\\\"");
    return '"' + path + '"';
}
} // namespace

NginxServer::NginxServer(const QString &root)
    : rootPath(QDir(root).absolutePath())
{
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
}

NginxServer::~NginxServer()
{
    stop();
}

void NginxServer::setServerExtra(const QString &text)
{
    extra = text;
}

void NginxServer::setWorkerProcesses(int n)
{
    workers = n;
}

QString NginxServer::executable()
{
    QString path = QStandardPaths::findExecutable("nginx");
    if (path.isEmpty())
        path = QStandardPaths::findExecutable("nginx", {"/usr/sbin", "/usr/local/sbin"});
    return path;
}

bool NginxServer::writeConfig(QString *error)
{
    const QString p = prefix.path();
    QDir().mkpath(p + "/tmp");
    QString conf;
    // Root runs the worker as root too, so files in private test folders are readable.
    if (geteuid() == 0)
        conf += "user root;\n";
    conf += QString("worker_processes %1;\n").arg(workers);
    conf += QString("pid %1;\n").arg(quoted(p + "/nginx.pid"));
    conf += QString("error_log %1 warn;\n").arg(quoted(p + "/error.log"));
    conf += "events { worker_connections 256; }\n";
    conf += "http {\n";
    conf += "    default_type application/octet-stream;\n";
    conf += "    sendfile on;\n";
    conf += "    tcp_nopush on;\n";
    conf += "    keepalive_requests 100000;\n";
    conf += "    log_format probe '$request_method $uri \"$http_range\" $status $body_bytes_sent';\n";
    conf += QString("    access_log %1 probe;\n").arg(quoted(p + "/access.log"));
    for (const char *temp : {"client_body", "proxy", "fastcgi", "uwsgi", "scgi"})
        conf += QString("    %1_temp_path %2;\n").arg(temp, quoted(p + "/tmp/" + temp));
    conf += "    server {\n";
    conf += QString("        listen 127.0.0.1:%1;\n").arg(serverPort);
    conf += QString("        root %1;\n").arg(quoted(rootPath));
    conf += extra;
    conf += "\n    }\n}\n";

    QFile f(p + "/nginx.conf");
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        *error = "cannot write " + f.fileName();
        return false;
    }
    f.write(conf.toUtf8());
    return true;
}

bool NginxServer::start(QString *error)
{
    QString ignored;
    if (!error)
        error = &ignored;
    const QString program = executable();
    if (program.isEmpty()) {
        *error = "nginx is not installed (scripts/setup-deps installs it)";
        return false;
    }
    if (!prefix.isValid()) {
        *error = "no temporary folder for nginx";
        return false;
    }
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (!serverPort || attempt > 0) {
            QTcpServer probe;
            if (!probe.listen(QHostAddress::LocalHost, 0)) {
                *error = "no free port";
                return false;
            }
            serverPort = probe.serverPort();
        }
        if (!writeConfig(error))
            return false;
        process.start(program, {"-c", prefix.path() + "/nginx.conf", "-p", prefix.path(), "-g",
                                "daemon off;"});
        if (!process.waitForStarted(5000)) {
            *error = "nginx did not start: " + process.errorString();
            return false;
        }
        QDeadlineTimer deadline(10000);
        while (!deadline.hasExpired() && process.state() == QProcess::Running) {
            QTcpSocket socket;
            socket.connectToHost(QHostAddress::LocalHost, serverPort);
            if (socket.waitForConnected(200))
                return true;
            QThread::msleep(20);
        }
        stop();
    }
    QFile log(prefix.path() + "/error.log");
    log.open(QIODevice::ReadOnly);
    *error = "nginx did not come up: " + QString::fromUtf8(log.readAll());
    return false;
}

void NginxServer::stop()
{
    if (process.state() == QProcess::NotRunning)
        return;
    // SIGTERM: nginx's fast shutdown, the workers end with the master.
    ::kill(pid_t(process.processId()), SIGTERM);
    if (!process.waitForFinished(5000)) {
        ::kill(pid_t(process.processId()), SIGKILL);
        process.waitForFinished(5000);
    }
}

bool NginxServer::isRunning() const
{
    return process.state() == QProcess::Running;
}

QUrl NginxServer::url(const QString &path) const
{
    return QUrl(QString("http://127.0.0.1:%1%2").arg(serverPort).arg(path));
}

QStringList NginxServer::accessLog() const
{
    QFile f(prefix.path() + "/access.log");
    if (!f.open(QIODevice::ReadOnly))
        return QStringList();
    return QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts);
}
