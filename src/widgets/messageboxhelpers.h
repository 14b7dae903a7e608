#ifndef MESSAGEBOXHELPERS_H
#define MESSAGEBOXHELPERS_H

#include <QMessageBox>
#include <QString>

class QWidget;

// Modal message boxes of the setup. The standard buttons are added from Ok upwards;
// the first one becomes the default unless the caller names one (a named default that
// is not among the buttons leaves the box without a default). Each returns the
// standard button that was clicked; a box that ended without a click returns Cancel.
QMessageBox::StandardButton showMessageBox(QWidget *parent, QMessageBox::Icon icon, const QString &title,
                                           const QString &text, QMessageBox::StandardButtons buttons,
                                           QMessageBox::StandardButton defaultButton = QMessageBox::NoButton);

QMessageBox::StandardButton showWarning(QWidget *parent, const QString &title, const QString &text,
                                        QMessageBox::StandardButtons buttons = QMessageBox::Ok,
                                        QMessageBox::StandardButton defaultButton = QMessageBox::NoButton);

QMessageBox::StandardButton showCritical(QWidget *parent, const QString &title, const QString &text,
                                         QMessageBox::StandardButtons buttons = QMessageBox::Ok,
                                         QMessageBox::StandardButton defaultButton = QMessageBox::NoButton);

// As showMessageBox with one more button of the caller's text and role, added first;
// it is the default when no default is named. Clicking it returns NoButton.
QMessageBox::StandardButton showMessageBoxWithButton(QWidget *parent, QMessageBox::Icon icon,
                                                     const QString &title, const QString &text,
                                                     const QString &buttonText, QMessageBox::ButtonRole role,
                                                     QMessageBox::StandardButtons buttons,
                                                     QMessageBox::StandardButton defaultButton
                                                     = QMessageBox::NoButton);

#endif // MESSAGEBOXHELPERS_H
