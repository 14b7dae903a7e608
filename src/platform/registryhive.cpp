#include "registryhive.h"

#include "machineroot.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QMutex>
#include <QSaveFile>
#include <QTextCodec>
#include <QtDebug>

namespace {

const char *const HeaderLine = "Windows Registry Editor Version 5.00";
const long ErrorSuccess = 0;
const long ErrorWriteFault = 29;
const long ErrorLockViolation = 33;
const long ErrorBadDb = 1009;

// Serialises the changes of the threads of this process; the lock file serialises
// processes (QLockFile is not meant for two holders within one process).
QMutex s_changeMutex;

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
    while (end < n && chars[end] != QLatin1Char('"') && chars[end] != QLatin1Char('\\'))
        ++end;
    if (end < n && chars[end] == QLatin1Char('"')) {
        *text = QString(chars + pos, end - pos);
        pos = end + 1;
        return true;
    }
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
        if (pos >= n)
            return false;
        const QChar e = chars[pos++];
        switch (e.unicode()) {
        case '\\': *text += QLatin1Char('\\'); break;
        case '"': *text += QLatin1Char('"'); break;
        case 'n': *text += QLatin1Char('\n'); break;
        case 'r': *text += QLatin1Char('\r'); break;
        default: return false;
        }
    }
    return false;
}

// A value line: "name"="data" or @="data". False when malformed.
bool parseValueLine(const QStringRef &line, QString *name, QString *data)
{
    int pos = 0;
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
    QTextCodec::ConverterState state;
    *text = QTextCodec::codecForName("UTF-8")->toUnicode(bytes.constData(), bytes.size(), &state);
    return state.invalidChars == 0;
}

} // namespace

int RegistryHive::lockTimeoutMs = 10000;

int RegistryHive::Key::findValue(const QString &name) const
{
    return valueIndex.value(foldCase(name), -1);
}

void RegistryHive::Key::setValue(const QString &name, const QString &data)
{
    const int at = findValue(name);
    if (at >= 0) {
        values[at].data = data;
    } else {
        valueIndex.insert(foldCase(name), values.size());
        values.append(Value{name, data});
    }
}

RegistryHive::RegistryHive(Root root)
    : m_root(root)
    , m_fileName(fileName(root))
{
}

QString RegistryHive::rootName(Root root)
{
    return root == LocalMachine ? QStringLiteral("HKEY_LOCAL_MACHINE")
                                : QStringLiteral("HKEY_CURRENT_USER");
}

bool RegistryHive::rootFromName(const QString &name, Root *root)
{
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
    return MachineRoot::path() + QLatin1String("/Registry/") + rootName(root)
        + QLatin1String(".reg");
}

QStringList RegistryHive::splitPath(const QString &path)
{
    QString p = path;
    p.replace(QLatin1Char('/'), QLatin1Char('\\'));
    return p.split(QLatin1Char('\\'), Qt::SkipEmptyParts);
}

bool RegistryHive::isValidKeyPath(const QString &path)
{
    return !path.contains(QLatin1Char('\n')) && !path.contains(QLatin1Char('\r'));
}

QString RegistryHive::joinPath(const QString &parent, const QString &child)
{
    QStringList parts = splitPath(parent);
    parts += splitPath(child);
    return parts.join(QLatin1Char('\\'));
}

bool RegistryHive::load()
{
    const QString &name = m_fileName;
    QFile file(name);
    if (!file.exists()) {
        m_keys.clear();
        m_keyIndex.clear();
        m_preamble.clear();
        m_usable = true;
        createKey(QString());   // the root key always exists
        return true;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        qWarning("Registry hive %s cannot be read: %s", qPrintable(QDir::toNativeSeparators(name)),
                 qPrintable(file.errorString()));
        m_keys.clear();
        m_keyIndex.clear();
        m_usable = false;
        return false;
    }
    return parse(file.readAll(), QDir::toNativeSeparators(name));
}

