// Group downloads: the combined arithmetic (driven through the group's notification
// slots), the facade's group list, and whole groups run against the test server.

#include "dmgroupdownload.h"
#include "downloadtestcase.h"
#include "httptestserver.h"
#include "logcapture.h"
#include "qvkdownload.h"
#include "requester.h"

#include <QtTest>

namespace {

// Exercises DMGroupDownload in two ways. Some tests call its engine-notification slots by name
// through QMetaObject::invokeMethod, which feeds it sizes, progress, completions and errors with
// no network involved. Others run real transfers from the test server through the dm facade, with
// DownloadTestCase's setUp and tearDown wrapped around each test. GroupRequester records every
// group notification as a Note with its values, which tests then search with has and of. Results
// are read back through progress(), the visibleDownloadStatus and facade signals, and the captured
// log; WaitMs bounds each wait on a real transfer.
const int WaitMs = 15000;

// A requester of groups: the five file notifications plus the three of the group.
class GroupRequester : public Requester
{
    Q_OBJECT
public slots:
    // Notes are kept in the order they arrive; values hold the error number, or the progress
    // triple, for later checks.
    void DMGroupComplete(QString name) { notes << Note{"GroupComplete", name, {}}; }
    void DMGroupError(QString name, int errnum) { notes << Note{"GroupError", name, {errnum}}; }
    void DMGroupProgress(QString name, float fraction, long etaSeconds, unsigned long chunk)
    {
        // etaSeconds and chunk are widened to qlonglong and qulonglong so that QVariant can hold
        // them.
        notes << Note{"GroupProgress", name, {fraction, qlonglong(etaSeconds), qulonglong(chunk)}};
    }
};

// The notifications a group receives from the engine, delivered by hand.
void added(DMGroupDownload *g, const QString &url, unsigned long size)
{
    // The slot is called by its name and signature; a mismatch makes invokeMethod return false,
    // which fails the test but only returns from this helper. The tag is always "t".
    QVERIFY(QMetaObject::invokeMethod(g, "DMAddedToQueue", Q_ARG(QString, url), Q_ARG(QString, "t"),
                                      Q_ARG(unsigned long, size)));
}

// Always passes an ETA of 0; chunk defaults to 10 bytes.
void progressed(DMGroupDownload *g, const QString &url, float fraction, unsigned long chunk = 10)
{
    QVERIFY(QMetaObject::invokeMethod(g, "DMProgress", Q_ARG(QString, url), Q_ARG(QString, "t"),
                                      Q_ARG(float, fraction), Q_ARG(long, 0), Q_ARG(unsigned long, chunk)));
}

// The path selects which of the items sharing the URL is marked complete.
void completed(DMGroupDownload *g, const QString &url, const QString &path, const QString &tag = "t")
{
    QVERIFY(QMetaObject::invokeMethod(g, "DMComplete", Q_ARG(QString, url), Q_ARG(QString, tag),
                                      Q_ARG(QString, path)));
}

void failed(DMGroupDownload *g, const QString &url, int code)
{
    QVERIFY(QMetaObject::invokeMethod(g, "DMError", Q_ARG(QString, url), Q_ARG(QString, "t"),
                                      Q_ARG(int, code)));
}

// Mirrors the four out-parameters of DMGroupDownload::progress.
struct Progress {
    float fraction;
    int eta, total, index;
};

Progress progressOf(DMGroupDownload *g)
{
    // Value-initialised, so any field that progress() leaves unset reads as 0.
    Progress p{};
    g->progress(p.fraction, p.eta, p.total, p.index);
    return p;
}

// The three group-level notification bits; the per-file bits are added only where a test needs
// them.
const DMNotificationFlags GroupFlags = NotifyGroupComplete | NotifyGroupError | NotifyGroupProgress;

} // namespace

class tst_DMGroupDownload : public QObject, public DownloadTestCase
{
    Q_OBJECT

private slots:
    void init() { setUp(); }
    void cleanup() { tearDown(); }

