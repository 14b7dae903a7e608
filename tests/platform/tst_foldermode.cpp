// A folder's mode is set on the folder itself: whatever stands at its name in place of a
// folder (a link another user put there, a file) is refused and left as it was.

#include "foldermode.h"

#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

namespace {
unsigned modeOf(const QString &path)
{
    struct stat st;
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? unsigned(st.st_mode & 07777) : 0;
}
} // namespace

class TestFolderMode : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void setsTheFolderItself_data();
    void setsTheFolderItself();
};

void TestFolderMode::setsTheFolderItself_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("done");
    QTest::newRow("folder") << "folder" << true;
    QTest::newRow("link to a folder") << "link" << false;
    QTest::newRow("file") << "file" << false;
    QTest::newRow("nothing") << "nothing" << false;
}

void TestFolderMode::setsTheFolderItself()
{
    QFETCH(QString, kind);
    QFETCH(bool, done);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString name = dir.filePath(QStringLiteral("open"));
    const QString outside = dir.filePath(QStringLiteral("outside"));
    QVERIFY(QDir().mkdir(outside));
    QVERIFY(QFile::setPermissions(outside, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
    if (kind == QLatin1String("folder")) {
        QVERIFY(QDir().mkdir(name));
    } else if (kind == QLatin1String("link")) {
        QVERIFY(QFile::link(outside, name));
    } else if (kind == QLatin1String("file")) {
        QFile file(name);
        QVERIFY(file.open(QIODevice::WriteOnly));
    }

    // The mode is exact, whatever the umask would have taken away.
    const mode_t umaskBefore = ::umask(077);
    QString error;
    const bool result = FolderMode::set(name, 0777, &error);
    ::umask(umaskBefore);
    QCOMPARE(result, done);
    QCOMPARE(error.isEmpty(), done);
    if (done)
        QCOMPARE(modeOf(name), 0777u);
    QCOMPARE(modeOf(outside), 0700u);
}

QTEST_GUILESS_MAIN(TestFolderMode)
#include "tst_foldermode.moc"
