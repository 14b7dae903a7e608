#ifndef BOXANSWERER_H
#define BOXANSWERER_H

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QObject>
#include <QPushButton>
#include <QStringList>
#include <QTest>
#include <QTimer>

// Answers the modal message boxes that the code under test opens while it exists:
// records what each box shows, optionally tries to get rid of it with Escape and the
// window's close button, then clicks the button with the given text ("<Enter>"
// presses Return instead, which picks the default button).
class BoxAnswerer : public QObject
{
public:
    struct Box
    {
        QString title;
        QString text;
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        Qt::TextFormat format = Qt::AutoText;
        QStringList buttons;      // texts in the box's order
        QString defaultButton;
        bool survivedEscape = false;
        bool survivedClose = false;
    };

    explicit BoxAnswerer(const QString &answer, bool tryEscape = false)
        : answer(answer), tryEscape(tryEscape)
    {
        timer.setInterval(10);
        connect(&timer, &QTimer::timeout, this, &BoxAnswerer::poll);
        timer.start();
    }

    QList<Box> boxes;

private:
    void poll()
    {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box || !box->isVisible())
            return;

        Box seen;
        seen.title = box->windowTitle();
        seen.text = box->text();
        seen.icon = box->icon();
        seen.format = box->textFormat();
        for (QAbstractButton *button : box->buttons())
            seen.buttons << button->text();
        if (box->defaultButton())
            seen.defaultButton = box->defaultButton()->text();

        if (tryEscape) {
            QTest::keyClick(box, Qt::Key_Escape);
            seen.survivedEscape = box->isVisible();
            box->close();
            seen.survivedClose = box->isVisible();
        }
        boxes << seen;
        if (!box->isVisible())
            return;

        if (answer == QLatin1String("<Enter>")) {
            QTest::keyClick(box, Qt::Key_Return);
            return;
        }
        for (QAbstractButton *button : box->buttons()) {
            if (button->text() == answer) {
                button->click();
                return;
            }
        }
        box->done(-1); // no such button: end the box so that the test cannot hang
    }

    QString answer;
    bool tryEscape;
    QTimer timer;
};

#endif // BOXANSWERER_H
