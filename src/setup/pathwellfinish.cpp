/*
 * Builds the finish page from its form and shows its picture.
 */
#include "pathwellfinish.h"

#include "pagepicture.h"

PathwellFinish::PathwellFinish(QWidget *parent)
    : QWidget(parent)
{
    ui.setupUi(this);
    PagePicture::showOn(ui.label_2, QStringLiteral(":/PathwellFinish/finish.png"));
}
