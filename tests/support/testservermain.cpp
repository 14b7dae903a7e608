// pathwell-testserver: the project's HTTP test server as a program, for end-to-end
// tests and demonstrations. It serves the files of a folder on 127.0.0.1 with the
// behaviour of each path read from a behaviour file, and runs until it is stopped.
//
// Usage: pathwell-testserver --root DIR [--port N] [--behaviour FILE]
//                            [--port-file FILE] [--log FILE]
//
// Every file below DIR is served at "/" + its relative path (requests in absolute
// form, as sent through http_proxy, are served the same way). The port (a free one
// unless --port is given) is printed as "listening on 127.0.0.1:<port>" and written
// to the port file. The log file receives one line per request:
// "<method> <target> <Range value or ->".
//
// Behaviour file: one line per path, "<path> key=value ...", "*" for every path;
// "#" starts a comment. Keys (the defaults in brackets):
//   etag=md5|plain|nginx|none|<text in double quotes>   [md5: "<md5>:<size>"]
//   server=<name>          "Server" header                  [none]
//   length=on|off|lower    "Content-Length" on HEAD         [on]
//   announce=<n>           announce n bytes on HEAD
//   lastmodified=on|off                                      [on]
//   range=on|off           off: a ranged GET gets the whole file [on]
//   ifrange=on|off         off: "If-Range" is ignored           [on]
//   headstatus=<n>, getstatus=<n>                            [200]
//   cut=<n>, cutcount=<n>      close after n body bytes, for so many GETs (-1: all) [1]
//   stall=<n>, stallcount=<n>  stop sending after n body bytes  [-1: every GET]
//   rate=<bytes per second>                                  [unlimited]
//   closes=<n>             close this many connections without an answer (-1: all)
//   stallheads=<n>         leave this many HEADs unanswered (-1: all)
//   redirect=<status>      answer HEAD and GET with 301, 302, 303, 307 or 308 ...
//   location=<target>      ... and this "Location"
//   chunked=on|off         GET bodies in chunked transfer coding   [off]
//   untilclose=on|off      GET bodies without a length, ended by closing [off]
//   names=lower|as-sent    every header name in lower case         [as-sent]
//   partlimit=<n>          a part carries at most n bytes, and says so
//   partbody=<n>           a part's body carries n bytes, whatever its range says
//   plainpart=on|off       a GET without Range gets a part from byte 0   [off]
//   rangedstatus=<n>       a ranged GET gets this status (204: no body; others:
//                          the whole file)                          [206 or 416]
//   endless=on|off         GET bodies go on past their end for ever [off]

#include "httptestserver.h"

#include <QCoreApplication>
#include <QDirIterator>
#include <QFile>
#include <QSaveFile>
#include <QTextStream>

#include <cstdio>

