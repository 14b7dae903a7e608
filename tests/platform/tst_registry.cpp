// The registry stand-in: value order, names, texts, buffer sizes, key deletion, rights,
// writing processes at once and killed ones, other processes' changes, threads, damaged
// and deep hive files, and the settings view of a key.

#include "machinefixture.h"
#include "registryhive.h"
#include "registrysettings.h"
#include "unnamedfiles.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QThread>
#include <QtTest>

#include <atomic>
#include <memory>
#include <vector>

namespace {

// Every HKEY_LOCAL_MACHINE test in this file that needs a plain key uses this one. init deletes
// the hives, so it is empty at the start of each test.
const wchar_t *const TestKey = L"SOFTWARE\\Veltrane\\Test";

// The size is given in bytes and includes the terminating zero. For "abc" that is (3 + 1) ·
// sizeof(WCHAR), the size that sizesAndBadArguments expects back.
LONG setString(HKEY key, const QString &name, const QString &data)
{
    const std::wstring n = wide(name);
    const std::wstring d = wide(data);
    return RegSetValueExW(key, n.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE *>(d.c_str()),
                          DWORD((d.size() + 1) * sizeof(WCHAR)));
}

// The value's text, or a null text when it cannot be read.
QString getString(HKEY key, const QString &name)
{
    // A value longer than 511 characters does not fit the buffer, so the query fails and a null
    // text comes back. Reading without a length relies on the stored zero ending the text.
    const std::wstring n = wide(name);
    WCHAR buffer[512];
    DWORD size = sizeof(buffer);
    DWORD type = REG_NONE;
    if (RegQueryValueExW(key, n.c_str(), nullptr, &type, reinterpret_cast<BYTE *>(buffer), &size) != ERROR_SUCCESS)
        return QString();
    return QString::fromWCharArray(buffer);
}

// Counts indexes up until the first call that does not succeed, which normally returns
// ERROR_NO_MORE_ITEMS. nameSize is reset every round because each call overwrites it with the
// name's length, not counting the zero.
QStringList enumNames(HKEY key)
{
    QStringList names;
    for (DWORD i = 0;; ++i) {
        WCHAR name[261];
        DWORD nameSize = 261;
        const LONG rc = RegEnumValueW(key, i, name, &nameSize, nullptr, nullptr, nullptr, nullptr);
        if (rc != ERROR_SUCCESS)
            break;
        names.append(QString::fromWCharArray(name, int(nameSize)));
    }
    return names;
}

// Returns null when creation fails. The caller sees the reason only through rc.
HKEY createKey(HKEY root, const wchar_t *path, LONG *rc = nullptr)
{
    HKEY key = nullptr;
    const LONG result = RegCreateKeyExW(root, path, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS,
                                        nullptr, &key, nullptr);
    if (rc)
        *rc = result;
    return key;
}

QByteArray readFile(const QString &name)
{
    QFile f(name);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool writeFile(const QString &name, const QByteArray &bytes)
{
    QFile f(name);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

// The helper is used in three ways. Given a key path, a name prefix and a count, it writes that
// many values. With "--hold [ms]" it takes the hive lock and prints "locked". With
// "--file-size-limit" it limits how large a file it may write.
QString registryWriter()
{
    return QCoreApplication::applicationDirPath() + QLatin1String("/registrywriter");
}

// The files of the registry folder other than the hives and their lock files.
QStringList strayRegistryFiles()
{
    QStringList stray;
    const QFileInfo hive(RegistryHive::fileName(RegistryHive::CurrentUser));
    for (const QString &name : hive.dir().entryList(QDir::Files | QDir::Hidden)) {
        if (!name.endsWith(QLatin1String(".reg")) && !name.endsWith(QLatin1String(".reg.lock")))
            stray.append(name);
    }
    return stray;
}

// Keeps the lock wait of the registry for a test and sets it back afterwards.
class LockTimeout
{
public:
    // The saved wait is set back in the destructor, so it also returns when a QCOMPARE leaves the
    // test early.
    explicit LockTimeout(int ms) : m_saved(RegistryHive::lockTimeoutMs) { RegistryHive::lockTimeoutMs = ms; }
    ~LockTimeout() { RegistryHive::lockTimeoutMs = m_saved; }

private:
    int m_saved;
};

} // namespace

class TestRegistry : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void valueOrderSurvivesReload();
    void namesIgnoreCaseAndKeepIt();
    void textsRoundTrip_data();
    void textsRoundTrip();
    void sizesAndBadArguments();
    void deleteKey();
    void writeRights_data();
    void writeRights();
    void processesWriteOneKey_data();
    void processesWriteOneKey();
    void deadWriterBlocksNobody_data();
    void deadWriterBlocksNobody();
    void lockHeldByLiveProcess_data();
    void lockHeldByLiveProcess();
    void otherProcessesChangesAreSeen();
    void threadsReadWhileOneWrites();
    void malformedLinesAreSkippedAndKept();
    void keptLinesKeepEveryByte();
    void deepKeyTakesOneLine();
    void unreadableHiveIsNeverWritten();
    void settingsView();
};

// Deleting both hives and their lock files gives each test an empty registry. Writing an empty
// profile drops the [User] entry that writeRights sets.
void TestRegistry::init()
{
    for (RegistryHive::Root root : {RegistryHive::LocalMachine, RegistryHive::CurrentUser}) {
        QFile::remove(RegistryHive::fileName(root));
        QFile::remove(RegistryHive::fileName(root) + QLatin1String(".lock"));
    }
    QVERIFY(writeProfile(QString()));
}

void TestRegistry::valueOrderSurvivesReload()
{
    HKEY key = createKey(HKEY_LOCAL_MACHINE, TestKey);
    QVERIFY(key);
    for (const char *name : {"Zeta", "alpha", "Mid", "Beta"})
        QCOMPARE(setString(key, QLatin1String(name), QLatin1String(name)), ERROR_SUCCESS);
    // Overwriting a value leaves it at its place, while deleting and setting it again puts it
    // last.
    QCOMPARE(setString(key, "alpha", "changed"), ERROR_SUCCESS);      // keeps its place
    QCOMPARE(RegDeleteValueW(key, L"Zeta"), ERROR_SUCCESS);
    QCOMPARE(setString(key, "Zeta", "again"), ERROR_SUCCESS);         // goes to the end
    const QStringList expected = {"alpha", "Mid", "Beta", "Zeta"};
    QCOMPARE(enumNames(key), expected);
    QCOMPARE(RegCloseKey(key), ERROR_SUCCESS);

    // A fresh read of the file, after another key changed the hive once more.
    RegistrySettings(QStringLiteral("HKEY_LOCAL_MACHINE\\SOFTWARE\\Other")).setValue("x", "y");
    QCOMPARE(RegOpenKeyExW(HKEY_LOCAL_MACHINE, TestKey, 0, KEY_READ, &key), ERROR_SUCCESS);
    QCOMPARE(enumNames(key), expected);
    QCOMPARE(getString(key, "alpha"), QStringLiteral("changed"));
    DWORD values = 0;
    QCOMPARE(RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &values, nullptr,
                              nullptr, nullptr, nullptr), ERROR_SUCCESS);
    // values starts at 0 and must come back as 4, the count of values after the delete and re-add.
    QCOMPARE(values, DWORD(4));
    RegCloseKey(key);
    // The settings view's childKeys lists the key's value names, in the same order as
    // RegEnumValueW.
    QCOMPARE(RegistrySettings(QStringLiteral("HKEY_LOCAL_MACHINE\\SOFTWARE\\Veltrane\\Test")).childKeys(), expected);
}

