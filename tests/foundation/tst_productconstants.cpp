/*
 * Checks the product constants against fixed expected values. texts_data lists one row per single
 * text constant, and texts compares each row. groups compares whole string lists. punctuation
 * checks the two punctuation sets and how they relate to each other. guidTable checks the shape of
 * the GUID table without pinning any GUID's value: its size, the form of each entry, how many
 * entries each set defines and how many are distinct.
 */
#include "productconstants.h"

#include <QRegularExpression>
#include <QSet>
#include <QtTest>

class TestProductConstants : public QObject
{
    Q_OBJECT

private slots:
    void texts_data();
    void texts();
    void groups();
    void punctuation();
    void guidTable();
};

// Each row pairs a constant with its expected text. texts runs once per row, so a mismatch reports
// the row's name.
void TestProductConstants::texts_data()
{
    QTest::addColumn<QString>("actual");
    QTest::addColumn<QString>("expected");

    QTest::newRow("product name") << PRODUCT_NAME << "Quenlo";
    QTest::newRow("single instance id") << SINGLE_INSTANCE_ID << "Dorvic Mini-Installer";
    QTest::newRow("product folder") << PRODUCT_FOLDER << "Quenlo";
    QTest::newRow("updates folder") << UPDATES_FOLDER << "Updates";
    QTest::newRow("main executable") << MAIN_EXECUTABLE << "Quenlo.exe";
    // Both names must carry the same text: the all-ones 64-bit value written in hexadecimal.
    QTest::newRow("invalid id") << INVALID_ID << "0xFFFFFFFFFFFFFFFF";
    QTest::newRow("invalid id alias") << INVALID_ID_ALIAS << "0xFFFFFFFFFFFFFFFF";
    // The comparison is exact, so line feed must come before carriage return.
    QTest::newRow("line breaks") << LINE_BREAK_CHARS << "\n\r";
    QTest::newRow("ellipsis") << ELLIPSIS << "...";
    QTest::newRow("installed components") << INSTALLED_COMPONENTS_FILE << "InstalledComponents.xml";
    QTest::newRow("local dictionary") << LOCAL_DICTIONARY_FILE << "Quenlo.xml";
    QTest::newRow("no folder") << NO_FOLDER << "NoFolder";
    QTest::newRow("no dictionary") << NO_VERSION_DICTIONARY << "NoVD";
    QTest::newRow("prod") << PROD_TEXT << "Prod";
    QTest::newRow("version minus one") << VERSION_MINUS_ONE_TEXT << "-1.0";
    QTest::newRow("temp file pattern") << TEMP_FILE_PATTERN << "vt_XXXXXX.tmp";
    QTest::newRow("all files") << ALL_FILES_FILTER << "*.*";
    QTest::newRow("temp folder") << TEMP_FOLDER_NAME << "Veltrane";
    QTest::newRow("log folder") << LOG_FOLDER_NAME << "log";
    QTest::newRow("tracking url") << TRACKING_URL << "http://download.veltrane.example/quenlo/tracking/installation?";
    QTest::newRow("debug dictionary url") << DEBUG_VERSION_DICTIONARY_URL
                                          << "http://build.veltrane.example/PC/pcversiondictionary.xml";
    // These rows read entries through the row enums, so they pin each enum value to a position in
    // the lists checked by groups. DeviceCodeRow::Shell and PluginRow::Shell must be 0,
    // PluginRow::TabbitSlate 10, ShortCodeRow::TabbitSlate 9, ShortCodeRow::Unknown 11 and
    // DeviceTypeRow::Numeric 1.
    QTest::newRow("product name from code names") << DEVICE_CODE_NAMES.at(DeviceCodeRow::Shell) << "Quenlo";
    QTest::newRow("product name from plug-in names") << PLUGIN_NAMES.at(PluginRow::Shell) << "Quenlo";
    QTest::newRow("tabbit plug-in") << PLUGIN_NAMES.at(PluginRow::TabbitSlate) << "Veltrane Tabbit Slate Plugin";
    QTest::newRow("tabbit short code") << SHORT_CODES.at(ShortCodeRow::TabbitSlate) << "Tabslate";
    QTest::newRow("unknown short code") << SHORT_CODES.at(ShortCodeRow::Unknown) << "Unknown";
    QTest::newRow("numeric device type") << DEVICE_TYPE_NAMES.at(DeviceTypeRow::Numeric) << "482913";
}

void TestProductConstants::texts()
{
    QFETCH(QString, actual);
    QFETCH(QString, expected);
    QCOMPARE(actual, expected);
}

