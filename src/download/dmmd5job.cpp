#include "dmmd5job.h"

#include <QCryptographicHash>
#include <QMetaObject>

#include <cerrno>
#include <vector>
#include <unistd.h>

namespace {

const int BlockSize = 65536;

} // namespace

DMMd5Job::DMMd5Job(QObject *engine, qulonglong check, int fd) : engine(engine), check(check), fd(fd)
{
}

DMMd5Job::~DMMd5Job()
{
    if (fd >= 0)
        ::close(fd);
}

void DMMd5Job::run()
{
    const QString md5 = md5Of(fd);
    // From the worker thread to the engine thread. The engine waits for its jobs
    // before it is destroyed, so it is still there.
    QMetaObject::invokeMethod(engine, "onMd5Checked", Qt::QueuedConnection, Q_ARG(qulonglong, check),
                              Q_ARG(QString, md5));
}

QString DMMd5Job::md5Of(int fd)
{
    QCryptographicHash hash(QCryptographicHash::Md5);
    // One block, reused: no allocation per read.
    std::vector<char> block(BlockSize);
    for (off_t offset = 0;;) {
        const ssize_t n = ::pread(fd, block.data(), block.size(), offset);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        hash.addData(block.data(), int(n));
        offset += n;
        if (n < BlockSize)
            break;
    }
    return QString::fromLatin1(hash.result().toHex());
}
