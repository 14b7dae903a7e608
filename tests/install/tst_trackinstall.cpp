/*
 * Tests the query TrackInstall sends to the tracking server, as received by an HttpTestServer that
 * the http_proxy variable places in front of the fixed tracking host. Each test builds a tracker
 * from origin, version, locale and OS texts plus new, update and installed component lists, which
 * the query names by short component names in the order added. sendAndReceive sends the request,
 * waits for the answer file and checks that one HEAD and one GET of the same target arrived.
 * initTestCase must run first: it starts the server, sets the proxy and serves "OK" before the
 * download engine is created.
 */
#include "trackinstall.h"
#include "versioncomponenttestaccess.h"

#include "httptestserver.h"
#include "productconstants.h"
#include "productguids.h"
#include "qvkdownload.h"

#include <QDir>
#include <QFile>
#include <QtTest>

#include <unistd.h>

namespace {

// The OS text as given to the tracker; the field below is how it must appear in the query, each
// space replaced by an underscore.
const QString WindowsName =
    QStringLiteral("Microsoft Windows 7 Ultimate Edition, 64-bit Service Pack 1(build 7601)");
const QString WindowsField =
    QStringLiteral("Microsoft_Windows_7_Ultimate_Edition,_64-bit_Service_Pack_1(build_7601)");

// Builds a component that carries only a GUID.
VersionComponent withGuid(const QString &guid)
{
    return VersionComponentTestAccess::make(QStringLiteral("guid=") + guid);
}

// Path part of the tracking URL, where the test server answers "OK".
QString trackingPath()
{
    return QUrl(TRACKING_URL).path();
}

} // namespace

// The tracking request as it reaches the tracking server: the fixed tracking host is
// routed to the test server through http_proxy.
class TestTrackInstall : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void request_data();
    void request();
    void laterChanges();
    void serverReadsTheTexts_data();
    void serverReadsTheTexts();
    void answerNotWrittenThroughALink();

private:
    // Sends the request and returns the query that reached the server, or a text
    // describing what arrived instead of one HEAD and one GET of the same target.
    QString sendAndReceive(TrackInstall &tracker);

    // Shared by every test; its recorded requests are cleared at each send.
    HttpTestServer server;
};

void TestTrackInstall::initTestCase()
{
    QVERIFY(server.listen());
    // Before the download engine makes its network access manager.
    qputenv("http_proxy", QByteArray("http://127.0.0.1:") + QByteArray::number(server.port()));
    server.setFile(trackingPath(), "OK");
    QVERIFY(ProductGuids::instance(31));
    // Created after the proxy is set and deleted in cleanupTestCase.
    QVERIFY(QVKDownload::instance());
}

void TestTrackInstall::cleanupTestCase()
{
    delete QVKDownload::instance();
}

QString TestTrackInstall::sendAndReceive(TrackInstall &tracker)
{
    // Drops the requests of earlier sends so only this send's HEAD and GET are judged.
    server.clearRequests();
    tracker.send();

    // The answer lands in the user's own temporary folder once the GET is done (the
    // answer of an earlier request there goes first).
    const QString answer = tracker.answerFile();
    // qWaitFor polls for up to 10 s; an empty answer name or a file that never appears is returned
    // as text, which fails the caller's comparison.
    if (answer.isEmpty() || !QTest::qWaitFor([&answer] { return QFile::exists(answer); }, 10000))
        return QStringLiteral("no answer in the temporary folder");
    const QList<HttpTestServer::Request> requests = server.requests();
    // Exactly two requests are accepted, HEAD first and then GET, both for the same target;
    // anything else is listed in the returned text.
    if (requests.size() != 2 || requests.at(0).method != "HEAD" || requests.at(1).method != "GET"
        || requests.at(0).target != requests.at(1).target) {
        QStringList seen; // shown by the failing comparison
        for (const HttpTestServer::Request &request : requests)
            seen << QString::fromLatin1(request.method + ' ' + request.target);
        return QStringLiteral("unexpected requests: ") + seen.join(QLatin1String("; "));
    }
    // A request sent through a proxy carries the absolute URL, so the target starts with
    // TRACKING_URL and what follows is the query; a target that does not gives an empty string.
    const QString target = QString::fromLatin1(requests.at(1).target);
    return target.startsWith(TRACKING_URL) ? target.mid(TRACKING_URL.size()) : QString();
}

