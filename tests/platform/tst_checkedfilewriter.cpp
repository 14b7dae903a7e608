// The file writer under everything that writes: a whole file replaced only once it is
// on the disk, appends that never go through a link or into a file of another user.

#include "checkedfilewriter.h"
#include "filesizelimit.h"
#include "unnamedfiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

bool writeAll(const QString &path, const QByteArray &data)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(data) == data.size();
}

mode_t modeOf(const QString &path)
{
    struct stat st;
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 07777 : mode_t(0);
}

const QByteArray OutsideBytes("root's own file\n");

} // namespace

class tst_CheckedFileWriter : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void replace_data();
    void replace();
    void leftoverAtFixedTemporaryName();
    void killedWhileWriting_data();
    void killedWhileWriting();
    void append_data();
    void append();

private:
    // What stands at the name before: nothing, a file, a link to a file outside the
    // folder, a link to nowhere, a folder, another user's file, a second name of the
    // file outside, a pipe. Another user's file needs root, whose test skips without.
    void plant(const QString &before);
    QStringList entries() const;

    QScopedPointer<QTemporaryDir> m_dir;
    QString m_folder;  // the folder written in
    QString m_target;
    QString m_outside; // a file outside it, which nothing may change
};

void tst_CheckedFileWriter::init()
{
    m_dir.reset(new QTemporaryDir);
    QVERIFY(m_dir->isValid());
    m_folder = m_dir->filePath(QStringLiteral("open"));
    QVERIFY(QDir().mkpath(m_folder));
    m_target = m_folder + QStringLiteral("/InstalledComponents.xml");
    m_outside = m_dir->filePath(QStringLiteral("outside"));
    QVERIFY(writeAll(m_outside, OutsideBytes));
}

void tst_CheckedFileWriter::plant(const QString &before)
{
    const QByteArray target = QFile::encodeName(m_target);
    if (before == QLatin1String("file") || before == QLatin1String("another user's file")
        || before == QLatin1String("file open to all")) {
        QVERIFY(writeAll(m_target, "old"));
        QCOMPARE(::chmod(target.constData(), before == QLatin1String("file open to all") ? 0666 : 0640), 0);
    }
    if (before == QLatin1String("another user's file"))
        QCOMPARE(::chown(target.constData(), 65534, 65534), 0);
    if (before == QLatin1String("link"))
        QVERIFY(QFile::link(m_outside, m_target));
    if (before == QLatin1String("dangling link"))
        QVERIFY(QFile::link(m_dir->filePath(QStringLiteral("nowhere")), m_target));
    if (before == QLatin1String("folder"))
        QVERIFY(QDir().mkpath(m_target + QStringLiteral("/inside")));
    if (before == QLatin1String("second name"))
        QCOMPARE(::link(QFile::encodeName(m_outside).constData(), target.constData()), 0);
    if (before == QLatin1String("pipe"))
        QCOMPARE(::mkfifo(target.constData(), 0666), 0);
}

