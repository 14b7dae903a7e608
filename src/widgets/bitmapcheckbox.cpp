/*
 * Paints a check box from four resource images loaded when a non-empty alias is set. paintEvent
 * replaces the default drawing entirely, choosing the image by the enabled and checked state.
 */
#include "bitmapcheckbox.h"

#include <QPainter>

BitmapCheckBox::BitmapCheckBox(QWidget *parent)
    : QCheckBox(parent)
{
}

void BitmapCheckBox::setResourceAlias(const QString &alias)
{
    resourceAlias = alias;
    // An empty alias keeps the loaded images, but paintEvent then draws nothing.
    if (!alias.isEmpty())
        loadResourceImages(alias);
}

void BitmapCheckBox::loadResourceImages(const QString &alias)
{
    // The disabled suffixes have no leading underscore.
    const QString base = QStringLiteral(":") + alias;
    checkedImage = QPixmap(base + QLatin1String("_checked"));
    uncheckedImage = QPixmap(base + QLatin1String("_unchecked"));
    checkedDisabledImage = QPixmap(base + QLatin1String("checked_disable"));
    uncheckedDisabledImage = QPixmap(base + QLatin1String("unchecked_disable"));
    update();
}

void BitmapCheckBox::paintEvent(QPaintEvent *)
{
    if (resourceAlias.isEmpty())
        return;

    // A partially checked box shows the unchecked image.
    const bool checked = checkState() == Qt::Checked;
    const QPixmap &image = isEnabled() ? (checked ? checkedImage : uncheckedImage)
                                       : (checked ? checkedDisabledImage : uncheckedDisabledImage);
    // A state whose image is missing leaves the box blank; an image that is there is drawn
    // unscaled at the top-left corner.
    if (image.isNull())
        return;
    QPainter painter(this);
    painter.drawPixmap(0, 0, image);
}
