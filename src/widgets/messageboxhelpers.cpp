/*
 * Builds and runs modal message boxes for warnings, errors and prompts with one extra custom
 * button. Each public function constructs a fixed-size box on the stack with no buttons and its
 * title, then addStandardButtons adds the requested standard buttons and picks the default, and
 * run executes the box and turns its outcome into a StandardButton. showWarning and showCritical
 * only fix the icon for showMessageBox.
 */
#include "messageboxhelpers.h"

#include <QPushButton>

namespace {

void addStandardButtons(QMessageBox &box, QMessageBox::StandardButtons buttons,
                        QMessageBox::StandardButton defaultButton)
{
    // Visits each single-bit flag from Ok up to RestoreDefaults in ascending order, so buttons are
    // added in that order whatever order the caller combined them in.
    for (uint flag = QMessageBox::Ok; flag <= uint(QMessageBox::RestoreDefaults); flag <<= 1) {
        if (!(buttons & flag))
            continue;
        QPushButton *button = box.addButton(QMessageBox::StandardButton(flag));
        // Once any default exists, later buttons are skipped. For Ok|Cancel with no named default,
        // Ok comes first and becomes the default. With Cancel named, Ok is passed over and Cancel
        // becomes it.
        if (!box.defaultButton() && (defaultButton == QMessageBox::NoButton || uint(defaultButton) == flag))
            box.setDefaultButton(button);
    }
}

QMessageBox::StandardButton run(QMessageBox &box)
{
    // A result of -1 maps to Cancel. Otherwise the clicked button is translated back to its
    // standard value, which for the custom button of showMessageBoxWithButton is NoButton.
    if (box.exec() == -1)
        return QMessageBox::Cancel;
    return box.standardButton(box.clickedButton());
}

} // namespace

QMessageBox::StandardButton showMessageBox(QWidget *parent, QMessageBox::Icon icon, const QString &title,
                                           const QString &text, QMessageBox::StandardButtons buttons,
                                           QMessageBox::StandardButton defaultButton)
{
    // NoButton here leaves every button and the default to addStandardButtons.
    QMessageBox box(icon, title, text, QMessageBox::NoButton, parent,
                    Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint);
    box.setWindowTitle(title);
    addStandardButtons(box, buttons, defaultButton);
    return run(box);
}

QMessageBox::StandardButton showWarning(QWidget *parent, const QString &title, const QString &text,
                                        QMessageBox::StandardButtons buttons,
                                        QMessageBox::StandardButton defaultButton)
{
    return showMessageBox(parent, QMessageBox::Warning, title, text, buttons, defaultButton);
}

QMessageBox::StandardButton showCritical(QWidget *parent, const QString &title, const QString &text,
                                         QMessageBox::StandardButtons buttons,
                                         QMessageBox::StandardButton defaultButton)
{
    return showMessageBox(parent, QMessageBox::Critical, title, text, buttons, defaultButton);
}

QMessageBox::StandardButton showMessageBoxWithButton(QWidget *parent, QMessageBox::Icon icon,
                                                     const QString &title, const QString &text,
                                                     const QString &buttonText, QMessageBox::ButtonRole role,
                                                     QMessageBox::StandardButtons buttons,
                                                     QMessageBox::StandardButton defaultButton)
{
    QMessageBox box(icon, title, text, QMessageBox::NoButton, parent,
                    Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint);
    box.setWindowTitle(title);
    // The custom button is added before any standard one. When it becomes the default, the
    // defaultButton check in addStandardButtons keeps every standard button from replacing it.
    QPushButton *own = box.addButton(buttonText, role);
    if (defaultButton == QMessageBox::NoButton)
        box.setDefaultButton(own);
    addStandardButtons(box, buttons, defaultButton);
    return run(box);
}
