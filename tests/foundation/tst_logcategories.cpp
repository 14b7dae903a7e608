/*
 * Tests category logging: the key of each category, the formatting of a category line (name
 * padded, "%" turned into "^"), the on/off switches read from a system-wide settings file, and
 * what each of the four category log calls appends to the log file. initTestCase writes the
 * switches before the log is made and stores the log's path; logGain then measures what a single
 * call appends, so every later slot depends on that setup.
 */
#include "logcategories.h"
#include "logfile.h"
#include "machineroot.h"
#include "wintools.h"

#include <QtTest>

namespace {
// Shorthand for the singleton's key lookup, so data rows take their keys from the same table the
// code under test uses.
QString key(LogCategories::Category category)
{
    return LogCategories::instance()->key(category);
}
}

class TestLogCategories : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void keys_data();
    void keys();
    void formatLine_data();
    void formatLine();
    void loggedLines_data();
    void loggedLines();
    void formattedTextCut();

private:
    // Returns the bytes that write appends to the log, one line each, with the time stamps cut
    // off.
    QByteArray logGain(const std::function<void()> &write);
    QString logPath;
};

void TestLogCategories::initTestCase()
{
    // The switches, written by hand where the system keeps its system-wide settings, with
    // a section that sorts between "[Logging]" and the switches' names.
    MachineRoot::redirectSystemSettings();
    {
        const QString folder = MachineRoot::specialFolder(35) + "/Veltrane/Quenlo";
        QVERIFY(QDir().mkpath(folder));
        QFile file(folder + "/DorvicApp.ini");
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // Going by formatLine_data, the values 0, empty, false and FALSE switch a category off,
        // while no, 1 and a missing entry (as for Pennix) leave it on.
        const QByteArray content("[Logging]\nBrowser=0\nCookie=\nDrillo=no\nKestrine=1\nDownloadMgr=false\n"
                                 "TabbitSlate=FALSE\n[Logging\\A]\nOld=1\n");
        QCOMPARE(file.write(content), qint64(content.size()));
    }
    // The log is made only after the settings file exists; exactly one Categories log must result,
    // and its path is kept for logGain.
    QVERIFY(LogFile::instance("Categories"));
    const QStringList files = QDir(WinTools::DataFolder() + "/log").entryList({"Categories_*.log"});
    QCOMPARE(files.size(), 1);
    logPath = WinTools::DataFolder() + "/log/" + files.first();
}

void TestLogCategories::keys_data()
{
    QTest::addColumn<int>("category");
    QTest::addColumn<QString>("key");

    // The rows take the first and last entries and those on each side of NoCategory's empty key,
    // so an entry dropped or shifted anywhere in the table shows.
    QTest::newRow("first") << int(LogCategories::Browser) << "Logging/Browser";
    QTest::newRow("Updates") << int(LogCategories::Updates) << "Logging/Updates";
    QTest::newRow("Util") << int(LogCategories::Util) << "Logging/Util";
    QTest::newRow("empty key") << int(LogCategories::NoCategory) << "";
    QTest::newRow("after the empty key") << int(LogCategories::DFTP) << "Logging/DFTP";
    QTest::newRow("DownloadMgr") << int(LogCategories::DownloadMgr) << "Logging/DownloadMgr";
    QTest::newRow("last") << int(LogCategories::Unspecified) << "Logging/Unspecified";
}

void TestLogCategories::keys()
{
    QFETCH(int, category);
    QFETCH(QString, key);
    QCOMPARE(::key(LogCategories::Category(category)), key);
    // The count is pinned, so adding or removing a category fails every row until the rows are
    // checked again.
    QCOMPARE(int(LogCategories::CategoryCount), 45);
}

void TestLogCategories::formatLine_data()
{
    QTest::addColumn<QString>("category");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("checkSwitch");
    QTest::addColumn<QString>("expected");

    // The part after "Logging/" is padded with spaces to 11 characters and followed by "-- ":
    // "Util" (4) gets 7 spaces. Names of 11 or more characters, such as DownloadMgr or
    // DevInventoryMgr, are neither padded nor cut and meet "--" directly.
    QTest::newRow("Util padded, per cent") << key(LogCategories::Util) << "50% done" << true << "Util       -- 50^ done";
    QTest::newRow("Updates padded") << key(LogCategories::Updates) << "x" << true << "Updates    -- x";
    QTest::newRow("11 characters") << key(LogCategories::DevInventoryMgr) << "x" << true << "DevInventoryMgr-- x";
    QTest::newRow("longer name") << key(LogCategories::GoogleAnalytics) << "x" << true << "GoogleAnalytics-- x";
    QTest::newRow("place markers in text") << key(LogCategories::Util) << "%1 %2" << true << "Util       -- ^1 ^2";
    // A key with no slash, and the empty key, give only the text, with "%" still turned into "^".
    QTest::newRow("no slash") << "Plain" << "a%b" << true << "a^b";
    QTest::newRow("empty key") << key(LogCategories::NoCategory) << "a%b" << true << "a^b";
    // A category switched off yields an empty string when the switch is consulted.
    QTest::newRow("switch 0") << key(LogCategories::Browser) << "x" << true << "";
    QTest::newRow("switch empty") << key(LogCategories::Cookie) << "x" << true << "";
    QTest::newRow("switch false") << key(LogCategories::DownloadMgr) << "x" << true << "";
    QTest::newRow("switch FALSE") << key(LogCategories::TabbitSlate) << "x" << true << "";
    QTest::newRow("switch no") << key(LogCategories::Drillo) << "x" << true << "Drillo     -- x";
    QTest::newRow("switch 1") << key(LogCategories::Kestrine) << "x" << true << "Kestrine   -- x";
    QTest::newRow("switch absent") << key(LogCategories::Pennix) << "x" << true << "Pennix     -- x";
    // With checkSwitch false, a switched-off category is formatted all the same.
    QTest::newRow("switch not consulted") << key(LogCategories::DownloadMgr) << "x" << false << "DownloadMgr-- x";
}

