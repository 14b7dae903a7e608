// Reading the installed-components list, which lies in a folder open to all users: a
// list of this user's (or root's) that others may write, as older setups left it, gives
// only what the registry shows installed, at the registry's versions; another user's
// list, a link or a file with a second name gives nothing.

#include "messagecapture.h"
#include "openfolder.h"
#include "otheruser.h"
#include "registrysettings.h"
#include "updatemanager.h"
#include "versioncomponenttestaccess.h"
#include "xversioninfowriter.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// Ends in a backslash so a GUID appended to it names that component's Uninstall subkey.
const QString UninstallKey = QStringLiteral("HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\");
const QString ShellGuid = QStringLiteral("{530ECBD0-6219-4D52-9669-2631F80C032A}");
const QString EnglishGuid = QStringLiteral("{7E1A0000-0000-4000-8000-00000000E001}");
const QString BrioGuid = QStringLiteral("{543E672E-A3F7-4518-A3C4-3BEA57CEA4FB}");
const QString QuillGuid = QStringLiteral("{0B81B50C-93E9-4282-B390-3252E52D3E4C}");

// What an older setup's run left: the main application, its language pack and a
// plug-in, each with its Uninstall entry (the plug-in's list version above the installed
// one); a plug-in removed since, and an entry without a GUID.
const QStringList Listed = {
    QStringLiteral("name=Quenlo|version=5.1.5.0|guid=%1|languageComponent=%2").arg(ShellGuid, EnglishGuid),
    QStringLiteral("name=Quenlo English Language Pack|version=5.1.5.0|guid=%1").arg(EnglishGuid),
    QStringLiteral("name=Veltrane Brio Plugin|version=9.9.9.9|guid=%1").arg(BrioGuid),
    QStringLiteral("name=Quill Plugin|version=1.0.0.1|guid=%1").arg(QuillGuid),
    QStringLiteral("name=Nameless|version=1.0.0.0"),
};

// Turns each component into "name version guid" so a read list compares as plain strings against
// the rows' expectations.
QStringList described(const QList<VersionComponent> &components)
{
    QStringList out;
    for (const VersionComponent &c : components)
        out << c.name() + QLatin1Char(' ') + c.version() + QLatin1Char(' ') + c.guid();
    return out;
}

} // namespace

class tst_ReadInstalledComponents : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void list_data();
    void list();
};

void tst_ReadInstalledComponents::initTestCase()
{
    RegistrySettings(UninstallKey + ShellGuid).setValue(QStringLiteral("DisplayVersion"), QStringLiteral("5.1.5.0"));
    // The registry's key names ignore case.
    RegistrySettings(UninstallKey + EnglishGuid.toLower())
        .setValue(QStringLiteral("DisplayVersion"), QStringLiteral("5.1.5.2"));
    RegistrySettings(UninstallKey + BrioGuid).setValue(QStringLiteral("DisplayVersion"), QStringLiteral("5.1.5.0"));
    // Reads the value back, so a registry that refused the writes stops the test before any row
    // runs.
    QVERIFY(RegistrySettings(UninstallKey + BrioGuid).contains(QStringLiteral("DisplayVersion")));
}

