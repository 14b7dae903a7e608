/*
 * Checks the screen-size part of WinTools::CheckRequirements on the real primary screen. Each data
 * row fits one of two screen sizes, and the row that does not match the current screen is skipped.
 * 1022 x 766 passes with no warnings, while 1021 x 768 gets the "NoScreenRes" warning even though
 * it is taller. In neither case are any errors expected.
 */
#include "testmachine.h"
#include "wintools.h"

#include <QGuiApplication>
#include <QScreen>
#include <QtTest>

// Runs on real X screens of 1022 x 766 and 1021 x 768 pixels (one registration each);
// each run checks the row of its screen.
class TestRequirements : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void screenLimit_data();
    void screenLimit();

private:
    // Primary screen size, read once in initTestCase and used to choose which row runs.
    QSize screen;
};

void TestRequirements::initTestCase()
{
    QVERIFY(QGuiApplication::primaryScreen());
    screen = QGuiApplication::primaryScreen()->geometry().size();
    QVERIFY2(screen == QSize(1022, 766) || screen == QSize(1021, 768),
             qPrintable(QString("unexpected screen %1 x %2").arg(screen.width()).arg(screen.height())));
    // 1073741824 bytes is 1 GiB of memory, with direct administrator rights. Under this profile
    // the test expects no errors from either screen.
    QVERIFY(setMachineProfile("[Memory]\nTotalPhysical=1073741824\n[User]\nAdministrator=direct\n"));
}

void TestRequirements::screenLimit_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QStringList>("warnings");

    QTest::newRow("1022 x 766 passes") << QSize(1022, 766) << QStringList();
    QTest::newRow("1021 x 768 warns") << QSize(1021, 768) << QStringList({"NoScreenRes"});
}

void TestRequirements::screenLimit()
{
    QFETCH(QSize, size);
    QFETCH(QStringList, warnings);
    if (size != screen)
        QSKIP("another screen size");

    QStringList foundErrors;
    QStringList foundWarnings;
    // The return value must be true exactly when the row expects no warnings.
    QCOMPARE(WinTools::CheckRequirements(&foundErrors, &foundWarnings), warnings.isEmpty());
    QCOMPARE(foundErrors, QStringList());
    QCOMPARE(foundWarnings, warnings);
}

QTEST_MAIN(TestRequirements)
#include "tst_requirements.moc"