void TestTrackInstall::request_data()
{
    const ProductGuids *guids = ProductGuids::instance(0);
    const QString shell = guids->shellGuid();
    // The shell GUID in the other letter case; the check below makes sure it has letters to flip,
    // so the unknown-GUIDs row really tests case.
    const QString otherCase = shell.toLower() != shell ? shell.toLower() : shell.toUpper();
    QVERIFY(otherCase != shell);

    QTest::addColumn<QString>("origin");
    QTest::addColumn<QString>("version");
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("os");
    QTest::addColumn<QStringList>("newGuids");
    QTest::addColumn<QStringList>("updateGuids");
    QTest::addColumn<QStringList>("installedGuids");
    QTest::addColumn<QString>("query");

    QTest::newRow("no components")
        << "Pathwell" << "5.1.5.17469" << "en_US" << WindowsName
        << QStringList() << QStringList() << QStringList()
        << "Origin=Pathwell&Version=5.1.5.17469&newComponents=&updateComponents=&installedComponents="
           "&OS=" + WindowsField + "&DorvicShellLocale=en_US";
    // Components keep the order in which they were added.
    QTest::newRow("main application, then Tabbit Slate")
        << "PathwellLocal" << "5.1.5.17469" << "en_US" << WindowsName
        << QStringList{shell, guids->tabbitSlateGuid()} << QStringList() << QStringList()
        << "Origin=PathwellLocal&Version=5.1.5.17469&newComponents=Shell,Tabslate&updateComponents="
           "&installedComponents=&OS=" + WindowsField + "&DorvicShellLocale=en_US";
    // Each known GUID with its short name in the query, in the order added.
    QTest::newRow("every component")
        << "Pathwell" << "6.0.0.2" << "en_US" << WindowsName
        << QStringList() << QStringList()
        << QStringList{guids->tabbitSlateGuid(), guids->talebookGuid(), guids->zephyVoyagerGuid(),
                       guids->lapkinGuid(), guids->buddoGuid(), guids->quillJrGuid(),
                       guids->drilloGuid(), guids->zephy2Guid(), guids->brioGuid(),
                       guids->quillGuid(), shell}
        << "Origin=Pathwell&Version=6.0.0.2&newComponents=&updateComponents=&installedComponents="
           "Tabslate,Talebook,ZphVoy,Lapk,Budo,JrQl,Drillo,Zephy2,Brio,Quill,Shell"
           "&OS=" + WindowsField + "&DorvicShellLocale=en_US";
    // The flipped-case shell GUID and the three other values each come out as one Unknown, so
    // lookup is exact and case-sensitive.
    QTest::newRow("unknown GUIDs")
        << "Pathwell" << "5.1.5.17469" << "en_US" << WindowsName
        << QStringList()
        << QStringList{otherCase, "{00000000-0000-0000-0000-000000000000}", QString(), "UNDEFINED"}
        << QStringList()
        << "Origin=Pathwell&Version=5.1.5.17469&newComponents=&updateComponents="
           "Unknown,Unknown,Unknown,Unknown&installedComponents=&OS=" + WindowsField
           + "&DorvicShellLocale=en_US";
    // Duplicates are neither merged nor dropped, in any of the three lists.
    QTest::newRow("duplicates stay")
        << "Pathwell" << "5.1.5.17469" << "en_US" << WindowsName
        << QStringList{guids->quillGuid(), guids->quillGuid()} << QStringList{guids->brioGuid()}
        << QStringList{guids->brioGuid(), shell, guids->brioGuid()}
        << "Origin=Pathwell&Version=5.1.5.17469&newComponents=Quill,Quill&updateComponents=Brio"
           "&installedComponents=Brio,Shell,Brio&OS=" + WindowsField + "&DorvicShellLocale=en_US";
    // Each space becomes one underscore, leading, trailing and doubled ones included; the locale
    // follows the same rule.
    QTest::newRow("blanks in every text")
        << "Path well  Local" << "5.1 beta" << "en US" << " Windows 8 (x64), N "
        << QStringList() << QStringList() << QStringList()
        << "Origin=Path_well__Local&Version=5.1_beta&newComponents=&updateComponents="
           "&installedComponents=&OS=_Windows_8_(x64),_N_&DorvicShellLocale=en_US";
    // Marks that would split the query are percent-encoded, # as %23, & as %26 and = as %3D, after
    // the blank rule: "5.1 #beta" gives 5.1_%23beta.
    QTest::newRow("reserved characters encoded")
        << "Pathwell" << "5.1 #beta" << "en_US" << "a&b=c"
        << QStringList() << QStringList() << QStringList{shell}
        << "Origin=Pathwell&Version=5.1_%23beta&newComponents=&updateComponents=&installedComponents=Shell"
           "&OS=a%26b%3Dc&DorvicShellLocale=en_US";
    // Every key is sent even when all texts are empty.
    QTest::newRow("empty texts")
        << QString() << QString() << QString() << QString()
        << QStringList() << QStringList() << QStringList()
        << "Origin=&Version=&newComponents=&updateComponents=&installedComponents=&OS="
           "&DorvicShellLocale=";
}