void TestProductConstants::groups()
{
    // Whole lists are compared, so adding, dropping or moving an entry fails here. The lists
    // differ in length (ten display names, twelve short codes, nine type names) and in order, so
    // the same index does not name the same device across them.
    QCOMPARE(DEVICE_DISPLAY_NAMES, QStringList({"Quill Pen", "Brio Pocket", "Zephy2 Pocket", "Drillo",
                                                "Quill Junior", "Buddo Plush", "Lapkin Deluxe",
                                                "Zephy Voyager Pocket", "Tabbit Slate Tablet",
                                                "Talebook Deluxe"}));
    QCOMPARE(SHORT_CODES, QStringList({"Shell", "Quill", "Brio", "Zephy2", "Drillo", "JrQl", "Budo", "Lapk",
                                       "ZphVoy", "Tabslate", "Talebook", "Unknown"}));
    QCOMPARE(DEVICE_CODE_NAMES, QStringList({"Quenlo", "zibo", "vorlan", "zephy", "drillo", "quilljr", "kimber",
                                             "zephyvoyager", "lapkin", "talebook", "tabbit", "pennix"}));
    QCOMPARE(PLUGIN_NAMES, QStringList({"Quenlo", "Veltrane Quill Plugin", "Veltrane Brio Plugin",
                                        "Veltrane Zephy2 Plugin", "Veltrane Drillo Plugin",
                                        "Veltrane Quill Junior Plugin", "Veltrane Buddo Plugin",
                                        "Veltrane Zephy Voyager Plugin", "Veltrane Lapkin Deluxe Plugin",
                                        "Veltrane Talebook Deluxe Plugin", "Veltrane Tabbit Slate Plugin",
                                        "Veltrane Pennix Plugin"}));
    QCOMPARE(DEVICE_TYPE_NAMES, QStringList({"QLRD", "482913", "Quill", "Brio", "Zephy", "Drillo",
                                             "Zephy Voyager", "TabbitSlate", "ParentToken"}));
    QCOMPARE(PACKAGE_TYPES, QStringList({"vtp", "vt2", "vt3"}));
    // Only non-emptiness is checked; the legal name's text is not pinned.
    QVERIFY(!MAKER_LEGAL_NAME.isEmpty());
}

void TestProductConstants::punctuation()
{
    // The size check guards the escapes in the literal. The backslash and double-quote escapes
    // each count as one character, as do the line feed, carriage return and tab, giving 34.
    QCOMPARE(PUNCTUATION_CHARS.size(), 34);
    QCOMPARE(PUNCTUATION_CHARS, QString("/|\\\"'`~:?;.!@#$%^&* <>(),[]{}+=\n\r\t"));
    // Dropping the blank leaves 33.
    QCOMPARE(PUNCTUATION_CHARS_NO_BLANK.size(), 33);
    QVERIFY(!PUNCTUATION_CHARS_NO_BLANK.contains(' '));
    QVERIFY(PUNCTUATION_CHARS_NO_BLANK.indexOf('?') < PUNCTUATION_CHARS_NO_BLANK.indexOf(':'));
    // The no-blank set is the full set with the space removed and "~:?" reordered to "~?:". This
    // reordering is why the question mark comes before the colon in it.
    QCOMPARE(PUNCTUATION_CHARS_NO_BLANK, QString(PUNCTUATION_CHARS).remove(' ').replace("~:?", "~?:"));
}

void TestProductConstants::guidTable()
{
    // The 36 entries form three sets of 12, with set s at indices 12*s to 12*s+11. "UNDEFINED"
    // fills the slots a set does not define.
    QCOMPARE(PRODUCT_GUID_TABLE.size(), 36);
    const QRegularExpression registryForm(
            "^\\{[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}\\}$");
    // 12 + 9 + 5 gives 26 defined GUIDs. With 25 distinct texts expected, exactly one text occurs
    // twice among them.
    const int guidsPerSet[3] = {12, 9, 5};
    QSet<QString> distinct;
    bool someLowerCase = false;
    for (int set = 0; set < 3; ++set) {
        int guids = 0;
        for (int i = 0; i < 12; ++i) {
            const QString text = PRODUCT_GUID_TABLE.at(set * 12 + i);
            if (text == "UNDEFINED")
                continue;
            QVERIFY2(registryForm.match(text).hasMatch(), qPrintable(text));
            // 38 characters is 32 hex digits, 4 hyphens and 2 braces. This repeats what the
            // pattern already checks, but reports the length on failure.
            QCOMPARE(text.size(), 38);
            ++guids;
            distinct.insert(text);
            // Becomes true once any GUID differs from its upper-case form, so the table must not
            // be all upper case.
            someLowerCase = someLowerCase || text != text.toUpper();
        }
        QCOMPARE(guids, guidsPerSet[set]);
    }
    QCOMPARE(distinct.size(), 25);
    // Index 23 is the last slot of set 1 and index 35 the last slot of set 2; both must hold the
    // same text.
    QCOMPARE(PRODUCT_GUID_TABLE.at(23), PRODUCT_GUID_TABLE.at(35));
    QVERIFY(someLowerCase);
}

// Runs the slots without creating an application object, so the constants are read without one.
QTEST_APPLESS_MAIN(TestProductConstants)
#include "tst_productconstants.moc"
