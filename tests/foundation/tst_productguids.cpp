#include "productconstants.h"
#include "productguids.h"
#include "testmachine.h"

#include <QtTest>

// Positions (1 to 12) of each getter's entry in the default, '%' and 'o' sets; 0 marks
// "UNDEFINED" for that edition. Order: shell, quill, zephy2, brio, drillo, quillJr,
// buddo, zephyVoyager, lapkin, talebook, tabbitSlate.
static const int DefaultPositions[11] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
static const int PercentPositions[11] = {1, 2, 0, 0, 0, 3, 4, 11, 5, 6, 7};
static const int OPositions[11] = {1, 2, 0, 0, 0, 3, 4, 0, 0, 0, 0};

class TestProductGuids : public QObject
{
    Q_OBJECT

private slots:
    void createdOnceWithPositiveEdition();
    void editions_data();
    void editions();
};

// Runs first: the process has no object yet.
void TestProductGuids::createdOnceWithPositiveEdition()
{
    QVERIFY(!ProductGuids::instance(0));
    QVERIFY(!ProductGuids::instance(-1));
    ProductGuids *guids = ProductGuids::instance(31);
    QVERIFY(guids);
    QCOMPARE(ProductGuids::instance(0), guids);
    QCOMPARE(ProductGuids::instance(37), guids);
    // Still the default set after the call with 37.
    QCOMPARE(guids->zephy2Guid(), PRODUCT_GUID_TABLE.at(2));

    QString copy = guids->shellGuid();
    copy[1] = 'x';
    QCOMPARE(guids->shellGuid(), PRODUCT_GUID_TABLE.at(0));
}

void TestProductGuids::editions_data()
{
    QTest::addColumn<int>("edition");
    QTest::addColumn<int>("set");

    QTest::newRow("31 default") << 31 << 0;
    QTest::newRow("1 default") << 1 << 0;
    QTest::newRow("36 default") << 36 << 0;
    QTest::newRow("37 percent") << 37 << 1;
    QTest::newRow("111 o") << 111 << 2;
}

// Each edition needs a process of its own: the object is made once per process.
void TestProductGuids::editions()
{
    QFETCH(int, edition);
    QFETCH(int, set);

    QByteArray output;
    QCOMPARE(runHelper({"guids", QString::number(edition)}, QString(), &output), 0);
    const QStringList guids = QString::fromLatin1(output).trimmed().split(' ');
    QCOMPARE(guids.size(), 11);

    const int *positions = set == 0 ? DefaultPositions : set == 1 ? PercentPositions : OPositions;
    for (int i = 0; i < 11; ++i) {
        const QString expected = positions[i] ? PRODUCT_GUID_TABLE.at(set * 12 + positions[i] - 1)
                                              : QStringLiteral("UNDEFINED");
        QCOMPARE(guids.at(i), expected);
    }
}

QTEST_GUILESS_MAIN(TestProductGuids)
#include "tst_productguids.moc"
