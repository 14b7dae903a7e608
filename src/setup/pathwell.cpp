/*
 * Drives the setup wizard's main window as a small state machine. The constructor checks the
 * installed language and the system requirements, then loads the local-install settings. It then
 * opens the welcome page, or the license page for a local install. on_nextButton_clicked advances
 * through Welcome, Eula, SetDest and Finish and chooses between a local install and a download.
 * Cancel, Escape, Alt+F4 and closing the window all open one modal question, whose answer is acted
 * on when the box is destroyed. The state field decides the window title and what Next does, so
 * every page change goes through setState.
 */
#include "pathwell.h"

#include <QCloseEvent>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMessageBox>
#include <QScreen>
#include <QSettings>

#include <cstdlib>

#include "messageboxhelpers.h"
#include "msiinstallthread.h"
#include "productconstants.h"
#include "productfolders.h"
#include "productguids.h"
#include "qvkdownload.h"
#include "systemsettingsscope.h"
#include "tempfolders.h"
#include "trackinstall.h"
#include "uninstallproduct.h"
#include "updatemanager.h"
#include "utilities.h"
#include "winapi.h"
#include "wintools.h"

namespace {
// Logged at start and passed to the install tracker as the setup version.
const char setupVersion[] = "5.1.5.17469";
const char setupLocale[] = "en_US";
// 300 × 1024 × 1024 bytes: the free space the destination must have before installing or
// downloading starts.
const int minimumFreeBytes = 314572800; // 300 MB

// Log names and window titles of the states, by value.
const char *const stateNames[] = {"NoRequest", "Welcome", "Downloading", "Eula",
                                  "SetDest", "Installing", "Finish", "Error"};
// Indexed by the state value, like stateNames, so both must follow the state order; NoRequest has
// no title.
const char *const stateTitles[] = {nullptr,
                                   QT_TRANSLATE_NOOP("Pathwell", "%1 - Welcome"),
                                   QT_TRANSLATE_NOOP("Pathwell", "%1 - Download Progress"),
                                   QT_TRANSLATE_NOOP("Pathwell", "%1 - License Agreement"),
                                   QT_TRANSLATE_NOOP("Pathwell", "%1 - Set Destination Folder"),
                                   QT_TRANSLATE_NOOP("Pathwell", "%1 - Installing"),
                                   QT_TRANSLATE_NOOP("Pathwell", "%1 - Finished"),
                                   QT_TRANSLATE_NOOP("Pathwell", "%1 - Error")};
} // namespace

