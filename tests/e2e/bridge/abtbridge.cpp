/*
 * Drives a running Qt application from a scenario file of one-line steps and writes what it sees
 * to a transcript file, both named by environment variables. The constructor loads the steps,
 * installs an application-wide event filter and starts a 20 ms timer. The filter logs message
 * boxes and other dialogs the moment they show. Each tick logs changes in the main window, then
 * checks whether the current step's condition holds and, if so, advances and queues the step's
 * action for perform. The acting flag, next index and waitStarted time are shared between tick and
 * the queued action, so only one action is pending at a time.
 */
#include "abtbridge.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDateTime>
#include <QDialog>
#include <QEvent>
#include <QKeySequence>
#include <QLabel>
#include <QMainWindow>
#include <QMessageBox>
#include <QMetaEnum>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTest>
#include <QTextStream>

#include <unistd.h>

namespace {
// A text on one transcript line: line breaks written as \n.
QString oneLine(QString text)
{
    return text.replace(QLatin1Char('\n'), QLatin1String("\\n"));
}

// Gives a comparable string such as "visible enabled" or "hidden disabled", so recordWindow can
// detect a change by string comparison; a null widget gives "missing".
QString buttonState(const QWidget *button)
{
    if (!button)
        return QStringLiteral("missing");
    return QStringLiteral("%1 %2").arg(button->isVisible() ? QStringLiteral("visible") : QStringLiteral("hidden"),
                                       button->isEnabled() ? QStringLiteral("enabled")
                                                           : QStringLiteral("disabled"));
}

// Strips mnemonic markers so a scenario can name a button by its shown text, e.g. "&Next" becomes
// "Next".
QString withoutMnemonic(QString text)
{
    return text.remove(QLatin1Char('&'));
}

// The wizard's window title of each state.
QString stateTitle(const QString &state)
{
    // First matching row wins; an unknown state name falls through to an empty string, so
    // wait-state then compares the title against an empty title.
    static const QList<QPair<QString, QString>> titles = {
        {QStringLiteral("Welcome"), QStringLiteral("Quenlo - Welcome")},
        {QStringLiteral("Downloading"), QStringLiteral("Quenlo - Download Progress")},
        {QStringLiteral("Eula"), QStringLiteral("Quenlo - License Agreement")},
        {QStringLiteral("SetDest"), QStringLiteral("Quenlo - Set Destination Folder")},
        {QStringLiteral("Installing"), QStringLiteral("Quenlo - Installing")},
        {QStringLiteral("Finish"), QStringLiteral("Quenlo - Finished")},
        {QStringLiteral("Error"), QStringLiteral("Quenlo - Error")}};
    for (const auto &row : titles) {
        if (row.first == state)
            return row.second;
    }
    return QString();
}
} // namespace

// If either variable is empty the constructor returns before installing the filter or starting the
// timer, so the bridge does nothing at all.
AbtBridge::AbtBridge()
{
    const QString scenarioPath = qEnvironmentVariable("PATHWELL_SCENARIO");
    const QString transcriptPath = qEnvironmentVariable("PATHWELL_TRANSCRIPT");
    if (scenarioPath.isEmpty() || transcriptPath.isEmpty())
        return;
    QFile scenario(scenarioPath);
    // An unreadable scenario leaves steps empty; the transcript still records window changes on
    // every tick.
    if (scenario.open(QIODevice::ReadOnly | QIODevice::Text)) {
        const QStringList lines = QString::fromUtf8(scenario.readAll()).split(QLatin1Char('\n'));
        for (const QString &line : lines) {
            const QString step = line.trimmed();
            // Blank lines and lines starting with # are dropped after trimming, so they never
            // count as steps.
            if (!step.isEmpty() && !step.startsWith(QLatin1Char('#')))
                steps << step;
        }
    }
    // An unset, zero, negative or non-numeric value keeps the default limit from the class.
    const int limit = qEnvironmentVariableIntValue("PATHWELL_SCENARIO_WAIT_MS");
    if (limit > 0)
        waitLimitMs = limit;
    transcript.setFileName(transcriptPath);
    // Unbuffered output, with the flush in record, keeps every line on disk even when tick ends
    // the process with _exit, which skips normal cleanup.
    transcript.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered);
    qApp->installEventFilter(this);
    connect(&timer, &QTimer::timeout, this, &AbtBridge::tick);
    timer.start(20);
}

