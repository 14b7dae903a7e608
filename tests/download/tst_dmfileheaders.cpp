// What a response's headers tell of the server's file, read from raw header pairs
// alone: sizes of any width, the ETag forms that give an MD5 (weak ones too), the
// server's time, and the bytes a partial answer says it carries.

#include "dmfileheaders.h"

#include <QtTest>

// Runs three table-driven QtTest cases that pass lists of name/value header pairs to
// DMFileHeaders::parse and compare the fields it fills. parse adds one fixed Last-Modified pair to
// every row, so each row also checks the two date fields. namesInAnyCase parses one answer twice,
// once as sent and once with its names rewritten, then compares the two results field by field.
// contentRange checks rangeFirst, rangeLast and rangeLength, where -1 means the field was not
// read.
typedef QList<QPair<QByteArray, QByteArray>> Headers;
// Lets QTest::addColumn<Headers> and QFETCH carry a whole header list through a QVariant in the
// test table.
Q_DECLARE_METATYPE(Headers)

class tst_DMFileHeaders : public QObject
{
    Q_OBJECT

private slots:
    void parse_data();
    void parse();
    void namesInAnyCase_data();
    void namesInAnyCase();
    void contentRange_data();
    void contentRange();
};

void tst_DMFileHeaders::parse_data()
{
    QTest::addColumn<Headers>("headers");
    QTest::addColumn<qint64>("size");
    QTest::addColumn<bool>("stated");
    QTest::addColumn<QString>("md5");
    QTest::addColumn<bool>("md5Counts");

    // Thirty-two hex digits, the length of an MD5 written in hex; the ETag rows below reuse it.
    const QByteArray hex = "0123456789abcdef0123456789abcdef";
    // Turns a C-string name and a byte-array value into one header pair.
    const auto h = [](const char *name, const QByteArray &value) { return qMakePair(QByteArray(name), value); };

    // A strong ETag of the form "<md5>:<size>" next to a Content-Length: the md5 is the part
    // before the colon and is usable.
    QTest::newRow("md5:size") << Headers{h("Content-Length", "40000"), h("ETag", '"' + hex + ":40000\"")}
                              << qint64(40000) << true << QString(hex) << true;
    // With no Content-Length, the size inside a weak ETag is not taken as the size: size stays 0
    // and is not stated, while the md5 is still read and usable.
    QTest::newRow("weak md5:size") << Headers{h("ETag", "W/\"" + hex + ":40000\"")} << qint64(0) << false << QString(hex)
                                   << true;
    QTest::newRow("weak bare md5, AmazonS3") << Headers{h("ETag", "W/\"" + hex + '"'), h("Server", "AmazonS3")}
                                             << qint64(0) << false << QString(hex) << true;
    // The whole quoted value lands in md5 unchanged, but md5Unusable is set, so this column is
    // false.
    QTest::newRow("weak nginx form") << Headers{h("ETag", "W/\"6b1d7cb4-186a0\"")} << qint64(0) << false
                                     << QString("6b1d7cb4-186a0") << false;
    // 3,000,000,000 is above 2,147,483,647, so this row fails if the length passes through a
    // signed 32-bit value.
    QTest::newRow("3,000,000,000") << Headers{h("Content-Length", "3000000000")} << qint64(3000000000LL) << true
                                   << QString() << false;
    // Twenty digits exceed the largest qint64 (nineteen digits), so the value is rejected outright
    // rather than wrapped or clipped.
    QTest::newRow("does not fit 64 bits") << Headers{h("Content-Length", "99999999999999999999")} << qint64(0) << false
                                          << QString() << false;
    // A stated 0 is a length (an empty file), unlike a missing or unreadable one.
    QTest::newRow("zero") << Headers{h("Content-Length", "0")} << qint64(0) << true << QString() << false;
    QTest::newRow("negative") << Headers{h("Content-Length", "-5")} << qint64(0) << false << QString() << false;
    // Trailing text rejects the whole value; the leading "12" is not kept.
    QTest::newRow("not a number") << Headers{h("Content-Length", "12abc")} << qint64(0) << false << QString() << false;
    QTest::newRow("name in lower case") << Headers{h("content-length", "12")} << qint64(12) << true << QString() << false;
    // Duplicate names: the value seen later in the list replaces the earlier one.
    QTest::newRow("the later of two wins") << Headers{h("Content-Length", "1"), h("Content-Length", "2")}
                                           << qint64(2) << true << QString() << false;
}

