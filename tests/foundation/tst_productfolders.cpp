#include "productfolders.h"
#include "testmachine.h"
#include "winapi.h"

#include <QtTest>

namespace {
const QFile::Permissions OpenToAll(0x777);
}

class TestProductFolders : public QObject
{
    Q_OBJECT

private slots:
    void firstPathMakesFolders();
    void versionDictionaryUrl_data();
    void versionDictionaryUrl();
    void ensureFolder_data();
    void ensureFolder();
};

// Runs first, on a machine without a data folder.
void TestProductFolders::firstPathMakesFolders()
{
    const QString data = MachineRoot::specialFolder(CSIDL_COMMON_APPDATA) + "/Veltrane/Quenlo";
    QVERIFY(!QFileInfo::exists(data));

    QCOMPARE(installedComponentsFilePath(), data + "/Updates/InstalledComponents.xml");
    QVERIFY(QFileInfo(data + "/Updates").isDir());
    QCOMPARE(QFile::permissions(data + "/Updates") & OpenToAll, OpenToAll);
    QVERIFY(!QFileInfo::exists(data + "/Updates/InstalledComponents.xml"));
    // The data folder is opened to the Users group by cacls, which runs on its own.
    QTRY_COMPARE_WITH_TIMEOUT(QFile::permissions(data) & OpenToAll, OpenToAll, 10000);

    QCOMPARE(localDictionaryFilePath(), data + "/Updates/Quenlo.xml");
    QCOMPARE(updatesFolder(), downloadFolder());
    QCOMPARE(downloadFolder(), data + "/Updates");
    QCOMPARE(installedComponentsFileName(), QString("InstalledComponents.xml"));
    QCOMPARE(localDictionaryFileName(), QString("Quenlo.xml"));
}

void TestProductFolders::versionDictionaryUrl_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("url");

    const QString en = "http://download.veltrane.example/en/pc/pcversiondictionary.xml";
    QTest::newRow("en_US") << "en_US" << en;
    QTest::newRow("en") << "en" << en;
    QTest::newRow("english") << "english" << en;
    QTest::newRow("fr_FR") << "fr_FR" << "http://download2.veltrane.example/quenlo_fr/pc/pcversiondictionary.xml";
    QTest::newRow("es_MX") << "es_MX" << "http://download2.veltrane.example/quenlo_es/pc/pcversiondictionary.xml";
    QTest::newRow("EN_US") << "EN_US" << "pc/pcversiondictionary.xml";
    QTest::newRow("de_DE") << "de_DE" << "pc/pcversiondictionary.xml";
    QTest::newRow("empty") << "" << "pc/pcversiondictionary.xml";
}

void TestProductFolders::versionDictionaryUrl()
{
    QFETCH(QString, locale);
    QFETCH(QString, url);
    QCOMPARE(::versionDictionaryUrl(locale), url);
}

void TestProductFolders::ensureFolder_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("result");
    QTest::addColumn<bool>("madeOpen");

    const QString tmp = QDir::tempPath();
    QTest::newRow("existing folder untouched") << tmp + "/existing" << true << false;
    QTest::newRow("existing file") << tmp + "/existing/file" << true << false;
    QTest::newRow("new nested folder") << tmp + "/new/a/b" << true << true;
    QTest::newRow("below a file") << tmp + "/existing/file/sub" << false << false;
    QTest::newRow("empty path") << QString() << false << false;
}

void TestProductFolders::ensureFolder()
{
    QFETCH(QString, path);
    QFETCH(bool, result);
    QFETCH(bool, madeOpen);

    const QString existing = QDir::tempPath() + "/existing";
    QVERIFY(QDir().mkpath(existing));
    QFile file(existing + "/file");
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    const QFile::Permissions restricted(0x700);
    QVERIFY(QFile::setPermissions(existing, restricted));
    QVERIFY(QFile::setPermissions(existing + "/file", QFile::Permissions(0x600)));

    QCOMPARE(::ensureFolder(path), result);
    QCOMPARE(QFile::permissions(existing) & OpenToAll, restricted);
    QCOMPARE(QFile::permissions(existing + "/file") & OpenToAll, QFile::Permissions(0x600));
    if (madeOpen) {
        QVERIFY(QFileInfo(path).isDir());
        QCOMPARE(QFile::permissions(path) & OpenToAll, OpenToAll);
    }
}

QTEST_GUILESS_MAIN(TestProductFolders)
#include "tst_productfolders.moc"
