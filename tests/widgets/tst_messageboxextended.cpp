// The extended message box with the program's own resources: its buttons, how it
// ends (clicks, Escape, the title-bar close, the countdown), its texts, its optional
// parts, its placement and its look.

#include "messageboxextended.h"
#include "nextmodal.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpacerItem>
#include <QStyle>
#include <QTemporaryDir>

namespace {

// Finds every QPushButton below the box, however deeply nested, so the counts include any push
// button the box makes.
QList<QPushButton *> boxButtons(const MessageBoxExtended &box)
{
    return box.findChildren<QPushButton *>();
}

// Returns the first button whose caption matches exactly, or nullptr; the box's own captions are
// used, such as the upper-case YES and NO.
QPushButton *buttonWithText(const MessageBoxExtended &box, const QString &text)
{
    for (QPushButton *b : boxButtons(box))
        if (b->text() == text)
            return b;
    return nullptr;
}

// Finds a label from the box's form by its object name.
QLabel *label(const MessageBoxExtended &box, const char *name)
{
    return box.findChild<QLabel *>(QLatin1String(name));
}

// Sets up a message with no icon and the last flag false; key is the don't-show-again key (empty
// hides the check box, see dontShowAgain) and autoClose starts the countdown.
void setupSimple(MessageBoxExtended &box, QMessageBox::StandardButtons buttons, const QString &key = QString(),
                 bool autoClose = false)
{
    box.setupMessage(QStringLiteral("Message"), buttons, QMessageBox::NoIcon, autoClose, key, false);
}

// The two ways the endings test tries to end a box without clicking a button.
enum Ending { PressEscape, TitleBarClose };

} // namespace

class TestMessageBoxExtended : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void clickNoReturnsNo();
    void buttonTable_data();
    void buttonTable();
    void buttonsOfAllBitsInOneBox();
    void endings_data();
    void endings();
    void noButtonsAutoCloseEndsAfterTenSeconds();
    void answeredBoxKeepsItsAnswer();
    void trademarkMarkup_data();
    void trademarkMarkup();
    void noticeIsModelessForTheCaller();
    void buttonTexts_data();
    void buttonTexts();
    void dontShowAgain_data();
    void dontShowAgain();
    void icon_data();
    void icon();
    void styleSheetFile();
    void placement_data();
    void placement();
    void sizeHintAddsFrameImages();
    void formLayout();
    void looksRight();
};

void TestMessageBoxExtended::initTestCase()
{
    QFont font(QStringLiteral("DejaVu Sans"));
    // A fixed pixel-size font keeps the layout geometry and the screenshots the same from run to
    // run.
    font.setPixelSize(13);
    QApplication::setFont(font);
    // The screenshot folder is made up front, because QImage::save fails when the folder does not
    // exist.
    QVERIFY(QDir().mkpath(QStringLiteral(PATHWELL_SCREENSHOTS)));
}

void TestMessageBoxExtended::clickNoReturnsNo()
{
    MessageBoxExtended box(1);
    box.setupMessage(QStringLiteral("Do you want to continue?"), QMessageBox::Yes | QMessageBox::No,
                     QMessageBox::Question, false, QString(), false);
    QStringList captions;
    for (QPushButton *b : boxButtons(box))
        captions << b->text();
    captions.sort();
    // Yes and No come out in capitals; the list is sorted so that the order the box lays them out
    // in does not matter.
    QCOMPARE(captions, (QStringList{"NO", "YES"}));

    // The action must be armed before exec(), which blocks; its timer fires inside exec's event
    // loop and clicks NO, so exec returns the standard value of No.
    onNextModal<MessageBoxExtended>([](MessageBoxExtended *shown) {
        QTest::mouseClick(buttonWithText(*shown, QStringLiteral("NO")), Qt::LeftButton);
    });
    QCOMPARE(box.exec(), int(QMessageBox::No));
}

