// Image button, image check box and dialog frame, checked on their painted pixels.
// The test's own resources (data/widgets.qrc) give the frame images with marked rows
// and button/check-box images of distinct colours and sizes.

#include "bitmapbutton.h"
#include "bitmapcheckbox.h"
#include "bitmapdialogframe.h"

#include <QApplication>
#include <QEvent>
#include <QImage>
#include <QMetaProperty>
#include <QPainter>
#include <QtTest>

namespace {

// Grey canvas that paint() fills before rendering, so a pixel the widget leaves untouched reads
// back exactly this value and the tests take it as nothing drawn.
const QColor background(128, 128, 128);
// Each state image is a solid fill of its own colour, so one pixel sampled from the painted button
// tells which of the five images was chosen.
const QColor normalColor(200, 0, 0);
const QColor pressedColor(0, 200, 0);
const QColor hoverColor(0, 0, 200);
const QColor checkedColor(200, 200, 0);
const QColor disabledColor(0, 200, 200);

// The default 40 x 20 matches the buttons resized to 40 x 20 in the state tests, so the image
// covers the whole widget and the sample at (20, 10) lands inside it.
QPixmap solid(const QColor &color, int w = 40, int h = 20)
{
    QPixmap p(w, h);
    p.fill(color);
    return p;
}

// Paints the widget alone (no window background) over a grey canvas.
QImage paint(QWidget *w)
{
    // The grey goes in first because render() draws over what is already there; only what the
    // widget's own painting covers changes colour.
    QImage img(w->size(), QImage::Format_ARGB32);
    img.fill(background);
    // Empty RenderFlags turn off both DrawWindowBackground and DrawChildren, so the image shows
    // the widget's own paint event over the grey and nothing else.
    w->render(&img, QPoint(), QRegion(), QWidget::RenderFlags());
    return img;
}

// Hover is driven by a bare Enter event rather than a moving pointer, so no window has to be
// shown; sendEvent delivers it at once, before the next paint.
void sendEnter(QWidget *w)
{
    QEvent enter(QEvent::Enter);
    QCoreApplication::sendEvent(w, &enter);
}

void sendLeave(QWidget *w)
{
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(w, &leave);
}

// Chooses whether buttonStateImage installs a checked image; it travels through the data table as
// an int.
enum Images { AllImages, NoCheckedImage };

} // namespace

class TestBitmapWidgets : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void buttonStateImage_data();
    void buttonStateImage();
    void buttonReenabledUnderMouseShowsHover();
    void buttonOutlineWithoutImages_data();
    void buttonOutlineWithoutImages();
    void buttonTextIsWhiteOverImage();
    void buttonImageCentring_data();
    void buttonImageCentring();
    void buttonSizeHint_data();
    void buttonSizeHint();
    void buttonPropertiesAndSetup();
    void buttonResourceAlias();

    void checkBoxImage_data();
    void checkBoxImage();
    void checkBoxWithoutAliasPaintsNothingButToggles();

    void frameTiling_data();
    void frameTiling();
};

void TestBitmapWidgets::initTestCase()
{
    // A fixed application font keeps text measurements the same from run to run, which matters for
    // the white-text test.
    QApplication::setFont(QFont(QStringLiteral("DejaVu Sans"), 10));
    // A missing compiled resource fails here, at once, rather than later as a confusing pixel
    // mismatch in the frame test.
    QVERIFY(!QPixmap(":/MessageBoxMidImg").isNull());
}

void TestBitmapWidgets::buttonStateImage_data()
{
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<bool>("hovered");
    QTest::addColumn<bool>("down");
    QTest::addColumn<bool>("checked");
    QTest::addColumn<int>("images");
    QTest::addColumn<QColor>("expected");

    // The first four rows check each image on its own; the three rows after them fix the
    // precedence: disabled over hover, hover over pressed, pressed over checked.
    QTest::newRow("normal") << true << false << false << false << int(AllImages) << normalColor;
    QTest::newRow("hover") << true << true << false << false << int(AllImages) << hoverColor;
    QTest::newRow("pressed") << true << false << true << false << int(AllImages) << pressedColor;
    QTest::newRow("checked") << true << false << false << true << int(AllImages) << checkedColor;
    QTest::newRow("disabled beats hover") << false << true << false << false << int(AllImages) << disabledColor;
    QTest::newRow("hover beats pressed") << true << true << true << false << int(AllImages) << hoverColor;
    QTest::newRow("pressed beats checked") << true << false << true << true << int(AllImages) << pressedColor;
    // A missing checked image gives the outline (the canvas shows in the middle), not the normal image.
    QTest::newRow("checked without its image") << true << false << false << true << int(NoCheckedImage)
                                               << background;
}

