/*
 * Builds the error page from its form and shows its picture.
 */
#include "pathwellerror.h"

#include "pagepicture.h"

PathwellError::PathwellError(QWidget *parent)
    : QWidget(parent)
{
    ui.setupUi(this);
    PagePicture::showOn(ui.label_2, QStringLiteral(":/PathwellError/error.png"));
}
