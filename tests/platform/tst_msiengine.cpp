// The Windows Installer stand-in: installing, removing and repairing packages, the
// simulated outcomes, and packages or machines it must refuse without leaving a trace,
// also on a full disk.

#include "filesizelimit.h"
#include "fulldisk.h"
#include "machineprofile.h"
#include "msiengine.h"
#include "msitestpackage.h"
#include "winmsi.h"

#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QScopedPointer>
#include <QThread>
#include <QtTest>

using namespace MsiTest;

namespace {

// One message as the external UI handler received it: its type word and its text.
struct Received {
    UINT type;
    QString text;
};
// Every message the handler received, in order. init clears it, and some tests clear it again
// right before the call whose messages they count.
QList<Received> s_received;
// Runs when an error arrives, while the failing install has yet to roll back.
std::function<void()> s_onError;

// Installed with MsiSetExternalUIW. The top byte of type holds the message kind and the lower bits
// hold the MB_ icon flags, which is why the kind is masked out before it is compared.
int captureHandler(void *, UINT type, const WCHAR *message)
{
    s_received.append({type, QString::fromWCharArray(message)});
    // Only error messages run the hook; fatal exits and warnings do not.
    if (s_onError && (type & 0xff000000u) == INSTALLMESSAGE_ERROR)
        s_onError();
    // A positive return tells the installer that the message was handled.
    return 1;
}

UINT install(const QString &path)
{
    // Both are standard installer properties: no reboot is started, and the install is
    // per-machine.
    return MsiInstallProductW(path.toStdWString().c_str(), L"REBOOT=ReallySuppress ALLUSERS=1");
}

UINT removeProduct(const QString &code)
{
    // INSTALLSTATE_ABSENT makes this a removal. An unknown code returns ERROR_UNKNOWN_PRODUCT, as
    // the tests expect.
    return MsiConfigureProductW(code.toStdWString().c_str(), INSTALLLEVEL_DEFAULT, INSTALLSTATE_ABSENT);
}

bool installed(const QString &code)
{
    // Only INSTALLSTATE_DEFAULT counts; any other state, including an unknown product, gives
    // false.
    return MsiQueryProductStateW(code.toStdWString().c_str()) == INSTALLSTATE_DEFAULT;
}

// Kx in one version: three files, values in both hives, registered as "Kx".
MsiPackage kx(const QString &code, const QString &version)
{
    // The version goes into every file's bytes, e.g. "a 1.0", so two versions of Kx differ on disk
    // as well as in the registry.
    MsiPackage p = package(code, QStringLiteral("Kx"),
                           {{QStringLiteral("Kx/a.txt"), QByteArray("a ") + version.toUtf8()},
                            {QStringLiteral("Kx/b.txt"), QByteArray("b ") + version.toUtf8()},
                            {QStringLiteral("Kx/c.txt"), QByteArray("c ") + version.toUtf8()}},
                           version);
    // One value in each hive, so an update or rollback has to handle both the machine's hive and
    // the user's.
    p.registry.append({QStringLiteral("HKLM"), QStringLiteral("SOFTWARE\\Veltrane\\Kx"), QStringLiteral("Version"),
                       version});
    p.registry.append({QStringLiteral("HKCU"), QStringLiteral("Software\\Veltrane\\Kx"), QStringLiteral("Seen"),
                       version});
    return p;
}

// Every file below a folder, relative, sorted.
QStringList filesBelow(const QString &folder)
{
    QStringList out;
    // Only files are listed, so empty folders left behind do not show; tests check folders
    // separately. Hidden files are included so that dot-named leftovers would show.
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        out.append(QDir(folder).relativeFilePath(it.next()));
    // Sorted so that the comparisons do not depend on the iterator's order.
    out.sort();
    return out;
}

} // namespace

// Every test runs in the temporary working folder, with a fresh install folder and an empty
// message list prepared by init.
class tst_MsiEngine : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void installAndRemove();
    void outcomes_data();
    void outcomes();
    void badPackage_data();
    void badPackage();
    void unwritableFileRollsBack();
    void fullDisk_data();
    void fullDisk();
    void failedUpdateOnFullMachine();
    void registryBackWithoutRoom_data();
    void registryBackWithoutRoom();
    void removalWithoutRoom_data();
    void removalWithoutRoom();
    void removalRefused_data();
    void removalRefused();
    void machineRefuses_data();
    void machineRefuses();
    void sameProductAgain();
    void repairRestoresFiles();
    void newerProductReplacesOlder_data();
    void newerProductReplacesOlder();
    void sharedFilesStayWithTheLastProduct();
    void secondInstallWhileOneRuns();
    void lockFileLeftBehind_data();
    void lockFileLeftBehind();
    void lockHeldByAnotherProcess();
    void leftRecordNamesItsOperation_data();
    void leftRecordNamesItsOperation();

private:
    // Also the working folder for the whole run, so the package names given to write land here.
    QTemporaryDir m_work;
    // Ends with a separator: tests join relative names to it directly, e.g. m_installDir +
    // "Quenlo".
    QString m_installDir;
};

void tst_MsiEngine::initTestCase()
{
    QVERIFY(m_work.isValid());
    // Packages are written relative to the working folder, and init builds the install folder from
    // it.
    QVERIFY(QDir::setCurrent(m_work.path()));
}

void tst_MsiEngine::init()
{
    s_received.clear();
    s_onError = nullptr;
    // The internal UI is turned off so that messages reach only the external handler.
    MsiSetInternalUI(INSTALLUILEVEL_NONE, nullptr);
    // By default only fatal-exit and error messages are delivered; outcomes installs other filters
    // for its rows.
    MsiSetExternalUIW(captureHandler, INSTALLLOGMODE_FATALEXIT | INSTALLLOGMODE_ERROR, nullptr);
    // Leftovers from a failed test are removed before the folder is set up again, so that they
    // cannot show in filesBelow.
    QDir(QDir::currentPath() + QStringLiteral("/target")).removeRecursively();
    m_installDir = setInstallDir(QDir::currentPath() + QStringLiteral("/target"));
}

