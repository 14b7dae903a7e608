// What a response's headers tell of the server's file, read from raw header pairs
// alone: sizes of any width, the ETag forms that give an MD5 (weak ones too), the
// server's time.

#include "dmfileheaders.h"

#include <QtTest>

typedef QList<QPair<QByteArray, QByteArray>> Headers;
Q_DECLARE_METATYPE(Headers)

class tst_DMFileHeaders : public QObject
{
    Q_OBJECT

private slots:
    void parse_data();
    void parse();
};

void tst_DMFileHeaders::parse_data()
{
    QTest::addColumn<Headers>("headers");
    QTest::addColumn<qint64>("size");
    QTest::addColumn<QString>("md5");
    QTest::addColumn<bool>("md5Counts");

    const QByteArray hex = "0123456789abcdef0123456789abcdef";
    const auto h = [](const char *name, const QByteArray &value) { return qMakePair(QByteArray(name), value); };

    QTest::newRow("md5:size") << Headers{h("Content-Length", "40000"), h("ETag", '"' + hex + ":40000\"")}
                              << qint64(40000) << QString(hex) << true;
    QTest::newRow("weak md5:size") << Headers{h("ETag", "W/\"" + hex + ":40000\"")} << qint64(0) << QString(hex)
                                   << true;
    QTest::newRow("weak bare md5, AmazonS3") << Headers{h("ETag", "W/\"" + hex + '"'), h("Server", "AmazonS3")}
                                             << qint64(0) << QString(hex) << true;
    QTest::newRow("weak nginx form") << Headers{h("ETag", "W/\"6b1d7cb4-186a0\"")} << qint64(0)
                                     << QString("6b1d7cb4-186a0") << false;
    QTest::newRow("3,000,000,000") << Headers{h("Content-Length", "3000000000")} << qint64(3000000000LL)
                                   << QString() << false;
    QTest::newRow("does not fit 64 bits") << Headers{h("Content-Length", "99999999999999999999")} << qint64(0)
                                          << QString() << false;
    QTest::newRow("negative") << Headers{h("Content-Length", "-5")} << qint64(0) << QString() << false;
    QTest::newRow("not a number") << Headers{h("Content-Length", "12abc")} << qint64(0) << QString() << false;
    QTest::newRow("name in lower case") << Headers{h("content-length", "12")} << qint64(0) << QString() << false;
    QTest::newRow("the later of two wins") << Headers{h("Content-Length", "1"), h("Content-Length", "2")}
                                           << qint64(2) << QString() << false;
}

void tst_DMFileHeaders::parse()
{
    QFETCH(Headers, headers);
    QFETCH(qint64, size);
    QFETCH(QString, md5);
    QFETCH(bool, md5Counts);

    headers << qMakePair(QByteArray("Last-Modified"), QByteArray("Sat, 12 Dec 2026 16:56:20 GMT"));
    const DMFileHeaders parsed = DMFileHeaders::parse(headers);
    QCOMPARE(parsed.size, size);
    QCOMPARE(parsed.md5, md5);
    QCOMPARE(!parsed.md5Unusable, md5Counts);
    QCOMPARE(parsed.lastModified, QDateTime(QDate(2026, 12, 12), QTime(16, 56, 20), Qt::UTC));
    QCOMPARE(parsed.lastModifiedValue, QByteArray("Sat, 12 Dec 2026 16:56:20 GMT"));
}

QTEST_GUILESS_MAIN(tst_DMFileHeaders)
#include "tst_dmfileheaders.moc"
