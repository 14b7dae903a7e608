#ifndef LOGFILE_H
#define LOGFILE_H

#include <QString>
#include <QtGlobal>

class QFile;
class QMutex;

// Levels of the log; the process runs at Info and nothing changes it.
enum LogLevel { LogTrace = 0, LogDebug, LogInfo, LogWarning, LogCritical, LogFatal };
extern const char *const LOG_LEVEL_NAMES[6];
const LogLevel PROCESS_LOG_LEVEL = LogInfo;

// The one log of the process: the data folder's "log" folder, one file per run named
// by the log name and the start minute (runs in the same minute share a file). Every
// line is "hh:mm:ss:zzz " + prefix + text; the file is opened, written and closed for
// each line under a mutex, so lines of different threads never interleave.
class LogFile
{
public:
    // Returns the log. The first call with a non-empty name installs logMessageHandler,
    // creates the log and writes its header (and makes the program's folder current),
    // then the messages issued while it did so; without a log an empty name gives null.
    static LogFile *instance(const QString &name = QString());

    virtual ~LogFile();

    // Appends one entry. Both texts are 8-bit texts in the local code page. Leading
    // line feeds become empty lines; nothing else of an empty text is written.
    void writeLine(const char *text, const char *prefix);

private:
    explicit LogFile(const QString &name);
    void openFile();
    // Writes the entry into the open file (nothing without one); false when a write failed.
    bool writeText(const char *text, const char *prefix);
    void tellTrouble(const QString &reason);

    QString name;
    QString path;
    QFile *file = nullptr;
    QMutex *mutex = nullptr;
    bool folderUsable = false; // the log folder can be trusted (see OpenFolder)
    bool troubleTold = false;
};

// Appends every Qt message to the log with the prefix of its type ("QtDebug\t",
// "QtWarning\t", "QtCritical\t", "QtFatal\t"). While the log is being made the
// messages are kept for it; otherwise it does nothing while there is no log.
void logMessageHandler(QtMsgType type, const QMessageLogContext &context, const QString &message);

#endif // LOGFILE_H
