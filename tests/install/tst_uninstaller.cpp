// The uninstaller of an installed edition, run against an installed product with three
// plug-ins on a fresh machine root; msiexec is the stand-in command, answered through
// MSIEXEC_MAINTENANCE_ANSWER.

#include "boxanswerer.h"
#include "machineprofile.h"
#include "msiengine.h"
#include "msitestpackage.h"
#include "uninstallproduct.h"
#include "winsync.h"

#include <QtTest>

using namespace MsiTest;

namespace {

const QString MainCode = QStringLiteral("{9A11E000-0000-4000-8000-000000000001}");
const QStringList PluginCodes = {QStringLiteral("{9A11E000-0000-4000-8000-0000000000A1}"),
                                 QStringLiteral("{9A11E000-0000-4000-8000-0000000000A2}"),
                                 QStringLiteral("{9A11E000-0000-4000-8000-0000000000A3}")};
const QStringList PluginNames = {QStringLiteral("Quill"), QStringLiteral("Brio"), QStringLiteral("Zephy2")};
const QString ProductKey = QStringLiteral("HKEY_LOCAL_MACHINE\\SOFTWARE\\Veltrane\\Quenlo");
const QString VeltraneKey = QStringLiteral("HKEY_LOCAL_MACHINE\\SOFTWARE\\Veltrane");
const QString HelpKey = QStringLiteral("HKEY_CURRENT_USER\\Software\\trolltech\\Assistant\\4.3\\Profile\\QuenloHelp");

bool touch(const QString &path)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    return writeAll(path, "x");
}

// The product names in the order the installer's log records their removal.
QStringList removals()
{
    QStringList names;
    const QStringList lines = QString::fromUtf8(readAll(MsiEngine::eventLogPath())).split(QLatin1Char('\n'));
    for (const QString &line : lines) {
        const int at = line.indexOf(QStringLiteral("Product: "));
        if (at >= 0 && line.endsWith(QStringLiteral(" -- Removal completed successfully.")))
            names << line.mid(at + 9).section(QStringLiteral(" -- "), 0, 0);
    }
    return names;
}

} // namespace

class tst_Uninstaller : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void keptInMaintenance_data();
    void keptInMaintenance();
    void removal();
    void profileRules_data();
    void profileRules();
    void refusedBeforeTheInstaller_data();
    void refusedBeforeTheInstaller();
    void unknownInstallLocation();
    void deleteDirectoryTreeGoesOn();

private:
    QString m_installDir;   // ends with a separator
    QString m_programFiles; // the default install root's parent
    QString m_dataFolder;
    QString m_desktopLink;
};

void tst_Uninstaller::initTestCase()
{
    // Every test wipes the machine root: never one outside the test's own folder.
    QVERIFY2(qEnvironmentVariableIsSet("PATHWELL_MACHINE"), "run through tests/support/isolate");
}

void tst_Uninstaller::init()
{
    // A fresh machine for every test.
    QDir(MachineRoot::path()).removeRecursively();
    MachineRoot::reset();
    MachineProfile::reload();
    QVERIFY(QDir::setCurrent(QFileInfo(MachineRoot::path()).absolutePath()));

    m_installDir = setInstallDir(MachineRoot::path() + QStringLiteral("/Custom Place"));
    m_programFiles = regValue(QStringLiteral("HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion"),
                              QStringLiteral("ProgramFilesDir"));
    QVERIFY(!m_programFiles.isEmpty());
    m_dataFolder = MachineRoot::specialFolder(35) + QStringLiteral("/Veltrane/Quenlo");
    m_desktopLink = MachineRoot::specialFolder(25) + QStringLiteral("/Quenlo.lnk");

    MsiPackage main = package(MainCode, QStringLiteral("Quenlo"),
                              {{QStringLiteral("Quenlo/Quenlo.exe"), QByteArray("binary")}});
    main.productName = QStringLiteral("Quenlo");
    main.registry.append({QStringLiteral("HKLM"), QStringLiteral("SOFTWARE\\Veltrane\\Quenlo"),
                          QStringLiteral("Locale"), QStringLiteral("en-US")});
    QCOMPARE(MsiEngine::install(write(main, QStringLiteral("main.pkg")), QString()), 0u);
    for (int i = 0; i < PluginCodes.size(); ++i) {
        MsiPackage plugin = package(PluginCodes.at(i), PluginNames.at(i),
                                    {{QStringLiteral("Quenlo/Plugins/%1.dll").arg(PluginNames.at(i)), QByteArray("p")}});
        plugin.productName = PluginNames.at(i);
        QCOMPARE(MsiEngine::install(write(plugin, PluginNames.at(i) + QStringLiteral(".pkg")), QString()), 0u);
    }

    for (const QString &file : {m_installDir + QStringLiteral("log/run.log"), m_installDir + QStringLiteral("QuenloSetup.exe"),
                                m_installDir + QStringLiteral("QuenloSetup.exe.md5"), m_installDir + QStringLiteral("other.txt"),
                                m_programFiles + QStringLiteral("/Veltrane/log/run.log"),
                                m_programFiles + QStringLiteral("/Veltrane/QuenloSetup.exe"),
                                m_programFiles + QStringLiteral("/Veltrane/QuenloSetup.exe.md5"),
                                m_dataFolder + QStringLiteral("/Updates/InstalledComponents.xml"),
                                m_dataFolder + QStringLiteral("/Updates/Quenlo.xml"), m_desktopLink})
        QVERIFY2(touch(file), qPrintable(file));
    RegistrySettings(HelpKey).setValue(QStringLiteral("Source"), QStringLiteral("help.adp"));
    QFile::remove(MsiEngine::eventLogPath());
}

