#ifndef MSIINSTALLTHREAD_H
#define MSIINSTALLTHREAD_H

#include "winmsi.h"

#include <QMutex>
#include <QString>
#include <QThread>

// Installs one Windows Installer package silently on a thread of its own. The result
// fields are written only by run() and are read by the caller after finished(). Installs
// are serialised process-wide: only one package installs at any moment.
//
// The installer is given a copy of the package in a folder of this user's own, made
// when the install begins and removed when it ends, and the SHA-1 is tested on the bytes
// of that copy: the package's own folder may be open to other users, who could replace
// or change the file at its name after any earlier test. A package that cannot be copied
// fails as one the installer cannot open (CODE_1619).
class MsiInstallThread : public QThread
{
    Q_OBJECT

public:
    // expectedSha1: the SHA-1 the package must have, as the version dictionary gives it;
    // empty (or only white space) for none.
    explicit MsiInstallThread(const QString &msiPath, const QString &expectedSha1 = QString());

    bool succeeded = false;
    // The package's bytes did not have the expected SHA-1: it was not installed (and
    // errorCode and errorMessage stay empty).
    bool checksumMismatch = false;
    QString errorCode;      // "MSG_<n>" or "CODE_<n>"; empty on success
    QString errorMessage;   // the user text for the failure; empty on success
    QString msiPath;
    QString expectedSha1;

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