void TestMessageBoxExtended::buttonTable_data()
{
    QTest::addColumn<int>("value");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<int>("role");
    QTest::addColumn<QString>("objectName");

    const auto row = [](const char *name, int value, const char *caption, QDialogButtonBox::ButtonRole role,
                        const char *objectName) {
        QTest::newRow(name) << value << QString::fromLatin1(caption) << int(role) << QString::fromLatin1(objectName);
    };
    // Each standard button gets a fixed caption, role and object name; an empty objectName means
    // the box sets none, and Close is captioned EXIT.
    row("Ok", QMessageBox::Ok, "OK", QDialogButtonBox::AcceptRole, "ButtonOK");
    row("Save", QMessageBox::Save, "Save", QDialogButtonBox::AcceptRole, "");
    row("SaveAll", QMessageBox::SaveAll, "Save All", QDialogButtonBox::AcceptRole, "");
    row("Open", QMessageBox::Open, "Open", QDialogButtonBox::AcceptRole, "");
    row("Yes", QMessageBox::Yes, "YES", QDialogButtonBox::YesRole, "ButtonYes");
    row("YesToAll", QMessageBox::YesToAll, "Yes to All", QDialogButtonBox::YesRole, "");
    row("No", QMessageBox::No, "NO", QDialogButtonBox::NoRole, "ButtonNo");
    row("NoToAll", QMessageBox::NoToAll, "No to All", QDialogButtonBox::NoRole, "");
    row("Abort", QMessageBox::Abort, "Abort", QDialogButtonBox::RejectRole, "");
    row("Retry", QMessageBox::Retry, "Retry", QDialogButtonBox::AcceptRole, "ButtonRetry");
    row("Ignore", QMessageBox::Ignore, "Ignore", QDialogButtonBox::AcceptRole, "ButtonIgnore");
    row("Close", QMessageBox::Close, "EXIT", QDialogButtonBox::RejectRole, "btn_exit");
    row("Cancel", QMessageBox::Cancel, "Cancel", QDialogButtonBox::RejectRole, "ButtonCancel");
    row("Discard", QMessageBox::Discard, "Discard", QDialogButtonBox::DestructiveRole, "");
    row("Help", QMessageBox::Help, "Help", QDialogButtonBox::HelpRole, "");
    row("Apply", QMessageBox::Apply, "APPLY", QDialogButtonBox::ApplyRole, "ButtonApply");
    row("Reset", QMessageBox::Reset, "Reset", QDialogButtonBox::ResetRole, "");
    row("RestoreDefaults", QMessageBox::RestoreDefaults, "Restore Defaults", QDialogButtonBox::ResetRole, "");
}

void TestMessageBoxExtended::buttonTable()
{
    QFETCH(int, value);
    QFETCH(QString, caption);
    QFETCH(int, role);
    QFETCH(QString, objectName);

    MessageBoxExtended box(1);
    // One standard button per row, so the box must hold exactly one push button.
    setupSimple(box, QMessageBox::StandardButtons(value));
    const QList<QPushButton *> buttons = boxButtons(box);
    QCOMPARE(buttons.size(), 1);
    QPushButton *button = buttons.first();
    QCOMPARE(button->text(), caption);
    QCOMPARE(button->objectName(), objectName);
    QVERIFY(button->toolTip().isEmpty());
    auto *buttonBox = qobject_cast<QDialogButtonBox *>(button->parentWidget());
    QVERIFY(buttonBox);
    // The role is read from the QDialogButtonBox that holds the button.
    QCOMPARE(int(buttonBox->buttonRole(button)), role);
    // Every button's style sheet refers to the common button frame images.
    QVERIFY(button->styleSheet().contains(QLatin1String(":/Common/Buttons/Frame")));

    onNextModal<MessageBoxExtended>([](MessageBoxExtended *shown) {
        QTest::mouseClick(boxButtons(*shown).first(), Qt::LeftButton);
    });
    // Clicking the only button makes exec() return that button's standard value, whatever its
    // role.
    QCOMPARE(box.exec(), value);
}

