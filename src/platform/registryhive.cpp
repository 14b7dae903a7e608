/*
 * Keeps one registry root (local machine or current user) as a text file in the .reg format below
 * the machine root, parsed into a flat list of keys that point to their parent by index, each with
 * a hashed index of its values. current() reads the file and caches the last parsed hive of each
 * root against the file's stamp, so readers share one unchanging copy until the file changes.
 * modify() takes a process mutex and a lock file, copies the current hive, applies the change and
 * saves it through a temporary file renamed over the hive. Lines the parser cannot read are kept
 * under the key they appeared in, or in the preamble, and written back unchanged.
 */
#include "registryhive.h"

#include "checkedfilewriter.h"
#include "filelock.h"
#include "machineprofile.h"
#include "machineroot.h"

#include <QDir>
#include <QFileInfo>
#include <QMutex>
#include <QTextCodec>
#include <QtDebug>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The first line of every serialized hive; when read before any key line it is skipped, so it is
// never doubled into the preamble.
const char *const HeaderLine = "Windows Registry Editor Version 5.00";
// Results of modifyLocked: success, a save that failed, a lock not taken in time, and a hive that
// cannot be read.
const long ErrorSuccess = 0;
const long ErrorWriteFault = 29;
const long ErrorLockViolation = 33;
const long ErrorBadDb = 1009;

// Serialises the changes of the threads of this process; the lock file serialises
// processes.
QMutex s_changeMutex;

// The name a change bears before it replaces the hive. Only the holder of the hive's
// lock writes it, so one found by the next holder was left by a writer that ended while
// writing.
QString temporaryName(const QString &hiveName)
{
    return hiveName + QLatin1String(".new");
}

// The path with native separators in the local 8-bit encoding, for the %s of qWarning.
QByteArray nativeName(const QString &name)
{
    return QDir::toNativeSeparators(name).toLocal8Bit();
}

// Quotes text for a .reg line, escaping only backslash, quote, newline and carriage return, the
// four escapes readQuoted undoes: a\b"c becomes "a\\b\"c". Every other character, tabs included,
// passes unchanged.
QString escaped(const QString &text)
{
    QString out;
    out.reserve(text.size() + 2);
    out += QLatin1Char('"');
    for (const QChar c : text) {
        switch (c.unicode()) {
        case '\\': out += QLatin1String("\\\\"); break;
        case '"': out += QLatin1String("\\\""); break;
        case '\n': out += QLatin1String("\\n"); break;
        case '\r': out += QLatin1String("\\r"); break;
        default: out += c;
        }
    }
    out += QLatin1Char('"');
    return out;
}

// Reads a quoted text starting at line[pos] (the opening quote); pos ends after the
// closing quote. False when the text is not properly quoted or escaped.
bool readQuoted(const QStringRef &line, int &pos, QString *text)
{
    if (pos >= line.size() || line.at(pos) != QLatin1Char('"'))
        return false;
    ++pos;
    const int n = line.size();
    const QChar *chars = line.unicode();
    // Most texts hold no escape: take them in one piece.
    int end = pos;
    // Scans to the first quote or backslash.
    while (end < n && chars[end] != QLatin1Char('"') && chars[end] != QLatin1Char('\\'))
        ++end;
    // No escape met: the text is copied in one piece.
    if (end < n && chars[end] == QLatin1Char('"')) {
        *text = QString(chars + pos, end - pos);
        pos = end + 1;
        return true;
    }
    // An escape follows: the plain part before it is copied, the rest decoded one character at a
    // time.
    text->clear();
    text->append(chars + pos, end - pos);
    pos = end;
    while (pos < n) {
        const QChar c = chars[pos++];
        if (c == QLatin1Char('"'))
            return true;
        if (c != QLatin1Char('\\')) {
            *text += c;
            continue;
        }
        // A backslash at the end of the line leaves the text unterminated.
        if (pos >= n)
            return false;
        const QChar e = chars[pos++];
        switch (e.unicode()) {
        case '\\': *text += QLatin1Char('\\'); break;
        case '"': *text += QLatin1Char('"'); break;
        case 'n': *text += QLatin1Char('\n'); break;
        case 'r': *text += QLatin1Char('\r'); break;
        // Any other escape rejects the line, so only what escaped() writes is accepted.
        default: return false;
        }
    }
    // The line ended before the closing quote.
    return false;
}

