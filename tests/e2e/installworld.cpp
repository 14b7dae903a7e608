/*
 * Builds a fresh test machine for each end-to-end run of the setup program and drives the program
 * against it. create() makes a numbered run folder under the system temp folder, copies the
 * program and its bridge plug-in into it, points PATHWELL_MACHINE at the run's machine root and
 * starts a new HTTP test server. Tests then shape the machine with preinstall, writeFile,
 * writeInstalledComponents and setProgramSettings, and publish packages with servePackage before
 * serveDictionary, because "<sha1>" checksums are computed from the bytes servePackage kept.
 * startProgram launches the program under the onscreen wrapper and timeout, with an environment
 * that sends HTTP through the test server. finishProgram waits in the event loop so the server
 * keeps answering, then kills processes left running from the machine root; transcript, log,
 * trackingQueries and gets read back what the run did.
 */
#include "installworld.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>
#include <QUrlQuery>

#include "machineroot.h"
#include "registrysettings.h"
#include "winapi.h"
#include "winmsi.h"

#include <csignal>
#include <sys/types.h>

const QString InstallWorld::shellGuid = QStringLiteral("{530ECBD0-6219-4D52-9669-2631F80C032A}");
const QString InstallWorld::tabbitGuid = QStringLiteral("{308D00FD-6ad5-4F0C-93DD-8B7817FF10E7}");
const QString InstallWorld::quillGuid = QStringLiteral("{0B81B50C-93e9-4282-B390-3252E52D3E4C}");
const QString InstallWorld::brioGuid = QStringLiteral("{543E672E-A3F7-4518-A3C4-3BEA57CEA4FB}");
const QString InstallWorld::englishGuid = QStringLiteral("{7E1A0000-0000-4000-8000-00000000E001}");
const QString InstallWorld::quillPackGuid = QStringLiteral("{7E1A0000-0000-4000-8000-00000000E002}");
const QString InstallWorld::dictionaryPath = QStringLiteral("/en/pc/pcversiondictionary.xml");
const QString InstallWorld::trackingPath = QStringLiteral("/quenlo/tracking/installation");
const QString InstallWorld::packageUrl = QStringLiteral("http://download.veltrane.example/pc/");
// One bridge step per line; the trailing newline lets a test append further steps directly after
// it.
const QString InstallWorld::toDownload = QStringLiteral("wait-state Welcome\nclick nextButton\nwait-state Eula\n"
                                                        "check radioButtonAccept\nclick nextButton\n"
                                                        "wait-state SetDest\nclick nextButton\n");

namespace {
// A missing or unreadable file gives an empty string, so transcript() and log() return empty text
// rather than failing.
QString readText(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// Data files default to mode 0644; callers pass 0755 for executables.
MsiPackage::File packageFile(const QString &target, const QByteArray &data, int mode = 0644)
{
    MsiPackage::File file;
    file.target = target;
    file.data = data;
    file.mode = mode;
    return file;
}

// Every version of a product is a product of its own, as with major upgrades.
QString productCode(const QString &name, const QString &version)
{
    // MD5 of "name/version" as upper-case hex, cut 8-4-4-4-12 into GUID form; the same pair always
    // gives the same code, while versions 1.0 and 2.0 of one name give two different codes.
    const QByteArray digest =
        QCryptographicHash::hash((name + QLatin1Char('/') + version).toUtf8(), QCryptographicHash::Md5).toHex().toUpper();
    return QStringLiteral("{%1-%2-%3-%4-%5}")
        .arg(QString::fromLatin1(digest.mid(0, 8)), QString::fromLatin1(digest.mid(8, 4)),
             QString::fromLatin1(digest.mid(12, 4)), QString::fromLatin1(digest.mid(16, 4)),
             QString::fromLatin1(digest.mid(20, 12)));
}

QString xmlEscaped(const QString &text)
{
    return text.toHtmlEscaped();
}

// The processes whose command line holds marker (or, with programOnly, whose program
// path, the first word of the command line, is marker).
QList<qint64> processesWith(const QByteArray &marker, bool programOnly = false)
{
    // Numeric /proc entries only: names such as "self" fail toLongLong, and a process that ends
    // mid-scan fails to open; both are skipped.
    QList<qint64> found;
    for (const QString &pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool number = false;
        const qint64 id = pid.toLongLong(&number);
        QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(pid));
        if (!number || !cmdline.open(QIODevice::ReadOnly))
            continue;
        const QByteArray words = cmdline.readAll();
        // cmdline holds the arguments separated by NUL bytes, so the first split element is the
        // program path; contains() also matches the marker inside any later argument.
        if (programOnly ? words.split('\0').first() == marker : words.contains(marker))
            found << id;
    }
    return found;
}
} // namespace

