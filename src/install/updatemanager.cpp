#include "updatemanager.h"

#include "xversioninforeader.h"

#include "logcategories.h"
#include "openfolder.h"
#include "qvkdownload.h"
#include "productconstants.h"
#include "utilities.h"
#include "winapi.h"
#include "wintools.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>

#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString VersionDictTag = QStringLiteral("VersionDict");

QString updatesCategory()
{
    return LogCategories::instance()->key(LogCategories::Updates);
}

// The entries of an installed-components list that other users may write, each kept
// only where the registry shows its product installed (the Uninstall entry of its GUID,
// which is its product code) and given the version the registry gives. Another user's
// edits can then at most have an installed component fetched again: never have one
// taken for installed that is not, nor hold back an update by a higher version. The log
// names the file and every entry kept or dropped.
QList<VersionComponent> confirmedByRegistry(const QString &path, uid_t owner, const QList<VersionComponent> &listed)
{
    const QString category = updatesCategory();
    logCategoryCritical(category, QStringLiteral("The file %1 of %2 may be written by other users: a component it "
                                                 "lists is taken only where the registry shows it installed, at the "
                                                 "version the registry gives.")
                                      .arg(QDir::toNativeSeparators(path), OpenFolder::userName(owner)));
    QList<VersionComponent> kept;
    for (VersionComponent entry : listed) {
        QString version;
        if (!WinTools::InstalledProductVersion(entry.guid(), &version)) {
            const QString why = entry.guid().isEmpty()
                ? QStringLiteral("it has no GUID")
                : QStringLiteral("the registry has no Uninstall entry of %1").arg(entry.guid());
            logCategoryCritical(category, QStringLiteral("Installed component %1 %2 dropped: %3.")
                                              .arg(entry.name(), entry.guid(), why));
            continue;
        }
        logCategory(category, QStringLiteral("Installed component %1 %2 kept: the registry's Uninstall entry of %2 "
                                             "gives %3 (the file says %4).")
                                  .arg(entry.name(), entry.guid(),
                                       version.isEmpty() ? QStringLiteral("no version")
                                                         : QStringLiteral("version ") + version,
                                       entry.version().isEmpty() ? QStringLiteral("none") : entry.version()));
        entry.setVersion(version);
        kept.append(entry);
    }
    return kept;
}

} // namespace

UpdateManager::UpdateManager(QObject *parent)
    : QObject(parent)
{
}

void UpdateManager::LogPCInfo()
{
    const QString category = updatesCategory();

    bool isAdmin = false;
    WinTools::IsUserAdmin(&isAdmin);
    logCategory(category, isAdmin ? QStringLiteral("PC Info: User is Admin")
                                  : QStringLiteral("PC Info: User is not Admin"));
    logCategory(category, QStringLiteral("PC Info: OS version: %1").arg(WinTools::OSDisplayName()));
    logCategory(category, QStringLiteral("PC Info: Install location(Registry key): %1")
                              .arg(WinTools::InstallLocation()));
    const QString dataFolder = WinTools::DataFolder();
    logCategory(category, QStringLiteral("PC Info: Data folder: %1").arg(dataFolder));
    logCategory(category, QStringLiteral("PC Info: Available HD space: %1 Kb")
                              .arg(WinTools::FreeSpaceKB(dataFolder)));

    // Kept 64 bits wide: a 32-bit figure would wrap on machines beyond 4 TB.
    MEMORYSTATUSEX memory = {};
    memory.dwLength = sizeof memory;
    GlobalMemoryStatusEx(&memory);
    logCategory(category, QStringLiteral("PC Info: RAM memory size: %1 Kb").arg(memory.ullTotalPhys / 1024));

    // The same measure the requirement check compares with 1024 x 768.
    const QScreen *screen = QGuiApplication::primaryScreen();
    const QRect geometry = screen ? screen->geometry() : QRect();
    logCategory(category, QStringLiteral("PC Info: screen size: %1 x %2")
                              .arg(geometry.width() + 2)
                              .arg(geometry.height() + 2));
}

bool UpdateManager::CheckRequirements(QStringList *errors, QStringList *warnings)
{
    return WinTools::CheckRequirements(errors, warnings);
}

bool UpdateManager::ShowRequirementWarnings(const QString &caption, QWidget *parent,
                                            const QStringList &warnings)
{
    Q_UNUSED(caption)
    if (!warnings.contains(QLatin1String(WinTools::NoScreenRes)))
        return false;

    QMessageBox box(QMessageBox::Warning, PRODUCT_NAME,
                    tr("Quenlo requires a minimum screen resolution of 1024 x 768. If your resolution "
                       "doesn't meet the minimum requirements, you will not be able to use Quenlo."),
                    QMessageBox::NoButton, parent);
    // Neither button rejects, so the box has no escape button: Escape and the
    // window's close button do nothing, and the user must choose.
    QPushButton *cancel = box.addButton(tr("Cancel"), QMessageBox::ActionRole);
    QPushButton *proceed = box.addButton(tr("Continue"), QMessageBox::ActionRole);
    box.setDefaultButton(cancel);
    box.exec();
    return box.clickedButton() != proceed;
}

