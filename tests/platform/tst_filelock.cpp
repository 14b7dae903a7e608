// What a lock file finds at its name in a folder that other users can write in: only a
// regular file there is locked; a link is never followed, and a FIFO or a folder is
// refused at once. A lock file it makes takes its folder's rights, whatever the umask.

#include "filelock.h"

#include <QTemporaryDir>
#include <QtTest>

#include <memory>
#include <sys/stat.h>
#include <unistd.h>

class TestFileLock : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void notARegularFile_data();
    void notARegularFile();
    void newFileTakesTheFolderRights_data();
    void newFileTakesTheFolderRights();

private:
    std::unique_ptr<QTemporaryDir> dir;
};

void TestFileLock::init()
{
    dir.reset(new QTemporaryDir);
    QVERIFY(dir->isValid());
}

void TestFileLock::notARegularFile_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("link to a missing file") << "dangling link";
    QTest::newRow("link to a file") << "link";
    QTest::newRow("FIFO") << "fifo";
    QTest::newRow("folder") << "folder";
}

void TestFileLock::notARegularFile()
{
    QFETCH(QString, kind);
    const QString name = dir->filePath(QStringLiteral("x.lock"));
    const QString target = dir->filePath(QStringLiteral("target"));
    if (kind == QLatin1String("link")) {
        QFile file(target);
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    if (kind.endsWith(QLatin1String("link")))
        QVERIFY(QFile::link(target, name));
    else if (kind == QLatin1String("fifo"))
        QCOMPARE(::mkfifo(QFile::encodeName(name).constData(), 0666), 0);
    else
        QVERIFY(QDir().mkdir(name));

    FileLock lock(name);
    QVERIFY(!lock.lock(1000));
    QVERIFY(!lock.heldElsewhere());
    QVERIFY(!lock.errorString().isEmpty());
    // Nothing was made or changed through a link.
    QCOMPARE(QFileInfo::exists(target), kind == QLatin1String("link"));
    QCOMPARE(QFileInfo(name).isSymLink(), kind.endsWith(QLatin1String("link")));
}

void TestFileLock::newFileTakesTheFolderRights_data()
{
    QTest::addColumn<int>("folderMode");
    QTest::addColumn<int>("fileMode");
    QTest::newRow("open to all") << 0777 << 0666;
    QTest::newRow("readable by all") << 0755 << 0644;
    QTest::newRow("the owner's own") << 0700 << 0600;
}

void TestFileLock::newFileTakesTheFolderRights()
{
    QFETCH(int, folderMode);
    QFETCH(int, fileMode);
    const QString folder = dir->filePath(QStringLiteral("folder"));
    QVERIFY(QDir().mkdir(folder));
    QCOMPARE(::chmod(QFile::encodeName(folder).constData(), mode_t(folderMode)), 0);
    const QString name = folder + QStringLiteral("/x.lock");

    // A strict umask, as some users have: another user must still be able to open the
    // file where the folder lets them.
    const mode_t umaskBefore = ::umask(077);
    FileLock lock(name);
    const bool locked = lock.lock(0);
    ::umask(umaskBefore);
    QVERIFY2(locked, qPrintable(lock.errorString()));
    struct stat st;
    QCOMPARE(::stat(QFile::encodeName(name).constData(), &st), 0);
    QCOMPARE(int(st.st_mode & 0777), fileMode);
}

QTEST_GUILESS_MAIN(TestFileLock)
#include "tst_filelock.moc"
