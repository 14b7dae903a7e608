#ifndef PATHWELLDOWNLOAD_H
#define PATHWELLDOWNLOAD_H

#include <QTimer>
#include <QWidget>

#include "ui_pathwelldownload.h"

class Pathwell;

// The download page: banner, busy bar and the megabytes received of those announced.
// Between start() and stop() it watches the downloads: three ticks in a row without a
// new byte end the run with exit code 6 after a warning.
class PathwellDownload : public QWidget
{
    Q_OBJECT
public:
    explicit PathwellDownload(QWidget *parent = nullptr);

    void setPathwell(Pathwell *mainWindow);
    void start();
    void stop();
    // Byte counts are 64-bit: a package of 2 GiB or more adds up like any other.
    void addToTotal(qint64 bytes);
    void addProgress(qint64 bytes);

    // The watch interval in ms (20000); tests shorten it.
    void setTickInterval(int ms) { tickInterval = ms; }

protected Q_SLOTS:
    void onTimer();

private:
    void showBanner();

    Ui::PathwellDownloadClass ui;
    Pathwell *pathwell = nullptr;
    QTimer noProgressTimer;
    double total;
    double lastReceived;
    double received;
    int noProgressTicks;
    int bannerIndex;
    int tickInterval = 20000;
};

#endif // PATHWELLDOWNLOAD_H