void tst_MsiEngine::installAndRemove()
{
    MsiPackage p = package(QStringLiteral("{A1}"), QStringLiteral("Quenlo"),
                           {{QStringLiteral("Quenlo/Quenlo.exe"), QByteArray("binary")},
                            {QStringLiteral("Quenlo/data/lang.txt"), QByteArray("en")}});
    // Gives the first file, Quenlo.exe (the map sorts it before data/lang.txt), executable
    // permissions, which the install must keep.
    p.files[0].mode = 0755;
    // [INSTALLDIR] is expanded at install time, so the value becomes m_installDir followed by
    // Quenlo.
    p.registry.append({QStringLiteral("HKLM"), QStringLiteral("SOFTWARE\\Veltrane\\Quenlo"),
                       QStringLiteral("Path"), QStringLiteral("[INSTALLDIR]Quenlo")});
    p.registry.append({QStringLiteral("HKCU"), QStringLiteral("Software\\Veltrane\\Quenlo"),
                       QStringLiteral("Seen"), QStringLiteral("yes")});
    const QString path = write(p, QStringLiteral("quenlo.pkg"));
    QVERIFY(!path.isEmpty());

    QCOMPARE(install(path), 0u);
    // A clean install delivers no message through the error filter.
    QVERIFY(s_received.isEmpty());
    QCOMPARE(filesBelow(m_installDir),
             QStringList({QStringLiteral("Quenlo/Quenlo.exe"), QStringLiteral("Quenlo/data/lang.txt")}));
    QCOMPARE(readAll(m_installDir + QStringLiteral("Quenlo/Quenlo.exe")), QByteArray("binary"));
    QVERIFY(QFileInfo(m_installDir + QStringLiteral("Quenlo/Quenlo.exe")).isExecutable());
    QCOMPARE(regValue(QStringLiteral("HKEY_LOCAL_MACHINE\\SOFTWARE\\Veltrane\\Quenlo"), QStringLiteral("Path")),
             m_installDir + QStringLiteral("Quenlo"));
    QCOMPARE(regValue(QStringLiteral("HKEY_CURRENT_USER\\Software\\Veltrane\\Quenlo"), QStringLiteral("Seen")),
             QStringLiteral("yes"));
    // The registration maps the product's name to its code.
    QCOMPARE(regValue(QLatin1String(InstalledProductsKey), QStringLiteral("Quenlo")), QStringLiteral("{A1}"));
    // The uninstall record stores the install folder, which repairRestoresFiles relies on.
    QCOMPARE(regValue(QLatin1String(UninstallKey) + QStringLiteral("{A1}"), QStringLiteral("InstallLocation")),
             m_installDir);
    QVERIFY(installed(QStringLiteral("{A1}")));

    // Removal must take every file, the product's own folder and each registry value it wrote.
    QCOMPARE(removeProduct(QStringLiteral("{A1}")), 0u);
    QVERIFY(!installed(QStringLiteral("{A1}")));
    QCOMPARE(filesBelow(m_installDir), QStringList());
    QVERIFY(!QFileInfo::exists(m_installDir + QStringLiteral("Quenlo")));
    // The install folder stays because the product did not create it.
    QVERIFY(QFileInfo::exists(m_installDir)); // it was there before the install
    QVERIFY(!regHas(QStringLiteral("HKEY_LOCAL_MACHINE\\SOFTWARE\\Veltrane\\Quenlo"), QStringLiteral("Path")));
    QVERIFY(!regHas(QStringLiteral("HKEY_CURRENT_USER\\Software\\Veltrane\\Quenlo"), QStringLiteral("Seen")));
    QVERIFY(!regHas(QLatin1String(InstalledProductsKey), QStringLiteral("Quenlo")));
    QVERIFY(!regHas(QLatin1String(UninstallKey) + QStringLiteral("{A1}"), QStringLiteral("InstallLocation")));
    // This value was not written by the package, so it survives the removal.
    QCOMPARE(regValue(QStringLiteral("HKEY_LOCAL_MACHINE\\SOFTWARE\\Veltrane"), QStringLiteral("InstallLocation")),
             m_installDir);

    // A second removal finds nothing to remove.
    QCOMPARE(removeProduct(QStringLiteral("{A1}")), UINT(ERROR_UNKNOWN_PRODUCT));
}

void tst_MsiEngine::outcomes_data()
{
    QTest::addColumn<int>("result");
    QTest::addColumn<QString>("messageType");
    QTest::addColumn<int>("filter");
    QTest::addColumn<bool>("installs");
    QTest::addColumn<UINT>("deliveredType");  // 0xffffffff: nothing delivered

    const int errors = int(INSTALLLOGMODE_FATALEXIT | INSTALLLOGMODE_ERROR);
    // The same value the deliveredType column uses for "nothing delivered".
    const UINT none = 0xffffffffu;
    QTest::newRow("success") << 0 << QString() << errors << true << none;
    // 3010 (reboot required) still counts as installed.
    QTest::newRow("reboot required") << 3010 << QString() << errors << true << none;
    // 1602 (user exit) leaves nothing installed and delivers no message.
    QTest::newRow("user exit") << 1602 << QString() << errors << false << none;
    QTest::newRow("failure with error message") << 1603 << "error" << errors << false
                                                << (INSTALLMESSAGE_ERROR | MB_ICONERROR);
    QTest::newRow("fatal exit message") << 1603 << "fatal" << errors << false
                                        << (INSTALLMESSAGE_FATALEXIT | MB_ICONERROR);
    // The result and the messages are independent: a successful install can still report an error
    // message.
    QTest::newRow("success with error message") << 0 << "error" << errors << true
                                                << (INSTALLMESSAGE_ERROR | MB_ICONERROR);
    // A warning is raised but the error filter does not let it through.
    QTest::newRow("warning filtered out") << 0 << "warning" << errors << true << none;
    QTest::newRow("warning asked for") << 0 << "warning" << int(INSTALLLOGMODE_WARNING) << true
                                       << (INSTALLMESSAGE_WARNING | MB_ICONWARNING);
    // Info messages carry no icon flag, so the delivered type is the kind alone.
    QTest::newRow("info asked for") << 0 << "info" << int(INSTALLLOGMODE_INFO) << true << INSTALLMESSAGE_INFO;
}

void tst_MsiEngine::outcomes()
{
    QFETCH(int, result);
    QFETCH(QString, messageType);
    QFETCH(int, filter);
    QFETCH(bool, installs);
    QFETCH(UINT, deliveredType);

    QList<MsiPackage::Message> messages;
    const QString text = QStringLiteral("Error 1406. Could not write value Path to key X.");
    if (!messageType.isEmpty())
        messages.append({messageType, text});
    // withOutcome makes the package report the given result and raise the given messages.
    const MsiPackage p = withOutcome(package(QStringLiteral("{B1}"), QStringLiteral("Brio"),
                                             {{QStringLiteral("Brio/plugin.dll"), QByteArray("x")}}),
                                     result, messages);
    const QString path = write(p, QStringLiteral("outcome.pkg"));
    // Replaces the handler registration from init so that this row's filter applies.
    MsiSetExternalUIW(captureHandler, DWORD(filter), nullptr);

    QCOMPARE(install(path), UINT(result));
    QCOMPARE(installed(QStringLiteral("{B1}")), installs);
    QCOMPARE(QFileInfo::exists(m_installDir + QStringLiteral("Brio/plugin.dll")), installs);
    QCOMPARE(regHas(QLatin1String(InstalledProductsKey), QStringLiteral("Brio")), installs);
    if (deliveredType == 0xffffffffu) {
        QCOMPARE(s_received.size(), 0);
    } else {
        QCOMPARE(s_received.size(), 1);
        QCOMPARE(s_received.at(0).type, deliveredType);
        QCOMPARE(s_received.at(0).text, text);
    }
    // Removed only when installed, so the next row starts with an empty machine.
    if (installs)
        QCOMPARE(removeProduct(QStringLiteral("{B1}")), 0u);
}