void TestBitmapWidgets::buttonStateImage()
{
    QFETCH(bool, enabled);
    QFETCH(bool, hovered);
    QFETCH(bool, down);
    QFETCH(bool, checked);
    QFETCH(int, images);
    QFETCH(QColor, expected);

    BitmapButton button;
    button.resize(40, 20);
    button.setNormalImage(solid(normalColor));
    button.setPressedImage(solid(pressedColor));
    button.setHoverImage(solid(hoverColor));
    if (images == AllImages)
        button.setCheckedImage(solid(checkedColor));
    button.setDisabledImage(solid(disabledColor));
    // setChecked has effect only on a checkable button, so this must come before it.
    button.setCheckable(true);
    button.setChecked(checked);
    button.setDown(down);
    if (hovered)
        sendEnter(&button);
    // Enabled is set last, after the Enter event, so the disabled row checks a button that
    // received Enter and still shows its disabled image.
    button.setEnabled(enabled);

    // (20, 10) is the centre of the 40 x 20 button, where any full-size state image shows and an
    // outline-only paint leaves the grey canvas.
    QCOMPARE(paint(&button).pixelColor(20, 10), expected);
}

void TestBitmapWidgets::buttonReenabledUnderMouseShowsHover()
{
    BitmapButton button;
    button.resize(40, 20);
    button.setNormalImage(solid(normalColor));
    button.setHoverImage(solid(hoverColor));
    button.setDisabledImage(solid(disabledColor));

    // Enter arrives while the button is disabled; re-enabling must then show hover, so hover is
    // tracked while disabled and not only read at paint time.
    button.setEnabled(false);
    sendEnter(&button);
    QCOMPARE(paint(&button).pixelColor(20, 10), disabledColor);
    button.setEnabled(true);
    QCOMPARE(paint(&button).pixelColor(20, 10), hoverColor);
    // Leave clears hover, and the normal image comes back.
    sendLeave(&button);
    QCOMPARE(paint(&button).pixelColor(20, 10), normalColor);
}

void TestBitmapWidgets::buttonOutlineWithoutImages_data()
{
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<QColor>("pen");
    QTest::newRow("enabled: black") << true << QColor(Qt::black);
    QTest::newRow("disabled: gray") << false << QColor(Qt::gray);
}

void TestBitmapWidgets::buttonOutlineWithoutImages()
{
    QFETCH(bool, enabled);
    QFETCH(QColor, pen);

    BitmapButton button;
    // At 80 x 40 the edge midpoints (0, 20), (79, 20), (40, 0) and (40, 39) lie on the outline,
    // and the centre (40, 20) is well inside it.
    button.resize(80, 40);
    button.setEnabled(enabled);
    // No image is set at all, so the button falls back to the outline; only the pen colour depends
    // on the enabled state.
    const QImage img = paint(&button);

    // The outline runs along the outermost pixels (width - 1, height - 1) ...
    QCOMPARE(img.pixelColor(0, 20), pen);
    QCOMPARE(img.pixelColor(79, 20), pen);
    QCOMPARE(img.pixelColor(40, 0), pen);
    QCOMPARE(img.pixelColor(40, 39), pen);
    // ... with rounded corners and no fill.
    QCOMPARE(img.pixelColor(0, 0), background);
    QCOMPARE(img.pixelColor(79, 39), background);
    QCOMPARE(img.pixelColor(40, 20), background);
}