    void combinedProgress();
    void percentReportedOnChange();
    void sameUrlTwoPaths();
    void nothingSizedYet();
    void startNeedsItems();
    void wholeGroup_data();
    void wholeGroup();
    void facadeGroupList();
};

// Files of 1000 and 3000 bytes, the first done, the second half-way, 5 s after the
// first file was queued: 2500 of 4000 bytes, 63 %, 3 s left.
void tst_DMGroupDownload::combinedProgress()
{
    GroupRequester r;
    DMGroupDownload *g = dm->createGroupDownload(&r, "Packs", "packs", 0, QString(), nullptr,
                                                 QVariant(), GroupFlags);
    QVERIFY(g);
    QSignalSpy status(g, &DMGroupDownload::visibleDownloadStatus);
    g->addDownload(QString("http://h/a"), "/t/a", Normal, "a", QString());
    g->addDownload(QString("http://h/b"), "/t/b", Normal, "b", QString());
    added(g, "http://h/a", 1000);
    added(g, "http://h/b", 3000);
    completed(g, "http://h/a", "/t/a");
    // A real wait, so the group measures elapsed time: 2500 bytes in 5 s is 500 B/s, and the 1500
    // bytes left take 3 s.
    QTest::qWait(5000);
    progressed(g, "http://h/b", 0.5f, 123);

    const Progress p = progressOf(g);
    // 1000 done plus 0.5 × 3000 gives 2500 of 4000, which is 0.625.
    QCOMPARE(p.fraction, 0.625f);
    QCOMPARE(p.total, 4000);
    QCOMPARE(p.eta, 3);
    QCOMPARE(status.size(), 1);
    // Argument 1 is the percent (62.5 rounds to 63); argument 2 is the group's name.
    QCOMPARE(status.first().at(1).toInt(), 63);
    QCOMPARE(status.first().at(2).toString(), QString("packs"));
    // Polls the event loop until the GroupProgress note has been recorded.
    QTRY_VERIFY(r.has("GroupProgress", "packs"));
    const auto values = r.of("GroupProgress").first().values;
    QCOMPARE(values.at(0).toFloat(), 0.625f);
    QCOMPARE(values.at(1).toLongLong(), 3LL);
    // The chunk of the last file progress, 123, is passed on unchanged.
    QCOMPARE(values.at(2).toULongLong(), 123ULL);
}

void tst_DMGroupDownload::percentReportedOnChange()
{
    // No requester and no notification flags; only the visibleDownloadStatus signal is watched.
    DMGroupDownload *g = dm->createGroupDownload(nullptr, "One", "one", 0, QString(), nullptr,
                                                 QVariant(), 0);
    QSignalSpy status(g, &DMGroupDownload::visibleDownloadStatus);
    g->addDownload(QString("http://h/a"), "/t/a", Normal, "a", QString());
    added(g, "http://h/a", 1000);
    progressed(g, "http://h/a", 0.412f);
    progressed(g, "http://h/a", 0.414f);
    progressed(g, "http://h/a", 0.995f);
    // Both 0.412 and 0.414 give 41 %, so the second call emits nothing; 0.995 emits 100.
    QCOMPARE(status.size(), 2);
    QCOMPARE(status.at(0).at(1).toInt(), 41);
    QCOMPARE(status.at(1).at(1).toInt(), 100);
}

