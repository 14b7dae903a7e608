// The update sequence: the version dictionary and the choice of components, the package
// downloads, the installation and its finish, the local installer folder and the launch
// of the installed application. The wizard's states and pages call these steps; all of
// them run on the GUI thread.

#include "pathwell.h"

#include <QCryptographicHash>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QMessageBox>
#include <QSet>
#include <QUrl>

#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

#include "checkedfilewriter.h"
#include "desktopshortcut.h"
#include "mainwindowlisteneripc.h"
#include "messageboxextended.h"
#include "messageboxhelpers.h"
#include "msiinstallthread.h"
#include "namedsemaphore.h"
#include "openfolder.h"
#include "productconstants.h"
#include "productfolders.h"
#include "productguids.h"
#include "qvkdownload.h"
#include "registrysettings.h"
#include "trackinstall.h"
#include "updatemanager.h"
#include "utilities.h"
#include "winapi.h"
#include "wintools.h"
#include "xversioninfowriter.h"

namespace {

const char dictionaryTag[] = "VERDICT";
const int launchWaitMs = 60000;
const int listenerEndMs = 2000;
// The dictionary asks only for completion and errors; packages also for progress and size.
const DMNotificationFlags dictionaryNotifications = NotifyComplete | NotifyError;
const DMNotificationFlags packageNotifications = NotifyComplete | NotifyError | NotifyProgress | NotifyAddedToQueue;

// Numbers of package requests and of installation-error boxes, counted over the process.
int requestCounter = 0;
int installErrorNumber = 0;

// Installed component names and the registered product names they stand for, tested in
// this order so that "Quill Junior" wins over "Quill".
struct PluginKey
{
    const char *key;
    PluginRow::Row row;
};
const PluginKey pluginKeys[] = {
    {"Quenlo", PluginRow::Shell},
    {"Quill Junior", PluginRow::QuillJunior},
    {"Quill", PluginRow::Quill},
    {"Zephy2", PluginRow::Zephy2},
    {"Brio", PluginRow::Brio},
    {"Drillo", PluginRow::Drillo},
    {"Buddo", PluginRow::Buddo},
    {"Zephy Voyager", PluginRow::ZephyVoyager},
    {"Lapkin", PluginRow::LapkinDeluxe},
    {"Tabbit", PluginRow::TabbitSlate},
    {"Talebook", PluginRow::TalebookDeluxe},
    {"Pennix", PluginRow::Pennix},
};

QByteArray latin1(const QString &text)
{
    return text.toLatin1();
}

// The first entry of list with the GUID, or null.
const VersionComponent *findByGuid(const QList<VersionComponent> &list, const QString &guid)
{
    for (const VersionComponent &entry : list) {
        if (entry.guid() == guid)
            return &entry;
    }
    return nullptr;
}

bool containsSame(const QList<VersionComponent> &list, const VersionComponent &component)
{
    for (const VersionComponent &entry : list) {
        if (entry.isSameAs(component))
            return true;
    }
    return false;
}

// The local files of the requested components' packages, by URL: the download folder
// and the URL's file name. A URL whose file name an earlier requested URL already has
// gets the name with a digest of the URL before the extension, so that two packages
// never share one file and each is checked and installed on its own; the components of
// one URL share its file.
QHash<QUrl, QString> packagePaths(const QList<VersionComponent> &requested)
{
    const QString folder = downloadFolder() + QLatin1Char('/');
    QHash<QUrl, QString> paths;
    QSet<QString> names;
    for (const VersionComponent &component : requested) {
        const QUrl url = component.url();
        if (!url.isValid() || paths.contains(url))
            continue;
        QString name = component.fileName();
        if (names.contains(name)) {
            const QString digest = QString::fromLatin1(
                QCryptographicHash::hash(url.toEncoded(), QCryptographicHash::Sha1).toHex().left(8));
            const int dot = name.lastIndexOf(QLatin1Char('.'));
            name.insert(dot > 0 ? dot : name.size(), QLatin1Char('-') + digest);
        } else {
            names.insert(name);
        }
        paths.insert(url, folder + name);
    }
    return paths;
}

// The local file of one requested component's package (see packagePaths).
QString packagePath(const QList<VersionComponent> &requested, const VersionComponent &component)
{
    return packagePaths(requested).value(component.url(), downloadFolder() + QLatin1Char('/') + component.fileName());
}

} // namespace