void TestMessageBoxExtended::buttonsOfAllBitsInOneBox()
{
    // Bits outside the standard buttons (0x1, 0x10000000) make no button.
    MessageBoxExtended box(1);
    // 0x0FFFFC00 covers every standard-button bit from Ok (0x400) to RestoreDefaults (0x8000000),
    // 18 in all, matching the 18 rows of buttonTable.
    setupSimple(box, QMessageBox::StandardButtons(0x0FFFFC00 | 0x1 | 0x10000000));
    QCOMPARE(boxButtons(box).size(), 18);
    QVERIFY(!buttonWithText(box, QStringLiteral("???")));
}

void TestMessageBoxExtended::endings_data()
{
    QTest::addColumn<bool>("closable");
    QTest::addColumn<int>("ending");
    QTest::addColumn<int>("expected");  // -1: the box stays open

    // Escape ends the box with 0 whether or not it is closable; the title-bar close gives Close's
    // value 0x200000 when closable, with no Close button present, and is refused otherwise.
    QTest::newRow("Escape on a closable box") << true << int(PressEscape) << 0;
    QTest::newRow("Escape on a box that is not closable") << false << int(PressEscape) << 0;
    QTest::newRow("title-bar close without a Close button") << true << int(TitleBarClose) << 0x200000;
    QTest::newRow("title-bar close refused") << false << int(TitleBarClose) << -1;
}

void TestMessageBoxExtended::endings()
{
    QFETCH(bool, closable);
    QFETCH(int, ending);
    QFETCH(int, expected);

    MessageBoxExtended box(1);
    box.setClosable(closable);
    setupSimple(box, QMessageBox::Yes | QMessageBox::No);

    bool stayedOpen = false;
    // The action captures by reference; it runs inside exec() below, while these locals still
    // live.
    onNextModal<MessageBoxExtended>([&](MessageBoxExtended *shown) {
        if (ending == PressEscape)
            pressKey(shown, Qt::Key_Escape);
        else
            closeFromTitleBar(shown);
        // Read right after the key or close event, which is delivered at once; a box still open is
        // ended by the YES click, so the test does not wait for the five-second fallback.
        stayedOpen = shown->isVisible();
        if (stayedOpen)
            QTest::mouseClick(buttonWithText(*shown, QStringLiteral("YES")), Qt::LeftButton);
    });
    const int result = box.exec();
    // -1 marks the refused row: the box must have stayed open and then ended through the YES
    // click.
    if (expected == -1) {
        QVERIFY(stayedOpen);
        QCOMPARE(result, int(QMessageBox::Yes));
    } else {
        QVERIFY(!stayedOpen);
        QCOMPARE(result, expected);
    }
}

void TestMessageBoxExtended::noButtonsAutoCloseEndsAfterTenSeconds()
{
    MessageBoxExtended box(1);
    setupSimple(box, QMessageBox::NoButton, QString(), true);
    QVERIFY(boxButtons(box).isEmpty());
    // isVisibleTo checks the countdown label would show once the box does, without showing it.
    QVERIFY(label(box, "AutoClose_label")->isVisibleTo(&box));

    QElapsedTimer clock;
    clock.start();
    // A 12-second guard ends a hung box with -2; a result of 1 after at least 9.5 seconds means
    // the countdown, not the guard, ended it.
    QTimer::singleShot(12000, &box, [&box] { box.done(-2); });
    QCOMPARE(box.exec(), 1);
    QVERIFY2(clock.elapsed() >= 9500, qPrintable(QString::number(clock.elapsed())));
}