Pathwell::Pathwell(QWidget *parent, Qt::WindowFlags flags)
    : QMainWindow(parent, flags)
    , currentDeviceName()
    , state(NoRequest)
    , messageBox(nullptr)
    , downloadPage(this)
    , welcomePage(this)
    , eulaPage(nullptr)
    , setDestPage(nullptr)
    , installingPage(nullptr)
    , finishPage(nullptr)
    , errorPage(nullptr)
    , installedPage(nullptr)
    , installError(false)
    , localInstallerFolder()
    , customVersionDictionary()
    , locale(QLatin1String(setupLocale))
    , questionOpen(false)
    , downloadsDoneDuringQuestion(false)
    , tracker(nullptr)
{
    ProductGuids::instance(31);
    installThread = nullptr;

    // Runs before the window is built: a different installed language ends the process here, after
    // an uninstall when the user agrees.
    checkInstalledLocale();

    ui.setupUi(this);
    qDebug(" Pathwell Version Number: %s (released with Shell %s) ", setupVersion, setupVersion);

    // Pages are later chosen with setCurrentWidget, so this order does not decide which page shows
    // first.
    ui.stackedWidget->addWidget(&downloadPage);
    ui.stackedWidget->addWidget(&welcomePage);
    ui.stackedWidget->addWidget(&eulaPage);
    ui.stackedWidget->addWidget(&finishPage);
    ui.stackedWidget->addWidget(&errorPage);
    ui.stackedWidget->addWidget(&setDestPage);
    ui.stackedWidget->addWidget(&installedPage);
    ui.stackedWidget->addWidget(&installingPage);
    setDestPage.setPathwell(this);
    eulaPage.setPathwell(this);
    downloadPage.setPathwell(this);

    setStatusBar(nullptr);

    // Centres the window on the primary screen's free area, then fixes its size to what the form
    // gave it.
    QRect frame = geometry();
    frame.moveCenter(QGuiApplication::primaryScreen()->availableGeometry().center());
    setGeometry(frame);
    setFixedSize(width(), height());

    UpdateManager::LogPCInfo();

    QStringList errors;
    QStringList warnings;
    // Errors end the process after they are shown. Warnings end it only when
    // ShowRequirementWarnings returns true. With neither, setup goes on.
    if (!UpdateManager::CheckRequirements(&errors, &warnings)) {
        if (!errors.isEmpty()) {
            UpdateManager::ShowRequirementErrors(tr("Quenlo Setup"), nullptr, errors);
            exit(0);
        } else if (!warnings.isEmpty()) {
            if (UpdateManager::ShowRequirementWarnings(tr("Quenlo Setup"), nullptr, warnings))
                exit(0);
        }
    }

    cleanupTempFolder();
    DeleteMd5File();
    // LoadSettings sets localInstallerFolder, which decides the tracker's origin and the first
    // page below, so it must run before both.
    LoadSettings();
    QVKDownload::instance();
    createInstallTracker();

    if (localInstallerFolder == NO_FOLDER) {
        setState(Welcome);
        setNextButtonImages();
        ui.nextButton->setEnabled(true);
        ui.cancelButton->setEnabled(true);
        ui.nextButton->setFocus(Qt::OtherFocusReason);
        ui.stackedWidget->setCurrentWidget(&welcomePage);
    } else {
        // A local install skips the welcome page; outdated components end the process after a
        // message.
        prepareLocalInstall();
        if (outdatedComponents()) {
            showOutdatedMessage();
            exit(0);
        }
        setState(Eula);
        setNextButtonImages();
        ui.nextButton->setEnabled(false);
        ui.stackedWidget->setCurrentWidget(&eulaPage);
    }
}

Pathwell::~Pathwell()
{
    delete QVKDownload::instance();
    cleanupTempFolder();
    delete installThread;
    delete tracker;
    tracker = nullptr;
}

QString Pathwell::installLocation()
{
    return WinTools::InstallLocation();
}

// Installed means the main executable exists under the product folder of the recorded location; no
// recorded location means not installed.
bool Pathwell::isMainAppInstalled()
{
    const QString location = installLocation();
    if (location.isEmpty())
        return false;
    return QFile::exists(location + QLatin1Char('/') + PRODUCT_FOLDER + QLatin1Char('/') + MAIN_EXECUTABLE);
}

bool Pathwell::isLocalInstall()
{
    return localInstallerFolder != NO_FOLDER;
}

QString Pathwell::deviceName()
{
    // A fallback name when no device name is set.
    return currentDeviceName.isEmpty() ? tr("Tabbit") : currentDeviceName;
}

void Pathwell::checkInstalledLocale()
{
    QString installedLocale = WinTools::InstalledLocale();
    const QString location = WinTools::InstallLocation();
    // An install that records a location but no locale is treated as English for the comparison.
    if (installedLocale.isEmpty() && !location.isEmpty())
        installedLocale = QStringLiteral("en_US");
    // Any installed locale that differs from this setup's, ignoring case, ends the process
    // whatever the answer.
    if (!installedLocale.isEmpty() && installedLocale.compare(locale, Qt::CaseInsensitive) != 0) {
        if (askUninstallOtherLanguage(installedLocale, locale))
            uninstallProduct(GetModuleHandleW(nullptr), 0, true);
        exit(0);
    }
}

