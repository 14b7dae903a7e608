// The desktop shortcut: the link file on the all-users desktop opens the installed
// application; a missing shell function ends the process with exit code 9.

#include "desktopshortcut.h"
#include "machineprofile.h"
#include "mainwindowlisteneripc.h"
#include "msiengine.h"
#include "msitestpackage.h"
#include "namedsemaphore.h"

#include <QMessageBox>
#include <QProcess>
#include <QSettings>
#include <QtTest>

using namespace MsiTest;

namespace {

// The Exec key's program: the quoted path with its escapes undone.
QString execProgram(const QString &exec)
{
    // Only a value wrapped in double quotes counts as a program; an unquoted Exec value gives an
    // empty string, so the later comparison with the installed executable fails.
    if (!exec.startsWith(QLatin1Char('"')) || !exec.endsWith(QLatin1Char('"')))
        return QString();
    QString out;
    const QString inner = exec.mid(1, exec.size() - 2);
    for (int i = 0; i < inner.size(); ++i) {
        if (inner.at(i) == QLatin1Char('\\') && i + 1 < inner.size())
            ++i;
        out += inner.at(i);
    }
    return out;
}

} // namespace

// Qt Test runs the slots in the order they are declared: initTestCase installs the package once
// and fills the two path fields, and each later test relies on them.
class tst_DesktopShortcut : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void linkOpensInstalledApplication();
    void existingLinkIsReplaced();
    void tooLongLinkPath();
    void missingShellFunctionEndsWithNine();

private:
    // Made the current directory by initTestCase, so the payload folder, the manifest and the
    // built package all lie below it and are removed with it.
    QTemporaryDir m_work;
    // Where the tests expect createDesktopShortcut to put the link for the name they pass, read
    // back as an INI file.
    QString m_desktopLink;
    // The installed executable that every link must name; set only after the install has
    // succeeded.
    QString m_executable;
};

void tst_DesktopShortcut::initTestCase()
{
    QVERIFY(m_work.isValid());
    QVERIFY(QDir::setCurrent(m_work.path()));
    // Quenlo as the wizard installs it: a package built by the packaging tool from a
    // folder holding the application, below a location with blanks in it.
    const QString folder = QDir::currentPath() + QStringLiteral("/payload");
    QVERIFY(QDir().mkpath(folder + QStringLiteral("/Quenlo")));
    // QFile::copy does not overwrite an existing file, so whatever is already at the target is
    // removed first.
    QFile::remove(folder + QStringLiteral("/Quenlo/Quenlo.exe"));
    QVERIFY(QFile::copy(QCoreApplication::applicationDirPath() + QStringLiteral("/Quenlo.exe"),
                        folder + QStringLiteral("/Quenlo/Quenlo.exe")));
    // The manifest gives the product code, name and version the package is built with; msipack
    // runs as a separate program and must exit with 0, or no package exists to install.
    QVERIFY(writeAll(QDir::currentPath() + QStringLiteral("/manifest.json"),
                     R"({"ProductCode": "{5C000000-0000-4000-8000-000000000001}", "ProductName": "Quenlo",
                         "ProductVersion": "5.1.5.17469", "InstalledProductsValue": "Quenlo"})"));
    const QString package = QDir::currentPath() + QStringLiteral("/Quenlo.pkg");
    QCOMPARE(QProcess::execute(QCoreApplication::applicationDirPath() + QStringLiteral("/msipack"),
                               {folder, QDir::currentPath() + QStringLiteral("/manifest.json"), package}),
             0);
    // setInstallDir returns the folder it sets, taken here from the program files value in the
    // emulated registry; the next check insists on a blank in it, so the link's quoting of the
    // path is exercised.
    const QString installDir = setInstallDir(regValue(QStringLiteral("HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion"),
                                                      QStringLiteral("ProgramFilesDir"))
                                             + QStringLiteral("/Veltrane"));
    QVERIFY(installDir.contains(QLatin1Char(' ')));
    QCOMPARE(MsiEngine::install(package, QString()), 0u);
    // No separator is added here, so this relies on setInstallDir returning a folder that ends in
    // one; the isExecutable check fails if it does not.
    m_executable = installDir + QStringLiteral("Quenlo/Quenlo.exe");
    QVERIFY(QFileInfo(m_executable).isExecutable());
    m_desktopLink = MachineRoot::specialFolder(25) + QStringLiteral("/Quenlo.lnk");
}

