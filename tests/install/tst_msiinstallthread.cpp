// The Windows Installer worker: results and texts for each outcome a package can
// simulate, the SHA-1 tested on the copy it installs, the text table, the handler's
// message kinds, and serialised installs.

#include "msiengine.h"
#include "msiinstallthread.h"
#include "msitestpackage.h"

#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

using namespace MsiTest;

// Lets the test data tables carry MsiPackage::Message values and lists of them.
Q_DECLARE_METATYPE(MsiPackage::Message)

namespace {

// Every error text the worker builds begins with this sentence and a blank line.
const QString Sorry = QStringLiteral("Sorry, we ran into a problem installing Quenlo.\n\n");

// The shape for a code without a fixed entry: detail, a blank line, then the code in brackets;
// defaultText("x", "CODE_5") gives Sorry + "x\n\nWindows Installer error [CODE_5]", and an empty
// detail leaves just the blank line before the bracket part.
QString defaultText(const QString &first, const QString &code)
{
    return Sorry + first + QStringLiteral("\n\nWindows Installer error [") + code + QLatin1Char(']');
}

// The shape for a number with a fixed entry: any detail is dropped and only the number is named.
QString fixedText(int number)
{
    return Sorry + QStringLiteral("If you continue to experience problems, contact support@veltrane.example and "
                                  "reference Windows Installer error %1.").arg(number);
}

// An installer message of the error kind carrying the given text.
MsiPackage::Message error(const QString &text)
{
    return {QStringLiteral("error"), text};
}

} // namespace

class tst_MsiInstallThread : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void outcome_data();
    void outcome();
    void missingPackage();
    void testedCopy_data();
    void testedCopy();
    void errorMessageFor_data();
    void errorMessageFor();
    void handlerKinds_data();
    void handlerKinds();
    void workersInstallOneAfterTheOther();

private:
    // Made the current directory by initTestCase; the install folder lies below it.
    QTemporaryDir m_work;
};

void tst_MsiInstallThread::initTestCase()
{
    QVERIFY(m_work.isValid());
    QVERIFY(QDir::setCurrent(m_work.path()));
    // The install folder has a blank in its path, as a real program files folder does.
    setInstallDir(m_work.path() + QStringLiteral("/Program Files/Veltrane"));
}

