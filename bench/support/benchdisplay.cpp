/*
 * Starts a private Xvfb through BenchChild and learns its display number through a pipe. The write
 * end goes to the child as keepFd and is closed in the parent right after start, so a server that
 * exits without writing ends the read with end-of-file. If the number does not parse, the server
 * is killed and the number is set back to -1.
 */
#include "benchdisplay.h"

#include "benchprogram.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcessEnvironment>

#include <poll.h>
#include <unistd.h>

bool BenchDisplay::start(const QSize &size, const QString &logPath)
{
    // Xvfb picks a free display itself and writes its number to -displayfd once it
    // takes clients.
    int fds[2];
    if (pipe(fds) != 0)
        return false;
    const bool started = server.start(
        QStringLiteral("/usr/bin/Xvfb"),
        {QStringLiteral("-displayfd"), QString::number(fds[1]), QStringLiteral("-screen"), QStringLiteral("0"),
         QStringLiteral("%1x%2x24").arg(size.width()).arg(size.height()), QStringLiteral("-br"),
         QStringLiteral("-nolisten"), QStringLiteral("tcp")},
        QProcessEnvironment::systemEnvironment().toStringList(), QFileInfo(logPath).absolutePath(), logPath, fds[1]);
    close(fds[1]);
    QByteArray digits;
    QElapsedTimer clock;
    clock.start();
    while (started && clock.elapsed() < 10000 && !BenchProgram::interrupted()) {
        pollfd p{fds[0], POLLIN, 0};
        // Polling in 100 ms steps lets the loop see the deadline and interrupted() even while Xvfb
        // writes nothing.
        if (poll(&p, 1, 100) <= 0)
            continue;
        char c;
        if (read(fds[0], &c, 1) <= 0 || c == '\n')
            break;
        digits += c;
    }
    close(fds[0]);
    bool ok = false;
    number = digits.toInt(&ok);
    if (!ok) {
        server.kill();
        number = -1;
    }
    return ok;
}
