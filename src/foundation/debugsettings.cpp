#include "debugsettings.h"

#include "systemsettingsscope.h"

QSharedPointer<DebugSettings> DebugSettings::instance()
{
    // System-scope INI settings live in the common application data folder; they are
    // parsed from a copy checked as it was made (see SystemSettingsScope).
    static QSharedPointer<DebugSettings> settings([] {
        const SystemSettingsScope scope(SystemSettingsScope::Quiet);
        return new DebugSettings;
    }());
    return settings;
}

DebugSettings::DebugSettings()
    : QSettings(QSettings::IniFormat, QSettings::SystemScope,
                QStringLiteral("%1/%2").arg(QStringLiteral("Veltrane"), QStringLiteral("Quenlo")),
                QStringLiteral("DorvicApp"))
{
    // QSettings parses a section only when the key asked for sorts next to it, so that a
    // section such as "[Logging\Old]" would hide the switches of "[Logging]" that sort
    // after "Old". Every section parsed now, each switch is found where it is written.
    allKeys();
}

DebugSettings::~DebugSettings() = default;
