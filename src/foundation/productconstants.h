#ifndef PRODUCTCONSTANTS_H
#define PRODUCTCONSTANTS_H

#include <QString>
#include <QStringList>

// The product's fixed texts, one definition each for the whole program. They are built
// before main() runs and never change, so any thread may read them without a lock.
// A group of related texts is a table; its readers pick a row by meaning through the
// row names below, never by an index computed from data.

extern const QString TRACKING_URL;
extern const QString PRODUCT_NAME;

// Display names of the maker's devices (10 rows).
namespace DeviceDisplayRow {
enum Row { Quill, Brio, Zephy2, Drillo, QuillJunior, Buddo, LapkinDeluxe, ZephyVoyager,
           TabbitSlate, TalebookDeluxe };
}
extern const QStringList DEVICE_DISPLAY_NAMES;

// Short codes sent with the installation tracking request (12 rows).
namespace ShortCodeRow {
enum Row { Shell, Quill, Brio, Zephy2, Drillo, QuillJunior, Buddo, Lapkin, ZephyVoyager,
           TabbitSlate, Talebook, Unknown };
}
extern const QStringList SHORT_CODES;

// Code names of the main application and the devices (12 rows).
namespace DeviceCodeRow {
enum Row { Shell, Quill, Brio, Zephy2, Drillo, QuillJunior, Buddo, ZephyVoyager,
           LapkinDeluxe, TalebookDeluxe, TabbitSlate, Pennix };
}
extern const QStringList DEVICE_CODE_NAMES;

// Names under which the main application and the plug-ins register as installed
// products (12 rows, same device order as DEVICE_CODE_NAMES).
namespace PluginRow {
enum Row { Shell, Quill, Brio, Zephy2, Drillo, QuillJunior, Buddo, ZephyVoyager,
           LapkinDeluxe, TalebookDeluxe, TabbitSlate, Pennix };
}
extern const QStringList PLUGIN_NAMES;

extern const QString SINGLE_INSTANCE_ID;

// Device type names (9 rows).
namespace DeviceTypeRow {
enum Row { Qlrd, Numeric, Quill, Brio, Zephy, Drillo, ZephyVoyager, TabbitSlate, ParentToken };
}
extern const QStringList DEVICE_TYPE_NAMES;

extern const QString MAKER_LEGAL_NAME;
// The maker's support address, named in the setup's error messages.
extern const QString SUPPORT_EMAIL;
extern const QString PRODUCT_FOLDER;
extern const QString UPDATES_FOLDER;
extern const QString MAIN_EXECUTABLE;
extern const QString INVALID_ID;
extern const QString INVALID_ID_ALIAS;

// Package file types (3 rows).
namespace PackageTypeRow {
enum Row { Vtp, Vt2, Vt3 };
}
extern const QStringList PACKAGE_TYPES;

extern const QString PUNCTUATION_CHARS;
extern const QString PUNCTUATION_CHARS_NO_BLANK;
extern const QString LINE_BREAK_CHARS;
extern const QString ELLIPSIS;
extern const QString INSTALLED_COMPONENTS_FILE;
extern const QString LOCAL_DICTIONARY_FILE;

// Component GUIDs: three sets of twelve (default, '%', 'o'), each a GUID in registry
// form or "UNDEFINED". Read through ProductGuids.
extern const QStringList PRODUCT_GUID_TABLE;

extern const QString DEBUG_VERSION_DICTIONARY_URL;
extern const QString NO_FOLDER;
extern const QString NO_VERSION_DICTIONARY;
extern const QString PROD_TEXT;
extern const QString VERSION_MINUS_ONE_TEXT;
extern const QString TEMP_FILE_PATTERN;
extern const QString ALL_FILES_FILTER;
extern const QString TEMP_FOLDER_NAME;
extern const QString LOG_FOLDER_NAME;

#endif // PRODUCTCONSTANTS_H
