// The wizard pages one by one, offscreen: the download page's totals and stall watch,
// the banner rotation of both activity pages, the destination page's folder, path
// check, clean-up and Browse, and the licence page as it is built.

#include <QCheckBox>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProcess>
#include <QRadioButton>
#include <QTextBrowser>
#include <QtTest>

#include <limits>

#include <unistd.h>

#include "pathwelldownload.h"
#include "pathwelleula.h"
#include "pathwellinstalling.h"
#include "pathwellsetdest.h"
#include "wintools.h"

namespace {

// Compares pixel by pixel through QImage. A null pixmap never matches, so a page without a banner
// label fails instead of matching a resource that failed to load, whose image would also be null.
bool samePicture(const QPixmap &shown, const QString &resource)
{
    return !shown.isNull() && shown.toImage() == QPixmap(resource).toImage();
}

// The banner is the pixmap of the child QLabel named "flyinfo". If that label is absent, an empty
// pixmap is returned, which samePicture then rejects.
QPixmap bannerOf(QWidget *page)
{
    const QLabel *label = page->findChild<QLabel *>(QStringLiteral("flyinfo"));
    return label ? label->pixmap(Qt::ReturnByValue) : QPixmap();
}

// Returns the first visible QMessageBox among the top-level widgets, or nullptr while none is
// shown, so timers can poll for a warning until it appears.
QMessageBox *openBox()
{
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        auto *box = qobject_cast<QMessageBox *>(widget);
        if (box && box->isVisible())
            return box;
    }
    return nullptr;
}

// Child process: a download page whose watch finds no progress. It prints the warning it
// shows, answers it, and the page then ends the process.
int stallChild()
{
    PathwellDownload page;
    // No addProgress is ever called, so the byte counters never change and the watch, ticking
    // every 50 ms, reaches its stall after a few ticks.
    page.setTickInterval(50);
    page.show();
    page.start();
    // Polls every 10 ms until the warning is visible, then stops so the box is answered only once.
    QTimer answer;
    QObject::connect(&answer, &QTimer::timeout, [&answer]() {
        QMessageBox *box = openBox();
        if (!box)
            return;
        answer.stop();
        QStringList buttons;
        for (QAbstractButton *button : box->buttons())
            buttons << button->text();
        QTextStream(stdout) << box->windowTitle() << '\n' << box->text() << '\n' << buttons.join('|') << '\n';
        // Answering the box lets the page carry on and end the process; the parent then expects
        // exit code 6.
        box->buttons().first()->click();
    });
    answer.start(10);
    // If the page never ends the process, exit code 99 makes that visible and ends the child well
    // before the parent's 20 s wait runs out.
    QTimer::singleShot(10000, []() { ::_exit(99); });
    return qApp->exec();
}

} // namespace

// Each slot ending in _data fills the rows for the slot of the same name without the suffix;
// QtTest runs that slot once per row.
class TestPathwellPages : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void downloadLabel_data();
    void downloadLabel();
    void downloadStallEndsRun();
    void downloadProgressKeepsRunning();
    void installingBannerOnlyWhenVisible();
    void setDestStartsWithDefaultFolder();
    void setDestValidPath_data();
    void setDestValidPath();
    void removeEmptyDefaultFolder_data();
    void removeEmptyDefaultFolder();
    void browse_data();
    void browse();
    void eulaStartsRefused();
    void eulaChoicesFitTheirRows();
};

void TestPathwellPages::initTestCase()
{
    // Fixes the default locale to US English so the download label groups digits with "," and uses
    // "." as the decimal point, as the rows below expect (e.g. "1,000.0/1,000.0 MB").
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
}