void tst_ReadInstalledComponents::list_data()
{
    QTest::addColumn<QString>("planted"); // what stands at the list's name
    QTest::addColumn<int>("mode");
    QTest::addColumn<QStringList>("read");
    QTest::addColumn<QStringList>("logHas"); // lines of the Updates category, "<list>" for the path

    const QStringList confirmed{QStringLiteral("Quenlo 5.1.5.0 ") + ShellGuid,
                                QStringLiteral("Quenlo English Language Pack 5.1.5.2 ") + EnglishGuid,
                                QStringLiteral("Veltrane Brio Plugin 5.1.5.0 ") + BrioGuid};
    // No line for the language pack is required; logHas is checked by containment, so further
    // lines may be logged besides these.
    const QStringList judged{
        QStringLiteral("Installed component Quenlo %1 kept: the registry's Uninstall entry of %1 gives version "
                       "5.1.5.0 (the file says 5.1.5.0).").arg(ShellGuid),
        QStringLiteral("Installed component Veltrane Brio Plugin %1 kept: the registry's Uninstall entry of %1 gives "
                       "version 5.1.5.0 (the file says 9.9.9.9).").arg(BrioGuid),
        QStringLiteral("Installed component Quill Plugin %1 dropped: the registry has no Uninstall entry of %1.")
            .arg(QuillGuid),
        QStringLiteral("Installed component Nameless  dropped: it has no GUID.")};
    // Name for the effective uid, filled into the expected log lines of the rows whose list this
    // user owns.
    const QString user = OpenFolder::userName(::geteuid());
    const QString header = QStringLiteral("The file <list> of %1 may be written by other users: a component it lists "
                                          "is taken only where the registry shows it installed, at the version the "
                                          "registry gives.");
    // A list written by its owner alone is read as it stands: all five entries at the list's own
    // versions, Quill and Nameless included, built through the same make and described steps the
    // rows compare with.
    QStringList trusted;
    for (const QString &spec : Listed)
        trusted << described({VersionComponentTestAccess::make(spec)});

    // Group write alone, as in 0664, is enough to send the list through the registry check, just
    // as 0666 and 0777 do.
    QTest::newRow("own, open to all") << "own" << 0666 << confirmed << QStringList{header.arg(user)} + judged;
    QTest::newRow("own, group may write") << "own" << 0664 << confirmed << QStringList{header.arg(user)} + judged;
    // As the older setup's folder rights left it.
    QTest::newRow("own, all rights for all") << "own" << 0777 << confirmed << QStringList{header.arg(user)} + judged;
    // Only the owner may write, so the list is read without the registry check and nothing may be
    // logged in Updates or Util.
    QTest::newRow("own, written by its owner alone") << "own" << 0644 << trusted << QStringList();
    // Another user's list is refused even though its mode lets anyone write; the log names the
    // owner by uid.
    QTest::newRow("another user's, open to all")
        << "other" << 0666 << QStringList()
        << QStringList{QStringLiteral("The file <list> of uid %1 is not trusted and not read: The file belongs to "
                                      "another user.").arg(OtherUser::uid())};
    // The list lies at elsewhere.xml and a symbolic link to it stands at the name that is read.
    QTest::newRow("link to own, open to all")
        << "link" << 0666 << QStringList()
        << QStringList{QStringLiteral("The file <list> of %1 is not trusted and not read: A symbolic link stands at its "
                                      "name.").arg(user)};
    // A hard link gives the same file a second name, so its link count is two.
    QTest::newRow("second name, open to all")
        << "second name" << 0666 << QStringList()
        << QStringList{QStringLiteral("The file <list> of %1 is not trusted and not read: The file has another name "
                                      "as well.").arg(user)};
}

void tst_ReadInstalledComponents::list()
{
    QFETCH(QString, planted);
    QFETCH(int, mode);
    QFETCH(QStringList, read);
    QFETCH(QStringList, logHas);
    // chown to another uid needs root, so only this row is skipped for other users.
    if (planted == QLatin1String("other") && ::geteuid() != 0)
        QSKIP("only root can give a file to another user, and this test does not run as root");

    // Removed with its contents when the row ends, so each row plants its files afresh.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("InstalledComponents.xml"));
    // The own and other rows write the list at the read name itself; the link and second-name rows
    // write it elsewhere and make the read name lead to it below.
    const QString file = planted == QLatin1String("own") || planted == QLatin1String("other")
        ? path
        : dir.filePath(QStringLiteral("elsewhere.xml"));
    QList<VersionComponent> components;
    for (const QString &spec : Listed)
        components << VersionComponentTestAccess::make(spec);
    XVersionInfoWriter writer;
    writer.setComponents(components);
    QVERIFY(writer.writeFile(file));
    // Mode set on the written file: for the link row that is the link's target, for the
    // second-name row it is shared by both names.
    QCOMPARE(::chmod(QFile::encodeName(file).constData(), mode_t(mode)), 0);
    if (planted == QLatin1String("link"))
        QVERIFY(QFile::link(file, path));
    if (planted == QLatin1String("second name"))
        QCOMPARE(::link(QFile::encodeName(file).constData(), QFile::encodeName(path).constData()), 0);
    if (planted == QLatin1String("other"))
        QCOMPARE(::chown(QFile::encodeName(file).constData(), OtherUser::uid(), OtherUser::uid()), 0);

    MessageCapture capture;
    // Reads through the read name, which for the link and second-name rows reaches the file
    // planted elsewhere.
    QCOMPARE(described(UpdateManager::ReadInstalledComponents(path)), read);
    // The expected messages may come in either category, so both are searched.
    const QStringList lines = capture.categoryLines(QStringLiteral("Updates")) + capture.categoryLines(QStringLiteral("Util"));
    // Taken by value so the placeholder is replaced in a copy; the path goes in with native
    // separators, as the log gives it.
    for (QString line : logHas) {
        line.replace(QLatin1String("<list>"), QDir::toNativeSeparators(path));
        QVERIFY2(lines.contains(line), qPrintable(QStringLiteral("not logged: %1\nlogged:\n%2").arg(line, lines.join('\n'))));
    }
    // With no line expected, nothing at all may be logged in either category.
    if (logHas.isEmpty())
        QCOMPARE(lines, QStringList());
}

QTEST_GUILESS_MAIN(tst_ReadInstalledComponents)
#include "tst_readinstalledcomponents.moc"
