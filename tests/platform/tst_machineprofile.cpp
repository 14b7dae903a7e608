// machine.ini: the defaults, every key's override, and bad lines that are reported and
// skipped while the rest still loads.

#include "machinefixture.h"

#include <QTemporaryDir>
#include <QtTest>

namespace {

// One profile field as text, by its machine.ini key.
QString fieldText(const MachineProfile &p, const QString &key)
{
    // Builds a fresh table of every field on each call, keyed by its machine.ini section and key,
    // so one lookup serves every test row; switches read "true" or "false" and the administrator
    // kind reads as its enum number. A key missing from the table gives "<no such field>", so a
    // mistyped key in a test row fails its comparison instead of matching an empty value.
    const QHash<QString, QString> fields = {
        {"Version/Major", QString::number(p.majorVersion)},
        {"Version/Minor", QString::number(p.minorVersion)},
        {"Version/Build", QString::number(p.buildNumber)},
        {"Version/PlatformId", QString::number(p.platformId)},
        {"Version/ServicePack", p.servicePack},
        {"Version/ServicePackMajor", QString::number(p.servicePackMajor)},
        {"Version/ServicePackMinor", QString::number(p.servicePackMinor)},
        {"Version/SuiteMask", QString::number(p.suiteMask)},
        {"Version/ProductType", QString::number(p.productType)},
        {"Version/QueryFails", p.versionQueryFails ? "true" : "false"},
        {"System/ProductInfo", QString::number(p.productInfoType)},
        {"System/ServerR2", QString::number(p.serverR2)},
        {"System/Architecture", QString::number(p.nativeArchitecture)},
        {"System/Wow64", p.wow64 ? "true" : "false"},
        {"Functions/IsWow64Process", p.hasIsWow64Process ? "true" : "false"},
        {"Functions/GetNativeSystemInfo", p.hasGetNativeSystemInfo ? "true" : "false"},
        {"Functions/GetProductInfo", p.hasGetProductInfo ? "true" : "false"},
        {"Functions/CheckTokenMembership", p.hasCheckTokenMembership ? "true" : "false"},
        {"Functions/CreateWellKnownSid", p.hasCreateWellKnownSid ? "true" : "false"},
        {"Functions/SHGetFolderPathW", p.hasSHGetFolderPathW ? "true" : "false"},
        {"User/Administrator", QString::number(int(p.admin))},
        {"User/UsersGroupName", p.usersGroupName},
        {"Memory/TotalPhysical", QString::number(p.totalPhysicalMemory)},
        {"Disk/FreeBytes", QString::number(p.freeBytes)},
    };
    // The fallback text cannot equal any expected value, so a missing table entry always shows up
    // as a failure.
    return fields.value(key, QStringLiteral("<no such field>"));
}

// The machine's own memory as MachineProfile is expected to report it when machine.ini does not
// set it. MemTotal is given in kB, so "MemTotal:    8048576 kB" gives "8048576" and 8048576 * 1024
// = 8241741824 bytes; an unreadable file or a missing line gives 0.
quint64 memTotalFromProc()
{
    QFile f("/proc/meminfo");
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : f.readAll().split('\n')) {
        if (line.startsWith("MemTotal:"))
            return line.mid(9).trimmed().split(' ').first().toULongLong() * 1024;
    }
    return 0;
}

} // namespace

// Every test function shares one temporary folder, and each loadText call overwrites the same
// machine.ini there.
class TestMachineProfile : public QObject
{
    Q_OBJECT

private slots:
    void defaults();
    void overrides_data();
    void overrides();
    void badLines_data();
    void badLines();
    void currentIsCachedUntilReload();

private:
    MachineProfile loadText(const QByteArray &text);
    // Made once with the test object, not per test, so a row's file replaces the previous row's by
    // truncation.
    QTemporaryDir m_dir;
};

// Truncating matters: a shorter text must not leave the tail of an earlier row behind. An empty
// text leaves an empty file, which defaults() expects to load like no file at all.
MachineProfile TestMachineProfile::loadText(const QByteArray &text)
{
    const QString file = m_dir.path() + QLatin1String("/machine.ini");
    QFile f(file);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(text);
    f.close();
    return MachineProfile::load(file);
}