void tst_DMFileHeaders::parse()
{
    QFETCH(Headers, headers);
    QFETCH(qint64, size);
    QFETCH(bool, stated);
    QFETCH(QString, md5);
    QFETCH(bool, md5Counts);

    // Appended after the row's own headers; no row carries a Last-Modified of its own.
    headers << qMakePair(QByteArray("Last-Modified"), QByteArray("Sat, 12 Dec 2026 16:56:20 GMT"));
    const DMFileHeaders parsed = DMFileHeaders::parse(headers);
    QCOMPARE(parsed.size, size);
    QCOMPARE(parsed.sizeStated, stated);
    QCOMPARE(parsed.md5, md5);
    // The table stores whether the md5 counts, so it is compared with the negation of md5Unusable.
    QCOMPARE(!parsed.md5Unusable, md5Counts);
    QCOMPARE(parsed.lastModified, QDateTime(QDate(2026, 12, 12), QTime(16, 56, 20), Qt::UTC));
    // Besides the parsed time, the raw header value is kept byte for byte.
    QCOMPARE(parsed.lastModifiedValue, QByteArray("Sat, 12 Dec 2026 16:56:20 GMT"));
}

// Every header the engine reads is found whatever the letter case of its name: the
// same answer, its names written in another case, reads the same.
void tst_DMFileHeaders::namesInAnyCase_data()
{
    // Chooses whether the header names are rewritten in lower or upper case.
    QTest::addColumn<QString>("letterCase");
    QTest::newRow("lower case") << "lower";
    QTest::newRow("upper case") << "upper";
}

void tst_DMFileHeaders::namesInAnyCase()
{
    QFETCH(QString, letterCase);

    const QByteArray hex = "0123456789abcdef0123456789abcdef";
    Headers headers{{"Content-Length", "40000"},
                    {"ETag", '"' + hex + '"'},
                    {"Server", "AmazonS3"},
                    {"Last-Modified", "Sat, 12 Dec 2026 16:56:20 GMT"},
                    {"Content-Range", "bytes 100-39999/40000"}};
    // This first parse, with names as sent, is the reference that the renamed parse must match.
    const DMFileHeaders asSent = DMFileHeaders::parse(headers);
    // Only the names change; the values stay untouched.
    for (auto &header : headers)
        header.first = letterCase == "lower" ? header.first.toLower() : header.first.toUpper();
    const DMFileHeaders parsed = DMFileHeaders::parse(headers);

    QCOMPARE(parsed.size, qint64(40000));
    QCOMPARE(parsed.md5, QString(hex));
    QVERIFY(!parsed.md5Unusable);
    QVERIFY(parsed.lastModified.isValid());
    QCOMPARE(parsed.rangeFirst, qint64(100));
    QCOMPARE(parsed.size, asSent.size);
    QCOMPARE(parsed.etagValue, asSent.etagValue);
    QCOMPARE(parsed.md5, asSent.md5);
    QCOMPARE(parsed.lastModified, asSent.lastModified);
    QCOMPARE(parsed.lastModifiedValue, asSent.lastModifiedValue);
    QCOMPARE(parsed.rangeLength, asSent.rangeLength);
}

