#include "pathwellerror.h"

PathwellError::PathwellError(QWidget *parent)
    : QWidget(parent)
{
    ui.setupUi(this);
}
