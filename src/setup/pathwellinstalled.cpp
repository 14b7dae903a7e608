/*
 * Builds the up-to-date page from its form, using a picture from the welcome page's resources.
 */
#include "pathwellinstalled.h"

#include "pagepicture.h"

PathwellInstalled::PathwellInstalled(QWidget *parent)
    : QWidget(parent)
{
    ui.setupUi(this);
    PagePicture::showOn(ui.labelInstalled, QStringLiteral(":/PathwellWelcome/up_to_date.png"));
}