InstallWorld::InstallWorld()
{
    // QSignalSpy in finishProgram must store finished()'s ExitStatus argument, which needs this
    // type registered.
    qRegisterMetaType<QProcess::ExitStatus>();
}

InstallWorld::~InstallWorld()
{
    // A test that failed while the program ran: end the program itself (not onscreen or
    // xvfb-run, whose command lines name it too), so that xvfb-run stops its X server and
    // ends.
    if (program && program->state() != QProcess::NotRunning) {
        for (qint64 id : processesWith(QFile::encodeName(run + QStringLiteral("/program/Pathwell")), true))
            ::kill(pid_t(id), SIGKILL);
        // Once its child is killed the wrapper ends; up to 10 s are allowed before the launched
        // application is cleaned up as well.
        program->waitForFinished(10000);
        endLaunchedApplication();
    }
}

MsiPackage InstallWorld::mainPackage(const QString &version, const QByteArray &program)
{
    MsiPackage p;
    p.productCode = productCode(QStringLiteral("Quenlo"), version);
    p.productName = QStringLiteral("Quenlo");
    p.productVersion = version;
    p.installedProductsValue = QStringLiteral("Quenlo");
    QByteArray executable = program;
    // With no bytes given, the executable is read from the file named by the build-time
    // QUENLO_PROGRAM path; if that cannot be opened the packaged executable is empty.
    if (executable.isEmpty()) {
        QFile standIn(QStringLiteral(QUENLO_PROGRAM));
        if (standIn.open(QIODevice::ReadOnly))
            executable = standIn.readAll();
    }
    p.files << packageFile(QStringLiteral("Quenlo/Quenlo.exe"), executable, 0755)
            << packageFile(QStringLiteral("Quenlo/version.txt"), version.toUtf8());
    return p;
}

MsiPackage InstallWorld::plugInPackage(const QString &name, const QString &registeredName, const QString &version)
{
    MsiPackage p;
    p.productCode = productCode(name, version);
    p.productName = name;
    p.productVersion = version;
    p.installedProductsValue = registeredName;
    QString folder = name;
    // Spaces are dropped for the folder, e.g. "Spell Check" 2.0 installs
    // Plugins/SpellCheck/version.txt holding "2.0".
    folder.remove(QLatin1Char(' '));
    p.files << packageFile(QStringLiteral("Quenlo/Plugins/%1/version.txt").arg(folder), version.toUtf8());
    return p;
}

// Takes the package by value and returns the changed copy; 1603 is the Windows Installer result
// for a fatal install error, reported with one error message.
MsiPackage InstallWorld::failing(MsiPackage package, const QString &errorText)
{
    package.hasOutcome = true;
    package.outcomeResult = 1603;
    package.outcomeMessages = {MsiPackage::Message{QStringLiteral("error"), errorText}};
    return package;
}

QString InstallWorld::dictionary(const QList<DictEntry> &entries)
{
    QString xml = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<VtVersionInfo version=\"1.0\">\n");
    for (const DictEntry &e : entries) {
        xml += QStringLiteral("  <Component>\n    <Name>%1</Name>\n    <Version>%2</Version>\n    <Guid>%3</Guid>\n"
                              "    <Url>%4</Url>\n    <Checksum>%5</Checksum>\n")
                   .arg(xmlEscaped(e.name), e.version, e.guid, xmlEscaped(e.url), e.checksum);
        // The LanguageComponent element is written only for entries that name one.
        if (!e.languageComponent.isEmpty())
            xml += QStringLiteral("    <LanguageComponent>%1</LanguageComponent>\n").arg(e.languageComponent);
        xml += QStringLiteral("  </Component>\n");
    }
    return xml + QStringLiteral("</VtVersionInfo>\n");
}

