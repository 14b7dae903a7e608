/*
 * Maps each log category to its settings key and writes lines tagged with that category through
 * Qt's message functions. LogCategories builds its key list once from CategoryNames, whose order
 * must match the Category enum so that key() returns the right name. formatCategoryLine reads the
 * category's switch in DebugSettings under a mutex, then pads the name and replaces '%'.
 * logCategory and logCategoryCritical pass the line to qWarning or qCritical, which LogFile's
 * message handler writes to the log once it is installed. The F forms first format the text
 * printf-style into a fixed buffer.
 */
#include "logcategories.h"

#include "debugsettings.h"
#include "logfile.h"

#include <QMutex>
#include <QMutexLocker>

#include <cstdarg>
#include <cstdio>

namespace {
// Indexed by Category, so entry n must be the name of enum value n. Any entries left out at the
// end stay null and give empty keys.
const char *const CategoryNames[LogCategories::CategoryCount] = {
    "Browser", "Cookie", "Drillo", "Kestrine", "TabbitSlate", "Pennix", "DrilloParse", "Database",
    "DatabaseLock", "DeviceComm", "DeviceTab", "DeviceMgmt", "Brio", "JavaScript", "Flash", "Zephy",
    "Monitor", "Package", "QuillFamily", "Quill", "QuillJr", "ScanFolder", "Kimber", "Lapkin",
    "TalebookDeluxe", "Shell", "NetworkSupport", "GoogleAnalytics", "Thread", "Updates", "Util", "Web",
    "MacCore", "QuillJrMp3", "DRM", "DRMLock", "DevInventoryMgr", "PkgInvMgr", "PTerm",
    nullptr,
    "DFTP", "ToyVariables", "VtToy", "DownloadMgr", "Unspecified",
};

// Names shorter than this are padded to it. A longer name, such as a 14-letter one, gets no blanks
// and pushes "-- " to the right.
const int NameWidth = 11;
const int FormatBufferSize = 8192;
const int FormattedMax = 8190;

// QSettings objects are reentrant, not thread-safe; the category calls come from the
// GUI thread and the download engine's thread and share the one settings object.
QMutex settingsMutex;

// The formatted text is read in the local code page, in which the log writes it again.
QString formatted(const char *format, va_list args)
{
    char buffer[FormatBufferSize];
    vsnprintf(buffer, sizeof buffer, format, args);
    // Index 8190 caps the text at 8190 bytes, one below what vsnprintf allows. A multibyte
    // character at the cut may be split.
    buffer[FormattedMax] = '\0';
    return QString::fromLocal8Bit(buffer);
}
}

QSharedPointer<LogCategories> LogCategories::instance()
{
    // Created on the first call and shared by every later caller. The table is never rebuilt.
    static QSharedPointer<LogCategories> table(new LogCategories);
    return table;
}

LogCategories::LogCategories()
{
    // The null slot gives NoCategory an empty key, so its lines skip the switch check and carry
    // the bare text.
    for (const char *name : CategoryNames)
        keys.append(name ? QStringLiteral("Logging/") + QLatin1String(name) : QString(""));
}

const QString &LogCategories::key(Category category) const
{
    // An index outside 0..CategoryCount-1 trips QList's debug assertion.
    return keys.at(category);
}

QString formatCategoryLine(const QString &category, const QString &text, bool checkSwitch)
{
    // An empty key has no switch (and QSettings would warn about it).
    if (checkSwitch && !category.isEmpty()) {
        QMutexLocker locker(&settingsMutex);
        // A missing key defaults to true, so a category is on unless the settings say false.
        if (!DebugSettings::instance()->value(category, true).toBool())
            return QString();
    }
    // Field 1 between slashes, so "Logging/Util" gives "Util". A key without a '/' gives an empty
    // name.
    const QString name = category.section(QLatin1Char('/'), 1, 1);
    QString line;
    if (name.isEmpty())
        line = text;
    else
        line = QStringLiteral("%1%2-- %3").arg(name, QString(qMax(0, NameWidth - name.size()), QLatin1Char(' ')), text);
    line.replace(QLatin1Char('%'), QLatin1Char('^'));
    return line;
}

void logCategory(const QString &category, const QString &text)
{
    const QString line = formatCategoryLine(category, text, true);
    // An empty line means the category is switched off, or the text was empty in an unnamed
    // category; either way nothing is written.
    if (!line.isEmpty())
        qWarning("%s", line.toLocal8Bit().constData());
}

void logCategoryCritical(const QString &category, const QString &text)
{
    const QString line = formatCategoryLine(category, text, false);
    if (!line.isEmpty())
        qCritical("%s", line.toLocal8Bit().constData());
}

void logCategoryF(const QString &category, const char *format, ...)
{
    // PROCESS_LOG_LEVEL is LogInfo, so this never returns as built. Raising it to LogWarning or
    // above would drop every logCategoryF call before any formatting.
    if (PROCESS_LOG_LEVEL >= LogWarning)
        return;
    va_list args;
    va_start(args, format);
    const QString text = formatted(format, args);
    va_end(args);
    logCategory(category, text);
}

void logCategoryCriticalF(const QString &category, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    const QString text = formatted(format, args);
    va_end(args);
    // No level check and no switch check, unlike logCategoryF.
    logCategoryCritical(category, text);
}