// A value line: "name"="data" or @="data". False when malformed.
bool parseValueLine(const QStringRef &line, QString *name, QString *data)
{
    int pos = 0;
    // '@' stands for the default value, whose name is empty; serialize() writes an empty name back
    // as '@'.
    if (line.startsWith(QLatin1Char('@'))) {
        name->clear();
        pos = 1;
    } else if (!readQuoted(line, pos, name)) {
        return false;
    }
    if (pos >= line.size() || line.at(pos) != QLatin1Char('='))
        return false;
    ++pos;
    if (!readQuoted(line, pos, data))
        return false;
    // Only white space may follow the data: "a"="b" x is malformed.
    return line.mid(pos).trimmed().isEmpty();
}

// Decodes UTF-8; false when the bytes are not valid UTF-8.
bool decodeUtf8(const QByteArray &bytes, QString *text)
{
    *text = QString::fromUtf8(bytes);
    // A replacement character stands for invalid bytes unless the file holds it itself;
    // only then is the slower, exact check needed.
    if (!text->contains(QChar::ReplacementCharacter))
        return true;
    // The codec counts the invalid sequences in state, which tells them from replacement
    // characters the file really holds.
    QTextCodec::ConverterState state;
    *text = QTextCodec::codecForName("UTF-8")->toUnicode(bytes.constData(), bytes.size(), &state);
    return state.invalidChars == 0;
}

} // namespace

// How long modifyLocked waits for the hive's lock file, in milliseconds; not const, so it can be
// changed at run time.
int RegistryHive::lockTimeoutMs = 10000;

bool RegistryHive::FileStamp::operator==(const FileStamp &other) const
{
    // The mode takes no part: two stamps that differ only in their mode compare equal.
    return exists == other.exists && device == other.device && inode == other.inode && size == other.size
        && mtimeSeconds == other.mtimeSeconds && mtimeNanoseconds == other.mtimeNanoseconds;
}

namespace {

uint nameHash(const QString &name)
{
    // Names are hashed case-folded, so names that differ only in case share a hash and a probe
    // chain.
    return qHash(RegistryHive::foldCase(name));
}

bool sameName(const QString &a, const QString &b)
{
    // An exact match is tried first; folding is needed only when that fails.
    return a.size() == b.size() && (a == b || RegistryHive::foldCase(a) == RegistryHive::foldCase(b));
}

} // namespace

int RegistryHive::Key::findValue(const QString &name) const
{
    return findValue(name, nameHash(name));
}

int RegistryHive::Key::findValue(const QString &name, uint hash) const
{
    // A key to which no value was ever added has no slots yet and finds nothing.
    if (m_slots.isEmpty())
        return -1;
    // The slot count is always a power of two (see rebuildIndex), so the mask wraps the probe
    // around.
    const int mask = m_slots.size() - 1;
    // Linear probing from the slot of the hash; it ends because the table is at most half full, so
    // a free slot (-1) is always met.
    for (int slot = int(hash) & mask;; slot = (slot + 1) & mask) {
        const int at = m_slots.at(slot);
        if (at < 0)
            return -1;
        if (m_hashes.at(at) == hash && sameName(values.at(at).name, name))
            return at;
    }
}

void RegistryHive::Key::addToIndex(int at)
{
    // At most half full, so that a search soon meets a free slot.
    if (values.size() * 2 > m_slots.size()) {
        rebuildIndex();
        return;
    }
    const int mask = m_slots.size() - 1;
    int slot = int(m_hashes.at(at)) & mask;
    while (m_slots.at(slot) >= 0)
        slot = (slot + 1) & mask;
    m_slots[slot] = at;
}

void RegistryHive::Key::rebuildIndex()
{
    // m_hashes stays one to one with values; resizing keeps the hashes already there.
    m_hashes.resize(values.size());
    // The smallest power of two that is at least 8 and at least twice the value count: 5 values
    // give 16 slots.
    int size = 8;
    while (size < values.size() * 2)
        size *= 2;
    m_slots.fill(-1, size);
    const int mask = size - 1;
    for (int at = 0; at < values.size(); ++at) {
        int slot = int(m_hashes.at(at)) & mask;
        while (m_slots.at(slot) >= 0)
            slot = (slot + 1) & mask;
        m_slots[slot] = at;
    }
}

