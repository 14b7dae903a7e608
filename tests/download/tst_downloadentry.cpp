// Download entries, their lists and notifiers, without a network.

#include "downloadentry.h"
#include "downloadentrylist.h"
#include "downloadsignaller.h"
#include "logcapture.h"
#include "requester.h"

#include <QtTest>

namespace {

// Builds a heap entry with a default URL and local path; the caller owns it, so each test deletes
// the entries it made.
DownloadEntry *entry(int priority, const QString &url = "http://h/f", const QString &path = "/t/f")
{
    DownloadEntry *e = new DownloadEntry;
    e->priority = priority;
    e->url = QUrl(url);
    e->localPath = path;
    return e;
}

// Collects priorities in list order, so a test can compare the ordering by value rather than by
// pointer.
QList<int> priorities(const DownloadEntryList &list)
{
    QList<int> result;
    for (const DownloadEntry *e : list.entries())
        result << e->priority;
    return result;
}

} // namespace

class tst_DownloadEntry : public QObject
{
    Q_OBJECT

private slots:
    void insertByPriority_data();
    void insertByPriority();
    void reinsertByPriority();
    void findAndTake();
    void addSignaller();
    void connectionsFollowFlags_data();
    void connectionsFollowFlags();
    void progressValues_data();
    void progressValues();
};

void tst_DownloadEntry::insertByPriority_data()
{
    QTest::addColumn<QList<int>>("existing");
    QTest::addColumn<int>("priority");
    QTest::addColumn<int>("position");

    // A lower number sorts nearer the front, and a new entry goes after any existing entries of
    // equal priority: inserting 2 into {1, 2, 3} lands at index 2, behind the old 2.
    QTest::newRow("Normal among Important, Normal, Backgound") << QList<int>{1, 2, 3} << 2 << 2;
    QTest::newRow("Critical goes first") << QList<int>{1, 2} << 0 << 0;
    QTest::newRow("into an empty list") << QList<int>{} << 3 << 0;
    QTest::newRow("least urgent goes last") << QList<int>{0, 3} << 3 << 2;
    // A value beyond 3 is still accepted and sorts after 3, landing at the end.
    QTest::newRow("outside 0 to 3") << QList<int>{0, 3} << 5 << 2;
}

void tst_DownloadEntry::insertByPriority()
{
    QFETCH(QList<int>, existing);
    QFETCH(int, priority);
    QFETCH(int, position);

    DownloadEntryList list;
    for (int p : existing)
        list.insertByPriority(entry(p));
    DownloadEntry *e = entry(priority);
    list.insertByPriority(e);
    QCOMPARE(list.entries().indexOf(e), position);
    // The list is given raw pointers here, and the test deletes them itself through entries().
    qDeleteAll(list.entries());
}

void tst_DownloadEntry::reinsertByPriority()
{
    DownloadEntryList list;
    DownloadEntry *a = entry(2, "http://h/a");
    DownloadEntry *b = entry(2, "http://h/b");
    DownloadEntry *c = entry(3, "http://h/c");
    list.insertByPriority(a);
    list.insertByPriority(b);
    list.insertByPriority(c);
    // The priority is changed on the entry in place, so the list stays in its old order until
    // reinsertByPriority moves c to the front, while a and b keep their insertion order.
    c->priority = 0;
    list.reinsertByPriority(c);
    QCOMPARE(list.entries(), QList<DownloadEntry *>({c, a, b}));
    QCOMPARE(priorities(list), QList<int>({0, 2, 2}));
    qDeleteAll(list.entries());
}

// The find and take operations return with the list locked when they find an entry,
// and unlocked when they do not.
void tst_DownloadEntry::findAndTake()
{
    DownloadEntryList list;
    DownloadEntry *first = entry(2, "http://h/f", "/t/one");
    DownloadEntry *second = entry(2, "http://h/f", "/t/two");
    list.insertByPriority(first);
    list.insertByPriority(second);

    // A match needs both URL and local path, and a found entry leaves the list locked, hence the
    // unlock that follows.
    QCOMPARE(list.findEntry(QUrl("http://h/f"), "/t/two"), second);
    list.unlock();
    // Path comparison is case-sensitive, so "/T/two" misses, and each miss here returns null with
    // the list unlocked, needing no unlock call.
    QCOMPARE(list.findEntry(QUrl("http://h/f"), "/T/two"), static_cast<DownloadEntry *>(nullptr));
    QCOMPARE(list.findEntryByReply(nullptr), static_cast<DownloadEntry *>(nullptr));
    QCOMPARE(list.takeEntryByUrl(QUrl("http://h/other")), static_cast<DownloadEntry *>(nullptr));

    // Both entries share this URL, so the take removes the earlier one in list order.
    QCOMPARE(list.takeEntryByUrl(QUrl("http://h/f")), first); // the one nearer the front
    list.unlock();
    QCOMPARE(list.entries(), QList<DownloadEntry *>({second}));
    QCOMPARE(list.takeFirstEntry(), second);
    list.unlock();
    // On an empty list the take returns null and does not lock.
    QCOMPARE(list.takeFirstEntry(), static_cast<DownloadEntry *>(nullptr));
    delete first;
    delete second;
}

