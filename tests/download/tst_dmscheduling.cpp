// The engine's queue and scheduler against the test server: five slots, priorities
// and pre-emption, interruption, offline, cancels, joined requests, shutdown.
// Transfers are held by stalling the server after a known number of bytes, so each
// test sees a settled state before it acts.

#include "downloadtestaccess.h"
#include "downloadtestcase.h"
#include "httptestserver.h"
#include "requester.h"

#include <QtTest>

#include <algorithm>

namespace {

const int WaitMs = 15000;
const int Size = 100000;
const int Stall = 20000;
const DMNotificationFlags PackageFlags = NotifyComplete | NotifyError | NotifyProgress | NotifyAddedToQueue;
const QStringList Five{"/1", "/2", "/3", "/4", "/5"};

} // namespace

class tst_DMScheduling : public QObject, public DownloadTestCase
{
    Q_OBJECT

private slots:
    void init() { setUp(); }
    void cleanup() { tearDown(); }

    void fiveSlotsSixthWaits();
    void cancelledSlotTakenAtNextRun();
    void criticalPreemptsAll();
    void importantTakesSlotNearestEnd();
    void importantWaitsBehindImportant();
    void normalWaitsBeforeBackground();
    void interruptionKeepsCritical();
    void interruptionStopsAll();
    void offlineAndBack();
    void cancelInEachState_data();
    void cancelInEachState();
    void cancelWhileResumeProbing();
    void stoppedResumeProbeThenFreshStart();
    void cancelOfOnlyCritical();
    void joiningRequests();
    void joinWhileQueuedAndRaiseToCritical();
    void joinBelowCriticalLeavesCriticalMode();
    void joinWhileProbing();
    void newRequesterAtDeadRequestersAddress();
    void shutdownRequest();
    void deleteWhileTransferring();

private:
    // Serves path with a body whose first GET stalls after `stall` bytes (-1: none)
    // and requests it with the path as tag.
    void request(const QString &path, int priority, int stall = Stall, Requester *who = nullptr,
                 const QString &tag = QString());
    // Requests each path and waits until every one of them holds a slot, stalled.
    bool runStalled(const QStringList &paths, int priority);
    // Brings a download of path to a resume probe that the server leaves unanswered:
    // stalled, stopped by an interruption, then resumed.
    void holdInResumeProbe(const QString &path);
    QString target(const QString &path) const { return dest(path.mid(1)); }
    QString partial(const QString &path) const
    {
        return DownloadTestAccess::partialFile(server->url(path), target(path));
    }
    bool stalled(const QString &path) const { return QFileInfo(partial(path)).size() == Stall; }
    bool completeWithContent(const QString &path) const
    {
        return req->has("Complete", path) && readFile(target(path)) == pattern(Size, seed(path));
    }
    static int seed(const QString &path) { return qHash(path) % 1000 + 1; }
    int gets(const QString &path) const { return server->count("GET", path); }
    // The server's requests and the requester's notifications, for failure messages.
    QByteArray trace() const
    {
        QStringList lines;
        for (const auto &r : server->requests())
            lines << QString("%1 %2 %3").arg(QString(r.method), r.path, QString(r.header("Range")));
        for (const char *tag : {"/1", "/2", "/3", "/4", "/5", "/6", "/i", "/c", "/n", "/b", "/w", "/z"})
            if (!req->sequence(tag).isEmpty())
                lines << tag + QString(": ") + req->sequence(tag);
        return lines.join('\n').toUtf8();
    }
};

void tst_DMScheduling::request(const QString &path, int priority, int stall, Requester *who,
                               const QString &tag)
{
    server->setFile(path, pattern(Size, seed(path)));
    HttpTestServer::Behaviour &b = server->behaviour(path);
    b.stallAfter = stall;
    b.stallCount = 1;
    dm->addToQueue(who ? who : req, server->url(path), target(path), priority,
                   tag.isNull() ? path : tag, PackageFlags, QString());
}

bool tst_DMScheduling::runStalled(const QStringList &paths, int priority)
{
    for (const QString &p : paths)
        request(p, priority);
    return QTest::qWaitFor([&] {
        return std::all_of(paths.begin(), paths.end(), [this](const QString &p) { return stalled(p); });
    }, WaitMs);
}