void TestMessageBoxExtended::answeredBoxKeepsItsAnswer()
{
    // A button that ends an auto-closing box stops the countdown: the box is not ended
    // a second time with 1.
    MessageBoxExtended box(1);
    setupSimple(box, QMessageBox::Ok, QString(), true);
    // The spy counts finished signals, so a second ending by the countdown would show as a count
    // of 2.
    QSignalSpy finished(&box, &QDialog::finished);
    onNextModal<MessageBoxExtended>([](MessageBoxExtended *shown) {
        QTest::mouseClick(boxButtons(*shown).first(), Qt::LeftButton);
    });
    QCOMPARE(box.exec(), int(QMessageBox::Ok));
    // Waits 11 seconds, past the ten-second countdown, and expects no further finished signal.
    QVERIFY(!finished.wait(11000));
    QCOMPARE(finished.count(), 1);
    QCOMPARE(box.result(), int(QMessageBox::Ok));
}

void TestMessageBoxExtended::trademarkMarkup_data()
{
    QTest::addColumn<QString>("call");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("shown");

    // Only the full entity with its semicolon is stripped, each time it occurs, by setupMessage
    // and setupPlainMessage; showNotice leaves the text as given.
    QTest::newRow("setupMessage removes it") << "message" << "Quenlo&#8482; Setup" << "Quenlo Setup";
    QTest::newRow("setupMessage removes every one") << "message" << "&#8482;A&#8482;&#8482;B" << "AB";
    QTest::newRow("without the semicolon it stays") << "message" << "Quenlo&#8482 Setup" << "Quenlo&#8482 Setup";
    QTest::newRow("setupPlainMessage removes it") << "plain" << "Quenlo&#8482;" << "Quenlo";
    QTest::newRow("showNotice keeps it") << "notice" << "Quenlo&#8482;" << "Quenlo&#8482;";
}

void TestMessageBoxExtended::trademarkMarkup()
{
    QFETCH(QString, call);
    QFETCH(QString, text);
    QFETCH(QString, shown);

    MessageBoxExtended box(1);
    if (call == "message")
        box.setupMessage(text, QMessageBox::Ok, QMessageBox::NoIcon, false, QString(), false);
    else if (call == "plain")
        box.setupPlainMessage(text, QMessageBox::Ok, QMessageBox::NoIcon);
    else
        box.showNotice(text);
    // The label's raw text is compared, not what it renders.
    QCOMPARE(label(box, "messageText")->text(), shown);
    // Hides the box, which showNotice leaves visible.
    box.hide();
}

void TestMessageBoxExtended::noticeIsModelessForTheCaller()
{
    MessageBoxExtended box(1);
    box.showNotice(QStringLiteral("<b>Please wait</b> while the update is prepared."));
    // The call returned: the box is shown, application-modal, without buttons.
    QVERIFY(box.isVisible());
    QCOMPARE(box.windowModality(), Qt::ApplicationModal);
    QVERIFY(boxButtons(box).isEmpty());
    QCOMPARE(label(box, "messageText")->textFormat(), Qt::RichText);
    QCOMPARE(box.windowTitle(), QStringLiteral("Quenlo"));
    // The title-bar close is refused for a notice, while Escape hides it with result 0.
    closeFromTitleBar(&box);
    QVERIFY(box.isVisible());
    pressKey(&box, Qt::Key_Escape);
    QVERIFY(!box.isVisible());
    QCOMPARE(box.result(), 0);
}

void TestMessageBoxExtended::buttonTexts_data()
{
    using Texts = QList<QPair<int, QString>>;
    QTest::addColumn<Texts>("texts");
    QTest::addColumn<QString>("yes");
    QTest::addColumn<QString>("no");

    // Only the lowest set bit of each entry counts: Yes | No renames Yes alone, and Ok | No
    // renames nothing because Ok, the lowest, is not in the box; later entries overwrite earlier
    // ones.
    QTest::newRow("several bits: only the lowest") << Texts{{QMessageBox::Yes | QMessageBox::No, "Go"}} << "Go"
                                                   << "NO";
    QTest::newRow("empty text changes nothing") << Texts{{QMessageBox::No, ""}} << "YES" << "NO";
    QTest::newRow("button not in the box") << Texts{{QMessageBox::Retry, "Again"}} << "YES" << "NO";
    // Empty texts, buttons absent from the box and non-standard bits leave the captions as they
    // were.
    QTest::newRow("no standard bit") << Texts{{0x1, "Odd"}} << "YES" << "NO";
    QTest::newRow("lowest bit not in the box: nothing") << Texts{{QMessageBox::Ok | QMessageBox::No, "Stop"}}
                                                        << "YES" << "NO";
    QTest::newRow("list order: the last wins") << Texts{{QMessageBox::Yes, "A"}, {QMessageBox::No, "N"},
                                                        {QMessageBox::Yes, "B"}}
                                               << "B" << "N";
}

