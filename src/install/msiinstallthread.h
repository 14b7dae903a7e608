#ifndef MSIINSTALLTHREAD_H
#define MSIINSTALLTHREAD_H

#include "winmsi.h"

#include <QMutex>
#include <QString>
#include <QThread>

// Installs one Windows Installer package silently on a thread of its own. The result
// fields are written only by run() and are read by the caller after finished(). Installs
// are serialised process-wide: only one package installs at any moment.
class MsiInstallThread : public QThread
{
    Q_OBJECT

public:
    explicit MsiInstallThread(const QString &msiPath);

    bool succeeded = false;
    QString errorCode;      // "MSG_<n>" or "CODE_<n>"; empty on success
    QString errorMessage;   // the user text for the failure; empty on success
    QString msiPath;

    // The external user-interface handler given to the Windows Installer.
    static int uiHandler(void *context, UINT messageType, const WCHAR *message);
    static QString errorMessageFor(const QString &code, const QString &detail);
    static QString systemErrorText(const QString &code);
    static QString formatSystemMessage(const QString &number);

protected:
    void run() override;

private:
    static void parseMessage(const QString &text);

    // Held by run() from its first step to its last; also guards lastCode and lastDetail.
    static QMutex installMutex;
    static QString lastCode;
    static QString lastDetail;
};

#endif // MSIINSTALLTHREAD_H
