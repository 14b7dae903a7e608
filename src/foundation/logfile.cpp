#include "logfile.h"

#include "checkedfilewriter.h"
#include "logcategories.h"
#include "productfolders.h"
#include "wintools.h"

#include <QCoreApplication>
#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>
#include <QTime>
#include <QVector>

#include <cstdio>
#include <limits>

const char *const LOG_LEVEL_NAMES[6] = {"Trace", "Debug", "Info", "Warning", "Critical", "Fatal"};

namespace {
// Created by the program's entry before any other thread exists, then only read.
LogFile *theLog = nullptr;

// Messages issued while the log is being made (reading the machine profile and the
// registry to find the data folder, for one) find no log yet: they are kept here and
// written once the header is out.
struct KeptMessage {
    QtMsgType type;
    QByteArray text;
};
QMutex keptMutex;
bool keeping = false;
QVector<KeptMessage> kept;

const char *prefixOf(QtMsgType type)
{
    switch (type) {
    case QtDebugMsg:
        return "QtDebug\t";
    case QtWarningMsg:
        return "QtWarning\t";
    case QtCriticalMsg:
        return "QtCritical\t";
    case QtFatalMsg:
        return "QtFatal\t";
    default:
        return nullptr;
    }
}

// The local time of day now, as QTime::currentTime gives it, in the form
// "hh:mm:ss:zzz ". Qt looks the time zone up on every local-time call, which costs more
// than writing a line; the zone's offset is taken once per second of the clock instead
// (offsets change only at whole seconds). Called under the log's mutex.
QString timeOfDay()
{
    static qint64 offsetSecond = std::numeric_limits<qint64>::min();
    static qint64 offsetMs = 0;
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    const qint64 second = now >= 0 ? now / 1000 : (now - 999) / 1000;
    if (second != offsetSecond) {
        offsetSecond = second;
        offsetMs = qint64(QDateTime::fromMSecsSinceEpoch(second * 1000).offsetFromUtc()) * 1000;
    }
    const qint64 msOfDay = ((now + offsetMs) % 86400000 + 86400000) % 86400000;
    return QTime::fromMSecsSinceStartOfDay(int(msOfDay)).toString(QStringLiteral("hh:mm:ss:zzz "));
}
}

LogFile *LogFile::instance(const QString &name)
{
    if (!theLog && !name.isEmpty()) {
        // The handler goes in first; messages issued while the log is being built
        // are kept and follow the header, which is written directly.
        {
            QMutexLocker locker(&keptMutex);
            keeping = true;
        }
        qInstallMessageHandler(logMessageHandler);
        LogFile *log = new LogFile(name);
        QVector<KeptMessage> messages;
        {
            QMutexLocker locker(&keptMutex);
            keeping = false;
            messages.swap(kept);
            theLog = log;
        }
        for (const KeptMessage &message : qAsConst(messages))
            log->writeLine(message.text.constData(), prefixOf(message.type));
    }
    return theLog;
}

LogFile::LogFile(const QString &name)
    : name(name)
    , mutex(new QMutex)
{
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("_yyMMdd_hhmm"));

    // The log folder is open to all users: the log goes there only when the folder and
    // those above it can be trusted (see OpenFolder); what was set aside is logged.
    const QString dataFolder = WinTools::DataFolder();
    folderUsable = ensureFolder(dataFolder + QStringLiteral("/log"));
    path = dataFolder + QStringLiteral("/log/") + name + stamp + QStringLiteral(".log");

    // The date runs straight into the time: the date is the prefix, the time the text.
    writeLine(QTime::currentTime().toString(Qt::TextDate).toLocal8Bit().constData(),
              QDate::currentDate().toString(Qt::TextDate).toLocal8Bit().constData());
    writeLine(QDir::currentPath().toLocal8Bit().constData(), "Working folder: ");
    if (QDir::current() != QDir(QCoreApplication::applicationDirPath())) {
        QDir::setCurrent(QCoreApplication::applicationDirPath());
        writeLine(QDir::currentPath().toLocal8Bit().constData(), "New working folder: ");
    }
    writeLine(LOG_LEVEL_NAMES[PROCESS_LOG_LEVEL], "Log Level = ");
    writeLine("EndUser Mode", "BuildType :");
}

