#include "winprocess.h"

#include "machineroot.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>

#include <cstring>

UINT GetSystemDirectoryW(WCHAR *buffer, UINT size)
{
    const std::wstring folder = MachineRoot::specialFolder(CSIDL_SYSTEM).toStdWString();
    const UINT length = UINT(folder.size());
    // A buffer that is too small gets back the size needed with its zero. For a 19-character
    // folder, size 10 returns 20, while a successful copy returns 19.
    if (!buffer || size < length + 1)
        return length + 1;
    std::memcpy(buffer, folder.c_str(), (length + 1) * sizeof(WCHAR));
    return length;
}

QString standInProgram(const QString &applicationPath)
{
    const QString path = QDir::fromNativeSeparators(applicationPath);
    const QFileInfo info(path);
    const QString system = QDir::fromNativeSeparators(MachineRoot::specialFolder(CSIDL_SYSTEM));
    // The paths are cleaned and compared without case, so ".../system32/MsiExec.EXE" in that
    // folder becomes "msiexec" in the application directory.
    if (QDir::cleanPath(info.absolutePath()).compare(QDir::cleanPath(system), Qt::CaseInsensitive) != 0)
        return path;
    QString name = info.fileName().toLower();
    if (name.endsWith(QLatin1String(".exe")))
        name.chop(4);
    return QCoreApplication::applicationDirPath() + QLatin1Char('/') + name;
}

BOOL CreateProcessAndWaitW(const WCHAR *applicationName, const WCHAR *commandLine, DWORD *exitCode)
{
    if (!applicationName) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    QStringList arguments = QProcess::splitCommand(commandLine ? QString::fromWCharArray(commandLine) : QString());
    if (!arguments.isEmpty())
        arguments.removeFirst(); // the program's own name
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    process.start(standInProgram(QString::fromWCharArray(applicationName)), arguments);
    // A wait of -1 has no time limit, so a program that never ends blocks the caller.
    if (!process.waitForStarted(-1)) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return FALSE;
    }
    process.waitForFinished(-1);
    if (exitCode)
        *exitCode = process.exitStatus() == QProcess::NormalExit ? DWORD(process.exitCode()) : DWORD(1067);
    return TRUE;
}