// ---- The version dictionary and the choice of components --------------------------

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
    const QString text = customVersionDictionary == NO_VERSION_DICTIONARY ? versionDictionaryUrl(locale)
                                                                           : customVersionDictionary;
    const QUrl url(text);
    if (!url.isValid()) {
        qDebug("Pathwell::RequestVerDict() ==> Internal ERROR - ver dict url was not valid!");
        exit(0);
    }
    const QString path = localDictionaryFilePath();
    qDebug() << "Ver Dict path=" << path;
    // Download folders this run cannot trust (another user's, that it can neither set
    // aside nor make safe) take no download: the run ends as a failed download does.
    if (!ensureFolder(downloadFolder()) || !ensureFolder(downloadCacheFolder())) {
        DMError(url.toString(), QLatin1String(dictionaryTag), DMErrorHeadFailed);
        return;
    }
    WinTools::GrantUsersChange(WinTools::DataFolder());
    QVKDownload::instance()->addToQueue(this, url, path, Normal, QLatin1String(dictionaryTag),
                                        dictionaryNotifications, QString());
    qDebug() << "Pathwell::RequestVerDict(): url=" << url.toString();
}

void Pathwell::verDictAvailable(QString fileName)
{
    readComponentLists(fileName);
    if (chooseComponents())
        RequestAllDownload();
}

// The components installed by earlier runs (when the product is installed) and those of
// the dictionary in fileName.
void Pathwell::readComponentLists(const QString &fileName)
{
    if (isMainAppInstalled())
        installedComponents = UpdateManager::ReadInstalledComponents(installedComponentsFilePath());
    dictionary = UpdateManager::ReadVersionDictionary(fileName);
}

// The choice of the components to fetch and install. False when nothing is requested:
// the run is then on the Error or the up-to-date page.
bool Pathwell::chooseComponents()
{
    requestList.clear();
    requestedVersions.clear();
    registeredProductsRead = false;
    const QStringList baseGuids = baseComponentGuids();
    installedIndex = ComponentIndex(installedComponents);
    buildPluginNameMap();
    dictionaryIndex = ComponentIndex(dictionary);

    const QList<VersionComponent> entries = dictionary;
    for (const VersionComponent &entry : entries) {
        bool installed = false;
        if (baseGuids.contains(entry.guid())) {
            if (installedIsUpToDate(entry, &installed)) {
                tracker->addInstalledComponent(entry);
                continue;
            }
            requestComponent(entry);
            addLanguagePack(entry);
            if (installed)
                tracker->addUpdateComponent(entry);
            else
                tracker->addNewComponent(entry);
            qDebug("Pathwell::verDictAvailable: added %s(%s) %s to list", latin1(entry.name()).constData(),
                   latin1(entry.version()).constData(), latin1(entry.guid()).constData());
        } else {
            installedIsUpToDate(entry, &installed);
            if (installed)
                tracker->addInstalledComponent(entry);
        }
    }

    if (requestList.isEmpty()) {
        if (dictionary.isEmpty()) {
            installError = true;
            finishInstallation();
            showMessageBox(this, QMessageBox::Critical, tr("%1 Error").arg(PRODUCT_NAME),
                           tr("Quenlo is unable to download required files from the Internet.\n\nPlease turn off "
                              "any web filtering or parental internet control software while you install, and "
                              "try again.\n\nIf you continue to experience problems, please contact %1.")
                               .arg(SUPPORT_EMAIL),
                           QMessageBox::Ok, QMessageBox::NoButton);
        } else {
            showUpToDate();
        }
        return false;
    }

    currentDeviceName = requestList.size() > 1 ? requestList.at(1).name() : requestList.first().name();
    if (queueHasMainApp() && isMainAppInstalled())
        AddAllInstalledComponents();
    setTrackedVersion();
    return true;
}

