// The wizard's choice of components once the version dictionary has arrived: from
// reading the dictionary and the installed-components file, through the registry test
// of every installed component, the language packs and the update rule, up to the
// request list (the downloads are not started). Runs the setup's own main window on an
// Xvfb of its own, in a machine root of its own, with the run's log file.
#include "benchdisplay.h"
#include "benchprogram.h"

#include "logfile.h"
#include "machineroot.h"
#include "pathwell.h"
#include "productconstants.h"
#include "productfolders.h"
#include "productguids.h"
#include "registryhive.h"
#include "registrysettings.h"
#include "wintools.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

// The main window's choice steps and its lists (the class is the window's friend).
class PathwellTestAccess
{
public:
    // Loads the dictionary at the given path and the installed-components file into the window's
    // lists; main times this step apart from the choice.
    static void read(Pathwell &window, const QString &dictionary) { window.readComponentLists(dictionary); }
    // Runs the choice and fills requestList; a false result makes main stop with "nothing was
    // chosen".
    static bool choose(Pathwell &window) { return window.chooseComponents(); }
    // Returns a reference into the window, so it is valid only while that window lives; main reads
    // it inside the round that owns the window.
    static const QList<VersionComponent> &requested(const Pathwell &window) { return window.requestList; }
};

namespace {

// Passed to BenchProgram as the help text; the sizes, defaults and targets it states match
// sizes[], the option defaults and the checks at the end of main.
const char usage[] =
    "bench_selection [--rounds N] [--cases N]\n"
    "\n"
    "Times the setup's choice of components after the version dictionary has arrived\n"
    "(Pathwell::verDictAvailable up to the package downloads, which are not started):\n"
    "the choice tests each dictionary component against the installed ones and the\n"
    "InstalledProducts registry key, adds the language packs and applies the update\n"
    "rule, writing the run's log lines; reading the dictionary and the installed-\n"
    "components file before it is timed apart (bench_dictionary measures the reader).\n"
    "Three sizes, dictionary components / installed\n"
    "components (with as many values in the registry key): 1,000 / 100, 10,000 / 1,000\n"
    "and 100,000 / 10,000 (--cases 2 leaves out the largest). Each size is timed --rounds\n"
    "times (default 5; 2 for the largest), each with a new main window; the best time\n"
    "counts. Runs on an Xvfb of its own in a temporary machine root.\n"
    "\n"
    "Targets, for the choice: 10,000 / 1,000 under 50 ms; 100,000 / 10,000 under 1 s;\n"
    "time growing linearly with the size (at most twice the size's growth from one size\n"
    "to the next).\n";

// One benchmark case; prepare builds a dictionary of exactly `dictionary` entries and an installed
// file of at most `installed` entries.
struct Size
{
    // Entries in the dictionary, counting the first four entries and every language pack.
    int dictionary;
    // Installed components, and also the number of values written to the InstalledProducts key.
    int installed;
};

// Ten kinds, picked with i % 10, so the plug-in names cycle through them while the index in each
// name keeps it unique.
const char *const pluginKinds[] = {"Quill", "Brio", "Zephy2", "Drillo", "Quill Junior", "Buddo",
                                   "Zephy Voyager", "Lapkin", "Talebook", "Pennix"};

QString pluginGuid(int i)
{
    // The first group is i modulo 10,000 in four digits and the last group is i in twelve digits,
    // so i = 12345 gives {7A3C2345-0000-4000-8000-000000012345}, and GUIDs stay distinct for every
    // i the sizes reach.
    return QStringLiteral("{7A3C%1-0000-4000-8000-%2}").arg(i % 10000, 4, 10, QLatin1Char('0')).arg(i, 12, 10, QLatin1Char('0'));
}

QString packGuid(int i)
{
    // Same layout as pluginGuid with another first group; packGuid(0) and packGuid(1) belong to
    // the first entries, and plug-in i takes packGuid(i + 2), so no two packs share a GUID.
    return QStringLiteral("{9B4D%1-0000-4000-8000-%2}").arg(i % 10000, 4, 10, QLatin1Char('0')).arg(i, 12, 10, QLatin1Char('0'));
}

struct Entry
{
    // Written both as Name and as Caption, and with spaces removed it becomes the file name in the
    // download URL.
    QString name;
    QString version;
    QString guid;
    // GUID of the entry's language pack; when empty, no LanguageComponent element is written.
    QString languageComponent;
};

QByteArray xmlText(const QString &text)
{
    // Qt's HTML escaping turns &, <, > and " into entities, so names are safe inside element text.
    return text.toHtmlEscaped().toUtf8();
}

bool writeComponents(const QString &path, const std::vector<Entry> &entries)
{
    QByteArray xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE VtVersionInfo>\n"
                     "<VtVersionInfo version=\"1.0\" name=\"\">\n";
    for (const Entry &e : entries) {
        // Escaping comes before removing spaces, so an entity in a name passes unchanged into the
        // URL.
        const QByteArray file = xmlText(e.name).replace(' ', "");
        xml += "    <Component>\n        <Name>" + xmlText(e.name) + "</Name>\n        <Version>" + xmlText(e.version)
            + "</Version>\n        <Date>2012-03-04</Date>\n        <Caption>" + xmlText(e.name)
            + "</Caption>\n        <Url>http://download.veltrane.example/pc/" + file
            + ".msi</Url>\n        <Checksum>0a1b2c3d4e5f60718293a4b5c6d7e8f901234567</Checksum>\n        <Guid>"
            + xmlText(e.guid) + "</Guid>\n";
        if (!e.languageComponent.isEmpty())
            xml += "        <LanguageComponent>" + xmlText(e.languageComponent) + "</LanguageComponent>\n";
        xml += "    </Component>\n";
    }
    xml += "</VtVersionInfo>\n";
    // The parent folder may not exist yet in a fresh machine root.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    // Truncate matters because prepare writes the same paths again for each size; a short write
    // counts as failure.
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(xml) == xml.size();
}

// A machine on which the main application and size.installed components are installed,
// and a dictionary of size.dictionary components: the main application and the Tabbit
// Slate plug-in, each with a language pack, newer than installed; then device plug-ins,
// every other one with a language pack, a tenth of them installed at an older version
// (brought along by the update rule) and the rest of the installed ones up to date. The
// InstalledProducts key holds as many values as there are installed components, the
// registered product names in other letter case last.
bool prepare(const Size &size, const QString &dictionaryPath)
{
    // Supplies the GUIDs of the main application and of the Slate plug-in for the first dictionary
    // entries.
    const ProductGuids *guids = ProductGuids::instance(0);
    std::vector<Entry> dictionary{
        {QStringLiteral("Quenlo"), QStringLiteral("5.2.0.0"), guids->shellGuid(), packGuid(0)},
        {QStringLiteral("Quenlo English Language Pack"), QStringLiteral("5.2.0.0"), packGuid(0), QString()},
        {QStringLiteral("Tabbit Slate Plugin"), QStringLiteral("1.3.0.0"), guids->tabbitSlateGuid(), packGuid(1)},
        {QStringLiteral("Tabbit Slate Language Pack"), QStringLiteral("1.3.0.0"), packGuid(1), QString()}};
    std::vector<Entry> installed{dictionary[0], dictionary[1]};
    installed[0].version = installed[1].version = QStringLiteral("5.1.0.0");
    // Dictionary entries still to add after the first four.
    const int plugins = size.dictionary - int(dictionary.size());
    // Plug-ins come in pairs (plug-in, language pack); one plug-in of every `step` pairs is installed.
    const int wanted = size.installed - int(installed.size());
    // For {1000, 100}: plugins = 996 and wanted = 98, so step = 996 / 2 / 98 = 5. The other sizes
    // also give 5, because each loop pass adds a plug-in and its pack.
    const int step = std::max(1, plugins / 2 / std::max(1, wanted));
    // Counts dictionary entries rather than loop passes, so the dictionary ends at exactly
    // size.dictionary entries.
    for (int i = 0; int(dictionary.size()) < size.dictionary; ++i) {
        const QString kind = QLatin1String(pluginKinds[i % 10]);
        // A pack is added only if there is room for it after the plug-in. Every size is even and
        // the dictionary starts at 4, so every plug-in gets a pack.
        const bool withPack = int(dictionary.size()) + 1 < size.dictionary;
        dictionary.push_back({QStringLiteral("%1 Plugin %2").arg(kind).arg(i), QStringLiteral("2.0.%1.0").arg(i % 50),
                              pluginGuid(i), withPack ? packGuid(i + 2) : QString()});
        // Plug-ins 0, 5, 10, ... are installed until the installed list is full.
        if (i % step == 0 && int(installed.size()) < size.installed) {
            Entry mine = dictionary.back();
            // Every tenth installed plug-in (i = 0, 50, 100, ...) is older than the dictionary's
            // 2.0.x.0; the others match the dictionary version.
            if ((i / step) % 10 == 0)
                mine.version = QStringLiteral("1.9.0.0");
            installed.push_back(mine);
        }
        if (withPack)
            dictionary.push_back({QStringLiteral("%1 Language Pack %2").arg(kind).arg(i),
                                  QStringLiteral("2.0.%1.0").arg(i % 50), packGuid(i + 2), QString()});
    }

    // The install location lies under the machine root, so each run's files stay inside the
    // temporary folder.
    const QString location = MachineRoot::path() + QStringLiteral("/Program Files (x86)/Veltrane/");
    QDir().mkpath(location + PRODUCT_FOLDER);
    // An empty file is enough here; only its presence at
    // InstallLocation/PRODUCT_FOLDER/MAIN_EXECUTABLE is set up.
    QFile exe(location + PRODUCT_FOLDER + QLatin1Char('/') + MAIN_EXECUTABLE);
    if (!exe.open(QIODevice::WriteOnly))
        return false;
    exe.close();
    RegistrySettings(QStringLiteral("HKEY_LOCAL_MACHINE\\SOFTWARE\\Veltrane"))
        .setValue(QStringLiteral("InstallLocation"), location);

    const QString key = QStringLiteral("SOFTWARE\\Veltrane\\Quenlo\\InstalledProducts");
    const long written = RegistryHive::modify(RegistryHive::LocalMachine, [&](RegistryHive &hive) -> long {
        // Removing the key first drops values left by the previous size, so the key holds only
        // this size's values.
        hive.removeKey(key);
        hive.createKey(key);
        // Fillers plus the PLUGIN_NAMES values make size.installed values in all, unless
        // PLUGIN_NAMES alone holds more.
        const int fillers = std::max(0, size.installed - PLUGIN_NAMES.size());
        for (int i = 0; i < fillers; ++i)
            hive.setValue(key, QStringLiteral("Veltrane Product %1").arg(i), pluginGuid(i));
        for (const QString &name : PLUGIN_NAMES)
            hive.setValue(key, name.toUpper(), QStringLiteral("{00000000-0000-0000-0000-000000000000}"));
        return 0;
    });
    // The installed file is written before the dictionary; if any step fails, the case is not run.
    return written == 0 && writeComponents(installedComponentsFilePath(), installed)
        && writeComponents(dictionaryPath, dictionary);
}

// The lines of the run's log files.
qint64 logLines()
{
    // Reads every file in the data folder's log folder; main takes the difference before and after
    // a round, so only that round's lines count.
    const QDir folder(WinTools::DataFolder() + QStringLiteral("/log"));
    qint64 lines = 0;
    for (const QFileInfo &info : folder.entryInfoList(QDir::Files)) {
        QFile file(info.filePath());
        if (file.open(QIODevice::ReadOnly))
            lines += file.readAll().count('\n');
    }
    return lines;
}

// FNV-1a over the names and versions of the requested components, in order: the same
// figure before and after a change means the same choice.
quint32 fingerprint(const QList<VersionComponent> &list)
{
    // The standard 32-bit FNV-1a offset basis; each byte is XORed in and then multiplied by the
    // FNV prime.
    quint32 h = 2166136261u;
    for (const VersionComponent &c : list) {
        // The separators keep name/version pairs apart, so "a|1b" and "a1|b" hash differently.
        for (const char byte : (c.name() + QLatin1Char('|') + c.version() + QLatin1Char('\n')).toUtf8()) {
            h ^= quint8(byte);
            h *= 16777619u;
        }
    }
    return h;
}

} // namespace