void RegistryHive::Key::setValue(const QString &name, const QString &data)
{
    const uint hash = nameHash(name);
    const int at = findValue(name, hash);
    // An existing name found in any case keeps its stored spelling; only its data changes.
    if (at >= 0) {
        values[at].data = data;
        return;
    }
    // New values are appended, so a key's values keep the order they were added in, which is the
    // order serialize() writes.
    values.append(Value{name, data});
    m_hashes.append(hash);
    addToIndex(values.size() - 1);
}

void RegistryHive::Key::removeValueAt(int at)
{
    // Removing shifts every later position down by one, so the whole index is rebuilt; clearing
    // one slot would also cut the probe chains that pass through it.
    values.remove(at);
    m_hashes.remove(at);
    rebuildIndex();
}

// Uses the hive file of the current machine root.
RegistryHive::RegistryHive(Root root)
    : RegistryHive(root, fileName(root))
{
}

RegistryHive::RegistryHive(Root root, const QString &fileName)
    : m_root(root)
    , m_fileName(fileName)
{
}

QString RegistryHive::rootName(Root root)
{
    return root == LocalMachine ? QStringLiteral("HKEY_LOCAL_MACHINE")
                                : QStringLiteral("HKEY_CURRENT_USER");
}

bool RegistryHive::rootFromName(const QString &name, Root *root)
{
    // Accepts the full and the short name of each root, in any case.
    if (name.compare(QLatin1String("HKEY_LOCAL_MACHINE"), Qt::CaseInsensitive) == 0
        || name.compare(QLatin1String("HKLM"), Qt::CaseInsensitive) == 0) {
        *root = LocalMachine;
        return true;
    }
    if (name.compare(QLatin1String("HKEY_CURRENT_USER"), Qt::CaseInsensitive) == 0
        || name.compare(QLatin1String("HKCU"), Qt::CaseInsensitive) == 0) {
        *root = CurrentUser;
        return true;
    }
    return false;
}

QString RegistryHive::fileName(Root root)
{
    // For example <machine root>/Registry/HKEY_CURRENT_USER.reg.
    return MachineRoot::path() + QLatin1String("/Registry/") + rootName(root)
        + QLatin1String(".reg");
}

QStringList RegistryHive::splitPath(const QString &path)
{
    // Both separators are accepted and empty parts dropped, so "a\\\\b/" and "a\\b" name the same
    // key; an empty path has no parts and names the root key.
    QString p = path;
    p.replace(QLatin1Char('/'), QLatin1Char('\\'));
    return p.split(QLatin1Char('\\'), Qt::SkipEmptyParts);
}

bool RegistryHive::isValidKeyPath(const QString &path)
{
    // A line break in a key path would split its [..] line when serialized, so it could not be
    // read back.
    return !path.contains(QLatin1Char('\n')) && !path.contains(QLatin1Char('\r'));
}

bool RegistryHive::mayWrite(Root root)
{
    // The current user's hive is always writable; the local machine's only for an administrator
    // profile.
    return root != LocalMachine || MachineProfile::current().isAdministrator();
}

QString RegistryHive::joinPath(const QString &parent, const QString &child)
{
    QStringList parts = splitPath(parent);
    parts += splitPath(child);
    return parts.join(QLatin1Char('\\'));
}

void RegistryHive::clear()
{
    m_keys.clear();
    m_children.clear();
    m_preamble.clear();
}

// Opens the hive file and records its stamp; a missing file counts as success with stamp->exists
// false, so an absent hive reads as empty.
bool RegistryHive::open(QFile *file, FileStamp *stamp) const
{
    *stamp = FileStamp();
    file->setFileName(m_fileName);
    if (!file->open(QIODevice::ReadOnly)) {
        if (!file->exists())
            return true;
        qWarning("Registry hive %s cannot be read: %s", nativeName(m_fileName).constData(),
                 qPrintable(file->errorString()));
        return false;
    }
    struct stat st;
    // The stamp comes from the open descriptor, so it describes the very file that is read, even
    // if the name is replaced meanwhile.
    if (fstat(file->handle(), &st) != 0) {
        qWarning("Registry hive %s cannot be read: %s", nativeName(m_fileName).constData(), std::strerror(errno));
        return false;
    }
    stamp->exists = true;
    stamp->device = quint64(st.st_dev);
    stamp->inode = quint64(st.st_ino);
    stamp->size = qint64(st.st_size);
    stamp->mtimeSeconds = qint64(st.st_mtim.tv_sec);
    stamp->mtimeNanoseconds = qint64(st.st_mtim.tv_nsec);
    stamp->mode = quint32(st.st_mode);
    return true;
}