void TestMachineProfile::defaults()
{
    // missing.ini is never written, so this load starts from no file.
    const MachineProfile p = MachineProfile::load(m_dir.path() + QLatin1String("/missing.ini"));
    // Memory/TotalPhysical is absent here because its default depends on the machine, and is
    // checked separately below.
    const QHash<QString, QString> expected = {
        {"Version/Major", "6"}, {"Version/Minor", "1"}, {"Version/Build", "7601"},
        {"Version/PlatformId", "2"}, {"Version/ServicePack", "Service Pack 1"},
        {"Version/ServicePackMajor", "1"}, {"Version/ServicePackMinor", "0"},
        {"Version/SuiteMask", "256"}, {"Version/ProductType", "1"}, {"Version/QueryFails", "false"},
        {"System/ProductInfo", "1"}, {"System/ServerR2", "0"}, {"System/Architecture", "9"},
        {"System/Wow64", "true"},
        {"Functions/IsWow64Process", "true"}, {"Functions/GetNativeSystemInfo", "true"},
        {"Functions/GetProductInfo", "true"}, {"Functions/CheckTokenMembership", "true"},
        {"Functions/CreateWellKnownSid", "true"}, {"Functions/SHGetFolderPathW", "true"},
        {"User/Administrator", QString::number(int(MachineProfile::AdminDirect))},
        {"User/UsersGroupName", "Users"}, {"Disk/FreeBytes", "-1"},
    };
    // The key is the failure message, so a failing run names the field that differs.
    for (auto it = expected.cbegin(); it != expected.cend(); ++it)
        QVERIFY2(fieldText(p, it.key()) == it.value(), qPrintable(it.key()));
    // The default administrator kind, AdminDirect, must count as an administrator.
    QVERIFY(p.isAdministrator());
    // This machine's own memory.
    QCOMPARE(p.totalPhysicalMemory, memTotalFromProc());
    // An empty file is the same as none.
    QCOMPARE(loadText("").totalPhysicalMemory, memTotalFromProc());
}

