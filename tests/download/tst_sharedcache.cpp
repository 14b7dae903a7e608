// Two processes on one download cache (one machine root), as two setup programs that
// single instance does not join: each runs the download driver for the same URL into
// the same destination. One process at a time writes the partial file; the other
// waits and writes nothing, and takes over when the holder ends, however it ends. The
// processes may be of two users: what one user's run left in the cache never fails the
// other's download.

#include "downloadtestaccess.h"
#include "downloadtestcase.h"
#include "httptestserver.h"
#include "machineroot.h"
#include "otheruser.h"
#include "productfolders.h"

#include <QProcess>
#include <QtTest>

#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const int WaitMs = 30000;

} // namespace

class tst_SharedCache : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void fetchedTogether();
    void holderKilled();
    void lockFileOfAnotherUser_data();
    void lockFileOfAnotherUser();
    void partialFileOfAnotherUser_data();
    void partialFileOfAnotherUser();
    void destinationOfAnotherUser();

private:
    // Gives the test a machine root of its own below its folder, which the other user
    // can reach, as a fresh one is (its folders readable by all); the destination lies
    // in a folder open to all. Undone by cleanup().
    void useMachineRootOpenToAll();
    // Starts the driver for path into the destination "f"; with umask, under that umask;
    // with otherUser, as the other user.
    QProcess *startDriver(const QString &path, const QString &umask = QString(), bool otherUser = false);
    bool finished(QProcess *driver) const;
    // The server's requests and each driver's output, for failure messages.
    QByteArray trace() const;
    QString target() const { return dir->filePath("f"); }

    std::unique_ptr<HttpTestServer> server;
    std::unique_ptr<QTemporaryDir> dir;
    std::vector<std::unique_ptr<QProcess>> drivers;
    QByteArray ownRoot; // the machine root before useMachineRootOpenToAll()
    bool rootChanged = false;
};

void tst_SharedCache::init()
{
    server.reset(new HttpTestServer);
    QVERIFY(server->listen());
    dir.reset(new QTemporaryDir);
    QVERIFY(dir->isValid());
}

void tst_SharedCache::cleanup()
{
    for (auto &driver : drivers) {
        driver->kill();
        driver->waitForFinished(5000);
    }
    drivers.clear();
    if (rootChanged) {
        qputenv("PATHWELL_MACHINE", ownRoot);
        MachineRoot::reset();
        rootChanged = false;
    }
    server.reset();
    dir.reset();
}

QProcess *tst_SharedCache::startDriver(const QString &path, const QString &umask, bool otherUser)
{
    drivers.emplace_back(new QProcess);
    QProcess *driver = drivers.back().get();
    driver->setProcessChannelMode(QProcess::MergedChannels); // its log lines too
    QString program = QCoreApplication::applicationDirPath() + "/downloaddriver";
    QStringList arguments{server->url(path).toString(), target()};
    if (!umask.isEmpty()) {
        arguments = QStringList{"-c", "umask " + umask + " && exec \"$0\" \"$@\"", program} + arguments;
        program = "sh";
    }
    if (otherUser) {
        OtherUser::prepare(driver, program, arguments);
    } else {
        driver->setProgram(program);
        driver->setArguments(arguments);
    }
    driver->start();
    return driver;
}

bool tst_SharedCache::finished(QProcess *driver) const
{
    return driver->state() == QProcess::NotRunning;
}

QByteArray tst_SharedCache::trace() const
{
    QByteArray text;
    for (const auto &r : server->requests())
        text += r.method + ' ' + r.path.toUtf8() + ' ' + r.header("Range") + '\n';
    for (const auto &driver : drivers)
        text += "driver (exit code " + QByteArray::number(driver->exitCode()) + "): "
                + driver->peek(driver->bytesAvailable()) + '\n';
    return text;
}

