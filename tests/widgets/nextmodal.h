#ifndef NEXTMODAL_H
#define NEXTMODAL_H

// Answers a modal dialog from inside its exec(): the action runs once the dialog of the
// wanted class is the visible modal widget. A dialog the action left open is ended
// with -2 after five seconds, so that a failing test cannot hang.

#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QPointer>
#include <QTimer>
#include <QWindow>
#include <QtTest>

#include <functional>
#include <memory>

template <class Dialog>
void onNextModal(std::function<void(Dialog *)> action)
{
    auto *timer = new QTimer;
    timer->setInterval(10);
    auto tries = std::make_shared<int>(0);
    QObject::connect(timer, &QTimer::timeout, [timer, tries, action] {
        auto *dialog = qobject_cast<Dialog *>(QApplication::activeModalWidget());
        if (dialog && dialog->isVisible()) {
            timer->stop();
            timer->deleteLater();
            QPointer<Dialog> guarded(dialog);
            QTimer::singleShot(5000, [guarded] {
                if (guarded && guarded->isVisible())
                    guarded->done(-2);
            });
            action(dialog);
        } else if (++*tries > 500) {
            timer->stop();
            timer->deleteLater();
        }
    });
    timer->start();
}

// Keys go where the user's keyboard goes: the dialog's focus widget.
inline void pressKey(QWidget *dialog, Qt::Key key)
{
    QWidget *target = QApplication::focusWidget();
    if (!target || target->window() != dialog)
        target = dialog;
    QTest::keyClick(target, key);
}

// What the title-bar close button (or Alt+F4) delivers: a close event to the window.
inline void closeFromTitleBar(QWidget *dialog)
{
    QCloseEvent event;
    QCoreApplication::sendEvent(dialog->windowHandle(), &event);
}

#endif // NEXTMODAL_H