void tst_MsiInstallThread::outcome_data()
{
    // result is what the simulated package makes the engine return, messages what it sends to the
    // handler; the last three columns are the worker's expected fields.
    QTest::addColumn<int>("result");
    QTest::addColumn<QList<MsiPackage::Message>>("messages");
    QTest::addColumn<bool>("succeeded");
    QTest::addColumn<QString>("errorCode");
    QTest::addColumn<QString>("errorMessage");

    const QList<MsiPackage::Message> none;
    QTest::newRow("success") << 0 << none << true << QString() << QString();
    // 3010 counts as success just as 0 does.
    QTest::newRow("restart required") << 3010 << none << true << QString() << QString();
    // With no recorded error message the result code gives the CODE_ prefix, and the system's text
    // for it, its CRLF included, is the detail.
    QTest::newRow("user exit, system text")
            << 1602 << none << false << "CODE_1602"
            << defaultText(QStringLiteral("User cancelled installation.\r\n"), QStringLiteral("CODE_1602"));
    QTest::newRow("code without system text")
            << 1234 << none << false << "CODE_1234" << defaultText(QString(), QStringLiteral("CODE_1234"));
    // A message of the form "Error N." takes precedence over the result: the code becomes MSG_N,
    // and a number with a fixed entry gets the fixed text.
    QTest::newRow("error 1406 in the table")
            << 1603 << QList<MsiPackage::Message>{error(QStringLiteral("Error 1406. Could not write value Path to key X."))}
            << false << "MSG_1406" << fixedText(1406);
    // A recorded error message makes the install fail even when the result is 0.
    QTest::newRow("error 1402 with result 0 still fails")
            << 0 << QList<MsiPackage::Message>{error(QStringLiteral("Error 1402. Could not open key: X."))}
            << false << "MSG_1402" << fixedText(1402);
    QTest::newRow("fatal exit counts as error")
            << 1603 << QList<MsiPackage::Message>{{QStringLiteral("fatal"), QStringLiteral("Error 1409. Could not update X.")}}
            << false << "MSG_1409" << fixedText(1409);
    // For a number without a fixed entry the text after the first dot, with the blanks around it
    // trimmed, is the detail.
    QTest::newRow("number outside the table shows the detail")
            << 1603 << QList<MsiPackage::Message>{error(QStringLiteral("Error 1603.  Fatal error during installation. "))}
            << false << "MSG_1603"
            << defaultText(QStringLiteral("Fatal error during installation."), QStringLiteral("MSG_1603"));
    // The code is the word after Error with its dot removed, here MSG_1935An, while the detail is
    // still what follows the dot.
    QTest::newRow("word glued to the number")
            << 1603 << QList<MsiPackage::Message>{error(QStringLiteral("Error 1935.An error occurred during assembly."))}
            << false << "MSG_1935An"
            << defaultText(QStringLiteral("An error occurred during assembly."), QStringLiteral("MSG_1935An"));
    // Without a dot the code still comes from the word after Error, and the whole message becomes
    // the detail.
    QTest::newRow("no dot: the whole text is the detail")
            << 1603 << QList<MsiPackage::Message>{error(QStringLiteral("Setup Error 2755 happened"))}
            << false << "MSG_2755" << defaultText(QStringLiteral("Setup Error 2755 happened"), QStringLiteral("MSG_2755"));
    // Among the messages, the last one holding an Error number decides; a later message without
    // that word does not clear it.
    QTest::newRow("last error message wins")
            << 1603
            << QList<MsiPackage::Message>{error(QStringLiteral("Error 1406. First.")),
                                          error(QStringLiteral("Error 1310. Error writing to file: a.")),
                                          error(QStringLiteral("no number here"))}
            << false << "MSG_1310"
            << defaultText(QStringLiteral("Error writing to file: a."), QStringLiteral("MSG_1310"));
    // An error word in another language is not recognised, so the result code alone decides, in
    // this row and the next.
    QTest::newRow("other language, result decides: success")
            << 0 << QList<MsiPackage::Message>{error(QStringLiteral("Erreur 1406. Impossible."))} << true << QString()
            << QString();
    QTest::newRow("other language, result decides: failure")
            << 1603 << QList<MsiPackage::Message>{error(QStringLiteral("Fehler 1406. Nicht möglich."))} << false
            << "CODE_1603" << defaultText(QStringLiteral("Fatal error during installation.\r\n"), QStringLiteral("CODE_1603"));
    // Only Error with a capital E is recognised.
    QTest::newRow("lower-case error word is not recorded")
            << 0 << QList<MsiPackage::Message>{error(QStringLiteral("error 1406. lower case"))} << true << QString()
            << QString();
    // Error with no word after it gives no code, so the result 1602 decides.
    QTest::newRow("Error as last word records nothing")
            << 1602 << QList<MsiPackage::Message>{error(QStringLiteral("Unexpected Error"))} << false << "CODE_1602"
            << defaultText(QStringLiteral("User cancelled installation.\r\n"), QStringLiteral("CODE_1602"));
    // Only the error and fatal kinds are recorded; the same text as a warning or as information
    // leaves the outcome to the result.
    QTest::newRow("warning is not recorded")
            << 0 << QList<MsiPackage::Message>{{QStringLiteral("warning"), QStringLiteral("Error 1406. Only a warning.")}}
            << true << QString() << QString();
    QTest::newRow("information is not recorded")
            << 0 << QList<MsiPackage::Message>{{QStringLiteral("info"), QStringLiteral("Error 1406. Only information.")}}
            << true << QString() << QString();
}

void tst_MsiInstallThread::outcome()
{
    QFETCH(int, result);
    QFETCH(QList<MsiPackage::Message>, messages);
    QFETCH(bool, succeeded);
    QFETCH(QString, errorCode);
    QFETCH(QString, errorMessage);

    // A one-file package that makes the engine return result and send messages when installed.
    const QString path = write(withOutcome(package(QStringLiteral("{0A}"), QStringLiteral("Quenlo"),
                                                   {{QStringLiteral("Quenlo/Quenlo.exe"), QByteArray("x")}}),
                                           result, messages),
                               QStringLiteral("outcome.pkg"));
    QVERIFY(!path.isEmpty());
    MsiInstallThread worker(path);
    // succeeded is false before the thread has run.
    QCOMPARE(worker.succeeded, false);
    // The spy exists before start, so the finished signal cannot be missed.
    QSignalSpy finished(&worker, &QThread::finished);
    worker.start();
    QVERIFY(finished.wait(10000));

    QCOMPARE(worker.succeeded, succeeded);
    QCOMPARE(worker.errorCode, errorCode);
    QCOMPARE(worker.errorMessage, errorMessage);
    // Rows that install leave the product registered; removing it keeps later rows from finding it
    // already there.
    if (MsiEngine::isInstalled(QStringLiteral("{0A}")))
        QCOMPARE(MsiEngine::remove(QStringLiteral("{0A}")), 0u);
}