bool InstallWorld::create(const QString &name)
{
    // Short folder names: the local socket's path under TMPDIR has a length limit.
    run = QDir::temp().absoluteFilePath(QStringLiteral("w%1").arg(++runCount));
    QDir(run).removeRecursively();
    for (const char *folder : {"program/AbtPlugins", "machine", "tmp", "home", "elsewhere", "oldlogs"})
        QDir().mkpath(run + QLatin1Char('/') + QLatin1String(folder));
    QFile nameFile(run + QStringLiteral("/name.txt"));
    nameFile.open(QIODevice::WriteOnly);
    nameFile.write(name.toUtf8() + '\n');
    nameFile.close();
    const QString program = run + QStringLiteral("/program/Pathwell");
    // Fails when either copy fails, leaving the world unusable.
    if (!QFile::copy(QStringLiteral(PATHWELL_PROGRAM), program)
        || !QFile::copy(QStringLiteral(PATHWELL_BRIDGE), run + QStringLiteral("/program/AbtPlugins/AbtQt.dll")))
        return false;
    // Adds the owner's execute bit in case the copy did not carry it.
    QFile::setPermissions(program, QFile::permissions(program) | QFile::ExeUser);
    startFolder = QStringLiteral("elsewhere");
    // This process reads and writes the run's machine root too (registry, folders).
    qputenv("PATHWELL_MACHINE", QFile::encodeName(machine()));
    MachineRoot::reset();
    MachineRoot::path();
    // A new server per world, so request counts and tracking queries start empty; kept package
    // bytes are cleared too.
    http.reset(new HttpTestServer);
    packages.clear();
    // The tracking endpoint answers like any file; its content is never read.
    http->setFile(trackingPath, QByteArray("ok"));
    return http->listen();
}

QString InstallWorld::machine() const
{
    return run + QStringLiteral("/machine");
}

QString InstallWorld::dataFolder() const
{
    return MachineRoot::specialFolder(CSIDL_COMMON_APPDATA) + QStringLiteral("/Veltrane/Quenlo/Updates");
}

QString InstallWorld::installRoot() const
{
    return MachineRoot::specialFolder(CSIDL_PROGRAM_FILESX86) + QStringLiteral("/Veltrane");
}

QString InstallWorld::desktopLink() const
{
    return MachineRoot::specialFolder(CSIDL_COMMON_DESKTOPDIRECTORY) + QStringLiteral("/Quenlo.lnk");
}

QString InstallWorld::installedComponentsFile() const
{
    return dataFolder() + QStringLiteral("/InstalledComponents.xml");
}

bool InstallWorld::servePackage(const QString &fileName, const MsiPackage &package)
{
    // Slashes become underscores so a name such as "a/b.msi" writes the flat file pkg-a_b.msi in
    // the temp folder.
    const QString path = QDir::temp().absoluteFilePath(QStringLiteral("pkg-") + QString(fileName).replace(QLatin1Char('/'), QLatin1Char('_')));
    QString error;
    if (!package.write(path, &error))
        return false;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    // The bytes are kept under the original name for sha1() and packageBytes(), and served at /pc/
    // plus that name.
    packages.insert(fileName, file.readAll());
    http->setFile(QStringLiteral("/pc/") + fileName, packages.value(fileName));
    return true;
}

QString InstallWorld::sha1(const QString &fileName) const
{
    // An unknown file name hashes an empty byte array.
    return QString::fromLatin1(
        QCryptographicHash::hash(packages.value(fileName), QCryptographicHash::Sha1).toHex());
}

void InstallWorld::serveDictionary(const QList<DictEntry> &entries)
{
    QList<DictEntry> resolved = entries;
    for (DictEntry &e : resolved) {
        e.url.replace(QLatin1String("<pc>"), packageUrl);
        // The file name is the url after the package folder, e.g. "<pc>a/b.msi" becomes packageUrl
        // + "a/b.msi" and takes sha1("a/b.msi"); that package must already be served.
        if (e.checksum == QLatin1String("<sha1>"))
            e.checksum = sha1(e.url.mid(packageUrl.size()));
    }
    http->setFile(dictionaryPath, dictionary(resolved).toUtf8());
}

bool InstallWorld::preinstall(const MsiPackage &package)
{
    const QString path = QDir::temp().absoluteFilePath(QStringLiteral("pre-") + package.productName + QStringLiteral(".msi"));
    QString error;
    if (!package.write(path, &error))
        return false;
    QDir().mkpath(installRoot());
    // The install location, with a trailing slash, is registered before the install runs.
    RegistrySettings(QStringLiteral("HKEY_LOCAL_MACHINE\\SOFTWARE\\Veltrane"))
        .setValue(QStringLiteral("InstallLocation"), installRoot() + QLatin1Char('/'));
    const UINT result = MsiInstallProductW(path.toStdWString().c_str(), L"REBOOT=ReallySuppress ALLUSERS=1");
    return result == ERROR_SUCCESS;
}

