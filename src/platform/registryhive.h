#ifndef REGISTRYHIVE_H
#define REGISTRYHIVE_H

#include <QHash>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QVector>

#include <functional>
#include <memory>

class QFile;

// One registry hive (HKEY_LOCAL_MACHINE or HKEY_CURRENT_USER) kept as a text file under
// the machine root, "Registry/<hive name>.reg", in a .reg-like format:
//
//   Windows Registry Editor Version 5.00
//
//   [HKEY_LOCAL_MACHINE\SOFTWARE\Veltrane]
//   "InstallLocation"="/machine/Program Files (x86)/Veltrane/"
//   @="the key's default value"
//
// Names and data are double-quoted; a backslash escapes '\', '"', a line feed (\n) and
// a carriage return (\r). Keys appear in creation order, each key's values in creation
// order, so enumeration order survives a reload. A key with nothing in it that stands
// right before its first sub-key is not written as a line of its own: the sub-key's
// line makes it again, at the same place. Key and value names ignore case and keep the
// case they were created with. The file is UTF-8.
//
// Keys are held as a tree (each key knows its parent and its own name), so reading is
// linear in the file's size however deep the keys are.
//
// Reading needs no lock: every change replaces the file atomically. current() keeps the
// parsed hive of the process and reads the file again only when it changed (its size,
// modification time or inode). A change takes the hive's lock file (flock, released by
// the system when its holder ends), reads the hive as it is then, applies the change
// and writes it back (modify()), so that several processes can change the hive at once
// without losing each other's values.
//
// A malformed line is reported with qWarning and skipped, and kept byte for byte: it is
// written back as it was on the next change (at the end of the key it stood in), so
// that a change never drops text that could not be read. A file that cannot be read at
// all (I/O error, not UTF-8) is reported and never written.
class RegistryHive
{
public:
    enum Root { LocalMachine, CurrentUser };

    struct Value {
        QString name;
        QString data;
    };

    struct Key {
        QString name;           // the key's own name as created; empty for the root
        int parent = -1;        // the parent's position in the hive; -1 for the root
        int subKeys = 0;        // the number of direct sub-keys
        QVector<Value> values;  // in creation order
        QStringList keptLines;  // malformed or comment lines found in this key's section
        // The position of a value by its name ignoring case; -1 when there is none.
        int findValue(const QString &name) const;
        // Changes the value's data, or adds the value at the end when it is new.
        void setValue(const QString &name, const QString &data);
        // Removes the value at a position.
        void removeValueAt(int at);

    private:
        // The index of the values by name: a table of positions in values (-1 free),
        // found by the hash of the case-folded name, and each value's hash. Two flat
        // arrays rather than a node and a folded copy of the name for every value, so
        // that a key of many values is quick to build and to free.
        int findValue(const QString &name, uint hash) const;
        void addToIndex(int at);
        void rebuildIndex();
        QVector<uint> m_hashes;
        QVector<int> m_slots;
    };

    // A hive of the current machine root (its file name is fixed here); empty until load().
    explicit RegistryHive(Root root);

    Root root() const { return m_root; }
    // "HKEY_LOCAL_MACHINE" or "HKEY_CURRENT_USER".
    static QString rootName(Root root);
    // Recognises "HKEY_LOCAL_MACHINE", "HKLM", "HKEY_CURRENT_USER", "HKCU" (ignoring case).
    static bool rootFromName(const QString &name, Root *root);
    // The hive file under the machine root.
    static QString fileName(Root root);

    // Splits a key path into its parts (separators '\' or '/', empty parts dropped).
    static QStringList splitPath(const QString &path);
    static QString joinPath(const QString &parent, const QString &child);
    static QString foldCase(const QString &name) { return name.toCaseFolded(); }
    // Whether a key path can be stored: no line breaks (a key line is one line).
    static bool isValidKeyPath(const QString &path);
    // Whether this process may change the hive: HKEY_LOCAL_MACHINE takes an
    // administrator's changes only (the machine profile's).
    static bool mayWrite(Root root);

    // Reads the hive file. A missing file is an empty hive. False (and a warning) when
    // the file exists but cannot be read; the hive is then empty and must not be saved.
    bool load();
    // Parses hive text (used by load()). False when the text is not UTF-8.
    bool parse(const QByteArray &bytes, const QString &sourceName);
    QByteArray serialize() const;

