/*
 * Tests the log file: one instance made by name in initTestCase as <name>_yyMMdd_hhmm.log in the
 * data folder's log folder, its header, how each message type is written and stamped, whole lines
 * under threads, the folder made again after deletion, two runs in one minute sharing a file,
 * files planted under the foretold name, and profile warnings written during setup. The slots
 * share logPath and run in order; each one measures only what it appended by reading from the
 * file's earlier size. Runs of a fresh process go through runHelper and the foundation helper.
 */
#include "logfile.h"
#include "testmachine.h"
#include "wintools.h"

#include <QRegularExpression>
#include <QThread>
#include <QtTest>

#include <unistd.h>

namespace {
// A time stamp as the start of a line: 12 characters and a space, which is why lines are cut with
// mid(13).
const char *const Stamp = "^\\d\\d:\\d\\d:\\d\\d:\\d\\d\\d ";

QString logFolder()
{
    return WinTools::DataFolder() + QStringLiteral("/log");
}

// Log files of one name for any minute.
QStringList logFiles(const QString &name)
{
    return QDir(logFolder()).entryList({name + QStringLiteral("_*.log")}, QDir::Files);
}

// An unreadable file gives a marker, not empty bytes, so rows that expect no gain cannot pass by a
// read failure.
QByteArray readFrom(const QString &path, qint64 offset)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || !file.seek(offset))
        return QByteArray("<unreadable>");
    return file.readAll();
}
}

class TestLogFile : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void header();
    void messages_data();
    void messages();
    void stampIsLocalTime();
    void laterNameIgnored();
    void linesOfThreadsStayWhole();
    void deletedFolderMadeAgain();
    void runsInOneMinuteShareAFile();
    void plantedFilesNotWrittenThrough_data();
    void plantedFilesNotWrittenThrough();
    void messagesWhileMakingTheLogFollowHeader();

private:
    QString logPath;
    QString startFolder;
};

void TestLogFile::initTestCase()
{
    // A zone five and a half hours east of UTC, so that a stamp in UTC or with the
    // offset taken the wrong way shows.
    qputenv("TZ", "XST-5:30");
    // Neither a call with no name nor one with an empty name makes a log, and no log folder
    // appears.
    QVERIFY(!LogFile::instance());
    QVERIFY(!LogFile::instance(QString()));
    QVERIFY(!QFileInfo::exists(logFolder()));

    // Start from a folder other than the program's.
    startFolder = QDir::tempPath() + "/start";
    QVERIFY(QDir().mkpath(startFolder));
    QVERIFY(QDir::setCurrent(startFolder));
    // Read back from the process, so the comparison in header uses the same spelling of the path
    // the log writes.
    startFolder = QDir::currentPath();

    // The minute is read before the log is made; if it turns in between, the name is checked
    // against the later minute.
    const QString minute = QDateTime::currentDateTime().toString("_yyMMdd_hhmm");
    QVERIFY(LogFile::instance("Unit"));
    const QStringList files = logFiles("Unit");
    QCOMPARE(files.size(), 1);
    if (files.first() != "Unit" + minute + ".log") // the minute may just have turned
        QCOMPARE(files.first(), "Unit" + QDateTime::currentDateTime().toString("_yyMMdd_hhmm") + ".log");
    logPath = logFolder() + '/' + files.first();
}

void TestLogFile::header()
{
    // Five stamped lines and an empty one: the date, the starting folder, the program folder it
    // moved to, the level and the build type.
    const QStringList lines = QString::fromLocal8Bit(readFrom(logPath, 0)).split('\n');
    QVERIFY2(lines.size() >= 6, qPrintable(lines.join('|')));
    QVERIFY2(QRegularExpression(QString(Stamp) + "\\w{3} \\w{3} \\d{1,2} \\d{4}\\d\\d:\\d\\d:\\d\\d$")
                     .match(lines.at(0)).hasMatch(),
             qPrintable(lines.at(0)));
    QCOMPARE(lines.at(1).mid(13), "Working folder: " + startFolder);
    QCOMPARE(lines.at(2).mid(13), "New working folder: " + QCoreApplication::applicationDirPath());
    QCOMPARE(lines.at(3).mid(13), QString("Log Level = Info"));
    QCOMPARE(lines.at(4).mid(13), QString("BuildType :EndUser Mode"));
    QCOMPARE(lines.at(5), QString());
    for (int i = 0; i < 5; ++i)
        QVERIFY2(QRegularExpression(Stamp).match(lines.at(i)).hasMatch(), qPrintable(lines.at(i)));
    // Making the log changed the current folder to the program's, as the "New working folder" line
    // reports.
    QCOMPARE(QDir::current(), QDir(QCoreApplication::applicationDirPath()));
}

