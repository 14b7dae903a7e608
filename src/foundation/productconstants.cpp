/*
 * Defines the program-wide constant texts and lists: names of the product, its folders and files,
 * device name tables, package extensions, character sets used on text, and version-dictionary
 * markers. All are namespace-scope objects built during dynamic initialization. Code that runs
 * before main in another translation unit cannot rely on them being constructed yet.
 */
#include "productconstants.h"

// Ends with '?', so the first query parameter is appended with no separator of its own.
const QString TRACKING_URL = QStringLiteral("http://download.veltrane.example/quenlo/tracking/installation?");
// The same text opens DEVICE_CODE_NAMES and PLUGIN_NAMES and fills PRODUCT_FOLDER. Each is a
// separate literal, so changing one leaves the others as they are.
const QString PRODUCT_NAME = QStringLiteral("Quenlo");

// Ten entries, against twelve in SHORT_CODES, DEVICE_CODE_NAMES and PLUGIN_NAMES. A position valid
// in one of those lists needs a bounds check before it is used here.
const QStringList DEVICE_DISPLAY_NAMES = {
    QStringLiteral("Quill Pen"),
    QStringLiteral("Brio Pocket"),
    QStringLiteral("Zephy2 Pocket"),
    QStringLiteral("Drillo"),
    QStringLiteral("Quill Junior"),
    QStringLiteral("Buddo Plush"),
    QStringLiteral("Lapkin Deluxe"),
    QStringLiteral("Zephy Voyager Pocket"),
    QStringLiteral("Tabbit Slate Tablet"),
    QStringLiteral("Talebook Deluxe"),
};

// The first entry names the shell itself and the last is "Unknown". That leaves ten device codes
// between them.
const QStringList SHORT_CODES = {
    QStringLiteral("Shell"),
    QStringLiteral("Quill"),
    QStringLiteral("Brio"),
    QStringLiteral("Zephy2"),
    QStringLiteral("Drillo"),
    QStringLiteral("JrQl"),
    QStringLiteral("Budo"),
    QStringLiteral("Lapk"),
    QStringLiteral("ZphVoy"),
    QStringLiteral("Tabslate"),
    QStringLiteral("Talebook"),
    QStringLiteral("Unknown"),
};

// All entries except the first are lower case. QStringList::contains and indexOf match exactly by
// default, so a lookup must use this casing or ask for Qt::CaseInsensitive.
const QStringList DEVICE_CODE_NAMES = {
    QStringLiteral("Quenlo"),
    QStringLiteral("zibo"),
    QStringLiteral("vorlan"),
    QStringLiteral("zephy"),
    QStringLiteral("drillo"),
    QStringLiteral("quilljr"),
    QStringLiteral("kimber"),
    QStringLiteral("zephyvoyager"),
    QStringLiteral("lapkin"),
    QStringLiteral("talebook"),
    QStringLiteral("tabbit"),
    QStringLiteral("pennix"),
};

// Twelve entries. The first is the bare product name, not a plugin title.
const QStringList PLUGIN_NAMES = {
    QStringLiteral("Quenlo"),
    QStringLiteral("Veltrane Quill Plugin"),
    QStringLiteral("Veltrane Brio Plugin"),
    QStringLiteral("Veltrane Zephy2 Plugin"),
    QStringLiteral("Veltrane Drillo Plugin"),
    QStringLiteral("Veltrane Quill Junior Plugin"),
    QStringLiteral("Veltrane Buddo Plugin"),
    QStringLiteral("Veltrane Zephy Voyager Plugin"),
    QStringLiteral("Veltrane Lapkin Deluxe Plugin"),
    QStringLiteral("Veltrane Talebook Deluxe Plugin"),
    QStringLiteral("Veltrane Tabbit Slate Plugin"),
    QStringLiteral("Veltrane Pennix Plugin"),
};

