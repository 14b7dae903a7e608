#ifndef DOWNLOADTESTCASE_H
#define DOWNLOADTESTCASE_H

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

class HttpTestServer;
class QVKDownload;
class Requester;

// The fixture shared by the engine tests: a test server on 127.0.0.1, the download
// facade (engine thread started), a requester in the test thread and a destination
// folder. Tests call setUp() in init() and tearDown() in cleanup().
class DownloadTestCase
{
public:
    void setUp();
    void tearDown();

    // n bytes of a pattern that differs per seed, so misplaced bytes show.
    static QByteArray pattern(int n, int seed = 1);
    static QByteArray readFile(const QString &path);
    QString dest(const QString &name) const;

    HttpTestServer *server = nullptr;
    QVKDownload *dm = nullptr;
    Requester *req = nullptr;
    QTemporaryDir *dir = nullptr;
};

#endif // DOWNLOADTESTCASE_H
