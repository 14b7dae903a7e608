// The reader of files in folders other users can write in: only a regular file of this
// user (or root, where asked) with one name that nobody else may write is read, found
// without following a link or waiting for a pipe.

#include "checkedfilereader.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

class tst_CheckedFileReader : public QObject
{
    Q_OBJECT

private slots:
    void readSmall_data();
    void readSmall();
};

void tst_CheckedFileReader::readSmall_data()
{
    QTest::addColumn<QString>("at");      // what stands at the name
    QTest::addColumn<QString>("refusal"); // empty when the file is read

    QTest::newRow("own file") << "file" << "";
    QTest::newRow("a link to own file") << "link" << "A symbolic link stands at its name";
    QTest::newRow("a pipe, without waiting") << "pipe" << "Not a regular file";
    QTest::newRow("a second name") << "second name" << "The file has another name as well";
    QTest::newRow("others may write it") << "open to all" << "Other users may write the file";
    QTest::newRow("another user's file") << "another user's" << "The file belongs to another user";
    QTest::newRow("larger than asked for") << "large" << "The file is larger than 16 bytes";
    QTest::newRow("nothing") << "nothing" << qt_error_string(ENOENT);
}

void tst_CheckedFileReader::readSmall()
{
    QFETCH(QString, at);
    QFETCH(QString, refusal);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString real = dir.filePath("real");
    const QString path = dir.filePath("validator");
    const QByteArray name = QFile::encodeName(path);
    const QByteArray text = at == "large" ? QByteArray(17, 'x') : QByteArray("ETag: \"1\"\n");
    QFile file(at == "file" || at == "open to all" || at == "another user's" || at == "large" ? path : real);
    QVERIFY(file.open(QIODevice::WriteOnly) && file.write(text) == text.size());
    file.close();
    QCOMPARE(::chmod(QFile::encodeName(file.fileName()).constData(), at == "open to all" ? 0666 : 0644), 0);
    if (at == "link")
        QVERIFY(QFile::link(real, path));
    if (at == "pipe")
        QCOMPARE(::mkfifo(name.constData(), 0600), 0);
    if (at == "second name")
        QCOMPARE(::link(QFile::encodeName(real).constData(), name.constData()), 0);
    if (at == "another user's" && ::chown(name.constData(), 65534, 65534) != 0)
        QSKIP("files cannot be given to another user here (not root)");

    QByteArray read;
    QString error;
    const bool ok = CheckedFileReader::readSmall(path, 16, CheckedFileReader::ThisUser, &read, &error);
    QCOMPARE(error, refusal);
    QCOMPARE(ok, refusal.isEmpty());
    QCOMPARE(read, ok ? text : QByteArray());
}

QTEST_GUILESS_MAIN(tst_CheckedFileReader)
#include "tst_checkedfilereader.moc"
