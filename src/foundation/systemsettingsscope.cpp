#include "systemsettingsscope.h"

#include "checkedfilewriter.h"
#include "logcategories.h"
#include "machineroot.h"
#include "systemtempfolder.h"
#include "utilities.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSettings>

namespace {

int depth = 0;

// The files QSettings reads for the organisation "Veltrane/Quenlo" and the application
// "DorvicApp" in system scope, below the folder it is given.
const char *const SettingsFiles[] = {"Veltrane/Quenlo/DorvicApp.ini", "Veltrane/Quenlo.ini"};

} // namespace

SystemSettingsScope::SystemSettingsScope(Notes notes)
{
    if (depth++ > 0)
        return;
    m_outer = true;
    const QString source = QDir::fromNativeSeparators(MachineRoot::specialFolder(35));
    const QString own = SystemTempFolder::userFolder(QDir::tempPath());
    if (own.isEmpty())
        return; // settings are read where they lie, each file checked as it is read
    m_folder = own + QStringLiteral("/system-settings-%1").arg(QCoreApplication::applicationPid());
    QDir(m_folder).removeRecursively();
    QStringList passedOver;
    for (const char *name : SettingsFiles) {
        QByteArray data;
        bool skipped = false;
        QString note;
        const QString copy = m_folder + QLatin1Char('/') + QLatin1String(name);
        if (readSettingsFile(source + QLatin1Char('/') + QLatin1String(name), &data, &skipped, &note)
            && QDir().mkpath(QFileInfo(copy).path()))
            CheckedFileWriter::writeFile(copy, data, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        if (!note.isEmpty())
            passedOver << note;
    }
    QSettings::setPath(QSettings::IniFormat, QSettings::SystemScope, m_folder);
    // Only now, with the copy in place: a note may make the logging switches' own object.
    if (notes == LogNotes) {
        for (const QString &note : qAsConst(passedOver))
            logCategoryCritical(LogCategories::instance()->key(LogCategories::Util), note);
    }
}

SystemSettingsScope::~SystemSettingsScope()
{
    --depth;
    if (!m_outer)
        return;
    MachineRoot::redirectSystemSettings();
    if (!m_folder.isEmpty())
        QDir(m_folder).removeRecursively();
}
