#include "logfile.h"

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

#include <limits>

const char *const LOG_LEVEL_NAMES[6] = {"Trace", "Debug", "Info", "Warning", "Critical", "Fatal"};

namespace {
// Created by the program's entry before any other thread exists, then only read.
LogFile *theLog = nullptr;

// Read, write and execute for user, group and others.
const QFile::Permissions OpenToAll(0x777);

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
        // find no log and are dropped, the header is written directly.
        qInstallMessageHandler(logMessageHandler);
        theLog = new LogFile(name);
    }
    return theLog;
}

LogFile::LogFile(const QString &name)
    : name(name)
    , mutex(new QMutex)
{
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("_yyMMdd_hhmm"));

    const QString dataFolder = WinTools::DataFolder();
    QDir data(dataFolder);
    if (!data.exists(QStringLiteral("log")))
        data.mkdir(QStringLiteral("log"));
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
    file = new QFile(path);
    if (file->open(QIODevice::Append))
        return;
    // The folder is looked at only when the file does not open: a log folder removed
    // during the run is made again.
    const QString folder = QFileInfo(path).absolutePath();
    if (!QDir(folder).exists()) {
        QDir().mkpath(folder);
        QFile::setPermissions(folder, OpenToAll);
        if (file->open(QIODevice::Append))
            return;
    }
    delete file;
    file = nullptr;
}

void LogFile::writeLine(const char *text, const char *prefix)
{
    QMutexLocker locker(mutex);
    openFile();

    while (*text == '\n') {
        if (file)
            file->write("\n", 1);
        ++text;
    }
    if (*text && file) {
        // Texts arrive in the local code page (UTF-8 here) and go back out in it, so
        // that characters beyond ASCII reach the file unchanged.
        const QString line = timeOfDay() + QString::fromLocal8Bit(prefix) + QString::fromLocal8Bit(text);
        file->write(line.toLocal8Bit());
        file->write("\n", 1);
    }

    if (file) {
        file->close();
        delete file;
        file = nullptr;
    }
}

void logMessageHandler(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    LogFile *log = LogFile::instance();
    if (!log)
        return;
    const char *prefix = nullptr;
    switch (type) {
    case QtDebugMsg:
        prefix = "QtDebug\t";
        break;
    case QtWarningMsg:
        prefix = "QtWarning\t";
        break;
    case QtCriticalMsg:
        prefix = "QtCritical\t";
        break;
    case QtFatalMsg:
        prefix = "QtFatal\t";
        break;
    default:
        return;
    }
    log->writeLine(message.toLocal8Bit().constData(), prefix);
}