void TestBitmapWidgets::buttonTextIsWhiteOverImage()
{
    BitmapButton button;
    button.resize(100, 40);
    // A black image fills the whole button, so only the text can make white pixels and counting
    // exact white pixels measures the text alone.
    button.setNormalImage(solid(Qt::black, 100, 40));
    button.setText(QStringLiteral("MMMM"));
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(20);
    button.setFont(font);
    const QImage img = paint(&button);

    int white = 0;
    int whiteOutsideText = 0;
    for (int y = 0; y < img.height(); ++y) {
        for (int x = 0; x < img.width(); ++x) {
            if (img.pixelColor(x, y) == QColor(Qt::white)) {
                ++white;
                // centred text of 20-pixel glyphs stays well away from the edges
                if (x < 10 || x > 90 || y < 5 || y > 35)
                    ++whiteOutsideText;
            }
        }
    }
    // More than 50 white pixels shows the four 20-pixel glyphs were drawn in white; the exact
    // count depends on the rasteriser, so only a floor is checked.
    QVERIFY2(white > 50, qPrintable(QString::number(white)));
    QCOMPARE(whiteOutsideText, 0);
}

void TestBitmapWidgets::buttonImageCentring_data()
{
    QTest::addColumn<QSize>("buttonSize");
    QTest::addColumn<int>("imageWidth");
    QTest::addColumn<int>("expectedX");

    // (11 - 4) / 2 = 3; (10 - 15) / 2 = -2 (truncated toward zero, not -3).
    QTest::newRow("smaller image, odd remainder") << QSize(11, 11) << 4 << 3;
    QTest::newRow("larger image, cut evenly") << QSize(10, 10) << 15 << -2;
    QTest::newRow("same size") << QSize(12, 10) << 12 << 0;
}

void TestBitmapWidgets::buttonImageCentring()
{
    QFETCH(QSize, buttonSize);
    QFETCH(int, imageWidth);
    QFETCH(int, expectedX);

    // An image whose every column has its own colour tells where its left edge landed.
    QImage image(imageWidth, imageWidth, QImage::Format_ARGB32);
    // Column x gets red 10 * x; the widths used here are at most 15, so red stays between 0 and
    // 140 and every column is distinct.
    for (int x = 0; x < imageWidth; ++x)
        for (int y = 0; y < imageWidth; ++y)
            image.setPixelColor(x, y, QColor(10 * x, 0, 255));

    BitmapButton button;
    button.resize(buttonSize);
    button.setNormalImage(QPixmap::fromImage(image));
    const QImage img = paint(&button);

    // The middle row lies inside the image in every row of data, including the 12 x 10 button,
    // where the 12-pixel image overhangs by one pixel at the top.
    const int row = buttonSize.height() / 2;
    const int column = qMax(0, expectedX);
    // At the first visible column the image column is column - expectedX: for -2, column 0 shows
    // image column 2, red 20; for 3, column 3 shows image column 0, and column 2 must stay grey.
    QCOMPARE(img.pixelColor(column, row), QColor(10 * (column - expectedX), 0, 255));
    if (expectedX > 0)
        QCOMPARE(img.pixelColor(expectedX - 1, row), background);
}

void TestBitmapWidgets::buttonSizeHint_data()
{
    QTest::addColumn<QSize>("normal");
    QTest::addColumn<QSize>("hover");
    QTest::addColumn<QSize>("disabled");
    QTest::addColumn<QSize>("expected");

    // No images gives 10 x 10, the floor each side is raised to; width and height are taken
    // separately across the normal and hover images, and the disabled image's size never counts.
    QTest::newRow("no images") << QSize() << QSize() << QSize() << QSize(10, 10);
    QTest::newRow("largest of each side") << QSize(105, 32) << QSize(74, 40) << QSize() << QSize(105, 40);
    QTest::newRow("disabled image ignored") << QSize(105, 32) << QSize(74, 40) << QSize(200, 200)
                                            << QSize(105, 40);
    QTest::newRow("raised to 10") << QSize(5, 30) << QSize() << QSize() << QSize(10, 30);
}

void TestBitmapWidgets::buttonSizeHint()
{
    QFETCH(QSize, normal);
    QFETCH(QSize, hover);
    QFETCH(QSize, disabled);
    QFETCH(QSize, expected);

    BitmapButton button;
    if (normal.isValid())
        button.setNormalImage(solid(Qt::red, normal.width(), normal.height()));
    if (hover.isValid())
        button.setHoverImage(solid(Qt::red, hover.width(), hover.height()));
    if (disabled.isValid())
        button.setDisabledImage(solid(Qt::red, disabled.width(), disabled.height()));
    QCOMPARE(button.sizeHint(), expected);
    // The minimum size hint is expected to equal the size hint in every row.
    QCOMPARE(button.minimumSizeHint(), expected);
}