void TestLogFile::messages_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("message");
    // What the file gains; "@" stands for a time stamp.
    QTest::addColumn<QString>("expected");

    // Line feeds at the start of a message are written before the stamp, and a trailing one after
    // the line's own line feed; a message that is only a line feed, an empty message and qInfo get
    // no stamped line.
    QTest::newRow("leading line feeds") << int(QtWarningMsg) << "\n\nabc" << "\n\n@QtWarning\tabc\n";
    QTest::newRow("trailing line feed") << int(QtWarningMsg) << "abc\n" << "@QtWarning\tabc\n\n";
    QTest::newRow("only a line feed") << int(QtWarningMsg) << "\n" << "\n";
    QTest::newRow("empty") << int(QtWarningMsg) << "" << "";
    QTest::newRow("per cent kept") << int(QtDebugMsg) << "50% done %1" << "@QtDebug\t50% done %1\n";
    QTest::newRow("inner line feed") << int(QtCriticalMsg) << "a\nb" << "@QtCritical\ta\nb\n";
    QTest::newRow("info dropped") << int(QtInfoMsg) << "not written" << "";
    QTest::newRow("non-ASCII text") << int(QtWarningMsg) << QString::fromUtf8("Grüße €") << QString::fromUtf8("@QtWarning\tGrüße €\n");
}

void TestLogFile::messages()
{
    QFETCH(int, type);
    QFETCH(QString, message);
    QFETCH(QString, expected);

    const qint64 before = QFileInfo(logPath).size();
    const QByteArray text = message.toUtf8();
    switch (type) {
    case QtDebugMsg: qDebug("%s", text.constData()); break;
    case QtWarningMsg: qWarning("%s", text.constData()); break;
    case QtCriticalMsg: qCritical("%s", text.constData()); break;
    case QtInfoMsg: qInfo("%s", text.constData()); break;
    }
    const QString gained = QString::fromUtf8(readFrom(logPath, before));
    // Each "@" splits the expected text; the pieces are escaped and joined with the stamp pattern,
    // and the anchors forbid anything else in the gain.
    QStringList pieces = expected.split('@');
    for (QString &piece : pieces)
        piece = QRegularExpression::escape(piece);
    const QString pattern = "^" + pieces.join("\\d\\d:\\d\\d:\\d\\d:\\d\\d\\d ") + "$";
    QVERIFY2(QRegularExpression(pattern).match(gained).hasMatch(), qPrintable(gained));
}

// The stamp is the local time of the writing, as QTime::currentTime gives it.
void TestLogFile::stampIsLocalTime()
{
    // 19800 seconds: the zone set in initTestCase is in force.
    QCOMPARE(QDateTime::currentDateTime().offsetFromUtc(), 5 * 3600 + 30 * 60);
    for (int i = 0; i < 3; ++i) {
        const qint64 offset = QFileInfo(logPath).size();
        const QTime before = QTime::currentTime();
        qWarning("stamp %d", i);
        const QTime after = QTime::currentTime();
        const QString line = QString::fromUtf8(readFrom(logPath, offset));
        // The first 12 characters are the stamp, parsed with the same layout.
        const QTime stamp = QTime::fromString(line.left(12), QStringLiteral("hh:mm:ss:zzz"));
        QVERIFY2(stamp.isValid(), qPrintable(line));
        // Around midnight the day may turn between the two readings.
        QVERIFY2(before <= after ? before <= stamp && stamp <= after : before <= stamp || stamp <= after,
                 qPrintable(before.toString("hh:mm:ss:zzz ") + line + after.toString(" hh:mm:ss:zzz")));
        // The 400 ms pause spreads the three checks over different times.
        QTest::qWait(400);
    }
}