QStringList tst_CheckedFileWriter::entries() const
{
    return QDir(m_folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

void tst_CheckedFileWriter::replace_data()
{
    QTest::addColumn<QString>("before");
    QTest::addColumn<int>("permissions"); // Qt permissions given, or -1
    QTest::addColumn<int>("limit");       // the file size limit, or -1 for none
    QTest::addColumn<bool>("written");
    QTest::addColumn<QByteArray>("after");
    QTest::addColumn<int>("mode");        // expected, or -1 for not looked at

    QTest::newRow("new file") << "nothing" << -1 << -1 << true << QByteArray("new") << -1;
    QTest::newRow("a file replaced keeps its permissions") << "file" << -1 << -1 << true << QByteArray("new") << 0640;
    QTest::newRow("permissions given") << "file" << 0x6666 << -1 << true << QByteArray("new") << 0666;
    QTest::newRow("a link is replaced, not written through") << "link" << -1 << -1 << true << QByteArray("new") << -1;
    QTest::newRow("a link to nowhere is replaced") << "dangling link" << -1 << -1 << true << QByteArray("new") << -1;
    QTest::newRow("full disk: the old file stays") << "file" << -1 << 0 << false << QByteArray("old") << 0640;
    QTest::newRow("full disk: nothing is made") << "nothing" << -1 << 0 << false << QByteArray() << -1;
    QTest::newRow("a folder at the name stays") << "folder" << -1 << -1 << false << QByteArray() << -1;
}

void tst_CheckedFileWriter::replace()
{
    QFETCH(QString, before);
    QFETCH(int, permissions);
    QFETCH(int, limit);
    QFETCH(bool, written);
    QFETCH(QByteArray, after);
    QFETCH(int, mode);

    plant(before);
    const QStringList entriesBefore = entries();
    bool ok = false;
    QString error;
    {
        QScopedPointer<FileSizeLimit> full(limit >= 0 ? new FileSizeLimit(rlim_t(limit)) : nullptr);
        QVERIFY(!full || full->isSet());
        ok = permissions >= 0
            ? CheckedFileWriter::writeFile(m_target, "new", QFileDevice::Permissions(permissions), &error)
            : CheckedFileWriter::writeFile(m_target, "new", &error);
    }

    QCOMPARE(ok, written);
    QCOMPARE(error.isEmpty(), written);
    if (limit >= 0)
        QCOMPARE(error, qt_error_string(EFBIG));
    if (before == QLatin1String("folder")) {
        QVERIFY(QFileInfo(m_target + QStringLiteral("/inside")).isDir());
    } else if (written || before != QLatin1String("nothing")) {
        QVERIFY(QFileInfo(m_target).isFile() && !QFileInfo(m_target).isSymLink());
        QCOMPARE(readAll(m_target), after);
    } else {
        QVERIFY(!QFileInfo::exists(m_target));
    }
    if (mode >= 0)
        QCOMPARE(modeOf(m_target), mode_t(mode));
    QCOMPARE(readAll(m_outside), OutsideBytes);
    QVERIFY(!QFileInfo::exists(m_dir->filePath(QStringLiteral("nowhere"))));
    // No temporary file is left, whatever the end.
    QCOMPARE(entries(), written ? QStringList{QStringLiteral("InstalledComponents.xml")} : entriesBefore);
}

// A fixed temporary name (the registry's, under its lock): whatever a writer that died
// left there goes when the name is needed, also a link, which is never written through.
void tst_CheckedFileWriter::leftoverAtFixedTemporaryName()
{
    QVERIFY(writeAll(m_target, "old")); // the new file cannot take the target's name at once
    const QString temporary = m_target + QStringLiteral(".new");
    QVERIFY(QFile::link(m_outside, temporary));
    CheckedFileWriter writer(m_target, temporary);
    QVERIFY(writer.open());
    QVERIFY(writer.write("new"));
    QVERIFY2(writer.commit(), qPrintable(writer.errorString()));

    QCOMPARE(readAll(m_target), QByteArray("new"));
    QVERIFY(!QFileInfo(temporary).isSymLink() && !QFileInfo::exists(temporary));
    QCOMPARE(readAll(m_outside), OutsideBytes);
}

void tst_CheckedFileWriter::killedWhileWriting_data()
{
    QTest::addColumn<QString>("before");
    QTest::newRow("new file") << "nothing";
    QTest::newRow("a file replaced") << "file";
}

// A writer killed half way through its file (a write past the file size limit ends the
// process as a kill does) leaves the folder as it was: its file had no name yet.
void tst_CheckedFileWriter::killedWhileWriting()
{
    QFETCH(QString, before);
    if (!unnamedFilesIn(m_folder))
        QSKIP("No files without a name here: a killed writer leaves its file under a name of its own");
    plant(before);
    const QStringList entriesBefore = entries();
    const QByteArray data(256 * 1024, 'x');
    const pid_t child = ::fork();
    QVERIFY(child >= 0);
    if (child == 0) {
        const struct rlimit noCore = {0, 0};
        const struct rlimit size = {64 * 1024, 64 * 1024};
        std::signal(SIGXFSZ, SIG_DFL);
        if (::setrlimit(RLIMIT_CORE, &noCore) == 0 && ::setrlimit(RLIMIT_FSIZE, &size) == 0)
            CheckedFileWriter::writeFile(m_target, data);
        ::_exit(0);
    }
    int status = 0;
    QCOMPARE(::waitpid(child, &status, 0), child);
    QVERIFY(WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ);
    QCOMPARE(entries(), entriesBefore);
    if (before == QLatin1String("file"))
        QCOMPARE(readAll(m_target), QByteArray("old"));
}

void tst_CheckedFileWriter::append_data()
{
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("refusal"); // empty when the file is taken
    QTest::addColumn<QByteArray>("after");

    QTest::newRow("new file") << "nothing" << "" << QByteArray("line\n");
    QTest::newRow("own file appended") << "file" << "" << QByteArray("oldline\n");
    // Taken, but no longer open to other users for writing.
    QTest::newRow("own file others may write") << "file open to all" << "" << QByteArray("oldline\n");
    QTest::newRow("a link is replaced by a file") << "link" << "" << QByteArray("line\n");
    QTest::newRow("a link to nowhere is replaced") << "dangling link" << "" << QByteArray("line\n");
    QTest::newRow("another user's file refused") << "another user's file" << "The file belongs to another user"
                                                 << QByteArray("old");
    QTest::newRow("a second name of a file outside refused") << "second name" << "The file has another name as well"
                                                             << OutsideBytes;
    // Without a reader the system refuses a pipe at once, rather than the open waiting for one.
    QTest::newRow("a pipe refused without waiting") << "pipe" << qt_error_string(ENXIO) << QByteArray();
}

void tst_CheckedFileWriter::append()
{
    QFETCH(QString, before);
    QFETCH(QString, refusal);
    QFETCH(QByteArray, after);
    if (before == QLatin1String("another user's file") && ::geteuid() != 0)
        QSKIP("only root can give a file to another user, and this test does not run as root");

    plant(before);
    QFile file(m_target);
    QString error;
    const bool opened = CheckedFileWriter::openForAppend(&file, QIODevice::Unbuffered, &error);
    QCOMPARE(error, refusal);
    QCOMPARE(opened, refusal.isEmpty());
    if (opened) {
        QCOMPARE(file.write("line\n"), qint64(5));
        file.close();
    }
    QVERIFY(!file.isOpen());

    if (before != QLatin1String("pipe"))
        QCOMPARE(readAll(m_target), after);
    if (opened) // nobody else may write what was appended
        QCOMPARE(modeOf(m_target) & 022, mode_t(0));
    QCOMPARE(QFileInfo(m_target).isSymLink(), false);
    QCOMPARE(readAll(m_outside), OutsideBytes);
    QVERIFY(!QFileInfo::exists(m_dir->filePath(QStringLiteral("nowhere"))));
}

QTEST_GUILESS_MAIN(tst_CheckedFileWriter)
#include "tst_checkedfilewriter.moc"
