/*
 * Tests how UpdateManager follows component downloads through the download manager's
 * notifications. Each test queues components with addPendingDownload, keyed by URL. It then calls
 * DMComplete or DMError with a URL, an id and a file path or error code. It watches
 * downloadComplete, whose bool argument is true when the set failed, along with
 * downloadedComponents, the version-dictionary signals and the lines logged under "Updates". A set
 * ends only once every pending download has been settled by a notification. finishedGroup
 * separately drives QVKDownload groups through DMGroupComplete.
 */
#include "messagecapture.h"
#include "qvkdownload.h"
#include "updatemanager.h"
#include "versioncomponenttestaccess.h"

#include <QCryptographicHash>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

namespace {

const QString UrlA = QStringLiteral("http://downloads.example/a.msi");
const QString UrlB = QStringLiteral("http://downloads.example/b.msi");
const QByteArray Content = "package bytes";

// Gives 40 lower-case hex digits; the checksum rows vary this form to probe how UpdateManager
// compares it.
QString sha1Of(const QByteArray &bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha1).toHex());
}

VersionComponent component(const QString &name, const QString &checksum)
{
    // Builds the component from pipe-separated key=value text, the format
    // VersionComponentTestAccess::make reads.
    return VersionComponentTestAccess::make(QStringLiteral("name=%1|checksum=%2").arg(name, checksum));
}

} // namespace

// An UpdateManager object following a set of component downloads through the
// download manager's notifications.
class TestUpdateManagerDownloads : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void completedPackage_data();
    void completedPackage();
    void setEndsWithLastDownload();
    void repeatedErrorOfOneDownload();
    void notificationsOfUnfollowedDownloads();
    void versionDictionary();
    void finishedGroup();

private:
    // A downloaded file in the test's folder.
    QString writeFile(const QString &name);

    // QtTest runs every test function and data row on one object, so this folder and its files are
    // shared across all tests.
    QTemporaryDir folder;
};

void TestUpdateManagerDownloads::init()
{
    QVERIFY(folder.isValid());
}

QString TestUpdateManagerDownloads::writeFile(const QString &name)
{
    // Truncate matters because an earlier row may already have written the same name in the shared
    // folder; an empty return lets callers fail with QVERIFY instead of passing a bad path on.
    const QString path = folder.filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(Content) != Content.size())
        return QString();
    return path;
}

void TestUpdateManagerDownloads::completedPackage_data()
{
    QTest::addColumn<QString>("checksum");
    QTest::addColumn<bool>("accepted");

    // Rows show the comparison ignores surrounding whitespace and letter case, accepts a component
    // with no checksum, and rejects both a different hash and one cut to 39 digits.
    QTest::newRow("matching SHA-1") << sha1Of(Content) << true;
    QTest::newRow("matching SHA-1 in upper case, spaced") << " " + sha1Of(Content).toUpper() + "\n" << true;
    QTest::newRow("no checksum to compare") << QString() << true;
    QTest::newRow("other SHA-1") << sha1Of("other bytes") << false;
    QTest::newRow("cut SHA-1") << sha1Of(Content).left(39) << false;
}

void TestUpdateManagerDownloads::completedPackage()
{
    QFETCH(QString, checksum);
    QFETCH(bool, accepted);

    UpdateManager manager;
    QSignalSpy complete(&manager, &UpdateManager::downloadComplete);
    manager.addPendingDownload(UrlA, component(QStringLiteral("A"), checksum));
    const QString file = writeFile(QStringLiteral("a.msi"));
    QVERIFY(!file.isEmpty());

    MessageCapture capture;
    // A is the only pending download, so this single notification ends the set whether the
    // checksum matches or not; hence exactly one downloadComplete either way.
    manager.DMComplete(UrlA, QStringLiteral("7"), file);

    // A package with the wrong SHA-1 is deleted and makes the set a failed one.
    QCOMPARE(QFile::exists(file), accepted);
    QCOMPARE(manager.downloadedComponents().size(), accepted ? 1 : 0);
    if (accepted)
        QCOMPARE(manager.downloadedComponents().first().name(), QStringLiteral("A"));
    QCOMPARE(complete.size(), 1);
    // The signal's argument is true for a failed set, so it is the inverse of accepted.
    QCOMPARE(complete.first().first().toBool(), !accepted);
    const QStringList allDone = {QStringLiteral("UpdateManager::StatusReturn: ALL components downloaded")};
    // The all-downloaded line appears only for a set that ended without failure.
    QCOMPARE(capture.categoryLines(QStringLiteral("Updates")), accepted ? allDone : QStringList());
}

void TestUpdateManagerDownloads::setEndsWithLastDownload()
{
    UpdateManager manager;
    QSignalSpy complete(&manager, &UpdateManager::downloadComplete);
    manager.addPendingDownload(UrlA, component(QStringLiteral("A"), sha1Of(Content)));
    manager.addPendingDownload(UrlB, component(QStringLiteral("B"), sha1Of(Content)));

    MessageCapture capture;
    // An error on B settles B, but A is still pending, so the set must not end yet.
    manager.DMError(UrlB, QStringLiteral("8"), 1);
    QCOMPARE(complete.size(), 0);
    manager.DMComplete(UrlA, QStringLiteral("7"), writeFile(QStringLiteral("a.msi")));

    QCOMPARE(complete.size(), 1);
    // One failed member makes the whole set failed even though A itself was kept.
    QCOMPARE(complete.first().first().toBool(), true);
    QCOMPARE(manager.downloadedComponents().size(), 1);
    QCOMPARE(manager.downloadedComponents().first().name(), QStringLiteral("A"));
    // A failed set logs the error and never the all-downloaded line.
    QCOMPARE(capture.categoryLines(QStringLiteral("Updates")),
             QStringList{"UpdateManager::DMError( url:http://downloads.example/b.msi, error:1)"});
}