void TestLogFile::laterNameIgnored()
{
    LogFile *log = LogFile::instance();
    // A second name returns the same instance, makes no file of its own, and the message goes to
    // the first log.
    QCOMPARE(LogFile::instance("Other"), log);
    qWarning("after another name");
    QVERIFY(logFiles("Other").isEmpty());
    QVERIFY(readFrom(logPath, 0).endsWith("QtWarning\tafter another name\n"));
}

void TestLogFile::linesOfThreadsStayWhole()
{
    const qint64 before = QFileInfo(logPath).size();
    const int threadCount = 4;
    const int linesEach = 200;
    QList<QThread *> threads;
    for (int t = 0; t < threadCount; ++t) {
        // Four threads write 200 lines each; a line split or mixed with another fails the
        // whole-line pattern, and the count must be exactly 800.
        threads.append(QThread::create([t] {
            for (int i = 0; i < linesEach; ++i)
                qWarning("thread %d line %d %s", t, i, "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx");
        }));
        threads.last()->start();
    }
    for (QThread *thread : threads) {
        QVERIFY(thread->wait(30000));
        delete thread;
    }
    const QStringList lines = QString::fromLatin1(readFrom(logPath, before)).split('\n', Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), threadCount * linesEach);
    const QRegularExpression whole(QString(Stamp) + "QtWarning\tthread \\d line \\d+ x{48}$");
    for (const QString &line : lines)
        QVERIFY2(whole.match(line).hasMatch(), qPrintable(line));
}

void TestLogFile::deletedFolderMadeAgain()
{
    // The folder holding the open log is removed; the next message makes the folder and file again
    // under the same path.
    QVERIFY(QDir(logFolder()).removeRecursively());
    qWarning("after the folder went");
    QVERIFY(QFileInfo::exists(logPath));
    QVERIFY(readFrom(logPath, 0).endsWith("QtWarning\tafter the folder went\n"));
}

void TestLogFile::runsInOneMinuteShareAFile()
{
    // Both runs must fall into one minute.
    if (QTime::currentTime().second() >= 50)
        QTest::qWait((61 - QTime::currentTime().second()) * 1000);

    const QString binFolder = QCoreApplication::applicationDirPath();
    // The helper starts in the program folder, so its header has no "New working folder" line and
    // each run adds 5 lines.
    QCOMPARE(runHelper({"log", "Twice", "first run"}, binFolder), 0);
    QCOMPARE(runHelper({"log", "Twice", "second run"}, binFolder), 0);

    const QStringList files = logFiles("Twice");
    QCOMPARE(files.size(), 1);
    const QStringList lines = QString::fromLocal8Bit(readFrom(logFolder() + '/' + files.first(), 0))
                                      .split('\n', Qt::SkipEmptyParts);
    QStringList withoutStamps;
    for (const QString &line : lines)
        withoutStamps.append(line.mid(13));
    // Two runs of 5 lines each: date, working folder, level, build type and the message; the date
    // lines are left unchecked.
    QCOMPARE(withoutStamps.size(), 10);
    QCOMPARE(withoutStamps.mid(1, 4), QStringList({"Working folder: " + binFolder, "Log Level = Info",
                                                  "BuildType :EndUser Mode", "QtWarning\tfirst run"}));
    QCOMPARE(withoutStamps.mid(6, 4), QStringList({"Working folder: " + binFolder, "Log Level = Info",
                                                  "BuildType :EndUser Mode", "QtWarning\tsecond run"}));
}

void TestLogFile::plantedFilesNotWrittenThrough_data()
{
    QTest::addColumn<QString>("planted");
    QTest::addColumn<QString>("refusal"); // what the run says on its standard error; empty: the file is used

    // A link is replaced by the log itself.
    QTest::newRow("a link to a file outside") << "link" << "";
    QTest::newRow("another user's file") << "foreign" << "The file belongs to another user";
    QTest::newRow("a second name of a file outside") << "second name" << "The file has another name as well";
}