// Both start at once: the second waits while the first writes, then fetches the file
// itself once the first has moved it to the destination. The GETs never overlap, and
// the destination is the file, not longer.
void tst_SharedCache::fetchedTogether()
{
    const QByteArray body = DownloadTestCase::pattern(400000, 51);
    server->setFile("/s", body);
    server->behaviour("/s").bytesPerSecond = 400000;

    QProcess *first = startDriver("/s");
    QProcess *second = startDriver("/s");
    QTRY_VERIFY2_WITH_TIMEOUT(finished(first) && finished(second), trace().constData(), WaitMs);

    QCOMPARE(first->exitStatus(), QProcess::NormalExit);
    QCOMPARE(second->exitStatus(), QProcess::NormalExit);
    QVERIFY2(first->exitCode() == 0 && second->exitCode() == 0, trace().constData());
    QCOMPARE(server->maxActiveGets(), 1);
    QVERIFY(DownloadTestCase::readFile(target()) == body);
    QVERIFY(!QFile::exists(DownloadTestAccess::partialFile(server->url("/s"), target())));
}

// The process that writes the partial file is killed: the system drops its lock, and
// the waiting process, which has written nothing meanwhile, resumes from the file.
void tst_SharedCache::holderKilled()
{
    const QByteArray body = DownloadTestCase::pattern(200000, 52);
    server->setFile("/k", body);
    server->behaviour("/k").stallAfter = 50000;
    server->behaviour("/k").stallCount = 1;
    const QString partial = DownloadTestAccess::partialFile(server->url("/k"), target());

    QProcess *holder = startDriver("/k");
    QTRY_COMPARE_WITH_TIMEOUT(QFileInfo(partial).size(), qint64(50000), WaitMs);
    QProcess *waiter = startDriver("/k");
    QTRY_COMPARE_WITH_TIMEOUT(server->count("HEAD"), 2, WaitMs);
    QTest::qWait(1500);
    QCOMPARE(server->count("GET"), 1);
    QCOMPARE(QFileInfo(partial).size(), qint64(50000));

    holder->kill();
    QVERIFY(holder->waitForFinished(5000));
    QTRY_VERIFY2_WITH_TIMEOUT(finished(waiter), trace().constData(), WaitMs);

    QCOMPARE(waiter->exitStatus(), QProcess::NormalExit);
    QVERIFY2(waiter->exitCode() == 0, trace().constData());
    QVERIFY(DownloadTestCase::readFile(target()) == body);
    QCOMPARE(server->rangesOf("/k"), QList<QByteArray>({"", "bytes=50000-"}));
}

void tst_SharedCache::lockFileOfAnotherUser_data()
{
    QTest::addColumn<QString>("umask"); // of the first user
    QTest::newRow("umask 022") << "022";
    QTest::newRow("umask 077") << "077";
}

// The first user's finished run leaves the partial file's lock file in the cache, which
// is open to all users. A later run of another user fetches the same file into the same
// destination (the first one's file was taken away meanwhile): it takes the lock all the
// same and completes.
void tst_SharedCache::lockFileOfAnotherUser()
{
    QFETCH(QString, umask);
    QString why;
    if (!OtherUser::available(&why))
        QSKIP(qPrintable(why));
    const QByteArray body = DownloadTestCase::pattern(100000, 53);
    server->setFile("/u", body);
    useMachineRootOpenToAll();

    QProcess *first = startDriver("/u", umask);
    QTRY_VERIFY2_WITH_TIMEOUT(finished(first), trace().constData(), WaitMs);
    QVERIFY2(first->exitStatus() == QProcess::NormalExit && first->exitCode() == 0, trace().constData());
    const QString lock = DownloadTestAccess::partialFile(server->url("/u"), target()) + ".lock";
    QVERIFY(QFile::exists(lock));
    QVERIFY(QFile::remove(target()));

    QProcess *second = startDriver("/u", QString(), true);
    QTRY_VERIFY2_WITH_TIMEOUT(finished(second), trace().constData(), WaitMs);
    QVERIFY2(second->exitStatus() == QProcess::NormalExit && second->exitCode() == 0, trace().constData());
    QVERIFY(DownloadTestCase::readFile(target()) == body);
    QCOMPARE(QFileInfo(target()).ownerId(), OtherUser::uid());
}