bool RegistryHive::read(QFile *file, const FileStamp &stamp)
{
    // A missing file gives an empty, usable hive holding only the root key, so a first change
    // creates the file.
    if (!stamp.exists) {
        clear();
        m_usable = true;
        createKey(QString());   // the root key always exists
        return true;
    }
    const QByteArray bytes = file->readAll();
    // After an I/O error the hive is emptied and marked unusable; save() refuses to write an
    // unusable hive.
    if (file->error() != QFileDevice::NoError) {
        qWarning("Registry hive %s cannot be read: %s", nativeName(m_fileName).constData(),
                 qPrintable(file->errorString()));
        clear();
        m_usable = false;
        return false;
    }
    return parse(bytes, QDir::toNativeSeparators(m_fileName));
}

// Reads the file every time, without the cache of current().
bool RegistryHive::load()
{
    QFile file;
    FileStamp stamp;
    if (!open(&file, &stamp)) {
        clear();
        m_usable = false;
        return false;
    }
    return read(&file, stamp);
}

std::shared_ptr<const RegistryHive> RegistryHive::current(Root root)
{
    // The file name first, outside any lock: asking for it may initialise the machine
    // root, which itself reads and changes the hive.
    const QString name = fileName(root);
    FileStamp stamp;
    return current(root, name, &stamp);
}

std::shared_ptr<const RegistryHive> RegistryHive::current(Root root, const QString &fileName, FileStamp *stamp)
{
    // Made before the lock; it is read only when the cache does not match.
    std::shared_ptr<RegistryHive> hive(new RegistryHive(root, fileName));

    // The last read of each hive in this process, and the stamp of the file it came
    // from. A parse that failed is kept as a null hive, so that a bad file is reported
    // once, not at every read.
    struct LastRead {
        QString fileName;
        FileStamp stamp;
        std::shared_ptr<const RegistryHive> hive;
        bool valid = false;
    };
    static QMutex s_readMutex;
    // One entry per root: index 0 for the local machine, 1 for the current user.
    static LastRead s_lastRead[2];
    QMutexLocker locker(&s_readMutex);
    LastRead &last = s_lastRead[root == LocalMachine ? 0 : 1];
    QFile file;
    // When the file cannot be opened, null is returned and the cache stays as it was.
    if (!hive->open(&file, stamp))
        return nullptr;
    // Same file name and stamp: the cached hive is shared without parsing. A cached null is
    // returned too, so a bad file is not parsed or warned about again.
    if (last.valid && last.fileName == hive->m_fileName && last.stamp == *stamp)
        return last.hive;
    // Invalidated before reading, so an I/O error below leaves no entry that could match next
    // time.
    last.valid = false;
    const bool usable = hive->read(&file, *stamp);
    if (stamp->exists && file.error() != QFileDevice::NoError)
        return nullptr;   // an I/O error: read again next time
    last.fileName = hive->m_fileName;
    last.stamp = *stamp;
    // A file that could not be decoded is cached as a null hive.
    last.hive = usable ? std::move(hive) : nullptr;
    last.valid = true;
    return last.hive;
}

