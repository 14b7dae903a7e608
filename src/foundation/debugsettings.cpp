#include "debugsettings.h"

#include "machineroot.h"

QSharedPointer<DebugSettings> DebugSettings::instance()
{
    // System-scope INI settings live in the common application data folder.
    static QSharedPointer<DebugSettings> settings([] {
        MachineRoot::redirectSystemSettings();
        return new DebugSettings;
    }());
    return settings;
}

DebugSettings::DebugSettings()
    : QSettings(QSettings::IniFormat, QSettings::SystemScope,
                QStringLiteral("%1/%2").arg(QStringLiteral("Veltrane"), QStringLiteral("Quenlo")),
                QStringLiteral("DorvicApp"))
{
}

DebugSettings::~DebugSettings() = default;