void AbtBridge::record(const QString &line)
{
    transcript.write(line.toUtf8() + '\n');
    transcript.flush();
}

// QMessageBox is tested before QDialog because a message box is also a dialog and should be logged
// in the box format.
bool AbtBridge::eventFilter(QObject *watched, QEvent *event)
{
    // A box is written down the moment it shows, before anybody can answer it.
    if (event->type() == QEvent::Show) {
        if (auto *box = qobject_cast<QMessageBox *>(watched))
            recordBox(box);
        else if (auto *dialog = qobject_cast<QDialog *>(watched))
            recordDialog(dialog);
    }
    // The event is never consumed, so the application handles every event as usual.
    return QObject::eventFilter(watched, event);
}

void AbtBridge::recordBox(QMessageBox *box)
{
    // A box is logged only on its first show; showing the same object again writes nothing.
    if (recordedBoxes.contains(box))
        return;
    recordedBoxes << box;
    recordWindow(false); // what the window showed when the box came up
    // The icon is written by its enum key name, e.g. Warning, rather than its number.
    const QMetaEnum icons = QMetaEnum::fromType<QMessageBox::Icon>();
    record(QStringLiteral("box \"%1\" icon %2").arg(box->windowTitle(), QLatin1String(icons.valueToKey(box->icon()))));
    record(QStringLiteral("  text %1").arg(oneLine(box->text())));
    QStringList buttons;
    for (QAbstractButton *button : box->buttons())
        buttons << button->text();
    record(QStringLiteral("  buttons %1").arg(buttons.join(QLatin1String(" | "))));
    QPushButton *defaultButton = box->defaultButton();
    record(QStringLiteral("  default %1").arg(defaultButton ? defaultButton->text() : QStringLiteral("(none)")));
}

void AbtBridge::recordDialog(QDialog *dialog)
{
    // The product's own boxes (and any other dialog): class, texts and buttons.
    if (recordedDialogs.contains(dialog))
        return;
    recordedDialogs << dialog;
    recordWindow(false);
    record(QStringLiteral("dialog %1").arg(QLatin1String(dialog->metaObject()->className())));
    // isHidden looks only at the label's own hide flag, not its ancestors', so labels are listed
    // even if the dialog is not yet fully visible; order follows the child search.
    for (QLabel *label : dialog->findChildren<QLabel *>()) {
        if (!label->text().isEmpty() && !label->isHidden())
            record(QStringLiteral("  text %1").arg(oneLine(label->text())));
    }
    QStringList buttons;
    for (QPushButton *button : dialog->findChildren<QPushButton *>()) {
        if (!button->isHidden())
            buttons << button->text();
    }
    record(QStringLiteral("  buttons %1").arg(buttons.join(QLatin1String(" | "))));
}

// Returns the first main window among the top-level widgets, or null if there is none.
QMainWindow *AbtBridge::mainWindow() const
{
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (auto *window = qobject_cast<QMainWindow *>(widget))
            return window;
    }
    return nullptr;
}

// The active modal widget is checked first; otherwise any visible top-level message box counts,
// including a non-modal one.
QMessageBox *AbtBridge::visibleBox() const
{
    if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget()))
        return box;
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        auto *box = qobject_cast<QMessageBox *>(widget);
        if (box && box->isVisible())
            return box;
    }
    return nullptr;
}

// A visible match is returned at once; otherwise the last hidden match found, so a step can still
// reach a widget that is not shown, and null only when no widget has that name.
QWidget *AbtBridge::findWidget(const QString &name) const
{
    QWidget *hidden = nullptr;
    for (QWidget *top : QApplication::topLevelWidgets()) {
        const QList<QWidget *> found = top->findChildren<QWidget *>(name);
        for (QWidget *widget : found) {
            if (widget->isVisible())
                return widget;
            hidden = widget;
        }
    }
    return hidden;
}

