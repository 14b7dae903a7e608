#include "bitmapdialogframe.h"

#include <QPainter>

BitmapDialogFrame::BitmapDialogFrame(QWidget *parent)
    : QFrame(parent)
{
    loadImages();
}

void BitmapDialogFrame::loadImages()
{
    topImage = QPixmap(QStringLiteral(":/MessageBoxTopImg"));
    middleImage = QPixmap(QStringLiteral(":/MessageBoxMidImg"));
    bottomImage = QPixmap(QStringLiteral(":/MessageBoxBotImg"));
}

void BitmapDialogFrame::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.drawPixmap(0, 0, topImage);

    // One copy more than fits between top and bottom, so the middle never shows a gap;
    // the bottom image, drawn last, covers whatever of it reaches below.
    const int h = height();
    const int t = topImage.height();
    const int m = middleImage.height();
    const int b = bottomImage.height();
    const int n = m == 0 ? 0 : (h - t - b) / m;
    if (n >= 0) {
        for (int i = 0; i <= n; ++i)
            painter.drawPixmap(0, t + i * m, middleImage);
    }

    painter.drawPixmap(0, h - b, bottomImage);
}