void TestTrackInstall::request()
{
    QFETCH(QString, origin);
    QFETCH(QString, version);
    QFETCH(QString, locale);
    QFETCH(QString, os);
    QFETCH(QStringList, newGuids);
    QFETCH(QStringList, updateGuids);
    QFETCH(QStringList, installedGuids);
    QFETCH(QString, query);

    // The fifth argument is the same in every test and does not appear in any expected query.
    TrackInstall tracker(origin, version, locale, os, QStringLiteral("unknown"));
    for (const QString &guid : newGuids)
        tracker.addNewComponent(withGuid(guid));
    for (const QString &guid : updateGuids)
        tracker.addUpdateComponent(withGuid(guid));
    for (const QString &guid : installedGuids)
        tracker.addInstalledComponent(withGuid(guid));

    QCOMPARE(sendAndReceive(tracker), query);
}

void TestTrackInstall::laterChanges()
{
    const ProductGuids *guids = ProductGuids::instance(0);
    TrackInstall tracker(QStringLiteral("Pathwell"), QStringLiteral("5.1.5.17469"), QStringLiteral("en_US"),
                         WindowsName, QStringLiteral("unknown"));
    tracker.addInstalledComponent(withGuid(guids->quillGuid()));
    tracker.addUpdateComponent(withGuid(guids->shellGuid()));
    // The installed list is rebuilt when the update rule runs; the other lists stay.
    tracker.clearInstalledComponents();
    tracker.addInstalledComponent(withGuid(guids->brioGuid()));
    tracker.setVersion(QStringLiteral("6.1.0.7 rc"));
    tracker.setOrigin(QStringLiteral("Pathwell Local"));
    tracker.setOS(QStringLiteral("Windows XP"));
    tracker.setShellLocale(QStringLiteral("fr FR"));

    QCOMPARE(sendAndReceive(tracker),
             QStringLiteral("Origin=Pathwell_Local&Version=6.1.0.7_rc&newComponents=&updateComponents=Shell"
                            "&installedComponents=Brio&OS=Windows_XP&DorvicShellLocale=fr_FR"));
}

void TestTrackInstall::serverReadsTheTexts_data()
{
    QTest::addColumn<QString>("version");
    QTest::addColumn<QString>("os");

    // Each row puts marks into the texts that would corrupt the query if sent unencoded.
    QTest::newRow("fragment mark") << "5.1 #beta" << WindowsName;
    QTest::newRow("key and value marks") << "a&b=c" << "x=1&y=2";
    QTest::newRow("non-ASCII OS text")
        << "5.1.5.17469" << QString::fromUtf8("Microsoft Windows 7 \u00c9dition Int\u00e9grale, 64 bits \u4e2d\u6587");
    // Covers every reserved URL character and a literal %41, which must come back as those three
    // characters rather than as a decoded letter.
    QTest::newRow("every reserved character, per cent, plus")
        << "!$&'()*+,;=:/?#[]@" << "%41 %%2 +1 ~-._";
}