void TestUpdateManagerDownloads::repeatedErrorOfOneDownload()
{
    // A failed resume probe reports its download with code 1 and then code 2.
    UpdateManager manager;
    QSignalSpy complete(&manager, &UpdateManager::downloadComplete);
    manager.addPendingDownload(UrlA, component(QStringLiteral("A"), QString()));
    manager.addPendingDownload(UrlB, component(QStringLiteral("B"), QString()));

    // Both error calls name A; neither may end the set while B waits, so the second report of A
    // must not count as B's.
    manager.DMError(UrlA, QString(), 1);
    manager.DMError(UrlA, QString(), 2);
    QCOMPARE(complete.size(), 0); // B is still pending

    manager.DMComplete(UrlB, QString(), writeFile(QStringLiteral("b.msi")));
    QCOMPARE(complete.size(), 1);
    QCOMPARE(complete.first().first().toBool(), true);
}

void TestUpdateManagerDownloads::notificationsOfUnfollowedDownloads()
{
    UpdateManager manager;
    QSignalSpy complete(&manager, &UpdateManager::downloadComplete);
    const QString file = writeFile(QStringLiteral("other.msi"));

    // Nothing pending at all: no end of a set is reported, and the file is not ours.
    manager.DMComplete(UrlA, QStringLiteral("7"), file);
    manager.DMError(UrlA, QStringLiteral("7"), 1);
    QCOMPARE(complete.size(), 0);
    QVERIFY(QFile::exists(file));

    // Two components behind one URL: each notification settles one of them.
    manager.addPendingDownload(UrlA, component(QStringLiteral("first"), QString()));
    manager.addPendingDownload(UrlA, component(QStringLiteral("second"), QString()));
    // UrlB is not followed, so this notification is ignored; each of the two UrlA notifications
    // then settles one queued component, in queue order.
    manager.DMComplete(UrlB, QStringLiteral("7"), file);
    manager.DMComplete(UrlA, QStringLiteral("7"), file);
    QCOMPARE(complete.size(), 0);
    manager.DMComplete(UrlA, QStringLiteral("7"), file);
    QCOMPARE(complete.size(), 1);
    // False here means success: both components carry no checksum, so both are accepted.
    QCOMPARE(complete.first().first().toBool(), false);
    QCOMPARE(manager.downloadedComponents().size(), 2);
    QCOMPARE(manager.downloadedComponents().at(0).name(), QStringLiteral("first"));
    QCOMPARE(manager.downloadedComponents().at(1).name(), QStringLiteral("second"));
}

void TestUpdateManagerDownloads::versionDictionary()
{
    UpdateManager manager;
    QSignalSpy complete(&manager, &UpdateManager::downloadComplete);
    QSignalSpy arrived(&manager, &UpdateManager::versionDictionaryDownloaded);
    QSignalSpy failed(&manager, &UpdateManager::versionDictionaryDownloadError);
    // A pending package of the same URL is not touched by the dictionary's notifications.
    manager.addPendingDownload(UrlA, component(QStringLiteral("A"), sha1Of("other")));
    const QString file = writeFile(QStringLiteral("Quenlo.xml"));

    MessageCapture capture;
    // The id "VersionDict" routes the notification to the dictionary signals instead of the
    // pending package with the same URL, and the file is kept.
    manager.DMComplete(UrlA, QStringLiteral("VersionDict"), file);
    QCOMPARE(arrived.size(), 1);
    QCOMPARE(arrived.first().first().toString(), file);
    QVERIFY(QFile::exists(file));

    // The error is logged twice: the generic DMError line, then the dictionary-specific one.
    // downloadComplete stays silent because A is still pending.
    manager.DMError(UrlA, QStringLiteral("VersionDict"), 1);
    QCOMPARE(failed.size(), 1);
    QCOMPARE(capture.categoryLines(QStringLiteral("Updates")),
             (QStringList{"UpdateManager::DMError( url:http://downloads.example/a.msi, error:1)",
                          "UpdateManager::DMError: version dictionary failed to download. Update process "
                          "will not complete."}));
    QCOMPARE(complete.size(), 0);

    // The package download is still followed.
    manager.DMComplete(UrlA, QStringLiteral("7"), file);
    QCOMPARE(complete.size(), 1);
    QVERIFY(!QFile::exists(file));
}

void TestUpdateManagerDownloads::finishedGroup()
{
    QVKDownload *facade = QVKDownload::instance();
    UpdateManager manager;
    // Both groups are registered with the QVKDownload instance under the ids "g1" and "g2", with
    // the manager as their owner argument.
    DMGroupDownload *first = facade->createGroupDownload(&manager, QStringLiteral("First"),
                                                         QStringLiteral("g1"), DMNotificationFlags(32));
    DMGroupDownload *second = facade->createGroupDownload(&manager, QStringLiteral("Second"),
                                                          QStringLiteral("g2"), DMNotificationFlags(32));
    QVERIFY(first && second);

    // Completing "g1" drops it from the instance; an unknown id changes nothing, so "g2" is still
    // found.
    manager.DMGroupComplete(QStringLiteral("g1"));
    manager.DMGroupComplete(QStringLiteral("no such group"));
    QVERIFY(!facade->findGroupDownload(QStringLiteral("g1")));
    QCOMPARE(facade->findGroupDownload(QStringLiteral("g2")), second);

    delete facade;
}

QTEST_MAIN(TestUpdateManagerDownloads)
#include "tst_updatemanagerdownloads.moc"