void tst_DownloadEntry::addSignaller()
{
    Requester a, b;
    DownloadEntry e;
    // A second call for the same requester is ignored, so a keeps tag "first" and flags 31, not
    // "second" and 8.
    e.addSignaller(&a, "first", 31);
    e.addSignaller(&b, "other", 1);
    e.addSignaller(&a, "second", 8);
    // Null requesters are treated like one requester: only "n1" is kept, giving three signallers.
    e.addSignaller(nullptr, "n1", 0);
    e.addSignaller(nullptr, "n2", 0);
    QCOMPARE(e.signallers.size(), 3);
    QCOMPARE(e.signallers.at(0)->tag, QString("first"));
    QCOMPARE(e.signallers.at(0)->notificationFlags, DMNotificationFlags(31));
    QCOMPARE(e.signallers.at(2)->tag, QString("n1"));
}

void tst_DownloadEntry::connectionsFollowFlags_data()
{
    QTest::addColumn<DMNotificationFlags>("flags");
    QTest::addColumn<QStringList>("kinds");
    QTest::addColumn<bool>("warns");

    // Only the row with flag 4 expects the warning about the missing halt slot, so 27 connects its
    // four kinds silently.
    QTest::newRow("27 without a halt slot") << DMNotificationFlags(27)
                                            << QStringList{"Complete", "Error", "Progress", "AddedToQueue"} << false;
    QTest::newRow("4 without a halt slot") << DMNotificationFlags(4) << QStringList{} << true;
    // Flags from 32 upward connect nothing, so no emit reaches the requester.
    QTest::newRow("group bits only") << DMNotificationFlags(32 | 64 | 128) << QStringList{} << false;
}

void tst_DownloadEntry::connectionsFollowFlags()
{
    QFETCH(DMNotificationFlags, flags);
    QFETCH(QStringList, kinds);
    QFETCH(bool, warns);

    LogCapture log;
    RequesterWithoutHalt requester;
    DownloadEntry e;
    e.url = QUrl("http://h/f");
    e.addSignaller(&requester, "t", flags);
    // Counts the warning in the captured log: once when the flags ask for halt, otherwise never.
    QCOMPARE(log.lines().filter("No such slot RequesterWithoutHalt::DMHaltNotification(QString, QString)").size(),
             warns ? 1 : 0);

    // All five signals fire, and requester.kinds records only those the flags connected, in emit
    // order.
    e.emitComplete();
    e.emitError(2);
    e.emitHalt();
    e.emitProgress();
    e.emitAddedToQueue();
    QCOMPARE(requester.kinds, kinds);
}

void tst_DownloadEntry::progressValues_data()
{
    QTest::addColumn<qint64>("size");
    QTest::addColumn<qint64>("received");
    QTest::addColumn<float>("percent");

    // A size of 0 gives 0 percent, not a division by zero.
    QTest::newRow("size unknown") << qint64(0) << qint64(500) << 0.0f;
    QTest::newRow("a quarter") << qint64(1000) << qint64(250) << 0.25f;
    QTest::newRow("all") << qint64(1000) << qint64(1000) << 1.0f;
    // A server that ignored Range: the file is larger than its size for a while.
    QTest::newRow("more than all") << qint64(1000) << qint64(1500) << 1.0f;
    // 5,000,000,000 exceeds 32 bits, so 0.5 shows the ratio uses 64-bit counts.
    QTest::newRow("half of 5 GB") << qint64(5000000000LL) << qint64(2500000000LL) << 0.5f;
}

// Two requesters, only one asking for progress; the first chunk of a transfer has no
// rate yet, so its estimate is 0.
void tst_DownloadEntry::progressValues()
{
    QFETCH(qint64, size);
    QFETCH(qint64, received);
    QFETCH(float, percent);

    Requester wants, doesNot;
    DownloadEntry e;
    e.url = QUrl("http://h/f");
    e.addSignaller(&wants, "w", NotifyProgress);
    e.addSignaller(&doesNot, "d", NotifyComplete);
    e.size = size;
    e.received = received;
    // lastChunk comes back unchanged as the third value, 77.
    e.lastChunk = 77;
    e.bytesSinceTimerStart = 1;
    e.speedTimer.start();
    e.emitProgress();

    // The NotifyComplete-only requester gets no progress note.
    QCOMPARE(doesNot.notes.size(), 0);
    QCOMPARE(wants.notes.size(), 1);
    const auto values = wants.notes.first().values;
    // Values arrive as percent, estimate, last chunk size, URL.
    QCOMPARE(values.at(0).toFloat(), percent);
    QCOMPARE(values.at(1).toLongLong(), 0LL);
    QCOMPARE(values.at(2).toULongLong(), 77ULL);
    QCOMPARE(values.at(3).toString(), QString("http://h/f"));
}

QTEST_GUILESS_MAIN(tst_DownloadEntry)
#include "tst_downloadentry.moc"
