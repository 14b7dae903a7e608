#ifndef OPENFOLDER_H
#define OPENFOLDER_H

#include <QString>
#include <QStringList>

struct stat;

// The folders every local user may create entries in (the data folder and the folders
// the setup makes in it, the program's temporary folders) are kept as /tmp is: mode
// 01777, so that everyone creates entries there but only an entry's owner, the folder's
// owner or root renames or removes one. The folders made above them are 0755.
//
// Before the run works in such a folder, ensure() walks to it from a folder the caller
// trusts, one name at a time through descriptors (never through a link), and takes each
// folder only when it belongs to this user or to root and others cannot write in it
// unless its sticky bit is set. Such a chain cannot be changed by another user later:
// every folder of it keeps the names of this user's and root's entries to them, so the
// run may then use the path. A folder that fails is set aside (renamed beside itself,
// nothing deleted) and made anew, or made safe (the sticky bit, set through the
// descriptor, on a folder this user may change); where neither can be done the folder
// is not used. Each such step is told in the notes, naming the folder and its owner.
class OpenFolder
{
public:
    enum Status {
        Ready,      // the folder can be worked in
        Made,       // the same; the last folder was made by this call
        NotAFolder, // a file (or another entry that is neither folder nor link) holds the last name; left alone
        Missing,    // the last folder (or one above it) is not there, and nothing was to be made
        Unusable    // a folder on the way cannot be trusted, set aside, made safe or made
    };
    enum Making {
        CheckOnly,   // nothing is made and nothing set aside; only the sticky bit may be set
        MakeMissing  // missing folders are made, untrusted ones set aside and made anew
    };

    // Walks from base (trusted by its path, links in it included; checked as the others
    // but never set aside) through the folders of relative ("Veltrane/Quenlo", say; empty
    // for base alone; "." and ".." are no folder names here). With MakeMissing, the
    // folders made get the mode 0755, the last one 01777, whatever the umask.
    static Status ensure(const QString &base, const QString &relative, Making making, QStringList *notes);

    // Why the folder described by st cannot be trusted by user me: it belongs to a user
    // other than me and root, or others may write in it without its sticky bit. Empty
    // when it can.
    static QString distrust(const struct stat &st, uint me);

    // "name (uid N)" for a user id, or "uid N" when no account has it.
    static QString userName(uint uid);

private:
    OpenFolder() = delete;
};

#endif // OPENFOLDER_H