void Pathwell::requestComponent(const VersionComponent &component)
{
    requestList.append(component);
    requestedVersions.insert(qMakePair(component.guid(), component.version()));
    installQueue.append(component);
}

bool Pathwell::installedIsUpToDate(const VersionComponent &component, bool *installed)
{
    *installed = false;
    const int found = installedIndex.firstOf(component.guid());
    if (found < 0)
        return false;
    const VersionComponent installedEntry = installedComponents.at(found);
    qDebug("Pathwell::installedIsUpToDate: %s %s is already installed", latin1(installedEntry.name()).constData(),
           latin1(installedEntry.guid()).constData());
    *installed = true;

    // The InstalledProducts key is read once per choice.
    if (!registeredProductsRead) {
        registeredProducts = RegisteredProducts::read();
        registeredProductsRead = true;
    }
    const QString registered = registeredProducts.find(pluginNames.value(installedEntry.name()));
    if (registered.isNull()) {
        qWarning("Pathwell::installedIsUpToDate: %s %s does NOT exist in Registry",
                 latin1(installedEntry.name()).constData(), latin1(installedEntry.guid()).constData());
        *installed = false;
        return false;
    }
    qDebug("Pathwell::installedIsUpToDate: %s exist in Registry", latin1(registered).constData());
    if (installedEntry.isAtLeast(component.version()))
        return true;
    qDebug("Pathwell::installedIsUpToDate: but it's not up to date (%s)",
           latin1(installedEntry.version()).constData());
    return false;
}

void Pathwell::buildPluginNameMap()
{
    pluginNames.clear();
    for (const VersionComponent &entry : qAsConst(installedComponents)) {
        for (const PluginKey &plugin : pluginKeys) {
            if (entry.name().contains(QLatin1String(plugin.key), Qt::CaseInsensitive)) {
                pluginNames.insert(entry.name(), PLUGIN_NAMES.at(plugin.row));
                break;
            }
        }
    }
}

QStringList Pathwell::baseComponentGuids()
{
    const ProductGuids *guids = ProductGuids::instance(0);
    return QStringList{guids->shellGuid(), guids->tabbitSlateGuid()};
}

bool Pathwell::queueHasMainApp()
{
    return findByGuid(installQueue, ProductGuids::instance(0)->shellGuid()) != nullptr;
}

void Pathwell::addLanguagePack(VersionComponent component)
{
    if (component.languageComponent().isEmpty())
        return;
    const int found = dictionaryIndex.firstOf(component.languageComponent());
    if (found < 0)
        return;
    const VersionComponent pack = dictionary.at(found);
    bool installed = false;
    if (installedIsUpToDate(pack, &installed)) {
        tracker->addInstalledComponent(pack);
        return;
    }
    requestComponent(pack);
    if (installed)
        tracker->addUpdateComponent(pack);
    else
        tracker->addNewComponent(pack);
    qDebug("Pathwell::addLanguagePack: added %s(%s) %s to list", latin1(pack.name()).constData(),
           latin1(pack.version()).constData(), latin1(pack.guid()).constData());
}

void Pathwell::AddAllInstalledComponents()
{
    tracker->clearInstalledComponents();
    const QList<VersionComponent> installedList = installedComponents;
    for (const VersionComponent &installedEntry : installedList) {
        qDebug("Pathwell::AddAllInstalledComponents: previously INSTALLED %s(%s) %s",
               latin1(installedEntry.name()).constData(), latin1(installedEntry.version()).constData(),
               latin1(installedEntry.guid()).constData());
        const int found = dictionaryIndex.firstOf(installedEntry.guid());
        if (found < 0)
            continue;
        const VersionComponent offered = dictionary.at(found);
        // Already requested in the same version (VersionComponent::isSameAs).
        if (requestedVersions.contains(qMakePair(offered.guid(), offered.version())))
            continue;
        if (installedEntry.isAtLeast(offered.version())) {
            tracker->addInstalledComponent(offered);
            continue;
        }
        requestComponent(offered);
        addLanguagePack(offered);
        qDebug("Pathwell::AddAllInstalledComponents: added previously installed %s(%s) %s to list",
               latin1(offered.name()).constData(), latin1(offered.version()).constData(),
               latin1(offered.guid()).constData());
        tracker->addUpdateComponent(offered);
    }
}

