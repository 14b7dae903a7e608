/*
 * Plays another local user by running programs through setpriv with a user id no account has.
 * uid() picks that id once, and setprivArguments builds the setpriv options from it. command and
 * prepare put those options before a program. available() works out once, and keeps the answer,
 * whether root runs the test, setpriv is installed and can run true as that user, and that user
 * can enter the temporary folder.
 */
#include "otheruser.h"

#include <QDir>
#include <QProcess>
#include <QStandardPaths>

#include <pwd.h>
#include <unistd.h>

namespace {
// Real and effective user and group ids both become that id, and the supplementary groups are
// cleared, so the program keeps none of root's groups.
QStringList setprivArguments()
{
    const QString id = QString::number(OtherUser::uid());
    return {QStringLiteral("--reuid=") + id, QStringLiteral("--regid=") + id, QStringLiteral("--clear-groups")};
}
} // namespace

uint OtherUser::uid()
{
    // Chosen on the first call only: the first id from 43210 up for which getpwuid finds no
    // account. If 43210 is taken and 43211 is free, the id is 43211.
    static const uint id = [] {
        uint candidate = 43210;
        while (::getpwuid(candidate))
            ++candidate;
        return candidate;
    }();
    return id;
}

bool OtherUser::available(QString *why)
{
    // Worked out on the first call only, and later calls return the same answer. An empty reason
    // means another user can be played.
    static QString reason = [] {
        if (::geteuid() != 0)
            return QStringLiteral("only root can run a program as another user, and this test does not run as root");
        if (QStandardPaths::findExecutable(QStringLiteral("setpriv")).isEmpty())
            return QStringLiteral("setpriv, which runs a program as another user, is not installed");
        QProcess probe;
        probe.start(QStringLiteral("setpriv"), setprivArguments() << QStringLiteral("true"));
        if (!probe.waitForFinished(10000) || probe.exitStatus() != QProcess::NormalExit || probe.exitCode() != 0)
            return QStringLiteral("setpriv cannot run a program as another user here: ")
                + QString::fromLocal8Bit(probe.readAllStandardError()).trimmed();
        // The test's folders lie below its temporary folder; a checkout in a folder closed
        // to other users (made by mktemp -d, say) keeps the other user out of all of them.
        const QString folder = QDir::tempPath();
        // The folder is passed to sh as $1 rather than written into the script, so blanks or
        // quotes in its path need no escaping.
        probe.start(QStringLiteral("setpriv"), setprivArguments() << QStringLiteral("sh") << QStringLiteral("-c")
                                                                << QStringLiteral("cd -- \"$1\"") << QStringLiteral("sh")
                                                                << folder);
        if (!probe.waitForFinished(10000) || probe.exitStatus() != QProcess::NormalExit || probe.exitCode() != 0)
            return QStringLiteral("another user cannot reach this test's folder %1: a folder above it is closed to "
                                  "other users")
                .arg(folder);
        return QString();
    }();
    if (why)
        *why = reason;
    return reason.isEmpty();
}

QStringList OtherUser::command(const QString &program, const QStringList &arguments)
{
    return QStringList(QStringLiteral("setpriv")) + setprivArguments() + QStringList(program) + arguments;
}

void OtherUser::prepare(QProcess *process, const QString &program, const QStringList &arguments)
{
    QStringList line = command(program, arguments);
    // takeFirst removes "setpriv" from the list, making it the program and leaving the rest as its
    // arguments.
    process->setProgram(line.takeFirst());
    process->setArguments(line);
}