void tst_Uninstaller::cleanup()
{
    qunsetenv("MSIEXEC_MAINTENANCE_ANSWER");
    // The uninstaller keeps its mutex until the process ends; end that here.
    CloseProcessMutexHandles();
}

void tst_Uninstaller::keptInMaintenance_data()
{
    QTest::addColumn<QString>("answer");
    QTest::newRow("repair") << "repair";
    QTest::newRow("cancel") << "cancel";
}

void tst_Uninstaller::keptInMaintenance()
{
    QFETCH(QString, answer);
    qputenv("MSIEXEC_MAINTENANCE_ANSWER", answer.toLatin1());
    QVERIFY(QFile::remove(m_installDir + QStringLiteral("Quenlo/Quenlo.exe")));

    BoxAnswerer boxes(QStringLiteral("OK"));
    QCOMPARE(uninstallProduct(nullptr, 0, true), 0);

    QCOMPARE(boxes.boxes.size(), 0);
    QCOMPARE(removals(), QStringList());
    // A repair puts the deleted file back; a cancel leaves it missing.
    QCOMPARE(QFileInfo::exists(m_installDir + QStringLiteral("Quenlo/Quenlo.exe")), answer == QLatin1String("repair"));
    for (const QString &code : PluginCodes)
        QVERIFY(MsiEngine::isInstalled(code));
    QVERIFY(MsiEngine::isInstalled(MainCode));
    QVERIFY(QFileInfo::exists(m_installDir + QStringLiteral("QuenloSetup.exe")));
    QVERIFY(QFileInfo::exists(m_dataFolder + QStringLiteral("/Updates/InstalledComponents.xml")));
    QVERIFY(QFileInfo::exists(m_desktopLink));
    QCOMPARE(regValue(ProductKey, QStringLiteral("Locale")), QStringLiteral("en-US"));
    QVERIFY(regHas(VeltraneKey, QStringLiteral("InstallLocation")));
    QVERIFY(regHas(HelpKey, QStringLiteral("Source")));
}

