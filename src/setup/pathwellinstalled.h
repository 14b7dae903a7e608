#ifndef PATHWELLINSTALLED_H
#define PATHWELLINSTALLED_H

#include <QWidget>

#include "ui_pathwellinstalled.h"

// A wizard page that only shows its picture.
class PathwellInstalled : public QWidget
{
    Q_OBJECT
public:
    explicit PathwellInstalled(QWidget *parent = nullptr);

private:
    Ui::PathwellInstalledClass ui;
};

#endif // PATHWELLINSTALLED_H
