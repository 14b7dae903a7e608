/*
 * Builds a message dialog from a designer form: a setup method fills in the text, icon, an
 * optional don't-show-again check box, an optional ten-second auto-close countdown and a row of
 * standard buttons. Each button is registered in a button group under its
 * QMessageBox::StandardButton value, so a click ends the dialog with that value as its result. The
 * countdown ends it with 1, and closing the window ends it with QMessageBox::Close unless the box
 * was made unclosable. The window height is the form's centre frame plus the top and bottom
 * images.
 */
#include "messageboxextended.h"
#include "ui_messageboxextended.h"

#include "utilities.h"

#include <QButtonGroup>
#include <QCloseEvent>
#include <QPushButton>
#include <QStyle>
#include <QTimer>

namespace {

// Qt's standard buttons are single bits from Ok up to RestoreDefaults, so doubling a bit from the
// first to the last visits each one.
const int firstStandardButton = QMessageBox::Ok;                // 0x400
const int lastStandardButton = QMessageBox::RestoreDefaults;    // 0x8000000
// The countdown starts at this value and goes down by one each second; the box ends when it
// reaches 0.
const int countdownSeconds = 10;

} // namespace

MessageBoxExtended::MessageBoxExtended(const int &messageId, QWidget *parent)
    : QDialog(parent, Qt::WindowTitleHint | Qt::MSWindowsFixedSizeDialogHint)
    , ui(new Ui::MessageBoxExtendedClass)
    , parentWidget(parent)
    , messageId(messageId)
{
    ui->setupUi(this);

    // The timer has no parent; the destructor deletes it.
    autoCloseTimer = new QTimer();
    autoCloseTimer->setInterval(1000);
    connect(autoCloseTimer, &QTimer::timeout, this, &MessageBoxExtended::onAutoCloseTimerTimeout);
    connect(ui->messageText, &QLabel::linkActivated, this, &MessageBoxExtended::onLinkClicked);
    closable = true;
    topImage = QPixmap(QStringLiteral(":/MessageBoxTopImg"));
    bottomImage = QPixmap(QStringLiteral(":/MessageBoxBotImg"));
}

MessageBoxExtended::~MessageBoxExtended()
{
    delete autoCloseTimer;
    delete buttonGroup;
    delete ui;
}

void MessageBoxExtended::setClosable(bool closable)
{
    this->closable = closable;
}

// Example: a 400 by 200 centre frame with a 30 pixel top image and a 20 pixel bottom image gives
// 400 by 250; a missing image adds nothing.
QSize MessageBoxExtended::sizeHint() const
{
    int height = ui->centerFrame->height();
    if (!topImage.isNull())
        height += topImage.height();
    if (!bottomImage.isNull())
        height += bottomImage.height();
    return QSize(ui->centerFrame->width(), height);
}

// Removes the numeric character reference of the trademark sign, so the text shows without that
// sign; other markup is left as it is.
QString MessageBoxExtended::withoutTrademarkMarkup(const QString &text)
{
    QString copy = text;
    copy.remove(QStringLiteral("&#8482;"), Qt::CaseSensitive);
    return copy;
}

void MessageBoxExtended::createButtonGroup()
{
    // A box is set up once; a second setup replaces the group (its buttons stay with
    // their button box).
    delete buttonGroup;
    // The group is a child of this dialog; idClicked passes on the id that a button was added
    // with.
    buttonGroup = new QButtonGroup(this);
    connect(buttonGroup, &QButtonGroup::idClicked, this, &MessageBoxExtended::onButtonClicked);
}