void tst_MsiEngine::badPackage_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<UINT>("result");

    // These four rows damage the package file itself, so it cannot be opened at all.
    QTest::newRow("missing file") << "missing" << UINT(ERROR_INSTALL_PACKAGE_OPEN_FAILED);
    QTest::newRow("not an archive") << "text" << UINT(ERROR_INSTALL_PACKAGE_OPEN_FAILED);
    QTest::newRow("truncated") << "truncated" << UINT(ERROR_INSTALL_PACKAGE_OPEN_FAILED);
    QTest::newRow("corrupt byte") << "corrupt" << UINT(ERROR_INSTALL_PACKAGE_OPEN_FAILED);
    // These five rows name a target outside INSTALLDIR in the package, which is refused as an
    // invalid package.
    QTest::newRow("parent folder target") << "../outside.txt" << UINT(ERROR_INSTALL_PACKAGE_INVALID);
    QTest::newRow("nested parent target") << "Quenlo/../../outside.txt" << UINT(ERROR_INSTALL_PACKAGE_INVALID);
    QTest::newRow("absolute target") << "@ABS" << UINT(ERROR_INSTALL_PACKAGE_INVALID);
    QTest::newRow("backslash parent target") << "..\\outside.txt" << UINT(ERROR_INSTALL_PACKAGE_INVALID);
    QTest::newRow("drive letter target") << "C:\\outside.txt" << UINT(ERROR_INSTALL_PACKAGE_INVALID);
    // These two rows escape through a link on disk rather than through a name; they fail as an
    // install failure, not as an invalid package.
    QTest::newRow("folder link leading out") << "link" << UINT(ERROR_INSTALL_FAILURE);
    QTest::newRow("file link leading out") << "filelink" << UINT(ERROR_INSTALL_FAILURE);
}

void tst_MsiEngine::badPackage()
{
    QFETCH(QString, fault);
    QFETCH(UINT, result);

    // Removed first so that its absence afterwards shows that nothing was written outside.
    const QString outside = QDir::currentPath() + QStringLiteral("/outside.txt");
    QFile::remove(outside);
    // A large payload gives the truncated and corrupt rows real content to damage.
    QMap<QString, QByteArray> files{{QStringLiteral("Quenlo/Quenlo.exe"), QByteArray(4000, 'q')}};
    // The fault string becomes the target name, e.g. Quenlo/../../outside.txt.
    if (fault.contains(QStringLiteral("outside")))
        files.insert(fault, QByteArray("escaped"));
    // The absolute path of the outside file is used as the target.
    if (fault == QLatin1String("@ABS"))
        files.insert(outside, QByteArray("escaped"));
    if (fault == QLatin1String("link")) {
        // A link inside INSTALLDIR that leads out of it.
        QVERIFY(QFile::link(QDir::currentPath(), m_installDir + QStringLiteral("up")));
        files.insert(QStringLiteral("up/outside.txt"), QByteArray("escaped"));
    }
    if (fault == QLatin1String("filelink")) {
        // A file inside INSTALLDIR that is a link to a file outside it.
        QVERIFY(QFile::link(outside, m_installDir + QStringLiteral("target.txt")));
        files.insert(QStringLiteral("target.txt"), QByteArray("escaped"));
    }
    MsiPackage p = package(QStringLiteral("{C1}"), QStringLiteral("Quenlo"), files);
    // A value the package would overwrite; the hive comparison at the end shows that it was not
    // written either.
    p.registry.append({QStringLiteral("HKLM"), QStringLiteral("SOFTWARE\\Veltrane"),
                       QStringLiteral("InstallLocation"), QStringLiteral("overwritten")});
    QString path = write(p, QStringLiteral("bad.pkg"));
    QVERIFY(!path.isEmpty());
    // The bytes are read before any damage so that the truncated and corrupt rows can write an
    // altered copy.
    QByteArray bytes = readAll(path);
    // For the corrupt row, the middle byte is XORed with a nonzero constant, so it always changes,
    // e.g. byte 3000 of a 6000-byte file.
    if (fault == QLatin1String("missing"))
        QFile::remove(path);
    else if (fault == QLatin1String("text"))
        QVERIFY(writeAll(path, "just some text\n"));
    else if (fault == QLatin1String("truncated"))
        QVERIFY(writeAll(path, bytes.left(bytes.size() / 2)));
    else if (fault == QLatin1String("corrupt"))
        QVERIFY(writeAll(path, bytes.replace(bytes.size() / 2, 1, QByteArray(1, char(bytes.at(bytes.size() / 2) ^ 0x5a)))));
    // The snapshot is taken after the damage and before the install, so only the install could
    // change the hive.
    const QByteArray hiveBefore = readAll(hivePath(QStringLiteral("HKEY_LOCAL_MACHINE")));

    QCOMPARE(install(path), result);
    // Each bad package gives exactly one message, and it is of the error kind.
    QCOMPARE(s_received.size(), 1);
    QCOMPARE(s_received.at(0).type & 0xff000000u, INSTALLMESSAGE_ERROR);
    QVERIFY(!s_received.at(0).text.isEmpty());
    QVERIFY(!installed(QStringLiteral("{C1}")));
    QVERIFY(!QFileInfo::exists(outside));
    QVERIFY(!QFileInfo::exists(m_installDir + QStringLiteral("Quenlo")));
    // The machine's hive must be byte-for-byte as before.
    QCOMPARE(readAll(hivePath(QStringLiteral("HKEY_LOCAL_MACHINE"))), hiveBefore);
}

void tst_MsiEngine::unwritableFileRollsBack()
{
    // An existing file the package overwrites, then a file whose folder is a file.
    QVERIFY(writeAll(m_installDir + QStringLiteral("a-keep.txt"), "old"));
    // A file where the package needs a folder, so writing blocked/file.txt must fail.
    QVERIFY(writeAll(m_installDir + QStringLiteral("blocked"), "a file, not a folder"));
    // QMap keeps its keys sorted, so the blocked file comes last of the three; the overwrite and
    // the new file before it must be undone.
    const MsiPackage p = package(QStringLiteral("{D1}"), QStringLiteral("Quenlo"),
                                 {{QStringLiteral("a-keep.txt"), QByteArray("new")},
                                  {QStringLiteral("a-new/fresh.txt"), QByteArray("fresh")},
                                  {QStringLiteral("blocked/file.txt"), QByteArray("never")}});
    const QString path = write(p, QStringLiteral("blocked.pkg"));

    // The message must be error 1310, the error for a file that cannot be written.
    QCOMPARE(install(path), UINT(ERROR_INSTALL_FAILURE));
    QCOMPARE(s_received.size(), 1);
    QVERIFY2(s_received.at(0).text.startsWith(QStringLiteral("Error 1310. Error writing to file: ")),
             qPrintable(s_received.at(0).text));
    QCOMPARE(readAll(m_installDir + QStringLiteral("a-keep.txt")), QByteArray("old"));
    // Only the two files made beforehand remain, and blocked is still a file.
    QCOMPARE(filesBelow(m_installDir), QStringList({QStringLiteral("a-keep.txt"), QStringLiteral("blocked")}));
    QVERIFY(!QFileInfo::exists(m_installDir + QStringLiteral("a-new")));
    QVERIFY(!installed(QStringLiteral("{D1}")));
}

void tst_MsiEngine::fullDisk_data()
{
    // When true, the same version is installed first, so the failing install is a reinstall.
    QTest::addColumn<bool>("installedBefore"); // a good installation of the same version first
    QTest::addColumn<bool>("installerFolder"); // full: the Installer folder, else the plug-in's
    QTest::addColumn<int>("room");             // bytes left on it; -1: room for the cached package
                                               // and the record of the operation in progress
    QTest::addColumn<QString>("failing");      // the file the error names

    // No room for the first file of the reinstall.
    QTest::newRow("reinstall of small files") << true << false << 0 << "Plugins/TabbitSlate/a.dll";
    // Room for the first file, none for the second: the first is rolled back.
    QTest::newRow("reinstall, rolled back") << true << false << 4096 << "Plugins/TabbitSlate/version.txt";
    // The files, the registry values and the cached package go in, the record cannot.
    QTest::newRow("first install's record") << false << true << -1 << "{K1}.json";
    QTest::newRow("reinstall's record") << true << true << -1 << "{K1}.json";
}

