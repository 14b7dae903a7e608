#include "pathwellinstalled.h"

PathwellInstalled::PathwellInstalled(QWidget *parent)
    : QWidget(parent)
{
    ui.setupUi(this);
}
