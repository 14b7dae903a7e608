// The wizard's main window as its constructor leaves it on a clean machine: size,
// place, form, the order of the pages in the stacked widget and the first page; the
// pages' pictures decoded only for the pages shown.
// (The roads through the window are driven end to end in tests/e2e.)

#include <QGuiApplication>
#include <QLabel>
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
    void pagePictureWhenShown_data();
    void pagePictureWhenShown();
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

void TestPathwell::pagePictureWhenShown_data()
{
    QTest::addColumn<QString>("page");
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("picture");
    const auto row = [](const char *page, const char *label, const char *picture) {
        QTest::newRow(page) << QString::fromLatin1(page) << QString::fromLatin1(label) << QString::fromLatin1(picture);
    };
    row("PathwellWelcomeClass", "welcome", ":/PathwellWelcome/welcome.png");
    row("PathwellDownloadClass", "downloading", ":/PathwellDownload/downloading.png");
    row("PathwellEulaClass", "labelLicense", ":/PathwellEula/license.png");
    row("PathwellFinishClass", "label_2", ":/PathwellFinish/finish.png");
    row("PathwellErrorClass", "label_2", ":/PathwellError/error.png");
    row("PathwellSetDestClass", "labelSetDest", ":/PathwellSetDestination/destination.png");
    row("PathwellInstalledClass", "labelInstalled", ":/PathwellWelcome/up_to_date.png");
    row("PathwellInstallingClass", "Installing", ":/PathwellInstalling/installing.png");
}

// The window builds every page but decodes a page's picture only when the page first
// comes up, and the picture is there before the page is painted.
void TestPathwell::pagePictureWhenShown()
{
    QFETCH(QString, page);
    QFETCH(QString, label);
    QFETCH(QString, picture);

    Pathwell window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    auto *stack = window.findChild<QStackedWidget *>(QStringLiteral("stackedWidget"));
    QWidget *shown = stack->findChild<QWidget *>(page);
    QVERIFY(shown);
    auto *pictureLabel = shown->findChild<QLabel *>(label);
    QVERIFY(pictureLabel);
    if (stack->currentWidget() != shown) {
        QVERIFY(pictureLabel->pixmap(Qt::ReturnByValue).isNull());
        stack->setCurrentWidget(shown);
    }
    QVERIFY(pictureLabel->isVisible());
    const QImage expected = QPixmap(picture).toImage();
    QVERIFY(!expected.isNull());
    QCOMPARE(pictureLabel->pixmap(Qt::ReturnByValue).toImage(), expected);
    // The header band, where no other widget of any page lies, is painted from it.
    const QRect band(0, 0, 730, 100);
    QCOMPARE(shown->grab(band).toImage().convertToFormat(QImage::Format_RGB32),
             expected.copy(band).convertToFormat(QImage::Format_RGB32));
}

QTEST_MAIN(TestPathwell)
#include "tst_pathwell.moc"