// A write that did not reach the disk fails the install with the error for a file that
// cannot be written, and what the install had done is undone: every file as it was, the
// cached package, the record and the registration as before.
void tst_MsiEngine::fullDisk()
{
    QFETCH(bool, installedBefore);
    QFETCH(bool, installerFolder);
    QFETCH(int, room);
    QFETCH(QString, failing);

    const QString plugin = m_installDir + QStringLiteral("Plugins/TabbitSlate");
    // The folder that FullDisk mounts over and fills.
    const QString full = installerFolder ? MsiEngine::installerFolder() : plugin;
    // The record and the cached package are named after the product code.
    const QString record = MsiEngine::installerFolder() + QStringLiteral("/{K1}.json");
    const QString cache = MsiEngine::installerFolder() + QStringLiteral("/{K1}.pkg");
    FullDisk disk;
    QString why;
    // When no such mount can be made here, the test is skipped with the reason given.
    if (!disk.mount(full, &why))
        QSKIP(qPrintable(why));
    // The two contents differ, so after the final install the new package's files can be told
    // apart.
    const QByteArray good("Tabbit Slate Plugin 1.2.0.5\r\n");
    const QByteArray other("Tabbit Slate Plugin 1.2.0.5 (rebuilt)\r\n");
    auto slate = [&](const QByteArray &content, const QString &name) {
        return write(package(QStringLiteral("{K1}"), QStringLiteral("TabbitSlate"),
                             {{QStringLiteral("Plugins/TabbitSlate/a.dll"), content},
                              {QStringLiteral("Plugins/TabbitSlate/version.txt"), content}}),
                     name);
    };
    // An earlier operation began the event log, whose lines then fit in its last block.
    QCOMPARE(removeProduct(QStringLiteral("{K0}")), UINT(ERROR_UNKNOWN_PRODUCT));
    if (installedBefore)
        QCOMPARE(install(slate(good, QStringLiteral("good.pkg"))), 0u);
    const QString again = slate(other, QStringLiteral("again.pkg"));
    // Room for the cached package, rounded up to 4096-byte blocks, plus one block for the record
    // in progress; e.g. a 5000-byte package gives 8192 + 4096 = 12288.
    if (room < 0)
        room = int((QFileInfo(again).size() + 4095) / 4096 * 4096) + 4096;
    const QByteArray recordBefore = readAll(record);
    const QByteArray cacheBefore = readAll(cache);
    const QByteArray hiveBefore = readAll(hivePath(QStringLiteral("HKEY_LOCAL_MACHINE")));
    // Lists both folders and drops the filler file, which FullDisk puts in the filled folder, so
    // only the install's own leftovers show.
    auto entries = [&] {
        QStringList all = filesBelow(m_installDir) + filesBelow(MsiEngine::installerFolder());
        all.removeAll(FullDisk::fillerName());
        all.removeAll(QStringLiteral("Plugins/TabbitSlate/") + FullDisk::fillerName());
        return all;
    };
    const QStringList entriesBefore = entries();
    // Filled after the snapshots, so the filler is not counted as a change.
    QVERIFY2(disk.fill(room, &why), qPrintable(why));
    s_received.clear();

    QCOMPARE(install(again), UINT(ERROR_INSTALL_FAILURE));
    QCOMPARE(s_received.size(), 1);
    // The installer folder needs a separator added; m_installDir already ends with one.
    const QString failed = (installerFolder ? MsiEngine::installerFolder() + QLatin1Char('/') : m_installDir) + failing;
    // The file's native path is followed by a period and two spaces in the message.
    QVERIFY2(s_received.at(0).text.startsWith(QStringLiteral("Error 1310. Error writing to file: %1.  ")
                                                  .arg(QDir::toNativeSeparators(failed))),
             qPrintable(s_received.at(0).text));
    // Still installed for a reinstall; still absent for a first install.
    QCOMPARE(installed(QStringLiteral("{K1}")), installedBefore);
    QCOMPARE(readAll(record), recordBefore);
    QCOMPARE(readAll(cache), cacheBefore);
    QCOMPARE(readAll(hivePath(QStringLiteral("HKEY_LOCAL_MACHINE"))), hiveBefore);
    // Temporary files or files moved aside during the failed install would show here.
    QCOMPARE(entries(), entriesBefore); // no temporary file or file kept aside is left
    if (installedBefore) {
        QCOMPARE(readAll(plugin + QStringLiteral("/a.dll")), good);
        QCOMPARE(readAll(plugin + QStringLiteral("/version.txt")), good);
    }

    // With room again the same package installs.
    disk.makeRoom();
    // With room again the same package installs, so the failure left nothing behind that blocks
    // it.
    QCOMPARE(install(again), 0u);
    QCOMPARE(readAll(plugin + QStringLiteral("/version.txt")), other);
    QCOMPARE(removeProduct(QStringLiteral("{K1}")), 0u);
}

// The whole machine on a small disk with Kx 1.0 installed, filled up to some pages: the
// update to Kx 2.0, another product under the same registration name, fails wherever the
// disk fills and leaves every file and the registry as they were; with room enough it
// installs.
void tst_MsiEngine::failedUpdateOnFullMachine()
{
    const QByteArray savedRoot = qgetenv("PATHWELL_MACHINE");
    const QString machine = QDir::currentPath() + QStringLiteral("/full machine");
    FullDisk disk;
    QString why;
    // The last argument is the disk's size; the loop bound of 96 * 1024 bytes left matches it.
    if (!disk.mount(machine, &why, 96))
        QSKIP(qPrintable(why));
    qputenv("PATHWELL_MACHINE", QFile::encodeName(machine));
    MachineRoot::reset();
    // Restores the test's machine root when the function returns, including when a check returns
    // early.
    const auto backToTheTestsMachine = qScopeGuard([&] {
        qputenv("PATHWELL_MACHINE", savedRoot);
        MachineRoot::reset();
    });
    // The install folder is on the small disk too, so product files compete for its room.
    setInstallDir(machine + QStringLiteral("/Program Files/Veltrane"));
    const QString older = write(kx(QStringLiteral("{L1}"), QStringLiteral("1.0")), QStringLiteral("kx10.pkg"));
    const QString newer = write(kx(QStringLiteral("{L2}"), QStringLiteral("2.0")), QStringLiteral("kx20.pkg"));
    // Kx 1.0 goes in while the disk still has room.
    QCOMPARE(install(older), 0u);

    UINT result = ERROR_INSTALL_FAILURE;
    int room = 0;
    // Tries 0, 4096, 8192, ... bytes left, at most 25 steps, and stops at the first success;
    // `room` then holds the amount that worked.
    for (; result != 0 && room <= 96 * 1024; room += 4096) {
        // The filler is left out of the snapshot because it is present only while the disk is
        // filled.
        const QMap<QString, QByteArray> before = machineState({FullDisk::fillerName()});
        QVERIFY2(disk.fill(room, &why), qPrintable(why));
        s_received.clear();
        result = install(newer);
        // Room is made before any check, so a failing check does not leave the disk full; the
        // snapshot ignores the filler either way.
        disk.makeRoom();
        if (result == 0)
            break;
        QCOMPARE(result, UINT(ERROR_INSTALL_FAILURE));
        QCOMPARE(s_received.size(), 1);
        const QMap<QString, QByteArray> after = machineState({FullDisk::fillerName()});
        QVERIFY2(after == before, qPrintable(QStringLiteral("%1 bytes left: %2").arg(room).arg(difference(after, before))));
    }
    QCOMPARE(result, 0u);
    // Zero room must fail, so at least one failed attempt was checked against the snapshot.
    QVERIFY(room > 0);
    // The update removes Kx 1.0 and takes over its registration name.
    QVERIFY(installed(QStringLiteral("{L2}")) && !installed(QStringLiteral("{L1}")));
    QCOMPARE(regValue(QLatin1String(InstalledProductsKey), QStringLiteral("Kx")), QStringLiteral("{L2}"));
}