bool RegistryHive::parse(const QByteArray &bytes, const QString &sourceName)
{
    m_keys.clear();
    m_keyIndex.clear();
    m_preamble.clear();

    QString text;
    if (!decodeUtf8(bytes, &text)) {
        qWarning("Registry hive %s is not UTF-8 text; it is not used", qPrintable(sourceName));
        m_usable = false;
        return false;
    }
    m_usable = true;
    createKey(QString());   // the root key always exists, first in the file

    const QString rootPrefix = rootName(m_root);
    Key *current = nullptr;
    bool inBadKey = false;  // the lines after a malformed key line belong to no key
    // A malformed key line and the lines under it stay at the end of the key read last
    // (at least the root key).
    auto keepInLastKey = [this](const QString &line) { m_keys.last().keptLines.append(line); };
    const QVector<QStringRef> lines = text.splitRef(QLatin1Char('\n'));
    QString name;
    QString data;
    for (int i = 0; i < lines.size(); ++i) {
        QStringRef ref = lines.at(i);
        if (ref.endsWith(QLatin1Char('\r')))
            ref.chop(1);
        const QStringRef trimmed = ref.trimmed();
        const int lineNumber = i + 1;
        auto keep = [&](const QString &line) {
            if (inBadKey)
                keepInLastKey(line);
            else if (current)
                current->keptLines.append(line);
            else
                m_preamble.append(line);
        };
        if (trimmed.isEmpty())
            continue;
        if (!current && !inBadKey && trimmed == QLatin1String(HeaderLine))
            continue;
        if (trimmed.startsWith(QLatin1Char(';'))) {
            keep(ref.toString());
            continue;
        }
        if (trimmed.startsWith(QLatin1Char('['))) {
            QString path;
            bool ok = trimmed.endsWith(QLatin1Char(']'));
            if (ok) {
                const QStringRef inner = trimmed.mid(1, trimmed.size() - 2);
                ok = inner.compare(rootPrefix, Qt::CaseInsensitive) == 0
                     || (inner.startsWith(rootPrefix + QLatin1Char('\\'), Qt::CaseInsensitive));
                if (ok)
                    path = inner.mid(rootPrefix.size()).toString();
            }
            if (!ok) {
                qWarning("%s:%d: malformed key line skipped, with the values under it",
                         qPrintable(sourceName), lineNumber);
                current = nullptr;
                inBadKey = true;
                keepInLastKey(ref.toString());
                continue;
            }
            inBadKey = false;
            current = createKey(path);
            continue;
        }
        if (inBadKey) {
            keepInLastKey(ref.toString());
            continue;
        }
        if (!current || !parseValueLine(trimmed, &name, &data)) {
            qWarning("%s:%d: malformed registry line skipped", qPrintable(sourceName), lineNumber);
            keep(ref.toString());
            continue;
        }
        current->setValue(name, data);
    }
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
    for (const Key &k : m_keys) {
        out += QLatin1Char('\n');
        out += QLatin1Char('[');
        out += rootPrefix;
        if (!k.path.isEmpty()) {
            out += QLatin1Char('\\');
            out += k.path;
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
    return out.toUtf8();
}

bool RegistryHive::save() const
{
    if (!m_usable)
        return false;
    const QString &name = m_fileName;
    QDir().mkpath(QFileInfo(name).absolutePath());
    QSaveFile file(name);
    if (!file.open(QIODevice::WriteOnly)) {
        qWarning("Registry hive %s cannot be written: %s", qPrintable(QDir::toNativeSeparators(name)),
                 qPrintable(file.errorString()));
        return false;
    }
    file.write(serialize());
    if (!file.commit()) {
        qWarning("Registry hive %s cannot be written: %s", qPrintable(QDir::toNativeSeparators(name)),
                 qPrintable(file.errorString()));
        return false;
    }
    return true;
}

const RegistryHive::Key *RegistryHive::key(const QString &path) const
{
    const int at = m_keyIndex.value(foldCase(splitPath(path).join(QLatin1Char('\\'))), -1);
    return at >= 0 ? &m_keys.at(at) : nullptr;
}

RegistryHive::Key *RegistryHive::findKey(const QString &path)
{
    const int at = m_keyIndex.value(foldCase(splitPath(path).join(QLatin1Char('\\'))), -1);
    return at >= 0 ? &m_keys[at] : nullptr;
}

int RegistryHive::subKeyCount(const QString &path) const
{
    const QStringList parts = splitPath(path);
    const QString prefix = foldCase(parts.join(QLatin1Char('\\')));
    int count = 0;
    for (auto it = m_keyIndex.constBegin(); it != m_keyIndex.constEnd(); ++it) {
        const QString &p = it.key();
        if (prefix.isEmpty()) {
            if (!p.isEmpty() && !p.contains(QLatin1Char('\\')))
                ++count;
        } else if (p.size() > prefix.size() + 1 && p.startsWith(prefix)
                   && p.at(prefix.size()) == QLatin1Char('\\')
                   && p.indexOf(QLatin1Char('\\'), prefix.size() + 1) < 0) {
            ++count;
        }
    }
    return count;
}

RegistryHive::Key *RegistryHive::createKey(const QString &path, bool *created)
{
    if (created)
        *created = false;
    const QStringList parts = splitPath(path);
    QString soFar;  // as stored: existing parts keep their case
    Key *k = nullptr;
    for (int i = -1; i < parts.size(); ++i) {
        const QString candidate = i < 0 ? QString() : joinPath(soFar, parts.at(i));
        k = findKey(candidate);
        if (!k) {
            m_keyIndex.insert(foldCase(candidate), m_keys.size());
            m_keys.append(Key{candidate, {}, {}, {}});
            k = &m_keys.last();
            if (created && i == parts.size() - 1)
                *created = true;
        }
        soFar = k->path;
    }
    return k;
}

bool RegistryHive::setValue(const QString &path, const QString &name, const QString &data)
{
    Key *k = findKey(path);
    if (!k)
        return false;
    k->setValue(name, data);
    return true;
}

bool RegistryHive::removeValue(const QString &path, const QString &name)
{
    Key *k = findKey(path);
    if (!k)
        return false;
    const int at = k->findValue(name);
    if (at < 0)
        return false;
    k->values.remove(at);
    k->valueIndex.clear();
    for (int i = 0; i < k->values.size(); ++i)
        k->valueIndex.insert(foldCase(k->values.at(i).name), i);
    return true;
}

RegistryHive::RemoveKeyResult RegistryHive::removeKey(const QString &path)
{
    const QString folded = foldCase(splitPath(path).join(QLatin1Char('\\')));
    const int at = m_keyIndex.value(folded, -1);
    if (at < 0 || folded.isEmpty())
        return KeyNotFound;
    if (subKeyCount(path) > 0)
        return KeyHasSubKeys;
    // Lines kept from the removed key's section move to the key before it, so that
    // nothing unreadable is dropped with it.
    const QStringList kept = m_keys.at(at).keptLines;
    m_keys.remove(at);
    if (!kept.isEmpty()) {
        if (at > 0)
            m_keys[at - 1].keptLines += kept;
        else
            m_preamble += kept;
    }
    reindexKeys();
    return KeyRemoved;
}

void RegistryHive::reindexKeys()
{
    m_keyIndex.clear();
    for (int i = 0; i < m_keys.size(); ++i)
        m_keyIndex.insert(foldCase(m_keys.at(i).path), i);
}

long RegistryHive::modify(Root root, const std::function<long(RegistryHive &)> &change,
                          const std::function<void(const RegistryHive &)> &after)
{
    // The hive (and so its path) first, before any lock: asking for the path may
    // initialise the machine root, which itself changes the hive.
    RegistryHive hive(root);
    const QString name = hive.m_fileName;
    QMutexLocker processLock(&s_changeMutex);
    QDir().mkpath(QFileInfo(name).absolutePath());
    QLockFile lock(name + QLatin1String(".lock"));
    if (!lock.tryLock(lockTimeoutMs)) {
        qWarning("Registry hive %s is locked by another process; the change is not made",
                 qPrintable(QDir::toNativeSeparators(name)));
        return ErrorLockViolation;
    }
    if (!hive.load())
        return ErrorBadDb;
    const long result = change(hive);
    if (result != ErrorSuccess)
        return result;
    if (!hive.save())
        return ErrorWriteFault;
    if (after)
        after(hive);
    return ErrorSuccess;
}