void TestMessageBoxExtended::buttonTexts()
{
    using Texts = QList<QPair<int, QString>>;
    QFETCH(Texts, texts);
    QFETCH(QString, yes);
    QFETCH(QString, no);

    MessageBoxExtended box(1);
    setupSimple(box, QMessageBox::Yes | QMessageBox::No);
    box.setButtonTexts(texts);
    // The buttons are found by the object names buttonTable checks for Yes and No.
    QCOMPARE(box.findChild<QPushButton *>("ButtonYes")->text(), yes);
    QCOMPARE(box.findChild<QPushButton *>("ButtonNo")->text(), no);
}

void TestMessageBoxExtended::dontShowAgain_data()
{
    QTest::addColumn<QString>("key");
    QTest::newRow("with a key") << "InstallErrorBox";
    QTest::newRow("without a key") << "";
}

void TestMessageBoxExtended::dontShowAgain()
{
    QFETCH(QString, key);

    // Made before the tested box and set up after the tick with the same key, this box shows
    // whether a tick carries over to later boxes.
    MessageBoxExtended before(1);
    MessageBoxExtended box(2);
    setupSimple(box, QMessageBox::Ok, key);
    auto *check = box.findChild<QCheckBox *>("BitmapCheckBox_DoNotShowAgain");
    QLabel *caption = label(box, "DoNotShowAgain_label");
    QCOMPARE(check->isVisibleTo(&box), !key.isEmpty());
    QCOMPARE(caption->isVisibleTo(&box), !key.isEmpty());
    // The caption is set either way, replacing the image.
    QCOMPARE(caption->text(), QStringLiteral("Don't show this again."));
    QCOMPARE(caption->font().pixelSize(), 10);
    // The caption label holds no image.
    QVERIFY(!caption->pixmap() || caption->pixmap()->isNull());

    if (!key.isEmpty()) {
        // The bundle has no images for it: nothing is drawn, but a click still ticks it.
        box.show();
        QVERIFY(QTest::qWaitForWindowExposed(&box));
        // (6, 8) is the centre of the 12 x 17 check box.
        QTest::mouseClick(check, Qt::LeftButton, Qt::NoModifier, QPoint(6, 8));
        QVERIFY(check->isChecked());
        box.hide();
        // Nothing is kept for later boxes.
        setupSimple(before, QMessageBox::Ok, key);
        QVERIFY(!before.findChild<QCheckBox *>("BitmapCheckBox_DoNotShowAgain")->isChecked());
    }
}

void TestMessageBoxExtended::icon_data()
{
    QTest::addColumn<int>("icon");
    QTest::addColumn<bool>("shown");
    // Only NoIcon hides the icon label.
    QTest::newRow("NoIcon") << int(QMessageBox::NoIcon) << false;
    QTest::newRow("Information") << int(QMessageBox::Information) << true;
    QTest::newRow("Warning") << int(QMessageBox::Warning) << true;
    QTest::newRow("Critical") << int(QMessageBox::Critical) << true;
    QTest::newRow("Question") << int(QMessageBox::Question) << true;
}

