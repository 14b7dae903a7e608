#ifndef MESSAGECAPTURE_H
#define MESSAGECAPTURE_H

#include <QMutex>
#include <QMutexLocker>
#include <QStringList>
#include <QtGlobal>

// Records the Qt messages of the process while it exists (from any thread); only one
// may exist at a time. Category lines arrive as "<name padded to 11>-- <text>".
class MessageCapture
{
public:
    MessageCapture() { current = this; previous = qInstallMessageHandler(handler); }
    ~MessageCapture()
    {
        qInstallMessageHandler(previous);
        current = nullptr;
    }

    QStringList lines() const
    {
        QMutexLocker lock(&mutex);
        return recorded;
    }

    // The recorded lines of one category, its prefix removed, in order.
    QStringList categoryLines(const QString &name) const
    {
        const QString prefix = name.leftJustified(11, QLatin1Char(' ')) + QLatin1String("-- ");
        QStringList out;
        for (const QString &line : lines()) {
            if (line.startsWith(prefix))
                out << line.mid(prefix.size());
        }
        return out;
    }

private:
    static void handler(QtMsgType, const QMessageLogContext &, const QString &message)
    {
        if (MessageCapture *capture = current) {
            QMutexLocker lock(&capture->mutex);
            capture->recorded << message;
        }
    }

    mutable QMutex mutex;
    QStringList recorded;
    QtMessageHandler previous = nullptr;
    static inline MessageCapture *current = nullptr;
};

#endif // MESSAGECAPTURE_H
