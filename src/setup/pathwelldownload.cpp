/*
 * Builds the download page and keeps its byte counts, which addToTotal and addProgress feed to the
 * bar and the megabyte label. start and stop arm and disarm the watch timer. On each tick onTimer
 * either counts one more interval without new bytes or notes the new count, then moves the banner
 * on.
 */
#include "pathwelldownload.h"

#include <QMessageBox>

#include <cstdlib>
#include <limits>

#include "messageboxhelpers.h"
#include "pageart.h"
#include "pagepicture.h"
#include "productconstants.h"

PathwellDownload::PathwellDownload(QWidget *parent)
    : QWidget(parent)
{
    ui.setupUi(this);
    PagePicture::showOn(ui.downloading, QStringLiteral(":/PathwellDownload/downloading.png"));
    setPagePalette(this);
    ui.progressBar->setTextVisible(false);
    // A range of 0 to 0 makes the bar a busy indicator, with no value shown.
    ui.progressBar->setRange(0, 0);
    // -2.0 can never equal the received count, which stays at 0 or above. The first tick therefore
    // always counts as progress and sets the stall count back to zero.
    lastReceived = -2.0;
    received = 0;
    total = 0;
    noProgressTicks = 0;
    bannerIndex = 0;
    showBanner();
    connect(&noProgressTimer, &QTimer::timeout, this, &PathwellDownload::onTimer);
}

void PathwellDownload::setPathwell(Pathwell *mainWindow)
{
    pathwell = mainWindow;
}

void PathwellDownload::start()
{
    noProgressTimer.start(tickInterval);
    ui.progressBar->show();
}

void PathwellDownload::stop()
{
    noProgressTimer.stop();
}

void PathwellDownload::addToTotal(qint64 bytes)
{
    total += bytes;
    // Announcing a new size puts the bar back into busy mode, whatever value it showed before.
    ui.progressBar->setRange(0, 0);
}

void PathwellDownload::addProgress(qint64 bytes)
{
    received += bytes;
    qint64 value = qint64(received);
    // The count is held between 0 and the announced total. For example, 5 MB received against a 4
    // MB total is shown as 4 MB and also stored as 4 MB.
    if (value > total)
        value = qint64(total);
    if (value < 0)
        value = 0;
    received = value;
    // setValue takes an int, so a count above INT_MAX bytes is capped before it reaches the bar.
    ui.progressBar->setValue(int(qMin<qint64>(value, std::numeric_limits<int>::max())));
    ui.progressBar->show();
    // Both counts are doubles, so dividing by 1048576 keeps a fraction: 1572864 bytes shows as
    // 1.5.
    ui.labelDownloaded->setText(tr("%L1/%L2 MB")
                                    .arg(received / 1048576, -3, 'f', 1, QLatin1Char('0'))
                                    .arg(total / 1048576, -3, 'f', 1, QLatin1Char('0')));
}

void PathwellDownload::onTimer()
{
    if (received == lastReceived) {
        noProgressTicks += 1;
        // Three stalled intervals in a row are needed, about 60 s at the default 20000 ms
        // interval. The warning is modal, and the process then ends with code 6.
        if (noProgressTicks >= 3) {
            noProgressTimer.stop();
            showWarning(this, tr("%1 Error").arg(PRODUCT_NAME),
                        tr("Download not completed due to possible network disconnection.  "
                           "You can continue the download once the network is restored."),
                        QMessageBox::Ok, QMessageBox::NoButton);
            exit(6);
        }
    } else {
        lastReceived = received;
        noProgressTicks = 0;
    }
    // The banner moves on every tick, stalled or not.
    bannerIndex = nextBannerIndex(bannerIndex);
    showBanner();
}

void PathwellDownload::showBanner()
{
    ui.flyinfo->setPixmap(bannerPicture(QStringLiteral("PathwellDownload"), &bannerIndex));
    update();
}
