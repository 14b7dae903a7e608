/*
 * Tests the per-thread temporary folders below the program's folder in the system temp path.
 * createTempDir gives each thread a folder named by its hexadecimal thread id. createTempSubdir
 * makes a plain named child of that folder. removeDirRecursive empties or deletes trees, and
 * cleanupTempFolder clears the program's folder. init deletes the program's folder before every
 * test so that each one starts from nothing. The helpers build trees from name lists and read them
 * back, sorted, for exact comparison.
 */
#include "entrystat.h"
#include "otheruser.h"
#include "tempfolders.h"

#include <QThread>
#include <QtTest>

#include <atomic>
#include <sys/stat.h>
#include <unistd.h>

namespace {
QString programTemp()
{
    return QDir::tempPath() + "/Veltrane";
}

// Makes files (names without a trailing "/") and folders (with one) below root.
bool makeTree(const QString &root, const QStringList &entries)
{
    for (const QString &entry : entries) {
        const QString path = root + '/' + entry;
        if (entry.endsWith('/')) {
            if (!QDir().mkpath(path))
                return false;
        } else {
            // The result is not checked here: a failure to make the parent shows up as the open
            // below failing.
            QDir().mkpath(QFileInfo(path).absolutePath());
            QFile file(path);
            // Each file gets one byte, so an empty file is never mistaken for a failed write.
            if (!file.open(QIODevice::WriteOnly) || file.write("x") != 1)
                return false;
        }
    }
    return true;
}

// Every entry below root, folders with a trailing "/", sorted.
QStringList tree(const QString &root)
{
    QStringList entries;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        const QString relative = QDir(root).relativeFilePath(it.filePath());
        // QDirIterator does not follow links without FollowSymlinks, so a link to a folder is
        // listed once, without a slash, and its target's content never appears.
        entries.append(it.fileInfo().isDir() && !it.fileInfo().isSymLink() ? relative + '/' : relative);
    }
    entries.sort();
    return entries;
}

// These flags cover the user, group and other bits of QFile::Permissions but not the owner bits,
// so masking compares just those three groups.
const QFile::Permissions OpenToAll(0x777);



QString threadFolder()
{
    // The folder is named by the thread id in lower-case hex, for example id 0x7f3e gives
    // ".../7f3e".
    return programTemp() + '/' + QString::number(quintptr(QThread::currentThreadId()), 16);
}
}

class TestTempFolders : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void threadFolders();
    void removeDirRecursive_data();
    void removeDirRecursive();
    void relativePathNamesThreadSubfolder();
    void namesThatLeaveTheThreadFolder_data();
    void namesThatLeaveTheThreadFolder();
    void threadsRaceForProgramFolder();
    void linksNotFollowed();
    void untrustedTempFolder_data();
    void untrustedTempFolder();
    void emptyPathRemovesNothing();
    void cleanupTempFolder_data();
    void cleanupTempFolder();
};

void TestTempFolders::init()
{
    // Runs before every test, so each one starts without the program's folder.
    QDir(programTemp()).removeRecursively();
}

void TestTempFolders::threadFolders()
{
    // Open to all as /tmp is: each user's entries stay that user's.
    const QString own = createTempDir();
    // The first call makes both the program's folder and the thread's folder, with mode 01777 for
    // each.
    QCOMPARE(own, threadFolder());
    QVERIFY(QFileInfo(own).isDir());
    QCOMPARE(modeOf(programTemp()), 01777u);
    QCOMPARE(modeOf(own), 01777u);
    // A second call from the same thread returns the same folder.
    QCOMPARE(createTempDir(), own);

    const QString sub = createTempSubdir("parts");
    QCOMPARE(sub, own + "/parts");
    QVERIFY(QFileInfo(sub).isDir());
    QCOMPARE(modeOf(sub), 01777u);

    QString other;
    // Another thread gets a sibling folder, a direct child of the program's folder, distinct from
    // this thread's.
    QThread *thread = QThread::create([&other] { other = createTempDir(); });
    thread->start();
    QVERIFY(thread->wait(10000));
    delete thread;
    QVERIFY(QFileInfo(other).isDir());
    QVERIFY(other != own);
    QCOMPARE(QFileInfo(other).absolutePath(), programTemp());
}

void TestTempFolders::removeDirRecursive_data()
{
    QTest::addColumn<bool>("keepFolders");
    QTest::addColumn<QStringList>("left");

    QTest::newRow("everything") << false << QStringList();
    // With keepFolders, every file goes, hidden ones included, while the folders stay, down to
    // empty ones and the root itself.
    QTest::newRow("keep folders") << true << QStringList({"d1/", "d1/d2/", "empty/"});
}

void TestTempFolders::removeDirRecursive()
{
    QFETCH(bool, keepFolders);
    QFETCH(QStringList, left);

    const QString root = QDir::tempPath() + "/tree";
    QVERIFY(makeTree(root, {"f1", ".hidden", "d1/f2", "d1/d2/.f3", "d1/d2/f4", "empty/"}));
    ::removeDirRecursive(root, true, keepFolders);
    // Without keepFolders the root itself is removed as well.
    QCOMPARE(QFileInfo(root).isDir(), keepFolders);
    QCOMPARE(tree(root), left);
    QDir(root).removeRecursively();
}