void TestBitmapWidgets::buttonPropertiesAndSetup()
{
    BitmapButton button;
    const QMetaObject *meta = button.metaObject();
    QStringList names;
    // Starting at propertyOffset lists only the properties declared by BitmapButton's own class,
    // in declaration order, and not those it inherits.
    for (int i = meta->propertyOffset(); i < meta->propertyCount(); ++i)
        names << QString::fromLatin1(meta->property(i).name());
    QCOMPARE(names, (QStringList{"NormalImage", "PressedImage", "HoverImage", "CheckedImage", "DisabledImage",
                                 "default", "ResourceAlias"}));

    QCOMPARE(button.focusPolicy(), Qt::NoFocus);
    QVERIFY(button.isFlat());
    QVERIFY(button.hasMouseTracking());
    QVERIFY(button.normalImage().isNull());
    // The alias is an empty but non-null string by default, unlike a default-constructed QString.
    QVERIFY(!button.resourceAlias().isNull());
    QVERIFY(button.resourceAlias().isEmpty());

    // The forms set the images by property name.
    QVERIFY(button.setProperty("NormalImage", solid(normalColor, 30, 12)));
    // setProperty returns true only for a declared property, so these lines also check that the
    // names used by the forms resolve.
    QVERIFY(button.setProperty("default", true));
    QCOMPARE(button.normalImage().size(), QSize(30, 12));
    QVERIFY(button.isDefault());
}

void TestBitmapWidgets::buttonResourceAlias()
{
    BitmapButton button;
    // Setting the alias through its property loads all five images from the test's resources;
    // their widths, 30 to 34, differ so each getter is shown to return its own image.
    button.setProperty("ResourceAlias", QStringLiteral("/test/button"));
    QCOMPARE(button.normalImage().size(), QSize(30, 12));
    QCOMPARE(button.pressedImage().size(), QSize(31, 12));
    QCOMPARE(button.hoverImage().size(), QSize(32, 12));
    QCOMPARE(button.checkedImage().size(), QSize(33, 12));
    QCOMPARE(button.disabledImage().size(), QSize(34, 12));

    // An empty alias keeps the images.
    button.setResourceAlias(QString());
    QCOMPARE(button.resourceAlias(), QString());
    QCOMPARE(button.normalImage().size(), QSize(30, 12));

    // An alias without images empties all five.
    button.setResourceAlias(QStringLiteral("/test/nothing"));
    QVERIFY(button.normalImage().isNull());
    QVERIFY(button.pressedImage().isNull());
    QVERIFY(button.hoverImage().isNull());
    QVERIFY(button.checkedImage().isNull());
    QVERIFY(button.disabledImage().isNull());
}

void TestBitmapWidgets::checkBoxImage_data()
{
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<int>("state");
    QTest::addColumn<QColor>("expected");

    // The box alias supplies 12 x 17 images of four colours; partially checked shows the unchecked
    // image, whether enabled or disabled.
    QTest::newRow("checked") << true << int(Qt::Checked) << QColor(200, 0, 0);
    QTest::newRow("unchecked") << true << int(Qt::Unchecked) << QColor(0, 200, 0);
    QTest::newRow("partially checked shows unchecked") << true << int(Qt::PartiallyChecked) << QColor(0, 200, 0);
    QTest::newRow("disabled checked") << false << int(Qt::Checked) << QColor(0, 0, 200);
    QTest::newRow("disabled unchecked") << false << int(Qt::Unchecked) << QColor(200, 200, 0);
    QTest::newRow("disabled partially checked") << false << int(Qt::PartiallyChecked) << QColor(200, 200, 0);
}

void TestBitmapWidgets::checkBoxImage()
{
    QFETCH(bool, enabled);
    QFETCH(int, state);
    QFETCH(QColor, expected);

    BitmapCheckBox box;
    box.setText(QStringLiteral("never drawn"));
    box.resize(60, 20);
    // Tristate lets the partially checked rows hold that state.
    box.setTristate(true);
    box.setResourceAlias(QStringLiteral("/test/box"));
    box.setCheckState(Qt::CheckState(state));
    box.setEnabled(enabled);
    const QImage img = paint(&box);

    // One 12 x 17 image at (0, 0); nothing else, not even the text.
    QCOMPARE(img.pixelColor(0, 0), expected);
    QCOMPARE(img.pixelColor(11, 16), expected);
    // Every pixel outside the 12 x 17 image must stay grey: the 60 x 20 box has room for its text,
    // and that text must not be drawn.
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (x >= 12 || y >= 17)
                QCOMPARE(img.pixelColor(x, y), background);
}

