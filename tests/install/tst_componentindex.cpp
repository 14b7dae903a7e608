// The first entry of a GUID in a component list, found without a walk: the same entry
// a walk from the front finds, also when a GUID is listed more than once.

#include <QtTest>

#include "componentindex.h"
#include "versioncomponenttestaccess.h"

class TestComponentIndex : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void firstOf_data();
    void firstOf();
};

void TestComponentIndex::firstOf_data()
{
    QTest::addColumn<QStringList>("guids");
    QTest::addColumn<QString>("guid");
    QTest::addColumn<int>("position");

    const QStringList guids{"{A}", "{B}", "{a}", "{B}", "", "{C}", ""};
    QTest::newRow("single") << guids << "{C}" << 5;
    QTest::newRow("listed twice: the first") << guids << "{B}" << 1;
    QTest::newRow("letter case counts") << guids << "{a}" << 2;
    QTest::newRow("no GUID is a GUID too") << guids << "" << 4;
    QTest::newRow("missing") << guids << "{D}" << -1;
    QTest::newRow("empty list") << QStringList() << "{A}" << -1;
}

void TestComponentIndex::firstOf()
{
    QFETCH(QStringList, guids);
    QFETCH(QString, guid);
    QFETCH(int, position);

    QList<VersionComponent> list;
    for (int i = 0; i < guids.size(); ++i)
        list << VersionComponentTestAccess::make(QStringLiteral("guid=%1|version=1.0.0.%2").arg(guids.at(i)).arg(i));
    QCOMPARE(ComponentIndex(list).firstOf(guid), position);
}

QTEST_GUILESS_MAIN(TestComponentIndex)
#include "tst_componentindex.moc"