bool Pathwell::askUninstallOtherLanguage(QString installedLocale, QString thisLocale)
{
    const QString text =
        QObject::tr("The %2 version of %1 is already installed on this computer. To continue, you will need "
                    "to uninstall %2 %1.\n\nTo uninstall %2 %1, click \"Uninstall now.\" To cancel installation "
                    "of %3 %1, click \"Cancel.\"\n\n(Note: After %2 %1 is uninstalled, you will need to run the "
                    "%3 %1 installer again.")
            .arg(PLUGIN_NAMES.at(PluginRow::Shell), languageName(installedLocale), languageName(thisLocale));
    const QMessageBox::StandardButton answer =
        showMessageBoxWithButton(this, QMessageBox::Critical, tr("%1 Error").arg(PRODUCT_NAME), text,
                                 tr("Uninstall now"), QMessageBox::YesRole, QMessageBox::Cancel,
                                 QMessageBox::Cancel);
    return answer == QMessageBox::NoButton;
}

// Only the prefix counts: en_GB gives English, fr_CA French, anything else Unknown.
QString Pathwell::languageName(QString locale)
{
    if (locale.startsWith(QLatin1String("en")))
        return tr("English");
    if (locale.startsWith(QLatin1String("fr")))
        return tr("French");
    return tr("Unknown");
}

void Pathwell::LoadSettings()
{
    // A Pathwell.ini in the current folder takes precedence over the system-scope settings, whose
    // keys sit in a Pathwell group; missing keys give the NO_ defaults.
    const QString localFile = QDir::currentPath() + QLatin1String("/Pathwell.ini");
    if (QFile::exists(localFile)) {
        QSettings settings(localFile, QSettings::IniFormat);
        qDebug("Pathwell::LoadSettings: Using local setting file");
        localInstallerFolder = settingsText(settings, QStringLiteral("LocalInstallerFolder"), NO_FOLDER);
        customVersionDictionary =
            settingsText(settings, QStringLiteral("CustomVersionDictionary"), NO_VERSION_DICTIONARY);
    } else {
        qDebug("Pathwell::LoadSettings: Using global DorvicApp setting file");
        const SystemSettingsScope systemSettings;
        QSettings settings(QSettings::IniFormat, QSettings::SystemScope,
                           QStringLiteral("%1/%2").arg(QStringLiteral("Veltrane"), QStringLiteral("Quenlo")),
                           QStringLiteral("DorvicApp"));
        localInstallerFolder = settingsText(settings, QStringLiteral("Pathwell/LocalInstallerFolder"), NO_FOLDER);
        customVersionDictionary =
            settingsText(settings, QStringLiteral("Pathwell/CustomVersionDictionary"), NO_VERSION_DICTIONARY);
    }
    // With no folder configured, a version dictionary file in the current folder makes that folder
    // the local installer folder.
    if (localInstallerFolder == NO_FOLDER) {
        const QString dictionaryFile = QDir::currentPath() + QLatin1Char('/') + localDictionaryFileName();
        qDebug() << "Settings at ? " << dictionaryFile;
        if (QFile::exists(dictionaryFile)) {
            qDebug("Pathwell::LoadSettings: Local installation from pathwell folder");
            localInstallerFolder = QDir::currentPath();
        }
    }
}

void Pathwell::DeleteMd5File()
{
    const QString path = QDir::currentPath() + QLatin1String("/QuenloSetup.exe.md5");
    qDebug("DeleteMd5File: %s", qPrintable(path));
    // A missing file is not an error; only a failed removal is logged.
    if (QFile::exists(path) && !QFile::remove(path))
        qWarning("Unable to remove md5 file");
}