// Each row sets one key and names the field it should change. Values are compared as fieldText
// renders them, so numbers appear in decimal.
void TestMachineProfile::overrides_data()
{
    QTest::addColumn<QByteArray>("ini");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("expected");
    QTest::newRow("major") << QByteArray("[Version]\nMajor=5\n") << "Version/Major" << "5";
    QTest::newRow("minor") << QByteArray("[Version]\nMinor=2\n") << "Version/Minor" << "2";
    QTest::newRow("build") << QByteArray("[Version]\nBuild=2600\n") << "Version/Build" << "2600";
    QTest::newRow("platform") << QByteArray("[Version]\nPlatformId=1\n") << "Version/PlatformId" << "1";
    // The spaces around the key, the equals sign and the value are dropped, including the one
    // after "3".
    QTest::newRow("service pack text") << QByteArray("[Version]\nServicePack = Service Pack 3 \n")
                                       << "Version/ServicePack" << "Service Pack 3";
    QTest::newRow("no service pack text") << QByteArray("[Version]\nServicePack=\n") << "Version/ServicePack" << "";
    QTest::newRow("service pack major") << QByteArray("[Version]\nServicePackMajor=5\n") << "Version/ServicePackMajor" << "5";
    QTest::newRow("service pack minor") << QByteArray("[Version]\nServicePackMinor=2\n") << "Version/ServicePackMinor" << "2";
    // A 0x prefix reads as hex: 0x2200 = 8192 + 512 = 8704.
    QTest::newRow("suite mask in hex") << QByteArray("[Version]\nSuiteMask=0x2200\n") << "Version/SuiteMask" << "8704";
    QTest::newRow("product type") << QByteArray("[Version]\nProductType=3\n") << "Version/ProductType" << "3";
    // Switches accept more than true and false: "yes" is true, while "missing", "no" and "false"
    // below all mark a function as absent.
    QTest::newRow("query fails") << QByteArray("[Version]\nQueryFails=yes\n") << "Version/QueryFails" << "true";
    QTest::newRow("product info") << QByteArray("[System]\nProductInfo=48\n") << "System/ProductInfo" << "48";
    QTest::newRow("server R2") << QByteArray("[System]\nServerR2=1\n") << "System/ServerR2" << "1";
    // A named architecture and a plain number land in the same field.
    QTest::newRow("architecture by name") << QByteArray("[System]\nArchitecture=ia64\n") << "System/Architecture" << "6";
    QTest::newRow("architecture by number") << QByteArray("[System]\nArchitecture=0\n") << "System/Architecture" << "0";
    QTest::newRow("not under WOW64") << QByteArray("[System]\nWow64=false\n") << "System/Wow64" << "false";
    QTest::newRow("IsWow64Process missing") << QByteArray("[Functions]\nIsWow64Process=missing\n") << "Functions/IsWow64Process" << "false";
    QTest::newRow("GetNativeSystemInfo missing") << QByteArray("[Functions]\nGetNativeSystemInfo=missing\n") << "Functions/GetNativeSystemInfo" << "false";
    QTest::newRow("GetProductInfo missing") << QByteArray("[Functions]\nGetProductInfo=no\n") << "Functions/GetProductInfo" << "false";
    QTest::newRow("CheckTokenMembership missing") << QByteArray("[Functions]\nCheckTokenMembership=missing\n") << "Functions/CheckTokenMembership" << "false";
    QTest::newRow("CreateWellKnownSid missing") << QByteArray("[Functions]\nCreateWellKnownSid=false\n") << "Functions/CreateWellKnownSid" << "false";
    QTest::newRow("SHGetFolderPathW missing") << QByteArray("[Functions]\nSHGetFolderPathW=missing\n") << "Functions/SHGetFolderPathW" << "false";
    QTest::newRow("admin through linked token") << QByteArray("[User]\nAdministrator=linked\n") << "User/Administrator" << QString::number(MachineProfile::AdminLinkedToken);
    QTest::newRow("not an admin") << QByteArray("[User]\nAdministrator=none\n") << "User/Administrator" << QString::number(MachineProfile::AdminNone);
    QTest::newRow("linked token fails 1312") << QByteArray("[User]\nAdministrator=fails-1312\n") << "User/Administrator" << QString::number(MachineProfile::AdminLinkedFails1312);
    // Values are matched regardless of case, as "FAILS-1314" shows.
    QTest::newRow("linked token fails 1314") << QByteArray("[User]\nAdministrator=FAILS-1314\n") << "User/Administrator" << QString::number(MachineProfile::AdminLinkedFails1314);
    QTest::newRow("users group") << QByteArray("[User]\nUsersGroupName=Benutzer\n") << "User/UsersGroupName" << "Benutzer";
    QTest::newRow("memory") << QByteArray("[Memory]\nTotalPhysical=243269632\n") << "Memory/TotalPhysical" << "243269632";
    QTest::newRow("free bytes") << QByteArray("[Disk]\nFreeBytes=314572800\n") << "Disk/FreeBytes" << "314572800";
    // "measured" sets the field back to -1 even after an earlier number, since the later line
    // replaces the earlier one.
    QTest::newRow("free bytes measured") << QByteArray("[Disk]\nFreeBytes=1\nFreeBytes=measured\n") << "Disk/FreeBytes" << "-1";
    // Section names and keys ignore case, lines starting with # or ; are skipped, and CR before LF
    // is dropped.
    QTest::newRow("names ignore case, comments, CRLF")
        << QByteArray("# comment\r\n; another\r\n[version]\r\n  build = 9200  \r\n") << "Version/Build" << "9200";
    // The last line has no newline and must still be read.
    QTest::newRow("the last line wins") << QByteArray("[Version]\nBuild=1\nBuild=2") << "Version/Build" << "2";
}

// A valid override must produce no warning at all; the catcher collects every warning given during
// the load.
void TestMachineProfile::overrides()
{
    QFETCH(QByteArray, ini);
    QFETCH(QString, field);
    QFETCH(QString, expected);
    WarningCatcher catcher;
    const MachineProfile p = loadText(ini);
    QCOMPARE(fieldText(p, field), expected);
    QCOMPARE(catcher.warnings(), QStringList());
    // The other fields keep their defaults.
    QCOMPARE(fieldText(p, field == "Version/Major" ? "Version/Minor" : "Version/Major"),
             field == "Version/Major" ? QStringLiteral("1") : QStringLiteral("6"));
}

