// The packaging tool and the msiexec command, run as the programs they are.

#include "filesizelimit.h"
#include "msiengine.h"
#include "msitestpackage.h"

#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QtTest>

using namespace MsiTest;

namespace {

const QString Code = QStringLiteral("{7001}");

// Starts the program from the test binary's own folder and waits up to 30 seconds. On a timeout it
// kills the process and waits again so the process is reaped, then returns -1. A crash returns -2.
// Neither can match a status() value, which always lies between 0 and 255.
int run(const QString &program, const QStringList &arguments, const QByteArray &answer = QByteArray())
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // An empty answer leaves the variable as the test's own environment has it. The maintenance
    // rows and msiexecCommandLine pass one so that an msiexec reaching its maintenance choice gets
    // an answer.
    if (!answer.isEmpty())
        env.insert(QStringLiteral("MSIEXEC_MAINTENANCE_ANSWER"), QString::fromLatin1(answer));
    p.setProcessEnvironment(env);
    p.start(QCoreApplication::applicationDirPath() + QLatin1Char('/') + program, arguments);
    if (!p.waitForFinished(30000)) {
        p.kill();
        p.waitForFinished();
        return -1;
    }
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -2;
}

// The exit status carries the result's low byte.
int status(int result)
{
    // Worked values: 1603 is 6·256 + 67, so it becomes 67. Likewise 1602 becomes 66, 1605 becomes
    // 69 and 1639 becomes 103.
    return result & 0xff;
}

} // namespace

// m_work is made the current folder, so every relative path in the tests resolves inside it.
// m_installDir and m_package are set once in initTestCase and used by every test.
class tst_MsiTools : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void packAndInstall();
    void maintenance_data();
    void maintenance();
    void silentRemoval();
    void removalWithoutRoom();
    void msiexecCommandLine_data();
    void msiexecCommandLine();
    void msipackRefuses_data();
    void msipackRefuses();

private:
    QTemporaryDir m_work;
    QString m_installDir;
    QString m_package;
};

// Builds the payload, its manifest and the package once for all tests. init then installs that
// package before each test.
void tst_MsiTools::initTestCase()
{
    QVERIFY(m_work.isValid());
    QVERIFY(QDir::setCurrent(m_work.path()));
    // Paths below are joined to this value without a separator, just as "[INSTALLDIR]Quenlo" is in
    // the manifest. The returned folder must therefore end in one.
    m_installDir = setInstallDir(m_work.path() + QStringLiteral("/Program Files/Veltrane"));
    QVERIFY(QDir().mkpath(QStringLiteral("payload/Quenlo/Data")));
    QVERIFY(writeAll(QStringLiteral("payload/Quenlo/Quenlo.exe"), "#!/bin/sh\n"));
    // The executable gets execute bits and the data file does not. packAndInstall checks that both
    // modes survive packing and installing.
    QVERIFY(QFile::setPermissions(QStringLiteral("payload/Quenlo/Quenlo.exe"),
                                  QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadOther | QFile::ExeOther));
    QVERIFY(writeAll(QStringLiteral("payload/Quenlo/Data/strings.txt"), "hello"));
    QVERIFY(writeAll(QStringLiteral("manifest.json"),
                     R"({"ProductCode": "{7001}", "ProductName": "Quenlo", "ProductVersion": "5.1",
                         "InstalledProductsValue": "Quenlo",
                         "Registry": [{"Root": "HKLM", "Key": "SOFTWARE\\Veltrane\\Quenlo",
                                       "Name": "Path", "Value": "[INSTALLDIR]Quenlo"}]})"));
    m_package = m_work.path() + QStringLiteral("/Quenlo.pkg");
    // msipack takes the payload folder, the manifest and the output path, in that order.
    QCOMPARE(run(QStringLiteral("msipack"), {QStringLiteral("payload"), QStringLiteral("manifest.json"), m_package}), 0);
}

// init installs the product before each test and cleanup removes what is still installed. Every
// test therefore starts from a fresh installation.
void tst_MsiTools::init()
{
    QCOMPARE(run(QStringLiteral("msiexec"), {QStringLiteral("/i"), m_package}), 0);
}

