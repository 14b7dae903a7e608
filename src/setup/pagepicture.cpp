/*
 * Defers a label's picture until the label is first shown. The filter, a child of the label, waits
 * for Show, sets the pixmap once and then removes itself.
 */
#include "pagepicture.h"

#include <QEvent>
#include <QLabel>
#include <QPixmap>

PagePicture::PagePicture(QLabel *label, const QString &resource)
    : QObject(label)
    , resource(resource)
{
    label->installEventFilter(this);
}

void PagePicture::showOn(QLabel *label, const QString &resource)
{
    new PagePicture(label, resource);
}

bool PagePicture::eventFilter(QObject *watched, QEvent *event)
{
    // The show event comes before the label's first paint.
    if (event->type() == QEvent::Show) {
        auto *label = static_cast<QLabel *>(watched);
        label->removeEventFilter(this);
        label->setPixmap(QPixmap(resource));
        // deleteLater, since the object is still running inside its own eventFilter.
        deleteLater();
    }
    return false;
}