void Pathwell::setTrackedVersion()
{
    const int mainApp = dictionaryIndex.firstOf(ProductGuids::instance(0)->shellGuid());
    if (mainApp >= 0)
        tracker->setVersion(dictionary.at(mainApp).version());
}

// ---- The package downloads ---------------------------------------------------------

void Pathwell::RequestAllDownload()
{
    qDebug("Pathwell::RequestAllDownload()");
    const QHash<QUrl, QString> paths = packagePaths(requestList);
    QSet<QString> requested;
    for (const PendingDownload &download : qAsConst(pendingDownloads))
        requested.insert(paths.value(download.component.url()));
    for (const VersionComponent &component : qAsConst(requestList)) {
        // A component without a usable URL or file name is not fetched and not waited
        // for; its installation fails later as a missing package does.
        if (!component.url().isValid() || component.fileName().isEmpty())
            continue;
        const QString path = paths.value(component.url());
        // The engine tells one requester of a file only once, under its first tag, so a
        // second request for the same file would be waited for in vain: the components
        // that share a package (one URL) share its download.
        if (requested.contains(path)) {
            qDebug("Pathwell::RequestAllDownload: %s already requested", qPrintable(path));
            continue;
        }
        if (QFile::exists(path)) {
            qDebug("Pathwell::RequestAllDownload: %s already in temp folder", qPrintable(path));
            if (verifySha1(path, component.checksum()) && !component.checksum().isEmpty()) {
                qDebug("Pathwell::RequestAllDownload: with correct SHA1. Skip download!");
                continue;
            }
            qDebug("Pathwell::RequestAllDownload: Old/corrupted file, deleted.");
            QFile::remove(path);
        }
        ++requestCounter;
        QVKDownload::instance()->addToQueue(this, component.url(), path, Normal, QString::number(requestCounter),
                                            packageNotifications, QString());
        pendingDownloads.append(PendingDownload{requestCounter, component});
        requested.insert(path);
        qDebug("Pathwell::RequestAllDownload: request id: %d, url: %s to %s", requestCounter,
               qPrintable(component.url().toString()), qPrintable(path));
    }
    if (!pendingDownloads.isEmpty())
        downloadPage.start();
    else
        allComponentsDownloaded();
}

void Pathwell::DMAddedToQueue(QString url, QString tag, unsigned long size)
{
    Q_UNUSED(url)
    Q_UNUSED(tag)
    downloadPage.addToTotal(qint64(size));
}

void Pathwell::DMProgress(QString url, QString tag, float percent, long etaSeconds, unsigned long chunksize)
{
    Q_UNUSED(url)
    Q_UNUSED(tag)
    Q_UNUSED(percent)
    Q_UNUSED(etaSeconds)
    downloadPage.addProgress(qint64(chunksize));
}

void Pathwell::DMError(QString url, QString tag, int errnum)
{
    Q_UNUSED(url)
    qDebug("Pathwell::DMError: reqId=%s, error=%d", qPrintable(tag), errnum);
    if (errnum == 0)
        return;
    if (errnum == DMErrorCancelled) {
        enableNextButton();
        return;
    }
    downloadPage.stop();
    showMessageBox(this, QMessageBox::Critical, tr("%1 Error").arg(PRODUCT_NAME),
                   tr("Unable to download %1.\nCheck your Internet connection and try again. It is possible that "
                      "firewall or anti-virus software is blocking the connection.")
                       .arg(PRODUCT_NAME),
                   QMessageBox::Ok, QMessageBox::NoButton);
    exit(0);
}

