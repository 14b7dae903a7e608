#ifndef BENCHCOMMON_H
#define BENCHCOMMON_H

#include <QByteArray>
#include <QCryptographicHash>
#include <QFile>
#include <QObject>
#include <QString>
#include <QStringList>

#include <cstdio>

// Writes a file of `bytes` bytes whose every mebibyte differs (a random block varied
// by its index), fast enough for files of hundreds of megabytes.
inline bool writeBenchFile(const QString &path, qint64 bytes, int seed)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    QByteArray block(1 << 20, Qt::Uninitialized);
    quint32 x = 0x9e3779b9u * quint32(seed + 1);
    for (int i = 0; i < block.size(); ++i) {
        x = x * 1664525u + 1013904223u;
        block[i] = char(x >> 24);
    }
    qint64 left = bytes;
    for (quint32 n = 0; left > 0; ++n) {
        *reinterpret_cast<quint32 *>(block.data()) = n;
        const qint64 chunk = qMin<qint64>(left, block.size());
        if (f.write(block.constData(), chunk) != chunk)
            return false;
        left -= chunk;
    }
    return true;
}

// The requester of the benchmarks: counts the ends of its downloads, as the wizard's
// package downloads ask for them (flags 27).
class BenchRequester : public QObject
{
    Q_OBJECT
public:
    int completed = 0;
    int failed = 0;
    qint64 progressCalls = 0;

signals:
    void ended();

public slots:
    void DMComplete(QString, QString, QString)
    {
        ++completed;
        emit ended();
    }
    void DMError(QString url, QString, int errnum)
    {
        std::fprintf(stderr, "error %d for %s\n", errnum, qPrintable(url));
        ++failed;
        emit ended();
    }
    void DMProgress(QString, QString, float, long, unsigned long) { ++progressCalls; }
    void DMAddedToQueue(QString, QString, unsigned long) {}
};

#endif // BENCHCOMMON_H
