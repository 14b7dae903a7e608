#ifndef REGISTRYROLLBACK_H
#define REGISTRYROLLBACK_H

#include "registryhive.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class CheckedFileWriter;

// Values of one registry hive that an operation (an installation) sets and may have to
// take back, whatever room is left on the disk by then.
//
// With every value set it prepares, while there is room, the hive as it would be with
// all of them taken back, written into a file that has no name yet (or, where the file
// system needs one, under one of the two names given beside the hive). As long as no
// other process changed the hive after the last of them, taking them back renames that
// file over the hive, which needs no room. After another process's change, and after a
// kill (the static rollback()), the values are put back over the hive as it is then, in
// one locked change, so that the other processes' values stay.
//
// A value is put back only while it still holds what was set; a key that setting a value
// created goes when it is left empty.
class RegistryRollback
{
public:
    struct Change {
        QString key;             // below the hive's root
        QString name;
        bool existed = false;
        QString old;             // the data before, when the value existed
        QString written;
        QStringList createdKeys; // the keys made on the way, outermost first
    };

    RegistryRollback(RegistryHive::Root root, const QStringList &temporaryNames);
    ~RegistryRollback(); // what was prepared goes; the values set stay
    RegistryRollback(const RegistryRollback &) = delete;
    RegistryRollback &operator=(const RegistryRollback &) = delete;

    // Sets the value, making the key and its parents where missing. Under the hive's
    // lock, before anything is changed, before gets the change about to be made: when it
    // returns false, nothing is changed and the result is 29 (ERROR_WRITE_FAULT). Returns
    // a Windows error code as RegistryHive::modify does.
    long setValue(const QString &key, const QString &name, const QString &data,
                  const std::function<bool(const Change &)> &before);

    // Takes back every value set here; true when none of them is left in the hive.
    bool rollback();

    // Takes back changes listed elsewhere (what a killed process had set), last first.
    static bool rollback(RegistryHive::Root root, const QList<Change> &changes);

private:
    // Puts the values back in the hive in memory, last first; true when it changed anything.
    static bool takeBack(RegistryHive &hive, const QList<Change> &changes);

    RegistryHive::Root m_root;
    QStringList m_temporaryNames;
    QList<Change> m_changes;
    std::unique_ptr<CheckedFileWriter> m_prepared; // the hive without m_changes, not yet named
    RegistryHive::FileStamp m_after;               // the hive file as the last value set left it
};

#endif // REGISTRYROLLBACK_H