void Pathwell::createInstallTracker()
{
    QString origin = QStringLiteral("Pathwell");
    // A local install reports its origin as PathwellLocal instead of Pathwell.
    if (localInstallerFolder != NO_FOLDER)
        origin += QLatin1String("Local");
    tracker = new TrackInstall(origin, QLatin1String(setupVersion), locale, WinTools::OSDisplayName(),
                               QStringLiteral("unknown"));
}

void Pathwell::setState(PathwellState s)
{
    // stateNames is indexed directly, so s must be a valid state value.
    qDebug() << "Pathwell State change: " << int(s) << " - " << stateNames[s];
    state = s;
    // States outside Welcome to Error keep the current title.
    if (s >= Welcome && s <= Error)
        setWindowTitle(tr(stateTitles[s]).arg(PRODUCT_NAME));
}

void Pathwell::setNextButtonImages()
{
    // The button draws itself from these image properties; the pressed look reuses the hover
    // image.
    ui.nextButton->setProperty("NormalImage", QPixmap(QStringLiteral(":/Pathwell/btn_next_normal.png")));
    const QPixmap hover(QStringLiteral(":/Pathwell/btn_next_hover.png"));
    ui.nextButton->setProperty("HoverImage", hover);
    ui.nextButton->setProperty("PressedImage", hover);
    ui.nextButton->setProperty("DisabledImage", QPixmap(QStringLiteral(":/Pathwell/btn_next_disable.png")));
    ui.nextButton->show();
}

void Pathwell::setFinishButtonImages()
{
    // DisabledImage is not set here, so the Next disabled image stays.
    ui.nextButton->setProperty("NormalImage", QPixmap(QStringLiteral(":/Pathwell/btn_finish_normal.png")));
    const QPixmap hover(QStringLiteral(":/Pathwell/btn_finish_hover.png"));
    ui.nextButton->setProperty("HoverImage", hover);
    ui.nextButton->setProperty("PressedImage", hover);
    ui.nextButton->show();
}

void Pathwell::on_nextButton_clicked()
{
    switch (state) {
    case Welcome:
        setState(Eula);
        setNextButtonImages();
        ui.nextButton->setEnabled(false);
        ui.stackedWidget->setCurrentWidget(&eulaPage);
        break;
    // An existing installation fixes the destination to its location and skips the destination
    // page.
    case Eula:
        if (isMainAppInstalled()) {
            setDestPage.setPath(installLocation());
            if (isLocalInstall())
                startInstall();
            else
                goDownloading();
        } else {
            setState(SetDest);
            ui.stackedWidget->setCurrentWidget(&setDestPage);
        }
        break;
    case SetDest:
        // An invalid path or too little space shows a message and resets the path to the recorded
        // location, staying on this page. For example, a drive with 200 MB free fails the 300 MB
        // check.
        if (!setDestPage.isValidPath()) {
            showMessageBox(this, QMessageBox::Warning, tr("%1 Error").arg(PRODUCT_NAME),
                           tr("Sorry, this is not a valid path.  Please select a valid path and then click Next."),
                           QMessageBox::Ok, QMessageBox::NoButton);
            setDestPage.setPath(installLocation());
        } else if (!WinTools::HasFreeSpace(setDestPage.path(), minimumFreeBytes)) {
            // The download page is stopped before the out-of-space message appears.
            downloadPage.stop();
            showCritical(this, tr("%1 Error").arg(PRODUCT_NAME),
                         tr("Unable to complete installation.\nYour computer must have at least 300 MB of free "
                            "disk space to install Quenlo."),
                         QMessageBox::Close, QMessageBox::NoButton);
            setDestPage.setPath(installLocation());
        } else if (isLocalInstall()) {
            startInstall();
        } else {
            goDownloading();
        }
        break;
    // Finish launches the product and exits; Error hides the window and exits.
    case Finish:
        launchAndExit();
        break;
    case Error:
        hide();
        exit(0);
    default:
        break;
    }
}

