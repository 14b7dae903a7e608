#ifndef BENCHDISPLAY_H
#define BENCHDISPLAY_H

#include "benchchild.h"

#include <QSize>
#include <QString>

// An X server of the benchmark's own: Xvfb on a free display with a black root window,
// no TCP listener. Stopped by the destructor.
class BenchDisplay
{
public:
    // Starts Xvfb with a screen of size (24 bits) and waits until it takes clients; its
    // output goes to logPath. False when it did not come up within ten seconds or a
    // signal asked the benchmark to end.
    bool start(const QSize &size, const QString &logPath);
    // ":N", the value of DISPLAY for the server's clients.
    QString name() const { return QStringLiteral(":%1").arg(number); }

private:
    BenchChild server;
    int number = -1;
};

#endif // BENCHDISPLAY_H
