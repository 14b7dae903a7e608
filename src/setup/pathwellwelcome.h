#ifndef PATHWELLWELCOME_H
#define PATHWELLWELCOME_H

#include <QWidget>

#include "ui_pathwellwelcome.h"

// A wizard page that only shows its picture.
class PathwellWelcome : public QWidget
{
    Q_OBJECT
public:
    explicit PathwellWelcome(QWidget *parent = nullptr);

private:
    Ui::PathwellWelcomeClass ui;
};

#endif // PATHWELLWELCOME_H
