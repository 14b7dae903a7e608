/*
 * Builds a MachineProfile from an INI-style file by matching each "Section/Key" against a table of
 * appliers, each of which parses and stores one member. Lines are trimmed, comments and blanks
 * skipped, and any bad section, key or value is warned about and ignored, so that member keeps its
 * default. current() loads machine.ini from the machine root once and caches it behind a mutex.
 * reload() only drops the cache pointer; every profile ever loaded stays in s_profiles, so
 * references handed out earlier stay valid.
 */
#include "machineprofile.h"

#include "machineroot.h"

#include <QDir>
#include <QFile>
#include <QMutex>
#include <QVector>
#include <QtDebug>

#include <functional>
#include <memory>
#include <vector>
#include <limits>
#include <unistd.h>

namespace {

// Guards s_current and s_profiles; it is released while a profile is read from disk.
QMutex s_profileMutex;
// Null until current() loads a profile, and again after reload(); it always points into
// s_profiles.
const MachineProfile *s_current = nullptr;
// Every profile read, the current one included. Profiles handed out earlier stay alive
// until the process ends: callers may still hold a reference.
std::vector<std::unique_ptr<const MachineProfile>> s_profiles;

// The real memory size from sysconf, pages times page size; 0 when either figure is unavailable.
quint64 realPhysicalMemory()
{
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGESIZE);
    if (pages <= 0 || pageSize <= 0)
        return 0;
    return quint64(pages) * quint64(pageSize);
}

// Reads "0x"-prefixed text (any case) as hex, anything else as decimal: "0x1FF" gives 511. Text
// that fails to parse or exceeds max leaves *out untouched and returns false.
bool parseUnsigned(const QString &text, quint64 max, quint64 *out)
{
    bool ok = false;
    quint64 v = 0;
    if (text.startsWith(QLatin1String("0x"), Qt::CaseInsensitive))
        v = text.mid(2).toULongLong(&ok, 16);
    else
        v = text.toULongLong(&ok, 10);
    if (!ok || v > max)
        return false;
    *out = v;
    return true;
}

// Matches case-insensitively against fixed word lists; on no match *out is left unchanged.
bool parseBool(const QString &text, bool *out)
{
    static const char *const yes[] = {"true", "yes", "1", "present"};
    static const char *const no[] = {"false", "no", "0", "missing"};
    for (const char *y : yes) {
        if (text.compare(QLatin1String(y), Qt::CaseInsensitive) == 0) {
            *out = true;
            return true;
        }
    }
    for (const char *n : no) {
        if (text.compare(QLatin1String(n), Qt::CaseInsensitive) == 0) {
            *out = false;
            return true;
        }
    }
    return false;
}

// One known key: "Section/Key" and how its text is applied. The applier returns false
// when the text is not a valid value.
struct Field {
    const char *name;
    std::function<bool(MachineProfile &, const QString &)> apply;
};

// The max passed with each member keeps T(v) from truncating, since parseUnsigned already rejects
// larger values.
template <typename T>
Field number(const char *name, T MachineProfile::*member, quint64 max)
{
    return Field{name, [member, max](MachineProfile &p, const QString &text) {
                     quint64 v = 0;
                     if (!parseUnsigned(text, max, &v))
                         return false;
                     p.*member = T(v);
                     return true;
                 }};
}

// parseBool writes the member only on a recognised word, so a bad value keeps the default.
Field flag(const char *name, bool MachineProfile::*member)
{
    return Field{name, [member](MachineProfile &p, const QString &text) {
                     return parseBool(text, &(p.*member));
                 }};
}