void MessageBoxExtended::setupMessage(const QString &text, QMessageBox::StandardButtons buttons,
                                      QMessageBox::Icon icon, bool autoClose, QString dontShowAgainKey,
                                      bool openExternalLinks)
{
    this->dontShowAgainKey = dontShowAgainKey;

    createButtonGroup();
    // UniqueConnection keeps a repeated setup from connecting onFinished a second time.
    connect(this, &QDialog::finished, this, &MessageBoxExtended::onFinished, Qt::UniqueConnection);

    setWindowTitle(tr("Quenlo"));
    setIconPixmap(icon);
    centerWidget(this, parentWidget);

    const QString message = withoutTrademarkMarkup(text);
    // With openExternalLinks the label opens a link itself; otherwise linkActivated reaches
    // onLinkClicked.
    ui->messageText->setOpenExternalLinks(openExternalLinks);
    ui->messageText->setText(message);

    // The two spare frames give up their share of the height.
    ui->vboxLayout2->removeWidget(ui->upperCustomFrame);
    ui->vboxLayout2->removeWidget(ui->lowerCustomFrame);

    ui->messageText->resize(ui->messageText->sizeHint());
    // The label is kept 41 pixels taller than its text needs. The frames around it are then
    // resized outward in order, each sizeHint reading the size set just before it.
    ui->messageText->setMinimumHeight(ui->messageText->height() + 41);
    ui->messageFrame->resize(ui->messageFrame->sizeHint());
    ui->centerFrame->resize(ui->centerFrame->sizeHint());

    // The check box and its label show only when a key is given; the key is stored in
    // this->dontShowAgainKey.
    if (this->dontShowAgainKey.isEmpty()) {
        ui->BitmapCheckBox_DoNotShowAgain->hide();
        ui->DoNotShowAgain_label->hide();
    } else {
        ui->BitmapCheckBox_DoNotShowAgain->setResourceAlias(QStringLiteral("BitmapCheckBox_DoNotShowAgain"));
        ui->DoNotShowAgain_label->setPixmap(QPixmap(QStringLiteral(":/DoNotShowAgain_label")));
        ui->BitmapCheckBox_DoNotShowAgain->show();
        ui->DoNotShowAgain_label->show();
    }

    // The count is reset even without auto-close. Example run: the box shows 10, then 9 after a
    // second, and so on down to 1; the tenth tick ends the box with 1.
    secondsLeft = countdownSeconds;
    if (autoClose) {
        autoCloseTimer->start(1000);
        showAutoCloseSeconds(countdownSeconds);
        ui->AutoClose_label->show();
    } else {
        ui->AutoClose_label->hide();
    }

    // Buttons are made after the message frames are sized, and the button frame is sized again to
    // hold them.
    createButtons(buttons);
    ui->buttonFrame->resize(ui->buttonFrame->sizeHint());

    QFont labelFont = ui->DoNotShowAgain_label->font();
    labelFont.setPixelSize(10);
    ui->DoNotShowAgain_label->setFont(labelFont);
    ui->DoNotShowAgain_label->setText(tr("Don't show this again."));

    resize(sizeHint());
    raise();
}

void MessageBoxExtended::setupPlainMessage(const QString &text, QMessageBox::StandardButtons buttons,
                                           QMessageBox::Icon icon)
{
    createButtonGroup();

    setWindowTitle(tr("Quenlo"));
    setIconPixmap(icon);
    centerWidget(this, parentWidget);

    ui->messageText->setText(withoutTrademarkMarkup(text));
    // Here the spare frames stay in the layout and are shown, unlike in setupMessage.
    ui->upperCustomFrame->show();
    ui->lowerCustomFrame->show();

    ui->messageText->resize(ui->messageText->sizeHint());
    ui->messageFrame->resize(ui->messageFrame->sizeHint());
    ui->centerFrame->resize(ui->centerFrame->sizeHint());

    ui->BitmapCheckBox_DoNotShowAgain->hide();
    ui->DoNotShowAgain_label->hide();
    ui->AutoClose_label->hide();

    // The dialog is resized before the buttons are made, so its height is taken from the centre
    // frame as it is at this point.
    resize(sizeHint());
    createButtons(buttons);
    ui->buttonFrame->resize(ui->buttonFrame->sizeHint());
    raise();
}

void MessageBoxExtended::setButtonTexts(QList<QPair<int, QString>> texts)
{
    // Without a setup there are no buttons, so nothing is renamed.
    if (!buttonGroup)
        return;
    for (const QPair<int, QString> &entry : texts) {
        if (entry.second.isEmpty())
            continue;
        // Example: an entry (Yes | No, "Sure") finds Yes first, since its bit is lower, and
        // renames only that button. An entry with an empty text, or whose lowest bit has no
        // button, changes nothing.
        for (int bit = firstStandardButton; bit <= lastStandardButton; bit <<= 1) {
            if (entry.first & bit) {
                // Only the lowest bit's button is renamed.
                if (QAbstractButton *button = buttonGroup->button(bit))
                    button->setText(entry.second);
                break;
            }
        }
    }
}

