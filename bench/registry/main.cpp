// Measures what opening a registry key costs: RegOpenKeyExW, RegQueryValueExW of one
// value and RegCloseKey on a key of a hive with 1,000, 10,000 and 100,000 values, against
// the same on a key of a 50-value hive (the anchor, the size a real run sees). Each size
// is opened with its hive file unchanged since the last open, and right after the file
// was replaced (as another process's change does), which forces a re-read.
// Runs in a machine root of its own in a temporary folder, removed at the end, also
// when the run is interrupted (Ctrl+C, SIGTERM, SIGHUP).

#include "benchfigures.h"
#include "benchprogram.h"

#include "registryhive.h"
#include "registrysettings.h"
#include "winapi.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QVector>

#include <cstdio>
#include <string>
#include <vector>

namespace {

const char *const Usage =
    "usage: bench_registry [--help]\n"
    "\n"
    "Opens a key of a registry hive and reads one value (RegOpenKeyExW, RegQueryValueExW,\n"
    "RegCloseKey), with 1,000, 10,000 and 100,000 values in the key, against the same on\n"
    "a key of a 50-value hive (the anchor). Each size is measured twice: the hive file\n"
    "unchanged since the last open, and the file replaced right before each open, which\n"
    "forces a re-read. Also re-reads a hive holding one key 6,400 and 64,000 levels deep,\n"
    "and shows a settings view of the key and one value write.\n"
    "\n"
    "Target: under 0.5 ms an open of the 10,000-value key when its hive did not change;\n"
    "a changed hive re-read in time linear in its size (each tenfold growth of the hive,\n"
    "in values or in key depth, costs at most 15 times as much).\n"
    "\n"
    "The hives live in a machine root in a temporary folder, removed at the end and when\n"
    "the run is interrupted.\n";

const QString KeyPath = QStringLiteral("SOFTWARE\\Veltrane\\Quenlo\\InstalledProducts");

QString valueName(int i)
{
    return QStringLiteral("Component %1").arg(i);
}

// Fills the key of the hive with count values through one locked change.
bool fillHive(RegistryHive::Root root, int count)
{
    return RegistryHive::modify(root, [count](RegistryHive &hive) -> long {
               hive.createKey(KeyPath);
               for (int i = 0; i < count; ++i)
                   hive.setValue(KeyPath, valueName(i),
                                 QStringLiteral("{%1-4A5B-4C6D-8E9F-0123456789AB}").arg(i, 8, 10, QLatin1Char('0')));
               return 0;
           })
        == 0;
}

QByteArray readAll(const QString &name)
{
    QFile f(name);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Replaces the hive file with the same text under a new file, as a change made by
// another process does.
bool replaceFile(const QString &name, const QByteArray &bytes)
{
    const QString temporary = name + QLatin1String(".bench");
    QFile f(temporary);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size())
        return false;
    f.close();
    return std::rename(QFile::encodeName(temporary).constData(), QFile::encodeName(name).constData()) == 0;
}

// One open of the key with one value read; false when either fails.
bool openAndRead(HKEY root, int valueCount, int round)
{
    const std::wstring key = KeyPath.toStdWString();
    HKEY handle = nullptr;
    if (RegOpenKeyExW(root, key.c_str(), 0, KEY_READ, &handle) != ERROR_SUCCESS)
        return false;
    WCHAR data[64];
    DWORD size = sizeof(data);
    const std::wstring name = valueName((round * 37) % valueCount).toStdWString();
    const LONG rc = RegQueryValueExW(handle, name.c_str(), nullptr, nullptr, reinterpret_cast<BYTE *>(data), &size);
    RegCloseKey(handle);
    return rc == ERROR_SUCCESS;
}

struct Figures {
    int values = 0;
    qint64 bytes = 0;
    double unchangedMs = 0;  // median of an open with the hive unchanged
    double changedMs = 0;    // median of an open right after the file was replaced
};

// Measures both kinds of open on a hive of count values; false on failure or interrupt.
bool measure(RegistryHive::Root root, int count, Figures *figures)
{
    const HKEY rootKey = root == RegistryHive::LocalMachine ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER;
    if (!fillHive(root, count))
        return false;
    const QString file = RegistryHive::fileName(root);
    const QByteArray bytes = readAll(file);
    figures->values = count;
    figures->bytes = bytes.size();

    // Unchanged: the first open may read the file; the timed ones follow it.
    if (!openAndRead(rootKey, count, 0))
        return false;
    std::vector<double> unchanged;
    QElapsedTimer budget;
    budget.start();
    QElapsedTimer timer;
    for (int round = 1; round <= 2000 && (round <= 20 || budget.elapsed() < 2000); ++round) {
        if (BenchProgram::interrupted())
            return false;
        timer.start();
        if (!openAndRead(rootKey, count, round))
            return false;
        unchanged.push_back(double(timer.nsecsElapsed()) / 1e6);
    }

    std::vector<double> changed;
    budget.restart();
    for (int round = 0; round < 200 && (round < 5 || budget.elapsed() < 3000); ++round) {
        if (BenchProgram::interrupted() || !replaceFile(file, bytes))
            return false;
        timer.start();
        if (!openAndRead(rootKey, count, round))
            return false;
        changed.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    figures->unchangedMs = BenchFigures::median(unchanged);
    figures->changedMs = BenchFigures::median(changed);
    return !BenchProgram::interrupted();
}

// The median time of opening the deepest key of a hive that holds one key depth levels
// deep, its file replaced before each open; negative on failure or interrupt.
double measureDeepKey(int depth)
{
    QStringList parts;
    for (int i = 0; i < depth; ++i)
        parts.append(QStringLiteral("k"));
    const QString path = parts.join(QLatin1Char('\\'));
    const QByteArray bytes = "Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\" + path.toUtf8()
        + "]\n\"Deep\"=\"yes\"\n";
    const std::wstring key = path.toStdWString();
    const QString file = RegistryHive::fileName(RegistryHive::CurrentUser);
    std::vector<double> samples;
    QElapsedTimer budget;
    budget.start();
    QElapsedTimer timer;
    for (int round = 0; round < 200 && (round < 5 || budget.elapsed() < 2000); ++round) {
        if (BenchProgram::interrupted() || !replaceFile(file, bytes))
            return -1;
        timer.start();
        HKEY handle = nullptr;
        if (RegOpenKeyExW(HKEY_CURRENT_USER, key.c_str(), 0, KEY_READ, &handle) != ERROR_SUCCESS)
            return -1;
        RegCloseKey(handle);
        samples.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    return BenchFigures::median(samples);
}

// The settings view of the key and one value write, on the hive as measure() left it.
bool measureSettingsAndWrite(RegistryHive::Root root, double *settingsMs, double *writeMs)
{
    const QString keyPath = RegistryHive::rootName(root) + QLatin1Char('\\') + KeyPath;
    std::vector<double> settings;
    QElapsedTimer timer;
    for (int round = 0; round < 200; ++round) {
        if (BenchProgram::interrupted())
            return false;
        timer.start();
        RegistrySettings view(keyPath);
        if (!view.contains(valueName(5)))
            return false;
        settings.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    const HKEY rootKey = root == RegistryHive::LocalMachine ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER;
    const std::wstring key = KeyPath.toStdWString();
    HKEY handle = nullptr;
    if (RegOpenKeyExW(rootKey, key.c_str(), 0, KEY_ALL_ACCESS, &handle) != ERROR_SUCCESS)
        return false;
    std::vector<double> writes;
    for (int round = 0; round < 20; ++round) {
        if (BenchProgram::interrupted())
            break;
        const std::wstring data = std::to_wstring(round);
        timer.start();
        const LONG rc = RegSetValueExW(handle, L"Counter", 0, REG_SZ, reinterpret_cast<const BYTE *>(data.c_str()),
                                       DWORD((data.size() + 1) * sizeof(WCHAR)));
        if (rc != ERROR_SUCCESS)
            break;
        writes.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    RegCloseKey(handle);
    *settingsMs = BenchFigures::median(settings);
    *writeMs = BenchFigures::median(writes);
    return writes.size() == 20;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    // Interrupting signals end the measurement at its next step; a second one ends the
    // program at once.
    BenchProgram bench(argc, argv, QLatin1String(Usage));
    if (bench.helpShown())
        return 0;
    if (!bench.checkAllUsed())
        return 1;

    QTemporaryDir dir;
    if (!dir.isValid()) {
        std::fprintf(stderr, "cannot make a temporary folder\n");
        return 1;
    }
    qputenv("PATHWELL_MACHINE", QFile::encodeName(dir.path() + QLatin1String("/machine")));

    std::printf("Opening a registry key and reading one value; the anchor is a key of a 50-value hive.\n");
    std::printf("Target: under 0.5 ms an open of the 10,000-value key when its hive did not change;\n"
                "a changed hive re-read in time linear in its size.\n\n");

    // The anchor in the user's hive, the large keys in the machine's.
    Figures anchor;
    QVector<Figures> sizes;
    bool ok = measure(RegistryHive::CurrentUser, 50, &anchor);
    for (int count : {1000, 10000, 100000}) {
        if (!ok)
            break;
        Figures f;
        ok = measure(RegistryHive::LocalMachine, count, &f);
        sizes.append(f);
    }
    double settingsMs = 0;
    double writeMs = 0;
    ok = ok && measureSettingsAndWrite(RegistryHive::LocalMachine, &settingsMs, &writeMs);
    const double deepMs = ok ? measureDeepKey(6400) : -1;
    const double deeperMs = deepMs >= 0 ? measureDeepKey(64000) : -1;
    ok = ok && deeperMs >= 0;
    if (!ok) {
        const bool interrupted = BenchProgram::interrupted();
        std::printf("%s; temporary files removed\n", interrupted ? "interrupted" : "a registry call failed");
        return interrupted ? BenchProgram::interruptedExitCode() : 2;
    }

    std::printf("%9s %11s %16s %9s %16s %9s\n", "values", "hive bytes", "unchanged ms", "x anchor", "changed ms",
                "x anchor");
    for (const Figures &f : QVector<Figures>{anchor} + sizes) {
        std::printf("%9d %11lld %16.4f %9.1f %16.3f %9.1f\n", f.values, static_cast<long long>(f.bytes),
                    f.unchangedMs, f.unchangedMs / anchor.unchangedMs, f.changedMs, f.changedMs / anchor.changedMs);
    }
    const double growth1 = sizes.at(1).changedMs / sizes.at(0).changedMs;
    const double growth2 = sizes.at(2).changedMs / sizes.at(1).changedMs;
    std::printf("\nchanged hive, growth of the re-read: 1k -> 10k %.1f x, 10k -> 100k %.1f x\n", growth1, growth2);
    const double depthGrowth = deeperMs / deepMs;
    std::printf("changed hive with one key 6,400 levels deep (12.8 KB): %.3f ms, 64,000 levels (128 KB): %.3f ms, "
                "growth %.1f x\n",
                deepMs, deeperMs, depthGrowth);
    std::printf("settings view of the 100,000-value key + contains: %.3f ms\n", settingsMs);
    std::printf("set one value in the 100,000-value hive (locked re-read and atomic rewrite): %.1f ms\n", writeMs);

    const bool openTarget = sizes.at(1).unchangedMs < 0.5;
    const bool linear = growth1 <= 15.0 && growth2 <= 15.0 && depthGrowth <= 15.0;
    std::printf("\nunchanged 10,000-value open %.4f ms: %s\n", sizes.at(1).unchangedMs,
                openTarget ? "target met" : "target NOT met");
    std::printf("changed-hive re-read: %s\n", linear ? "linear, target met" : "NOT linear, target NOT met");
    return 0;
}