// Two items with one URL: the size goes to the first, progress to both, a completion
// of one path marks that item only, an error marks both.
void tst_DMGroupDownload::sameUrlTwoPaths()
{
    GroupRequester r;
    // The shorter overload: an empty display name, with the flags passed last.
    DMGroupDownload *g = dm->createGroupDownload(&r, QString(), "g", GroupFlags);
    g->addDownload(QString("http://h/f"), "/t/one", Normal, "1", QString());
    g->addDownload(QString("http://h/f"), "/t/two", Normal, "2", QString());
    added(g, "http://h/f", 1000);
    progressed(g, "http://h/f", 0.5f);
    QCOMPARE(progressOf(g).total, 1000);
    // Progress on the URL goes to both items, but only the first has a size: 500 of 1000 bytes.
    QCOMPARE(progressOf(g).fraction, 0.5f); // the unsized second item counts 0 of 0

    completed(g, "http://h/f", "/t/one");
    // A brief wait in which a GroupComplete could arrive; none does while /t/two is still open.
    QTest::qWait(20);
    QVERIFY(!r.has("GroupComplete"));
    // One error on the shared URL ends both items, so the group completes and reports that error
    // code.
    failed(g, "http://h/f", DMErrorHeadFailed);
    QTRY_VERIFY(r.has("GroupComplete", "g"));
    QCOMPARE(r.of("GroupError").first().values.at(0).toInt(), int(DMErrorHeadFailed));
}

void tst_DMGroupDownload::nothingSizedYet()
{
    GroupRequester r;
    DMGroupDownload *g = dm->createGroupDownload(&r, "Shown", "shown", 0, QString(), nullptr,
                                                 QVariant(), GroupFlags);
    QSignalSpy finished(dm, &QVKDownload::DownloadFinished);
    g->addDownload(QString("http://h/a"), "/t/a", Normal, "a", QString());
    // Progress for an item that was never sized, so the group counts no bytes at all.
    progressed(g, "http://h/a", 0.3f);
    // This one call ends the group: the facade reports it finished under its name, the group is no
    // longer visible, and it completes without ever reporting progress.
    QCOMPARE(finished.size(), 1);
    QCOMPARE(finished.first().at(0).toString(), QString("shown"));
    QVERIFY(!g->isVisible());
    QTRY_VERIFY(r.has("GroupComplete", "shown"));
    QVERIFY(!r.has("GroupProgress"));
}

void tst_DMGroupDownload::startNeedsItems()
{
    server->setFile("/a", pattern(5000, 1));
    GroupRequester r;
    DMGroupDownload *g = dm->createGroupDownload(&r, QString(), "late", GroupFlags);
    // Starting with no items sends no request at all, as the server's empty request list shows
    // after 100 ms.
    g->start();
    QTest::qWait(100);
    QCOMPARE(server->requests().size(), 0);
    g->addDownload(server->url("/a"), dest("a"), Normal, "a", QString());
    g->start();
    QTRY_VERIFY_WITH_TIMEOUT(r.has("GroupComplete", "late"), WaitMs);
    QCOMPARE(readFile(dest("a")), pattern(5000, 1));
}

void tst_DMGroupDownload::wholeGroup_data()
{
    QTest::addColumn<bool>("secondFails");
    QTest::newRow("all complete") << false;
    QTest::newRow("one file fails") << true;
}