void UpdateManager::ShowRequirementErrors(const QString &caption, QWidget *parent,
                                          const QStringList &errors)
{
    Q_UNUSED(caption)
    QString text;
    if (errors.contains(QLatin1String(WinTools::NoAdminUser))) {
        text = tr("In order to install or remove applications you need to log in as the administrator. "
                  "Please log out and sign in using the administrator account.<br><br>The administrator "
                  "refers to the account that was immediately created after installing the Windows "
                  "operating system on your computer. [Message 41]");
    } else if (errors.contains(QLatin1String(WinTools::NoRamMemory))) {
        text = tr("Unable to complete installation. Your computer must have at least 256 MB of RAM to "
                  "install Quenlo. [Message 42]");
    } else if (errors.contains(QLatin1String(WinTools::NoScreenRes))) {
        text = tr("In order to run Quenlo, you need to have a minimum resolution of 800 x 600.<br><br>"
                  "Try increasing your screen's resolution through your Control Panel (Windows) or "
                  "System Preferences (OS X). [Message 43]");
    } else {
        text = tr("Quenlo is unable to complete the installation because your computer does not meet "
                  "the minimum system requirements. Please verify that your system meets or exceeds "
                  "the minimum system requirements.<br><br>Minimum and recommended system "
                  "specifications are listed in the User Manual. [Message 44]");
    }

    QMessageBox box(QMessageBox::Warning, PRODUCT_NAME, text, QMessageBox::Cancel, parent);
    box.setTextFormat(Qt::RichText);
    box.setDefaultButton(QMessageBox::Cancel);
    box.exec();
}

void UpdateManager::KillProductProcesses()
{
    WinTools::KillProductProcesses();
}

QList<VersionComponent> UpdateManager::ReadVersionDictionary(const QString &path)
{
    XVersionInfoReader reader;
    reader.readFile(path);
    return reader.components();
}

QList<VersionComponent> UpdateManager::ReadInstalledComponents(const QString &path)
{
    XVersionInfoReader reader;
    // Older setups left the list writable by all: such a list of this user's or root's
    // is read, and then believed only where the registry confirms it.
    bool othersMayWrite = false;
    const int fd = openTrustedFile(path, nullptr, nullptr, &othersMayWrite);
    if (fd < 0)
        return reader.components();
    struct stat st;
    const uid_t owner = ::fstat(fd, &st) == 0 ? st.st_uid : ::geteuid();
    QFile file;
    if (file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle))
        reader.read(&file);
    else
        ::close(fd);
    if (!othersMayWrite)
        return reader.components();
    return confirmedByRegistry(path, owner, reader.components());
}

void UpdateManager::addPendingDownload(const QString &url, const VersionComponent &component)
{
    pending.append(PendingDownload{url, component});
}

QList<VersionComponent> UpdateManager::downloadedComponents() const
{
    return downloaded;
}

void UpdateManager::DMComplete(QString url, QString tag, QString file)
{
    if (tag == VersionDictTag) {
        emit versionDictionaryDownloaded(file);
        return;
    }

    // A notification for a download this object does not follow (or no longer
    // follows) is not ours to judge: its file stays and nothing is reported.
    VersionComponent component;
    if (!takePending(url, &component))
        return;

    // A package with the wrong SHA-1 is as good as not downloaded: it is deleted and
    // counts as a failed download, so the set never reports it as complete.
    if (verifySha1(file, component.checksum())) {
        downloaded.append(component);
    } else {
        QFile::remove(file);
        anyDownloadFailed = true;
    }
    finishWhenNothingPending();
}

void UpdateManager::DMError(QString url, QString tag, int errnum)
{
    const QString category = updatesCategory();
    logCategory(category, QStringLiteral("UpdateManager::DMError( url:%1, error:%2)").arg(url).arg(errnum));

    if (tag == VersionDictTag) {
        logCategory(category, QStringLiteral("UpdateManager::DMError: version dictionary failed to download. "
                                             "Update process will not complete."));
        emit versionDictionaryDownloadError();
        return;
    }

    // A failed resume probe reports its download twice (codes 1 and 2): the second
    // notification finds nothing pending and changes nothing.
    if (!takePending(url, nullptr))
        return;
    anyDownloadFailed = true;
    finishWhenNothingPending();
}

void UpdateManager::DMGroupComplete(QString name)
{
    QVKDownload *facade = QVKDownload::instance();
    if (DMGroupDownload *group = facade->findGroupDownload(name))
        facade->deleteGroupDownload(group);
}

bool UpdateManager::takePending(const QString &url, VersionComponent *component)
{
    for (int i = 0; i < pending.size(); ++i) {
        if (pending.at(i).url == url) {
            if (component)
                *component = pending.at(i).component;
            pending.removeAt(i);
            return true;
        }
    }
    return false;
}

void UpdateManager::finishWhenNothingPending()
{
    if (!pending.isEmpty())
        return;
    if (!anyDownloadFailed)
        logCategory(updatesCategory(), QStringLiteral("UpdateManager::StatusReturn: ALL components downloaded"));
    emit downloadComplete(anyDownloadFailed);
}