void tst_MsiEngine::registryBackWithoutRoom_data()
{
    QTest::addColumn<bool>("noRoom");      // from the failure on, no file may grow: a full disk
    QTest::addColumn<bool>("otherWriter"); // another process sets a value meanwhile

    QTest::newRow("no room left") << true << false;
    QTest::newRow("another process's value") << false << true;
}

// An update that fails after it has written its registry values (its record cannot be
// written) takes every value back, also with no room left on the disk by then, and keeps
// what another process wrote meanwhile.
void tst_MsiEngine::registryBackWithoutRoom()
{
    QFETCH(bool, noRoom);
    QFETCH(bool, otherWriter);

    QCOMPARE(install(write(kx(QStringLiteral("{M1}"), QStringLiteral("1.0")), QStringLiteral("m10.pkg"))), 0u);
    // A folder where the record file should go, so the update fails after it has written its
    // registry values.
    QVERIFY(QDir().mkpath(MsiEngine::installerFolder() + QStringLiteral("/{M2}.json")));
    const QString newer = write(kx(QStringLiteral("{M2}"), QStringLiteral("2.0")), QStringLiteral("m20.pkg"));
    const QByteArray machineHive = readAll(hivePath(QStringLiteral("HKEY_LOCAL_MACHINE")));
    const QByteArray userHive = readAll(hivePath(QStringLiteral("HKEY_CURRENT_USER")));
    // The machine's hive file is left out of machineState because another process's value may
    // change it; the hive is checked on its own below.
    const QStringList hive{QFileInfo(hivePath(QStringLiteral("HKEY_LOCAL_MACHINE"))).fileName()};
    const QMap<QString, QByteArray> before = machineState(hive);
    // Held through a pointer so that it can be set from inside the error hook and released right
    // after the install.
    QScopedPointer<FileSizeLimit> full;
    // Runs at the error, before the rollback: a file size limit of 0 stops the rollback from
    // growing any file, and the other value must survive the rollback.
    s_onError = [&] {
        if (noRoom)
            full.reset(new FileSizeLimit(0));
        if (otherWriter)
            RegistrySettings(QStringLiteral("HKEY_LOCAL_MACHINE\\SOFTWARE\\Other")).setValue(QStringLiteral("Meanwhile"), 1);
    };

    const UINT result = install(newer);
    // The limit is released before the checks, which read and compare files.
    full.reset();
    QCOMPARE(result, UINT(ERROR_INSTALL_FAILURE));
    QCOMPARE(s_received.size(), 1);
    QVERIFY2(s_received.at(0).text.contains(QStringLiteral("{M2}.json")), qPrintable(s_received.at(0).text));
    QCOMPARE(regValue(QLatin1String(InstalledProductsKey), QStringLiteral("Kx")), QStringLiteral("{M1}"));
    QVERIFY(!regHas(QLatin1String(UninstallKey) + QStringLiteral("{M2}"), QStringLiteral("DisplayName")));
    QCOMPARE(regValue(QStringLiteral("HKEY_LOCAL_MACHINE\\SOFTWARE\\Veltrane\\Kx"), QStringLiteral("Version")),
             QStringLiteral("1.0"));
    QCOMPARE(readAll(hivePath(QStringLiteral("HKEY_CURRENT_USER"))), userHive);
    // In the other-writer row the hive gains the other value, so only that value is compared;
    // otherwise the hive must be byte-for-byte as before.
    if (otherWriter)
        QCOMPARE(regValue(QStringLiteral("HKEY_LOCAL_MACHINE\\SOFTWARE\\Other"), QStringLiteral("Meanwhile")),
                 QStringLiteral("1"));
    else
        QCOMPARE(readAll(hivePath(QStringLiteral("HKEY_LOCAL_MACHINE"))), machineHive);
    // Every other file on the machine must be as before.
    const QMap<QString, QByteArray> after = machineState(hive);
    QVERIFY2(after == before, qPrintable(difference(after, before)));
    QCOMPARE(removeProduct(QStringLiteral("{M1}")), 0u);
}

void tst_MsiEngine::removalWithoutRoom_data()
{
    QTest::addColumn<QString>("completedBy"); // what completes the removal once there is room

    QTest::newRow("the next removal") << "removal";
    QTest::newRow("a query") << "query";
    QTest::newRow("the machine's start") << "start";
}

// A removal whose registry values cannot go (the machine's hive, with other software's
// values, is larger than the room left on the disk) fails and says so, and stays written
// down: every operation fails while it cannot be completed, and the first one with room
// completes it. The registry is then as before the product came, other software's
// values included, and nothing of the product is left.
void tst_MsiEngine::removalWithoutRoom()
{
    QFETCH(QString, completedBy);

    const QString code = QStringLiteral("{P1}");
    // Other software makes the machine's hive large; the scope guard removes it again however the
    // test ends.
    QVERIFY(addOtherSoftware());
    const auto noOtherSoftware = qScopeGuard([] { removeOtherSoftware(); });
    const QByteArray machineHive = readAll(hivePath(QStringLiteral("HKEY_LOCAL_MACHINE")));
    // The hive must be larger than the 16 KiB limit below, so that rewriting it cannot fit.
    QVERIFY(machineHive.size() > 64 * 1024);
    QCOMPARE(install(write(kx(code, QStringLiteral("1.0")), QStringLiteral("p10.pkg"))), 0u);
    // A product with no files, used to show that other operations fail while the removal is still
    // pending.
    const QString other = write(package(QStringLiteral("{P2}"), QStringLiteral("Brio")), QStringLiteral("p2.pkg"));
    const QString uninstall = QLatin1String(UninstallKey) + code;
    // A small event log, which the full disk still takes lines in.
    QFile::remove(MsiEngine::eventLogPath());
    s_received.clear();
    {
        // The limit lasts until the end of this block.
        FileSizeLimit full(16 * 1024);
        QVERIFY(full.isSet());
        // The first failure names a value it could not delete (1403).
        QCOMPARE(removeProduct(code), UINT(ERROR_INSTALL_FAILURE));
        QVERIFY(!s_received.isEmpty());
        QVERIFY2(s_received.at(0).text.startsWith(QStringLiteral("Error 1403. Could not delete value ")),
                 qPrintable(s_received.at(0).text));
        // The pending removal blocks other products' installs and repeated removals alike.
        QCOMPARE(install(other), UINT(ERROR_INSTALL_FAILURE));
        QCOMPARE(removeProduct(code), UINT(ERROR_INSTALL_FAILURE));
    }
    // The event log records the failure and no success.
    const QByteArray events = readAll(MsiEngine::eventLogPath());
    QVERIFY2(events.contains("Product: Product Kx -- Removal failed.") && !events.contains("completed successfully"),
             events.constData());
    // The product is still registered and its values are still in place, waiting for completion.
    QCOMPARE(regValue(uninstall, QStringLiteral("DisplayName")), QStringLiteral("Product Kx"));
    QCOMPARE(regValue(QLatin1String(InstalledProductsKey), QStringLiteral("Kx")), code);
    QCOMPARE(regValue(QStringLiteral("HKEY_LOCAL_MACHINE\\SOFTWARE\\Veltrane\\Kx"), QStringLiteral("Version")),
             QStringLiteral("1.0"));

    // Each row completes the pending removal a different way: the next removal sees the product
    // gone, a query reports it not installed, or resetting the root stands for the machine's
    // start.
    if (completedBy == QLatin1String("removal")) {
        QCOMPARE(removeProduct(code), UINT(ERROR_UNKNOWN_PRODUCT)); // gone by the time it looks
    } else if (completedBy == QLatin1String("query")) {
        QVERIFY(!installed(code));
    } else {
        MachineRoot::reset();
        MachineRoot::path();
    }
    // The machine's hive matches its bytes from before Kx came, other software's values included.
    QCOMPARE(readAll(hivePath(QStringLiteral("HKEY_LOCAL_MACHINE"))), machineHive);
    QVERIFY(!regHas(QStringLiteral("HKEY_CURRENT_USER\\Software\\Veltrane\\Kx"), QStringLiteral("Seen")));
    QCOMPARE(filesBelow(m_installDir), QStringList());
    // Among the installer's json, pkg and log files, only the event log remains.
    QCOMPARE(filesBelow(MsiEngine::installerFolder()).filter(QRegularExpression(QStringLiteral("(json|pkg|log)$"))),
             QStringList{QFileInfo(MsiEngine::eventLogPath()).fileName()});
    QVERIFY(readAll(MsiEngine::eventLogPath()).contains("Product: Product Kx -- Removal completed successfully."));
    QCOMPARE(removeProduct(code), UINT(ERROR_UNKNOWN_PRODUCT));
    // Other installs work again once the removal is complete.
    QCOMPARE(install(other), 0u);
    QCOMPARE(removeProduct(QStringLiteral("{P2}")), 0u);
}

