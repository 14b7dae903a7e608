// The wizard's main window as its constructor leaves it on a clean machine: size,
// place, form, the order of the pages in the stacked widget and the first page.
// (The roads through the window are driven end to end in tests/e2e.)

#include <QGuiApplication>
#include <QLineEdit>
#include <QRadioButton>
#include <QScreen>
#include <QStackedWidget>
#include <QStatusBar>
#include <QtTest>

#include "pathwell.h"
#include "wintools.h"

class TestPathwell : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void builtOnCleanMachine();
    void backFromDestination();
};

void TestPathwell::builtOnCleanMachine()
{
    const Qt::WindowFlags flags = Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowMinimizeButtonHint
                                  | Qt::MSWindowsFixedSizeDialogHint;
    QCOMPARE(int(flags), 0x2005100);
    Pathwell window(nullptr, flags);

    QCOMPARE(window.objectName(), QStringLiteral("PathwellClass"));
    QCOMPARE(window.size(), QSize(730, 550));
    QCOMPARE(window.minimumSize(), QSize(730, 550));
    QCOMPARE(window.maximumSize(), QSize(730, 550));
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    QVERIFY(qAbs(window.geometry().center().x() - area.center().x()) <= 1);
    QVERIFY(qAbs(window.geometry().center().y() - area.center().y()) <= 1);
    QTRY_VERIFY(!window.findChild<QStatusBar *>()); // removed, deleted later

    auto *stack = window.findChild<QStackedWidget *>(QStringLiteral("stackedWidget"));
    QStringList pages;
    for (int i = 0; i < stack->count(); ++i)
        pages << stack->widget(i)->objectName();
    QCOMPARE(pages, (QStringList{"page", "page_2", "PathwellDownloadClass", "PathwellWelcomeClass",
                                 "PathwellEulaClass", "PathwellFinishClass", "PathwellErrorClass",
                                 "PathwellSetDestClass", "PathwellInstalledClass", "PathwellInstallingClass"}));

    QCOMPARE(window.windowTitle(), QStringLiteral("Quenlo - Welcome"));
    QCOMPARE(stack->currentWidget()->objectName(), QStringLiteral("PathwellWelcomeClass"));
    auto *next = window.findChild<QPushButton *>(QStringLiteral("nextButton"));
    auto *cancel = window.findChild<QPushButton *>(QStringLiteral("cancelButton"));
    QCOMPARE(next->geometry(), QRect(460, 500, 105, 32));
    QCOMPARE(cancel->geometry(), QRect(590, 500, 105, 32));
    QVERIFY(next->isEnabled());
    QVERIFY(cancel->isEnabled());
    QVERIFY(next->isDefault());
    QVERIFY(!window.isLocalInstall());
    QCOMPARE(window.deviceName(), QStringLiteral("Tabbit"));
    QVERIFY(window.installLocation().isEmpty());
    QVERIFY(!window.isMainAppInstalled());
}

// The slots that no signal reaches still work through the meta-object: back from the
// destination page restores a usable path and the refused licence.
void TestPathwell::backFromDestination()
{
    Pathwell window;
    window.show();
    auto *next = window.findChild<QPushButton *>(QStringLiteral("nextButton"));
    auto *stack = window.findChild<QStackedWidget *>(QStringLiteral("stackedWidget"));
    QTest::mouseClick(next, Qt::LeftButton);
    QCOMPARE(stack->currentWidget()->objectName(), QStringLiteral("PathwellEulaClass"));
    QVERIFY(!next->isEnabled());
    QTest::mouseClick(window.findChild<QRadioButton *>(QStringLiteral("radioButtonAccept")), Qt::LeftButton);
    QVERIFY(next->isEnabled());
    QTest::mouseClick(next, Qt::LeftButton);
    QCOMPARE(window.windowTitle(), QStringLiteral("Quenlo - Set Destination Folder"));

    QVERIFY(QMetaObject::invokeMethod(&window, "enableNextButton"));
    QVERIFY(next->isEnabled());
    auto *path = window.findChild<QLineEdit *>(QStringLiteral("editPath"));
    path->setText(QStringLiteral("/no/such/folder"));
    QVERIFY(QMetaObject::invokeMethod(&window, "on_backButton_clicked"));
    QCOMPARE(window.windowTitle(), QStringLiteral("Quenlo - License Agreement"));
    QCOMPARE(stack->currentWidget()->objectName(), QStringLiteral("PathwellEulaClass"));
    QCOMPARE(path->text(), WinTools::DefaultInstallRoot()); // no install location registered
    QVERIFY(window.findChild<QRadioButton *>(QStringLiteral("radioButtonNotAccept"))->isChecked());
    QVERIFY(!next->isEnabled());

    QVERIFY(QMetaObject::invokeMethod(&window, "on_backButton_clicked")); // only on the destination page
    QCOMPARE(window.windowTitle(), QStringLiteral("Quenlo - License Agreement"));
}

QTEST_MAIN(TestPathwell)
#include "tst_pathwell.moc"
