/*
 * Installs one Windows Installer package on its own thread. run() holds a process-wide mutex for
 * the whole install: it copies the package into this user's own folder, hashes the copy and
 * compares that hash with the expected SHA-1, then installs the copy with no installer UI. During
 * the install, uiHandler passes error and fatal-exit messages to parseMessage, which stores a
 * "MSG_<n>" code and its detail in static fields; run() reads them once MsiInstallProductW
 * returns. errorMessageFor turns the final code into user text from a table, or into a default
 * text filled with the detail or with the system's text for the number.
 */
#include "msiinstallthread.h"

#include "productconstants.h"
#include "systemtempfolder.h"
#include "utilities.h"
#include "winmessage.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>

// Shared with the static uiHandler, which has no context; they are written only while run() holds
// installMutex.
QMutex MsiInstallThread::installMutex;
QString MsiInstallThread::lastCode;
QString MsiInstallThread::lastDetail;

namespace {

// The user texts by failure key; each passes through tr() when used.
const QHash<QString, QString> &msiErrorMessages()
{
    static const QHash<QString, QString> table = [] {
        QHash<QString, QString> t;
        // Gives MSG_1402 through MSG_1409 each their own text naming the number; any other code
        // falls to DEFAULT.
        for (int n = 1402; n <= 1409; ++n) {
            t.insert(QStringLiteral("MSG_%1").arg(n),
                     QStringLiteral("Sorry, we ran into a problem installing Quenlo.\n\nIf you continue to "
                                    "experience problems, contact %1 and reference Windows Installer error %2.")
                             .arg(SUPPORT_EMAIL)
                             .arg(n));
        }
        // %1 takes the message detail or the system text, and %2 takes the code.
        t.insert(QStringLiteral("DEFAULT"),
                 QStringLiteral("Sorry, we ran into a problem installing Quenlo.\n\n%1\n\nWindows Installer error [%2]"));
        return t;
    }();
    return table;
}

// The copy of the package at msiPath that the installer is given: in a folder in this
// user's own temporary folder, which no other user can write in or rename, under the
// package's own file name; its SHA-1 goes to sha1. Empty when it cannot be made, and why
// is logged.
QString privateCopy(const QString &msiPath, QString *sha1)
{
    const QString own = SystemTempFolder::userFolder(QDir::tempPath());
    const QString folder = own + QLatin1String("/packages");
    // A path without a file name names a folder, which copyFileWithHash refuses.
    const QString copy = folder + QLatin1Char('/') + QFileInfo(msiPath).fileName();
    QString problem;
    if (own.isEmpty()) {
        problem = QStringLiteral("No folder of this user's own can be made in %1")
                      .arg(QDir::toNativeSeparators(QDir::tempPath()));
    } else if (!QDir().mkpath(folder)) {
        problem = QStringLiteral("%1 cannot be made").arg(QDir::toNativeSeparators(folder));
    } else {
        *sha1 = copyFileWithHash(msiPath, copy, QCryptographicHash::Sha1, &problem);
        // A null hash is taken as a failed copy.
        if (!sha1->isNull())
            return copy;
    }
    qWarning("MsiInstallThread: %s cannot be copied for its installation: %s",
             qPrintable(QDir::toNativeSeparators(msiPath)), qPrintable(problem));
    return QString();
}

} // namespace

MsiInstallThread::MsiInstallThread(const QString &msiPath, const QString &expectedSha1)
    : QThread(nullptr), msiPath(msiPath), expectedSha1(expectedSha1)
{
}