void tst_DMFileHeaders::contentRange_data()
{
    QTest::addColumn<Headers>("headers");
    QTest::addColumn<qint64>("first");
    QTest::addColumn<qint64>("last");
    QTest::addColumn<qint64>("length");

    // Builds a list holding just one Content-Range pair.
    const auto range = [](const char *value) { return Headers{qMakePair(QByteArray("Content-Range"), QByteArray(value))}; };
    QTest::newRow("a part") << range("bytes 1000-4999/5000") << qint64(1000) << qint64(4999) << qint64(5000);
    // A "*" complete length gives -1 for the length while first and last are still read.
    QTest::newRow("complete length unknown") << range("bytes 0-9/*") << qint64(0) << qint64(9) << qint64(-1);
    // The unsatisfied form carries no byte range, only the complete length.
    QTest::newRow("416: no range, a length") << range("bytes */5000") << qint64(-1) << qint64(-1) << qint64(5000);
    // Every value here is above 2^32, so all three need 64-bit parsing.
    QTest::newRow("past 4 GiB") << range("bytes 4294967296-4294967305/5000000000") << qint64(4294967296LL)
                                << qint64(4294967305LL) << qint64(5000000000LL);
    QTest::newRow("name in lower case") << Headers{qMakePair(QByteArray("content-range"), QByteArray("bytes 5-9/10"))}
                                        << qint64(5) << qint64(9) << qint64(10);
    // first() takes the single pair out of each one-pair list.
    QTest::newRow("the later of two wins") << Headers{range("bytes 0-9/10").first(), range("bytes 2-9/10").first()}
                                           << qint64(2) << qint64(9) << qint64(10);
    QTest::newRow("none") << Headers() << qint64(-1) << qint64(-1) << qint64(-1);

    // Malformed: nothing is read.
    QTest::newRow("last before first") << range("bytes 9-5/10") << qint64(-1) << qint64(-1) << qint64(-1);
    // Ten bytes have indexes 0 to 9, so a last byte of 10 is out of range.
    QTest::newRow("last past the complete length") << range("bytes 0-10/10") << qint64(-1) << qint64(-1) << qint64(-1);
    QTest::newRow("other unit") << range("items 0-9/10") << qint64(-1) << qint64(-1) << qint64(-1);
    QTest::newRow("no complete length") << range("bytes 0-9") << qint64(-1) << qint64(-1) << qint64(-1);
    QTest::newRow("no last byte") << range("bytes 5-/10") << qint64(-1) << qint64(-1) << qint64(-1);
    QTest::newRow("signed first byte") << range("bytes +5-9/10") << qint64(-1) << qint64(-1) << qint64(-1);
    QTest::newRow("negative first byte") << range("bytes -5-9/10") << qint64(-1) << qint64(-1) << qint64(-1);
    QTest::newRow("text after the length") << range("bytes 0-9/10x") << qint64(-1) << qint64(-1) << qint64(-1);
    // The last byte does not fit in 64 bits, so the first byte is dropped as well.
    QTest::newRow("does not fit 64 bits") << range("bytes 0-99999999999999999999/*") << qint64(-1) << qint64(-1)
                                          << qint64(-1);
    // The later, malformed header replaces the valid one, leaving all three fields at -1.
    QTest::newRow("a later malformed one") << Headers{range("bytes 0-9/10").first(), range("bytes 0-9").first()}
                                           << qint64(-1) << qint64(-1) << qint64(-1);
}

void tst_DMFileHeaders::contentRange()
{
    QFETCH(Headers, headers);
    QFETCH(qint64, first);
    QFETCH(qint64, last);
    QFETCH(qint64, length);

    const DMFileHeaders parsed = DMFileHeaders::parse(headers);
    QCOMPARE(parsed.rangeFirst, first);
    QCOMPARE(parsed.rangeLast, last);
    QCOMPARE(parsed.rangeLength, length);
}

// Creates a QCoreApplication-based main, so the test runs without a GUI.
QTEST_GUILESS_MAIN(tst_DMFileHeaders)
#include "tst_dmfileheaders.moc"
