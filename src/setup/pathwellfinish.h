#ifndef PATHWELLFINISH_H
#define PATHWELLFINISH_H

#include <QWidget>

#include "ui_pathwellfinish.h"

// A wizard page that only shows its picture.
class PathwellFinish : public QWidget
{
    Q_OBJECT
public:
    explicit PathwellFinish(QWidget *parent = nullptr);

private:
    Ui::PathwellFinishClass ui;
};

#endif // PATHWELLFINISH_H