void Pathwell::DMComplete(QString url, QString tag, QString file)
{
    Q_UNUSED(url)
    qDebug("Pathwell::DMComplete( tag:%s, fileName:%s)", qPrintable(tag), qPrintable(file));
    if (tag == QLatin1String(dictionaryTag)) {
        verDictAvailable(file);
        return;
    }
    const int requestId = tag.toInt();
    for (int i = 0; i < pendingDownloads.size(); ++i) {
        const PendingDownload &pending = pendingDownloads.at(i);
        if (pending.requestId != requestId)
            continue;
        if (!verifySha1(file, pending.component.checksum())) {
            qDebug("Pathwell::onDownloadComplete: %s checkSHA1 error. Show warning and exit", qPrintable(file));
            endOnCorruptPackage();
        }
        qDebug("Pathwell::onDownloadComplete: %s downloaded",
               qPrintable(packagePath(requestList, pending.component)));
        pendingDownloads.removeAt(i);
        break;
    }
    if (pendingDownloads.isEmpty()) {
        qDebug("Pathwell::onDownloadComplete: ALL components downloaded");
        allComponentsDownloaded();
    }
}

void Pathwell::endOnCorruptPackage()
{
    // The package stays in the download folder: the next run tests it again before it
    // uses it, deletes it and fetches it anew.
    QMessageBox::warning(this, tr("%1 Error").arg(PRODUCT_NAME),
                         tr("Download failed due to possible network corruption.  Restart the installer to "
                            "continue the download once the problem is resolved."),
                         QMessageBox::Ok);
    exit(0);
}

void Pathwell::allComponentsDownloaded()
{
    // While the cancel question is open the step waits for its answer.
    if (questionOpen) {
        downloadsDoneDuringQuestion = true;
        return;
    }
    setState(Installing);
    downloadPage.stop();
    if (installQueue.isEmpty())
        showUpToDate();
    else
        startInstall();
}

// ---- The installation and its finish -----------------------------------------------

void Pathwell::startInstall()
{
    setState(Installing);
    installingPage.setRange(0, 0);
    ui.stackedWidget->setCurrentWidget(&installingPage);
    ui.nextButton->setEnabled(false);
    ui.nextButton->hide();
    ui.cancelButton->hide();
    for (const VersionComponent &component : qAsConst(installQueue))
        qDebug() << "Installing " << component.name();
    UpdateManager::KillProductProcesses();
    installNext();
}

void Pathwell::installNext()
{
    if (installQueue.isEmpty()) {
        XVersionInfoWriter writer;
        writer.setComponents(installedComponents);
        // Read by everyone, written by its owner alone: the next run trusts what it says.
        // It is given to the new file before the file takes the name.
        const QString path = installedComponentsFilePath();
        QString reason;
        if (!writer.writeFile(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup
                                        | QFileDevice::ReadOther, &reason)) {
            qDebug("Pathwell::installNext: ERROR writing %s: %s", latin1(path).constData(), latin1(reason).constData());
            // The folder keeps each user's files to that user: another user's list stays,
            // and this run ends as a failed installation.
            struct stat existing;
            if (::lstat(QFile::encodeName(path).constData(), &existing) == 0 && existing.st_uid != ::geteuid()) {
                qWarning("Pathwell::installNext: %s belongs to %s; this run cannot replace it.",
                         latin1(path).constData(), latin1(OpenFolder::userName(existing.st_uid)).constData());
                installError = true;
            }
        }
        finishInstallation();
        return;
    }
    qDebug() << "Number to install = " << installQueue.size();
    currentComponent = installQueue.takeFirst();
    setState(Installing);
    const QString package = packagePath(requestList, currentComponent);
    qDebug() << package;

    QString location = setDestPage.path();
    if (!location.endsWith(QDir::separator()))
        location += QDir::separator();
    RegistrySettings(QStringLiteral("HKEY_LOCAL_MACHINE\\SOFTWARE\\Veltrane"))
        .setValue(QStringLiteral("InstallLocation"), location);

    // The previous worker's thread has ended: this step follows its finished() signal.
    if (installThread) {
        installThread->wait();
        delete installThread;
    }
    // The worker tests the SHA-1 again on the copy of the package that it installs: the
    // download folder is open to other users, who could change the file at its name
    // after the test made when it was fetched or found there. A local installer folder's
    // packages are installed without a test.
    installThread = new MsiInstallThread(package, isLocalInstall() ? QString() : currentComponent.checksum());
    // From the worker thread to the GUI thread: the result is read in onInstallFinished.
    connect(installThread, &QThread::finished, this, &Pathwell::onInstallFinished);
    installThread->start(QThread::InheritPriority);

    for (VersionComponent &entry : installedComponents) {
        if (entry.guid() == currentComponent.guid()) {
            entry = currentComponent;
            return;
        }
    }
    installedComponents.append(currentComponent);
}