void tst_Uninstaller::removal()
{
    qputenv("MSIEXEC_MAINTENANCE_ANSWER", "remove");
    BoxAnswerer boxes(QStringLiteral("OK"));
    QCOMPARE(uninstallProduct(nullptr, 0, true), 0);

    QCOMPARE(boxes.boxes.size(), 1);
    QCOMPARE(boxes.boxes.at(0).title, QStringLiteral("Quenlo Uninstaller"));
    QCOMPARE(boxes.boxes.at(0).text, QStringLiteral("Quenlo successfully uninstalled."));
    QCOMPARE(boxes.boxes.at(0).icon, QMessageBox::NoIcon);
    QCOMPARE(boxes.boxes.at(0).buttons, QStringList({QStringLiteral("OK")}));

    // The main product in the maintenance dialog, then the packages last listed first.
    QCOMPARE(removals(), QStringList({QStringLiteral("Quenlo"), QStringLiteral("Zephy2"), QStringLiteral("Brio"),
                                      QStringLiteral("Quill")}));
    QVERIFY(!QFileInfo::exists(m_installDir + QStringLiteral("Quenlo")));
    QVERIFY(!QFileInfo::exists(m_installDir + QStringLiteral("log")));
    QVERIFY(!QFileInfo::exists(m_installDir + QStringLiteral("QuenloSetup.exe")));
    QVERIFY(!QFileInfo::exists(m_installDir + QStringLiteral("QuenloSetup.exe.md5")));
    QVERIFY(QFileInfo::exists(m_installDir + QStringLiteral("other.txt")));
    QVERIFY(!QFileInfo::exists(m_programFiles + QStringLiteral("/Veltrane/log")));
    QVERIFY(!QFileInfo::exists(m_programFiles + QStringLiteral("/Veltrane/QuenloSetup.exe")));
    QVERIFY(!QFileInfo::exists(m_programFiles + QStringLiteral("/Veltrane/QuenloSetup.exe.md5")));
    QVERIFY(!QFileInfo::exists(m_dataFolder));
    QVERIFY(QFileInfo::exists(MachineRoot::specialFolder(35) + QStringLiteral("/Veltrane")));
    QVERIFY(!QFileInfo::exists(m_desktopLink));
    QCOMPARE(RegistrySettings(ProductKey).childKeys(), QStringList());
    QCOMPARE(RegistrySettings(QLatin1String(InstalledProductsKey)).childKeys(), QStringList());
    QVERIFY(!regHas(VeltraneKey, QStringLiteral("InstallLocation")));
    QVERIFY(!regHas(HelpKey, QStringLiteral("Source")));
    QVERIFY(!MsiEngine::isInstalled(MainCode));
}

void tst_Uninstaller::profileRules_data()
{
    QTest::addColumn<bool>("removeProfile");
    QTest::addColumn<QVariant>("keepProfile"); // invalid: no value
    QTest::addColumn<bool>("profileStays");

    QTest::newRow("flag set, keep asked") << true << QVariant(QStringLiteral("Yes")) << false;
    QTest::newRow("flag clear, no value") << false << QVariant() << false;
    QTest::newRow("flag clear, No") << false << QVariant(QStringLiteral("No")) << false;
    QTest::newRow("flag clear, no (other case)") << false << QVariant(QStringLiteral("no")) << true;
    QTest::newRow("flag clear, Yes") << false << QVariant(QStringLiteral("Yes")) << true;
    QTest::newRow("flag clear, empty text") << false << QVariant(QString()) << true;
}

void tst_Uninstaller::profileRules()
{
    QFETCH(bool, removeProfile);
    QFETCH(QVariant, keepProfile);
    QFETCH(bool, profileStays);
    if (keepProfile.isValid())
        RegistrySettings(ProductKey).setValue(QStringLiteral("KeepProfile"), keepProfile.toString());
    qputenv("MSIEXEC_MAINTENANCE_ANSWER", "remove");

    BoxAnswerer boxes(QStringLiteral("OK"));
    QCOMPARE(uninstallProduct(nullptr, 0, removeProfile), 0);
    QCOMPARE(boxes.boxes.size(), 1);
    QCOMPARE(QFileInfo::exists(m_dataFolder), profileStays);
    QCOMPARE(QFileInfo::exists(m_dataFolder + QStringLiteral("/Updates/Quenlo.xml")), profileStays);
    QVERIFY(!QFileInfo::exists(m_dataFolder + QStringLiteral("/Updates/InstalledComponents.xml")));
    QVERIFY(!regHas(ProductKey, QStringLiteral("KeepProfile")));
}

void tst_Uninstaller::refusedBeforeTheInstaller_data()
{
    QTest::addColumn<QString>("situation");
    QTest::addColumn<QString>("boxText"); // empty: no box

    QTest::newRow("another uninstaller runs") << "running" << "Quenlo uninstaller is already running";
    QTest::newRow("no administrator")
            << "user"
            << "You need to log on to Windows as an administrator to uninstall the Quenlo Application.\n"
               "Please log on as an administrator and try again.";
    QTest::newRow("no product code") << "nocode" << QString();
}