const QString SINGLE_INSTANCE_ID = QStringLiteral("Dorvic Mini-Installer");

// Nine entries. The second is all digits but is held as text, so a leading zero or a number
// conversion would change what it equals.
const QStringList DEVICE_TYPE_NAMES = {
    QStringLiteral("QLRD"),
    QStringLiteral("482913"),
    QStringLiteral("Quill"),
    QStringLiteral("Brio"),
    QStringLiteral("Zephy"),
    QStringLiteral("Drillo"),
    QStringLiteral("Zephy Voyager"),
    QStringLiteral("TabbitSlate"),
    QStringLiteral("ParentToken"),
};

const QString MAKER_LEGAL_NAME = QStringLiteral("Veltrane, Inc.");
const QString SUPPORT_EMAIL = QStringLiteral("support@veltrane.example");
const QString PRODUCT_FOLDER = QStringLiteral("Quenlo");
const QString UPDATES_FOLDER = QStringLiteral("Updates");
const QString MAIN_EXECUTABLE = QStringLiteral("Quenlo.exe");
// Held as text, and QString equality is case-sensitive, so the lower-case spelling of the same
// digits does not equal it.
const QString INVALID_ID = QStringLiteral("0xFFFFFFFFFFFFFFFF");
// Copies INVALID_ID at static initialization. This works only because both live in this file with
// INVALID_ID defined first, since initialization within one translation unit runs in definition
// order.
const QString INVALID_ID_ALIAS = INVALID_ID;

// Extensions without the leading dot, all lower case.
const QStringList PACKAGE_TYPES = {
    QStringLiteral("vtp"),
    QStringLiteral("vt2"),
    QStringLiteral("vt3"),
};

// Includes the space, the tab and both line-break characters.
const QString PUNCTUATION_CHARS = QStringLiteral("/|\\\"'`~:?;.!@#$%^&* <>(),[]{}+=\n\r\t");
// The same set minus the space. ':' and '?' are swapped in order, which matters only to code that
// uses positions in the string.
const QString PUNCTUATION_CHARS_NO_BLANK = QStringLiteral("/|\\\"'`~?:;.!@#$%^&*<>(),[]{}+=\n\r\t");
// Each character counts on its own, so a "\r\n" pair is two of them.
const QString LINE_BREAK_CHARS = QStringLiteral("\n\r");
// Three ASCII dots rather than the single ellipsis character, so it uses three characters of any
// length budget.
const QString ELLIPSIS = QStringLiteral("...");
const QString INSTALLED_COMPONENTS_FILE = QStringLiteral("InstalledComponents.xml");
const QString LOCAL_DICTIONARY_FILE = QStringLiteral("Quenlo.xml");