void tst_MsiTools::cleanup()
{
    if (MsiEngine::isInstalled(Code))
        QCOMPARE(MsiEngine::remove(Code), 0u);
}

void tst_MsiTools::packAndInstall()
{
    QCOMPARE(readAll(m_installDir + QStringLiteral("Quenlo/Data/strings.txt")), QByteArray("hello"));
    QVERIFY(QFileInfo(m_installDir + QStringLiteral("Quenlo/Quenlo.exe")).isExecutable());
    QVERIFY(!QFileInfo(m_installDir + QStringLiteral("Quenlo/Data/strings.txt")).isExecutable());
    QCOMPARE(regValue(QStringLiteral("HKEY_LOCAL_MACHINE\\SOFTWARE\\Veltrane\\Quenlo"), QStringLiteral("Path")),
             m_installDir + QStringLiteral("Quenlo"));
    // The manifest's InstalledProductsValue names a value under InstalledProductsKey that holds
    // the product code.
    QCOMPARE(regValue(QLatin1String(InstalledProductsKey), QStringLiteral("Quenlo")), Code);
}

void tst_MsiTools::maintenance_data()
{
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<bool>("installed");
    QTest::addColumn<bool>("fileBack");

    // The maintenance answer reaches msiexec through the environment. "Remove" is capitalised and
    // is still expected to remove the product. "cancel" ends with 1602, leaving the product
    // installed and the deleted file missing.
    QTest::newRow("repair") << QByteArray("repair") << 0 << true << true;
    QTest::newRow("remove") << QByteArray("Remove") << 0 << false << false;
    QTest::newRow("cancel") << QByteArray("cancel") << 1602 << true << false;
}

void tst_MsiTools::maintenance()
{
    QFETCH(QByteArray, answer);
    QFETCH(int, exitCode);
    QFETCH(bool, installed);
    QFETCH(bool, fileBack);

    // The data file is deleted first, so only a repair can bring it back.
    QVERIFY(QFile::remove(m_installDir + QStringLiteral("Quenlo/Data/strings.txt")));
    // /i is given the code of an installed product rather than a package, which leads to the
    // maintenance choice.
    QCOMPARE(run(QStringLiteral("msiexec"), {QStringLiteral("/i"), Code}, answer), status(exitCode));
    QCOMPARE(MsiEngine::isInstalled(Code), installed);
    QCOMPARE(QFileInfo::exists(m_installDir + QStringLiteral("Quenlo/Data/strings.txt")), fileBack);
    // The executable is never deleted by the test, so it exists exactly when the product stays
    // installed.
    QCOMPARE(QFileInfo::exists(m_installDir + QStringLiteral("Quenlo/Quenlo.exe")), installed);
}

void tst_MsiTools::silentRemoval()
{
    QCOMPARE(run(QStringLiteral("msiexec"), {QStringLiteral("/qn"), QStringLiteral("/x"), Code}), 0);
    QVERIFY(!MsiEngine::isInstalled(Code));
    QVERIFY(!QFileInfo::exists(m_installDir + QStringLiteral("Quenlo")));
    // A second removal finds no product: 1605, which is exit status 69.
    QCOMPARE(run(QStringLiteral("msiexec"), {QStringLiteral("/qn"), QStringLiteral("/x"), Code}), status(1605));
}