void TestMachineProfile::badLines_data()
{
    QTest::addColumn<QByteArray>("badLine");   // from line 3 on, after a [Version] line
    QTest::addColumn<QString>("warning");
    QTest::addColumn<int>("line");
    QTest::newRow("no equals sign") << QByteArray("Build 2600") << "malformed line" << 3;
    QTest::newRow("no key") << QByteArray("=5") << "malformed line" << 3;
    QTest::newRow("unknown key") << QByteArray("Flavour=vanilla") << "unknown key" << 3;
    QTest::newRow("not a number") << QByteArray("Major=six") << "invalid value" << 3;
    QTest::newRow("negative number") << QByteArray("Major=-1") << "invalid value" << 3;
    // 256 is one past the largest value a quint8 product type can hold.
    QTest::newRow("number too large") << QByteArray("ProductType=256") << "invalid value" << 3;
    QTest::newRow("not a switch") << QByteArray("QueryFails=maybe") << "invalid value" << 3;
    QTest::newRow("broken section line") << QByteArray("[System") << "malformed section" << 3;
    QTest::newRow("unknown section") << QByteArray("[Colours]\nMajor=7") << "unknown key" << 4;
    // The bytes contain an equals sign with a key before it, so they count as an unknown key, not
    // a malformed line.
    QTest::newRow("binary junk") << QByteArray("\x01\x02\xff=\xfe") << "unknown key" << 3;
}

// The bad line sits between a valid key and a second [Version] section. That repeated section
// matters: after "[Colours]" or a broken section line, Build=9999 would otherwise not be read as a
// Version key.
void TestMachineProfile::badLines()
{
    QFETCH(QByteArray, badLine);
    QFETCH(QString, warning);
    QFETCH(int, line);
    WarningCatcher catcher;
    const MachineProfile p = loadText("[Version]\nMinor=2\n" + badLine + "\n[Version]\nBuild=9999\n");
    const QStringList warnings = catcher.warnings();
    // Exactly one warning: the bad line must not also spoil the lines after it.
    QCOMPARE(warnings.size(), 1);
    QVERIFY2(warnings.first().contains(QStringLiteral("machine.ini:%1:").arg(line)), qPrintable(warnings.first()));
    QVERIFY2(warnings.first().contains(warning), qPrintable(warnings.first()));
    // The rest still loads; the bad line changed nothing.
    QCOMPARE(p.minorVersion, 2u);
    QCOMPARE(p.buildNumber, 9999u);
    QCOMPARE(p.majorVersion, 6u);
    QCOMPARE(p.productType, quint8(1));
    QCOMPARE(p.versionQueryFails, false);
}

void TestMachineProfile::currentIsCachedUntilReload()
{
    // writeProfile writes machine.ini where MachineRoot::path points; the first current() call
    // then loads and keeps it.
    QVERIFY(writeProfile("[Version]\nBuild=1111\n"));
    const MachineProfile &first = MachineProfile::current();
    QCOMPARE(first.buildNumber, 1111u);
    // Rewritten directly, so only the file changes and nothing tells the profile to reload.
    QFile f(MachineRoot::path() + QLatin1String("/machine.ini"));
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write("[Version]\nBuild=2222\n");
    f.close();
    // Still 1111: current() returns the kept profile without reading the file again.
    QCOMPARE(MachineProfile::current().buildNumber, 1111u);
    MachineProfile::reload();
    QCOMPARE(MachineProfile::current().buildNumber, 2222u);
    // After reload() the reference taken earlier still reads 1111, so reload() does not overwrite
    // the object that reference points to.
    QCOMPARE(first.buildNumber, 1111u);   // an earlier reference stays valid
}

// A QCoreApplication is enough, since nothing here needs a GUI.
QTEST_GUILESS_MAIN(TestMachineProfile)
#include "tst_machineprofile.moc"
