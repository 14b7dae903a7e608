// Calls createDesktopShortcut in a process of its own, for the case that ends the
// process. Each message box it shows is written to standard output as one line,
// "title|text|icon|buttons", and then answered with its first button.
//   shortcutchild <target> <link name> <description>

#include "desktopshortcut.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTimer>

#include <cstdio>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 4)
        return 2;

    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box || !box->isVisible() || box->buttons().isEmpty())
            return;
        QStringList buttons;
        for (QAbstractButton *b : box->buttons())
            buttons << b->text();
        const QString line = QStringLiteral("%1|%2|%3|%4\n")
                                     .arg(box->windowTitle(), box->text())
                                     .arg(int(box->icon()))
                                     .arg(buttons.join(QLatin1Char(',')));
        std::fputs(line.toUtf8().constData(), stdout);
        std::fflush(stdout);
        box->buttons().first()->click();
    });
    poll.start(10);

    const bool created = createDesktopShortcut(args.at(1), args.at(2), args.at(3));
    std::printf("created=%d\n", created ? 1 : 0);
    return 0;
}
