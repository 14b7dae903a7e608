// Every resource the program shows is compiled in with the size its widget expects,
// and the wizard's screens put together from them are saved for a look by eye.

#include "bitmapbutton.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextDocument>
#include <QTranslator>
#include <QtTest>

// Checks that every picture, style sheet, translation and licence the program loads from its
// compiled-in resources is present, is a PNG of the size its widget expects, or has the expected
// content, and that the resources the bundle deliberately leaves out stay absent.
// pageFoldersShareTheirPictures pins the download and install pages to identical pictures, and
// buttonStyleSheet ties the green button style to the Common/Buttons images. wizardScreens then
// builds each wizard screen from the same pictures and geometries, saves a screenshot into
// PATHWELL_SCREENSHOTS for a look by eye, and checks a few pixels against the source pictures.
// initTestCase must run first, because it creates the screenshot folder that wizardScreens saves
// into.
class TestResources : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void picture_data();
    void picture();
    void pageFoldersShareTheirPictures();
    void picturesTheBundleLeavesOut();
    void buttonStyleSheet();
    void translations();
    void licenceText();
    void wizardScreens_data();
    void wizardScreens();
};

void TestResources::initTestCase()
{
    QApplication::setFont(QFont(QStringLiteral("DejaVu Sans"), 10));
    // Creates the screenshot folder before any test runs, and fails the whole test case if it
    // cannot be made.
    QVERIFY(QDir().mkpath(QStringLiteral(PATHWELL_SCREENSHOTS)));
}

void TestResources::picture_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QSize>("size");

    // Sizes shared by several pictures: page is the 730 by 480 page area of the wizard, and banner
    // is the banner area set up in wizardScreens.
    const QSize page(730, 480), wizardButton(105, 32), browse(72, 25), banner(715, 315);
    // The row is named after its path, so a failure names the resource that failed.
    const auto row = [](const char *path, QSize size) { QTest::newRow(path) << QString::fromLatin1(path) << size; };

    row(":/Pathwell/bottom.png", QSize(730, 70));
    row(":/Pathwell/btn_next_normal.png", wizardButton);
    row(":/Pathwell/btn_next_hover.png", wizardButton);
    row(":/Pathwell/btn_next_disable.png", wizardButton);
    row(":/Pathwell/btn_finish_normal.png", wizardButton);
    row(":/Pathwell/btn_finish_hover.png", wizardButton);
    row(":/Pathwell/btn_cancel_normal.png", wizardButton);
    row(":/Pathwell/btn_cancel_hover.png", wizardButton);
    row(":/PathwellWelcome/welcome.png", page);
    row(":/PathwellWelcome/up_to_date.png", page);
    row(":/PathwellEula/license.png", page);
    row(":/PathwellFinish/finish.png", page);
    row(":/PathwellError/error.png", page);
    row(":/PathwellSetDestination/destination.png", page);
    row(":/PathwellSetDestination/btn_browse_normal.png", browse);
    row(":/PathwellSetDestination/btn_browse_hover.png", browse);
    row(":/PathwellDownload/downloading.png", page);
    row(":/PathwellDownload/bannerad0.png", banner);
    row(":/PathwellDownload/bannerad1.png", banner);
    row(":/PathwellInstalling/installing.png", page);
    row(":/PathwellInstalling/bannerad0.png", banner);
    row(":/PathwellInstalling/bannerad1.png", banner);
    // These paths carry no extension, but they are still required to be PNGs by their signature.
    row(":/MessageBoxTopImg", QSize(550, 84));
    row(":/MessageBoxMidImg", QSize(550, 10));
    row(":/MessageBoxBotImg", QSize(550, 59));
    // The normal tile is 3 pixels wide and the hover and disabled tiles are 7 pixels wide, so each
    // picture is checked on its own.
    row(":/Common/Buttons/Tile", QSize(3, 24));
    row(":/Common/Buttons/TileHover", QSize(7, 24));
    row(":/Common/Buttons/TileDisabled", QSize(7, 24));
    row(":/Common/Buttons/Frame", QSize(74, 32));
    row(":/Common/Buttons/FrameHover", QSize(74, 32));
    row(":/Common/Buttons/FrameDisabled", QSize(74, 32));
}

void TestResources::picture()
{
    QFETCH(QString, path);
    QFETCH(QSize, size);

    QFile file(path);
    QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(path));
    // Checking the eight-byte PNG signature first separates "not a PNG" from "a PNG of the wrong
    // size".
    QVERIFY2(file.read(8) == QByteArray("\x89PNG\r\n\x1a\n", 8), "not a PNG file");
    const QImage image(path, "PNG");
    QVERIFY(!image.isNull());
    QCOMPARE(image.size(), size);
}