void MessageBoxExtended::showNotice(const QString &text)
{
    setWindowTitle(tr("Quenlo"));
    centerWidget(this, parentWidget);
    // A notice cannot be closed from the window frame, because closeEvent ignores the close. It
    // keeps the icon and buttons of any earlier setup and is shown at once, application modal.
    closable = false;
    ui->messageText->setTextFormat(Qt::RichText);
    ui->messageText->setText(text);
    setModal(true);
    setWindowModality(Qt::ApplicationModal);
    ui->BitmapCheckBox_DoNotShowAgain->hide();
    ui->DoNotShowAgain_label->hide();
    ui->AutoClose_label->hide();
    show();
}

void MessageBoxExtended::applyStyleSheetFile(QString path)
{
    const QString sheet = readTextFile(path);
    // An empty text leaves the current style sheet in place.
    if (!sheet.isEmpty())
        setStyleSheet(sheet);
}

void MessageBoxExtended::onButtonClicked(int id)
{
    // The id is the button's StandardButton value, so the dialog's result is, for example,
    // QMessageBox::Yes.
    done(id);
}

void MessageBoxExtended::onAutoCloseTimerTimeout()
{
    --secondsLeft;
    if (secondsLeft <= 0) {
        autoCloseTimer->stop();
        // 1 is QDialog::Accepted, whatever buttons the box has.
        done(1);
    } else {
        showAutoCloseSeconds(secondsLeft);
    }
}

void MessageBoxExtended::onFinished(int)
{
    // A box that a button ended keeps its answer: the countdown must not end it again
    // later with 1.
    autoCloseTimer->stop();
}

void MessageBoxExtended::onLinkClicked(const QString &)
{
}

void MessageBoxExtended::closeEvent(QCloseEvent *event)
{
    if (closable) {
        // A window close ends the box with QMessageBox::Close, the same result an EXIT button
        // gives.
        done(QMessageBox::Close);
        event->accept();
    } else {
        event->ignore();
    }
}

void MessageBoxExtended::createButtons(QMessageBox::StandardButtons buttons)
{
    QDialogButtonBox *buttonBox = new QDialogButtonBox(Qt::Horizontal);
    int made = 0;
    for (int bit = firstStandardButton; bit <= lastStandardButton; bit <<= 1) {
        if (!(buttons & bit))
            continue;
        // Each button gets the green button style and, for the known buttons, an object name; the
        // tooltip is cleared.
        QPushButton *button = createStyledButton(buttonCaption(bit));
        button->setObjectName(buttonObjectName(bit));
        button->setToolTip(QString());
        buttonGroup->addButton(button, bit);
        // The button box orders its buttons by role, in the platform's order.
        buttonBox->addButton(button, buttonRole(bit));
        ++made;
    }
    // An empty button set adds no box to the layout, and the unused box is deleted.
    if (made > 0)
        ui->hboxLayout4->addWidget(buttonBox);
    else
        delete buttonBox;
}

QString MessageBoxExtended::buttonCaption(int button) const
{
    switch (button) {
    case QMessageBox::Ok: return tr("OK");
    case QMessageBox::Save: return QStringLiteral("Save");
    case QMessageBox::SaveAll: return QStringLiteral("Save All");
    case QMessageBox::Open: return QStringLiteral("Open");
    case QMessageBox::Yes: return tr("YES");
    case QMessageBox::YesToAll: return QStringLiteral("Yes to All");
    case QMessageBox::No: return tr("NO");
    case QMessageBox::NoToAll: return QStringLiteral("No to All");
    case QMessageBox::Abort: return QStringLiteral("Abort");
    case QMessageBox::Retry: return QStringLiteral("Retry");
    case QMessageBox::Ignore: return QStringLiteral("Ignore");
    case QMessageBox::Close: return tr("EXIT");
    case QMessageBox::Cancel: return tr("Cancel");
    case QMessageBox::Discard: return QStringLiteral("Discard");
    case QMessageBox::Help: return QStringLiteral("Help");
    case QMessageBox::Apply: return tr("APPLY");
    case QMessageBox::Reset: return tr("Reset");
    case QMessageBox::RestoreDefaults: return QStringLiteral("Restore Defaults");
    default: return QStringLiteral("???");
    }
}

