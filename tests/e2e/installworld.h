#ifndef INSTALLWORLD_H
#define INSTALLWORLD_H

// One machine for end-to-end runs of the whole setup: a run folder with the program and
// its automation bridge, a machine root, TMPDIR and home; the project's HTTP test server
// on 127.0.0.1, reached through http_proxy for the product's fixed hosts, serving the
// version dictionary, the installer packages and the tracking endpoint. The program runs
// under xvfb-run (tests/support/onscreen) while this process's event loop keeps serving.

#include <QList>
#include <memory>
#include <QMap>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include "httptestserver.h"
#include "msipackage.h"
#include "secondstart.h"

class QProcess;

// One component line of a version dictionary.
struct DictEntry
{
    QString name;
    QString version;
    QString guid;
    QString url;            // as written; "<pc>" stands for the package host's folder
    QString checksum;       // "<sha1>" stands for the served package's real SHA-1
    QString languageComponent;
};

class InstallWorld
{
public:
    // GUIDs of the default edition and of the test's own components.
    static const QString shellGuid;
    static const QString tabbitGuid;
    static const QString quillGuid;
    static const QString brioGuid;
    static const QString englishGuid;
    static const QString quillPackGuid;
    // Where the program fetches its default dictionary and the packages, as proxied.
    static const QString dictionaryPath;
    static const QString trackingPath;
    static const QString packageUrl; // "http://download.veltrane.example/pc/"
    // Scenario steps from the welcome page to the download: licence accepted, default
    // destination.
    static const QString toDownload;

    InstallWorld();
    ~InstallWorld();

    // The packages of the test product, written into the folder.
    // The main application; its Quenlo.exe is the stand-in application unless program is given.
    static MsiPackage mainPackage(const QString &version, const QByteArray &program = QByteArray());
    static MsiPackage plugInPackage(const QString &name, const QString &registeredName, const QString &version);
    static MsiPackage failing(MsiPackage package, const QString &errorText);
    static QString dictionary(const QList<DictEntry> &entries);

    // A fresh run folder (machine root, program, TMPDIR, home); false when it fails.
    bool create(const QString &name);
    QString root() const { return run; }
    QString machine() const;
    QString dataFolder() const;       // ProgramData/Veltrane/Quenlo/Updates
    QString installRoot() const;      // the default destination
    QString desktopLink() const;
    QString installedComponentsFile() const; // in dataFolder()

    // Serves a package at packageUrl + fileName (which may hold a folder, "a/b.msi");
    // the written file is kept for SHA-1s.
    bool servePackage(const QString &fileName, const MsiPackage &package);
    QByteArray packageBytes(const QString &fileName) const { return packages.value(fileName); }
    QString sha1(const QString &fileName) const;
    // Serves the dictionary (placeholders replaced) at dictionaryPath.
    void serveDictionary(const QList<DictEntry> &entries);
    HttpTestServer &server() { return *http; }

    // Installs a package on the machine as an earlier run would have, at installRoot.
    bool preinstall(const MsiPackage &package);
    void writeFile(const QString &relativePath, const QByteArray &content);
    // The installed-components file as an earlier run leaves it.
    bool writeInstalledComponents(const QList<DictEntry> &entries);
    void setProgramSettings(const QString &iniText);
    // Puts the stand-in Windows commands (taskkill, tskill, cacls) next to the program,
    // where it looks for them first; false when they cannot be copied.
    bool addStandInCommands();
    // The folder the program starts in, relative to the run folder ("elsewhere" unless
    // set; reset by create()).
    void startFrom(const QString &relativeFolder) { startFolder = relativeFolder; }

    // Runs the program once with the scenario (the bridge's steps, one a line); the exit
    // code, or -1 when it did not end within limitMs. environment adds to the run's own
    // variables.
    int runProgram(const QString &scenario, int limitMs = 60000, const QMap<QString, QString> &environment = {});
    // runProgram in two halves, for a test that acts while the program runs: false when
    // it did not start; then the exit code as runProgram gives it.
    bool startProgram(const QString &scenario, int limitMs = 60000, const QMap<QString, QString> &environment = {});
    int finishProgram();
    // Starts the program again while the first one runs (see SecondStart).
    SecondStart startAgain();
    QString transcript() const;
    QString log() const;
    // The tracking requests' query texts, in arrival order.
    QStringList trackingQueries() const;
    int gets(const QString &fileName) const; // GETs of a package

private:
    void endLaunchedApplication();
    QProcessEnvironment programEnvironment(const QMap<QString, QString> &extra) const;

    std::unique_ptr<HttpTestServer> http; // a new one for each world
    std::unique_ptr<QProcess> program;    // the run under way
    int programLimitMs = 0;
    QString run;
    QString startFolder;
    QMap<QString, QByteArray> packages;
    int runCount = 0;
};

#endif // INSTALLWORLD_H