const QVector<Field> &fields()
{
    // Built once on first use; load() compares keys to these names case-insensitively.
    static const QVector<Field> table = {
        number("Version/Major", &MachineProfile::majorVersion, 0xFFFFFFFFu),
        number("Version/Minor", &MachineProfile::minorVersion, 0xFFFFFFFFu),
        number("Version/Build", &MachineProfile::buildNumber, 0xFFFFFFFFu),
        number("Version/PlatformId", &MachineProfile::platformId, 0xFFFFFFFFu),
        Field{"Version/ServicePack", [](MachineProfile &p, const QString &text) {
                  // A service-pack name longer than 127 characters is rejected rather than cut
                  // short.
                  if (text.size() > 127)
                      return false;
                  p.servicePack = text;
                  return true;
              }},
        number("Version/ServicePackMajor", &MachineProfile::servicePackMajor, 0xFFFF),
        number("Version/ServicePackMinor", &MachineProfile::servicePackMinor, 0xFFFF),
        number("Version/SuiteMask", &MachineProfile::suiteMask, 0xFFFF),
        number("Version/ProductType", &MachineProfile::productType, 0xFF),
        flag("Version/QueryFails", &MachineProfile::versionQueryFails),
        number("System/ProductInfo", &MachineProfile::productInfoType, 0xFFFFFFFFu),
        Field{"System/ServerR2", [](MachineProfile &p, const QString &text) {
                  quint64 v = 0;
                  // Capped at 0x7FFFFFFF so the int conversion below never turns negative.
                  if (!parseUnsigned(text, 0x7FFFFFFF, &v))
                      return false;
                  p.serverR2 = int(v);
                  return true;
              }},
        Field{"System/Architecture", [](MachineProfile &p, const QString &text) {
                  // Known names map to their numbers ("AMD64" gives 9); anything else must be a
                  // number up to 0xFFFF.
                  static const struct { const char *name; quint16 value; } names[] = {
                      {"INTEL", 0}, {"x86", 0}, {"IA64", 6}, {"AMD64", 9}, {"x64", 9}};
                  for (const auto &n : names) {
                      if (text.compare(QLatin1String(n.name), Qt::CaseInsensitive) == 0) {
                          p.nativeArchitecture = n.value;
                          return true;
                      }
                  }
                  quint64 v = 0;
                  if (!parseUnsigned(text, 0xFFFF, &v))
                      return false;
                  p.nativeArchitecture = quint16(v);
                  return true;
              }},
        flag("System/Wow64", &MachineProfile::wow64),
        flag("Functions/IsWow64Process", &MachineProfile::hasIsWow64Process),
        flag("Functions/GetNativeSystemInfo", &MachineProfile::hasGetNativeSystemInfo),
        flag("Functions/GetProductInfo", &MachineProfile::hasGetProductInfo),
        flag("Functions/CheckTokenMembership", &MachineProfile::hasCheckTokenMembership),
        flag("Functions/CreateWellKnownSid", &MachineProfile::hasCreateWellKnownSid),
        flag("Functions/SHGetFolderPathW", &MachineProfile::hasSHGetFolderPathW),
        Field{"User/Administrator", [](MachineProfile &p, const QString &text) {
                  static const struct { const char *name; MachineProfile::AdminState state; } names[] = {
                      {"direct", MachineProfile::AdminDirect},
                      {"linked", MachineProfile::AdminLinkedToken},
                      {"none", MachineProfile::AdminNone},
                      {"fails-1312", MachineProfile::AdminLinkedFails1312},
                      {"fails-1314", MachineProfile::AdminLinkedFails1314}};
                  for (const auto &n : names) {
                      if (text.compare(QLatin1String(n.name), Qt::CaseInsensitive) == 0) {
                          p.admin = n.state;
                          return true;
                      }
                  }
                  return false;
              }},
        Field{"User/UsersGroupName", [](MachineProfile &p, const QString &text) {
                  if (text.isEmpty())
                      return false;
                  p.usersGroupName = text;
                  return true;
              }},
        Field{"Memory/TotalPhysical", [](MachineProfile &p, const QString &text) {
                  // 0 is accepted here; load() replaces it with the real memory size afterwards.
                  return parseUnsigned(text, ~quint64(0), &p.totalPhysicalMemory);
              }},
        Field{"Disk/FreeBytes", [](MachineProfile &p, const QString &text) {
                  // "measured" restores the default -1; numbers are capped at the qint64 maximum
                  // so the stored value never becomes -1 or negative.
                  if (text.compare(QLatin1String("measured"), Qt::CaseInsensitive) == 0) {
                      p.freeBytes = -1;
                      return true;
                  }
                  quint64 v = 0;
                  if (!parseUnsigned(text, quint64(std::numeric_limits<qint64>::max()), &v))
                      return false;
                  p.freeBytes = qint64(v);
                  return true;
              }},
    };
    return table;
}

} // namespace

