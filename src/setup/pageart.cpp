#include "pageart.h"

#include <QPalette>
#include <QWidget>

QPixmap bannerPicture(const QString &folder, int *index)
{
    const QString path = QStringLiteral(":/%1/bannerad%2.png").arg(folder).arg(*index);
    QPixmap picture(path, "PNG");
    if (picture.isNull())
        picture.load(path, "JPG");
    if (picture.isNull()) {
        *index = 0;
        picture.load(QStringLiteral(":/%1/bannerad0.png").arg(folder), "PNG");
    }
    return picture;
}

void setPagePalette(QWidget *page)
{
    QPalette palette = page->palette();
    const QBrush brush(QColor(38, 127, 157, 255), Qt::SolidPattern);
    palette.setBrush(QPalette::Active, QPalette::Window, brush);
    palette.setBrush(QPalette::Inactive, QPalette::Window, brush);
    palette.setBrush(QPalette::Disabled, QPalette::Window, brush);
    page->setPalette(palette);
}