QDialogButtonBox::ButtonRole MessageBoxExtended::buttonRole(int button) const
{
    switch (button) {
    case QMessageBox::Ok:
    case QMessageBox::Save:
    case QMessageBox::SaveAll:
    case QMessageBox::Open:
    case QMessageBox::Retry:
    case QMessageBox::Ignore:
        return QDialogButtonBox::AcceptRole;
    case QMessageBox::Yes:
    case QMessageBox::YesToAll:
        return QDialogButtonBox::YesRole;
    case QMessageBox::No:
    case QMessageBox::NoToAll:
        return QDialogButtonBox::NoRole;
    case QMessageBox::Abort:
    case QMessageBox::Close:
    case QMessageBox::Cancel:
        return QDialogButtonBox::RejectRole;
    case QMessageBox::Discard:
        return QDialogButtonBox::DestructiveRole;
    case QMessageBox::Help:
        return QDialogButtonBox::HelpRole;
    case QMessageBox::Apply:
        return QDialogButtonBox::ApplyRole;
    case QMessageBox::Reset:
    case QMessageBox::RestoreDefaults:
        return QDialogButtonBox::ResetRole;
    default:
        return QDialogButtonBox::InvalidRole;
    }
}

// Only eight buttons get an object name; the rest get an empty one.
QString MessageBoxExtended::buttonObjectName(int button) const
{
    switch (button) {
    case QMessageBox::Ok: return QStringLiteral("ButtonOK");
    case QMessageBox::Yes: return QStringLiteral("ButtonYes");
    case QMessageBox::No: return QStringLiteral("ButtonNo");
    case QMessageBox::Retry: return QStringLiteral("ButtonRetry");
    case QMessageBox::Ignore: return QStringLiteral("ButtonIgnore");
    case QMessageBox::Close: return QStringLiteral("btn_exit");
    case QMessageBox::Cancel: return QStringLiteral("ButtonCancel");
    case QMessageBox::Apply: return QStringLiteral("ButtonApply");
    default: return QString();
    }
}

QPushButton *MessageBoxExtended::createStyledButton(const QString &caption)
{
    QPushButton *button = new QPushButton(caption, this);
    const QString sheet = readTextFile(QStringLiteral(":/Common/Style/GreenButton"));
    if (!sheet.isEmpty())
        button->setStyleSheet(sheet);
    return button;
}

void MessageBoxExtended::setIconPixmap(QMessageBox::Icon icon)
{
    QStyle::StandardPixmap standard;
    switch (icon) {
    case QMessageBox::Information: standard = QStyle::SP_MessageBoxInformation; break;
    case QMessageBox::Warning: standard = QStyle::SP_MessageBoxWarning; break;
    case QMessageBox::Critical: standard = QStyle::SP_MessageBoxCritical; break;
    case QMessageBox::Question: standard = QStyle::SP_MessageBoxQuestion; break;
    // NoIcon, or any other value, hides the icon label.
    default:
        ui->iconLabel->hide();
        return;
    }
    // The icon is drawn at the style's message-box icon size.
    const int size = style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, this);
    ui->iconLabel->setPixmap(style()->standardIcon(standard, nullptr, this).pixmap(size, size));
    ui->iconLabel->show();
}

void MessageBoxExtended::showAutoCloseSeconds(int seconds)
{
    // Example: 10 loads ":/CloseSec_label_10". A value below 1 or above 15 is clamped, so 0 shows
    // the image for 1.
    const int n = qBound(1, seconds, 15);
    ui->AutoClose_label->setPixmap(QPixmap(QStringLiteral(":/CloseSec_label_") + QString::number(n)));
}