void TestResources::pageFoldersShareTheirPictures()
{
    // QImage equality compares the pixels, so the two pages must show identical pictures, not
    // merely pictures of the same size.
    QCOMPARE(QImage(":/PathwellInstalling/installing.png"), QImage(":/PathwellDownload/downloading.png"));
    QCOMPARE(QImage(":/PathwellInstalling/bannerad0.png"), QImage(":/PathwellDownload/bannerad0.png"));
    QCOMPARE(QImage(":/PathwellInstalling/bannerad1.png"), QImage(":/PathwellDownload/bannerad1.png"));
    // The two banners must differ, or rotating between them would show no change.
    QVERIFY(QImage(":/PathwellDownload/bannerad0.png") != QImage(":/PathwellDownload/bannerad1.png"));
    // The banner rotation stops at banner 1.
    QVERIFY(!QFile::exists(":/PathwellDownload/bannerad2.png"));
}

void TestResources::picturesTheBundleLeavesOut()
{
    // The message box asks for a countdown picture per second and images for its check
    // box; the bundle has none, so that the countdown and the box show nothing.
    QStringList absent{":/DoNotShowAgain_label", ":/BitmapCheckBox_DoNotShowAgain_checked",
                       ":/BitmapCheckBox_DoNotShowAgain_unchecked",
                       ":/BitmapCheckBox_DoNotShowAgainchecked_disable",
                       ":/BitmapCheckBox_DoNotShowAgainunchecked_disable"};
    // One countdown label per second, from 1 to 15.
    for (int n = 1; n <= 15; ++n)
        absent << QStringLiteral(":/CloseSec_label_%1").arg(n);
    for (const QString &path : absent)
        QVERIFY2(!QFile::exists(path), qPrintable(path));
}

void TestResources::buttonStyleSheet()
{
    QFile file(":/Common/Style/GreenButton");
    QVERIFY(file.open(QIODevice::ReadOnly | QIODevice::Text));
    const QString sheet = QString::fromLatin1(file.readAll());
    // Each name ends with its closing parenthesis, so that "Tile)" is not satisfied by a
    // "TileHover" url.
    for (const char *image : {"Tile)", "Frame)", "TileHover)", "FrameHover)", "TileDisabled)", "FrameDisabled)"})
        QVERIFY2(sheet.contains(QStringLiteral("url(:/Common/Buttons/") + QLatin1String(image)), image);
    QVERIFY(sheet.contains(QLatin1String("QPushButton:hover")));
    QVERIFY(sheet.contains(QLatin1String("QPushButton:disabled")));
}

void TestResources::translations()
{
    QFile file(":/translations");
    QVERIFY(file.open(QIODevice::ReadOnly));
    // The size of the translations file is pinned; the next lines check that it loads but holds no
    // messages.
    QCOMPARE(file.size(), qint64(33));

    QTranslator translator;
    // The three empty arguments leave the directory, search delimiters and suffix empty, so the
    // resource path is tried as given.
    QVERIFY(translator.load(QStringLiteral(":/translations"), QString(), QString(), QString()));
    QVERIFY(translator.isEmpty());
    // (installTranslator reports false for a translator without messages, yet installs it)
    QCoreApplication::installTranslator(&translator);
    // With an empty translator installed, the text passes through untranslated.
    QCOMPARE(QCoreApplication::translate("Pathwell", "Quenlo Setup"), QStringLiteral("Quenlo Setup"));

    // The program asks for Qt's own translations too; the bundle holds none.
    QTranslator qtTranslator;
    // Loading fails because no ":/qtTranslations" resource exists.
    QVERIFY(!qtTranslator.load(QStringLiteral(":/qtTranslations"), QString(), QString(), QString()));
}

void TestResources::licenceText()
{
    QFile file(":/PathwellEula/license.html");
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QString html = QString::fromUtf8(file.readAll());
    QVERIFY(Qt::mightBeRichText(html));

    QTextDocument document;
    document.setHtml(html);
    // The licence must lay out into exactly 40 text blocks.
    QCOMPARE(document.blockCount(), 40);

    QStringList links;
    int boldHeadings = 0;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextCharFormat format = it.fragment().charFormat();
            QCOMPARE(format.fontFamily(), QStringLiteral("Helvetica"));
            // Links are keyed by href and block number, so a link split over several fragments of
            // one block counts once, while the same link in two blocks counts twice; the terms
            // link is expected in two blocks.
            if (format.isAnchor() && !links.contains(format.anchorHref() + QString::number(block.blockNumber())))
                links << format.anchorHref() + QString::number(block.blockNumber());
            // A heading is counted when a fragment starting its block is at least DemiBold (600),
            // so bold text in the middle of a paragraph is not counted.
            if (format.fontWeight() >= QFont::DemiBold && it.fragment().position() == block.position())
                ++boldHeadings;
        }
    }
    QCOMPARE(links.size(), 3);
    QCOMPARE(links.filter(QStringLiteral("https://www.example.com/legal/terms")).size(), 2);
    QCOMPARE(links.filter(QStringLiteral("https://www.example.com/legal/privacy")).size(), 1);
    QVERIFY(boldHeadings >= 10);
}