void MsiInstallThread::run()
{
    QMutexLocker lock(&installMutex);
    // Cleared under the lock so that a message left by an earlier install is not counted as this
    // one's.
    lastCode.clear();
    lastDetail.clear();

    QString sha1;
    const QString copy = privateCopy(msiPath, &sha1);
    if (copy.isEmpty()) {
        // No detail is passed, so the default text gets the system's own text for that number.
        errorCode = QStringLiteral("CODE_%1").arg(ERROR_INSTALL_PACKAGE_OPEN_FAILED);
        errorMessage = errorMessageFor(errorCode, QString());
        return;
    }
    // On a mismatch errorCode stays empty, and the copy is removed before anything is installed.
    if (!checksumMatches(sha1, expectedSha1)) {
        QFile::remove(copy);
        checksumMismatch = true;
        return;
    }

    MsiSetInternalUI(INSTALLUILEVEL_NONE, nullptr);
    // Only fatal-exit and error messages reach uiHandler.
    MsiSetExternalUIW(&MsiInstallThread::uiHandler, INSTALLLOGMODE_FATALEXIT | INSTALLLOGMODE_ERROR, nullptr);

    const std::wstring package = QDir::toNativeSeparators(copy).toStdWString();
    const UINT result = MsiInstallProductW(package.c_str(), L"REBOOT=ReallySuppress ALLUSERS=1");
    // Removed whatever the result.
    QFile::remove(copy);

    // A captured message outranks the return value: a result of 1603 with the message "Error 1402.
    // ..." gives MSG_1402.
    if (!lastCode.isEmpty())
        errorCode = lastCode;
    // A required reboot counts as success, because REBOOT=ReallySuppress only defers it.
    if (errorCode.isEmpty() && result != ERROR_SUCCESS && result != ERROR_SUCCESS_REBOOT_REQUIRED)
        errorCode = QStringLiteral("CODE_%1").arg(result);
    if (!errorCode.isEmpty())
        errorMessage = errorMessageFor(errorCode, lastDetail);
    else
        succeeded = true;
}

int MsiInstallThread::uiHandler(void *context, UINT messageType, const WCHAR *message)
{
    Q_UNUSED(context);
    // Returning 0 leaves a message unhandled; returning 1 marks it handled.
    if (!message || !*message)
        return 0;
    // The kind is the top byte; the lower bytes carry button and icon flags.
    const UINT kind = messageType & 0xFF000000u;
    if (kind != INSTALLMESSAGE_FATALEXIT && kind != INSTALLMESSAGE_ERROR)
        return 0;
    parseMessage(QString::fromWCharArray(message));
    return 1;
}

void MsiInstallThread::parseMessage(const QString &text)
{
    // "Error 1402. Could not open key." splits into "Error", "1402.", ... so the number becomes
    // "1402" and the code MSG_1402; the detail is the text after the first dot, here "Could not
    // open key.".
    const QStringList pieces = text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    const int at = pieces.indexOf(QStringLiteral("Error"));
    // A message whose last word is "Error" names no number and records nothing.
    if (at < 0 || at + 1 >= pieces.size())
        return;
    QString number = pieces.at(at + 1);
    number.remove(QLatin1Char('.'));
    const int dot = text.indexOf(QLatin1Char('.'));
    lastCode = QStringLiteral("MSG_%1").arg(number);
    lastDetail = (dot < 0 ? text : text.mid(dot + 1)).trimmed();
}

QString MsiInstallThread::errorMessageFor(const QString &code, const QString &detail)
{
    const QHash<QString, QString> &table = msiErrorMessages();
    const auto found = table.constFind(code);
    if (found != table.constEnd())
        return tr(qPrintable(*found));
    const QString text = tr(qPrintable(table.value(QStringLiteral("DEFAULT"))));
    // For CODE_1619 with an empty detail, %1 becomes the system's text for 1619 and %2 becomes
    // "CODE_1619".
    return text.arg(detail.isEmpty() ? systemErrorText(code) : detail, code);
}

QString MsiInstallThread::systemErrorText(const QString &code)
{
    if (!code.startsWith(QLatin1String("CODE_")))
        return QString();
    // Strips the five characters of "CODE_".
    return formatSystemMessage(code.mid(5));
}

QString MsiInstallThread::formatSystemMessage(const QString &number)
{
    bool ok = false;
    const DWORD id = number.toUInt(&ok, 10);
    if (!ok)
        return QString();
    WCHAR *buffer = nullptr;
    const DWORD length = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS
                                                | FORMAT_MESSAGE_ALLOCATE_BUFFER,
                                        nullptr, id, MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT),
                                        reinterpret_cast<WCHAR *>(&buffer), 256, nullptr);
    QString text;
    if (length > 0 && buffer)
        text = QString::fromWCharArray(buffer, int(length));
    if (buffer)
        LocalFree(buffer);
    return text;
}
