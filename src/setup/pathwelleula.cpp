#include "pathwelleula.h"

#include <QFile>

#include "pagepicture.h"
#include "pathwell.h"

namespace {
// The agreement is a rich-text document of the resources, translated in the form's context.
QString licenceText()
{
    QFile file(QStringLiteral(":/PathwellEula/license.html"));
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    const QByteArray html = file.readAll();
    return QCoreApplication::translate("PathwellEulaClass", html.constData());
}
} // namespace

PathwellEula::PathwellEula(QWidget *parent)
    : QWidget(parent)
{
    ui.setupUi(this);
    ui.textEdit->setHtml(licenceText());
    ui.textEdit->setOpenExternalLinks(true);
    pathwell = nullptr;
    PagePicture::showOn(ui.labelLicense, QStringLiteral(":/PathwellEula/license.png"));
    ui.radioButtonNotAccept->setChecked(true);

    // The choice rows are 265 x 21 pixels, drawn for a small dialog font; the default
    // font of other systems is larger and would clip their texts. 12 pixels is the text
    // size of the installing page and fills a row without clipping.
    QFont choiceFont = ui.frame->font();
    choiceFont.setPixelSize(12);
    ui.frame->setFont(choiceFont);
}

void PathwellEula::setPathwell(Pathwell *mainWindow)
{
    pathwell = mainWindow;
    pathwell->ui.nextButton->setEnabled(!ui.radioButtonNotAccept->isChecked());
}

void PathwellEula::reset()
{
    ui.radioButtonNotAccept->setChecked(true);
}

void PathwellEula::on_radioButtonAccept_toggled(bool checked)
{
    if (!pathwell)
        return;
    pathwell->ui.nextButton->setEnabled(checked);
    pathwell->ui.nextButton->setFocus(Qt::OtherFocusReason);
}

void PathwellEula::on_radioButtonNotAccept_toggled(bool checked)
{
    if (!pathwell)
        return;
    pathwell->ui.nextButton->setEnabled(!checked);
}