// With always false only changed values are written; always true, used by the snapshot step,
// writes all four lines.
void AbtBridge::recordWindow(bool always)
{
    QMainWindow *window = mainWindow();
    const bool shown = window && window->isVisible();
    if (shown != windowShown) {
        record(shown ? QStringLiteral("window shown") : QStringLiteral("window hidden"));
        windowShown = shown;
    }
    // While the window is hidden the last* fields keep their old values, so when it reappears
    // unchanged only "window shown" is written.
    if (!shown)
        return;
    const QString title = window->windowTitle();
    auto *stack = window->findChild<QStackedWidget *>(QStringLiteral("stackedWidget"));
    // With no stack or no current page the page is empty, which is also what wait-page with no
    // argument would match.
    const QString page = stack && stack->currentWidget() ? stack->currentWidget()->objectName() : QString();
    const QString nextState = buttonState(window->findChild<QWidget *>(QStringLiteral("nextButton")));
    const QString cancelState = buttonState(window->findChild<QWidget *>(QStringLiteral("cancelButton")));
    if (always || title != lastTitle)
        record(QStringLiteral("title %1").arg(title));
    if (always || page != lastPage)
        record(QStringLiteral("page %1").arg(page));
    if (always || nextState != lastNext)
        record(QStringLiteral("next %1").arg(nextState));
    if (always || cancelState != lastCancel)
        record(QStringLiteral("cancel %1").arg(cancelState));
    lastTitle = title;
    lastPage = page;
    lastNext = nextState;
    lastCancel = cancelState;
}

// Steps that are not waits return true here, so actions run on the first tick that reaches them.
bool AbtBridge::conditionMet(const QString &command, const QString &argument)
{
    QMainWindow *window = mainWindow();
    const bool shown = window && window->isVisible();
    if (command == QLatin1String("wait-title"))
        return shown && window->windowTitle() == argument;
    if (command == QLatin1String("wait-state"))
        return shown && window->windowTitle() == stateTitle(argument);
    // Uses lastPage, which tick refreshed just before this call.
    if (command == QLatin1String("wait-page"))
        return shown && lastPage == argument;
    if (command == QLatin1String("wait-box")) {
        QMessageBox *box = visibleBox();
        return box && (argument.isEmpty() || box->windowTitle() == argument);
    }
    if (command == QLatin1String("wait-nobox"))
        return !visibleBox();
    if (command == QLatin1String("wait-dialog")) {
        QWidget *modal = QApplication::activeModalWidget();
        // Only a modal dialog that is not a message box qualifies; an empty argument accepts any
        // such dialog class.
        return modal && qobject_cast<QDialog *>(modal) && !qobject_cast<QMessageBox *>(modal)
            && (argument.isEmpty() || QLatin1String(modal->metaObject()->className()) == argument);
    }
    if (command == QLatin1String("wait-nodialog"))
        return !QApplication::activeModalWidget();
    if (command == QLatin1String("wait-restored"))
        return shown && !(window->windowState() & Qt::WindowMinimized);
    // Measured from the tick the step was first reached: "sleep 500" holds once 500 ms have
    // passed; a non-numeric argument becomes 0 and holds at once.
    if (command == QLatin1String("sleep"))
        return QDateTime::currentMSecsSinceEpoch() - waitStarted >= argument.toInt();
    return true;
}

void AbtBridge::tick()
{
    recordWindow(false);
    // While an action is still queued no further step is examined, so actions run in scenario
    // order.
    if (acting || next >= steps.size())
        return;
    const QString step = steps.at(next);
    // Splits at the first space: "click nextButton" gives command "click" and argument
    // "nextButton"; a step without a space has an empty argument.
    const int blank = step.indexOf(QLatin1Char(' '));
    const QString command = blank < 0 ? step : step.left(blank);
    const QString argument = blank < 0 ? QString() : step.mid(blank + 1).trimmed();
    // A negative waitStarted means the current step has not been reached yet; its start time is
    // taken on the first tick that sees it.
    if (waitStarted < 0)
        waitStarted = QDateTime::currentMSecsSinceEpoch();
    if (!conditionMet(command, argument)) {
        // Sleep never times out; any other step unmet for longer than the limit writes a TIMEOUT
        // line and ends the process with status 97.
        if (command != QLatin1String("sleep")
            && QDateTime::currentMSecsSinceEpoch() - waitStarted > waitLimitMs) {
            record(QStringLiteral("TIMEOUT %1").arg(step));
            ::_exit(97);
        }
        return;
    }
    ++next;
    waitStarted = -1;
    // Waits and sleeps leave no transcript line when they succeed.
    if (command.startsWith(QLatin1String("wait")) || command == QLatin1String("sleep"))
        return;
    if (command != QLatin1String("shot"))
        record(QStringLiteral("> %1").arg(step));
    // Actions run from the event loop, not from this tick: one that opens a modal box
    // blocks in the box's own loop while the ticks go on.
    acting = true;
    // acting is cleared before perform runs, so if the action opens a modal box and blocks in its
    // loop, later ticks keep going and can wait for or answer that box.
    QTimer::singleShot(0, this, [this, command, argument]() {
        acting = false;
        perform(command, argument);
    });
}

