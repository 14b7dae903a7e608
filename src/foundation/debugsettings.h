#ifndef DEBUGSETTINGS_H
#define DEBUGSETTINGS_H

#include <QSettings>
#include <QSharedPointer>

// The system-wide debug settings (INI, system scope, organisation "Veltrane/Quenlo",
// application "DorvicApp"): the category switches "Logging/<name>". Only read; every
// section of the files is parsed as the object is made.
class DebugSettings : public QSettings
{
public:
    static QSharedPointer<DebugSettings> instance();
    ~DebugSettings() override;

private:
    DebugSettings();
};

#endif // DEBUGSETTINGS_H
