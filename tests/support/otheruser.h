#ifndef OTHERUSER_H
#define OTHERUSER_H

#include <QString>
#include <QStringList>

class QProcess;

// Another local user, for tests of what one user leaves or puts in a folder that all
// users share: a user id that no account has, played by running a program through
// setpriv with that id (and group id, and no other groups). Only root can do that.
class OtherUser
{
public:
    // Whether another user can be played here and reach the test's folders (below its
    // temporary folder); when not, why not (for QSKIP).
    static bool available(QString *why);
    // The other user's id (an id no account has).
    static uint uid();
    // The command that runs program with arguments as the other user.
    static QStringList command(const QString &program, const QStringList &arguments);
    // Sets process up to run program with arguments as the other user.
    static void prepare(QProcess *process, const QString &program, const QStringList &arguments);

private:
    OtherUser() = delete;
};

#endif // OTHERUSER_H