void AbtBridge::perform(const QString &command, const QString &argument)
{
    QMainWindow *window = mainWindow();
    if (command == QLatin1String("click")) {
        // Sends a real mouse press and release to the button; check below calls click() directly
        // without mouse events.
        if (auto *button = qobject_cast<QAbstractButton *>(findWidget(argument)))
            QTest::mouseClick(button, Qt::LeftButton);
        else
            record(QStringLiteral("ERROR no button %1").arg(argument));
    } else if (command == QLatin1String("check")) {
        if (auto *button = qobject_cast<QAbstractButton *>(findWidget(argument)))
            button->click();
        else
            record(QStringLiteral("ERROR no button %1").arg(argument));
    } else if (command == QLatin1String("answer")) {
        QMessageBox *box = visibleBox();
        QAbstractButton *chosen = nullptr;
        if (box) {
            // Matches the text with or without its mnemonic marker; when several buttons match,
            // the last one wins.
            for (QAbstractButton *button : box->buttons()) {
                if (button->text() == argument || withoutMnemonic(button->text()) == argument)
                    chosen = button;
            }
        }
        // Only when no message box is found are the visible push buttons of the active modal
        // widget searched, by text without mnemonic.
        if (!box) {
            // Another modal dialog: its push button of that text.
            if (QWidget *modal = QApplication::activeModalWidget()) {
                for (QPushButton *button : modal->findChildren<QPushButton *>()) {
                    if (button->isVisible() && withoutMnemonic(button->text()) == argument)
                        chosen = button;
                }
            }
        }
        if (chosen)
            chosen->click();
        else
            record(QStringLiteral("ERROR no box button %1").arg(argument));
    } else if (command == QLatin1String("key")) {
        // Only the first key of the sequence is sent; "Ctrl+Q" becomes key Q with the Control
        // modifier.
        const QKeySequence sequence = QKeySequence::fromString(argument);
        const int combined = sequence.isEmpty() ? 0 : sequence[0];
        const auto key = Qt::Key(combined & ~Qt::KeyboardModifierMask);
        const auto modifiers = Qt::KeyboardModifiers(combined & Qt::KeyboardModifierMask);
        // The key goes to the focus widget, else the active modal widget, else the active window,
        // else the main window; with none of them the step does nothing.
        QWidget *target = QApplication::focusWidget();
        if (!target)
            target = QApplication::activeModalWidget();
        if (!target)
            target = QApplication::activeWindow();
        if (!target)
            target = window;
        if (target)
            QTest::keyClick(target, key, modifiers);
    } else if (command == QLatin1String("close")) {
        // A visible message box is closed in preference to the main window.
        if (QMessageBox *box = visibleBox())
            box->close();
        else if (window)
            window->close();
    } else if (command == QLatin1String("minimize")) {
        if (window)
            window->showMinimized();
    } else if (command == QLatin1String("snapshot")) {
        recordWindow(true);
    } else if (command == QLatin1String("shot")) {
        // A picture of the window for people to look at; not part of the transcript.
        QWidget *shown = QApplication::activeModalWidget() ? QApplication::activeModalWidget() : window;
        if (shown)
            shown->grab().save(argument);
    } else if (command == QLatin1String("note")) {
        // The argument is written verbatim, letting a scenario mark points in the transcript.
        record(argument);
    } else {
        record(QStringLiteral("ERROR unknown step %1").arg(command));
    }
}