void TestResources::wizardScreens_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("page");
    QTest::addColumn<bool>("finishImages");

    QTest::newRow("welcome") << "welcome" << ":/PathwellWelcome/welcome.png" << false;
    QTest::newRow("license") << "license" << ":/PathwellEula/license.png" << false;
    QTest::newRow("destination") << "destination" << ":/PathwellSetDestination/destination.png" << false;
    QTest::newRow("downloading") << "downloading" << ":/PathwellDownload/downloading.png" << false;
    QTest::newRow("installing") << "installing" << ":/PathwellInstalling/installing.png" << false;
    QTest::newRow("finish") << "finish" << ":/PathwellFinish/finish.png" << false;
    QTest::newRow("up_to_date") << "up_to_date" << ":/PathwellWelcome/up_to_date.png" << true;
    QTest::newRow("error") << "error" << ":/PathwellError/error.png" << true;
}

// Puts a wizard screen together the way the main window and its pages place their
// widgets, and saves it into the build folder.
void TestResources::wizardScreens()
{
    QFETCH(QString, name);
    QFETCH(QString, page);
    QFETCH(bool, finishImages);

    QWidget window;
    // The window is 730 by 550: the 480-pixel page area plus the 70-pixel footer.
    window.setFixedSize(730, 550);
    QLabel picture(&window);
    picture.setGeometry(0, 0, 730, 480);
    picture.setPixmap(QPixmap(page));
    QLabel bottom(&window);
    // The footer begins one pixel below the page picture.
    bottom.setGeometry(0, 481, 730, 70);
    bottom.setPixmap(QPixmap(":/Pathwell/bottom.png"));

    BitmapButton next(&window);
    next.setGeometry(460, 500, 105, 32);
    // The end screens ("up_to_date" and "error") use the finish picture on the next button.
    next.setProperty("NormalImage", QPixmap(finishImages ? ":/Pathwell/btn_finish_normal.png"
                                                         : ":/Pathwell/btn_next_normal.png"));
    next.setProperty("DisabledImage", QPixmap(":/Pathwell/btn_next_disable.png"));
    BitmapButton cancel(&window);
    cancel.setGeometry(590, 500, 105, 32);
    cancel.setProperty("NormalImage", QPixmap(":/Pathwell/btn_cancel_normal.png"));
    // Cancel is hidden on the end screens and on the installing screen.
    cancel.setVisible(!finishImages && name != "installing");

    if (name == "license") {
        auto *text = new QTextBrowser(&window);
        text->setGeometry(40, 110, 651, 261);
        QFile file(":/PathwellEula/license.html");
        QVERIFY(file.open(QIODevice::ReadOnly));
        text->setHtml(QString::fromUtf8(file.readAll()));
        // The licence screen is shown with next disabled, which draws its DisabledImage.
        next.setEnabled(false);
    } else if (name == "destination") {
        auto *box = new QCheckBox(&window);
        box->setGeometry(70, 322, 21, 21);
        box->setChecked(true);
        auto *path = new QLineEdit(QStringLiteral("C:\\Program Files\\Veltrane"), &window);
        path->setGeometry(70, 380, 500, 22);
        path->setReadOnly(true);
        auto *browse = new BitmapButton(&window);
        browse->setGeometry(580, 380, 72, 25);
        browse->setProperty("NormalImage", QPixmap(":/PathwellSetDestination/btn_browse_normal.png"));
    } else if (name == "downloading" || name == "installing") {
        auto *banner = new QLabel(&window);
        // 393 - 78 = 315, the banner height checked in picture_data.
        banner->setGeometry(8, 101, 713, 393 - 78);
        banner->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
        // The download screen shows banner 0 and the install screen banner 1, so both banners
        // appear in the screenshots.
        banner->setPixmap(QPixmap(name == "downloading" ? ":/PathwellDownload/bannerad0.png"
                                                        : ":/PathwellInstalling/bannerad1.png"));
        auto *bar = new QProgressBar(&window);
        bar->setGeometry(8, 430, 713, 18);
        bar->setRange(0, 100);
        // 40 of 100 matches the 20.0 of 50.0 MB in the status line below.
        bar->setValue(40);
        bar->setTextVisible(false);
        auto *line = new QLabel(name == "downloading" ? QStringLiteral("Downloaded:  20.0/50.0 MB")
                                                      : QStringLiteral("Installing... This may take a few minutes."),
                                &window);
        line->setGeometry(8, 452, 713, 20);
        line->setAlignment(Qt::AlignCenter);
    }

    window.show();
    // The window is grabbed only once it is exposed, so the shot holds the drawn widgets.
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const QImage shot = window.grab().toImage();
    QVERIFY(shot.save(QStringLiteral(PATHWELL_SCREENSHOTS "/wizard_%1.png").arg(name)));
    QCOMPARE(shot.size(), QSize(730, 550));
    // The page picture fills the page area; the footer lies under the buttons.
    QCOMPARE(shot.pixelColor(2, 2), QImage(page).pixelColor(2, 2));
    // Window row 520 lies inside the footer, 520 - 481 = 39 rows into bottom.png, and at x 2 it is
    // left of both buttons.
    QCOMPARE(shot.pixelColor(2, 520), QImage(":/Pathwell/bottom.png").pixelColor(2, 39));
}

QTEST_MAIN(TestResources)
#include "tst_resources.moc"