void tst_MsiInstallThread::missingPackage()
{
    // The installer's own message has no "Error" word, so the result code decides.
    MsiInstallThread worker(m_work.path() + QStringLiteral("/no such.pkg"));
    worker.start();
    QVERIFY(worker.wait(10000));
    QCOMPARE(worker.succeeded, false);
    QCOMPARE(worker.errorCode, QStringLiteral("CODE_1619"));
    QVERIFY(worker.errorMessage.startsWith(Sorry + QStringLiteral("This installation package could not be opened.")));
    // The system text for 1619 is not compared whole: only its start, and its end of a dot, CRLF,
    // the blank line and the bracketed code.
    QVERIFY(worker.errorMessage.endsWith(QStringLiteral(".\r\n\n\nWindows Installer error [CODE_1619]")));
}

// The installer gets a copy of the package in this user's own folder, tested there: a
// package whose bytes are not the expected ones is not installed, nor is anything at the
// package's name but a regular file, and no copy is left behind.
void tst_MsiInstallThread::testedCopy_data()
{
    // What sits at the path given to the worker: the package itself, a symbolic link to it, or a
    // FIFO.
    QTest::addColumn<QString>("atName");   // "package", "link" to it, "pipe"
    QTest::addColumn<QString>("expected"); // the SHA-1 given; "<sha1>" is the package's own
    QTest::addColumn<bool>("installed");
    QTest::addColumn<bool>("mismatch");

    QTest::newRow("right sha1") << "package" << "<sha1>" << true << false;
    // An empty expected checksum skips the comparison.
    QTest::newRow("no sha1") << "package" << "" << true << false;
    // A wrong checksum sets checksumMismatch and nothing is installed.
    QTest::newRow("other sha1") << "package" << "0123456789abcdef0123456789abcdef01234567" << false << true;
    // A link or a FIFO at the name is refused like a missing package, with CODE_1619, and is not
    // counted as a mismatch.
    QTest::newRow("link at the name") << "link" << "" << false << false;
    QTest::newRow("pipe at the name") << "pipe" << "" << false << false;
}

void tst_MsiInstallThread::testedCopy()
{
    QFETCH(QString, atName);
    QFETCH(QString, expected);
    QFETCH(bool, installed);
    QFETCH(bool, mismatch);

    const QString code = QStringLiteral("{0C}");
    const QString real = write(package(code, QStringLiteral("Copied"), {{QStringLiteral("Copied/a.txt"), "a"}}),
                               QStringLiteral("copied.pkg"));
    QVERIFY(!real.isEmpty());
    QString path = real;
    if (atName != QLatin1String("package")) {
        path = m_work.path() + QStringLiteral("/at-name.pkg");
        // The name is cleared first, because QFile::link and mkfifo both fail when it already
        // exists.
        QFile::remove(path);
        if (atName == QLatin1String("link"))
            QVERIFY(QFile::link(real, path));
        else
            QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0666), 0);
    }
    if (expected == QLatin1String("<sha1>"))
        expected = QString::fromLatin1(QCryptographicHash::hash(readAll(real), QCryptographicHash::Sha1).toHex());

    MsiInstallThread worker(path, expected);
    worker.start();
    QVERIFY(worker.wait(10000));
    QCOMPARE(worker.succeeded, installed);
    QCOMPARE(worker.checksumMismatch, mismatch);
    QCOMPARE(MsiEngine::isInstalled(code), installed);
    // Only a refusal that is not a mismatch is expected to carry 1619.
    if (!installed && !mismatch)
        QCOMPARE(worker.errorCode, QStringLiteral("CODE_1619"));
    // The per-user copy folder, named after the effective user id, must be empty after every row,
    // whether the install went ahead or not; Hidden makes a leftover dot file count too.
    const QString copies = QDir::tempPath() + QStringLiteral("/pathwell-%1/packages").arg(::geteuid());
    QCOMPARE(QDir(copies).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
    if (installed)
        QCOMPARE(MsiEngine::remove(code), 0u);
}

