#include "nginxserver.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QSet>
#include <QStandardPaths>
#include <QTcpServer>

#include <dirent.h>
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

namespace {
// A path as a string of nginx's configuration: in double quotes (a temporary folder may
// hold blanks), with backslashes and double quotes escaped.
QString quoted(QString path)
{
    path.replace('\\', "\\\\").replace('"', "\\\"");
    return '"' + path + '"';
}

// Whether process pid holds a TCP socket listening on 127.0.0.1:port itself: one of its
// descriptors is the socket that /proc/<pid>/net/tcp lists as listening (0A) there.
bool listensOn(qint64 pid, quint16 port)
{
    QSet<QByteArray> sockets;
    const QByteArray fds = "/proc/" + QByteArray::number(pid) + "/fd";
    if (DIR *dir = ::opendir(fds.constData())) {
        while (const dirent *entry = ::readdir(dir)) {
            char target[64];
            const ssize_t n = ::readlink((fds + '/' + entry->d_name).constData(), target, sizeof target);
            if (n > 8 && QByteArray(target, int(n)).startsWith("socket:["))
                sockets.insert(QByteArray(target + 8, int(n) - 9));
        }
        ::closedir(dir);
    }
    QFile tcp(QString("/proc/%1/net/tcp").arg(pid));
    if (sockets.isEmpty() || !tcp.open(QIODevice::ReadOnly))
        return false;
    const QByteArray address = QByteArray::number(port, 16).toUpper().rightJustified(4, '0');
    // sl local_address rem_address st tx_queue:rx_queue tr:tm->when retrnsmt uid timeout inode
    for (const QByteArray &line : tcp.readAll().split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() > 9 && (fields[1] == "0100007F:" + address || fields[1] == "7F000001:" + address)
            && fields[3] == "0A" && sockets.contains(fields[9]))
            return true;
    }
    return false;
}
} // namespace

void NginxServer::Child::setupChildProcess()
{
    // In the child, before nginx runs: SIGTERM (nginx's fast shutdown, which ends its
    // workers too) when the parent ends; a parent that has already ended is seen here.
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (::getppid() != pid_t(parent))
        ::_exit(1);
}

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

void NginxServer::setHttpExtra(const QString &text)
{
    httpExtra = text;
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
    conf += httpExtra;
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
    // A port from the system that was free a moment ago; another process may take it
    // before nginx does, and nginx then says so in its error log and tries again for a
    // while. A restart keeps its port: the test's addresses name it.
    const bool restart = serverPort != 0;
    QFile log(prefix.path() + "/error.log");
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (!restart) {
            QTcpServer probe;
            if (!probe.listen(QHostAddress::LocalHost, 0)) {
                *error = "no free port";
                return false;
            }
            serverPort = probe.serverPort();
        }
        if (!writeConfig(error))
            return false;
        const qint64 logged = log.size();
        process.parent = QCoreApplication::applicationPid();
        process.start(program, {"-c", prefix.path() + "/nginx.conf", "-p", prefix.path(), "-g",
                                "daemon off;"});
        if (!process.waitForStarted(5000)) {
            *error = "nginx did not start: " + process.errorString();
            return false;
        }
        bool taken = false;
        QDeadlineTimer deadline(10000);
        while (!deadline.hasExpired() && !taken && !process.waitForFinished(20)) {
            if (listensOn(process.processId(), serverPort))
                return true;
            log.open(QIODevice::ReadOnly);
            log.seek(logged);
            taken = log.readAll().contains("failed (98: ");
            log.close();
        }
        stop();
        if (!taken || restart) {
            log.open(QIODevice::ReadOnly);
            *error = QString("nginx did not come up on port %1: ").arg(serverPort)
                + QString::fromUtf8(log.readAll().mid(int(logged)));
            return false;
        }
    }
    *error = "nginx found another process on each of three ports";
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
