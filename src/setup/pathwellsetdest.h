#ifndef PATHWELLSETDEST_H
#define PATHWELLSETDEST_H

#include <QWidget>

#include "ui_pathwellsetdest.h"

class Pathwell;

// The destination page: the install folder (changed only through Browse or setPath)
// and the desktop-shortcut choice. Building it creates the default install folder.
class PathwellSetDest : public QWidget
{
    Q_OBJECT
public:
    explicit PathwellSetDest(QWidget *parent = nullptr);

    void setPathwell(Pathwell *mainWindow);
    // Not empty, an existing folder, readable by the user.
    bool isValidPath();
    QString path();
    void setPath(const QString &text);
    bool isDesktopShortcutChecked();
    // Removes the default install folder when it exists and is empty.
    void removeEmptyDefaultFolder();
    static QString defaultInstallFolder();

private Q_SLOTS:
    void on_buttonBrowse_clicked();

private:
    Ui::PathwellSetDestClass ui;
    Pathwell *pathwell = nullptr;
};

#endif // PATHWELLSETDEST_H
