// The setup's modal message boxes: the default-button rule and the answers, driven
// with real key presses, clicks and the window system's close.

#include "messageboxhelpers.h"

#include <QAbstractButton>
#include <QPushButton>

#include "nextmodal.h"

namespace {

// Tests the message-box helpers by handing onNextModal a handler before each helper call, so that
// the box the helper shows is inspected and then answered with a real key press, mouse click or
// title-bar close. The handler only records what the box shows (default button, icon, title, text,
// parent, buttons) into locals captured by reference, and the QCOMPARE checks on those locals run
// only after the helper has returned its answer. The Action values and the int columns let each
// data row pick both the answer and the expected result, including the default-button rule of
// showMessageBox.
enum Action { PressEnter, PressEscape, CloseWindow };

// Turns a data-row action into real input on the box: Return, Escape, or the window system's close
// through closeFromTitleBar. It takes an int so the int "action" column can be passed straight in;
// a value outside Action does nothing.
void answer(QMessageBox *box, int action)
{
    switch (action) {
    case PressEnter: pressKey(box, Qt::Key_Return); break;
    case PressEscape: pressKey(box, Qt::Key_Escape); break;
    case CloseWindow: closeFromTitleBar(box); break;
    }
}

} // namespace

class TestMessageBoxHelpers : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void defaultButton_data();
    void defaultButton();
    void iconTitleAndText_data();
    void iconTitleAndText();
    void withButton_data();
    void withButton();
};

void TestMessageBoxHelpers::initTestCase()
{
    // A fixed font keeps the boxes' layout independent of the machine's default font.
    QApplication::setFont(QFont(QStringLiteral("DejaVu Sans"), 10));
}

// Each row gives the button flags, the default passed to the helper (NoButton for none), the
// default the box is expected to show (NoButton, that is 0, for none), how it is answered, and the
// value the helper must return.
void TestMessageBoxHelpers::defaultButton_data()
{
    QTest::addColumn<int>("buttons");
    QTest::addColumn<int>("defaultButton");
    QTest::addColumn<int>("expectedDefault");
    QTest::addColumn<int>("action");
    QTest::addColumn<int>("expectedResult");

    QTest::newRow("Ok only: Ok is the default") << int(QMessageBox::Ok) << int(QMessageBox::NoButton)
                                                << int(QMessageBox::Ok) << int(PressEnter) << int(QMessageBox::Ok);
    QTest::newRow("Close only: Close is the default")
        << int(QMessageBox::Close) << int(QMessageBox::NoButton) << int(QMessageBox::Close) << int(PressEnter)
        << int(QMessageBox::Close);
    // With no default named, the flag with the lowest value becomes the default: Yes is 0x4000 and
    // No is 0x10000 in Qt, so Enter answers Yes.
    QTest::newRow("Yes No without default: the lowest flag")
        << int(QMessageBox::Yes | QMessageBox::No) << int(QMessageBox::NoButton) << int(QMessageBox::Yes)
        << int(PressEnter) << int(QMessageBox::Yes);
    QTest::newRow("Yes No with No as default")
        << int(QMessageBox::Yes | QMessageBox::No) << int(QMessageBox::No) << int(QMessageBox::No)
        << int(PressEnter) << int(QMessageBox::No);
    // Retry (0x80000) is below Cancel (0x400000), so Retry becomes the default even though Cancel
    // is the rejecting button.
    QTest::newRow("Retry and Cancel: the lower flag, whatever its role")
        << int(QMessageBox::Cancel | QMessageBox::Retry) << int(QMessageBox::NoButton) << int(QMessageBox::Retry)
        << int(PressEnter) << int(QMessageBox::Retry);
    // A named default that is not among the buttons gives no default at all rather than the lowest
    // flag, so the box is answered with Escape, which returns Cancel.
    QTest::newRow("default not among the buttons: none")
        << int(QMessageBox::Ok | QMessageBox::Cancel) << int(QMessageBox::Retry) << int(QMessageBox::NoButton)
        << int(PressEscape) << int(QMessageBox::Cancel);
    // Ok is still the default here, but closing the window answers Cancel, not the default.
    QTest::newRow("closed from the title bar") << int(QMessageBox::Ok | QMessageBox::Cancel)
                                               << int(QMessageBox::NoButton) << int(QMessageBox::Ok)
                                               << int(CloseWindow) << int(QMessageBox::Cancel);
}

void TestMessageBoxHelpers::defaultButton()
{
    QFETCH(int, buttons);
    QFETCH(int, defaultButton);
    QFETCH(int, expectedDefault);
    QFETCH(int, action);
    QFETCH(int, expectedResult);

    // -1 stays if the handler never runs, which fails distinctly from 0 ("no default shown").
    int shownDefault = -1;
    onNextModal<QMessageBox>([&](QMessageBox *box) {
        // The default is read back as its standard-button value, with 0 when the box has none, so
        // it compares with the NoButton entries of the data.
        shownDefault = box->defaultButton() ? int(box->standardButton(box->defaultButton())) : 0;
        answer(box, action);
    });
    const int result = showMessageBox(nullptr, QMessageBox::Information, QStringLiteral("Title"),
                                      QStringLiteral("Text"), QMessageBox::StandardButtons(buttons),
                                      QMessageBox::StandardButton(defaultButton));
    QCOMPARE(shownDefault, expectedDefault);
    QCOMPARE(result, expectedResult);
}