void TestPathwellPages::downloadLabel_data()
{
    QTest::addColumn<QList<qint64>>("announced");
    QTest::addColumn<QList<qint64>>("chunks");
    QTest::addColumn<QString>("label");
    QTest::addColumn<int>("barValue");

    // Before any chunk arrives, the label keeps its initial padded text, whatever total was
    // announced.
    QTest::newRow("no chunk yet") << QList<qint64>{1000} << QList<qint64>{} << "    0/    0 MB" << 0;
    QTest::newRow("chunk before any size") << QList<qint64>{} << QList<qint64>{1000} << "0.0/0.0 MB" << 0;
    // 5767168 / 1048576 = 5.5 and 52428800 / 1048576 = 50.0, giving "5.5/50.0 MB", with the bar at
    // the raw byte count.
    QTest::newRow("part of the total") << QList<qint64>{52428800} << QList<qint64>{5767168} << "5.5/50.0 MB" << 5767168;
    QTest::newRow("sizes add up") << QList<qint64>{1048576, 2097152} << QList<qint64>{524288, 524288} << "1.0/3.0 MB"
                                  << 1048576;
    // Received bytes beyond the announced total are shown as the total: 1048576 + 500 bytes still
    // read "1.0/1.0 MB" and the bar stays at 1048576.
    QTest::newRow("more than announced") << QList<qint64>{1048576} << QList<qint64>{1048576, 500} << "1.0/1.0 MB"
                                         << 1048576;
    QTest::newRow("digit grouping") << QList<qint64>{1048576000} << QList<qint64>{1048576000} << "1,000.0/1,000.0 MB"
                                    << 1048576000;
    // 2147483648 + 1073741824 = 3221225472 bytes = 3072 MiB received of 4294967296 = 4096 MiB;
    // that count does not fit an int, so the bar is expected to stop at INT_MAX.
    QTest::newRow("2 GiB and more") << QList<qint64>{3221225472, 1073741824} << QList<qint64>{2147483648, 1073741824}
                                    << "3,072.0/4,096.0 MB" << std::numeric_limits<int>::max();
}

void TestPathwellPages::downloadLabel()
{
    QFETCH(QList<qint64>, announced);
    QFETCH(QList<qint64>, chunks);
    QFETCH(QString, label);
    QFETCH(int, barValue);

    PathwellDownload page;
    for (qint64 bytes : announced)
        page.addToTotal(bytes);
    for (qint64 bytes : chunks)
        page.addProgress(bytes);
    QCOMPARE(page.findChild<QLabel *>(QStringLiteral("labelDownloaded"))->text(), label);
    // With no chunk the bar must read 0, whatever barValue the row gives.
    QCOMPARE(page.findChild<QProgressBar *>(QStringLiteral("progressBar"))->value(),
             chunks.isEmpty() ? 0 : barValue);
}

void TestPathwellPages::downloadStallEndsRun()
{
    // The stall is run in a child copy of this executable, chosen through PAGES_CHILD in main,
    // because the page ends the whole process after its warning.
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("PAGES_CHILD"), QStringLiteral("stall"));
    child.setProcessEnvironment(env);
    QElapsedTimer clock;
    clock.start();
    child.start(QCoreApplication::applicationFilePath(), QStringList());
    // The 20 s limit lies above the child's own 10 s fallback exit, so a hanging page still ends
    // up as exit code 99 rather than a timeout here.
    QVERIFY(child.waitForFinished(20000));
    // The first tick takes the fresh counters as progress; the fourth is the third in a
    // row without a new byte.
    QVERIFY(clock.elapsed() >= 4 * 50);
    QCOMPARE(child.exitStatus(), QProcess::NormalExit);
    // Exit code 6 is the page's own ending; 99 would mean the fallback timer fired instead.
    QCOMPARE(child.exitCode(), 6);
    const QStringList shown = QString::fromUtf8(child.readAllStandardOutput()).split(QLatin1Char('\n'));
    QCOMPARE(shown.value(0), QStringLiteral("Quenlo Error"));
    QCOMPARE(shown.value(1), QStringLiteral("Download not completed due to possible network disconnection.  "
                                            "You can continue the download once the network is restored."));
    QCOMPARE(shown.value(2), QStringLiteral("OK"));
}

void TestPathwellPages::downloadProgressKeepsRunning()
{
    PathwellDownload page;
    // The feed adds 1000 bytes every 10 ms while the watch ticks every 60 ms, so every tick sees
    // new bytes and no stall warning may appear.
    page.setTickInterval(60);
    page.addToTotal(100000000);
    page.show();
    QVERIFY(samePicture(bannerOf(&page), QStringLiteral(":/PathwellDownload/bannerad0.png")));
    QTest::qWait(200); // not started: no watch, no rotation
    QVERIFY(samePicture(bannerOf(&page), QStringLiteral(":/PathwellDownload/bannerad0.png")));

    QTimer feed;
    connect(&feed, &QTimer::timeout, &page, [&page]() { page.addProgress(1000); });
    feed.start(10);
    page.start();
    // Once started, each tick swaps the banner, bannerad0 to bannerad1 and back; both waits
    // confirm the rotation runs in both directions.
    QTRY_VERIFY_WITH_TIMEOUT(samePicture(bannerOf(&page), QStringLiteral(":/PathwellDownload/bannerad1.png")), 2000);
    QTRY_VERIFY_WITH_TIMEOUT(samePicture(bannerOf(&page), QStringLiteral(":/PathwellDownload/bannerad0.png")), 2000);
    QTest::qWait(400); // several more ticks, each after new bytes
    QVERIFY(!openBox());
    page.stop();
}