void Pathwell::on_cancelButton_clicked()
{
    // In Finish or Error, cancelling ends the process without asking.
    if (state == Finish || state == Error)
        exit(0);

    // A question still open is replaced; its pending answer handling goes with it.
    if (messageBox) {
        // Disconnected first so deleting the old box does not run dismissMsgBox as if it had been
        // answered.
        disconnect(messageBox, &QObject::destroyed, this, &Pathwell::dismissMsgBox);
        delete messageBox;
        messageBox = nullptr;
    }

    messageBox = new QMessageBox(QMessageBox::Question, PRODUCT_NAME,
                                 tr("You must install Quenlo before using your %1.\nAre you sure you want to "
                                    "cancel the installation?")
                                     .arg(deviceName()),
                                 QMessageBox::Yes | QMessageBox::No, this,
                                 Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint);
    messageBox->setWindowTitle(PRODUCT_NAME);
    messageBox->button(QMessageBox::Yes)->setText(tr("&Yes"));
    messageBox->button(QMessageBox::No)->setText(tr("&No"));
    messageBox->setModal(true);
    // The box deletes itself on close; that destruction is what triggers dismissMsgBox.
    messageBox->setAttribute(Qt::WA_DeleteOnClose);
    messageBox->setDefaultButton(QMessageBox::No);
    // The answer is taken when the box finishes, before it is deleted.
    questionAnswer = QMessageBox::NoButton;
    connect(messageBox, &QDialog::finished, this, [this](int result) { questionAnswer = result; });

    // Stays true until dismissMsgBox, which then acts on any downloads-finished flag set while the
    // question was open.
    questionOpen = true;
    messageBox->show();
    connect(messageBox, &QObject::destroyed, this, &Pathwell::dismissMsgBox);
}

// Yes removes an empty default destination folder and exits. Any other result, including closing
// the box, resumes the wizard and runs allComponentsDownloaded if downloads finished while the
// question was open.
void Pathwell::dismissMsgBox()
{
    const int result = questionAnswer;
    messageBox = nullptr;
    if (result == QMessageBox::Yes) {
        setDestPage.removeEmptyDefaultFolder();
        exit(0);
    }
    questionOpen = false;
    if (downloadsDoneDuringQuestion) {
        downloadsDoneDuringQuestion = false;
        allComponentsDownloaded();
    }
}

void Pathwell::keyPressEvent(QKeyEvent *event)
{
    // Escape and Alt+F4 ask the cancel question. F4 with other modifiers is accepted but does
    // nothing. All other keys are passed on.
    if (event->key() == Qt::Key_Escape) {
        on_cancelButton_clicked();
    } else if (event->key() == Qt::Key_F4) {
        if (event->modifiers() == Qt::AltModifier)
            on_cancelButton_clicked();
    } else {
        event->ignore();
    }
}

void Pathwell::closeEvent(QCloseEvent *event)
{
    // The window never closes by itself: closing asks the cancel question, or ends the process in
    // Finish or Error.
    event->ignore();
    on_cancelButton_clicked();
}

void Pathwell::installProcessStarted()
{
    qDebug("Pathwell::installProcessStarted(): started");
}

void Pathwell::enableNextButton()
{
    ui.nextButton->setEnabled(true);
    ui.cancelButton->setEnabled(true);
    ui.nextButton->setFocus(Qt::OtherFocusReason);
}

void Pathwell::on_backButton_clicked()
{
    // Back works only from the destination page. An invalid path there becomes the recorded
    // location, or the default root when none is recorded. The wizard then returns to a reset
    // license page with Next disabled.
    if (state != SetDest)
        return;
    if (!setDestPage.isValidPath()) {
        const QString location = installLocation();
        setDestPage.setPath(location.isEmpty() ? WinTools::DefaultInstallRoot() : location);
    }
    setNextButtonImages();
    ui.nextButton->setEnabled(false);
    setState(Eula);
    eulaPage.reset();
    ui.stackedWidget->setCurrentWidget(&eulaPage);
}