void tst_MsiEngine::removalRefused_data()
{
    QTest::addColumn<QString>("situation");
    QTest::addColumn<QString>("message");

    QTest::newRow("not an administrator") << "user" << QStringLiteral("Error 1403. Could not delete value ");
    QTest::newRow("user hive unreadable") << "HKEY_CURRENT_USER" << QStringLiteral("Error 1402. Could not open key: ");
}

// A removal that cannot change the registry at all is refused before it removes
// anything, and leaves nothing for the next operation to complete.
void tst_MsiEngine::removalRefused()
{
    QFETCH(QString, situation);
    QFETCH(QString, message);

    const QString code = QStringLiteral("{Q1}");
    QCOMPARE(install(write(kx(code, QStringLiteral("1.0")), QStringLiteral("q10.pkg"))), 0u);
    // The "user" row keeps the machine's hive readable and refuses administrator rights instead;
    // the other row breaks the user's hive.
    const QString hive = hivePath(situation == QLatin1String("user") ? QStringLiteral("HKEY_LOCAL_MACHINE") : situation);
    const QByteArray good = readAll(hive);
    const QString ini = MachineRoot::path() + QStringLiteral("/machine.ini");
    // Either no administrator rights, or a hive whose key name is not UTF-8 and so cannot be read.
    if (situation == QLatin1String("user"))
        QVERIFY(writeAll(ini, "[User]\nAdministrator=none\n"));
    else
        QVERIFY(writeAll(hive, "Windows Registry Editor Version 5.00\n\n[\xff\xfe]\n"));
    // Reloaded so that the changed machine.ini and hive take effect before the removal.
    MachineProfile::reload();
    const QMap<QString, QByteArray> before = machineState();
    s_received.clear();

    // The machine state is taken right after the call; the setup is undone before any check runs.
    const UINT result = removeProduct(code);
    const QMap<QString, QByteArray> after = machineState();
    QFile::remove(ini);
    MachineProfile::reload();
    QVERIFY(writeAll(hive, good));

    QCOMPARE(result, UINT(ERROR_INSTALL_FAILURE));
    QCOMPARE(s_received.size(), 1);
    QVERIFY2(s_received.at(0).text.startsWith(message), qPrintable(s_received.at(0).text));
    // Nothing on the machine changed.
    QVERIFY2(after == before, qPrintable(difference(after, before)));
    // The next removal completes on its own, so the refused one left nothing pending.
    QCOMPARE(removeProduct(code), 0u);
    QCOMPARE(filesBelow(m_installDir), QStringList());
}

void tst_MsiEngine::machineRefuses_data()
{
    QTest::addColumn<QString>("situation");
    QTest::addColumn<QString>("message");

    const QString openKey = QStringLiteral("Error 1402. Could not open key: ");
    QTest::newRow("machine hive unreadable") << "HKEY_LOCAL_MACHINE" << openKey;
    QTest::newRow("user hive unreadable") << "HKEY_CURRENT_USER" << openKey;
    // The message also names the key that lacks InstallLocation.
    QTest::newRow("no INSTALLDIR") << "no-installdir" << openKey + QStringLiteral("HKEY_LOCAL_MACHINE\\SOFTWARE\\Veltrane.  System error 2.");
    QTest::newRow("not an administrator") << "user" << QStringLiteral("Error 1406. Could not write value Path to key ");
}

void tst_MsiEngine::machineRefuses()
{
    QFETCH(QString, situation);
    QFETCH(QString, message);

    // A value the package would overwrite; it must keep "before".
    RegistrySettings(QStringLiteral("HKEY_LOCAL_MACHINE\\SOFTWARE\\Veltrane\\Quenlo"))
            .setValue(QStringLiteral("Path"), QStringLiteral("before"));
    MsiPackage p = package(QStringLiteral("{E1}"), QStringLiteral("Quenlo"),
                           {{QStringLiteral("Quenlo/Quenlo.exe"), QByteArray("binary")}});
    p.registry.append({QStringLiteral("HKLM"), QStringLiteral("SOFTWARE\\Veltrane\\Quenlo"),
                       QStringLiteral("Path"), QStringLiteral("[INSTALLDIR]Quenlo")});
    p.registry.append({QStringLiteral("HKCU"), QStringLiteral("Software\\Veltrane"),
                       QStringLiteral("Seen"), QStringLiteral("yes")});
    const QString path = write(p, QStringLiteral("hive.pkg"));

    // Text that is not UTF-8 cannot be read as a hive.
    const QString file = hivePath(situation.startsWith(QLatin1String("HKEY_")) ? situation : QStringLiteral("HKEY_LOCAL_MACHINE"));
    const QByteArray good = readAll(file);
    const QByteArray broken("Windows Registry Editor Version 5.00\n\n[\xff\xfe\xfd]\n");
    const QString ini = MachineRoot::path() + QStringLiteral("/machine.ini");
    if (situation.startsWith(QLatin1String("HKEY_")))
        QVERIFY(writeAll(file, broken));
    else if (situation == QLatin1String("no-installdir"))
        RegistrySettings(QStringLiteral("HKEY_LOCAL_MACHINE\\SOFTWARE\\Veltrane")).remove(QStringLiteral("InstallLocation"));
    else
        QVERIFY(writeAll(ini, "[User]\nAdministrator=none\n"));
    MachineProfile::reload();
    // Read after the setup, so a broken hive is compared with its own broken bytes.
    const QByteArray before = readAll(file);

    const UINT r = install(path);
    // The setup is undone right after the install and before the checks.
    const QByteArray after = readAll(file);
    QVERIFY(writeAll(file, good));
    QFile::remove(ini);
    MachineProfile::reload();

    QCOMPARE(r, UINT(ERROR_INSTALL_FAILURE));
    // The refused install wrote nothing to the hive file.
    QCOMPARE(after, before);
    QCOMPARE(s_received.size(), 1);
    QVERIFY2(s_received.at(0).text.startsWith(message), qPrintable(s_received.at(0).text));
    // No file was installed.
    QCOMPARE(filesBelow(m_installDir), QStringList());
    QCOMPARE(regValue(QStringLiteral("HKEY_LOCAL_MACHINE\\SOFTWARE\\Veltrane\\Quenlo"), QStringLiteral("Path")),
             QStringLiteral("before"));
    QVERIFY(!regHas(QLatin1String(InstalledProductsKey), QStringLiteral("Quenlo")));
    QVERIFY(!installed(QStringLiteral("{E1}")));
}