void Pathwell::onInstallFinished()
{
    if (installThread->checksumMismatch) {
        qDebug("Pathwell::onInstallFinished: %s checkSHA1 error. Show warning and exit",
               qPrintable(installThread->msiPath));
        endOnCorruptPackage();
    }
    if (installThread->succeeded) {
        installProcessFinished(0, QProcess::NormalExit);
        return;
    }
    installError = true;
    showInstallError(installThread->errorMessage);
    installProcessError(QProcess::UnknownError);
}

void Pathwell::installProcessFinished(int exitCode, QProcess::ExitStatus status)
{
    qDebug() << "Pathwell::installProcessFinished: " << exitCode << " status " << status;
    if (currentComponent.guid() == ProductGuids::instance(0)->shellGuid() && setDestPage.isDesktopShortcutChecked()) {
        const QString executable = installLocation() + QDir::separator() + PRODUCT_FOLDER + QDir::separator()
            + MAIN_EXECUTABLE;
        if (QFile::exists(executable))
            createDesktopShortcut(executable, QDir::separator() + QStringLiteral("Quenlo.lnk"),
                                  QStringLiteral("Run Quenlo"));
    }
    installingPage.step(1);
    installNext();
}

void Pathwell::installProcessError(QProcess::ProcessError error)
{
    qDebug() << "Pathwell::installProcessError(): error = " << error;
    installingPage.step(1);
    if (currentComponent.guid() == ProductGuids::instance(0)->shellGuid())
        finishInstallation();
    else
        installNext();
}

void Pathwell::showInstallError(QString text)
{
    // The box is kept until the process ends.
    auto *box = new MessageBoxExtended(installErrorNumber++, nullptr);
    box->setClosable(false);
    box->setupMessage(text, QMessageBox::Close, QMessageBox::NoIcon, false, QString(), false);
    box->exec();
}

void Pathwell::finishInstallation()
{
    tracker->send();
    if (installError) {
        setState(Error);
        ui.stackedWidget->setCurrentWidget(&errorPage);
        setFinishButtonImages();
    } else {
        setState(Finish);
        ui.stackedWidget->setCurrentWidget(&finishPage);
        setNextButtonImages();
    }
    ui.nextButton->setEnabled(true);
    ui.cancelButton->hide();
    ui.nextButton->setFocus(Qt::OtherFocusReason);
}

void Pathwell::showUpToDate()
{
    setState(Finish);
    ui.stackedWidget->setCurrentWidget(&installedPage);
    setFinishButtonImages();
    ui.nextButton->setEnabled(true);
    ui.cancelButton->hide();
    ui.nextButton->setFocus(Qt::OtherFocusReason);
}

// ---- The local installer folder ----------------------------------------------------

void Pathwell::prepareLocalInstall()
{
    requestList.clear();
    const QStringList baseGuids = baseComponentGuids();
    if (isMainAppInstalled()) {
        installedComponents = UpdateManager::ReadInstalledComponents(installedComponentsFilePath());
        buildPluginNameMap();
    }
    dictionary = UpdateManager::ReadVersionDictionary(localInstallerFolder + QLatin1Char('/')
                                                      + localDictionaryFileName());
    // Nothing is copied into a download folder this run cannot trust.
    const bool folderUsable = ensureFolder(downloadFolder());
    for (const VersionComponent &entry : qAsConst(dictionary)) {
        if (!baseGuids.contains(entry.guid()) || containsSame(installedComponents, entry))
            continue;
        // An unusable file name copies nothing: the component is left out.
        const QString name = entry.fileName();
        if (name.isEmpty() || !folderUsable) {
            qDebug("Pathwell::copyLocalFile: ERROR copying %s",
                   latin1(localInstallerFolder + QLatin1Char('/')).constData());
            continue;
        }
        if (copyLocalFile(localInstallerFolder + QLatin1Char('/') + name,
                          downloadFolder() + QLatin1Char('/') + name)) {
            installQueue.append(entry);
            tracker->addNewComponent(entry);
        }
    }
}