void InstallWorld::writeFile(const QString &relativePath, const QByteArray &content)
{
    // Paths are relative to the run folder; missing parent folders are created and an existing
    // file is overwritten.
    const QString path = run + QLatin1Char('/') + relativePath;
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    file.write(content);
}

bool InstallWorld::writeInstalledComponents(const QList<DictEntry> &entries)
{
    QDir().mkpath(dataFolder());
    QFile file(installedComponentsFile());
    const QByteArray xml = dictionary(entries).toUtf8();
    // True only when the file opens and every byte of the XML is written.
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(xml) == xml.size();
}

void InstallWorld::setProgramSettings(const QString &iniText)
{
    writeFile(QStringLiteral("program/Pathwell.ini"), iniText.toUtf8());
}

bool InstallWorld::addStandInCommands()
{
    const QString built = QFileInfo(QStringLiteral(PATHWELL_PROGRAM)).absolutePath();
    // The commands come from the program's build folder; QFile::copy will not overwrite, so a
    // second call in the same world returns false.
    for (const char *command : {"taskkill", "tskill", "cacls"}) {
        if (!QFile::copy(built + QLatin1Char('/') + QLatin1String(command),
                         run + QStringLiteral("/program/") + QLatin1String(command)))
            return false;
    }
    return true;
}

QProcessEnvironment InstallWorld::programEnvironment(const QMap<QString, QString> &extra) const
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Other proxy variables and DISPLAY are dropped so that only http_proxy below routes traffic
    // and the X display comes from the wrapper.
    for (const char *name : {"https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "all_proxy", "ALL_PROXY", "no_proxy",
                             "NO_PROXY", "DISPLAY"})
        env.remove(QLatin1String(name));
    env.insert(QStringLiteral("http_proxy"), QStringLiteral("http://127.0.0.1:%1").arg(http->port()));
    // Temporary files and runtime sockets both stay inside the run folder.
    env.insert(QStringLiteral("TMPDIR"), run + QStringLiteral("/tmp"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), run + QStringLiteral("/tmp"));
    env.insert(QStringLiteral("PATHWELL_MACHINE"), machine());
    env.insert(QStringLiteral("HOME"), run + QStringLiteral("/home"));
    env.insert(QStringLiteral("XDG_DATA_HOME"), run + QStringLiteral("/home/data"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), run + QStringLiteral("/home/config"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("PATHWELL_TRANSCRIPT"), run + QStringLiteral("/transcript.txt"));
    env.insert(QStringLiteral("PATHWELL_SCENARIO"), run + QStringLiteral("/scenario.txt"));
    // The launched application closes itself soon after its window shows.
    env.insert(QStringLiteral("QUENLO_EXIT_AFTER_MS"), QStringLiteral("1500"));
    // Extra variables are applied last, so they override any of the run's own.
    for (auto it = extra.cbegin(); it != extra.cend(); ++it)
        env.insert(it.key(), it.value());
    return env;
}

int InstallWorld::runProgram(const QString &scenario, int limitMs, const QMap<QString, QString> &environment)
{
    // -1 when the program could not be started; otherwise whatever finishProgram returns.
    return startProgram(scenario, limitMs, environment) ? finishProgram() : -1;
}