void tst_Uninstaller::refusedBeforeTheInstaller()
{
    QFETCH(QString, situation);
    QFETCH(QString, boxText);
    qputenv("MSIEXEC_MAINTENANCE_ANSWER", "remove");
    HANDLE other = nullptr;
    if (situation == QLatin1String("running")) {
        other = CreateMutexW(nullptr, TRUE, L"UninstExe");
        QVERIFY(other);
    } else if (situation == QLatin1String("user")) {
        QVERIFY(writeAll(MachineRoot::path() + QStringLiteral("/machine.ini"), "[User]\nAdministrator=none\n"));
        MachineProfile::reload();
    } else {
        RegistrySettings(QLatin1String(InstalledProductsKey)).remove(QStringLiteral("Quenlo"));
    }

    BoxAnswerer boxes(QStringLiteral("OK"));
    QCOMPARE(uninstallProduct(nullptr, 0, true), 0);
    QCOMPARE(boxes.boxes.size(), boxText.isEmpty() ? 0 : 1);
    if (!boxText.isEmpty()) {
        QCOMPARE(boxes.boxes.at(0).title, QStringLiteral("Quenlo Uninstaller"));
        QCOMPARE(boxes.boxes.at(0).text, boxText);
    }
    // The installer never ran and nothing is gone.
    QCOMPARE(readAll(MsiEngine::eventLogPath()), QByteArray());
    QVERIFY(MsiEngine::isInstalled(MainCode));
    QVERIFY(QFileInfo::exists(m_installDir + QStringLiteral("QuenloSetup.exe")));
    QVERIFY(QFileInfo::exists(m_dataFolder));
    QVERIFY(QFileInfo::exists(m_desktopLink));
    QVERIFY(regHas(VeltraneKey, QStringLiteral("InstallLocation")));
    if (other)
        QVERIFY(CloseMutexHandle(other));
}

void tst_Uninstaller::unknownInstallLocation()
{
    // Without the product's "InstallLocation" the install-location files are left
    // alone; everything at known places still goes.
    RegistrySettings(QLatin1String(UninstallKey) + MainCode).remove(QStringLiteral("InstallLocation"));
    QVERIFY(QDir::setCurrent(m_installDir));
    qputenv("MSIEXEC_MAINTENANCE_ANSWER", "remove");

    BoxAnswerer boxes(QStringLiteral("OK"));
    QCOMPARE(uninstallProduct(nullptr, 0, true), 0);
    QCOMPARE(boxes.boxes.size(), 1);
    QVERIFY(QFileInfo::exists(m_installDir + QStringLiteral("log/run.log")));
    QVERIFY(QFileInfo::exists(m_installDir + QStringLiteral("QuenloSetup.exe")));
    QVERIFY(!QFileInfo::exists(m_installDir + QStringLiteral("Quenlo")));
    QVERIFY(!QFileInfo::exists(m_programFiles + QStringLiteral("/Veltrane/QuenloSetup.exe")));
    QVERIFY(!QFileInfo::exists(m_dataFolder));
    QVERIFY(!QFileInfo::exists(m_desktopLink));
}

void tst_Uninstaller::deleteDirectoryTreeGoesOn()
{
    const QString root = m_installDir + QStringLiteral("tree");
    QVERIFY(touch(root + QStringLiteral("/a/b/c.txt")));
    QVERIFY(touch(root + QStringLiteral("/.hidden")));
    QVERIFY(touch(m_installDir + QStringLiteral("outside/keep.txt")));
    QVERIFY(QFile::link(m_installDir + QStringLiteral("outside"), root + QStringLiteral("/link")));
    QVERIFY(deleteDirectoryTree(root.toStdWString().c_str()));
    QVERIFY(!QFileInfo::exists(root));
    QVERIFY(QFileInfo::exists(m_installDir + QStringLiteral("outside/keep.txt")));

    QVERIFY(!deleteDirectoryTree((m_installDir + QStringLiteral("missing")).toStdWString().c_str()));
    // A path longer than the uninstaller's buffer is left alone rather than cut short.
    QString deep = m_installDir + QStringLiteral("deep");
    while (deep.size() <= 511)
        deep += QLatin1Char('/') + QString(100, QLatin1Char('d'));
    QVERIFY(touch(deep + QStringLiteral("/f")));
    QVERIFY(!deleteDirectoryTree(deep.toStdWString().c_str()));
    QVERIFY(QFileInfo::exists(deep + QStringLiteral("/f")));
}

QTEST_MAIN(tst_Uninstaller)
#include "tst_uninstaller.moc"