// A file that cannot be opened skips the parsing and yields the defaults, apart from memory.
MachineProfile MachineProfile::load(const QString &fileName)
{
    MachineProfile profile;
    QFile file(fileName);
    if (file.open(QIODevice::ReadOnly)) {
        const QString source = QDir::toNativeSeparators(fileName);
        // Splitting on '\n' alone works for CRLF files too, since trimming each line drops the
        // '\r'.
        const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
        QString section;
        for (int i = 0; i < lines.size(); ++i) {
            const QString line = lines.at(i).trimmed();
            const int lineNumber = i + 1;
            if (line.isEmpty() || line.startsWith(QLatin1Char('#')) || line.startsWith(QLatin1Char(';')))
                continue;
            if (line.startsWith(QLatin1Char('['))) {
                // "[x" or "[]" fail here; section becomes "?", so following keys form "?/Key",
                // match no field and are skipped as unknown until the next valid section.
                if (!line.endsWith(QLatin1Char(']')) || line.size() < 3) {
                    qWarning("%s:%d: malformed section line skipped", qPrintable(source), lineNumber);
                    section = QStringLiteral("?");
                    continue;
                }
                // "[ Version ]" gives the section "Version".
                section = line.mid(1, line.size() - 2).trimmed();
                continue;
            }
            const int eq = line.indexOf(QLatin1Char('='));
            // Catches a line with no '=' (-1) and one with an empty key ("=5" gives 0).
            if (eq <= 0) {
                qWarning("%s:%d: malformed line skipped (expected key=value)", qPrintable(source), lineNumber);
                continue;
            }
            // "[version]" then "major = 10" forms "version/major", which matches "Version/Major"
            // case-insensitively.
            const QString key = section + QLatin1Char('/') + line.left(eq).trimmed();
            const QString value = line.mid(eq + 1).trimmed();
            const Field *field = nullptr;
            for (const Field &f : fields()) {
                if (key.compare(QLatin1String(f.name), Qt::CaseInsensitive) == 0) {
                    field = &f;
                    break;
                }
            }
            if (!field) {
                qWarning("%s:%d: unknown key \"%s\" skipped", qPrintable(source), lineNumber,
                         qPrintable(section.isEmpty() ? line.left(eq).trimmed() : key));
                continue;
            }
            // A failed applier leaves the member as it was, so the default or an earlier line's
            // value stands.
            if (!field->apply(profile, value)) {
                qWarning("%s:%d: invalid value \"%s\" for %s skipped", qPrintable(source), lineNumber,
                         qPrintable(value), field->name);
            }
        }
    }
    // A zero, whether the default or written in the file, means this machine's real figure.
    if (profile.totalPhysicalMemory == 0)
        profile.totalPhysicalMemory = realPhysicalMemory();
    return profile;
}

// Double-checked: the pointer is tested again after the lock is retaken, since another thread may
// have loaded meanwhile.
const MachineProfile &MachineProfile::current()
{
    QMutexLocker locker(&s_profileMutex);
    if (!s_current) {
        // Read outside the lock: the machine root's first initialisation reads the
        // profile too (MachineRoot::path() hands out its path before initialising).
        locker.unlock();
        const QString file = MachineRoot::path() + QLatin1String("/machine.ini");
        auto profile = std::make_unique<const MachineProfile>(load(file));
        locker.relock();
        if (!s_current)   // else another thread was quicker; keep theirs
            s_current = profile.get();
        // The losing thread's profile is kept too, alongside the winner's, instead of being freed.
        s_profiles.push_back(std::move(profile));
    }
    return *s_current;
}

// Earlier profiles stay alive in s_profiles; the next current() reads machine.ini again.
void MachineProfile::reload()
{
    QMutexLocker locker(&s_profileMutex);
    s_current = nullptr;
}