void TestTempFolders::relativePathNamesThreadSubfolder()
{
    const QString sub = createTempSubdir("scratch");
    QVERIFY(makeTree(sub, {"a.tmp", "inner/b"}));
    ::removeDirRecursive("scratch", false, false);
    QVERIFY(!QFileInfo::exists(sub));
    // Removing a child leaves the thread's own folder usable.
    QVERIFY(QFileInfo(createTempDir()).isDir());
}

void TestTempFolders::namesThatLeaveTheThreadFolder_data()
{
    QTest::addColumn<QString>("name");

    QTest::newRow("parent") << "..";
    QTest::newRow("grandparent") << "../..";
    QTest::newRow("sibling through parent") << "../log";
    QTest::newRow("current") << ".";
    QTest::newRow("empty") << "";
    QTest::newRow("two levels") << "a/b";
    QTest::newRow("existing two levels") << "own/inner";
    QTest::newRow("absolute") << "/";
    QTest::newRow("Windows separator") << "..\\..";
}

// Only a plain folder name of the thread's own temporary folder is made or removed: a
// name that climbs out, names the folder itself or goes deeper touches nothing, with or
// without keeping folders.
void TestTempFolders::namesThatLeaveTheThreadFolder()
{
    QFETCH(QString, name);

    const QString own = createTempDir();
    const QString ownName = QFileInfo(own).fileName();
    // Bystanders are placed all round the thread's folder: a sibling of the program's folder, the
    // log folder, another thread's folder, and deeper content inside this thread's folder.
    QVERIFY(makeTree(QDir::tempPath(), {"keep/precious", "Veltrane/log/old.log", "Veltrane/7f3e/x.dat",
                                        "Veltrane/" + ownName + "/own/inner/y.dat",
                                        "Veltrane/" + ownName + "/z.dat"}));
    const QStringList before = tree(QDir::tempPath());

    // For any of these names, createTempSubdir makes nothing and returns the thread's folder
    // itself.
    QCOMPARE(createTempSubdir(name), own);
    ::removeDirRecursive(name, false, true);
    ::removeDirRecursive(name, false, false);
    // Every entry in the temp path, the bystanders included, must be unchanged after both kinds of
    // removal.
    QCOMPARE(tree(QDir::tempPath()), before);
    QDir(QDir::tempPath() + "/keep").removeRecursively();
}

// Threads that ask for their folders while the program's folder does not exist yet all
// get their own folders: the one whose mkdir loses the race finds the folder there.
void TestTempFolders::threadsRaceForProgramFolder()
{
    const int threadCount = 8;
    for (int round = 0; round < 40; ++round) {
        QVERIFY(QDir(programTemp()).removeRecursively());
        // Threads spin until go is set, so all of them call createTempDir at nearly the same time
        // while the program's folder is absent.
        std::atomic<bool> go(false);
        QVector<QString> got(threadCount), wanted(threadCount);
        QList<QThread *> threads;
        for (int i = 0; i < threadCount; ++i) {
            threads << QThread::create([&go, &got, &wanted, i] {
                // The expected name is computed inside the thread, because only there is its own
                // thread id known.
                wanted[i] = programTemp() + '/' + QString::number(quintptr(QThread::currentThreadId()), 16);
                while (!go)
                    QThread::yieldCurrentThread();
                got[i] = createTempDir();
            });
            threads.last()->start();
        }
        go = true;
        for (QThread *thread : threads) {
            QVERIFY(thread->wait(10000));
            delete thread;
        }
        // A lost mkdir race would show up as an empty or wrong path in got.
        for (int i = 0; i < threadCount; ++i)
            QCOMPARE(got.at(i), wanted.at(i));
    }
}

void TestTempFolders::linksNotFollowed()
{
    const QString outside = QDir::tempPath() + "/keep";
    QVERIFY(makeTree(outside, {"precious", "sub/precious"}));
    const QString root = createTempSubdir("links");
    // Links are placed both inside a thread subfolder and directly in the program's folder.
    QVERIFY(QFile::link(outside, root + "/folderlink"));
    QVERIFY(QFile::link(outside + "/precious", root + "/filelink"));
    QVERIFY(QFile::link(outside, programTemp() + "/toplink"));

    ::cleanupTempFolder();
    // The clean-up removes the program's folder entirely, links included.
    QVERIFY(!QFileInfo::exists(programTemp()));
    // The link targets keep all their content.
    QCOMPARE(tree(outside), QStringList({"precious", "sub/", "sub/precious"}));
}

void TestTempFolders::untrustedTempFolder_data()
{
    QTest::addColumn<QString>("planted"); // "link" to a folder elsewhere, or "other": another user's folder
    QTest::addColumn<bool>("threadFolder");

    QTest::newRow("link at the program's folder") << "link" << false;
    QTest::newRow("link at the thread's folder") << "link" << true;
    QTest::newRow("another user's program folder") << "other" << false;
    QTest::newRow("another user's thread folder") << "other" << true;
}

