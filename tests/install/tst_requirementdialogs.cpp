/*
 * Drives UpdateManager's requirement boxes through BoxAnswerer, which records each message box
 * shown and answers it with the given button. errorBox checks that ShowRequirementErrors shows
 * exactly one Cancel-only warning box whose text follows a precedence among the error codes.
 * warningBox checks that ShowRequirementWarnings asks once about the screen code and returns true
 * when the answer stops setup. checkRequirements checks the codes CheckRequirements reports for a
 * non-administrator with too little memory.
 */
#include "boxanswerer.h"
#include "updatemanager.h"

#include "testmachine.h"

#include <QtTest>

namespace {

// Expected box texts, compared exactly; the ones holding <br><br> are shown as rich text.
const QString AdminText = QStringLiteral(
    "In order to install or remove applications you need to log in as the administrator. Please log "
    "out and sign in using the administrator account.<br><br>The administrator refers to the account "
    "that was immediately created after installing the Windows operating system on your computer. "
    "[Message 41]");
const QString RamText = QStringLiteral(
    "Unable to complete installation. Your computer must have at least 256 MB of RAM to install "
    "Quenlo. [Message 42]");
const QString ScreenErrorText = QStringLiteral(
    "In order to run Quenlo, you need to have a minimum resolution of 800 x 600.<br><br>Try increasing "
    "your screen's resolution through your Control Panel (Windows) or System Preferences (OS X). "
    "[Message 43]");
const QString GeneralText = QStringLiteral(
    "Quenlo is unable to complete the installation because your computer does not meet the minimum "
    "system requirements. Please verify that your system meets or exceeds the minimum system "
    "requirements.<br><br>Minimum and recommended system specifications are listed in the User "
    "Manual. [Message 44]");
const QString ScreenWarningText = QStringLiteral(
    "Quenlo requires a minimum screen resolution of 1024 x 768. If your resolution doesn't meet the "
    "minimum requirements, you will not be able to use Quenlo.");

} // namespace

// The requirement check as the wizard sees it, and the boxes that tell the user.
class TestRequirementDialogs : public QObject
{
    Q_OBJECT

private slots:
    void errorBox_data();
    void errorBox();
    void warningBox_data();
    void warningBox();
    void checkRequirements();
};

void TestRequirementDialogs::errorBox_data()
{
    QTest::addColumn<QStringList>("errors");
    QTest::addColumn<QString>("text");

    // Precedence shown by these rows: the administrator text wins over memory in either order,
    // memory wins over the screen, and the screen error text appears only when the screen code
    // stands alone.
    QTest::newRow("administrator") << QStringList{"NoAdminUser"} << AdminText;
    QTest::newRow("memory") << QStringList{"NoRamMemory"} << RamText;
    QTest::newRow("memory, then administrator") << QStringList{"NoRamMemory", "NoAdminUser"} << AdminText;
    QTest::newRow("administrator, then memory") << QStringList{"NoAdminUser", "NoRamMemory"} << AdminText;
    QTest::newRow("screen passed as an error") << QStringList{"NoScreenRes"} << ScreenErrorText;
    QTest::newRow("memory before screen") << QStringList{"NoScreenRes", "NoRamMemory"} << RamText;
    // An empty list, an unknown code and a code differing only in letter case all fall back to the
    // general text, so code matching is case-sensitive.
    QTest::newRow("empty list") << QStringList() << GeneralText;
    QTest::newRow("unknown code") << QStringList{"NoDiskSpace"} << GeneralText;
    QTest::newRow("code in another case") << QStringList{"noadminuser"} << GeneralText;
}

void TestRequirementDialogs::errorBox()
{
    QFETCH(QStringList, errors);
    QFETCH(QString, text);

    // Every box shown is recorded and answered with Cancel.
    BoxAnswerer answerer(QStringLiteral("Cancel"));
    // The title passed here is not what the box shows: its title is Quenlo, as checked below.
    UpdateManager::ShowRequirementErrors(QStringLiteral("Quenlo Setup"), nullptr, errors);

    // One box however many codes are given; only the winning code's text is shown.
    QCOMPARE(answerer.boxes.size(), 1);
    const BoxAnswerer::Box &box = answerer.boxes.first();
    QCOMPARE(box.title, QStringLiteral("Quenlo"));
    QCOMPARE(box.icon, QMessageBox::Warning);
    QCOMPARE(box.text, text);
    // "<br><br>" must reach the user as line breaks, not as literal tags.
    QCOMPARE(box.format, Qt::RichText);
    QCOMPARE(box.buttons, QStringList{"Cancel"});
    QCOMPARE(box.defaultButton, QStringLiteral("Cancel"));
}