bool RegistryHive::parse(const QByteArray &bytes, const QString &sourceName)
{
    // Everything held before is replaced by the content of bytes.
    clear();

    QString text;
    if (!decodeUtf8(bytes, &text)) {
        qWarning("Registry hive %s is not UTF-8 text; it is not used", qPrintable(sourceName));
        m_usable = false;
        return false;
    }
    m_usable = true;
    // The root key is made at index 0 before any line is read, so keepInLastKey always has a key
    // to keep lines in.
    createKey(QString());   // the root key always exists, first in the file

    const QString rootPrefix = rootName(m_root);
    Key *current = nullptr;
    bool inBadKey = false;  // the lines after a malformed key line belong to no key
    // Kept lines are kept as they were, carriage returns included. A malformed key line
    // and the lines under it stay at the end of the key read last (at least the root key).
    auto keepInLastKey = [this](const QStringRef &line) { m_keys.last().keptLines.append(line.toString()); };
    // Split on '\n' only; a trailing '\r' is cut for parsing below, while kept lines keep it.
    const QVector<QStringRef> lines = text.splitRef(QLatin1Char('\n'));
    QString name;
    QString data;
    for (int i = 0; i < lines.size(); ++i) {
        const QStringRef raw = lines.at(i);
        QStringRef ref = raw;
        if (ref.endsWith(QLatin1Char('\r')))
            ref.chop(1);
        const QStringRef trimmed = ref.trimmed();
        const int lineNumber = i + 1;
        auto keep = [&]() {
            if (inBadKey)
                keepInLastKey(raw);
            else if (current)
                current->keptLines.append(raw.toString());
            else
                m_preamble.append(raw.toString());
        };
        if (trimmed.isEmpty())
            continue;
        // The header is recognised only before the first key line.
        if (!current && !inBadKey && trimmed == QLatin1String(HeaderLine))
            continue;
        if (trimmed.startsWith(QLatin1Char(';'))) {
            keep();
            continue;
        }
        if (trimmed.startsWith(QLatin1Char('['))) {
            QString path;
            // A key line must be [ROOT] or [ROOT\path] of this hive's root: in the current user's
            // hive, [HKEY_LOCAL_MACHINE\x] is malformed.
            bool ok = trimmed.endsWith(QLatin1Char(']'));
            if (ok) {
                const QStringRef inner = trimmed.mid(1, trimmed.size() - 2);
                ok = inner.compare(rootPrefix, Qt::CaseInsensitive) == 0
                     || (inner.startsWith(rootPrefix + QLatin1Char('\\'), Qt::CaseInsensitive));
                // The path keeps its leading backslash; splitPath drops the empty part it leaves.
                if (ok)
                    path = inner.mid(rootPrefix.size()).toString();
            }
            if (!ok) {
                qWarning("%s:%d: malformed key line skipped, with the values under it",
                         qPrintable(sourceName), lineNumber);
                current = nullptr;
                inBadKey = true;
                keepInLastKey(raw);
                continue;
            }
            inBadKey = false;
            // createKey returns an existing key, so two sections with the same path (in any case)
            // merge their values.
            current = createKey(path);
            continue;
        }
        if (inBadKey) {
            keepInLastKey(raw);
            continue;
        }
        // A value line before any key line, or one that does not parse, is warned about and kept.
        if (!current || !parseValueLine(trimmed, &name, &data)) {
            qWarning("%s:%d: malformed registry line skipped", qPrintable(sourceName), lineNumber);
            keep();
            continue;
        }
        // A name met again later in the same key overwrites the earlier data.
        current->setValue(name, data);
    }
    // Skipped lines do not fail the parse; only bytes that are not UTF-8 make the hive unusable.
    return true;
}

QByteArray RegistryHive::serialize() const
{
    QString out;
    out += QLatin1String(HeaderLine);
    out += QLatin1Char('\n');
    for (const QString &line : m_preamble) {
        out += line;
        out += QLatin1Char('\n');
    }
    const QString rootPrefix = rootName(m_root);
    // Keys are written in creation order, in which a parent always precedes its children, since
    // createKey appends the parents first.
    for (int i = 0; i < m_keys.size(); ++i) {
        const Key &k = m_keys.at(i);
        // A key with nothing in it right before its first sub-key: that sub-key's line
        // makes it again, at this place. So a deep key takes one line, not one a level.
        if (k.values.isEmpty() && k.keptLines.isEmpty() && i + 1 < m_keys.size() && m_keys.at(i + 1).parent == i)
            continue;
        out += QLatin1Char('\n');
        out += QLatin1Char('[');
        out += rootPrefix;
        if (i > 0) {
            out += QLatin1Char('\\');
            out += keyPath(&k);
        }
        out += QLatin1String("]\n");
        for (const Value &v : k.values) {
            if (v.name.isEmpty())
                out += QLatin1Char('@');
            else
                out += escaped(v.name);
            out += QLatin1Char('=');
            out += escaped(v.data);
            out += QLatin1Char('\n');
        }
        for (const QString &line : k.keptLines) {
            out += line;
            out += QLatin1Char('\n');
        }
    }
    // UTF-8, the encoding parse() expects.
    return out.toUtf8();
}