void TestMessageBoxExtended::icon()
{
    QFETCH(int, icon);
    QFETCH(bool, shown);

    MessageBoxExtended box(1);
    box.setupMessage(QStringLiteral("Text"), QMessageBox::Ok, QMessageBox::Icon(icon), false, QString(), false);
    box.show();
    QVERIFY(QTest::qWaitForWindowExposed(&box));
    QLabel *iconLabel = label(box, "iconLabel");
    QCOMPARE(iconLabel->isVisible(), shown);
    if (shown) {
        // The icon's pixmap is no larger than the style's message-box icon size, and its left edge
        // sits at 23: the frame's 11-pixel margin plus the 12-pixel spacer.
        const int size = box.style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, &box);
        QVERIFY(iconLabel->pixmap() && !iconLabel->pixmap()->isNull());
        QVERIFY(iconLabel->pixmap()->width() <= size);
        QCOMPARE(iconLabel->geometry().left(), 11 + 12);
    }
    // The 12-pixel spacer before the icon stays: without an icon the text starts
    // after the frame's 11-pixel margin and the spacer.
    QLabel *text = label(box, "messageText");
    // With an icon, the text starts 6 pixels after the icon's right edge; geometry().right() is
    // inclusive, hence the + 1.
    const int expectedLeft = shown ? iconLabel->geometry().right() + 1 + 6 : 11 + 12;
    QCOMPARE(text->geometry().left(), expectedLeft);
}

