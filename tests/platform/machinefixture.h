#ifndef MACHINEFIXTURE_H
#define MACHINEFIXTURE_H

// Small helpers shared by the platform tests: wide texts, a machine profile written
// for one test, and the warnings logged meanwhile.

#include "machineprofile.h"
#include "machineroot.h"
#include "winapi.h"

#include <QDir>
#include <QFile>
#include <QStringList>

#include <string>

inline std::wstring wide(const QString &text)
{
    return text.toStdWString();
}

// Replaces the machine root's machine.ini (an empty text removes it) and forgets the
// cached profile.
inline bool writeProfile(const QString &iniText)
{
    const QString file = MachineRoot::path() + QLatin1String("/machine.ini");
    bool ok = true;
    if (iniText.isEmpty()) {
        QFile::remove(file);
    } else {
        QFile f(file);
        ok = f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(iniText.toUtf8()) >= 0;
    }
    MachineProfile::reload();
    return ok;
}

// Collects the warnings logged while it lives (and keeps them off the test's output).
class WarningCatcher
{
public:
    WarningCatcher()
    {
        s_warnings.clear();
        m_previous = qInstallMessageHandler(&WarningCatcher::handler);
    }
    ~WarningCatcher() { qInstallMessageHandler(m_previous); }
    QStringList warnings() const { return s_warnings; }

private:
    static void handler(QtMsgType type, const QMessageLogContext &, const QString &message)
    {
        if (type == QtWarningMsg)
            s_warnings.append(message);
    }
    QtMessageHandler m_previous;
    static inline QStringList s_warnings;
};

#endif // MACHINEFIXTURE_H