void tst_DesktopShortcut::linkOpensInstalledApplication()
{
    QVERIFY(createDesktopShortcut(m_executable, QStringLiteral("/Quenlo.lnk"), QStringLiteral("Run Quenlo")));

    QSettings link(m_desktopLink, QSettings::IniFormat);
    link.beginGroup(QStringLiteral("Desktop Entry"));
    QCOMPARE(link.value(QStringLiteral("Type")).toString(), QStringLiteral("Application"));
    QCOMPARE(link.value(QStringLiteral("Comment")).toString(), QStringLiteral("Run Quenlo"));
    // Exec is cut from the raw text, not read through QSettings, so its quotes and backslash
    // escapes reach execProgram unchanged: the text after the first newline-Exec= up to the next
    // newline.
    const QString program = execProgram(QString::fromUtf8(readAll(m_desktopLink))
                                                .section(QStringLiteral("\nExec="), 1).section(QLatin1Char('\n'), 0, 0));
    QCOMPARE(program, m_executable);

    // Starting what the link names shows Quenlo's window, which tells the setup so.
    MainWindowListenerIPC listener;
    QProcess quenlo;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The environment value tells the started program to exit after 500 ms; the test later needs
    // it finished with exit code 0.
    env.insert(QStringLiteral("QUENLO_EXIT_AFTER_MS"), QStringLiteral("500"));
    quenlo.setProcessEnvironment(env);
    quenlo.start(program, QStringList());
    QVERIFY(quenlo.waitForStarted(10000));
    listener.start();
    const bool signalled = listener.wait(20000);
    // With no signal in time, releasing the shared semaphore by hand ends the listener's wait, so
    // the listener is never destroyed while it still runs.
    if (!signalled) {
        NamedSemaphore(QLatin1String(MainWindowListenerIPC::SemaphoreKey)).release();
        listener.wait();
    }
    QVERIFY(quenlo.waitForFinished(20000));
    // The signal is checked only after the listener has stopped and the program has finished, so a
    // failure never leaves either still running.
    QVERIFY(signalled);
    QCOMPARE(quenlo.exitCode(), 0);
}

void tst_DesktopShortcut::existingLinkIsReplaced()
{
    // A file already at the link path must be replaced: afterwards the file begins with the
    // Desktop Entry header, not with the old text.
    QVERIFY(writeAll(m_desktopLink, "an older link"));
    QVERIFY(createDesktopShortcut(m_executable, QStringLiteral("/Quenlo.lnk"), QStringLiteral("Run Quenlo")));
    QVERIFY(readAll(m_desktopLink).startsWith("[Desktop Entry]\n"));
}

void tst_DesktopShortcut::tooLongLinkPath()
{
    const QString desktop = MachineRoot::specialFolder(25);
    // The full path is the desktop folder plus this name: with a 40-character folder the name is a
    // slash and 219 letters, 220 characters, making a 260-character path that needs 261 with its
    // zero; dropping one letter gives 259, which fits.
    const QString name = QLatin1Char('/') + QString(259 - desktop.size(), QLatin1Char('q'));
    // Exactly 260 characters with the zero does not fit; one less does.
    QVERIFY(!createDesktopShortcut(m_executable, name, QStringLiteral("Run Quenlo")));
    // A refused link must leave no file behind.
    QVERIFY(!QFileInfo::exists(desktop + name));
    QVERIFY(createDesktopShortcut(m_executable, name.left(name.size() - 1), QStringLiteral("Run Quenlo")));
    QVERIFY(QFileInfo::exists(desktop + name.left(name.size() - 1)));
}

void tst_DesktopShortcut::missingShellFunctionEndsWithNine()
{
    // The link from earlier tests is removed so that the final check shows the child made none.
    QFile::remove(m_desktopLink);
    const QString ini = MachineRoot::path() + QStringLiteral("/machine.ini");
    // Marks the shell folder function as missing in the machine profile; that case ends the
    // process, so it is run in shortcutchild rather than here.
    QVERIFY(writeAll(ini, "[Functions]\nSHGetFolderPathW=false\n"));
    QProcess child;
    child.start(QCoreApplication::applicationDirPath() + QStringLiteral("/shortcutchild"),
                {m_executable, QStringLiteral("/Quenlo.lnk"), QStringLiteral("Run Quenlo")});
    const bool finished = child.waitForFinished(20000);
    // The profile is removed before any check, so a failing check cannot leave the function
    // disabled for anything run afterwards.
    QFile::remove(ini);
    QVERIFY(finished);
    QCOMPARE(child.exitStatus(), QProcess::NormalExit);
    // A normal exit with code 9, not a crash; the exact output below also shows that the child
    // never reached its created= line.
    QCOMPARE(child.exitCode(), 9);
    const QString out = QString::fromUtf8(child.readAllStandardOutput());
    // The one box shown, as shortcutchild prints it: title, text, icon number and button texts
    // joined with a vertical bar, here a critical box with only an OK button.
    QCOMPARE(out, QStringLiteral("Quenlo Error|Unable to complete installation.Your computer must be running the "
                                 "Windows XP\u00ae or Windows Vista\u00ae operating system to install Quenlo.|%1|OK\n")
                          .arg(int(QMessageBox::Critical)));
    QVERIFY(!QFileInfo::exists(m_desktopLink));
}

QTEST_MAIN(tst_DesktopShortcut)
#include "tst_desktopshortcut.moc"