int main(int argc, char **argv)
{
    // Parses the options against the usage text; --help ends the program at once with 0.
    BenchProgram bench(argc, argv, QLatin1String(usage));
    if (bench.helpShown())
        return 0;
    const int rounds = bench.intOption("rounds", 5);
    // At most three cases, since sizes[] has three entries; a value below 1 runs none.
    const int cases = std::min(3, bench.intOption("cases", 3));
    // Unknown or malformed options end with exit code 2, before any setup.
    if (!bench.checkAllUsed() || bench.failed())
        return 2;

    // The temporary folder and everything under it is removed when main returns.
    QTemporaryDir dir;
    if (!dir.isValid())
        return 1;
    const QString root = dir.path();
    for (const char *folder : {"tmp", "home"})
        QDir().mkpath(root + QLatin1Char('/') + QLatin1String(folder));
    // A private X server keeps the window off the user's display; an interrupt during start-up
    // returns the interrupt exit code.
    BenchDisplay display;
    if (!display.start(QSize(1280, 1024), root + QStringLiteral("/xvfb.log"))) {
        std::fprintf(stderr, "cannot start Xvfb\n");
        return BenchProgram::interrupted() ? BenchProgram::interruptedExitCode() : 1;
    }
    // Set before QApplication is built, so the xcb platform connects to the benchmark's Xvfb.
    qputenv("DISPLAY", display.name().toLocal8Bit());
    qputenv("QT_QPA_PLATFORM", "xcb");
    // The machine root and the temporary, runtime and home folders all point into the temporary
    // folder.
    qputenv("PATHWELL_MACHINE", QFile::encodeName(root + QStringLiteral("/machine")));
    qputenv("TMPDIR", QFile::encodeName(root + QStringLiteral("/tmp")));
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(root + QStringLiteral("/tmp")));
    // 0x7700 is Qt's owner and user read/write/execute flags, so only the owner can use the
    // runtime folder.
    QFile::setPermissions(root + QStringLiteral("/tmp"), QFile::Permissions(0x7700));
    qputenv("HOME", QFile::encodeName(root + QStringLiteral("/home")));
    // No proxy from the caller's environment can reach the window.
    for (const char *name : {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
        qunsetenv(name);

    QApplication app(argc, argv);
    // Creates the log that the choice writes into; logLines counts its output.
    LogFile::instance(QStringLiteral("Pathwell"));
    ProductGuids::instance(31);
    const QString dictionaryPath = root + QStringLiteral("/pcversiondictionary.xml");

    // Each case is ten times the previous one in both numbers, which the growth check at the end
    // relies on.
    const Size sizes[] = {{1000, 100}, {10000, 1000}, {100000, 10000}};
    std::vector<double> best;
    // Columns: best choice time, mean choice time, best reading time, log lines of the last round,
    // requested count and fingerprint of the last round.
    std::printf("%-22s %10s %10s %10s %10s %10s %s\n", "dictionary / installed", "choice", "mean", "reading",
                "log lines", "requested", "fingerprint");
    for (int c = 0; c < cases && !BenchProgram::interrupted(); ++c) {
        const Size &size = sizes[c];
        // Prepared once per size and shared by all rounds of that size.
        if (!prepare(size, dictionaryPath)) {
            std::fprintf(stderr, "cannot prepare the machine root\n");
            return 1;
        }
        // The largest size runs at most twice.
        const int caseRounds = c == 2 ? std::min(rounds, 2) : rounds;
        // The 1e12 values are sentinels, replaced by the first real time.
        double bestMs = 1e12;
        double sumMs = 0;
        double readMs = 1e12;
        int requested = 0;
        quint32 choice = 0;
        qint64 lines = 0;
        int done = 0;
        for (int r = 0; r < caseRounds && !BenchProgram::interrupted(); ++r) {
            // A new window each round, so no list from an earlier round affects the choice.
            Pathwell window;
            const qint64 linesBefore = logLines();
            QElapsedTimer clock;
            clock.start();
            PathwellTestAccess::read(window, dictionaryPath);
            // Reading is timed on its own; only its best time is reported.
            readMs = std::min(readMs, clock.nsecsElapsed() / 1e6);
            clock.restart();
            const bool chosen = PathwellTestAccess::choose(window);
            const double ms = clock.nsecsElapsed() / 1e6;
            // Includes lines logged while reading as well as during the choice.
            lines = logLines() - linesBefore;
            if (!chosen) {
                std::fprintf(stderr, "nothing was chosen\n");
                return 1;
            }
            bestMs = std::min(bestMs, ms);
            sumMs += ms;
            ++done;
            // Taken from the last round; each round should give the same figures, which the
            // fingerprint shows.
            requested = PathwellTestAccess::requested(window).size();
            choice = fingerprint(PathwellTestAccess::requested(window));
        }
        // Reached only when an interrupt came before the first round of a size finished; the later
        // sizes are skipped.
        if (!done)
            break;
        best.push_back(bestMs);
        std::printf("%9d / %-10d %7.1f ms %7.1f ms %7.1f ms %10lld %10d %08x\n", size.dictionary, size.installed,
                    bestMs, sumMs / done, readMs, static_cast<long long>(lines), requested, choice);
        std::fflush(stdout);
    }
    if (BenchProgram::interrupted())
        return BenchProgram::interruptedExitCode();

    bool linear = true;
    // Each step is ten times the size, so a factor of 20 is the allowed twice-linear growth; for
    // example, 4 ms then 60 ms gives 15 x and passes.
    for (size_t i = 1; i < best.size(); ++i) {
        const double growth = best[i] / best[i - 1];
        std::printf("10 x the size: %.1f x the time\n", growth);
        linear = linear && growth <= 20;
    }
    // A size that did not run counts as passing here, but the verdict also requires all three
    // sizes.
    const bool small = best.size() < 2 || best[1] < 50;
    const bool large = best.size() < 3 || best[2] < 1000;
    std::printf("growth %s; 10,000 / 1,000 %s; 100,000 / 10,000 %s: %s\n", linear ? "linear" : "not linear",
                best.size() >= 2 ? (small ? "under 50 ms" : "not under 50 ms") : "not run",
                best.size() >= 3 ? (large ? "under 1 s" : "not under 1 s") : "not run",
                linear && small && large && best.size() == 3 ? "target met" : "target not met");
    return 0;
}
