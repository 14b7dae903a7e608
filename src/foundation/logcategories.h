#ifndef LOGCATEGORIES_H
#define LOGCATEGORIES_H

#include <QSharedPointer>
#include <QString>
#include <QStringList>

// The keys of the log categories, each "Logging/" + the category's name. The table is
// created on first use (on the GUI thread, before other threads exist) and only read.
class LogCategories
{
public:
    enum Category {
        Browser, Cookie, Drillo, Kestrine, TabbitSlate, Pennix, DrilloParse, Database,
        DatabaseLock, DeviceComm, DeviceTab, DeviceMgmt, Brio, JavaScript, Flash, Zephy,
        Monitor, Package, QuillFamily, Quill, QuillJr, ScanFolder, Kimber, Lapkin,
        TalebookDeluxe, Shell, NetworkSupport, GoogleAnalytics, Thread, Updates, Util, Web,
        MacCore, QuillJrMp3, DRM, DRMLock, DevInventoryMgr, PkgInvMgr, PTerm,
        NoCategory, // the empty key
        DFTP, ToyVariables, VtToy, DownloadMgr, Unspecified,
        CategoryCount
    };

    static QSharedPointer<LogCategories> instance();

    // The key of a category, e.g. "Logging/Util" for Util.
    const QString &key(Category category) const;

private:
    LogCategories();

    QStringList keys;
};

// The log line of a category: its name padded with blanks to 11 characters, "-- " and
// the text (the text alone when the key has no name), every "%" replaced by "^". Empty
// when checkSwitch is set and the settings switch the category off.
QString formatCategoryLine(const QString &category, const QString &text, bool checkSwitch);

// Warning-level line, dropped when "Logging/<name>" reads false in the debug settings.
void logCategory(const QString &category, const QString &text);
// Critical line, always written.
void logCategoryCritical(const QString &category, const QString &text);
// printf-style forms; the formatted text is cut at 8190 characters.
void logCategoryF(const QString &category, const char *format, ...)
#if defined(Q_CC_GNU) || defined(Q_CC_CLANG)
    __attribute__((format(printf, 2, 3)))
#endif
    ;
void logCategoryCriticalF(const QString &category, const char *format, ...)
#if defined(Q_CC_GNU) || defined(Q_CC_CLANG)
    __attribute__((format(printf, 2, 3)))
#endif
    ;

#endif // LOGCATEGORIES_H
