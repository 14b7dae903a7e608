/*
 * Builds the installing page, starting with a busy bar and the first banner. A 20-second timer
 * moves the banner on, but only while the page is visible. setRange and step let the caller give
 * the bar a real span and advance it by whole units.
 */
#include "pathwellinstalling.h"

#include "pageart.h"
#include "pagepicture.h"

PathwellInstalling::PathwellInstalling(QWidget *parent)
    : QWidget(parent)
{
    ui.setupUi(this);
    PagePicture::showOn(ui.Installing, QStringLiteral(":/PathwellInstalling/installing.png"));
    QFont font = ui.label->font();
    font.setPixelSize(12);
    ui.label->setFont(font);
    setPagePalette(this);
    ui.progressBarInstalling->setTextVisible(false);
    // The bar stays in busy mode until setRange gives it a span.
    ui.progressBarInstalling->setRange(0, 0);
    bannerIndex = 0;
    showBanner();
    // The timer runs from construction on, and onTimer ignores the ticks that come while the page
    // is hidden.
    bannerTimer.start(20000);
    connect(&bannerTimer, &QTimer::timeout, this, &PathwellInstalling::onTimer);
}

void PathwellInstalling::setRange(int minimum, int maximum)
{
    ui.progressBarInstalling->setRange(minimum, maximum);
}

void PathwellInstalling::step(int n)
{
    // step adds to the current value. While the range is still 0 to 0, the bar stays busy.
    ui.progressBarInstalling->setValue(ui.progressBarInstalling->value() + n);
}

void PathwellInstalling::onTimer()
{
    if (!isVisible())
        return;
    bannerIndex = nextBannerIndex(bannerIndex);
    showBanner();
}

void PathwellInstalling::showBanner()
{
    ui.flyinfo->setPixmap(bannerPicture(QStringLiteral("PathwellInstalling"), &bannerIndex));
    update();
}