// The server reads exactly the texts the tracker builds: its query, split at "&" and
// "=" and percent-decoded, gives every key once with the texts after the blank rule.
void TestTrackInstall::serverReadsTheTexts()
{
    QFETCH(QString, version);
    QFETCH(QString, os);
    const ProductGuids *guids = ProductGuids::instance(0);

    TrackInstall tracker(QStringLiteral("Pathwell"), version, QStringLiteral("en_US"), os,
                         QStringLiteral("unknown"));
    tracker.addNewComponent(withGuid(guids->shellGuid()));
    tracker.addNewComponent(withGuid(guids->tabbitSlateGuid()));
    const QString query = sendAndReceive(tracker);

    QStringList read;
    // A raw & or = inside a value would split the wrong pairs here and make this list differ from
    // the built one.
    for (const QString &pair : query.split(QLatin1Char('&'))) {
        // The first = ends the key; without one, indexOf gives -1, so the whole pair is taken as
        // both key and value.
        const int eq = pair.indexOf(QLatin1Char('='));
        // Values are percent-decoded and then read as UTF-8, so non-ASCII texts must arrive as
        // percent-encoded UTF-8.
        read << pair.left(eq) + QStringLiteral(" -> ")
                    + QString::fromUtf8(QByteArray::fromPercentEncoding(pair.mid(eq + 1).toLatin1()));
    }
    // Only spaces change; every other character must survive encoding and decoding unchanged.
    const QStringList built = {
        "Origin -> Pathwell",
        "Version -> " + QString(version).replace(' ', '_'),
        "newComponents -> Shell,Tabslate",
        "updateComponents -> ",
        "installedComponents -> ",
        "OS -> " + QString(os).replace(' ', '_'),
        "DorvicShellLocale -> en_US"};
    QCOMPARE(read, built);
}

// The temporary folder is shared by all local users: one of them may have put a link at
// the answer's name there, to a file of this user's. The answer goes to a file in the
// user's own folder, and the link and the file it leads to stay as they were.
void TestTrackInstall::answerNotWrittenThroughALink()
{
    // A file of this user's, into which a planted link would redirect the answer.
    const QString victim = QDir::tempPath() + QStringLiteral("/victim.txt");
    const QString planted = QDir::tempPath() + QStringLiteral("/QVK_track_install");
    QFile file(victim);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write("mine"), qint64(4));
    file.close();
    // Clears a leftover from an earlier run, since QFile::link does not replace an existing file.
    QFile::remove(planted);
    QVERIFY(QFile::link(victim, planted));

    TrackInstall tracker(QStringLiteral("Pathwell"), QStringLiteral("5.1.5.17469"), QStringLiteral("en_US"),
                         WindowsName, QStringLiteral("unknown"));
    // The send must still succeed with the link standing at the answer's name.
    QVERIFY(sendAndReceive(tracker).startsWith(QLatin1String("Origin=Pathwell&")));

    // The link stays in place and its target keeps its four bytes.
    QVERIFY(QFileInfo(planted).isSymLink());
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), QByteArray("mine"));
    const QFileInfo answer(tracker.answerFile());
    QVERIFY(!answer.isSymLink());
    // The answer is owned by this user, in a folder of this user's own that is no link and that
    // neither group nor others may write.
    QCOMPARE(answer.ownerId(), ::geteuid());
    const QFileInfo folder(answer.path());
    QVERIFY(!folder.isSymLink());
    QCOMPARE(folder.ownerId(), ::geteuid());
    QCOMPARE(folder.permissions() & (QFile::WriteGroup | QFile::WriteOther), QFile::Permissions());
}

QTEST_MAIN(TestTrackInstall)
#include "tst_trackinstall.moc"
