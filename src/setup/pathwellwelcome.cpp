#include "pathwellwelcome.h"

PathwellWelcome::PathwellWelcome(QWidget *parent)
    : QWidget(parent)
{
    ui.setupUi(this);
}