LogFile::~LogFile()
{
    mutex->lock();
    if (file) {
        file->close();
        delete file;
        file = nullptr;
    }
    if (theLog == this)
        theLog = nullptr;
    mutex->unlock();
    delete mutex;
}

void LogFile::openFile()
{
    if (file)
        return;
    QString reason;
    if (!folderUsable) {
        tellTrouble(QStringLiteral("Its folder cannot be trusted"));
        return;
    }
    // The log folder is open to all users: the file is never opened through a link (a
    // link at its name is replaced by the file), and one that is not this user's own
    // is not written.
    file = new QFile(path);
    if (CheckedFileWriter::openForAppend(file, QIODevice::NotOpen, &reason))
        return;
    // The folder is looked at only when the file does not open: a log folder removed
    // during the run is made again, as every open folder is made. Its notes cannot go
    // through the log's own lines here (its lock is held): they are written once the
    // file is open.
    const QString folder = QFileInfo(path).absolutePath();
    if (!QFileInfo::exists(folder)) {
        QStringList notes;
        const OpenFolder::Status status =
            OpenFolder::ensure(QFileInfo(folder).absolutePath(), QFileInfo(folder).fileName(), OpenFolder::MakeMissing,
                               &notes);
        if ((status == OpenFolder::Made || status == OpenFolder::Ready)
            && CheckedFileWriter::openForAppend(file, QIODevice::NotOpen, &reason)) {
            const QString &category = LogCategories::instance()->key(LogCategories::Util);
            for (const QString &note : qAsConst(notes))
                writeText(formatCategoryLine(category, note, false).toLocal8Bit().constData(), "QtCritical\t");
            return;
        }
    }
    delete file;
    file = nullptr;
    tellTrouble(reason);
}

// The log cannot tell of its own trouble: the first line it loses is told on the
// standard error, once a run.
void LogFile::tellTrouble(const QString &reason)
{
    if (troubleTold)
        return;
    troubleTold = true;
    fprintf(stderr, "The log file %s cannot be written: %s\n", QDir::toNativeSeparators(path).toLocal8Bit().constData(),
            reason.toLocal8Bit().constData());
    fflush(stderr);
}

void LogFile::writeLine(const char *text, const char *prefix)
{
    QMutexLocker locker(mutex);
    openFile();
    const bool written = writeText(text, prefix);
    if (file) {
        // The line is in the file once its flush succeeded (a full disk refuses it there).
        if (!file->flush() || !written)
            tellTrouble(file->errorString());
        file->close();
        delete file;
        file = nullptr;
    }
}

bool LogFile::writeText(const char *text, const char *prefix)
{
    bool written = true;
    while (*text == '\n') {
        if (file)
            written = file->write("\n", 1) == 1 && written;
        ++text;
    }
    if (*text && file) {
        // Texts arrive in the local code page (UTF-8 here) and go back out in it, so
        // that characters beyond ASCII reach the file unchanged.
        const QString line = timeOfDay() + QString::fromLocal8Bit(prefix) + QString::fromLocal8Bit(text);
        const QByteArray bytes = line.toLocal8Bit() + '\n';
        written = file->write(bytes) == bytes.size() && written;
    }
    return written;
}

void logMessageHandler(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    const char *prefix = prefixOf(type);
    if (!prefix)
        return;
    LogFile *log = LogFile::instance();
    if (!log) {
        QMutexLocker locker(&keptMutex);
        if (keeping) {
            kept.append({type, message.toLocal8Bit()});
            return;
        }
        log = theLog; // the log may have been finished meanwhile
        if (!log)
            return;
    }
    log->writeLine(message.toLocal8Bit().constData(), prefix);
}
