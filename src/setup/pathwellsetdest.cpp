/*
 * Builds the destination page, which starts with the desktop-shortcut box ticked and the default
 * install folder filled in. The default folder is created on disk at construction, and
 * removeEmptyDefaultFolder takes it away again when nothing was put there. The path changes only
 * through Browse or setPath. isValidPath checks the text currently in the field against the file
 * system.
 */
#include "pathwellsetdest.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>

#include "pagepicture.h"
#include "wintools.h"

PathwellSetDest::PathwellSetDest(QWidget *parent)
    : QWidget(parent)
{
    ui.setupUi(this);
    PagePicture::showOn(ui.labelSetDest, QStringLiteral(":/PathwellSetDestination/destination.png"));
    ui.checkInstallDesktopShortcut->setChecked(true);
    // The default folder exists after every start, whether or not the page is shown.
    QDir folder(defaultInstallFolder());
    // mkpath succeeds when the folder already exists, so each start leaves it in place.
    folder.mkpath(folder.absolutePath());
    ui.editPath->setText(QDir::toNativeSeparators(folder.absolutePath()));
}

void PathwellSetDest::setPathwell(Pathwell *mainWindow)
{
    pathwell = mainWindow;
}

bool PathwellSetDest::isValidPath()
{
    const QString text = ui.editPath->text();
    if (text.isEmpty())
        return false;
    const QFileInfo info(text);
    // A relative or file path fails here, because the path must name a folder the user can read.
    return info.isDir() && info.isReadable();
}

QString PathwellSetDest::path()
{
    return ui.editPath->text();
}

void PathwellSetDest::setPath(const QString &text)
{
    ui.editPath->setText(text);
}

bool PathwellSetDest::isDesktopShortcutChecked()
{
    return ui.checkInstallDesktopShortcut->isChecked();
}

void PathwellSetDest::removeEmptyDefaultFolder()
{
    QDir folder(defaultInstallFolder());
    if (!folder.exists())
        return;
    // Hidden and system entries count as contents, so a folder that holds only such files is kept.
    // rmdir removes only an empty folder.
    if (folder.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot).isEmpty())
        folder.rmdir(folder.absolutePath());
}

QString PathwellSetDest::defaultInstallFolder()
{
    return WinTools::DefaultInstallRoot();
}

void PathwellSetDest::on_buttonBrowse_clicked()
{
    const QString current = ui.editPath->text();
    // The dialog opens at the current text when it names a folder; otherwise it opens at the
    // default install folder.
    const QString start = QFileInfo(current).isDir() ? current : defaultInstallFolder();
    const QString chosen = QFileDialog::getExistingDirectory(this, tr("Choose a folder to install to"), start,
                                                             QFileDialog::ShowDirsOnly);
    // A cancelled dialog returns an empty string, and the current path is then left unchanged.
    if (chosen.isEmpty())
        return;
    ui.editPath->setText(QDir::toNativeSeparators(chosen));
}
