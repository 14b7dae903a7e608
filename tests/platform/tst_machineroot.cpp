// The machine root: where it lies, what a fresh one holds, its special folders and the
// redirected system-scope settings.

#include "machinefixture.h"
#include "registrysettings.h"

#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

// Tests change the root through useNewRoot, which sets PATHWELL_MACHINE and resets MachineRoot so
// that its next call works out the root again. cleanupTestCase restores the variable as it was
// when the object was built.
class TestMachineRoot : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanupTestCase();
    void location_data();
    void location();
    void freshRoot_data();
    void freshRoot();
    void initialisationKeepsChangedValues();
    void systemScopeSettings();
    void contains_data();
    void contains();
    void relativeRootPassedOn_data();
    void relativeRootPassedOn();

private:
    // Points PATHWELL_MACHINE at a new, not yet existing folder; optionally with a
    // machine.ini in place before the root is first used.
    QString useNewRoot(const QString &profile = QString());

    // Holds every root, location base and real folder the tests make, so all of them are deleted
    // with the test object.
    QTemporaryDir m_dir;
    // Counts the roots handed out so that each one gets a fresh name (root1, root2, ...). contains
    // reuses the count to name the real folder that matches a linked root.
    int m_roots = 0;
    // Read when the object is built, before any test changes the variable, so cleanupTestCase can
    // put back the caller's value.
    QByteArray m_savedMachine = qgetenv("PATHWELL_MACHINE");
};

QString TestMachineRoot::useNewRoot(const QString &profile)
{
    // The pre-increment makes the first call give <dir>/root1, so the name never matches a folder
    // from an earlier call.
    const QString root = m_dir.path() + QStringLiteral("/root%1").arg(++m_roots);
    // Without a profile the folder is not created, so the test sees what MachineRoot makes of a
    // root that does not exist yet. With a profile the folder must exist first so that machine.ini
    // can be written into it.
    if (!profile.isEmpty()) {
        QDir().mkpath(root);
        QFile f(root + QLatin1String("/machine.ini"));
        if (f.open(QIODevice::WriteOnly))
            f.write(profile.toUtf8());
    }
    qputenv("PATHWELL_MACHINE", QFile::encodeName(root));
    // Reset after the variable changes so that the next MachineRoot call reads the new value.
    MachineRoot::reset();
    return root;
}

void TestMachineRoot::init()
{
    // Checked before each test because every test builds its paths under m_dir.
    QVERIFY(m_dir.isValid());
}

void TestMachineRoot::cleanupTestCase()
{
    qputenv("PATHWELL_MACHINE", m_savedMachine);
    // Resetting after the restore keeps later MachineRoot users from holding on to a test root.
    MachineRoot::reset();
}

void TestMachineRoot::location_data()
{
    // Each row gives paths relative to a per-row base; an empty value unsets the variable so that
    // the next source in order is consulted.
    QTest::addColumn<QString>("machine");   // PATHWELL_MACHINE, relative to the test folder
    QTest::addColumn<QString>("dataHome");  // XDG_DATA_HOME
    QTest::addColumn<QString>("expected");
    // PATHWELL_MACHINE is used as it stands even though XDG_DATA_HOME is also set.
    QTest::newRow("PATHWELL_MACHINE") << "/env/machine" << "/xdg" << "/env/machine";
    // With PATHWELL_MACHINE unset, the root is pathwell/machine below XDG_DATA_HOME, e.g.
    // <base>/xdg/pathwell/machine.
    QTest::newRow("XDG_DATA_HOME") << "" << "/xdg" << "/xdg/pathwell/machine";
    // With neither variable set, the root falls back to .local/share/pathwell/machine below HOME.
    QTest::newRow("home") << "" << "" << "/home/.local/share/pathwell/machine";
}