// What another user put where a temporary folder belongs (a link, a folder of its own) is
// set aside whole and a folder of this user's made in its place; nothing is opened up,
// made or deleted through it or in it, also by the clean-up.
void TestTempFolders::untrustedTempFolder()
{
    QFETCH(QString, planted);
    QFETCH(bool, threadFolder);
    const bool other = planted == QLatin1String("other");
    if (other && ::geteuid() != 0)
        QSKIP("only root can give a folder to another user, and this test does not run as root");

    const QString outside = QDir::tempPath() + "/elsewhere";
    QVERIFY(makeTree(outside, {"a.tmp", "sub/b.dat"}));
    const QFile::Permissions restricted(0x700);
    QVERIFY(QFile::setPermissions(outside, restricted));
    // For the thread-folder rows the program's folder must exist first, so that the planted entry
    // can sit at the thread's name.
    if (threadFolder)
        QVERIFY(QDir().mkpath(programTemp()));
    const QString name = threadFolder ? ::threadFolder() : programTemp();
    if (other) {
        QVERIFY(makeTree(name, {"kept.tmp"}));
        QCOMPARE(::chown(QFile::encodeName(name).constData(), OtherUser::uid(), OtherUser::uid()), 0);
    } else {
        QVERIFY(QFile::link(outside, name));
    }

    // The result is always the thread's folder name, whichever level was planted on.
    QCOMPARE(createTempDir(), ::threadFolder());
    QCOMPARE(ownerOf(name), uint(::geteuid()));
    QCOMPARE(modeOf(name), 01777u);
    // What was planted stays beside the name, renamed with the ".set-aside-" suffix; exactly one
    // such entry is expected.
    const QStringList aside = QDir(QFileInfo(name).path())
                                  .entryList({QFileInfo(name).fileName() + ".set-aside-*"},
                                             QDir::AllEntries | QDir::System);
    QCOMPARE(aside.size(), 1);
    const QString setAside = QFileInfo(name).path() + '/' + aside.first();
    ::cleanupTempFolder();
    // The link target's permissions were not opened up, and its files were neither removed nor
    // added to.
    QCOMPARE(QFile::permissions(outside) & OpenToAll, restricted);
    QCOMPARE(tree(outside), QStringList({"a.tmp", "sub/", "sub/b.dat"}));
    if (other) {
        QCOMPARE(ownerOf(setAside), OtherUser::uid());
        QVERIFY(QFileInfo(setAside + "/kept.tmp").isFile());
    }
    QDir(outside).removeRecursively();
    // The set-aside entry may be a link or a folder, so both kinds of removal are tried.
    QFile::remove(setAside);
    QDir(setAside).removeRecursively();
}

void TestTempFolders::emptyPathRemovesNothing()
{
    const QString folder = QDir::tempPath() + "/current";
    QVERIFY(makeTree(folder, {"file", "sub/file"}));
    const QString previous = QDir::currentPath();
    // The empty path is tried with this folder as the current folder, so that a removal falling
    // back on "." would show up as missing entries.
    QVERIFY(QDir::setCurrent(folder));
    ::removeDirRecursive(QString(), true, false);
    QDir::setCurrent(previous);
    QCOMPARE(tree(folder), QStringList({"file", "sub/", "sub/file"}));
}

void TestTempFolders::cleanupTempFolder_data()
{
    QTest::addColumn<QStringList>("entries");
    QTest::addColumn<QStringList>("left");

    // A dotless file ("readme") and the log folder with its content stay, while "a.tmp" and the
    // thread folder "1a2b" go.
    QTest::newRow("log, file without dot") << QStringList({"a.tmp", "readme", "1a2b/x.dat", "1a2b/y/", "log/old.log"})
                                            << QStringList({"log/", "log/old.log", "readme"});
    // A hidden file at the top stays; the folder "ab" goes.
    QTest::newRow("hidden file stays") << QStringList({".lock", "ab/"}) << QStringList({".lock"});
    QTest::newRow("hidden folder stays") << QStringList({"a.tmp", ".cache/d"}) << QStringList({".cache/", ".cache/d"});
    // A hidden entry inside a thread folder goes with that folder. With nothing left, the
    // program's folder itself is removed.
    QTest::newRow("everything goes") << QStringList({"a.tmp", "b.dat", "1a2b/c", "7f3e/.x/y"}) << QStringList();
}

void TestTempFolders::cleanupTempFolder()
{
    QFETCH(QStringList, entries);
    QFETCH(QStringList, left);

    QVERIFY(makeTree(programTemp(), entries));
    ::cleanupTempFolder();
    QCOMPARE(tree(programTemp()), left);
    // The program's folder remains exactly when some entry stays.
    QCOMPARE(QFileInfo::exists(programTemp()), !left.isEmpty());
}

QTEST_GUILESS_MAIN(TestTempFolders)
#include "tst_tempfolders.moc"