bool RegistryHive::save(const FileStamp &previous, FileStamp *written) const
{
    // A hive read from a file that could not be read or decoded is never written over it.
    if (!m_usable)
        return false;
    // The writer holds the hive's lock, so the temporary name is its alone.
    CheckedFileWriter file(m_fileName, temporaryName(m_fileName));
    auto fail = [&](const QString &why) {
        qWarning("Registry hive %s cannot be written: %s", nativeName(m_fileName).constData(), qPrintable(why));
        file.cancel();
        return false;
    };
    if (!file.open() || !file.write(serialize()))
        return fail(file.errorString());
    // The old mode and a later modification time are given to the new file before it replaces the
    // old one.
    if (previous.exists)
        followOn(file.handle(), previous);
    // Flushed to the disk, closed and renamed over the hive, each step checked.
    if (!file.commit())
        return fail(file.errorString());
    QFile check;
    // written gets the stamp of the file just renamed into place, read by opening it again.
    if (written && !open(&check, written))
        return fail(check.errorString());
    return true;
}

// Gives the new file the mode bits of the one it replaces and, when the clock shows the same or an
// earlier time, a modification time one nanosecond after the old one, so the stamps that current()
// compares never show the new file as older or as old as the one it replaces.
void RegistryHive::followOn(int fd, const FileStamp &previous)
{
    struct stat st;
    if (fstat(fd, &st) != 0)
        return;
    fchmod(fd, mode_t(previous.mode & 07777));
    if (st.st_mtim.tv_sec < previous.mtimeSeconds
        || (st.st_mtim.tv_sec == previous.mtimeSeconds && st.st_mtim.tv_nsec <= previous.mtimeNanoseconds)) {
        struct timespec times[2];
        times[0].tv_sec = 0;
        // UTIME_OMIT leaves the access time as it is.
        times[0].tv_nsec = UTIME_OMIT;
        times[1].tv_sec = time_t(previous.mtimeSeconds);
        times[1].tv_nsec = long(previous.mtimeNanoseconds) + 1;
        // A previous time of x.999999999 seconds becomes x + 1 seconds and 0 nanoseconds.
        if (times[1].tv_nsec >= 1000000000L) {
            times[1].tv_sec += 1;
            times[1].tv_nsec = 0;
        }
        futimens(fd, times);
    }
}

int RegistryHive::findChild(int parent, const QString &name) const
{
    // m_children maps a parent's index and a case-folded name to the child's index.
    return m_children.value(qMakePair(parent, foldCase(name)), -1);
}

int RegistryHive::findKeyIndex(const QString &path) const
{
    if (m_keys.isEmpty())
        return -1;
    // The walk starts at the root key; an empty path stops there and gives 0.
    int at = 0;
    for (const QString &part : splitPath(path)) {
        at = findChild(at, part);
        if (at < 0)
            break;
    }
    return at;
}

const RegistryHive::Key *RegistryHive::key(const QString &path) const
{
    const int at = findKeyIndex(path);
    return at >= 0 ? &m_keys.at(at) : nullptr;
}

QString RegistryHive::keyPath(const Key *key) const
{
    QStringList parts;
    // Walks up the parents to the root (index 0), whose name is not part of the path; key must
    // point into m_keys.
    for (int at = int(key - m_keys.constData()); at > 0; at = m_keys.at(at).parent)
        parts.prepend(m_keys.at(at).name);
    return parts.join(QLatin1Char('\\'));
}

int RegistryHive::subKeyCount(const QString &path) const
{
    const int at = findKeyIndex(path);
    return at >= 0 ? m_keys.at(at).subKeys : 0;
}

RegistryHive::Key *RegistryHive::createKey(const QString &path, bool *created)
{
    const QStringList parts = splitPath(path);
    if (created)
        *created = false;
    // The first call adds the root key; *created is true for it only when the root itself was
    // asked for.
    if (m_keys.isEmpty()) {
        m_keys.append(Key());
        if (created && parts.isEmpty())
            *created = true;
    }
    int at = 0;
    for (int i = 0; i < parts.size(); ++i) {
        int child = findChild(at, parts.at(i));
        if (child < 0) {
            child = m_keys.size();
            Key k;
            k.name = parts.at(i);
            k.parent = at;
            m_keys.append(k);
            // subKeys counts direct children only; removeKey relies on it to refuse a key that has
            // any.
            ++m_keys[at].subKeys;
            m_children.insert(qMakePair(at, foldCase(k.name)), child);
            if (created && i == parts.size() - 1)
                *created = true;
        }
        at = child;
    }
    return &m_keys[at];
}

