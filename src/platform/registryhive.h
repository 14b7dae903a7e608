#ifndef REGISTRYHIVE_H
#define REGISTRYHIVE_H

#include <QHash>
#include <QString>
#include <QStringList>
#include <QVector>

#include <functional>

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
// order, so enumeration order survives a reload. Key and value names ignore case and
// keep the case they were created with. The file is UTF-8.
//
// Reading needs no lock: every change replaces the file atomically (QSaveFile). A
// change takes the hive's lock file, re-reads the file, applies the change and writes
// it back (modify()), so that several processes can change the hive at once without
// losing each other's values.
//
// A malformed line is reported with qWarning and skipped, and kept: it is written back
// as it was on the next change (at the end of the key it stood in), so that a change
// never drops text that could not be read. A file that cannot be read at all (I/O
// error, not UTF-8) is reported and never written.
class RegistryHive
{
public:
    enum Root { LocalMachine, CurrentUser };

    struct Value {
        QString name;
        QString data;
    };

    struct Key {
        QString path;           // below the hive's root, parts joined by '\'; empty for the root
        QVector<Value> values;  // in creation order
        QStringList keptLines;  // malformed or comment lines found in this key's section
        QHash<QString, int> valueIndex; // case-folded name -> position in values
        int findValue(const QString &name) const;
        // Changes the value's data, or adds the value at the end when it is new.
        void setValue(const QString &name, const QString &data);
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

    // Reads the hive file. A missing file is an empty hive. False (and a warning) when
    // the file exists but cannot be read; the hive is then empty and must not be saved.
    bool load();
    // Parses hive text (used by load()). False when the text is not UTF-8.
    bool parse(const QByteArray &bytes, const QString &sourceName);
    QByteArray serialize() const;
    // Writes the hive with an atomic replace. False on failure (warning logged).
    bool save() const;

    // Key lookup; null when the key does not exist. The pointer is valid until the next change.
    const Key *key(const QString &path) const;
    int subKeyCount(const QString &path) const;

    // Changes in memory. createKey creates the missing parents too.
    Key *createKey(const QString &path, bool *created = nullptr);
    // False when the key does not exist.
    bool setValue(const QString &path, const QString &name, const QString &data);
    bool removeValue(const QString &path, const QString &name);
    enum RemoveKeyResult { KeyRemoved, KeyNotFound, KeyHasSubKeys };
    RemoveKeyResult removeKey(const QString &path);

    // Locked read-modify-write of the hive of the current machine root: takes the lock
    // file (waiting up to lockTimeoutMs), re-reads the file, calls change and, when it
    // returns ERROR_SUCCESS (0), writes the file. Returns the change's result, or a
    // Windows error code: ERROR_BADDB when the file could not be read, 33
    // (ERROR_LOCK_VIOLATION) when the lock was not had in time, 29 (ERROR_WRITE_FAULT)
    // when the file could not be written. The hive is passed in its changed state to
    // after, under the lock, when the change was written.
    static long modify(Root root, const std::function<long(RegistryHive &)> &change,
                       const std::function<void(const RegistryHive &)> &after = nullptr);
    static int lockTimeoutMs;

private:
    Key *findKey(const QString &path);
    void reindexKeys();

    Root m_root;
    QString m_fileName;
    QVector<Key> m_keys;            // in creation order
    QHash<QString, int> m_keyIndex; // case-folded path -> position in m_keys
    QStringList m_preamble;         // kept lines found before the first key
    bool m_usable = true;
};

#endif // REGISTRYHIVE_H