void tst_DMScheduling::holdInResumeProbe(const QString &path)
{
    request(path, Normal);
    server->behaviour(path).etag = HttpTestServer::ETagNginx; // a resume needs a probe
    QTRY_VERIFY_WITH_TIMEOUT(stalled(path), WaitMs);
    dm->requestDownloadInterruption(false);
    QTRY_COMPARE_WITH_TIMEOUT(server->activeGets(), 0, WaitMs);
    server->behaviour(path).stallHeads = 1;
    dm->resumeDownloading();
    QTRY_COMPARE_WITH_TIMEOUT(server->count("HEAD", path), 2, WaitMs);
}

void tst_DMScheduling::fiveSlotsSixthWaits()
{
    QVERIFY2(runStalled(Five, Normal), trace().constData());
    request("/6", Normal);
    QTRY_VERIFY_WITH_TIMEOUT(req->has("AddedToQueue", "/6"), WaitMs);
    QTest::qWait(100);
    QCOMPARE(gets("/6"), 0);
    QCOMPARE(server->activeGets(), 5);

    server->releaseStalled("/3");
    QTRY_VERIFY_WITH_TIMEOUT(completeWithContent("/3"), WaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(stalled("/6"), WaitMs);
    QCOMPARE(server->maxActiveGets(), 5);
    QCOMPARE(DownloadTestAccess::activeCount(dm), 5);
}

void tst_DMScheduling::cancelledSlotTakenAtNextRun()
{
    QVERIFY2(runStalled(Five, Normal), trace().constData());
    request("/6", Normal);
    QTRY_VERIFY_WITH_TIMEOUT(req->has("AddedToQueue", "/6"), WaitMs);

    dm->cancelDownload(server->url("/2"));
    QCOMPARE(DownloadTestAccess::activeCount(dm), 4);
    QTRY_VERIFY_WITH_TIMEOUT(req->has("Error", "/2"), WaitMs);
    QCOMPARE(req->sequence("/2"), QString("AddedToQueue Progress Error"));
    QCOMPARE(req->of("Error", "/2").first().values.at(0).toInt(), int(DMErrorCancelled));
    QVERIFY(QFile::exists(partial("/2")));
    QTest::qWait(200);
    QCOMPARE(gets("/6"), 0); // not at once

    server->releaseStalled("/1"); // its end runs the scheduler
    QTRY_VERIFY_WITH_TIMEOUT(completeWithContent("/1"), WaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(stalled("/6"), WaitMs);
}

void tst_DMScheduling::criticalPreemptsAll()
{
    QVERIFY2(runStalled(Five, Normal), trace().constData());

    request("/c", Critical, -1);
    server->behaviour("/c").bytesPerSecond = 250000; // runs about 0.4 s
    QTRY_COMPARE_WITH_TIMEOUT(gets("/c"), 1, WaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(server->activeGets(), 1, WaitMs); // the five were stopped
    QTest::qWait(150);
    QCOMPARE(server->count("GET"), 6); // nothing else runs beside it

    QTRY_VERIFY_WITH_TIMEOUT(completeWithContent("/c"), WaitMs);
    for (const QString &p : Five) {
        QTRY_VERIFY_WITH_TIMEOUT(completeWithContent(p), WaitMs);
        QCOMPARE(server->rangesOf(p), QList<QByteArray>({"", "bytes=20000-"}));
        QCOMPARE(req->sequence(p), QString("AddedToQueue Progress Complete"));
    }
    // The Critical download ended before any stopped one did.
    int criticalAt = -1, firstNormalAt = -1;
    for (int i = 0; i < req->notes.size(); ++i) {
        if (req->notes[i].kind == "Complete" && req->notes[i].tag == "/c")
            criticalAt = i;
        else if (req->notes[i].kind == "Complete" && firstNormalAt < 0)
            firstNormalAt = i;
    }
    QVERIFY(criticalAt < firstNormalAt);
}

void tst_DMScheduling::importantTakesSlotNearestEnd()
{
    // Queued one after the other, so that /5 is the last in the queue.
    for (const QString &p : Five) {
        request(p, Normal);
        QTRY_VERIFY_WITH_TIMEOUT(req->has("AddedToQueue", p), WaitMs);
    }
    for (const QString &p : Five)
        QTRY_VERIFY_WITH_TIMEOUT(stalled(p), WaitMs);

    request("/i", Important);
    QTRY_VERIFY_WITH_TIMEOUT(stalled("/i"), WaitMs);
    QCOMPARE(DownloadTestAccess::activeCount(dm), 5);
    QTRY_COMPARE_WITH_TIMEOUT(server->activeGets(), 5, WaitMs);

    server->releaseStalled("/i");
    QTRY_VERIFY_WITH_TIMEOUT(completeWithContent("/i"), WaitMs);
    // The stopped one, nearest the end of the queue, resumes where it stopped.
    QTRY_VERIFY2_WITH_TIMEOUT(completeWithContent("/5"), trace().constData(), WaitMs);
    QCOMPARE(server->rangesOf("/5"), QList<QByteArray>({"", "bytes=20000-"}));
    for (const QString &p : Five.mid(0, 4))
        QCOMPARE(gets(p), 1);
}

void tst_DMScheduling::importantWaitsBehindImportant()
{
    QVERIFY2(runStalled(Five, Important), trace().constData());

    request("/6", Important);
    QTRY_VERIFY_WITH_TIMEOUT(req->has("AddedToQueue", "/6"), WaitMs);
    QTest::qWait(200);
    QCOMPARE(gets("/6"), 0);
    QCOMPARE(server->count("GET"), 5);
    QCOMPARE(server->activeGets(), 5);
}

void tst_DMScheduling::normalWaitsBeforeBackground()
{
    QVERIFY2(runStalled(Five, Normal), trace().constData());
    request("/b", Backgound);
    QTRY_VERIFY_WITH_TIMEOUT(req->has("AddedToQueue", "/b"), WaitMs);
    request("/n", Normal);
    QTRY_VERIFY_WITH_TIMEOUT(req->has("AddedToQueue", "/n"), WaitMs);
    QTest::qWait(100);
    QCOMPARE(server->count("GET"), 5);

    server->releaseStalled("/1");
    QTRY_VERIFY_WITH_TIMEOUT(stalled("/n"), WaitMs);
    QCOMPARE(gets("/b"), 0);
}

// Interruption without "all": Critical transfers go on, the others stop until the
// resume; new downloads are still probed and queued.
void tst_DMScheduling::interruptionKeepsCritical()
{
    const QStringList normals{"/1", "/2", "/3"};
    QVERIFY2(runStalled(normals, Normal), trace().constData());

    dm->requestDownloadInterruption(false);
    QTRY_COMPARE_WITH_TIMEOUT(server->activeGets(), 0, WaitMs);
    request("/n", Normal, -1);
    QTRY_VERIFY_WITH_TIMEOUT(req->has("AddedToQueue", "/n"), WaitMs);
    request("/c", Critical, -1);
    QTRY_VERIFY_WITH_TIMEOUT(completeWithContent("/c"), WaitMs);
    QTest::qWait(100);
    QCOMPARE(gets("/n"), 0);
    QCOMPARE(server->count("GET"), 4);

    dm->resumeDownloading();
    for (const QString &p : normals + QStringList{"/n"})
        QTRY_VERIFY_WITH_TIMEOUT(completeWithContent(p), WaitMs);
    QCOMPARE(server->rangesOf("/2"), QList<QByteArray>({"", "bytes=20000-"}));
}

void tst_DMScheduling::interruptionStopsAll()
{
    request("/c", Critical);
    QTRY_VERIFY_WITH_TIMEOUT(stalled("/c"), WaitMs);

    dm->requestDownloadInterruption(true);
    QTRY_COMPARE_WITH_TIMEOUT(server->activeGets(), 0, WaitMs);
    QCOMPARE(DownloadTestAccess::activeCount(dm), 0);
    // A later scheduler run (a probe ending) starts Critical downloads only.
    request("/n", Normal, -1);
    QTRY_VERIFY_WITH_TIMEOUT(req->has("AddedToQueue", "/n"), WaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(completeWithContent("/c"), WaitMs);
    QCOMPARE(server->rangesOf("/c"), QList<QByteArray>({"", "bytes=20000-"}));
    QTest::qWait(100);
    QCOMPARE(gets("/n"), 0);

    dm->resumeDownloading();
    QTRY_VERIFY_WITH_TIMEOUT(completeWithContent("/n"), WaitMs);
}

void tst_DMScheduling::offlineAndBack()
{
    const QStringList paths{"/1", "/2", "/3"};
    QVERIFY2(runStalled(paths, Normal), trace().constData());

    DownloadTestAccess::setNetworkAccessible(dm, false);
    QTRY_COMPARE_WITH_TIMEOUT(server->activeGets(), 0, WaitMs);
    QCOMPARE(DownloadTestAccess::activeCount(dm), 0);
    request("/n", Normal, -1); // probed and queued while offline
    QTRY_VERIFY_WITH_TIMEOUT(req->has("AddedToQueue", "/n"), WaitMs);
    QTest::qWait(100);
    QCOMPARE(server->count("GET"), 3);

    DownloadTestAccess::setNetworkAccessible(dm, true);
    for (const QString &p : paths + QStringList{"/n"})
        QTRY_VERIFY_WITH_TIMEOUT(completeWithContent(p), WaitMs);
    for (const QString &p : paths) {
        QCOMPARE(server->rangesOf(p), QList<QByteArray>({"", "bytes=20000-"}));
        QCOMPARE(req->sequence(p), QString("AddedToQueue Progress Complete"));
    }
}

void tst_DMScheduling::cancelInEachState_data()
{
    QTest::addColumn<QString>("state");
    QTest::addColumn<int>("slotsAfter");
    QTest::addColumn<QString>("sequence");

    QTest::newRow("probing") << "probing" << 5 << "Error";
    QTest::newRow("waiting") << "waiting" << 5 << "AddedToQueue Error";
    QTest::newRow("transferring") << "transferring" << 4 << "AddedToQueue Progress Error";
    QTest::newRow("never scheduled (priority 5)") << "priority5" << 5 << "AddedToQueue Error";
    QTest::newRow("unknown URL") << "unknown" << 5 << "";
}

void tst_DMScheduling::cancelInEachState()
{
    QFETCH(QString, state);
    QFETCH(int, slotsAfter);
    QFETCH(QString, sequence);

    QVERIFY2(runStalled(Five, Normal), trace().constData());

    QString victim = "/x";
    if (state == "probing") {
        request(victim, Normal); // the cancel is handled right after the request
    } else if (state == "waiting" || state == "priority5") {
        if (state == "priority5")
            server->releaseStalled("/1"); // a free slot it never takes
        request(victim, state == "waiting" ? Normal : 5);
        QTRY_VERIFY_WITH_TIMEOUT(req->has("AddedToQueue", victim), WaitMs);
        if (state == "priority5") {
            QTRY_VERIFY_WITH_TIMEOUT(completeWithContent("/1"), WaitMs);
            QCOMPARE(DownloadTestAccess::activeCount(dm), 4);
            slotsAfter = 4;
        }
    } else if (state == "transferring") {
        victim = "/3";
    }
    dm->cancelDownload(server->url(victim));
    QCOMPARE(DownloadTestAccess::activeCount(dm), slotsAfter);
    if (!sequence.isEmpty()) {
        QTRY_VERIFY_WITH_TIMEOUT(req->has("Error", victim), WaitMs);
        QCOMPARE(req->of("Error", victim).first().values.at(0).toInt(), int(DMErrorCancelled));
    }
    QTest::qWait(100);
    QCOMPARE(req->sequence(victim), sequence);
    QCOMPARE(gets(victim), state == "transferring" ? 1 : 0);
}

// A resume probe holds a slot: its cancel gives the slot back.
void tst_DMScheduling::cancelWhileResumeProbing()
{
    holdInResumeProbe("/r");
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(DownloadTestAccess::activeCount(dm), 1);

    dm->cancelDownload(server->url("/r"));
    QCOMPARE(DownloadTestAccess::activeCount(dm), 0);
    QTRY_VERIFY_WITH_TIMEOUT(req->has("Error", "/r"), WaitMs);
    QCOMPARE(req->sequence("/r"), QString("AddedToQueue Progress Error"));
    QCOMPARE(req->of("Error", "/r").first().values.at(0).toInt(), int(DMErrorCancelled));
    QCOMPARE(QFileInfo(partial("/r")).size(), qint64(Stall));
}

// A resume probe stopped by an interruption leaves nothing in flight: when its partial
// file is gone meanwhile, the download starts afresh as an ordinary transfer, which a
// Critical download stops.
void tst_DMScheduling::stoppedResumeProbeThenFreshStart()
{
    holdInResumeProbe("/r");
    if (QTest::currentTestFailed())
        return;
    dm->requestDownloadInterruption(true);
    QCOMPARE(DownloadTestAccess::activeCount(dm), 0);

    QVERIFY(QFile::remove(partial("/r")));
    server->behaviour("/r").stallCount = 1;
    dm->resumeDownloading();
    QTRY_VERIFY_WITH_TIMEOUT(gets("/r") == 2 && stalled("/r"), WaitMs);
    request("/c", Critical, -1);
    QTRY_VERIFY_WITH_TIMEOUT(completeWithContent("/c"), WaitMs);
    QTRY_VERIFY2_WITH_TIMEOUT(completeWithContent("/r"), trace().constData(), WaitMs);
    QCOMPARE(server->rangesOf("/r"), QList<QByteArray>({"", "", "bytes=20000-"}));
}

void tst_DMScheduling::cancelOfOnlyCritical()
{
    request("/c", Critical);
    QTRY_VERIFY_WITH_TIMEOUT(stalled("/c"), WaitMs);
    request("/n", Normal, -1);
    QTRY_VERIFY_WITH_TIMEOUT(req->has("AddedToQueue", "/n"), WaitMs);

    dm->cancelDownload(server->url("/c"));
    QTRY_VERIFY_WITH_TIMEOUT(req->has("Error", "/c"), WaitMs);
    QTest::qWait(100);
    QCOMPARE(gets("/n"), 0); // no scheduler run yet

    request("/m", Normal, -1); // its probe runs the scheduler, now in normal mode
    QTRY_VERIFY_WITH_TIMEOUT(completeWithContent("/n"), WaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(completeWithContent("/m"), WaitMs);
}

// Requests for the same URL and path share one download; each requester is told with
// its own tag, and a requester asking again keeps its first tag.
void tst_DMScheduling::joiningRequests()
{
    Requester other;
    server->setFile("/j", pattern(Size, seed("/j")));
    const QUrl url = server->url("/j");
    dm->addToQueue(req, url, target("/j"), Normal, "a", PackageFlags, QString());
    dm->addToQueue(&other, url, target("/j"), Normal, "b", NotifyComplete | NotifyError, QString());
    dm->addToQueue(req, url, target("/j"), Normal, "c", PackageFlags, QString());
    QTRY_VERIFY_WITH_TIMEOUT(req->has("Complete", "a") && other.has("Complete", "b"), WaitMs);

    QCOMPARE(server->count("HEAD"), 1);
    QCOMPARE(server->count("GET"), 1);
    QCOMPARE(req->sequence("a"), QString("AddedToQueue Progress Complete"));
    QCOMPARE(req->sequence("c"), QString());
    QCOMPARE(other.sequence("b"), QString("Complete"));
}

void tst_DMScheduling::joinWhileQueuedAndRaiseToCritical()
{
    QVERIFY2(runStalled(Five, Normal), trace().constData());
    request("/w", Normal, -1, req, "a");
    QTRY_VERIFY_WITH_TIMEOUT(req->has("AddedToQueue", "a"), WaitMs);

    // Joining a queued download tells every requester of it again.
    Requester other;
    dm->addToQueue(&other, server->url("/w"), target("/w"), Critical, "b", PackageFlags, QString());
    QTRY_VERIFY_WITH_TIMEOUT(other.has("AddedToQueue", "b"), WaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(req->count("AddedToQueue", "a"), 2, WaitMs);
    QTest::qWait(100);
    QCOMPARE(gets("/w"), 0); // the new priority counts from the next scheduler run

    request("/z", Normal, -1);
    QTRY_VERIFY_WITH_TIMEOUT(other.has("Complete", "b") && req->has("Complete", "a"), WaitMs);
    QCOMPARE(readFile(target("/w")), pattern(Size, seed("/w")));
    for (const QString &p : Five + QStringList{"/z"})
        QTRY_VERIFY_WITH_TIMEOUT(completeWithContent(p), WaitMs);
    for (const QString &p : Five)
        QCOMPARE(server->rangesOf(p), QList<QByteArray>({"", "bytes=20000-"}));
}

// A join with a number below Critical (outside the four priorities) takes the
// download out of Critical: the engine leaves critical mode and others start again.
void tst_DMScheduling::joinBelowCriticalLeavesCriticalMode()
{
    request("/c", Critical);
    QTRY_VERIFY_WITH_TIMEOUT(stalled("/c"), WaitMs);
    dm->addToQueue(req, server->url("/c"), target("/c"), -1, "/c", PackageFlags, QString());
    QTRY_COMPARE_WITH_TIMEOUT(req->count("AddedToQueue", "/c"), 2, WaitMs);

    request("/n", Normal, -1); // its probe runs the scheduler
    QTRY_VERIFY2_WITH_TIMEOUT(completeWithContent("/n"), trace().constData(), WaitMs);
    server->releaseStalled("/c");
    QTRY_VERIFY_WITH_TIMEOUT(completeWithContent("/c"), WaitMs);
    QCOMPARE(server->rangesOf("/c"), QList<QByteArray>({""}));
}

void tst_DMScheduling::joinWhileProbing()
{
    Requester other;
    server->setFile("/p", pattern(Size, seed("/p")));
    const QUrl url = server->url("/p");
    dm->addToQueue(req, url, target("/p"), Normal, "a", PackageFlags, QString());
    dm->addToQueue(&other, url, target("/p"), Normal, "b", PackageFlags, QString());
    QTRY_VERIFY_WITH_TIMEOUT(req->has("Complete", "a") && other.has("Complete", "b"), WaitMs);
    QCOMPARE(req->count("AddedToQueue", "a"), 1);
    QCOMPARE(other.count("AddedToQueue", "b"), 1);
    QCOMPARE(server->count("HEAD"), 1);
}

// A requester destroyed while its download waits, then a new one made at the same
// address asking for the same file: the new one is a requester of its own and hears
// everything under its own tag.
void tst_DMScheduling::newRequesterAtDeadRequestersAddress()
{
    // One place for both requesters; whichever lives there is destroyed on leaving.
    struct Place {
        alignas(Requester) unsigned char bytes[sizeof(Requester)];
        Requester *live = nullptr;
        Requester *make() { return live = new (bytes) Requester; }
        void destroy()
        {
            if (live)
                live->~Requester();
            live = nullptr;
        }
        ~Place() { destroy(); }
    } place;

    Requester *first = place.make();
    request("/r", Normal, Stall, first, "dead");
    QTRY_VERIFY_WITH_TIMEOUT(stalled("/r"), WaitMs);
    place.destroy();
    Requester *second = place.make();
    QCOMPARE(second, first);

    dm->addToQueue(second, server->url("/r"), target("/r"), Normal, "new", PackageFlags, QString());
    QTRY_VERIFY2_WITH_TIMEOUT(second->has("AddedToQueue", "new"), trace().constData(), WaitMs);
    server->releaseStalled("/r");
    QTRY_VERIFY_WITH_TIMEOUT(second->has("Complete", "new"), WaitMs);
    QCOMPARE(second->sequence("new"), QString("AddedToQueue Progress Complete"));
    QVERIFY(!second->has("Complete", "dead"));
    QCOMPARE(second->foreignThreadCalls, 0);
    QCOMPARE(server->count("GET"), 1);
}

// The engine's shutdown request: downloads with a halt subscriber are kept and told,
// the others are dropped with code 2.
void tst_DMScheduling::shutdownRequest()
{
    Requester halter;
    request("/keep", Normal, Stall, req, "keep");
    dm->addToQueue(&halter, server->url("/keep"), target("/keep"), Normal, "halt", NotifyHalt, QString());
    request("/drop", Normal, Stall, req, "drop");
    QTRY_VERIFY_WITH_TIMEOUT(stalled("/keep") && stalled("/drop"), WaitMs);

    DownloadTestAccess::shutdown(dm);
    QTRY_VERIFY_WITH_TIMEOUT(req->has("Error", "drop") && halter.has("Halt", "halt"), WaitMs);
    QVERIFY(!req->has("Error", "keep"));
    QCOMPARE(req->of("Error", "drop").first().values.at(0).toInt(), int(DMErrorCancelled));
    QCOMPARE(DownloadTestAccess::activeCount(dm), 1);

    server->releaseStalled("/keep");
    QTRY_VERIFY_WITH_TIMEOUT(req->has("Complete", "keep"), WaitMs);
}

void tst_DMScheduling::deleteWhileTransferring()
{
    request("/t", Normal);
    QTRY_VERIFY_WITH_TIMEOUT(stalled("/t"), WaitMs);
    delete dm;
    dm = nullptr;
    // Calls queued to this thread before the engine ended are still delivered; after
    // them, nothing more comes.
    QCoreApplication::sendPostedEvents();
    const int notes = req->notes.size();
    QTest::qWait(200);
    QCOMPARE(req->notes.size(), notes);
    QVERIFY(QFile::exists(partial("/t")));
    QTRY_COMPARE_WITH_TIMEOUT(server->activeGets(), 0, WaitMs);
}

QTEST_GUILESS_MAIN(tst_DMScheduling)
#include "tst_dmscheduling.moc"