void tst_MsiEngine::sameProductAgain()
{
    const QMap<QString, QByteArray> files{{QStringLiteral("Quenlo/Quenlo.exe"), QByteArray("v1")}};
    // The first install of {F1}, holding "v1".
    QCOMPARE(install(write(package(QStringLiteral("{F1}"), QStringLiteral("Quenlo"), files),
                           QStringLiteral("v1.pkg"))), 0u);
    // The same version again reinstalls; another version under the same code is refused.
    QCOMPARE(install(write(package(QStringLiteral("{F1}"), QStringLiteral("Quenlo"), files),
                           QStringLiteral("v1b.pkg"))), 0u);
    const QMap<QString, QByteArray> newer{{QStringLiteral("Quenlo/Quenlo.exe"), QByteArray("v2")}};
    // A different version under the same product code is refused with ERROR_PRODUCT_VERSION.
    QCOMPARE(install(write(package(QStringLiteral("{F1}"), QStringLiteral("Quenlo"), newer,
                                   QStringLiteral("2.0")), QStringLiteral("v2.pkg"))),
             UINT(ERROR_PRODUCT_VERSION));
    QCOMPARE(s_received.size(), 1);
    QVERIFY(s_received.at(0).text.startsWith(QStringLiteral("Another version of this product is already installed.")));
    // The refused install left the first version's file in place.
    QCOMPARE(readAll(m_installDir + QStringLiteral("Quenlo/Quenlo.exe")), QByteArray("v1"));
    QCOMPARE(removeProduct(QStringLiteral("{F1}")), 0u);
    QCOMPARE(filesBelow(m_installDir), QStringList());
}

void tst_MsiEngine::repairRestoresFiles()
{
    const QString code = QStringLiteral("{G1}");
    QCOMPARE(install(write(package(code, QStringLiteral("Quenlo"),
                                   {{QStringLiteral("Quenlo/Quenlo.exe"), QByteArray("binary")}}),
                           QStringLiteral("repair.pkg"))), 0u);
    // With the package file gone, the repair can take the files only from the installer's cache.
    QFile::remove(QDir::current().absoluteFilePath(QStringLiteral("repair.pkg"))); // the cache serves
    QVERIFY(QFile::remove(m_installDir + QStringLiteral("Quenlo/Quenlo.exe")));
    // INSTALLDIR has moved on since; a repair goes back to where the product lives.
    setInstallDir(QDir::currentPath() + QStringLiteral("/elsewhere"));

    // Restores the missing file into the folder recorded at install time, m_installDir, not the
    // new INSTALLDIR.
    QCOMPARE(MsiReinstallProductW(code.toStdWString().c_str(), REINSTALLMODE_FILEOLDERVERSION), 0u);
    QCOMPARE(readAll(m_installDir + QStringLiteral("Quenlo/Quenlo.exe")), QByteArray("binary"));
    QCOMPARE(removeProduct(code), 0u);
    // Once the product is removed, a reinstall reports it unknown.
    QCOMPARE(MsiReinstallProductW(code.toStdWString().c_str(), 0), UINT(ERROR_UNKNOWN_PRODUCT));
}

void tst_MsiEngine::newerProductReplacesOlder_data()
{
    QTest::addColumn<QString>("registered"); // the product the registration names before the update
    QTest::newRow("the older product") << "{H1}";
    // The older product stayed installed after another one had taken its name.
    QTest::newRow("another product") << "{H0}";
}

void tst_MsiEngine::newerProductReplacesOlder()
{
    QFETCH(QString, registered);
    QCOMPARE(install(write(package(QStringLiteral("{H1}"), QStringLiteral("Quenlo"),
                                   {{QStringLiteral("Quenlo/Quenlo.exe"), QByteArray("v1")},
                                    {QStringLiteral("Quenlo/old.dll"), QByteArray("old")}}),
                           QStringLiteral("h1.pkg"))), 0u);
    // Overwrites the registration; in the "another product" row it then names a code that was
    // never installed.
    RegistrySettings(QLatin1String(InstalledProductsKey)).setValue(QStringLiteral("Quenlo"), registered);
    QCOMPARE(install(write(package(QStringLiteral("{H2}"), QStringLiteral("Quenlo"),
                                   {{QStringLiteral("Quenlo/Quenlo.exe"), QByteArray("v2")},
                                    {QStringLiteral("Quenlo/new.dll"), QByteArray("new")}},
                                   QStringLiteral("2.0")),
                           QStringLiteral("h2.pkg"))), 0u);

    // In both rows the update removes {H1}, and with it old.dll.
    QVERIFY(!installed(QStringLiteral("{H1}")));
    QVERIFY(installed(QStringLiteral("{H2}")));
    QCOMPARE(filesBelow(m_installDir),
             QStringList({QStringLiteral("Quenlo/Quenlo.exe"), QStringLiteral("Quenlo/new.dll")}));
    QCOMPARE(readAll(m_installDir + QStringLiteral("Quenlo/Quenlo.exe")), QByteArray("v2"));
    QCOMPARE(regValue(QLatin1String(InstalledProductsKey), QStringLiteral("Quenlo")), QStringLiteral("{H2}"));
    QVERIFY(!regHas(QLatin1String(UninstallKey) + QStringLiteral("{H1}"), QStringLiteral("InstallLocation")));
    QCOMPARE(removeProduct(QStringLiteral("{H2}")), 0u);
}