void TestRegistry::namesIgnoreCaseAndKeepIt()
{
    HKEY key = createKey(HKEY_CURRENT_USER, L"Software\\MixedCase\\Key");
    QVERIFY(key);
    QCOMPARE(setString(key, "InstallLocation", "one"), ERROR_SUCCESS);
    // The second write, spelled in capitals, overwrites the first value. The name keeps the
    // spelling it was first written with.
    QCOMPARE(setString(key, "INSTALLLOCATION", "two"), ERROR_SUCCESS);
    RegCloseKey(key);

    QCOMPARE(RegOpenKeyExW(HKEY_CURRENT_USER, L"software\\MIXEDCASE\\key", 0, KEY_READ, &key), ERROR_SUCCESS);
    QCOMPARE(enumNames(key), QStringList{"InstallLocation"});
    QCOMPARE(getString(key, "installlocation"), QStringLiteral("two"));
    RegCloseKey(key);
    // The key keeps the case it was created with.
    QVERIFY(readFile(RegistryHive::fileName(RegistryHive::CurrentUser))
                .contains("[HKEY_CURRENT_USER\\Software\\MixedCase\\Key]"));
}

void TestRegistry::textsRoundTrip_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("data");
    // Each row uses characters that matter to the hive's text form: quotes, backslashes, line
    // breaks, brackets, an equals sign and "@=". The last row uses the empty name, which is the
    // key's own value.
    QTest::newRow("quotes and backslashes") << "C:\\\"quoted\"\\" << "a \"b\" c:\\path\\";
    QTest::newRow("line breaks") << "two\nlines" << "first\r\nsecond\n";
    QTest::newRow("brackets and equals") << "[not a key]" << "\"=\"@=";
    QTest::newRow("non-Latin") << QString::fromUtf8("Größe") << QString::fromUtf8("日本語 ✓");
    QTest::newRow("empty data") << "Empty" << "";
    QTest::newRow("default value") << "" << "the key's own";
}

void TestRegistry::textsRoundTrip()
{
    QFETCH(QString, name);
    QFETCH(QString, data);
    HKEY key = createKey(HKEY_CURRENT_USER, L"Software\\Texts");
    QVERIFY(key);
    // Values before and after the tested one show that its text neither takes in nor splits into
    // its neighbours when the file is read back.
    QCOMPARE(setString(key, "Before", "1"), ERROR_SUCCESS);
    QCOMPARE(setString(key, name, data), ERROR_SUCCESS);
    QCOMPARE(setString(key, "After", "2"), ERROR_SUCCESS);
    RegCloseKey(key);

    WarningCatcher catcher;
    QCOMPARE(RegOpenKeyExW(HKEY_CURRENT_USER, L"Software\\Texts", 0, KEY_READ, &key), ERROR_SUCCESS);
    QCOMPARE(getString(key, name), data);
    QCOMPARE(enumNames(key), (QStringList{"Before", name, "After"}));
    RegCloseKey(key);
    // No warning may come from reading the hive back, so every row must be written in a form the
    // reader accepts.
    QCOMPARE(catcher.warnings(), QStringList());
}