void TestBitmapWidgets::checkBoxWithoutAliasPaintsNothingButToggles()
{
    QWidget window;
    window.resize(100, 60);
    BitmapCheckBox box(&window);
    box.setText(QStringLiteral("text"));
    // The geometry equals one image's size, inside a shown window, so the clicks at (6, 8), the
    // box's centre, land on it.
    box.setGeometry(10, 10, 12, 17);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    // Without an alias the box paints nothing at all, yet it still answers clicks.
    const QImage img = paint(&box);
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            QCOMPARE(img.pixelColor(x, y), background);

    // Two clicks: the first checks the box and the second unchecks it, so the hit area works even
    // though nothing is drawn.
    QTest::mouseClick(&box, Qt::LeftButton, Qt::NoModifier, QPoint(6, 8));
    QVERIFY(box.isChecked());
    QTest::mouseClick(&box, Qt::LeftButton, Qt::NoModifier, QPoint(6, 8));
    QVERIFY(!box.isChecked());
}

void TestBitmapWidgets::frameTiling_data()
{
    // Test images: top 84 rows red; middle 10 rows, the first green and the rest blue;
    // bottom 59 rows, the first 50 transparent and the last 9 yellow. Through the
    // bottom's clear rows one sees whether a middle copy lies under it.
    QTest::addColumn<int>("height");
    // Rows and colours are parallel lists: colors[i] is expected at column 5 of rows[i].
    QTest::addColumn<QList<int>>("rows");
    QTest::addColumn<QList<QColor>>("colors");

    const QColor red(255, 0, 0), green(0, 255, 0), blue(0, 0, 255), yellow(255, 255, 0);

    // n = (300 - 143) / 10 = 15: 16 copies at 84, 94, ..., 234; bottom at 241.
    QTest::newRow("300") << 300 << QList<int>{83, 84, 85, 94, 224, 234, 235, 243, 244, 290, 291, 299}
                         << QList<QColor>{red, green, blue, green, green, green, blue, blue, background,
                                          background, yellow, yellow};
    // n = (100 - 143) / 10 = -4: no copy; bottom at 41 over the top image.
    QTest::newRow("100") << 100 << QList<int>{40, 41, 83, 84, 90, 91, 99}
                         << QList<QColor>{red, red, red, background, background, yellow, yellow};
    // n = (140 - 143) / 10 = 0: one copy at 84, then nothing; bottom at 81.
    QTest::newRow("140") << 140 << QList<int>{80, 83, 84, 85, 93, 94, 130, 131, 139}
                         << QList<QColor>{red, red, green, blue, blue, background, background, yellow,
                                          yellow};
}

void TestBitmapWidgets::frameTiling()
{
    QFETCH(int, height);
    QFETCH(QList<int>, rows);
    QFETCH(QList<QColor>, colors);

    BitmapDialogFrame frame;
    // The 600-pixel width is wider than the frame images; the checks at the end find red at column
    // 549 and grey at 560, so the images are not stretched.
    frame.resize(600, height);
    const QImage img = paint(&frame);
    for (int i = 0; i < rows.size(); ++i) {
        // Column 5 lies inside every frame image, so each sampled row shows which image is on top
        // there; on failure the message gives the row and the colour found.
        QVERIFY2(img.pixelColor(5, rows.at(i)) == colors.at(i),
                 qPrintable(QStringLiteral("row %1: %2").arg(rows.at(i)).arg(img.pixelColor(5, rows.at(i)).name())));
    }
    // Images are drawn unscaled: to their right the canvas shows.
    QCOMPARE(img.pixelColor(560, 10), background);
    QCOMPARE(img.pixelColor(549, 10), QColor(255, 0, 0));
}

QTEST_MAIN(TestBitmapWidgets)
#include "tst_bitmapwidgets.moc"
