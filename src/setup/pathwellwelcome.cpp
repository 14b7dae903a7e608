/*
 * Builds the welcome page from its form, then shows the welcome picture on it.
 */
#include "pathwellwelcome.h"

#include "pagepicture.h"

PathwellWelcome::PathwellWelcome(QWidget *parent)
    : QWidget(parent)
{
    ui.setupUi(this);
    // Must follow setupUi, which creates ui.welcome.
    PagePicture::showOn(ui.welcome, QStringLiteral(":/PathwellWelcome/welcome.png"));
}
