/*
 * Records each value set through RegistryHive::modify so that it can be taken back later. Under
 * the hive's lock, setValue builds a Change and asks before whether to go on. It then writes the
 * hive with every recorded value taken back into a CheckedFileWriter, and only after that applies
 * the value. rollback() commits that prepared file while the hive file's stamp still equals
 * m_after. Otherwise it calls takeBack on the hive as read now, and takeBack undoes changes last
 * first.
 */
#include "registryrollback.h"

#include "checkedfilewriter.h"

#include <QDir>

namespace {

const long ErrorSuccess = 0;
const long ErrorWriteFault = 29;
// What the locked change of a rollback answers when it renamed the prepared hive into
// place: there is nothing left to write.
const long PreparedHiveTookPlace = -1;

} // namespace

RegistryRollback::RegistryRollback(RegistryHive::Root root, const QStringList &temporaryNames)
    : m_root(root), m_temporaryNames(temporaryNames)
{
}

RegistryRollback::~RegistryRollback() = default;

long RegistryRollback::setValue(const QString &key, const QString &name, const QString &data,
                                const std::function<bool(const Change &)> &before)
{
    const QString hiveFile = RegistryHive::fileName(m_root);
    std::unique_ptr<CheckedFileWriter> prepared;
    Change change;
    RegistryHive::FileStamp after;
    const long result = RegistryHive::modify(
        m_root,
        [&](RegistryHive &hive, const RegistryHive::FileStamp &) -> long {
            // Filled afresh from the hive as read under the lock, since it is captured by
            // reference.
            change = Change();
            change.key = key;
            change.name = name;
            change.written = data;
            QString path;
            // For key "A\B\C" where only "A" exists, createdKeys becomes "A\B", "A\B\C", which
            // takeBack removes in reverse.
            for (const QString &part : RegistryHive::splitPath(key)) {
                path = RegistryHive::joinPath(path, part);
                if (!hive.key(path))
                    change.createdKeys.append(path);
            }
            if (const RegistryHive::Key *k = hive.key(key)) {
                const int at = k->findValue(name);
                change.existed = at >= 0;
                if (change.existed)
                    change.old = k->values.at(at).data;
            }
            if (!before(change))
                return ErrorWriteFault;
            // The hive with every value set here taken back, this one too: as it is now
            // without the earlier ones. The file that held the last such hive stays until
            // this one is whole, under the other name.
            RegistryHive back(hive);
            takeBack(back, m_changes);
            // The name alternates with the count of recorded changes (0 takes the first, 1 the
            // second), so the new file never takes the name still held by m_prepared.
            prepared.reset(new CheckedFileWriter(hiveFile, m_temporaryNames.value(m_changes.size() % 2)));
            if (!prepared->open() || !prepared->write(back.serialize())) {
                qWarning("Registry hive %s: its rollback cannot be prepared: %s",
                         qPrintable(QDir::toNativeSeparators(hiveFile)), qPrintable(prepared->errorString()));
                return ErrorWriteFault;
            }
            hive.createKey(key);
            hive.setValue(key, name, data);
            return ErrorSuccess;
        },
        &after);
    // On failure the new writer goes with this scope; m_changes, m_prepared and m_after still
    // describe the previous call, and its file is still the hive's.
    if (result != ErrorSuccess)
        return result;
    m_changes.append(change);
    m_prepared = std::move(prepared);
    m_after = after;
    return ErrorSuccess;
}

bool RegistryRollback::rollback()
{
    if (m_changes.isEmpty())
        return true;
    const long result = RegistryHive::modify(
        m_root,
        [this](RegistryHive &hive, const RegistryHive::FileStamp &now) -> long {
            // An equal stamp means the file is exactly what the last setValue wrote, so the
            // prepared hive is it minus every recorded value.
            if (m_prepared && now == m_after) {
                RegistryHive::followOn(m_prepared->handle(), now);
                if (m_prepared->commit())
                    return PreparedHiveTookPlace;
                qWarning("Registry hive %s: its prepared rollback cannot take its place: %s",
                         qPrintable(QDir::toNativeSeparators(RegistryHive::fileName(m_root))),
                         qPrintable(m_prepared->errorString()));
            }
            // Another process changed the hive since, or the prepared one failed: the values
            // alone go back, into the room the prepared hive took.
            m_prepared.reset();
            takeBack(hive, m_changes);
            return ErrorSuccess;
        },
        nullptr);
    // Either path leaves the prepared file used or useless.
    m_prepared.reset();
    // On failure m_changes stay, so a later call takes the values back one by one.
    if (result != ErrorSuccess && result != PreparedHiveTookPlace)
        return false;
    m_changes.clear();
    return true;
}

bool RegistryRollback::rollback(RegistryHive::Root root, const QList<Change> &changes)
{
    // -1 when nothing was left to take back: modify writes nothing and it still counts as success.
    const long nothingToWrite = -1;
    const long result = RegistryHive::modify(root, [&](RegistryHive &hive) -> long {
        return takeBack(hive, changes) ? ErrorSuccess : nothingToWrite;
    });
    return result == ErrorSuccess || result == nothingToWrite;
}

bool RegistryRollback::takeBack(RegistryHive &hive, const QList<Change> &changes)
{
    bool changed = false;
    for (int i = changes.size() - 1; i >= 0; --i) {
        const Change &c = changes.at(i);
        const RegistryHive::Key *k = hive.key(c.key);
        const int at = k ? k->findValue(c.name) : -1;
        // A value goes back only while it holds what was written, so a later change by another
        // process wins.
        if (at >= 0 && k->values.at(at).data == c.written) {
            if (c.existed)
                hive.setValue(c.key, c.name, c.old);
            else
                hive.removeValue(c.key, c.name);
            changed = true;
        }
        for (int j = c.createdKeys.size() - 1; j >= 0; --j) {
            const RegistryHive::Key *made = hive.key(c.createdKeys.at(j));
            // Only a key with no values, sub-keys or kept lines is removed.
            if (made && made->values.isEmpty() && made->subKeys == 0 && made->keptLines.isEmpty()) {
                hive.removeKey(c.createdKeys.at(j));
                changed = true;
            }
        }
    }
    return changed;
}