void tst_SharedCache::useMachineRootOpenToAll()
{
    ownRoot = qgetenv("PATHWELL_MACHINE");
    rootChanged = true;
    qputenv("PATHWELL_MACHINE", QFile::encodeName(dir->filePath("machine")));
    MachineRoot::reset();
    MachineRoot::path();
    QCOMPARE(::chmod(QFile::encodeName(dir->path()).constData(), 0777), 0);
}

void tst_SharedCache::partialFileOfAnotherUser_data()
{
    QTest::addColumn<bool>("otherKilled");
    QTest::newRow("the other user's run was killed") << true;
    QTest::newRow("the other user's run still fetches") << false;
}

// Another user's run fetches the same URL into the same destination and stops after
// 50,000 bytes, killed or stalled: its partial file lies in the cache under the name both
// runs would take. This user's run neither continues that file nor waits for it: it
// fetches the file from zero under a name of its own and completes, and the other user's
// file is left as it was.
void tst_SharedCache::partialFileOfAnotherUser()
{
    QFETCH(bool, otherKilled);
    QString why;
    if (!OtherUser::available(&why))
        QSKIP(qPrintable(why));
    const QByteArray body = DownloadTestCase::pattern(200000, 54);
    server->setFile("/o", body);
    server->behaviour("/o").stallAfter = 50000;
    server->behaviour("/o").stallCount = 1;
    useMachineRootOpenToAll();
    const QString partial = DownloadTestAccess::partialFile(server->url("/o"), target());
    // The cache as an administrator's earlier run left it.
    QVERIFY(ensureFolder(QFileInfo(partial).path()));

    QProcess *other = startDriver("/o", QString(), true);
    QTRY_COMPARE_WITH_TIMEOUT(QFileInfo(partial).size(), qint64(50000), WaitMs);
    if (otherKilled) {
        other->kill();
        QVERIFY(other->waitForFinished(5000));
    }

    QProcess *own = startDriver("/o");
    QTRY_VERIFY2_WITH_TIMEOUT(finished(own), trace().constData(), WaitMs);
    QVERIFY2(own->exitStatus() == QProcess::NormalExit && own->exitCode() == 0, trace().constData());
    QVERIFY(DownloadTestCase::readFile(target()) == body);
    QCOMPARE(QFileInfo(target()).ownerId(), uint(::geteuid()));
    QCOMPARE(server->rangesOf("/o"), QList<QByteArray>({"", ""}));
    QCOMPARE(QFileInfo(partial).size(), qint64(50000));
    QCOMPARE(QFileInfo(partial).ownerId(), OtherUser::uid());
    QCOMPARE(finished(other), otherKilled);
}

// The destination folder keeps each user's files their own (sticky, as /tmp): another
// user's run cannot replace the administrator's file there. Its download ends with
// DMError 3, the administrator's file stays, and the log says whose file it is.
void tst_SharedCache::destinationOfAnotherUser()
{
    QString why;
    if (!OtherUser::available(&why))
        QSKIP(qPrintable(why));
    const QByteArray body = DownloadTestCase::pattern(30000, 55);
    server->setFile("/a", body);
    useMachineRootOpenToAll();
    QVERIFY(ensureFolder(QFileInfo(DownloadTestAccess::partialFile(server->url("/a"), target())).path()));
    QCOMPARE(::chmod(QFile::encodeName(dir->path()).constData(), 01777), 0);
    QFile own(target());
    QVERIFY(own.open(QIODevice::WriteOnly) && own.write("the administrator's") == 19);
    own.close();

    QProcess *other = startDriver("/a", QString(), true);
    QTRY_VERIFY2_WITH_TIMEOUT(finished(other), trace().constData(), WaitMs);
    const QByteArray output = other->readAll();
    QVERIFY2(other->exitStatus() == QProcess::NormalExit && other->exitCode() == 1, output.constData());
    QVERIFY2(output.contains("Error 3"), output.constData());
    QVERIFY2(output.contains(QString("Operation not permitted; %1 belongs to root (uid 0)").arg(target()).toUtf8()),
             output.constData());
    QCOMPARE(DownloadTestCase::readFile(target()), QByteArray("the administrator's"));
}

QTEST_GUILESS_MAIN(tst_SharedCache)
#include "tst_sharedcache.moc"
