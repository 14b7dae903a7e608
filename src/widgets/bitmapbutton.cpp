/*
 * Draws a flat push button from pixmaps chosen by its state. The images are set one by one or
 * loaded together from resources named by an alias, and each change repaints. The size hint
 * follows the largest of the images. Hover state is set by the enter and leave events and read by
 * paintEvent, which picks one image, centres it and draws the text over it.
 */
#include "bitmapbutton.h"

#include <QPainter>

namespace {

// Example: alias "Ok" with suffix "_hover" gives the resource path ":Ok_hover".
QPixmap loadImage(const QString &alias, const char *suffix)
{
    // Format detection is automatic; a missing image gives a null pixmap.
    return QPixmap(QStringLiteral(":") + alias + QLatin1String(suffix));
}

} // namespace

BitmapButton::BitmapButton(QWidget *parent)
    : QPushButton(parent)
{
    setMouseTracking(true);
    setFlat(true);
    setFocusPolicy(Qt::NoFocus);
}

QPixmap BitmapButton::normalImage() const
{
    return normalImage_;
}

void BitmapButton::setNormalImage(const QPixmap &image)
{
    normalImage_ = image;
    update();
}

QPixmap BitmapButton::pressedImage() const
{
    return pressedImage_;
}

void BitmapButton::setPressedImage(const QPixmap &image)
{
    pressedImage_ = image;
    update();
}

QPixmap BitmapButton::hoverImage() const
{
    return hoverImage_;
}

void BitmapButton::setHoverImage(const QPixmap &image)
{
    hoverImage_ = image;
    update();
}

QPixmap BitmapButton::checkedImage() const
{
    return checkedImage_;
}

void BitmapButton::setCheckedImage(const QPixmap &image)
{
    checkedImage_ = image;
    update();
}

QPixmap BitmapButton::disabledImage() const
{
    return disabledImage_;
}

void BitmapButton::setDisabledImage(const QPixmap &image)
{
    disabledImage_ = image;
    update();
}

QString BitmapButton::resourceAlias() const
{
    return resourceAlias_;
}

void BitmapButton::setResourceAlias(const QString &alias)
{
    resourceAlias_ = alias;
    // An empty alias only clears the stored alias; the images already set stay as they are.
    if (!alias.isEmpty())
        loadResourceImages(alias);
}

void BitmapButton::loadResourceImages(const QString &alias)
{
    normalImage_ = loadImage(alias, "_normal");
    pressedImage_ = loadImage(alias, "_pressed");
    hoverImage_ = loadImage(alias, "_hover");
    checkedImage_ = loadImage(alias, "_checked");
    disabledImage_ = loadImage(alias, "_disabled");
    update();
}

QSize BitmapButton::sizeHint() const
{
    return computeSizeHint();
}

QSize BitmapButton::minimumSizeHint() const
{
    // The minimum is the full hint, so a layout never squeezes the button below its largest
    // counted image.
    return sizeHint();
}

QSize BitmapButton::computeSizeHint() const
{
    // The disabled image does not count: the button keeps its size when disabled.
    int width = 0;
    int height = 0;
    for (const QPixmap *image : {&normalImage_, &hoverImage_, &pressedImage_, &checkedImage_}) {
        width = qMax(width, image->width());
        height = qMax(height, image->height());
    }
    // Each side is at least 10 pixels: with no images the hint is 10 by 10, and a 40 by 6 normal
    // image gives 40 by 10.
    return QSize(qMax(width, 10), qMax(height, 10));
}

void BitmapButton::enterEvent(QEvent *)
{
    hovered = true;
    update();
}

void BitmapButton::leaveEvent(QEvent *)
{
    hovered = false;
    update();
}

void BitmapButton::animationUpdated(const QRect &rect)
{
    update(rect);
}

void BitmapButton::paintEvent(QPaintEvent *)
{
    // Disabled wins over hover, hover over pressed, pressed over checked.
    const QPixmap *image = &normalImage_;
    if (!isEnabled())
        image = &disabledImage_;
    else if (hovered)
        image = &hoverImage_;
    else if (isDown())
        image = &pressedImage_;
    else if (isChecked())
        image = &checkedImage_;

    // Integer division truncates toward zero: a larger image is cut evenly.
    const int x = (width() - image->width()) / 2;
    // Example: a 100 by 30 button with a 120 by 20 image draws it at (-10, 5), cutting 10 pixels
    // off each side.
    const int y = (height() - image->height()) / 2;

    QPainter painter(this);
    // A state without an image, including one whose resource failed to load, gets an outline with
    // corners rounded in proportion to the button's size, black when enabled and gray when not.
    if (image->isNull()) {
        painter.setPen(isEnabled() ? Qt::black : Qt::gray);
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(0, 0, width() - 1, height() - 1, 25, 25, Qt::RelativeSize);
    } else {
        painter.drawPixmap(x, y, *image);
    }

    // The text is drawn over the image in the fixed text colour, centred, and wraps at any
    // character when it is wider than the button.
    if (!text().isEmpty()) {
        painter.setPen(textColor);
        painter.drawText(rect(), Qt::AlignHCenter | Qt::AlignVCenter | Qt::TextWrapAnywhere, text());
    }
    painter.end();
}
