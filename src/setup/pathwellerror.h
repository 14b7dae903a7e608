#ifndef PATHWELLERROR_H
#define PATHWELLERROR_H

#include <QWidget>

#include "ui_pathwellerror.h"

// A wizard page that only shows its picture.
class PathwellError : public QWidget
{
    Q_OBJECT
public:
    explicit PathwellError(QWidget *parent = nullptr);

private:
    Ui::PathwellErrorClass ui;
};

#endif // PATHWELLERROR_H
