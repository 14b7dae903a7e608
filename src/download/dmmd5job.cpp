#include "dmmd5job.h"

#include <QCryptographicHash>
#include <QFile>
#include <QMetaObject>

namespace {

const int BlockSize = 65536;

} // namespace

DMMd5Job::DMMd5Job(QObject *engine, qulonglong check, const QString &path)
    : engine(engine), check(check), path(path)
{
}

void DMMd5Job::run()
{
    const QString md5 = md5OfFile(path);
    // From the worker thread to the engine thread. The engine waits for its jobs
    // before it is destroyed, so it is still there.
    QMetaObject::invokeMethod(engine, "onMd5Checked", Qt::QueuedConnection, Q_ARG(qulonglong, check),
                              Q_ARG(QString, md5));
}

QString DMMd5Job::md5OfFile(const QString &path)
{
    QCryptographicHash hash(QCryptographicHash::Md5);
    QFile file(path);
    if (file.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
        // One block, reused: no allocation per read.
        QByteArray block(BlockSize, Qt::Uninitialized);
        for (;;) {
            const qint64 n = file.read(block.data(), BlockSize);
            if (n <= 0)
                break;
            hash.addData(block.constData(), int(n));
            if (n < BlockSize)
                break;
        }
    }
    return QString::fromLatin1(hash.result().toHex());
}