void TestMachineRoot::location()
{
    QFETCH(QString, machine);
    QFETCH(QString, dataHome);
    QFETCH(QString, expected);
    const QByteArray savedHome = qgetenv("HOME");
    const QByteArray savedDataHome = qgetenv("XDG_DATA_HOME");
    // remove(' ') applies only to the "/location<tag>" part, not to m_dir's path; e.g. the row
    // "home" gives <dir>/locationhome.
    const QString base = m_dir.path() + QStringLiteral("/location%1").arg(QTest::currentDataTag()).remove(' ');
    // Values are joined to base so that every row stays inside the temporary folder.
    auto setOrUnset = [&](const char *name, const QString &value) {
        if (value.isEmpty())
            qunsetenv(name);
        else
            qputenv(name, QFile::encodeName(base + value));
    };
    setOrUnset("PATHWELL_MACHINE", machine);
    setOrUnset("XDG_DATA_HOME", dataHome);
    // HOME is always pointed into base, so the fallback row never lands in the real home folder.
    qputenv("HOME", QFile::encodeName(base + "/home"));
    MachineRoot::reset();
    // The root is read first and the environment restored next, before the comparisons, because a
    // failing QCOMPARE returns from the test at once.
    const QString root = MachineRoot::path();
    qputenv("HOME", savedHome);
    qputenv("XDG_DATA_HOME", savedDataHome);
    // path() reports native separators, so the expected value is converted the same way.
    QCOMPARE(root, QDir::toNativeSeparators(base + expected));
    // None of these folders existed beforehand; the test expects resolving the root to create it
    // with ProgramData inside.
    QVERIFY(QFileInfo(root + "/ProgramData").isDir());
}

void TestMachineRoot::freshRoot_data()
{
    QTest::addColumn<QString>("profile");
    QTest::addColumn<QString>("programFiles");     // CSIDL 38, as the process sees it
    QTest::addColumn<QString>("programFilesX86");  // CSIDL 42
    // With no machine.ini, both identifiers are expected to give Program Files (x86).
    QTest::newRow("32-bit process on 64-bit Windows")
        << "" << "Program Files (x86)" << "Program Files (x86)";
    // Wow64=false gives Program Files for 38, while 42 still gives the (x86) folder.
    QTest::newRow("64-bit process") << "[System]\nWow64=false\n" << "Program Files" << "Program Files (x86)";
    // With this profile both identifiers share Program Files.
    QTest::newRow("32-bit Windows") << "[System]\nArchitecture=INTEL\nWow64=false\n"
                                    << "Program Files" << "Program Files";
}

void TestMachineRoot::freshRoot()
{
    QFETCH(QString, profile);
    QFETCH(QString, programFiles);
    QFETCH(QString, programFilesX86);
    // The root is resolved here for the first time, so everything checked below comes from setting
    // up a fresh root.
    const QString root = useNewRoot(profile);
    QCOMPARE(MachineRoot::path(), QDir::toNativeSeparators(root));

    // Each identifier is paired with its folder relative to the root; the two Program Files
    // entries come from the data row.
    const struct { int csidl; QString relative; } folders[] = {
        {CSIDL_COMMON_DESKTOPDIRECTORY, "Users/Public/Desktop"},
        {CSIDL_COMMON_APPDATA, "ProgramData"},
        {CSIDL_SYSTEM, "Windows/System32"},
        {CSIDL_PROGRAM_FILES, programFiles},
        {CSIDL_PROGRAM_FILESX86, programFilesX86},
    };
    for (const auto &f : folders) {
        const QString expected = QDir::toNativeSeparators(root + QLatin1Char('/') + f.relative);
        // Each folder is checked three ways: specialFolder's answer, that the folder exists on
        // disk, and that SHGetFolderPathW returns the same string, so the two calls must agree.
        QCOMPARE(MachineRoot::specialFolder(f.csidl), expected);
        QVERIFY2(QFileInfo(expected).isDir(), qPrintable(expected));
        WCHAR buffer[MAX_PATH];
        QCOMPARE(SHGetFolderPathW(nullptr, f.csidl, nullptr, SHGFP_TYPE_CURRENT, buffer), S_OK);
        QCOMPARE(QString::fromWCharArray(buffer), expected);
    }
    // Both Program Files folders are expected in every row, including the one where neither
    // identifier names the (x86) folder.
    for (const char *folder : {"Program Files", "Program Files (x86)"})
        QVERIFY(QFileInfo(root + QLatin1Char('/') + QLatin1String(folder)).isDir());

    // Unknown identifiers fail as on Windows.
    for (int csidl : {-1, 0, 26, 36, 43}) {
        // An unknown identifier gives a null QString, not just an empty one.
        QVERIFY(MachineRoot::specialFolder(csidl).isNull());
        WCHAR buffer[MAX_PATH];
        QCOMPARE(SHGetFolderPathW(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, buffer), E_INVALIDARG);
    }

    // The registry values Windows keeps for the folders.
    const QString cv = QStringLiteral("HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion");
    // The registry values must equal what specialFolder reports for the same root.
    QCOMPARE(RegistrySettings(cv).value("ProgramFilesDir").toString(), MachineRoot::specialFolder(38));
    RegistrySettings shell(cv + QLatin1String("\\Explorer\\Shell Folders"));
    QCOMPARE(shell.value("Common AppData").toString(), MachineRoot::specialFolder(35));
    QCOMPARE(shell.value("Common Desktop").toString(), MachineRoot::specialFolder(25));
}

