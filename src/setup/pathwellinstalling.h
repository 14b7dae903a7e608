#ifndef PATHWELLINSTALLING_H
#define PATHWELLINSTALLING_H

#include <QTimer>
#include <QWidget>

#include "ui_pathwellinstalling.h"

// The installing page: banner, busy bar and a line of text. The banner changes every
// 20 seconds while the page is on screen.
class PathwellInstalling : public QWidget
{
    Q_OBJECT
public:
    explicit PathwellInstalling(QWidget *parent = nullptr);

    void setRange(int minimum, int maximum);
    void step(int n);

protected Q_SLOTS:
    void onTimer();

private:
    void showBanner();

    Ui::PathwellInstallingClass ui;
    QTimer bannerTimer;
    int bannerIndex;
};

#endif // PATHWELLINSTALLING_H
