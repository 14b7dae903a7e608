#ifndef PATHWELL_H
#define PATHWELL_H

#include <QList>
#include <QMainWindow>
#include <QMap>
#include <QPair>
#include <QProcess>
#include <QSet>
#include <QString>
#include <QStringList>

#include "componentindex.h"
#include "pathwelldownload.h"
#include "pathwellerror.h"
#include "pathwelleula.h"
#include "pathwellfinish.h"
#include "pathwellinstalled.h"
#include "pathwellinstalling.h"
#include "pathwellsetdest.h"
#include "pathwellstate.h"
#include "pathwellwelcome.h"
#include "pendingdownload.h"
#include "registeredproducts.h"
#include "ui_pathwell.h"
#include "versioncomponent.h"

class MsiInstallThread;
class QCloseEvent;
class QKeyEvent;
class QMessageBox;
class TrackInstall;

// The wizard's main window and the controller of the setup run: it checks the PC and
// the settings when it is built, then walks through its states (welcome, licence,
// destination, download, installation, finish) on the user's clicks, the download
// notifications and the installer worker's end.
class Pathwell : public QMainWindow
{
    Q_OBJECT
    friend class PathwellEula; // enables Next while the licence is accepted
    friend class PathwellTestAccess; // tests and benchmarks drive the update steps

public:
    explicit Pathwell(QWidget *parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
    ~Pathwell() override;

    // The registered install location; empty when none is registered.
    QString installLocation();
    // The product's executable exists under the registered install location.
    bool isMainAppInstalled();
    bool isLocalInstall();
    // The device named in the cancel question.
    QString deviceName();

public Q_SLOTS:
    void DMError(QString url, QString tag, int errnum);
    void DMComplete(QString url, QString tag, QString file);
    void DMProgress(QString url, QString tag, float percent, long etaSeconds, unsigned long chunksize);
    void DMAddedToQueue(QString url, QString tag, unsigned long size);

protected Q_SLOTS:
    void installProcessStarted();
    void installProcessError(QProcess::ProcessError error);
    void installProcessFinished(int exitCode, QProcess::ExitStatus status);
    void onInstallFinished();

private Q_SLOTS:
    void on_backButton_clicked();
    void on_nextButton_clicked();
    void on_cancelButton_clicked();
    void dismissMsgBox();
    void enableNextButton();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    // Construction steps.
    void LoadSettings();
    void checkInstalledLocale();
    bool askUninstallOtherLanguage(QString installedLocale, QString thisLocale);
    QString languageName(QString locale);
    void DeleteMd5File();
    void createInstallTracker();

    // States and buttons.
    void setState(PathwellState s);
    void setNextButtonImages();
    void setFinishButtonImages();

    // The update sequence (pathwellupdate.cpp).
    void goDownloading();
    void RequestVerDict();
    void verDictAvailable(QString fileName);
    void readComponentLists(const QString &fileName);
    bool chooseComponents();
    void requestComponent(const VersionComponent &component);
    bool installedIsUpToDate(const VersionComponent &component, bool *installed);
    void buildPluginNameMap();
    QStringList baseComponentGuids();
    bool queueHasMainApp();
    void addLanguagePack(VersionComponent component);
    void AddAllInstalledComponents();
    void setTrackedVersion();
    void RequestAllDownload();
    // The box for a package whose SHA-1 is not the dictionary's, and the end of the run.
    void endOnCorruptPackage();
    void allComponentsDownloaded();
    void startInstall();
    void installNext();
    void showInstallError(QString text);
    void finishInstallation();
    void showUpToDate();
    void prepareLocalInstall();
    bool copyLocalFile(QString source, QString destination);
    bool outdatedComponents();
    void showOutdatedMessage();
    void launchAndExit();

    Ui::PathwellClass ui;
    MsiInstallThread *installThread;
    QString currentDeviceName;
    int state;
    QMessageBox *messageBox;
    PathwellDownload downloadPage;
    PathwellWelcome welcomePage;
    PathwellEula eulaPage;
    PathwellSetDest setDestPage;
    PathwellInstalling installingPage;
    PathwellFinish finishPage;
    PathwellError errorPage;
    PathwellInstalled installedPage;
    bool installError;
    VersionComponent currentComponent;
    QList<VersionComponent> requestList;
    QList<VersionComponent> installQueue;
    QList<VersionComponent> installedComponents;
    QList<VersionComponent> dictionary;
    QMap<QString, QString> pluginNames;
    QList<PendingDownload> pendingDownloads;
    QString localInstallerFolder;
    QString customVersionDictionary;
    QString locale;
    bool questionOpen;
    bool downloadsDoneDuringQuestion;
    TrackInstall *tracker;
    int questionAnswer = 0; // the cancel question's result, kept until the box is gone
    // Lookups of the component choice, made when the dictionary has arrived: the first
    // entry of a GUID in installedComponents and in dictionary, the GUID and version of
    // each entry of requestList, and the registered products, read at the choice's first
    // registry test.
    ComponentIndex installedIndex;
    ComponentIndex dictionaryIndex;
    QSet<QPair<QString, QString>> requestedVersions;
    RegisteredProducts registeredProducts;
    bool registeredProductsRead = false;
};

#endif // PATHWELL_H
