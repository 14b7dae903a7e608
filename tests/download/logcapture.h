#ifndef LOGCAPTURE_H
#define LOGCAPTURE_H

#include <QMutex>
#include <QStringList>

// Records every Qt message of the process, from any thread, while it exists (messages
// still reach the previous handler). Only one may exist at a time.
class LogCapture
{
public:
    LogCapture();
    ~LogCapture();

    QStringList lines() const;
    // Whether some message ends with text (category lines carry a prefix).
    bool contains(const QString &text) const;
    int count(const QString &text) const;

private:
    static void handler(QtMsgType type, const QMessageLogContext &context, const QString &message);

    mutable QMutex mutex;
    QStringList recorded;
    QtMessageHandler previous;
    static LogCapture *current;
};

#endif // LOGCAPTURE_H
