#ifndef DMMD5JOB_H
#define DMMD5JOB_H

#include <QRunnable>
#include <QString>

class QObject;

// The MD5 test of a finished partial file, run on a worker thread so that the engine
// thread goes on with the other transfers while a large file is read. It reads the
// file through a descriptor of the engine's own (whatever stands at the file's name by
// then), and closes it. The result goes back to the engine's slot
// onMd5Checked(qulonglong check, QString md5), queued.
class DMMd5Job : public QRunnable
{
public:
    // Takes fd over.
    DMMd5Job(QObject *engine, qulonglong check, int fd);
    ~DMMd5Job() override;
    void run() override;

    // Lower-case hexadecimal MD5 of the file open at fd, from its first byte, read in
    // blocks of 65,536 bytes; the descriptor's offset is not used.
    static QString md5Of(int fd);

private:
    QObject *engine;
    qulonglong check;
    int fd;
};

#endif // DMMD5JOB_H
