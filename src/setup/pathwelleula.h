#ifndef PATHWELLEULA_H
#define PATHWELLEULA_H

#include <QWidget>

#include "ui_pathwelleula.h"

class Pathwell;

// The licence page: the agreement and the accept/refuse choice, which enables the main
// window's Next button only while the agreement is accepted.
class PathwellEula : public QWidget
{
    Q_OBJECT
public:
    explicit PathwellEula(QWidget *parent = nullptr);

    void setPathwell(Pathwell *mainWindow);
    // Back to the refused state (Next disabled).
    void reset();

private Q_SLOTS:
    void on_radioButtonAccept_toggled(bool checked);
    void on_radioButtonNotAccept_toggled(bool checked);

private:
    Ui::PathwellEulaClass ui;
    Pathwell *pathwell;
};

#endif // PATHWELLEULA_H