void TestRequirementDialogs::warningBox_data()
{
    QTest::addColumn<QStringList>("warnings");
    QTest::addColumn<QString>("answer");
    QTest::addColumn<int>("boxes");
    QTest::addColumn<bool>("stop");

    // stop is the return value: true when the answer ends setup.
    QTest::newRow("cancel stops") << QStringList{"NoScreenRes"} << "Cancel" << 1 << true;
    QTest::newRow("continue goes on") << QStringList{"NoScreenRes"} << "Continue" << 1 << false;
    // Return takes the default button, Cancel, so it stops setup just as pressing Cancel does.
    QTest::newRow("return picks cancel") << QStringList{"NoScreenRes"} << "<Enter>" << 1 << true;
    // Repeated screen codes are asked about only once.
    QTest::newRow("listed twice, asked once") << QStringList{"NoScreenRes", "NoScreenRes"} << "Continue" << 1 << false;
    QTest::newRow("among other codes") << QStringList{"Other", "NoScreenRes"} << "Cancel" << 1 << true;
    // Without an exact NoScreenRes no box is shown and setup goes on; matching is case-sensitive
    // here too.
    QTest::newRow("empty list") << QStringList() << "Cancel" << 0 << false;
    QTest::newRow("other codes only") << QStringList{"NoAdminUser", "NoRamMemory"} << "Cancel" << 0 << false;
    QTest::newRow("code in another case") << QStringList{"noscreenres"} << "Cancel" << 0 << false;
}

void TestRequirementDialogs::warningBox()
{
    QFETCH(QStringList, warnings);
    QFETCH(QString, answer);
    QFETCH(int, boxes);
    QFETCH(bool, stop);

    BoxAnswerer answerer(answer, true);
    QCOMPARE(UpdateManager::ShowRequirementWarnings(QStringLiteral("Quenlo Setup"), nullptr, warnings), stop);

    QCOMPARE(answerer.boxes.size(), boxes);
    // Nothing more to check when no box was expected.
    if (boxes == 0)
        return;
    const BoxAnswerer::Box &box = answerer.boxes.first();
    QCOMPARE(box.title, QStringLiteral("Quenlo"));
    QCOMPARE(box.icon, QMessageBox::Warning);
    QCOMPARE(box.text, ScreenWarningText);
    QCOMPARE(box.buttons, (QStringList{"Cancel", "Continue"}));
    QCOMPARE(box.defaultButton, QStringLiteral("Cancel"));
    // No escape button: neither Escape nor the close button settles the question.
    QVERIFY(box.survivedEscape);
    QVERIFY(box.survivedClose);
}

void TestRequirementDialogs::checkRequirements()
{
    // Both errors from the PC, and the warning from the offscreen screen (800 x 600).
    QVERIFY(setMachineProfile(QStringLiteral("[User]\nAdministrator=none\n[Memory]\nTotalPhysical=243269632\n")));

    // 243269632 bytes is 232 x 1048576, below the 256 MB the memory text asks for;
    // Administrator=none gives the administrator error.
    QStringList errors;
    QStringList warnings;
    // False when any error is found; errors come administrator first, then memory, and the 800 x
    // 600 screen meets the error text's minimum yet falls below 1024 x 768, so it is reported only
    // as a warning.
    QVERIFY(!UpdateManager::CheckRequirements(&errors, &warnings));
    QCOMPARE(errors, (QStringList{"NoAdminUser", "NoRamMemory"}));
    QCOMPARE(warnings, QStringList{"NoScreenRes"});
}

QTEST_MAIN(TestRequirementDialogs)
#include "tst_requirementdialogs.moc"
