// The update sequence: the version dictionary and the choice of components, the package
// downloads, the installation and its finish, the local installer folder and the launch
// of the installed application. The wizard's states and pages call these steps.

#include "pathwell.h"

#include <cstdlib>

void Pathwell::DMError(QString url, QString tag, int errnum)
{
    Q_UNUSED(url)
    Q_UNUSED(tag)
    Q_UNUSED(errnum)
}

void Pathwell::DMComplete(QString url, QString tag, QString file)
{
    Q_UNUSED(url)
    Q_UNUSED(tag)
    Q_UNUSED(file)
}

void Pathwell::DMProgress(QString url, QString tag, float percent, long etaSeconds, unsigned long chunksize)
{
    Q_UNUSED(url)
    Q_UNUSED(tag)
    Q_UNUSED(percent)
    Q_UNUSED(etaSeconds)
    Q_UNUSED(chunksize)
}

void Pathwell::DMAddedToQueue(QString url, QString tag, unsigned long size)
{
    Q_UNUSED(url)
    Q_UNUSED(tag)
    Q_UNUSED(size)
}

void Pathwell::installProcessError(QProcess::ProcessError error)
{
    Q_UNUSED(error)
}

void Pathwell::installProcessFinished(int exitCode, QProcess::ExitStatus status)
{
    Q_UNUSED(exitCode)
    Q_UNUSED(status)
}

void Pathwell::onInstallFinished()
{
}

void Pathwell::goDownloading()
{
    ui.nextButton->setEnabled(false);
    setState(Downloading);
    ui.nextButton->hide();
    ui.stackedWidget->setCurrentWidget(&downloadPage);
    RequestVerDict();
}

void Pathwell::RequestVerDict()
{
}

void Pathwell::verDictAvailable(QString fileName)
{
    Q_UNUSED(fileName)
}

bool Pathwell::installedIsUpToDate(const VersionComponent &component, bool *installed)
{
    Q_UNUSED(component)
    *installed = false;
    return false;
}

void Pathwell::buildPluginNameMap()
{
}

QStringList Pathwell::baseComponentGuids()
{
    return QStringList();
}

bool Pathwell::queueHasMainApp()
{
    return false;
}

void Pathwell::addLanguagePack(VersionComponent component)
{
    Q_UNUSED(component)
}

void Pathwell::AddAllInstalledComponents()
{
}

void Pathwell::setTrackedVersion()
{
}

void Pathwell::RequestAllDownload()
{
}

void Pathwell::allComponentsDownloaded()
{
}

void Pathwell::startInstall()
{
    setState(Installing);
    installingPage.setRange(0, 0);
    ui.stackedWidget->setCurrentWidget(&installingPage);
    ui.nextButton->setEnabled(false);
    ui.nextButton->hide();
    ui.cancelButton->hide();
}

void Pathwell::installNext()
{
}

void Pathwell::showInstallError(QString text)
{
    Q_UNUSED(text)
}

void Pathwell::finishInstallation()
{
}

void Pathwell::showUpToDate()
{
}

void Pathwell::prepareLocalInstall()
{
}

bool Pathwell::copyLocalFile(QString source, QString destination)
{
    Q_UNUSED(source)
    Q_UNUSED(destination)
    return false;
}

bool Pathwell::outdatedComponents()
{
    return false;
}

void Pathwell::showOutdatedMessage()
{
}

void Pathwell::launchAndExit()
{
    hide();
    exit(0);
}