void TestPathwellPages::installingBannerOnlyWhenVisible()
{
    PathwellInstalling page;
    QVERIFY(samePicture(bannerOf(&page), QStringLiteral(":/PathwellInstalling/bannerad0.png")));
    // onTimer is invoked by name through the meta-object system, standing in for a timer tick.
    // While the page is hidden, the banner must stay bannerad0.
    QVERIFY(QMetaObject::invokeMethod(&page, "onTimer"));
    QVERIFY(samePicture(bannerOf(&page), QStringLiteral(":/PathwellInstalling/bannerad0.png")));
    page.show();
    QVERIFY(QMetaObject::invokeMethod(&page, "onTimer"));
    // Once the page is shown, each call alternates between bannerad1 and bannerad0.
    QVERIFY(samePicture(bannerOf(&page), QStringLiteral(":/PathwellInstalling/bannerad1.png")));
    QVERIFY(QMetaObject::invokeMethod(&page, "onTimer"));
    QVERIFY(samePicture(bannerOf(&page), QStringLiteral(":/PathwellInstalling/bannerad0.png")));
}

void TestPathwellPages::setDestStartsWithDefaultFolder()
{
    const QDir folder(WinTools::DefaultInstallRoot());
    // Removing the default root first means the exists() check below proves the page's constructor
    // creates it.
    QDir(folder.absolutePath()).removeRecursively();
    PathwellSetDest page;
    QVERIFY(folder.exists());
    // The field shows the absolute path with native separators and no trailing separator.
    QCOMPARE(page.path(), QDir::toNativeSeparators(folder.absolutePath()));
    QVERIFY(!page.path().endsWith(QDir::separator()));
    QVERIFY(page.isDesktopShortcutChecked());
    QVERIFY(page.findChild<QLineEdit *>(QStringLiteral("editPath"))->isReadOnly());
    QVERIFY(page.isValidPath());
}

void TestPathwellPages::setDestValidPath_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("valid");
    QTest::newRow("empty") << "empty" << false;
    QTest::newRow("a file") << "file" << false;
    QTest::newRow("missing folder") << "missing" << false;
    QTest::newRow("folder") << "folder" << true;
    QTest::newRow("unreadable folder") << "unreadable" << false;
}

void TestPathwellPages::setDestValidPath()
{
    QFETCH(QString, kind);
    QFETCH(bool, valid);
    // Root bypasses permission bits, so an "unreadable" folder would read as valid; the row is
    // skipped there.
    if (kind == QLatin1String("unreadable") && ::geteuid() == 0)
        QSKIP("root reads every folder");
    QTemporaryDir scratch;
    // "target" does not yet exist inside the fresh temporary folder, so each kind starts from an
    // unused name.
    QString path = scratch.path() + QStringLiteral("/target");
    if (kind == QLatin1String("empty")) {
        path.clear();
    } else if (kind == QLatin1String("file")) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
    } else if (kind != QLatin1String("missing")) {
        QVERIFY(QDir().mkpath(path));
        if (kind == QLatin1String("unreadable"))
            QFile::setPermissions(path, QFile::WriteOwner | QFile::ExeOwner);
    }
    PathwellSetDest page;
    page.setPath(path);
    QCOMPARE(page.path(), path);
    QCOMPARE(page.isValidPath(), valid);
    // Restores read permission so QTemporaryDir can remove its tree. For the empty and missing
    // rows there is nothing to change.
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

void TestPathwellPages::removeEmptyDefaultFolder_data()
{
    QTest::addColumn<QString>("content");
    QTest::addColumn<bool>("stays");
    QTest::newRow("empty") << QString() << false;
    QTest::newRow("holds a product") << QStringLiteral("Quenlo") << true;
    // A dot-file counts as content, so the folder must stay even though it looks empty in an
    // ordinary listing.
    QTest::newRow("holds a hidden file") << QStringLiteral(".hidden") << true;
}