void TestRegistry::sizesAndBadArguments()
{
    HKEY key = createKey(HKEY_LOCAL_MACHINE, TestKey);
    QVERIFY(key);
    QCOMPARE(setString(key, "Path", "abc"), ERROR_SUCCESS);

    // Size query, too small a buffer, an exact buffer.
    DWORD size = 0;
    QCOMPARE(RegQueryValueExW(key, L"Path", nullptr, nullptr, nullptr, &size), ERROR_SUCCESS);
    // "abc" plus its zero is 4 characters.
    QCOMPARE(size, DWORD(4 * sizeof(WCHAR)));
    WCHAR text[4] = {L'x', L'x', L'x', L'x'};
    size = 3 * sizeof(WCHAR);
    // A buffer one character short gives ERROR_MORE_DATA. size is set to the size needed and the
    // buffer is left untouched, so text[0] stays 'x'.
    QCOMPARE(RegQueryValueExW(key, L"Path", nullptr, nullptr, reinterpret_cast<BYTE *>(text), &size), ERROR_MORE_DATA);
    QCOMPARE(size, DWORD(4 * sizeof(WCHAR)));
    QCOMPARE(text[0], L'x');
    // size now holds the 4 characters reported above, which is an exact fit.
    QCOMPARE(RegQueryValueExW(key, L"Path", nullptr, nullptr, reinterpret_cast<BYTE *>(text), &size), ERROR_SUCCESS);
    QCOMPARE(QString::fromWCharArray(text), QStringLiteral("abc"));

    // The 8-bit form counts bytes, the zero included.
    char bytes[8];
    // The 8-bit call counts bytes: 3 bytes for "abc" is one short, and 4 are needed.
    size = 3;
    QCOMPARE(RegQueryValueExA(key, "Path", nullptr, nullptr, reinterpret_cast<BYTE *>(bytes), &size), ERROR_MORE_DATA);
    QCOMPARE(size, DWORD(4));
    QCOMPARE(RegQueryValueExA(key, "Path", nullptr, nullptr, reinterpret_cast<BYTE *>(bytes), &size), ERROR_SUCCESS);
    // The call wrote the zero too, so the bytes can be read as one string.
    QCOMPARE(QByteArray(bytes), QByteArray("abc"));

    // Enumeration: a name buffer one character short.
    WCHAR name[4];
    DWORD nameSize = 4;
    // "Path" has 4 characters, but the name buffer also needs room for the zero, so 4 is one
    // short. With 5 the call succeeds and returns 4, the length without the zero.
    QCOMPARE(RegEnumValueW(key, 0, name, &nameSize, nullptr, nullptr, nullptr, nullptr), ERROR_MORE_DATA);
    nameSize = 5;
    WCHAR name5[5];
    QCOMPARE(RegEnumValueW(key, 0, name5, &nameSize, nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS);
    QCOMPARE(nameSize, DWORD(4));
    nameSize = 5;
    // Index 1 is past the only value. This is the result that ends the loop in enumNames.
    QCOMPARE(RegEnumValueW(key, 1, name5, &nameSize, nullptr, nullptr, nullptr, nullptr), ERROR_NO_MORE_ITEMS);

    QCOMPARE(RegQueryValueExW(key, L"Missing", nullptr, nullptr, nullptr, &size), ERROR_FILE_NOT_FOUND);
    const DWORD dword = 1;
    // Only REG_SZ is accepted here, so type 4 is refused as an invalid parameter.
    QCOMPARE(RegSetValueExW(key, L"Number", 0, 4 /* REG_DWORD */, reinterpret_cast<const BYTE *>(&dword), 4),
             ERROR_INVALID_PARAMETER);
    LONG rc = ERROR_SUCCESS;
    QVERIFY(!createKey(key, L"two\nlines", &rc));   // a key line is one line
    QCOMPARE(rc, ERROR_INVALID_PARAMETER);
    RegCloseKey(key);
    // The handle is gone after the first close, so closing it again fails.
    QCOMPARE(RegCloseKey(key), ERROR_INVALID_HANDLE);

    // The root key is there even before its hive file; the predefined root keys read
    // the hive at each use.
    HKEY top = nullptr;
    // An empty path opens the root itself, even though init deleted the hive file.
    QCOMPARE(RegOpenKeyExW(HKEY_CURRENT_USER, L"", 0, KEY_READ, &top), ERROR_SUCCESS);
    QCOMPARE(enumNames(top), QStringList());
    RegCloseKey(top);
    QCOMPARE(setString(HKEY_CURRENT_USER, "Top", "level"), ERROR_SUCCESS);
    QCOMPARE(getString(HKEY_CURRENT_USER, "Top"), QStringLiteral("level"));
    QCOMPARE(enumNames(HKEY_CURRENT_USER), QStringList{"Top"});
    // Closing a predefined root key succeeds even though it was never opened.
    QCOMPARE(RegCloseKey(HKEY_CURRENT_USER), ERROR_SUCCESS);
}

void TestRegistry::deleteKey()
{
    HKEY leaf = createKey(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Veltrane\\Quenlo\\InstalledProducts");
    QVERIFY(leaf);
    QCOMPARE(setString(leaf, "Quenlo", "{GUID}"), ERROR_SUCCESS);
    RegCloseKey(leaf);

    HKEY parent = nullptr;
    QCOMPARE(RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Veltrane", 0, KEY_ALL_ACCESS, &parent), ERROR_SUCCESS);
    // A key with sub-keys cannot be deleted. The refusal leaves the sub-key and its value as they
    // were.
    QCOMPARE(RegDeleteKeyW(parent, L"Quenlo"), ERROR_ACCESS_DENIED);
    HKEY check = nullptr;
    QCOMPARE(RegOpenKeyExW(parent, L"Quenlo\\InstalledProducts", 0, KEY_READ, &check), ERROR_SUCCESS);
    QCOMPARE(getString(check, "Quenlo"), QStringLiteral("{GUID}"));
    RegCloseKey(check);

    // Deleting the leaf first lets the parent go, and a second delete then finds nothing.
    QCOMPARE(RegDeleteKeyW(parent, L"Quenlo\\InstalledProducts"), ERROR_SUCCESS);
    QCOMPARE(RegDeleteKeyW(parent, L"Quenlo"), ERROR_SUCCESS);
    QCOMPARE(RegDeleteKeyW(parent, L"Quenlo"), ERROR_FILE_NOT_FOUND);
    QCOMPARE(RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Veltrane\\Quenlo", 0, KEY_READ, &check),
             ERROR_FILE_NOT_FOUND);
    // 99 is set first so that 0 proves the count was written.
    DWORD subKeys = 99;
    QCOMPARE(RegQueryInfoKeyW(parent, nullptr, nullptr, nullptr, &subKeys, nullptr, nullptr, nullptr, nullptr,
                              nullptr, nullptr, nullptr), ERROR_SUCCESS);
    QCOMPARE(subKeys, DWORD(0));
    RegCloseKey(parent);
}

void TestRegistry::writeRights_data()
{
    QTest::addColumn<QString>("state");
    QTest::addColumn<bool>("mayWrite");
    // The state is written into the profile's [User] section as Administrator. Only "direct" and
    // "linked" give write rights, and either failed linked-token query counts as no rights.
    QTest::newRow("direct member") << "direct" << true;
    QTest::newRow("member through the linked token") << "linked" << true;
    QTest::newRow("not a member") << "none" << false;
    QTest::newRow("linked token query fails with 1312") << "fails-1312" << false;
    QTest::newRow("linked token query fails with 1314") << "fails-1314" << false;
}

void TestRegistry::writeRights()
{
    QFETCH(QString, state);
    QFETCH(bool, mayWrite);
    // The key exists before the user's rights are looked at.
    HKEY key = createKey(HKEY_LOCAL_MACHINE, TestKey);
    QVERIFY(key);
    QCOMPARE(setString(key, "Locale", "en"), ERROR_SUCCESS);
    RegCloseKey(key);
    QVERIFY(writeProfile(QStringLiteral("[User]\nAdministrator=%1\n").arg(state)));

    // The result expected for every write access: success when the user may write, and
    // ERROR_ACCESS_DENIED when not.
    const LONG denied = mayWrite ? ERROR_SUCCESS : ERROR_ACCESS_DENIED;
    // Each of these access masks asks for some write right, so each is refused alike.
    for (REGSAM access : {KEY_SET_VALUE, KEY_CREATE_SUB_KEY, KEY_WRITE, KEY_ALL_ACCESS}) {
        key = nullptr;
        QCOMPARE(RegOpenKeyExW(HKEY_LOCAL_MACHINE, TestKey, 0, access, &key), denied);
        if (key)
            RegCloseKey(key);
    }
    LONG rc = ERROR_SUCCESS;
    key = createKey(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Veltrane\\New", &rc);
    QCOMPARE(rc, denied);
    if (key)
        RegCloseKey(key);
    // A missing key is missing, whoever asks.
    QCOMPARE(RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Nowhere", 0, KEY_ALL_ACCESS, &key), ERROR_FILE_NOT_FOUND);
    RegistrySettings settings(QStringLiteral("HKEY_LOCAL_MACHINE\\SOFTWARE\\Veltrane\\Test"));
    settings.setValue("Locale", "de");
    // The settings view reports a refused write as AccessError instead of failing silently.
    QCOMPARE(settings.status(), mayWrite ? RegistrySettings::NoError : RegistrySettings::AccessError);

    // Reading is always allowed, and the user's own hive is always writable.
    QCOMPARE(RegOpenKeyExW(HKEY_LOCAL_MACHINE, TestKey, 0, KEY_READ, &key), ERROR_SUCCESS);
    // A refused write leaves the value set before the profile was written.
    QCOMPARE(getString(key, "Locale"), mayWrite ? QStringLiteral("de") : QStringLiteral("en"));
    RegCloseKey(key);
    key = createKey(HKEY_CURRENT_USER, L"Software\\Mine", &rc);
    QCOMPARE(rc, ERROR_SUCCESS);
    QCOMPARE(setString(key, "Source", "x"), ERROR_SUCCESS);
    RegCloseKey(key);
}

void TestRegistry::processesWriteOneKey_data()
{
    QTest::addColumn<int>("writers");
    QTest::addColumn<int>("count");
    QTest::newRow("two writers") << 2 << 150;
    QTest::newRow("eight writers") << 8 << 500;
}

// Writers in processes of their own, all at once on one key: every write is made (none
// gives up on the lock) and none is lost.
void TestRegistry::processesWriteOneKey()
{
    QFETCH(int, writers);
    QFETCH(int, count);
    QVERIFY(QFileInfo::exists(registryWriter()));
    const QString keyPath = QStringLiteral("Software\\Shared");
    // All writers are started before any is waited for, so their writes overlap.
    std::vector<std::unique_ptr<QProcess>> processes;
    for (int w = 0; w < writers; ++w) {
        processes.emplace_back(new QProcess);
        processes.back()->start(registryWriter(), {keyPath, QStringLiteral("w%1").arg(w), QString::number(count)});
    }
    for (const auto &process : processes) {
        // A writer still running after 240 seconds is killed. The second wait reaps it, and the
        // exit checks below then fail for it.
        if (!process->waitForFinished(240000))
            process->kill();
        process->waitForFinished(5000);
    }
    for (const auto &process : processes) {
        QCOMPARE(process->exitStatus(), QProcess::NormalExit);
        QCOMPARE(process->exitCode(), 0);
    }

    HKEY key = nullptr;
    QCOMPARE(RegOpenKeyExW(HKEY_CURRENT_USER, L"Software\\Shared", 0, KEY_READ, &key), ERROR_SUCCESS);
    const QStringList names = enumNames(key);
    // Worked number: 8 writers × 500 values gives 4,000 names.
    QCOMPARE(names.size(), writers * count);
    // Each writer's values are there, in the order that writer created them.
    for (int w = 0; w < writers; ++w) {
        // The dash keeps prefixes apart: "w1-" does not match the names of a writer "w10-". Each
        // value's data is its index, as in "w3-7" holding "7".
        const QString prefix = QStringLiteral("w%1-").arg(w);
        QStringList own;
        for (const QString &n : names) {
            if (n.startsWith(prefix))
                own.append(n);
        }
        QCOMPARE(own.size(), count);
        for (int i = 0; i < count; ++i) {
            QCOMPARE(own.at(i), prefix + QString::number(i));
            QCOMPARE(getString(key, own.at(i)), QString::number(i));
        }
    }
    RegCloseKey(key);
    // Writers that overlapped must leave no new or temporary hive behind.
    QCOMPARE(strayRegistryFiles(), QStringList());
}

void TestRegistry::deadWriterBlocksNobody_data()
{
    QTest::addColumn<QString>("death");
    QTest::newRow("killed while holding the lock") << "hold";
    QTest::newRow("killed while writing the hive") << "write";
    QTest::newRow("lock file left empty") << "empty lock file";
}

// A writer that ended without letting go of the hive's lock or with its new hive half
// written: the next writer neither waits nor fails, the hive stays whole, and the half
// written file goes.
void TestRegistry::deadWriterBlocksNobody()
{
    QFETCH(QString, death);
    HKEY key = createKey(HKEY_CURRENT_USER, L"Software\\Dead");
    QVERIFY(key);
    // With 300 values the hive exceeds 8,000 bytes. Half its size is then a limit that stops a
    // full rewrite partway.
    for (int i = 0; i < 300; ++i)
        QCOMPARE(setString(key, QStringLiteral("Before %1").arg(i), QStringLiteral("some data %1").arg(i)), ERROR_SUCCESS);
    const QString hive = RegistryHive::fileName(RegistryHive::CurrentUser);
    const QByteArray before = readFile(hive);
    QVERIFY(before.size() > 8000);

    QProcess writer;
    if (death == QLatin1String("hold")) {
        writer.start(registryWriter(), {QStringLiteral("--hold")});
        QVERIFY(writer.waitForReadyRead(10000));
        // The writer prints "locked" only once it holds the lock. It is killed after that, so the
        // lock is never let go.
        QCOMPARE(writer.readLine().trimmed(), QByteArray("locked"));
        writer.kill();
        QVERIFY(writer.waitForFinished(10000));
        QCOMPARE(writer.exitStatus(), QProcess::CrashExit);
    } else if (death == QLatin1String("write")) {
        writer.start(registryWriter(), {QStringLiteral("Software\\Dead"), QStringLiteral("Lost"), QStringLiteral("1"),
                                        QStringLiteral("--file-size-limit"), QString::number(before.size() / 2)});
        QVERIFY(writer.waitForFinished(10000));
        QCOMPARE(writer.exitStatus(), QProcess::CrashExit);
        // The hive must still be the one before the writer, byte for byte.
        QCOMPARE(readFile(hive), before);
        // What the writer left of its new hive: nothing where its file had no name yet.
        QCOMPARE(strayRegistryFiles().isEmpty(), unnamedFilesIn(QFileInfo(hive).absolutePath()));
    } else {
        // An empty lock file stands in place of the lock a writer left.
        QVERIFY(writeFile(hive + QLatin1String(".lock"), QByteArray()));
    }

    // No wait at all for the lock.
    LockTimeout noWait(0);
    // With no wait allowed, this write succeeds only if the dead writer's lock is not honoured.
    QCOMPARE(setString(key, "After", "1"), ERROR_SUCCESS);
    RegCloseKey(key);
    QCOMPARE(strayRegistryFiles(), QStringList());
    QCOMPARE(RegOpenKeyExW(HKEY_CURRENT_USER, L"Software\\Dead", 0, KEY_READ, &key), ERROR_SUCCESS);
    // 301 is the 300 earlier values plus "After". The dead writer's "Lost" value must not appear.
    QCOMPARE(enumNames(key).size(), 301);
    QCOMPARE(getString(key, "Before 299"), QStringLiteral("some data 299"));
    QCOMPARE(getString(key, "After"), QStringLiteral("1"));
    RegCloseKey(key);
}

void TestRegistry::lockHeldByLiveProcess_data()
{
    QTest::addColumn<int>("holdMs");
    QTest::addColumn<int>("waitMs");
    QTest::addColumn<LONG>("result");
    QTest::newRow("let go within the wait") << 300 << 10000 << ERROR_SUCCESS;
    // -1 starts the holder without a time, and it holds past the 300 ms wait, which ends in
    // ERROR_LOCK_VIOLATION.
    QTest::newRow("held beyond the wait") << -1 << 300 << ERROR_LOCK_VIOLATION;
}

// A live holder of the hive's lock is waited for up to the limit; a writer that gave up
// does not keep the lock once its holder lets it go.
void TestRegistry::lockHeldByLiveProcess()
{
    QFETCH(int, holdMs);
    QFETCH(int, waitMs);
    QFETCH(LONG, result);
    HKEY key = createKey(HKEY_CURRENT_USER, L"Software\\Waits");
    QVERIFY(key);
    QProcess holder;
    holder.start(registryWriter(), holdMs >= 0 ? QStringList{"--hold", QString::number(holdMs)} : QStringList{"--hold"});
    QVERIFY(holder.waitForReadyRead(10000));
    QCOMPARE(holder.readLine().trimmed(), QByteArray("locked"));
    {
        WarningCatcher catcher;
        LockTimeout wait(waitMs);
        QCOMPARE(setString(key, "During", "1"), result);
    }
    // The holder is then sent end of input and must end by itself with exit code 0.
    holder.closeWriteChannel();
    QVERIFY(holder.waitForFinished(10000));
    QCOMPARE(holder.exitCode(), 0);

    LockTimeout wait(5000);
    QCOMPARE(setString(key, "After", "2"), ERROR_SUCCESS);
    // A write that gave up leaves no trace: "During" is there only when it succeeded.
    QCOMPARE(enumNames(key), result == ERROR_SUCCESS ? QStringList({"During", "After"}) : QStringList{"After"});
    RegCloseKey(key);
}

// The process reads a hive again when another process changed it; an open key keeps
// what it read when it was opened.
void TestRegistry::otherProcessesChangesAreSeen()
{
    HKEY key = createKey(HKEY_CURRENT_USER, L"Software\\Seen");
    QVERIFY(key);
    QCOMPARE(setString(key, "Own", "1"), ERROR_SUCCESS);
    RegCloseKey(key);
    QCOMPARE(RegOpenKeyExW(HKEY_CURRENT_USER, L"Software\\Seen", 0, KEY_READ, &key), ERROR_SUCCESS);
    // The open key and this view both read the key before the writer ran, so they must not see its
    // values.
    RegistrySettings view(QStringLiteral("HKEY_CURRENT_USER\\Software\\Seen"));

    QProcess writer;
    // The writer adds "other-0" to "other-2", each holding its index as data.
    writer.start(registryWriter(), {QStringLiteral("Software\\Seen"), QStringLiteral("other"), QStringLiteral("3")});
    QVERIFY(writer.waitForFinished(20000));
    QCOMPARE(writer.exitCode(), 0);

    QCOMPARE(enumNames(key), QStringList{"Own"});
    QCOMPARE(view.childKeys(), QStringList{"Own"});
    HKEY fresh = nullptr;
    QCOMPARE(RegOpenKeyExW(HKEY_CURRENT_USER, L"Software\\Seen", 0, KEY_READ, &fresh), ERROR_SUCCESS);
    const QStringList all = {"Own", "other-0", "other-1", "other-2"};
    QCOMPARE(enumNames(fresh), all);
    QCOMPARE(RegistrySettings(QStringLiteral("HKEY_CURRENT_USER\\Software\\Seen")).childKeys(), all);
    RegCloseKey(fresh);
    RegCloseKey(key);

    // A hand edit that replaces the file.
    const QString hive = RegistryHive::fileName(RegistryHive::CurrentUser);
    // The edited text goes to a side file that is then renamed over the hive, so the hive is a new
    // file. A view made afterwards must read the edited value.
    QByteArray text = readFile(hive);
    text.replace("\"other-1\"=\"1\"", "\"other-1\"=\"edited\"");
    QVERIFY(writeFile(hive + QLatin1String(".edit"), text));
    QVERIFY(QFile::remove(hive));
    QVERIFY(QFile::rename(hive + QLatin1String(".edit"), hive));
    QCOMPARE(RegistrySettings(QStringLiteral("HKEY_CURRENT_USER\\Software\\Seen")).value("other-1").toString(),
             QStringLiteral("edited"));
}

// Threads of one process read a key while another writes it: each read sees the key
// whole, as it was after some write.
void TestRegistry::threadsReadWhileOneWrites()
{
    HKEY key = createKey(HKEY_CURRENT_USER, L"Software\\Threads");
    QVERIFY(key);
    QCOMPARE(setString(key, "v0", "0"), ERROR_SUCCESS);
    std::atomic<bool> writing(true);
    std::atomic<int> faults(0);
    std::vector<std::unique_ptr<QThread>> readers;
    // Three readers each open the key afresh in every round, while this thread goes on writing.
    for (int t = 0; t < 3; ++t) {
        readers.emplace_back(QThread::create([&writing, &faults] {
            int seen = 0;
            while (writing) {
                HKEY k = nullptr;
                if (RegOpenKeyExW(HKEY_CURRENT_USER, L"Software\\Threads", 0, KEY_READ, &k) != ERROR_SUCCESS) {
                    // A failed open counts as a fault and ends that reader, because another round
                    // would only fail again.
                    ++faults;
                    return;
                }
                const QStringList names = enumNames(k);
                // Values only come, each with its own number as data.
                if (names.size() < seen || getString(k, names.last()) != names.last().mid(1))
                    ++faults;
                seen = names.size();
                RegCloseKey(k);
            }
        }));
        readers.back()->start();
    }
    // The writes v1 to v59 follow v0, written before the readers started.
    for (int i = 1; i < 60; ++i)
        QCOMPARE(setString(key, QStringLiteral("v%1").arg(i), QString::number(i)), ERROR_SUCCESS);
    // Readers stop only after the last write, so every write overlaps their reads.
    writing = false;
    for (const auto &reader : readers)
        QVERIFY(reader->wait(20000));
    RegCloseKey(key);
    QCOMPARE(faults.load(), 0);
}

void TestRegistry::malformedLinesAreSkippedAndKept()
{
    const QString file = RegistryHive::fileName(RegistryHive::LocalMachine);
    const QByteArray text =
        "Windows Registry Editor Version 5.00\n"                 // 1
        "\n"                                                     // 2
        "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Test]\n"                 // 3
        "\"Good\"=\"1\"\n"                                       // 4
        "\"Broken\"=\"no closing quote\n"                        // 5
        "junk line\n"                                            // 6
        "\"Bad\\qescape\"=\"x\"\n"                               // 7
        "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Test\n"                  // 8
        "\"Lost\"=\"under a broken key line\"\n"                 // 9
        "[HKEY_CURRENT_USER\\Wrong\\Hive]\n"                     // 10
        "\"Also\"=\"lost\"\n"                                    // 11
        "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Other]\n"                // 12
        "\"Fine\"=\"2\"\n";                                      // 13
    QVERIFY(writeFile(file, text));

    HKEY key = nullptr;
    {
        WarningCatcher catcher;
        QCOMPARE(RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Test", 0, KEY_ALL_ACCESS, &key), ERROR_SUCCESS);
        const QStringList warnings = catcher.warnings();
        QCOMPARE(warnings.size(), 5);
        // Each warning names the hive file and the line it is about.
        for (int line : {5, 6, 7, 8, 10}) {
            const QString where = QStringLiteral("HKEY_LOCAL_MACHINE.reg:%1:").arg(line);
            QVERIFY2(std::any_of(warnings.cbegin(), warnings.cend(),
                                 [&](const QString &w) { return w.contains(where); }),
                     qPrintable(where));
        }
    }
    QCOMPARE(enumNames(key), QStringList{"Good"});

    // A change rewrites the hive: the unreadable lines stay in it as they were.
    {
        WarningCatcher catcher;
        QCOMPARE(setString(key, "New", "3"), ERROR_SUCCESS);
    }
    RegCloseKey(key);
    const QByteArray after = readFile(file);
    for (const QByteArray &line : text.split('\n').mid(4, 7))
        QVERIFY2(after.contains(line + '\n'), line.constData());

    WarningCatcher catcher;
    QCOMPARE(RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Test", 0, KEY_READ, &key), ERROR_SUCCESS);
    QCOMPARE(enumNames(key), (QStringList{"Good", "New"}));
    RegCloseKey(key);
    // Reading the rewritten hive warns five times again, so the kept lines are still unreadable
    // and were not changed into readable ones.
    QCOMPARE(catcher.warnings().size(), 5);
    QCOMPARE(RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Other", 0, KEY_READ, &key), ERROR_SUCCESS);
    QCOMPARE(getString(key, "Fine"), QStringLiteral("2"));
    RegCloseKey(key);
    // The key written under the wrong hive's name was never created in this hive.
    QCOMPARE(RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"Wrong\\Hive", 0, KEY_READ, &key), ERROR_FILE_NOT_FOUND);
}

// Lines that cannot be read are written back byte for byte, however often the hive is
// rewritten: blanks, carriage returns (also from a file with CR LF line ends) and all.
void TestRegistry::keptLinesKeepEveryByte()
{
    const QString file = RegistryHive::fileName(RegistryHive::CurrentUser);
    // Every kept line ends in at least one carriage return before its line feed. Some also have
    // leading blanks or a tab.
    const QList<QByteArray> kept = {
        "junk with one carriage return\r",
        "junk with two carriage returns\r\r",
        "  \"Broken\"=\"no closing quote\t \r",
        "; a comment\r",
        "[HKEY_CURRENT_USER\\Broken key line\r",
        "\"Under\"=\"the broken key\"\r",
    };
    QByteArray text = "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER\\Software\\Kept]\r\n\"Good\"=\"1\"\r\n";
    for (const QByteArray &line : kept)
        text += line + '\n';
    QVERIFY(writeFile(file, text));

    WarningCatcher catcher;
    // Each round writes a new value and so rewrites the hive. Three rounds show that the kept
    // lines stay the same over repeated rewrites.
    for (int round = 0; round < 3; ++round) {
        HKEY key = nullptr;
        QCOMPARE(RegOpenKeyExW(HKEY_CURRENT_USER, L"Software\\Kept", 0, KEY_ALL_ACCESS, &key), ERROR_SUCCESS);
        QCOMPARE(getString(key, "Good"), QStringLiteral("1"));
        QCOMPARE(setString(key, QStringLiteral("Round %1").arg(round), "x"), ERROR_SUCCESS);
        RegCloseKey(key);
        const QByteArray after = readFile(file);
        for (const QByteArray &line : kept) {
            // Line feeds on both sides make this count only whole lines. Exactly one match means
            // the line was neither dropped, doubled nor changed, trailing carriage returns
            // included.
            const QByteArray whole = '\n' + line + '\n';
            QVERIFY2(after.count(whole) == 1, qPrintable(QStringLiteral("round %1: %2").arg(round).arg(
                                                  QString::fromUtf8(line.toPercentEncoding()))));
        }
    }
}

// A key 6,400 levels deep is read at once and stays one line of the file when the hive
// is written again.
void TestRegistry::deepKeyTakesOneLine()
{
    const int depth = 6400;
    QStringList parts;
    for (int i = 0; i < depth; ++i)
        parts.append(QStringLiteral("k"));
    const QString deepPath = parts.join(QLatin1Char('\\'));
    const QString file = RegistryHive::fileName(RegistryHive::CurrentUser);
    // One key line of 6,400 "k"s joined by backslashes, about 12,800 bytes in all.
    const QByteArray text = "Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\" + deepPath.toUtf8()
        + "]\n\"Deep\"=\"yes\"\n";
    QVERIFY(writeFile(file, text));

    const std::wstring deep = wide(deepPath);
    HKEY key = nullptr;
    QCOMPARE(RegOpenKeyExW(HKEY_CURRENT_USER, deep.c_str(), 0, KEY_ALL_ACCESS, &key), ERROR_SUCCESS);
    QCOMPARE(getString(key, "Deep"), QStringLiteral("yes"));
    QCOMPARE(setString(key, "Written", "too"), ERROR_SUCCESS);
    RegCloseKey(key);
    // If every ancestor were written as a key line of its own, the lines alone would add about
    // 6,400² bytes, some 41 million. Staying under twice the original size rules that out.
    QVERIFY(readFile(file).size() < 2 * text.size());

    // Every level is a key with one sub-key.
    const std::wstring middle = wide(parts.mid(0, depth / 2).join(QLatin1Char('\\')));
    QCOMPARE(RegOpenKeyExW(HKEY_CURRENT_USER, middle.c_str(), 0, KEY_READ, &key), ERROR_SUCCESS);
    DWORD subKeys = 0;
    DWORD values = 99;
    QCOMPARE(RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, &subKeys, nullptr, nullptr, &values, nullptr,
                              nullptr, nullptr, nullptr), ERROR_SUCCESS);
    QCOMPARE(subKeys, DWORD(1));
    QCOMPARE(values, DWORD(0));
    RegCloseKey(key);
    QCOMPARE(RegOpenKeyExW(HKEY_CURRENT_USER, deep.c_str(), 0, KEY_READ, &key), ERROR_SUCCESS);
    QCOMPARE(enumNames(key), (QStringList{"Deep", "Written"}));
    RegCloseKey(key);
}

void TestRegistry::unreadableHiveIsNeverWritten()
{
    const QString file = RegistryHive::fileName(RegistryHive::LocalMachine);
    const QByteArray bytes = "Windows Registry Editor Version 5.00\n\n[HKEY_LOCAL_MACHINE\\A]\n\"V\"=\"\xff\xfe\"\n";
    QVERIFY(writeFile(file, bytes));

    WarningCatcher catcher;
    HKEY key = nullptr;
    // The hive cannot be read, so every call on it fails with ERROR_BADDB. That includes creating
    // a different key, which would otherwise rewrite the file.
    QCOMPARE(RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"A", 0, KEY_READ, &key), ERROR_BADDB);
    LONG rc = ERROR_SUCCESS;
    createKey(HKEY_LOCAL_MACHINE, L"B", &rc);
    QCOMPARE(rc, ERROR_BADDB);
    RegistrySettings settings(QStringLiteral("HKEY_LOCAL_MACHINE\\A"));
    QCOMPARE(settings.status(), RegistrySettings::FormatError);
    settings.setValue("W", "x");
    // A write through the view does not clear the error and does not reach the file, which stays
    // the same byte for byte.
    QCOMPARE(settings.status(), RegistrySettings::FormatError);
    QCOMPARE(readFile(file), bytes);
    QVERIFY(!catcher.warnings().isEmpty());
    QVERIFY(catcher.warnings().first().contains(QLatin1String("HKEY_LOCAL_MACHINE.reg")));
}

void TestRegistry::settingsView()
{
    RegistrySettings settings(QStringLiteral("HKEY_LOCAL_MACHINE\\SOFTWARE\\Veltrane"));
    QCOMPARE(settings.status(), RegistrySettings::NoError);
    // A missing value gives an invalid QVariant, or the default when one is passed.
    QVERIFY(!settings.value("InstallLocation").isValid());
    QCOMPARE(settings.value("InstallLocation", "none").toString(), QStringLiteral("none"));
    QVERIFY(settings.childKeys().isEmpty());

    settings.setValue("Locale", "en");
    settings.setValue("InstallLocation", "/somewhere/");
    QCOMPARE(settings.status(), RegistrySettings::NoError);
    QCOMPARE(settings.childKeys(), (QStringList{"Locale", "InstallLocation"}));

    // Another view of the key sees the values; its own read was taken when it was made.
    RegistrySettings other(QStringLiteral("HKLM/SOFTWARE/veltrane"));
    QCOMPARE(other.value("installlocation").toString(), QStringLiteral("/somewhere/"));
    QVERIFY(other.contains("LOCALE"));
    settings.remove("Locale");
    QVERIFY(!settings.contains("Locale"));
    // The view "other" still holds its own read, so it keeps "Locale" after settings removed it.
    QVERIFY(other.contains("Locale"));
    QCOMPARE(RegistrySettings(QStringLiteral("HKEY_LOCAL_MACHINE\\SOFTWARE\\Veltrane")).childKeys(),
             QStringList{"InstallLocation"});

    // A write refreshes the view with values written elsewhere meanwhile.
    settings.setValue("KeepProfile", "No");
    other.setValue("Extra", "1");
    // Writing through "other" refreshes it first. It then shows KeepProfile, written by settings
    // meanwhile, drops the removed Locale and adds Extra last.
    QCOMPARE(other.childKeys(), (QStringList{"InstallLocation", "KeepProfile", "Extra"}));

    RegistrySettings noHive(QStringLiteral("HKEY_NOWHERE\\X"));
    // A root the registry does not know gives AccessError.
    QCOMPARE(noHive.status(), RegistrySettings::AccessError);
}

QTEST_GUILESS_MAIN(TestRegistry)
#include "tst_registry.moc"