// The log folder is open to all users, and the log's name can be foretold to the minute:
// whatever another user put there is never written through or into.
void TestLogFile::plantedFilesNotWrittenThrough()
{
    QFETCH(QString, planted);
    QFETCH(QString, refusal);

    // The data tag without spaces gives each row its own log name and its own outside file.
    const QString name = QStringLiteral("Planted") + QString::fromLatin1(QTest::currentDataTag()).remove(QLatin1Char(' '));
    const QString outside = QDir::tempPath() + QStringLiteral("/outside-") + name;
    const QByteArray outsideBytes("root's own file\n");
    {
        QFile file(outside);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(outsideBytes) == outsideBytes.size());
    }
    // The names of this minute and the next: the run may start in either.
    QStringList names;
    const QDateTime now = QDateTime::currentDateTime();
    for (const QDateTime &minute : {now, now.addSecs(60)})
        names << logFolder() + '/' + name + minute.toString("_yyMMdd_hhmm") + ".log";
    for (const QString &path : names) {
        const QByteArray native = QFile::encodeName(path);
        if (planted == QLatin1String("link")) {
            // A symbolic link, a hard link made with link(2), or a file given to another owner
            // with chown, which needs root; without it the row is skipped.
            QVERIFY(QFile::link(outside, path));
        } else if (planted == QLatin1String("second name")) {
            QCOMPARE(::link(QFile::encodeName(outside).constData(), native.constData()), 0);
        } else {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly) && file.write("theirs\n") == 7);
            file.close();
            if (::chown(native.constData(), 65534, 65534) != 0)
                QSKIP("files cannot be given to another user here (not root)");
        }
    }

    QByteArray errors;
    QCOMPARE(runHelper({"log", name, "the run's line"}, QCoreApplication::applicationDirPath(), nullptr, &errors), 0);

    // In every row the outside file keeps its bytes.
    QCOMPARE(readFrom(outside, 0), outsideBytes);
    if (refusal.isEmpty()) {
        QStringList written;
        for (const QString &path : names) {
            // The run's minute replaced its link with a real log; the path of the other minute is
            // still a link, so exactly one path counts.
            if (!QFileInfo(path).isSymLink())
                written << path;
        }
        QCOMPARE(written.size(), 1);
        QVERIFY(readFrom(written.first(), 0).endsWith("QtWarning\tthe run's line\n"));
        QVERIFY2(errors.isEmpty(), errors.constData());
    } else {
        // Said once, naming the file of the run's minute.
        bool said = false;
        for (const QString &path : names) {
            // The message must equal the refusal for either minute's path, in full and once.
            said = said || QString::fromLocal8Bit(errors) == "The log file " + path + " cannot be written: " + refusal + '\n';
            // Another owner's file keeps its content; every planted path is removed so later rows
            // and runs start clean.
            if (planted == QLatin1String("foreign"))
                QCOMPARE(readFrom(path, 0), QByteArray("theirs\n"));
            QFile::remove(path);
        }
        QVERIFY2(said, errors.constData());
    }
}

// The machine profile is first read while the log is being made (it finds the data
// folder): its problems are written right after the header, before later lines.
void TestLogFile::messagesWhileMakingTheLogFollowHeader()
{
    QVERIFY(setMachineProfile("[Version]\nMajor=6\nBogus=1\n[System]\nArchitecture=Z80\n"));
    const QString binFolder = QCoreApplication::applicationDirPath();
    const int code = runHelper({"log", "Profile", "after"}, binFolder);
    QVERIFY(setMachineProfile(QString()));
    QCOMPARE(code, 0);

    const QStringList files = logFiles("Profile");
    QCOMPARE(files.size(), 1);
    const QStringList lines = QString::fromLocal8Bit(readFrom(logFolder() + '/' + files.first(), 0))
                                      .split('\n', Qt::SkipEmptyParts);
    for (const QString &line : lines)
        QVERIFY2(QRegularExpression(Stamp).match(line).hasMatch(), qPrintable(line));
    QStringList withoutStamps;
    for (const QString &line : lines)
        withoutStamps.append(line.mid(13));
    const QString ini = MachineRoot::path() + "/machine.ini";
    // After the date line come the header lines, then the two profile warnings with file and line
    // number, and only then the run's own message.
    QCOMPARE(withoutStamps.mid(1),
             QStringList({"Working folder: " + binFolder, "Log Level = Info", "BuildType :EndUser Mode",
                          "QtWarning\t" + ini + ":3: unknown key \"Version/Bogus\" skipped",
                          "QtWarning\t" + ini + ":5: invalid value \"Z80\" for System/Architecture skipped",
                          "QtWarning\tafter"}));
}

QTEST_GUILESS_MAIN(TestLogFile)
#include "tst_logfile.moc"