bool InstallWorld::startProgram(const QString &scenario, int limitMs, const QMap<QString, QString> &environment)
{
    // Each run starts with an empty transcript and a log of its own.
    QFile::remove(run + QStringLiteral("/transcript.txt"));
    const QString logFolder = MachineRoot::specialFolder(CSIDL_COMMON_APPDATA) + QStringLiteral("/Veltrane/Quenlo/log");
    // Logs from earlier runs move to oldlogs with a runCount-milliseconds prefix, so names cannot
    // collide and log() sees only this run's files.
    for (const QString &name : QDir(logFolder).entryList({QStringLiteral("Pathwell_*.log")}, QDir::Files))
        QFile::rename(logFolder + QLatin1Char('/') + name,
                      run + QStringLiteral("/oldlogs/%1-%2").arg(runCount).arg(QDateTime::currentMSecsSinceEpoch()) + name);
    writeFile(QStringLiteral("scenario.txt"), scenario.toUtf8());

    // Replaces any earlier QProcess; output.txt is opened for appending, so it gathers the output
    // of every run in the world.
    program.reset(new QProcess);
    programLimitMs = limitMs;
    program->setProcessEnvironment(programEnvironment(environment));
    program->setWorkingDirectory(run + QLatin1Char('/') + startFolder);
    program->setProcessChannelMode(QProcess::MergedChannels);
    program->setStandardOutputFile(run + QStringLiteral("/output.txt"), QIODevice::Append);
    // timeout kills a hung program; xvfb-run then stops its X server. onscreen ends with
    // the program's own status, not xvfb-run's.
    const int limitSeconds = limitMs / 1000 + 5;
    // Display numbers apart from those of other tests running at the same time.
    const int display = 1000 + int(QCoreApplication::applicationPid() % 1000) * 4;
    program->start(QStringLiteral(PATHWELL_ONSCREEN),
                   {QStringLiteral("-a"), QStringLiteral("-n"), QString::number(display), QStringLiteral("-e"),
                    run + QStringLiteral("/xvfb.log"), QStringLiteral("-s"),
                    QStringLiteral("-screen 0 1280x1024x24 -nolisten tcp"), QStringLiteral("--"),
                    QStringLiteral("timeout"), QStringLiteral("-s"), QStringLiteral("KILL"),
                    QString::number(limitSeconds), run + QStringLiteral("/program/Pathwell")});
    // False when the wrapper has not started within 10 s.
    return program->waitForStarted(10000);
}

int InstallWorld::finishProgram()
{
    // Waiting in the event loop: the test server answers meanwhile.
    QSignalSpy finished(program.get(), QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished));
    // A program that has already ended skips the wait; otherwise the spy waits 15 s past the limit
    // (75 s for 60000 ms), longer than timeout's own kill.
    if (program->state() != QProcess::NotRunning && !finished.wait(programLimitMs + 15000)) {
        program->kill();
        program->waitForFinished(5000);
        return -1;
    }
    endLaunchedApplication();
    // A crash or kill gives -1; only a normal exit returns the program's exit code.
    return program->exitStatus() == QProcess::NormalExit ? program->exitCode() : -1;
}

SecondStart InstallWorld::startAgain()
{
    SecondStart second;
    second.run(run + QStringLiteral("/program/Pathwell"), programEnvironment({}), run);
    return second;
}

void InstallWorld::endLaunchedApplication()
{
    // The application the setup launched runs from the run's machine root and closes
    // itself (QUENLO_EXIT_AFTER_MS) or with its X server; one still there after five
    // seconds is ended here, so that nothing outlives the test.
    const QByteArray marker = QFile::encodeName(machine()) + '/';
    QElapsedTimer clock;
    clock.start();
    QList<qint64> left;
    // Polls every 100 ms for at most 5 s; qWait keeps the event loop, and the test server,
    // running.
    do {
        left = processesWith(marker);
        if (!left.isEmpty())
            QTest::qWait(100);
    } while (!left.isEmpty() && clock.elapsed() < 5000);
    for (qint64 id : qAsConst(left))
        ::kill(pid_t(id), SIGKILL);
}

QString InstallWorld::transcript() const
{
    return readText(run + QStringLiteral("/transcript.txt"));
}

QString InstallWorld::log() const
{
    QString text;
    // Concatenates every matching log in directory order; startProgram has moved earlier runs'
    // logs away.
    QDirIterator it(MachineRoot::specialFolder(CSIDL_COMMON_APPDATA) + QStringLiteral("/Veltrane/Quenlo/log"),
                    {QStringLiteral("Pathwell_*.log")}, QDir::Files);
    while (it.hasNext())
        text += readText(it.next());
    return text;
}

QStringList InstallWorld::trackingQueries() const
{
    QStringList queries;
    for (const HttpTestServer::Request &request : http->requests("GET", trackingPath))
        queries << QUrl(QString::fromLatin1(request.target)).query(QUrl::FullyDecoded);
    return queries;
}

int InstallWorld::gets(const QString &fileName) const
{
    // Counts GET requests for the package's path under /pc/.
    return http->count("GET", QStringLiteral("/pc/") + fileName);
}
