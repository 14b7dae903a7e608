#include "pathwellfinish.h"

PathwellFinish::PathwellFinish(QWidget *parent)
    : QWidget(parent)
{
    ui.setupUi(this);
}
