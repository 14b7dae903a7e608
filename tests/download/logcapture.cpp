/*
 * Swaps in a static message handler that appends each message to the current instance under its
 * mutex and then passes it on to the handler installed before.
 */
#include "logcapture.h"

LogCapture *LogCapture::current = nullptr;

LogCapture::LogCapture()
{
    current = this;
    // The handler reads current, so current must be set before the handler is installed.
    previous = qInstallMessageHandler(&LogCapture::handler);
}

LogCapture::~LogCapture()
{
    qInstallMessageHandler(previous);
    current = nullptr;
}

QStringList LogCapture::lines() const
{
    QMutexLocker lock(&mutex);
    return recorded;
}

bool LogCapture::contains(const QString &text) const
{
    return count(text) > 0;
}

int LogCapture::count(const QString &text) const
{
    int n = 0;
    for (const QString &line : lines()) {
        if (line.endsWith(text))
            ++n;
    }
    return n;
}

void LogCapture::handler(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    LogCapture *self = current;
    if (!self)
        return;
    {
        QMutexLocker lock(&self->mutex);
        // The lock is released before forwarding, so the previous handler never runs while the
        // mutex is held.
        self->recorded << message;
    }
    if (self->previous)
        self->previous(type, context, message);
}