bool RegistryHive::setValue(const QString &path, const QString &name, const QString &data)
{
    const int at = findKeyIndex(path);
    // The key is not created here: false when the path names no key.
    if (at < 0)
        return false;
    m_keys[at].setValue(name, data);
    return true;
}

bool RegistryHive::removeValue(const QString &path, const QString &name)
{
    const int keyAt = findKeyIndex(path);
    if (keyAt < 0)
        return false;
    Key &k = m_keys[keyAt];
    const int at = k.findValue(name);
    if (at < 0)
        return false;
    k.removeValueAt(at);
    return true;
}

RegistryHive::RemoveKeyResult RegistryHive::removeKey(const QString &path)
{
    const int at = findKeyIndex(path);
    // Index 0 is the root key and -1 is a key not found; both give KeyNotFound.
    if (at <= 0)    // the root key cannot be removed
        return KeyNotFound;
    if (m_keys.at(at).subKeys > 0)
        return KeyHasSubKeys;
    // Lines kept from the removed key's section move to the key before it, so that
    // nothing unreadable is dropped with it.
    const QStringList kept = m_keys.at(at).keptLines;
    --m_keys[m_keys.at(at).parent].subKeys;
    // The key before it in file order, at - 1, exists because at is above 0.
    m_keys.remove(at);
    m_keys[at - 1].keptLines += kept;
    for (Key &k : m_keys) {
        // Parent indexes above the removed one shift down; no key has the removed one as parent,
        // since its subKeys count was 0.
        if (k.parent > at)
            --k.parent;
    }
    // Every child index after at has changed, so the whole child map is made anew.
    reindexKeys();
    return KeyRemoved;
}

void RegistryHive::reindexKeys()
{
    m_children.clear();
    for (int i = 1; i < m_keys.size(); ++i)
        m_children.insert(qMakePair(m_keys.at(i).parent, foldCase(m_keys.at(i).name)), i);
}

long RegistryHive::modify(Root root, const std::function<long(RegistryHive &)> &change,
                          const std::function<void(const RegistryHive &)> &after)
{
    // Adapts a change that needs no stamp and reports no written stamp.
    return modifyLocked(
        root, [&change](RegistryHive &hive, const FileStamp &) { return change(hive); }, nullptr, after);
}

long RegistryHive::modify(Root root, const std::function<long(RegistryHive &, const FileStamp &)> &change,
                          FileStamp *written)
{
    return modifyLocked(root, change, written, nullptr);
}

long RegistryHive::modifyLocked(Root root, const std::function<long(RegistryHive &, const FileStamp &)> &change,
                                FileStamp *written, const std::function<void(const RegistryHive &)> &after)
{
    // The file name first, before any lock: asking for it may initialise the machine
    // root, which itself changes the hive.
    const QString name = fileName(root);
    // The process mutex is taken first, then the lock file, in the same order on each call.
    QMutexLocker processLock(&s_changeMutex);
    // The lock file lies beside the hive, so its folder must exist first.
    QDir().mkpath(QFileInfo(name).absolutePath());
    FileLock lock(name + QLatin1String(".lock"));
    // When the lock is not taken within lockTimeoutMs, nothing is read or changed.
    if (!lock.lock(lockTimeoutMs)) {
        if (lock.heldElsewhere())
            qWarning("Registry hive %s is locked by another process; the change is not made",
                     nativeName(name).constData());
        else
            qWarning("Registry hive %s cannot be locked: %s; the change is not made", nativeName(name).constData(),
                     qPrintable(lock.errorString()));
        return ErrorLockViolation;
    }
    // Left by a writer that ended while writing.
    QFile::remove(temporaryName(name));
    FileStamp stamp;
    // Read under the lock, so the change starts from the hive as the last writer left it.
    const std::shared_ptr<const RegistryHive> now = current(root, name, &stamp);
    if (!now)
        return ErrorBadDb;
    // A copy: the cached hive is shared and const, and other readers may still hold it.
    RegistryHive hive(*now);
    const long result = change(hive, stamp);
    // A change that returns anything but success leaves the file untouched and its result is
    // passed on.
    if (result != ErrorSuccess)
        return result;
    if (!hive.save(stamp, written))
        return ErrorWriteFault;
    // after sees the hive as it was saved.
    if (after)
        after(hive);
    return ErrorSuccess;
}