bool Pathwell::copyLocalFile(QString source, QString destination)
{
    // The copy replaces a file (or a link) of that name only once all of it is on the disk.
    if (!CheckedFileWriter::copyFile(source, destination)) {
        qDebug("Pathwell::copyLocalFile: ERROR copying %s", latin1(source).constData());
        return false;
    }
    qDebug("Pathwell::copyLocalFile: %s to %s", latin1(source).constData(), latin1(destination).constData());
    return true;
}

bool Pathwell::outdatedComponents()
{
    for (const VersionComponent &installedEntry : qAsConst(installedComponents)) {
        qDebug("Pathwell::outdatedComponents: previously INSTALLED %s(%s) %s",
               latin1(installedEntry.name()).constData(), latin1(installedEntry.version()).constData(),
               latin1(installedEntry.guid()).constData());
        const VersionComponent *offered = findByGuid(dictionary, installedEntry.guid());
        if (!offered)
            continue;
        if (!containsSame(installQueue, *offered) && !installedEntry.isAtLeast(offered->version())) {
            qDebug("Pathwell::outdatedComponents: installed component %s(%s) %s is OUT OF DATE and not in "
                   "installation list",
                   latin1(offered->name()).constData(), latin1(offered->version()).constData(),
                   latin1(offered->guid()).constData());
            return true;
        }
    }
    return false;
}

void Pathwell::showOutdatedMessage()
{
    showMessageBox(
        this, QMessageBox::Critical, tr("%1 Error").arg(PRODUCT_NAME),
        tr("%1 has detected outdated components. Please uninstall and then reinstall the application(s). You will "
           "need to reinstall the application for each device you own.\n\nTo uninstall: Click the Start button, and "
           "point to Programs. Find Quenlo on the Programs menu and point to it. Click Uninstall %1.\n\nTo install: "
           "Insert the CD that came with your device or go to the Veltrane Customer Support website to download the "
           "installer. Follow the instructions to complete the installation.\n\nNote: If you used full installers to "
           "install the application(s), please download them again from the Veltrane Customer Support website and "
           "reinstall.")
            .arg(PRODUCT_NAME),
        QMessageBox::Ok, QMessageBox::NoButton);
}

// ---- The launch of the installed application ---------------------------------------

void Pathwell::launchAndExit()
{
    hide();
    const QString location = installLocation();
    if (!location.isEmpty()) {
        // Made before the start, so that the application's signal cannot be missed.
        auto *listener = new MainWindowListenerIPC;
        const QString command = QStringLiteral("\"") + location + QDir::separator() + PRODUCT_FOLDER
            + QDir::separator() + MAIN_EXECUTABLE + QStringLiteral("\"");
        qDebug().noquote() << "launchAndExit: " << command;
        const bool started = QProcess::startDetached(command);
        listener->start(QThread::InheritPriority);
        if (!listener->wait(launchWaitMs)) {
            qDebug("%s: Installer timed out while waiting for ok-to-close signal from %s.",
                   "Pathwell::launchAndExit", qPrintable(PRODUCT_NAME));
            // The waiting thread cannot be stopped safely; give it the signal it waits for.
            NamedSemaphore(QLatin1String(MainWindowListenerIPC::SemaphoreKey)).release();
        }
        // Deleting the listener removes its semaphore, but only once its thread has
        // ended; one that still waits is left to the end of the process.
        if (listener->wait(listenerEndMs))
            delete listener;
        if (started)
            exit(0);
    }
    showMessageBox(this, QMessageBox::Warning, tr("%1 Error").arg(PRODUCT_NAME),
                   tr("Could not start %1.").arg(PRODUCT_NAME), QMessageBox::Ok, QMessageBox::NoButton);
    exit(0);
}