void TestPathwellPages::removeEmptyDefaultFolder()
{
    QFETCH(QString, content);
    QFETCH(bool, stays);
    // The page is built before the folder is reset, so whatever its constructor creates does not
    // decide the outcome.
    PathwellSetDest page;
    const QDir folder(PathwellSetDest::defaultInstallFolder());
    QDir(folder.absolutePath()).removeRecursively();
    QVERIFY(QDir().mkpath(folder.absolutePath()));
    if (!content.isEmpty()) {
        QFile file(folder.absoluteFilePath(content));
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    page.removeEmptyDefaultFolder();
    QCOMPARE(folder.exists(), stays);
    QVERIFY(QFileInfo(folder.absolutePath()).dir().exists()); // the parent stays
    QDir(folder.absolutePath()).removeRecursively();
    // A second call on a folder that is already gone must pass without effect.
    page.removeEmptyDefaultFolder(); // a missing folder is no error
    QVERIFY(!folder.exists());
}

void TestPathwellPages::browse_data()
{
    QTest::addColumn<bool>("fieldExists");
    QTest::addColumn<bool>("choose");
    QTest::newRow("cancel") << true << false;
    QTest::newRow("choose a folder") << true << true;
    QTest::newRow("field names a missing folder") << false << false;
}

void TestPathwellPages::browse()
{
    QFETCH(bool, fieldExists);
    QFETCH(bool, choose);
    QTemporaryDir scratch;
    const QString start = scratch.path() + QStringLiteral("/start");
    const QString chosen = scratch.path() + QStringLiteral("/chosen");
    QVERIFY(QDir().mkpath(chosen));
    if (fieldExists)
        QVERIFY(QDir().mkpath(start));

    PathwellSetDest page;
    page.setPath(start);
    page.show();
    QString openedAt;
    QTimer answer;
    // The mouse click below does not return while the modal dialog is open, so this 20 ms timer
    // finds the dialog, records where it opened, and accepts or rejects it.
    connect(&answer, &QTimer::timeout, this, [&]() {
        auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        answer.stop();
        openedAt = dialog->directory().absolutePath();
        if (choose) {
            // The directory is set on the dialog and accept is invoked through the meta-object, as
            // a user's choice would be.
            dialog->setDirectory(chosen);
            QMetaObject::invokeMethod(dialog, "accept");
        } else {
            dialog->reject();
        }
    });
    answer.start(20);
    QTest::mouseClick(page.findChild<QPushButton *>(QStringLiteral("buttonBrowse")), Qt::LeftButton);
    QVERIFY(!openedAt.isEmpty());
    // If the field names a missing folder, the dialog opens at the default install folder;
    // otherwise it opens at the folder in the field.
    QCOMPARE(openedAt, fieldExists ? QDir(start).absolutePath()
                                   : QDir(PathwellSetDest::defaultInstallFolder()).absolutePath());
    // A chosen folder comes back with native separators; a cancel leaves the field exactly as it
    // was set.
    QCOMPARE(page.path(), choose ? QDir::toNativeSeparators(chosen) : start);
}

void TestPathwellPages::eulaStartsRefused()
{
    PathwellEula page;
    QVERIFY(page.findChild<QRadioButton *>(QStringLiteral("radioButtonNotAccept"))->isChecked());
    QVERIFY(!page.findChild<QRadioButton *>(QStringLiteral("radioButtonAccept"))->isChecked());
    auto *text = page.findChild<QTextBrowser *>(QStringLiteral("textEdit"));
    QVERIFY(text->openExternalLinks());
    QVERIFY(text->isReadOnly());
    // The licence text is expected to hold exactly three links, which open externally.
    QCOMPARE(text->toHtml().count(QLatin1String("<a href=")), 3);
    page.findChild<QRadioButton *>(QStringLiteral("radioButtonAccept"))->click();
    // reset() must return the choice to "not accept" after the user has accepted.
    page.reset();
    QVERIFY(page.findChild<QRadioButton *>(QStringLiteral("radioButtonNotAccept"))->isChecked());
}

// The two choices keep the form's 265 x 21 rows; their texts must not be clipped with
// this system's default font, which is larger than the one the rows were drawn for.
void TestPathwellPages::eulaChoicesFitTheirRows()
{
    PathwellEula page;
    for (const char *name : {"radioButtonAccept", "radioButtonNotAccept"}) {
        const auto *choice = page.findChild<QRadioButton *>(QLatin1String(name));
        // The rows keep the form's fixed size; the check compares each choice's sizeHint against
        // it, and the failure message reports the size the choice needs.
        QCOMPARE(choice->size(), QSize(265, 21));
        QVERIFY2(choice->sizeHint().width() <= choice->width() && choice->sizeHint().height() <= choice->height(),
                 qPrintable(QStringLiteral("%1 needs %2 x %3").arg(QLatin1String(name))
                                .arg(choice->sizeHint().width()).arg(choice->sizeHint().height())));
    }
}

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    // A child started by downloadStallEndsRun runs only the stall page and never the test object.
    if (qEnvironmentVariable("PAGES_CHILD") == QLatin1String("stall"))
        return stallChild();
    TestPathwellPages test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_pathwellpages.moc"