void TestMachineRoot::initialisationKeepsChangedValues()
{
    // No profile, so the root is set up with its defaults.
    useNewRoot();
    const QString key = QStringLiteral("HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion");
    // Changes a value that setting up the root also writes, to see whether a second setup
    // overwrites it.
    RegistrySettings(key).setValue("ProgramFilesDir", "/elsewhere");
    MachineRoot::reset();   // the next use initialises the same root again
    MachineRoot::path();
    RegistrySettings settings(key);
    // The changed value must survive the second setup.
    QCOMPARE(settings.value("ProgramFilesDir").toString(), QStringLiteral("/elsewhere"));
    // ProgramFilesDir must be the only entry: the second setup adds no other value under this key.
    QCOMPARE(settings.childKeys(), QStringList{"ProgramFilesDir"});
}

void TestMachineRoot::systemScopeSettings()
{
    const QString root = useNewRoot();
    // The root is resolved before QSettings is built. The test expects system-scope INI files
    // under the root's ProgramData rather than in the usual system folder.
    MachineRoot::path();
    QSettings settings(QSettings::IniFormat, QSettings::SystemScope, "Veltrane/Quenlo", "DorvicApp");
    settings.setValue("Debug/Enabled", true);
    // sync() writes the file now, so status() and the file's existence can be checked.
    settings.sync();
    QCOMPARE(settings.status(), QSettings::NoError);
    const QString expected = root + QLatin1String("/ProgramData/Veltrane/Quenlo/DorvicApp.ini");
    // Compared without toNativeSeparators, unlike path(): fileName() is expected with forward
    // slashes.
    QCOMPARE(settings.fileName(), expected);
    QVERIFY(QFileInfo::exists(expected));
}

void TestMachineRoot::contains_data()
{
    // With a linked root, the path is taken from the folder the link points at.
    QTest::addColumn<bool>("linkedRoot");
    QTest::addColumn<QString>("relative");   // appended to the root path
    QTest::addColumn<bool>("inside");
    // The root itself counts as inside.
    QTest::newRow("the root") << false << "" << true;
    QTest::newRow("a folder inside") << false << "/ProgramData/Veltrane" << true;
    // A path counts even when nothing of it exists on disk yet.
    QTest::newRow("not yet created") << false << "/Program Files (x86)/New/file.txt" << true;
    // Appended without a slash, e.g. root3-other/file: a shared leading string of characters must
    // not count as inside.
    QTest::newRow("a sibling with the same start") << false << "-other/file" << false;
    // After "..", this path resolves to a folder beside the root, so it is outside even though it
    // starts with the root's path.
    QTest::newRow("climbing out") << false << "/ProgramData/../../escape" << false;
    // The path is built on the real folder the link points at, not on the link's name.
    QTest::newRow("where a linked root really lies") << true << "/ProgramData" << true;
    // A sibling of the real folder is outside, as for an unlinked root.
    QTest::newRow("beside where a linked root lies") << true << "-other/file" << false;
}