void TestMessageBoxHelpers::iconTitleAndText_data()
{
    // "function" picks which of the two helpers is called; "icon" is the icon that helper must put
    // on the box.
    QTest::addColumn<QString>("function");
    QTest::addColumn<int>("icon");
    QTest::newRow("showWarning") << "showWarning" << int(QMessageBox::Warning);
    QTest::newRow("showCritical") << "showCritical" << int(QMessageBox::Critical);
}

void TestMessageBoxHelpers::iconTitleAndText()
{
    QFETCH(QString, function);
    QFETCH(int, icon);

    // A shown parent lets the test check that the box is parented to the widget passed to the
    // helper.
    QWidget parent;
    parent.show();
    int shownIcon = -1;
    QString title, text;
    QWidget *shownParent = nullptr;
    QStringList captions;
    onNextModal<QMessageBox>([&](QMessageBox *box) {
        shownIcon = box->icon();
        title = box->windowTitle();
        text = box->text();
        shownParent = box->parentWidget();
        for (QAbstractButton *b : box->buttons())
            captions << b->text();
        // The box is answered with a click on Ok, which must also be its only button.
        QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton);
    });
    const QString expectedTitle = QStringLiteral("Quenlo Warning");
    const QString expectedText = QStringLiteral("Download not completed.");
    // Both helpers take the same parent, title and text, so only the icon differs between the
    // rows.
    const auto result = function == "showWarning" ? showWarning(&parent, expectedTitle, expectedText)
                                                  : showCritical(&parent, expectedTitle, expectedText);
    QCOMPARE(result, QMessageBox::Ok);
    QCOMPARE(shownIcon, icon);
    QCOMPARE(title, expectedTitle);
    QCOMPARE(text, expectedText);
    QCOMPARE(shownParent, &parent);
    // Exactly one button, Ok, is expected on a warning or critical box.
    QCOMPARE(captions.size(), 1);
}

void TestMessageBoxHelpers::withButton_data()
{
    QTest::addColumn<int>("defaultButton");
    QTest::addColumn<QString>("expectedDefault");
    QTest::addColumn<int>("action");  // -1: click the own button
    QTest::addColumn<int>("expectedResult");

    // own is the caption of the extra button that showMessageBoxWithButton adds next to the
    // standard Cancel.
    const QString own = QStringLiteral("Uninstall now");
    const QString cancel = QStringLiteral("Cancel");
    // Clicking the own button returns NoButton, since that button has no standard value.
    QTest::newRow("own button clicked") << int(QMessageBox::Cancel) << cancel << -1 << int(QMessageBox::NoButton);
    QTest::newRow("Enter on the default Cancel") << int(QMessageBox::Cancel) << cancel << int(PressEnter)
                                                 << int(QMessageBox::Cancel);
    QTest::newRow("Escape") << int(QMessageBox::Cancel) << cancel << int(PressEscape) << int(QMessageBox::Cancel);
    QTest::newRow("title-bar close") << int(QMessageBox::Cancel) << cancel << int(CloseWindow)
                                     << int(QMessageBox::Cancel);
    // When no default is named, the own button becomes the default, so Enter also returns
    // NoButton.
    QTest::newRow("no default named: own button") << int(QMessageBox::NoButton) << own << int(PressEnter)
                                                  << int(QMessageBox::NoButton);
}

void TestMessageBoxHelpers::withButton()
{
    QFETCH(int, defaultButton);
    QFETCH(QString, expectedDefault);
    QFETCH(int, action);
    QFETCH(int, expectedResult);

    QString shownDefault;
    int buttonCount = 0;
    onNextModal<QMessageBox>([&](QMessageBox *box) {
        // The default is compared by caption, because the own button has no standard-button value
        // to compare.
        shownDefault = box->defaultButton() ? box->defaultButton()->text() : QString();
        buttonCount = box->buttons().size();
        // For action -1 the own button is found among the box's buttons by its caption and
        // clicked.
        if (action == -1) {
            for (QAbstractButton *b : box->buttons())
                if (b->text() == QLatin1String("Uninstall now"))
                    QTest::mouseClick(b, Qt::LeftButton);
        } else {
            answer(box, action);
        }
    });
    const int result = showMessageBoxWithButton(nullptr, QMessageBox::Question, QStringLiteral("Quenlo"),
                                                QStringLiteral("Another edition is installed."),
                                                QStringLiteral("Uninstall now"), QMessageBox::YesRole,
                                                QMessageBox::Cancel, QMessageBox::StandardButton(defaultButton));
    // The box must hold exactly the own button and Cancel.
    QCOMPARE(buttonCount, 2);
    QCOMPARE(shownDefault, expectedDefault);
    QCOMPARE(result, expectedResult);
}

QTEST_MAIN(TestMessageBoxHelpers)
#include "tst_messageboxhelpers.moc"
