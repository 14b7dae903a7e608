#ifndef DMMD5JOB_H
#define DMMD5JOB_H

#include <QRunnable>
#include <QString>

class QObject;

// The MD5 test of a finished partial file, run on a worker thread so that the engine
// thread goes on with the other transfers while a large file is read. The result goes
// back to the engine's slot onMd5Checked(qulonglong check, QString md5), queued.
class DMMd5Job : public QRunnable
{
public:
    DMMd5Job(QObject *engine, qulonglong check, const QString &path);
    void run() override;

    // Lower-case hexadecimal MD5 of a file, read in blocks of 65,536 bytes; a file
    // that cannot be opened gives the MD5 of empty input.
    static QString md5OfFile(const QString &path);

private:
    QObject *engine;
    qulonglong check;
    QString path;
};

#endif // DMMD5JOB_H
