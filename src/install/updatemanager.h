#ifndef UPDATEMANAGER_H
#define UPDATEMANAGER_H

#include "versioncomponent.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

class QWidget;

// The installation services the wizard calls, as static functions.
class UpdateManager : public QObject
{
    Q_OBJECT

public:
    // Constructs an object that follows a set of component downloads; the setup
    // itself only calls the static functions.
    explicit UpdateManager(QObject *parent = nullptr);

    // Writes the PC-information lines (category Updates).
    static void LogPCInfo();
    // Fills the requirement errors ("NoAdminUser", "NoRamMemory") and warnings
    // ("NoScreenRes"); true when both lists stayed untouched.
    static bool CheckRequirements(QStringList *errors, QStringList *warnings);
    // Asks about a too small screen when warnings holds "NoScreenRes"; true when
    // the user chose to stop. The caption is not shown (the boxes carry the
    // product's name).
    static bool ShowRequirementWarnings(const QString &caption, QWidget *parent,
                                       const QStringList &warnings);
    // Tells the user which requirement failed (the first that applies).
    static void ShowRequirementErrors(const QString &caption, QWidget *parent,
                                      const QStringList &errors);
    // Starts stopping the product's running processes.
    static void KillProductProcesses();

    // Reads a version dictionary or installed-components file. A missing file,
    // or one without a "VtVersionInfo" element, gives an empty list.
    static QList<VersionComponent> ReadVersionDictionary(const QString &path);
    // Reads the installed-components file, which lies in a folder open to all users: only
    // a file the run may trust is read (see openTrustedFile); another one is logged,
    // naming the file, its owner and why, and gives an empty list. A file whose one fault
    // is that other users may write it (as older setups left it) gives only the entries
    // whose product the registry shows installed (HKLM's Uninstall entry of the GUID),
    // each at the registry's "DisplayVersion"; the log names each entry kept or dropped.
    static QList<VersionComponent> ReadInstalledComponents(const QString &path);

    // Follows the download of a component: its notifications are matched by URL text.
    void addPendingDownload(const QString &url, const VersionComponent &component);
    // The components whose download arrived with the right SHA-1, in arrival order.
    QList<VersionComponent> downloadedComponents() const;

signals:
    void updateListReady();
    // Every pending download has ended; anyFailed tells whether one of them failed.
    void downloadComplete(bool anyFailed);
    void versionDictionaryDownloaded(QString path);
    void versionDictionaryDownloadError();

public slots:
    // Download notifications (connected by name by the download manager).
    void DMComplete(QString url, QString tag, QString file);
    void DMError(QString url, QString tag, int errnum);
    // Deletes the finished group download of that name.
    void DMGroupComplete(QString name);

private:
    struct PendingDownload
    {
        QString url;
        VersionComponent component;
    };

    // Takes out the first pending download of the URL; false when none is pending.
    bool takePending(const QString &url, VersionComponent *component);
    // Once nothing is pending any more, reports the end of the set.
    void finishWhenNothingPending();

    QList<PendingDownload> pending;
    QList<VersionComponent> downloaded;
    bool anyDownloadFailed = false;
};

#endif // UPDATEMANAGER_H