    // The hive of the current machine root as its file is now, shared by the threads of
    // the process and never changed: parsed again only when the file changed since the
    // last call. Null (a warning was logged when it was read) when the file cannot be
    // read or is not UTF-8 (ERROR_BADDB).
    static std::shared_ptr<const RegistryHive> current(Root root);

    // Key lookup; null when the key does not exist. The pointer is valid until the next change.
    const Key *key(const QString &path) const;
    // The key's path below the hive's root, in the case its parts were created with.
    QString keyPath(const Key *key) const;
    int subKeyCount(const QString &path) const;

    // Changes in memory. createKey creates the missing parents too.
    Key *createKey(const QString &path, bool *created = nullptr);
    // False when the key does not exist.
    bool setValue(const QString &path, const QString &name, const QString &data);
    bool removeValue(const QString &path, const QString &name);
    enum RemoveKeyResult { KeyRemoved, KeyNotFound, KeyHasSubKeys };
    RemoveKeyResult removeKey(const QString &path);

    // Locked read-modify-write of the hive of the current machine root: takes the lock
    // file (waiting up to lockTimeoutMs for another process that holds it), reads the
    // hive as it is now, calls change and, when it returns ERROR_SUCCESS (0), writes the
    // file. Returns the change's result, or a Windows error code: ERROR_BADDB when the
    // file could not be read, 33 (ERROR_LOCK_VIOLATION) when the lock was not had in
    // time, 29 (ERROR_WRITE_FAULT) when the file could not be written. The hive is
    // passed in its changed state to after, under the lock, when the change was written.
    static long modify(Root root, const std::function<long(RegistryHive &)> &change,
                       const std::function<void(const RegistryHive &)> &after = nullptr);
    static int lockTimeoutMs;

    // What tells one version of the hive file from another: every change replaces the
    // file (a new inode) with a later modification time.
    struct FileStamp {
        bool exists = false;
        quint64 device = 0;
        quint64 inode = 0;
        qint64 size = 0;
        qint64 mtimeSeconds = 0;
        qint64 mtimeNanoseconds = 0;
        quint32 mode = 0;
        bool operator==(const FileStamp &other) const;
    };
    // modify() for a caller that follows the hive file from one change to the next:
    // change also gets the stamp of the file it was read from, and *written (when given)
    // the stamp of the file written.
    static long modify(Root root, const std::function<long(RegistryHive &, const FileStamp &)> &change,
                       FileStamp *written);
    // Makes the new hive file open at fd follow the one whose stamp is previous: its
    // permissions, and a later modification time, also within one tick of the file
    // system's clock, so that no reader can take the new file for the one it read before.
    static void followOn(int fd, const FileStamp &previous);

private:
    RegistryHive(Root root, const QString &fileName);
    // The hive as current(root) gives it, from the file of that name (which the caller
    // asks for first, outside its locks), with the stamp of the file it was read from.
    static std::shared_ptr<const RegistryHive> current(Root root, const QString &fileName, FileStamp *stamp);
    // Opens the hive file and tells its stamp. False (and a warning) when it exists but
    // cannot be opened; a missing file gives true and a stamp that says so.
    bool open(QFile *file, FileStamp *stamp) const;
    // Reads and parses the opened file (an empty hive when it is missing); false as load().
    bool read(QFile *file, const FileStamp &stamp);
    static long modifyLocked(Root root, const std::function<long(RegistryHive &, const FileStamp &)> &change,
                             FileStamp *written, const std::function<void(const RegistryHive &)> &after);
    // Writes the hive in place of the file whose stamp was previous (under the lock);
    // *written (when given) gets the stamp of the file written.
    bool save(const FileStamp &previous, FileStamp *written) const;
    int findKeyIndex(const QString &path) const;
    int findChild(int parent, const QString &name) const;
    void clear();
    void reindexKeys();

    Root m_root;
    QString m_fileName;
    QVector<Key> m_keys;            // in creation order, every parent before its sub-keys
    QHash<QPair<int, QString>, int> m_children; // (parent position, case-folded name) -> position
    QStringList m_preamble;         // kept lines found before the first key
    bool m_usable = true;
};

#endif // REGISTRYHIVE_H