namespace {

bool applyKey(HttpTestServer::Behaviour &b, const QString &key, const QString &value)
{
    bool ok = true;
    if (key == "etag") {
        if (value == "md5")
            b.etag = HttpTestServer::ETagMd5;
        else if (value == "plain")
            b.etag = HttpTestServer::ETagPlain;
        else if (value == "nginx")
            b.etag = HttpTestServer::ETagNginx;
        else if (value == "none")
            b.etag = HttpTestServer::ETagNone;
        else {
            b.etag = HttpTestServer::ETagCustom;
            b.customETag = value.toLatin1();
        }
    } else if (key == "server") {
        b.serverName = value.toLatin1();
    } else if (key == "length") {
        b.contentLengthOnHead = value != "off";
        b.lowerCaseContentLength = value == "lower";
        ok = value == "on" || value == "off" || value == "lower";
    } else if (key == "announce") {
        b.announcedLength = value.toLongLong(&ok);
    } else if (key == "lastmodified") {
        b.lastModified = value != "off";
    } else if (key == "range") {
        b.honourRange = value != "off";
    } else if (key == "ifrange") {
        b.honourIfRange = value != "off";
    } else if (key == "redirect") {
        b.redirectStatus = value.toInt(&ok);
        ok = ok && QList<int>({301, 302, 303, 307, 308}).contains(b.redirectStatus);
    } else if (key == "location") {
        b.redirectTo = value.toLatin1();
    } else if (key == "chunked") {
        b.chunked = value != "off";
    } else if (key == "untilclose") {
        b.untilClose = value != "off";
    } else if (key == "names") {
        b.lowerCaseNames = value == "lower";
        ok = value == "lower" || value == "as-sent";
    } else if (key == "partlimit") {
        b.partLimit = value.toLongLong(&ok);
    } else if (key == "plainpart") {
        b.plainGetPart = value != "off";
    } else if (key == "partbody") {
        b.partBody = value.toLongLong(&ok);
    } else if (key == "rangedstatus") {
        b.rangedStatus = value.toInt(&ok);
    } else if (key == "endless") {
        b.endless = value != "off";
    } else if (key == "headstatus") {
        b.headStatus = value.toInt(&ok);
    } else if (key == "getstatus") {
        b.getStatus = value.toInt(&ok);
    } else if (key == "cut") {
        b.cutAfter = value.toLongLong(&ok);
    } else if (key == "cutcount") {
        b.cutCount = value.toInt(&ok);
    } else if (key == "stall") {
        b.stallAfter = value.toLongLong(&ok);
    } else if (key == "stallcount") {
        b.stallCount = value.toInt(&ok);
    } else if (key == "rate") {
        b.bytesPerSecond = value.toLongLong(&ok);
    } else if (key == "closes") {
        b.closeWithoutAnswer = value.toInt(&ok);
    } else if (key == "stallheads") {
        b.stallHeads = value.toInt(&ok);
    } else {
        ok = false;
    }
    return ok;
}

// Reads the behaviour file into per-path behaviours; "*" gives the defaults.
bool readBehaviours(const QString &fileName, HttpTestServer::Behaviour &defaults,
                    QHash<QString, QStringList> &perPath, QString *error)
{
    QFile f(fileName);
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text)) {
        *error = "cannot read " + fileName;
        return false;
    }
    int lineNumber = 0;
    while (!f.atEnd()) {
        ++lineNumber;
        const QString line = QString::fromUtf8(f.readLine()).section('#', 0, 0).trimmed();
        if (line.isEmpty())
            continue;
        const QStringList words = line.split(QRegExp("\\s+"));
        for (const QString &word : words.mid(1)) {
            HttpTestServer::Behaviour probe;
            const QString key = word.section('=', 0, 0);
            QString value = word.section('=', 1);
            if (!word.contains('=') || !applyKey(probe, key, value)) {
                *error = QString("%1:%2: bad setting \"%3\"").arg(fileName).arg(lineNumber).arg(word);
                return false;
            }
        }
        if (words.first() == "*") {
            for (const QString &word : words.mid(1))
                applyKey(defaults, word.section('=', 0, 0), word.section('=', 1));
        } else {
            perPath[words.first()] += words.mid(1);
        }
    }
    return true;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QString root, behaviourFile, portFile, logFile;
    quint16 port = 0;
    const QStringList args = app.arguments();
    for (int i = 1; i + 1 < args.size(); i += 2) {
        if (args[i] == "--root")
            root = args[i + 1];
        else if (args[i] == "--port")
            port = quint16(args[i + 1].toUInt());
        else if (args[i] == "--behaviour")
            behaviourFile = args[i + 1];
        else if (args[i] == "--port-file")
            portFile = args[i + 1];
        else if (args[i] == "--log")
            logFile = args[i + 1];
    }
    if (root.isEmpty() || !QFileInfo(root).isDir()) {
        std::fprintf(stderr, "usage: pathwell-testserver --root DIR [--port N] [--behaviour FILE] "
                             "[--port-file FILE] [--log FILE]\n");
        return 2;
    }

    HttpTestServer::Behaviour defaults;
    QHash<QString, QStringList> perPath;
    QString error;
    if (!behaviourFile.isEmpty() && !readBehaviours(behaviourFile, defaults, perPath, &error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 2;
    }

    HttpTestServer server;
    // Absolute, so that each file's path below it is relative to it (QDir leaves a
    // relative path relative to nothing).
    const QDir rootDir(QFileInfo(root).absoluteFilePath());
    QDirIterator it(rootDir.path(), QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString file = it.next();
        const QString path = "/" + rootDir.relativeFilePath(file);
        if (!server.setDiskFile(path, file)) {
            std::fprintf(stderr, "cannot read %s\n", qPrintable(file));
            return 2;
        }
        HttpTestServer::Behaviour b = defaults;
        for (const QString &word : perPath.value(path))
            applyKey(b, word.section('=', 0, 0), word.section('=', 1));
        server.setBehaviour(path, b);
    }

    QFile log(logFile);
    if (!logFile.isEmpty() && !log.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(logFile));
        return 2;
    }
    QObject::connect(&server, &HttpTestServer::requestReceived, [&log](const HttpTestServer::Request &r) {
        if (!log.isOpen())
            return;
        const QByteArray range = r.hasHeader("Range") ? r.header("Range") : QByteArray("-");
        log.write(r.method + ' ' + r.target + ' ' + range + '\n');
        log.flush();
    });

    if (!server.listen(port)) {
        std::fprintf(stderr, "cannot listen on 127.0.0.1:%u\n", unsigned(port));
        return 1;
    }
    if (!portFile.isEmpty()) {
        // Written whole or not at all: a test may poll for it.
        QSaveFile f(portFile);
        if (!f.open(QIODevice::WriteOnly) || f.write(QByteArray::number(server.port())) < 0 || !f.commit())
            return 2;
    }
    std::printf("listening on 127.0.0.1:%u\n", unsigned(server.port()));
    std::fflush(stdout);
    return app.exec();
}