// A visible group through the facade: per-file notifications relayed with bits 1 to
// 16, the group's own ones, the download-list signals and the completion log line.
void tst_DMGroupDownload::wholeGroup()
{
    QFETCH(bool, secondFails);

    LogCapture log;
    server->setFile("/a", pattern(60000, 1));
    server->setFile("/b", pattern(90000, 2));
    // A 404 to the HEAD request makes /b fail before any transfer.
    if (secondFails)
        server->behaviour("/b").headStatus = 404;
    GroupRequester r;
    QSignalSpy created(dm, &QVKDownload::DownloadCreated);
    QSignalSpy finished(dm, &QVKDownload::DownloadFinished);
    DMGroupDownload *g = dm->createGroupDownload(&r, "Language packs", "langs", 0, QString(), nullptr,
                                                 QVariant(), NotifyComplete | NotifyError | GroupFlags);
    QVERIFY(g);
    // A second group under the same name "langs" is refused.
    QVERIFY(!dm->createGroupDownload(&r, "Again", "langs", 0, QString(), nullptr, QVariant(), 0));
    g->addDownload(server->url("/a"), dest("a"), Normal, "first", QString());
    g->start();
    g->addDownload(server->url("/b"), dest("b"), Normal, "second", QString()); // requested at once
    QCOMPARE(created.size(), 0); // queued: after the current event
    QTRY_VERIFY_WITH_TIMEOUT(r.has("GroupComplete", "langs"), WaitMs);

    // One DownloadCreated carrying the display name and the name.
    QCOMPARE(created.size(), 1);
    QCOMPARE(created.first(), QVariantList({"Language packs", "langs"}));
    QCOMPARE(finished.size(), 1);
    QVERIFY(r.has("Complete", "first"));
    QCOMPARE(r.has("Error", "second"), secondFails);
    QCOMPARE(r.has("GroupError", "langs"), secondFails);
    QVERIFY(!r.has("AddedToQueue")); // bit 16 not asked for
    // The line quotes the tag of the last file's notification, and none is written
    // when the group ends on an error.
    Requester::Note last;
    for (const auto &n : r.notes) {
        if (n.kind == "Complete" || n.kind == "Error")
            last = n;
    }
    const QString line = "DownloadMgr-- Download Group \"" + last.tag + "\" complete";
    QCOMPARE(log.contains(line), last.kind == "Complete");
    QCOMPARE(log.lines().filter("Download Group").size(), last.kind == "Complete" ? 1 : 0);
    // Only /a is checked, since /b fails in one of the rows.
    QCOMPARE(readFile(dest("a")), pattern(60000, 1));
}

void tst_DMGroupDownload::facadeGroupList()
{
    // Both groups are created even though they share the name "same".
    DMGroupDownload *hidden1 = dm->createGroupDownload(nullptr, "H", "same", 0);
    DMGroupDownload *hidden2 = dm->createGroupDownload(nullptr, "H2", "same", 0);
    DMGroupDownload *shown = dm->createGroupDownload(nullptr, "Shown", "shown", 0, QString(), nullptr,
                                                     QVariant(), 0);
    DMGroupDownload *noName = dm->createGroupDownload(nullptr, QString(), "noname", 0, QString(),
                                                      nullptr, QVariant(), 0);
    QVERIFY(hidden2);
    // When two groups share a name, lookup returns the one created first.
    QCOMPARE(dm->findGroupDownload("same"), hidden1);
    QCOMPARE(dm->findGroupDownload("none"), static_cast<DMGroupDownload *>(nullptr));
    // The group created later holds a higher index.
    QVERIFY(progressOf(shown).index > progressOf(hidden1).index);

    QList<DMGroupStatus> list;
    dm->groupStatusList(list, false);
    // With false every group is listed; with true only groups that have sized bytes are.
    QCOMPARE(list.size(), 4);
    dm->groupStatusList(list, true);
    QCOMPARE(list.size(), 0); // nothing sized yet

    for (DMGroupDownload *g : {shown, noName}) {
        g->addDownload(QString("http://h/a"), "/t/a", Normal, "a", QString());
        added(g, "http://h/a", 1000);
        progressed(g, "http://h/a", 0.5f);
    }
    dm->groupStatusList(list, true);
    // noName is sized too but is left out; only the group with a display name is listed.
    QCOMPARE(list.size(), 1);
    QCOMPARE(list.first().displayName, QString("Shown"));
    QCOMPARE(list.first().totalBytes, 1000);
    QCOMPARE(list.first().fraction, 0.5f);

    // Built directly, not through the facade; it is destroyed when the function returns.
    DMGroupDownload stranger(nullptr, false, "S", "stranger", 0, QString(), nullptr, QVariant(), 0);
    dm->deleteGroupDownload(&stranger); // not the facade's: left alone
    dm->deleteGroupDownload(hidden1);
    // Once hidden1 is deleted, the lookup reaches the other group named "same".
    QCOMPARE(dm->findGroupDownload("same"), hidden2);
}

// Creates a QCoreApplication-based main, so the test runs without a GUI.
QTEST_GUILESS_MAIN(tst_DMGroupDownload)
#include "tst_dmgroupdownload.moc"