void TestMachineRoot::contains()
{
    QFETCH(bool, linkedRoot);
    QFETCH(QString, relative);
    QFETCH(bool, inside);
    const QString root = useNewRoot();
    QString base = root;
    if (linkedRoot) {
        // The number matches the root's, e.g. real4 for root4.
        base = m_dir.path() + QStringLiteral("/real%1").arg(m_roots);
        QVERIFY(QDir().mkpath(base));
        // The link is made before MachineRoot first resolves this root, so the root already is a
        // link when it is first read.
        QVERIFY(QFile::link(base, root));
    }
    // path() reports the link's own path, not its target.
    QCOMPARE(MachineRoot::path(), root);
    QCOMPARE(MachineRoot::contains(base + relative), inside);
    // An empty path never counts as inside.
    QVERIFY(!MachineRoot::contains(QString()));
}

// A root named relative to the working folder is made absolute once, in the environment:
// a later change of folder does not move it, and a started command gets the same root.
void TestMachineRoot::relativeRootPassedOn_data()
{
    // The variable is set to the relative value "rel"; the other one is left unset.
    QTest::addColumn<QByteArray>("variable");
    // For XDG_DATA_HOME the root is pathwell/machine below the named folder; PATHWELL_MACHINE
    // names the root itself.
    QTest::addColumn<QString>("below"); // the root below the named folder
    QTest::newRow("PATHWELL_MACHINE") << QByteArray("PATHWELL_MACHINE") << "";
    QTest::newRow("XDG_DATA_HOME") << QByteArray("XDG_DATA_HOME") << "/pathwell/machine";
}

void TestMachineRoot::relativeRootPassedOn()
{
    QFETCH(QByteArray, variable);
    QFETCH(QString, below);
    const QString start = m_dir.path() + QStringLiteral("/start-%1").arg(QLatin1String(variable));
    const QString other = m_dir.path() + QStringLiteral("/other-%1").arg(QLatin1String(variable));
    QVERIFY(QDir().mkpath(start) && QDir().mkpath(other));
    const QString saved = QDir::currentPath();
    const QByteArray savedDataHome = qgetenv("XDG_DATA_HOME");
    // PATHWELL_MACHINE is unset so that in the XDG row the root comes from XDG_DATA_HOME;
    // afterwards PATHWELL_MACHINE must hold the absolute root.
    qunsetenv("PATHWELL_MACHINE");
    qputenv(variable.constData(), "rel");
    // The working folder is changed before the reset and passOnAbsolutePath, so "rel" resolves
    // against start.
    QVERIFY(QDir::setCurrent(start));
    MachineRoot::reset();
    MachineRoot::passOnAbsolutePath();
    // Moving to another folder afterwards must not move the root.
    QVERIFY(QDir::setCurrent(other));
    // E.g. for the XDG row: <dir>/start-XDG_DATA_HOME/rel/pathwell/machine.
    const QString expected = start + QStringLiteral("/rel") + below;
    // The environment variable holds the path with forward slashes; path() reports it with native
    // ones.
    QCOMPARE(qEnvironmentVariable("PATHWELL_MACHINE"), expected);
    QCOMPARE(MachineRoot::path(), QDir::toNativeSeparators(expected));

    QProcess child;
    // printf %s prints the inherited variable without a trailing newline, so the output compares
    // exactly.
    child.start(QStringLiteral("sh"), {QStringLiteral("-c"), QStringLiteral("printf %s \"$PATHWELL_MACHINE\"")});
    const bool ended = child.waitForFinished(10000);
    // The working folder and XDG_DATA_HOME are restored before the checks, since a failing check
    // returns at once; cleanupTestCase restores PATHWELL_MACHINE.
    QVERIFY(QDir::setCurrent(saved));
    qputenv("XDG_DATA_HOME", savedDataHome);
    QVERIFY(ended);
    QCOMPARE(QString::fromLocal8Bit(child.readAllStandardOutput()), expected);
}

QTEST_GUILESS_MAIN(TestMachineRoot)
#include "tst_machineroot.moc"
