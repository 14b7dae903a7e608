#ifndef SYSTEMSETTINGSSCOPE_H
#define SYSTEMSETTINGSSCOPE_H

#include <QString>
#include <QStringList>

// While it lives, system-scope INI settings (QSettings::IniFormat, SystemScope) are read
// from a copy of this user's own: QSettings opens its files by name, and the
// system-wide "DorvicApp.ini" lies in the data folder, where every local user may create
// entries, so a pipe there would keep the program waiting for ever and a link to an
// endless file would use up its memory. The copy holds the bytes of the machine's
// "Veltrane/Quenlo/DorvicApp.ini" and "Veltrane/Quenlo.ini" as readSettingsFile takes
// them (through a descriptor, a file in the open data folder only when it is trusted),
// in a folder below the user's own temporary folder that nobody else may change; a
// QSettings object made meanwhile parses it as it is made. When it ends, system-scope
// settings lie where MachineRoot puts them again and the copy goes. Scopes within a
// scope add nothing. For the thread that makes the first QSettings objects, before any
// other thread uses settings.
class SystemSettingsScope
{
public:
    // Quiet: a file passed over is not logged (for the logging switches themselves,
    // which the log's categories read).
    enum Notes { LogNotes, Quiet };
    explicit SystemSettingsScope(Notes notes = LogNotes);
    ~SystemSettingsScope();
    SystemSettingsScope(const SystemSettingsScope &) = delete;
    SystemSettingsScope &operator=(const SystemSettingsScope &) = delete;

private:
    bool m_outer = false;
    QString m_folder;
};

#endif // SYSTEMSETTINGSSCOPE_H