// Three sets of twelve: the default set, the '%' set and the 'o' set. The letter case
// is the one the version dictionary uses; the twelfth entries of the '%' and 'o' sets
// are the same component.
const QStringList PRODUCT_GUID_TABLE = {
    // default set
    QStringLiteral("{530ECBD0-6219-4D52-9669-2631F80C032A}"), // main application
    QStringLiteral("{0B81B50C-93e9-4282-B390-3252E52D3E4C}"), // Quill
    QStringLiteral("{AE3E0696-459C-44F4-AA26-26ABE70EEDD9}"), // Zephy2
    QStringLiteral("{543E672E-A3F7-4518-A3C4-3BEA57CEA4FB}"), // Brio
    QStringLiteral("{6D496DC7-FCA2-49aa-9A04-6FF6C076C50B}"), // Drillo
    QStringLiteral("{9DBFFC77-6916-4532-9C5C-03E53D0974C6}"), // Quill Junior
    QStringLiteral("{BCF33BB6-875B-4D10-9CDE-4633A9613F9F}"), // Buddo
    QStringLiteral("{BF4E5F61-1069-44F1-B0DD-06FA92BAB61D}"), // Zephy Voyager
    QStringLiteral("{65376730-1A01-46EE-854E-0b38eb19eacc}"), // Lapkin Deluxe
    QStringLiteral("{A8FDB68D-ADFF-4879-8091-90C28566D391}"), // Talebook Deluxe
    QStringLiteral("{308D00FD-6ad5-4F0C-93DD-8B7817FF10E7}"), // Tabbit Slate
    QStringLiteral("{3B6929EC-7FFD-479F-9FDA-D24879ACDD6A}"),
    // '%' set
    QStringLiteral("{A07192FF-B245-496a-A3A7-724CA035A93A}"), // main application
    QStringLiteral("{5BD8454A-5747-4D7D-91E2-5743FD401405}"), // Quill
    QStringLiteral("{B42FA35E-E9CB-4C59-AB12-86B47BA332BF}"), // Quill Junior
    QStringLiteral("{089359CD-1D67-4B8E-8CA4-4E62FC03A56C}"), // Buddo
    QStringLiteral("{4D5AC2CE-08F9-4C29-9DF5-1854116237AE}"), // Lapkin Deluxe
    QStringLiteral("{0140DDC7-3405-4372-a35c-5B525008FF93}"), // Talebook Deluxe
    QStringLiteral("{4C87A4C7-424D-4DB3-8EF4-51F2A1BFCF04}"), // Tabbit Slate
    QStringLiteral("UNDEFINED"),                              // Zephy2
    QStringLiteral("UNDEFINED"),                              // Brio
    QStringLiteral("UNDEFINED"),                              // Drillo
    QStringLiteral("{DD49C4AF-DA29-46DC-B477-94EE9C89CA14}"), // Zephy Voyager
    QStringLiteral("{3D05869D-44E3-4045-83D7-15ED18059774}"),
    // 'o' set
    QStringLiteral("{2AE44466-10B9-44DB-9C5F-D2B6CEE4DEB6}"), // main application
    QStringLiteral("{B981598D-AFF6-440C-90EF-93F7B4CA851D}"), // Quill
    QStringLiteral("{904c47fb-C7D3-4BAB-B37D-9C7DA9A2F4EC}"), // Quill Junior
    QStringLiteral("{992B2590-192E-4B4B-B37E-B418069DED1C}"), // Buddo
    QStringLiteral("UNDEFINED"),                              // Lapkin Deluxe
    QStringLiteral("UNDEFINED"),                              // Talebook Deluxe
    QStringLiteral("UNDEFINED"),                              // Tabbit Slate
    QStringLiteral("UNDEFINED"),                              // Zephy2
    QStringLiteral("UNDEFINED"),                              // Brio
    QStringLiteral("UNDEFINED"),                              // Drillo
    QStringLiteral("UNDEFINED"),                              // Zephy Voyager
    QStringLiteral("{3D05869D-44E3-4045-83D7-15ED18059774}"),
};

const QString DEBUG_VERSION_DICTIONARY_URL = QStringLiteral("http://build.veltrane.example/PC/pcversiondictionary.xml");
const QString NO_FOLDER = QStringLiteral("NoFolder");
const QString NO_VERSION_DICTIONARY = QStringLiteral("NoVD");
const QString PROD_TEXT = QStringLiteral("Prod");
// A text, not a number, so "-1" or "-1.00" does not equal it.
const QString VERSION_MINUS_ONE_TEXT = QStringLiteral("-1.0");
// The run of six X's is the placeholder that a QTemporaryFile template replaces with unique
// characters.
const QString TEMP_FILE_PATTERN = QStringLiteral("vt_XXXXXX.tmp");
const QString ALL_FILES_FILTER = QStringLiteral("*.*");
const QString TEMP_FOLDER_NAME = QStringLiteral("Veltrane");
// logfile.cpp builds its folder path from its own "/log" literal, so changing this constant alone
// does not move the log.
const QString LOG_FOLDER_NAME = QStringLiteral("log");