void TestLogCategories::formatLine()
{
    QFETCH(QString, category);
    QFETCH(QString, text);
    QFETCH(bool, checkSwitch);
    QFETCH(QString, expected);
    QCOMPARE(formatCategoryLine(category, text, checkSwitch), expected);
}

QByteArray TestLogCategories::logGain(const std::function<void()> &write)
{
    // The file's size before the call is the offset from which the gain is read.
    const qint64 before = QFileInfo(logPath).size();
    write();
    QFile file(logPath);
    if (!file.open(QIODevice::ReadOnly) || !file.seek(before))
        return "<unreadable>";
    QByteArray gained = file.readAll();
    // Drop the time stamps.
    QByteArray result;
    for (const QByteArray &line : gained.split('\n'))
        if (!line.isEmpty())
            result += line.mid(13) + '\n';
    return result;
}

void TestLogCategories::loggedLines_data()
{
    QTest::addColumn<int>("call");
    QTest::addColumn<int>("category");
    QTest::addColumn<QByteArray>("expected");

    // call: 0 logCategory, 1 logCategoryCritical, 2 logCategoryF, 3 logCategoryCriticalF,
    // each with the text "50% done".
    QTest::newRow("warning") << 0 << int(LogCategories::Util) << QByteArray("QtWarning\tUtil       -- 50^ done\n");
    QTest::newRow("critical") << 1 << int(LogCategories::Util) << QByteArray("QtCritical\tUtil       -- 50^ done\n");
    QTest::newRow("warning printf") << 2 << int(LogCategories::Updates) << QByteArray("QtWarning\tUpdates    -- 50^ done\n");
    QTest::newRow("critical printf") << 3 << int(LogCategories::Updates) << QByteArray("QtCritical\tUpdates    -- 50^ done\n");
    // Switched-off categories add nothing through the warning calls, formatted or not.
    QTest::newRow("switched off") << 0 << int(LogCategories::DownloadMgr) << QByteArray();
    QTest::newRow("switched off printf") << 2 << int(LogCategories::DownloadMgr) << QByteArray();
    // The critical calls write even for a category that is switched off.
    QTest::newRow("critical ignores switch") << 1 << int(LogCategories::DownloadMgr) << QByteArray("QtCritical\tDownloadMgr-- 50^ done\n");
    QTest::newRow("critical printf ignores switch") << 3 << int(LogCategories::DownloadMgr) << QByteArray("QtCritical\tDownloadMgr-- 50^ done\n");
}

void TestLogCategories::loggedLines()
{
    QFETCH(int, call);
    QFETCH(int, category);
    QFETCH(QByteArray, expected);

    const QString k = key(LogCategories::Category(category));
    const QByteArray gained = logGain([&] {
        switch (call) {
        case 0: logCategory(k, "50% done"); break;
        case 1: logCategoryCritical(k, "50% done"); break;
        // The printf-style calls first format "%d%% %s" into "50% done", so the same "^"
        // replacement shows in their lines.
        case 2: logCategoryF(k, "%d%% %s", 50, "done"); break;
        case 3: logCategoryCriticalF(k, "%d%% %s", 50, "done"); break;
        }
    });
    QCOMPARE(gained, expected);
}

void TestLogCategories::formattedTextCut()
{
    // 9000 characters are cut to 8190 in both formatted calls; the empty key adds no prefix, so
    // the line is the cut text alone.
    const QByteArray long9000(9000, 'x');
    const QString empty = key(LogCategories::NoCategory);
    QCOMPARE(logGain([&] { logCategoryF(empty, "%s", long9000.constData()); }),
             "QtWarning\t" + QByteArray(8190, 'x') + '\n');
    QCOMPARE(logGain([&] { logCategoryCriticalF(empty, "%s", long9000.constData()); }),
             "QtCritical\t" + QByteArray(8190, 'x') + '\n');
}

QTEST_GUILESS_MAIN(TestLogCategories)
#include "tst_logcategories.moc"