// A removal whose registry values the disk has no room for fails (1603, the exit status
// 67). With room, the next one completes it first, and then finds the product gone.
void tst_MsiTools::removalWithoutRoom()
{
    QVERIFY(addOtherSoftware());
    // The guard undoes addOtherSoftware even when a QVERIFY or QCOMPARE returns from the test
    // early.
    const auto noOtherSoftware = qScopeGuard([] { removeOtherSoftware(); });
    QFile::remove(MsiEngine::eventLogPath()); // small enough to take lines on the full disk
    {
        FileSizeLimit full(16 * 1024); // the hive of HKEY_LOCAL_MACHINE is larger
        QVERIFY(full.isSet());
        QCOMPARE(run(QStringLiteral("msiexec"), {QStringLiteral("/qn"), QStringLiteral("/x"), Code}), status(1603));
    }
    // The failure is logged, the product is still listed and its files are already gone.
    QVERIFY(readAll(MsiEngine::eventLogPath()).contains("Product: Quenlo -- Removal failed."));
    QCOMPARE(regValue(QLatin1String(InstalledProductsKey), QStringLiteral("Quenlo")), Code);
    QVERIFY(!QFileInfo::exists(m_installDir + QStringLiteral("Quenlo")));

    // This run completes the earlier removal, logging success, and then reports the product
    // unknown (1605, status 69).
    QCOMPARE(run(QStringLiteral("msiexec"), {QStringLiteral("/qn"), QStringLiteral("/x"), Code}), status(1605));
    QVERIFY(readAll(MsiEngine::eventLogPath()).contains("Product: Quenlo -- Removal completed successfully."));
    QVERIFY(!MsiEngine::isInstalled(Code));
    QVERIFY(!regHas(QLatin1String(InstalledProductsKey), QStringLiteral("Quenlo")));
    QVERIFY(!regHas(QStringLiteral("HKEY_LOCAL_MACHINE\\SOFTWARE\\Veltrane\\Quenlo"), QStringLiteral("Path")));
    QVERIFY(!regHas(QLatin1String(UninstallKey) + Code, QStringLiteral("DisplayName")));
}

void tst_MsiTools::msiexecCommandLine_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");

    QTest::newRow("nothing") << QStringList() << 1639;
    QTest::newRow("action without target") << QStringList{"/i"} << 1639;
    QTest::newRow("unknown switch") << QStringList{"/z", "x"} << 1639;
    QTest::newRow("unknown product") << QStringList{"/i", "{DEAD}"} << 1605;
    QTest::newRow("missing package path") << QStringList{"/i", "none/such.pkg"} << 1605;
    // A product code that holds a relative path is treated as an unknown product, not as a path.
    QTest::newRow("product code holding a path")
            << QStringList{"/qn", "/x", "../Installer/" + Code} << 1605;
}

void tst_MsiTools::msiexecCommandLine()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    // "remove" would remove the product if any of these command lines reached the maintenance
    // choice. The next line catches that by requiring the product to still be installed.
    QCOMPARE(run(QStringLiteral("msiexec"), arguments, "remove"), status(exitCode));
    QVERIFY(MsiEngine::isInstalled(Code));
}

void tst_MsiTools::msipackRefuses_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("manifest");

    // Reads the manifest that initTestCase wrote in the current folder, so this data function
    // depends on initTestCase having run.
    const QByteArray good = readAll(QStringLiteral("manifest.json"));
    QTest::newRow("too few arguments") << QStringList{"payload", "bad.json"} << good;
    QTest::newRow("no folder") << QStringList{"no-folder", "bad.json", "out.pkg"} << good;
    QTest::newRow("manifest not JSON") << QStringList{"payload", "bad.json", "out.pkg"} << QByteArray("{ not json");
    QTest::newRow("manifest without product code")
            << QStringList{"payload", "bad.json", "out.pkg"} << QByteArray(R"({"ProductName": "Quenlo"})");
    QTest::newRow("unknown registry root")
            << QStringList{"payload", "bad.json", "out.pkg"}
            << QByteArray(R"({"ProductCode": "{1}", "ProductName": "Q", "Registry": [{"Root": "HKCR", "Key": "x"}]})");
}

void tst_MsiTools::msipackRefuses()
{
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, manifest);
    QVERIFY(writeAll(QStringLiteral("bad.json"), manifest));
    // Deleting any earlier output first means the check below sees only what this run left.
    QFile::remove(QStringLiteral("out.pkg"));
    QCOMPARE(run(QStringLiteral("msipack"), arguments), 1);
    QVERIFY(!QFileInfo::exists(QStringLiteral("out.pkg")));
}

QTEST_GUILESS_MAIN(tst_MsiTools)
#include "tst_msitools.moc"