void TestMessageBoxExtended::styleSheetFile()
{
    MessageBoxExtended box(1);
    // A missing file or an empty path leaves the style sheet empty; a readable file's contents
    // become the box's style sheet exactly as written.
    box.applyStyleSheetFile(QStringLiteral("/nonexistent/box.qss"));
    QVERIFY(box.styleSheet().isEmpty());
    box.applyStyleSheetFile(QString());
    QVERIFY(box.styleSheet().isEmpty());

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QFile file(dir.filePath("box.qss"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("QLabel { color: red; }");
    file.close();
    box.applyStyleSheetFile(file.fileName());
    QCOMPARE(box.styleSheet(), QStringLiteral("QLabel { color: red; }"));
}

void TestMessageBoxExtended::placement_data()
{
    // For a parent covering the screen the box lands at ((800 - 550) / 2, (600 - 243) / 2) = (125,
    // 178), with the 178.5 truncated.
    QTest::addColumn<QRect>("parent");
    QTest::addColumn<QPoint>("expected");

    // The box is centred at the size it has when set up (550 x 243) on the offscreen
    // screen of 800 x 600; a target beyond the screen less 50 pixels is pulled back.
    QTest::newRow("parent covering the screen") << QRect(0, 0, 800, 600) << QPoint(125, 178);
    QTest::newRow("parent near the right and bottom edges") << QRect(700, 560, 800, 600) << QPoint(475, 428);
}

void TestMessageBoxExtended::placement()
{
    QFETCH(QRect, parent);
    QFETCH(QPoint, expected);

    QWidget window;
    window.resize(parent.size());
    window.move(parent.topLeft());
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // The parent must sit where it was asked to, or the box's expected position would not follow
    // from it.
    QCOMPARE(window.pos(), parent.topLeft());

    MessageBoxExtended box(1, &window);
    setupSimple(box, QMessageBox::Ok);
    // The position is set during setup, before the box is ever shown.
    QCOMPARE(box.pos(), expected);
}

void TestMessageBoxExtended::sizeHintAddsFrameImages()
{
    MessageBoxExtended box(1);
    setupSimple(box, QMessageBox::Ok);
    QWidget *center = box.findChild<QWidget *>("centerFrame");
    // 84 and 59 are the heights of the top and bottom frame images (see frameTiling), added to the
    // centre frame's height.
    QCOMPARE(box.sizeHint(), QSize(center->width(), center->height() + 84 + 59));
    // After setup the width stays at the form's fixed 550.
    QCOMPARE(box.width(), 550);
}

void TestMessageBoxExtended::formLayout()
{
    // The background's header and footer lie under the top spacer and the button row.
    MessageBoxExtended box(1);
    // The form's own sizes before any setup: 550 x 243, a minimum height of 200 and the width held
    // at 550.
    QCOMPARE(box.size(), QSize(550, 243));
    QCOMPARE(box.minimumSize(), QSize(550, 200));
    QCOMPARE(box.maximumWidth(), 550);
    QCOMPARE(box.windowTitle(), QStringLiteral("Quenlo"));
    // A key is given, so the don't-show-again row takes part in the layout.
    setupSimple(box, QMessageBox::Ok, QStringLiteral("key"));
    box.show();
    QVERIFY(QTest::qWaitForWindowExposed(&box));

    // Maps each named child's rectangle into the box's coordinates, since the children sit in
    // nested frames.
    const auto geometryIn = [&box](const char *name) {
        QWidget *w = box.findChild<QWidget *>(QLatin1String(name));
        return QRect(w->mapTo(&box, QPoint(0, 0)), w->size());
    };
    QCOMPARE(geometryIn("backgroundFrame"), box.rect());
    // The top spacer takes the first 74 rows and the bottom frame the last 40, over the
    // background's header and footer.
    QCOMPARE(geometryIn("topSpacerFrame"), QRect(0, 0, 550, 74));
    QCOMPARE(geometryIn("centerFrame").top(), 74);
    QCOMPARE(geometryIn("bottomFrame"), QRect(0, box.height() - 40, 550, 40));
    QCOMPARE(geometryIn("BitmapCheckBox_DoNotShowAgain").size(), QSize(12, 17));
    QCOMPARE(geometryIn("DoNotShowAgain_label").width(), 123);
    QVERIFY(geometryIn("buttonFrame").right() < 550);
    // The message frame is 20 pixels narrower than the box.
    QCOMPARE(geometryIn("messageFrame").width(), 530);
}

void TestMessageBoxExtended::looksRight()
{
    MessageBoxExtended box(1);
    box.setupMessage(QStringLiteral("Quenlo&#8482; could not be installed.<br><br>The installer reported error "
                                    "1603. Please restart your computer and run Setup again."),
                     QMessageBox::Retry | QMessageBox::Close, QMessageBox::Warning, false,
                     QStringLiteral("InstallError"), false);
    box.show();
    QVERIFY(QTest::qWaitForWindowExposed(&box));
    // grab() renders the shown box, so the pixel checks below see what the screenshot saves.
    const QImage shot = box.grab().toImage();
    QVERIFY(shot.save(QStringLiteral(PATHWELL_SCREENSHOTS "/messagebox_extended.png")));

    // The header band of the dialog background is in the brand colour.
    const QColor band = shot.pixelColor(300, 20);
    // The band counts as the brand colour when its blue exceeds its red by more than 60.
    QVERIFY2(band.blue() > band.red() + 60, qPrintable(band.name()));
    // Both buttons are drawn from the style sheet's green images, with their captions.
    for (const char *caption : {"Retry", "EXIT"}) {
        QPushButton *button = buttonWithText(box, QLatin1String(caption));
        QVERIFY(button);
        // Three pixels in from the button's left edge at mid-height: a point on the face, away
        // from the caption.
        const QPoint inside = button->mapTo(&box, QPoint(3, button->height() / 2));
        const QColor face = shot.pixelColor(inside);
        QVERIFY2(face.green() > face.red() + 40 && face.green() > face.blue() + 40, qPrintable(face.name()));
        // Each button's bottom-right corner lies within the box, so no button is cut off.
        QVERIFY(box.rect().contains(button->mapTo(&box, button->rect().bottomRight())));
    }

    MessageBoxExtended plain(2);
    plain.setupPlainMessage(QStringLiteral("Quenlo is up to date."), QMessageBox::Ok, QMessageBox::Information);
    plain.show();
    QVERIFY(QTest::qWaitForWindowExposed(&plain));
    // This second box is only saved as a screenshot; no pixels are checked.
    QVERIFY(plain.grab().save(QStringLiteral(PATHWELL_SCREENSHOTS "/messagebox_plain.png")));
}

QTEST_MAIN(TestMessageBoxExtended)
#include "tst_messageboxextended.moc"