void tst_MsiInstallThread::errorMessageFor_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("detail");
    QTest::addColumn<QString>("expected");

    // 1402, 1405 and 1409 give the fixed text whatever the detail.
    for (int n : {1402, 1405, 1409})
        QTest::addRow("MSG_%d ignores the detail", n) << QStringLiteral("MSG_%1").arg(n) << "some detail" << fixedText(n);
    // Numbers next to the fixed entries get the default shape, with or without a detail.
    QTest::newRow("MSG_1401 is no key") << "MSG_1401" << "detail" << defaultText(QStringLiteral("detail"), QStringLiteral("MSG_1401"));
    QTest::newRow("MSG_1410 is no key") << "MSG_1410" << QString() << defaultText(QString(), QStringLiteral("MSG_1410"));
    // For a CODE_ value the system text is used only when no detail is given.
    QTest::newRow("CODE_5") << "CODE_5" << QString() << defaultText(QStringLiteral("Access is denied.\r\n"), QStringLiteral("CODE_5"));
    QTest::newRow("CODE with detail") << "CODE_5" << "given" << defaultText(QStringLiteral("given"), QStringLiteral("CODE_5"));
    QTest::newRow("CODE_3010") << "CODE_3010" << QString()
                               << defaultText(QStringLiteral("The requested operation is successful. Changes will not "
                                                             "be effective until the system is rebooted.\r\n"),
                                              QStringLiteral("CODE_3010"));
    // The detail goes in as it stands, so its percent signs and %2 are not taken as placeholders.
    QTest::newRow("percent signs stay") << "MSG_9" << "100% %2 done" << defaultText(QStringLiteral("100% %2 done"), QStringLiteral("MSG_9"));
}

void tst_MsiInstallThread::errorMessageFor()
{
    QFETCH(QString, code);
    QFETCH(QString, detail);
    QFETCH(QString, expected);
    QCOMPARE(MsiInstallThread::errorMessageFor(code, detail), expected);
}

void tst_MsiInstallThread::handlerKinds_data()
{
    // type is the message kind with box flag bits added; answer is what the handler must return: 1
    // for an error or fatal message with text, 0 for everything else.
    QTest::addColumn<UINT>("type");
    QTest::addColumn<bool>("withText");
    QTest::addColumn<int>("answer");

    QTest::newRow("fatal exit") << INSTALLMESSAGE_FATALEXIT << true << 1;
    QTest::newRow("error with icon flags") << (INSTALLMESSAGE_ERROR | MB_ICONERROR | 0x5) << true << 1;
    QTest::newRow("warning") << (INSTALLMESSAGE_WARNING | MB_ICONWARNING) << true << 0;
    QTest::newRow("user") << INSTALLMESSAGE_USER << true << 0;
    QTest::newRow("info") << INSTALLMESSAGE_INFO << true << 0;
    // An error with no text gets 0.
    QTest::newRow("error without text") << INSTALLMESSAGE_ERROR << false << 0;
}

void tst_MsiInstallThread::handlerKinds()
{
    QFETCH(UINT, type);
    QFETCH(bool, withText);
    QFETCH(int, answer);
    // The handler is called directly with a null context, not through an install.
    QCOMPARE(MsiInstallThread::uiHandler(nullptr, type, withText ? L"Installer note" : nullptr), answer);
}

void tst_MsiInstallThread::workersInstallOneAfterTheOther()
{
    // Each package takes a while; the installer refuses an install that starts while
    // another runs (1618), so overlapping workers would fail.
    QList<MsiInstallThread *> workers;
    for (int i = 0; i < 3; ++i) {
        const QString code = QStringLiteral("{1%1}").arg(i);
        // The last argument makes each package take time, enough for starts to overlap if nothing
        // serialises them.
        const QString path = write(withOutcome(package(code, QStringLiteral("Plugin%1").arg(i)), 0, {}, 300),
                                   QStringLiteral("slow%1.pkg").arg(i));
        workers.append(new MsiInstallThread(path));
    }
    // The log is cleared first so that it holds only these three installs.
    QFile::remove(MsiEngine::eventLogPath());
    for (MsiInstallThread *w : workers)
        w->start();
    for (MsiInstallThread *w : workers) {
        QVERIFY(w->wait(20000));
        // An overlapping start would fail here, with the refusal's text as the message.
        QVERIFY2(w->succeeded, qPrintable(w->errorMessage));
    }
    qDeleteAll(workers);

    // The installer's log shows each transaction end before the next begins.
    const QStringList lines = QString::fromUtf8(readAll(MsiEngine::eventLogPath())).split(QLatin1Char('\n'));
    QStringList order;
    for (const QString &line : lines) {
        if (line.contains(QStringLiteral("Beginning a Windows Installer transaction")))
            order << QStringLiteral("begin");
        else if (line.contains(QStringLiteral("Ending a Windows Installer transaction")))
            order << QStringLiteral("end");
    }
    // Strict alternation shows that no transaction began while another was still open.
    QCOMPARE(order, QStringList({"begin", "end", "begin", "end", "begin", "end"}));
    for (int i = 0; i < 3; ++i)
        QCOMPARE(MsiEngine::remove(QStringLiteral("{1%1}").arg(i)), 0u);
}

// Runs the tests under a QCoreApplication; nothing here opens a window.
QTEST_GUILESS_MAIN(tst_MsiInstallThread)
#include "tst_msiinstallthread.moc"
