// A folder open to all users is taken only when nobody else can change it: what stands at
// its name in place of a trusted folder is set aside whole (never deleted, never
// followed) and a new folder made, or made safe, and each step is noted with the folder
// and its owner.

#include "entrystat.h"
#include "openfolder.h"
#include "otheruser.h"

#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

namespace {


bool giveAway(const QString &path)
{
    return ::lchown(QFile::encodeName(path).constData(), OtherUser::uid(), OtherUser::uid()) == 0;
}

// The entries of folder whose names begin with prefix.
QStringList entriesStartingWith(const QString &folder, const QString &prefix)
{
    return QDir(folder).entryList({prefix + QLatin1Char('*')}, QDir::AllEntries | QDir::System | QDir::Hidden);
}
} // namespace

class TestOpenFolder : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void ensure_data();
    void ensure();
};

void TestOpenFolder::ensure_data()
{
    QTest::addColumn<QString>("planted");   // what stands at base/Veltrane/Quenlo ("above": at Veltrane)
    QTest::addColumn<bool>("makeMissing");
    QTest::addColumn<int>("status");
    QTest::addColumn<unsigned>("mode");      // of what stands at Quenlo's name afterwards; 0: nothing
    QTest::addColumn<QString>("setAside");   // the name set aside, "" for none
    QTest::addColumn<QString>("note");       // a part of the one note, "" for none

    const QString other = QStringLiteral("uid %1").arg(OtherUser::uid());
    QTest::newRow("missing") << "" << true << int(OpenFolder::Made) << 01777u << "" << "";
    QTest::newRow("missing, check only") << "" << false << int(OpenFolder::Missing) << 0u << "" << "";
    QTest::newRow("own folder closed to others") << "0700" << true << int(OpenFolder::Ready) << 0700u << "" << "";
    QTest::newRow("own folder open without sticky bit") << "0777" << false << int(OpenFolder::Ready) << 01777u << ""
                                                        << "(sticky bit)";
    // The link is the runner's, who made it.
    const uint runner = ::geteuid();
    QTest::newRow("link to a folder") << "link" << true << int(OpenFolder::Made) << 01777u << "Quenlo"
                                      << QStringLiteral("a link of %1 stands at its name. It is set aside as "
                                                        "Quenlo.set-aside-uid%2-")
                                             .arg(userText(runner))
                                             .arg(runner);
    QTest::newRow("another user's folder") << "other" << true << int(OpenFolder::Made) << 01777u << "Quenlo"
                                           << "it belongs to " + other + ". It is set aside as Quenlo.set-aside-uid";
    QTest::newRow("another user's folder, check only") << "other" << false << int(OpenFolder::Unusable) << 0755u << ""
                                                       << "is not used: it belongs to " + other + ".";
    QTest::newRow("another user's folder above") << "above" << true << int(OpenFolder::Made) << 01777u << "Veltrane"
                                                 << "/Veltrane is not used: it belongs to " + other;
    QTest::newRow("file") << "file" << true << int(OpenFolder::NotAFolder) << 0644u << "" << "";
}

void TestOpenFolder::ensure()
{
    QFETCH(QString, planted);
    QFETCH(bool, makeMissing);
    QFETCH(int, status);
    QFETCH(unsigned, mode);
    QFETCH(QString, setAside);
    QFETCH(QString, note);
    if ((planted == QLatin1String("other") || planted == QLatin1String("above")) && ::geteuid() != 0)
        QSKIP("only root can give a folder to another user, and this test does not run as root");

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString base = dir.path();
    const QString veltrane = base + QStringLiteral("/Veltrane");
    const QString quenlo = veltrane + QStringLiteral("/Quenlo");
    const QString outside = dir.filePath(QStringLiteral("outside"));
    QVERIFY(QDir().mkdir(outside));
    QVERIFY(QFile::setPermissions(outside, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
    if (!planted.isEmpty())
        QVERIFY(QDir().mkdir(veltrane));
    if (planted == QLatin1String("link")) {
        QVERIFY(QFile::link(outside, quenlo));
    } else if (planted == QLatin1String("file")) {
        QFile file(quenlo);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QVERIFY(file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup
                                    | QFileDevice::ReadOther));
    } else if (!planted.isEmpty()) {
        QVERIFY(QDir().mkdir(quenlo));
        QFile kept(quenlo + QStringLiteral("/kept"));
        QVERIFY(kept.open(QIODevice::WriteOnly) && kept.write("x") == 1);
        kept.close();
        const bool numeric = planted.startsWith(QLatin1Char('0'));
        QCOMPARE(::chmod(QFile::encodeName(quenlo).constData(), numeric ? planted.toUInt(nullptr, 8) : 0755), 0);
        if (planted == QLatin1String("other"))
            QVERIFY(giveAway(quenlo));
        if (planted == QLatin1String("above"))
            QVERIFY(giveAway(veltrane));
    }

    // Modes are exact, whatever the umask would have taken away.
    const mode_t umaskBefore = ::umask(077);
    QStringList notes;
    const OpenFolder::Status result = OpenFolder::ensure(
        base, QStringLiteral("Veltrane/Quenlo"), makeMissing ? OpenFolder::MakeMissing : OpenFolder::CheckOnly, &notes);
    ::umask(umaskBefore);

    QCOMPARE(int(result), status);
    QCOMPARE(modeOf(quenlo), mode);
    if (result == OpenFolder::Ready || result == OpenFolder::Made) {
        QVERIFY(QFileInfo(quenlo).isDir() && !QFileInfo(quenlo).isSymLink());
        QCOMPARE(ownerOf(quenlo), uint(::geteuid()));
        QCOMPARE(modeOf(veltrane), 0755u);
    }
    // What was set aside is there whole, beside the new folder; nothing else was renamed.
    const QString folder = setAside == QLatin1String("Veltrane") ? base : veltrane;
    const QStringList aside = entriesStartingWith(folder, setAside + QStringLiteral(".set-aside-"));
    QCOMPARE(aside.size(), setAside.isEmpty() ? 0 : 1);
    if (planted == QLatin1String("other") || planted == QLatin1String("above")) {
        const QString kept = setAside.isEmpty() ? quenlo + QStringLiteral("/kept")
            : planted == QLatin1String("above") ? folder + '/' + aside.value(0) + QStringLiteral("/Quenlo/kept")
                                                : folder + '/' + aside.value(0) + QStringLiteral("/kept");
        QVERIFY2(QFileInfo(kept).isFile(), qPrintable(kept));
        QCOMPARE(ownerOf(setAside.isEmpty() ? quenlo : folder + '/' + aside.value(0)), OtherUser::uid());
    }
    QCOMPARE(modeOf(outside), 0700u);
    QCOMPARE(notes.size(), note.isEmpty() ? 0 : 1);
    QVERIFY2(notes.join(QLatin1Char('\n')).contains(note), qPrintable(notes.join(QLatin1Char('\n'))));
}

QTEST_GUILESS_MAIN(TestOpenFolder)
#include "tst_openfolder.moc"