// Two installed products list the same file and value: removing one leaves them to the
// other, and they go with the last.
void tst_MsiEngine::sharedFilesStayWithTheLastProduct()
{
    MsiPackage first = package(QStringLiteral("{N1}"), QStringLiteral("Kx"),
                               {{QStringLiteral("Kx/a.txt"), QByteArray("a 1")}, {QStringLiteral("Kx/one.txt"), QByteArray("1")}});
    MsiPackage second = package(QStringLiteral("{N2}"), QStringLiteral("Kx2"),
                                {{QStringLiteral("Kx/a.txt"), QByteArray("a 2")}, {QStringLiteral("Kx/two.txt"), QByteArray("2")}});
    // Both products write the same Path value.
    for (MsiPackage *p : {&first, &second})
        p->registry.append({QStringLiteral("HKLM"), QStringLiteral("SOFTWARE\\Veltrane\\Kx"), QStringLiteral("Path"),
                            QStringLiteral("[INSTALLDIR]Kx")});
    QCOMPARE(install(write(first, QStringLiteral("n1.pkg"))), 0u);
    QCOMPARE(install(write(second, QStringLiteral("n2.pkg"))), 0u);

    QCOMPARE(removeProduct(QStringLiteral("{N1}")), 0u);
    QVERIFY(!installed(QStringLiteral("{N1}")) && installed(QStringLiteral("{N2}")));
    // a.txt stays with {N2}'s content and Path stays, while one.txt goes with {N1}.
    QCOMPARE(filesBelow(m_installDir), QStringList({QStringLiteral("Kx/a.txt"), QStringLiteral("Kx/two.txt")}));
    QCOMPARE(readAll(m_installDir + QStringLiteral("Kx/a.txt")), QByteArray("a 2"));
    QCOMPARE(regValue(QStringLiteral("HKEY_LOCAL_MACHINE\\SOFTWARE\\Veltrane\\Kx"), QStringLiteral("Path")),
             m_installDir + QStringLiteral("Kx"));

    QCOMPARE(removeProduct(QStringLiteral("{N2}")), 0u);
    QCOMPARE(filesBelow(m_installDir), QStringList());
    QVERIFY(!regHas(QStringLiteral("HKEY_LOCAL_MACHINE\\SOFTWARE\\Veltrane\\Kx"), QStringLiteral("Path")));
}

void tst_MsiEngine::secondInstallWhileOneRuns()
{
    // The test relies on this install still running when the second one starts.
    const QString slow = write(withOutcome(package(QStringLiteral("{I1}"), QStringLiteral("Quill")), 0, {}, 1500),
                               QStringLiteral("slow.pkg"));
    const QString quick = write(package(QStringLiteral("{I2}"), QStringLiteral("Brio")), QStringLiteral("quick.pkg"));
    // Starts nonzero so that 0 shows the thread's install really returned success.
    UINT firstResult = 1;
    // Runs the slow install on its own thread while this thread tries the second one.
    QScopedPointer<QThread> first(QThread::create([&] { firstResult = install(slow); }));
    first->start();
    // Waits until the event log shows that the first transaction has begun, so the second install
    // cannot start ahead of it.
    QTRY_VERIFY(readAll(MsiEngine::eventLogPath()).contains("Beginning a Windows Installer transaction: "
                                                             + QDir::toNativeSeparators(slow).toUtf8()));
    // 1618: another install is running.
    QCOMPARE(install(quick), UINT(ERROR_INSTALL_ALREADY_RUNNING));
    QVERIFY(first->wait(10000));
    QCOMPARE(firstResult, 0u);
    QCOMPARE(install(quick), 0u);
    QCOMPARE(removeProduct(QStringLiteral("{I1}")), 0u);
    QCOMPARE(removeProduct(QStringLiteral("{I2}")), 0u);
}

// A lock file an installer left as it ended (killed before it wrote anything into it,
// or naming a process that lives on) blocks no later installation.
void tst_MsiEngine::lockFileLeftBehind_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::newRow("left empty") << QByteArray();
    // This test process's own id, name and host name: a process that is alive but holds no lock.
    QTest::newRow("naming a live process")
        << QByteArray::number(QCoreApplication::applicationPid()) + "\ntst_msiengine\n"
               + QSysInfo::machineHostName().toUtf8() + "\n";
}

void tst_MsiEngine::lockFileLeftBehind()
{
    QFETCH(QByteArray, content);
    QVERIFY(QDir().mkpath(MsiEngine::installerFolder()));
    QFile lock(MsiEngine::installerFolder() + QStringLiteral("/_MSIExecute.lock"));
    // Truncate so that the empty row's file really is empty.
    QVERIFY(lock.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(lock.write(content), qint64(content.size()));
    lock.close();

    QCOMPARE(install(write(package(QStringLiteral("{J1}"), QStringLiteral("Quill")), QStringLiteral("j1.pkg"))), 0u);
    QVERIFY(installed(QStringLiteral("{J1}")));
    QCOMPARE(removeProduct(QStringLiteral("{J1}")), 0u);
}

// Another process installing holds the lock for as long as it lives: 1618 meanwhile,
// and the installation goes through once that process is killed.
void tst_MsiEngine::lockHeldByAnotherProcess()
{
    const QString lockFile = MsiEngine::installerFolder() + QStringLiteral("/_MSIExecute.lock");
    QVERIFY(QDir().mkpath(MsiEngine::installerFolder()));
    const QString quick = write(package(QStringLiteral("{J2}"), QStringLiteral("Brio")), QStringLiteral("j2.pkg"));
    QProcess holder;
    // --no-fork makes flock hold the lock and then become sleep itself, so killing holder releases
    // the lock.
    holder.start(QStringLiteral("flock"), {QStringLiteral("--no-fork"), lockFile, QStringLiteral("sleep"),
                                           QStringLiteral("60")});
    QVERIFY(holder.waitForStarted(10000));
    // Retried until flock has taken the lock.
    QTRY_COMPARE_WITH_TIMEOUT(install(quick), UINT(ERROR_INSTALL_ALREADY_RUNNING), 10000);
    holder.kill();
    QVERIFY(holder.waitForFinished(10000));
    QCOMPARE(install(quick), 0u);
    QCOMPARE(removeProduct(QStringLiteral("{J2}")), 0u);
}

void tst_MsiEngine::leftRecordNamesItsOperation_data()
{
    QTest::addColumn<QByteArray>("record"); // what a killed operation left in InProgress.log
    QTest::addColumn<QByteArray>("line");   // the event log's line for it

    QTest::newRow("no step yet") << QByteArray() << QByteArray("An installation that did not end is rolled back.");
    QTest::newRow("a removal") << QByteArray("[\"remove\",\"{R9}\"]\n")
                               << QByteArray("A removal that did not end is rolled back.");
}

// The event log names what a kill left unfinished; a record that a kill ended before its
// first step is an installation's, as it was before removals kept one.
void tst_MsiEngine::leftRecordNamesItsOperation()
{
    QFETCH(QByteArray, record);
    QFETCH(QByteArray, line);
    const QString path = MsiEngine::installerFolder() + QStringLiteral("/InProgress.log");
    QVERIFY(QDir().mkpath(MsiEngine::installerFolder()));
    // Stands in for the record a killed operation left behind; the "no step yet" row leaves it
    // empty.
    QVERIFY(writeAll(path, record));
    QVERIFY(QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner));
    // Removed so that the only lines searched are those finishInterrupted writes.
    QFile::remove(MsiEngine::eventLogPath());
    // Handles the left record as after a kill.
    MsiEngine::finishInterrupted();
    const QByteArray events = readAll(MsiEngine::eventLogPath());
    QVERIFY2(events.contains(line), events.constData());
    // Handling the record also removes it.
    QVERIFY(!QFile::exists(path));
}

int main(int argc, char *argv[])
{
    // Precedes QCoreApplication and the test object, so nothing has started a thread yet.
    FullDisk::enterOwnMounts(); // before any thread
    QCoreApplication app(argc, argv);
    tst_MsiEngine test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_msiengine.moc"
