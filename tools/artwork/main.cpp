// Draws every picture the setup shows and writes them as PNG files into the resource
// folder given on the command line. The pictures are committed; run this only when the
// artwork changes:
//
//   QT_QPA_PLATFORM=offscreen build/bin/artwork src/resources
//
// All pictures share one palette and one header so that the wizard looks like one
// product from the first page to the last.

#include <QDir>
#include <QFont>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QTextStream>

#include <cmath>

namespace {

// Palette
const QColor brandTeal(38, 127, 157);       // the pages' own background colour
const QColor brandTealDark(27, 94, 117);
const QColor brandTealLight(44, 146, 178);
const QColor stripColor(233, 244, 248);
const QColor stripLine(207, 227, 234);
const QColor panelColor(244, 249, 251);
const QColor panelLine(214, 232, 238);
const QColor accent(245, 166, 35);          // highlights: current step, stars
const QColor textDark(46, 58, 64);
const QColor textSoft(95, 111, 120);
const QColor okGreen(67, 160, 71);
const QColor okGreenLight(102, 187, 106);
const QColor footerColor(243, 246, 248);
const QColor footerLine(213, 222, 227);

const char *const fontFamily = "DejaVu Sans";

const int pageWidth = 730;
const int pageHeight = 480;
const int bandHeight = 56;   // header band with logo and title
const int stripHeight = 32;  // progress strip under the band

QString outputDir;
int failures = 0;

// Sizes are set in pixels, not points, so text comes out the same size in the PNG whatever the
// screen's DPI is. Full hinting snaps glyph outlines to the pixel grid.
QFont font(int pixelSize, bool bold = false)
{
    QFont f(fontFamily);
    f.setPixelSize(pixelSize);
    f.setBold(bold);
    f.setHintingPreference(QFont::PreferFullHinting);
    return f;
}

// The default fill is opaque white, so images made here pass opaque() unless something translucent
// is painted over them later, and save() stores them as 24-bit.
QImage newImage(int w, int h, const QColor &fill = Qt::white)
{
    QImage img(w, h, QImage::Format_ARGB32);
    img.fill(fill);
    return img;
}

// Converts first so that every format can be read as 32-bit QRgb words. Returns false at the first
// pixel whose alpha is below 255. An image with no rows counts as opaque.
bool opaque(const QImage &img)
{
    const QImage argb = img.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < argb.height(); ++y) {
        const QRgb *line = reinterpret_cast<const QRgb *>(argb.constScanLine(y));
        for (int x = 0; x < argb.width(); ++x) {
            if (qAlpha(line[x]) != 255)
                return false;
        }
    }
    return true;
}

// Opaque pictures are stored without an alpha channel (24-bit PNG): the same pixels,
// decoded about a third faster when the setup starts.
void save(const QImage &img, const QString &relativePath)
{
    // Only works after main has set outputDir. For example, "src/resources" plus
    // "Pathwell/bottom.png" gives "src/resources/Pathwell/bottom.png".
    const QString path = outputDir + "/" + relativePath;
    // Creates any missing subfolders first, because QImage::save does not create directories.
    QDir().mkpath(QFileInfo(path).absolutePath());
    const QImage stored = opaque(img) ? img.convertToFormat(QImage::Format_RGB32) : img;
    // A failed write is reported and counted but does not stop the run. The remaining pictures are
    // still written, and main turns a non-zero count into exit code 1.
    if (!stored.save(path, "PNG")) {
        QTextStream(stderr) << "cannot write " << path << "\n";
        ++failures;
    }
}

// Render hints belong to the painter, not the image. Every new QPainter on an image needs this
// call again to get smooth edges and text.
void beginPainter(QPainter &p)
{
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
}

// The maker's mark: a white disc holding a teal open book with an orange star above.
void drawLogo(QPainter &p, const QPointF &centre, qreal radius)
{
    // save/restore keeps the caller's pen and brush unchanged after the logo is drawn.
    p.save();
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawEllipse(centre, radius, radius);

    // The shape is designed on a 20-unit radius and scaled by s. The header band passes radius
    // 20.16 (56 × 0.36), which gives s ≈ 1.008, so the book spans about ±13 px around the centre.
    const qreal s = radius / 20.0;
    QPainterPath book;
    // The path traces the lower edge of the left page, up its outer side, and along its top to the
    // spine. It then does the same for the right page and returns to the spine's foot, so one fill
    // covers both pages.
    book.moveTo(centre + QPointF(0, 10 * s));
    book.cubicTo(centre + QPointF(-5 * s, 6 * s), centre + QPointF(-10 * s, 6 * s),
                 centre + QPointF(-13 * s, 8 * s));
    book.lineTo(centre + QPointF(-13 * s, -3 * s));
    book.cubicTo(centre + QPointF(-10 * s, -5 * s), centre + QPointF(-5 * s, -5 * s),
                 centre + QPointF(0, -1 * s));
    book.cubicTo(centre + QPointF(5 * s, -5 * s), centre + QPointF(10 * s, -5 * s),
                 centre + QPointF(13 * s, -3 * s));
    book.lineTo(centre + QPointF(13 * s, 8 * s));
    book.cubicTo(centre + QPointF(10 * s, 6 * s), centre + QPointF(5 * s, 6 * s),
                 centre + QPointF(0, 10 * s));
    p.setBrush(brandTeal);
    p.drawPath(book);
    p.setPen(QPen(Qt::white, 1.2 * s));
    // A white line along the spine splits the filled shape into two pages.
    p.drawLine(centre + QPointF(0, -1 * s), centre + QPointF(0, 10 * s));

    // star
    QPainterPath star;
    const QPointF sc = centre + QPointF(0, -11 * s);
    for (int i = 0; i < 10; ++i) {
        // Even points lie on the outer radius (5.5s) and odd points on the inner radius (2.3s).
        // Ten points give a five-pointed star.
        const qreal r = (i % 2 == 0) ? 5.5 * s : 2.3 * s;
        // Starts at −90°, straight up in Qt's y-down coordinates, and steps 36°, so the first tip
        // points upward.
        const qreal a = -M_PI / 2 + i * M_PI / 5;
        const QPointF pt = sc + QPointF(r * std::cos(a), r * std::sin(a));
        if (i == 0)
            star.moveTo(pt);
        else
            star.lineTo(pt);
    }
    star.closeSubpath();
    p.setPen(Qt::NoPen);
    p.setBrush(accent);
    p.drawPath(star);
    p.restore();
}

// Header band: logo and maker name at the left, a title at the right.
void drawBand(QPainter &p, int width, int height, const QString &title)
{
    // The vertical gradient runs from the lighter teal at the top to the page teal at the bottom
    // edge.
    QLinearGradient g(0, 0, 0, height);
    g.setColorAt(0, brandTealLight);
    g.setColorAt(1, brandTeal);
    p.fillRect(0, 0, width, height, g);

    // With the 56 px page band, r = 20.16. The logo's centre is at (40.16, 28), and the maker name
    // starts at x = int(28 + 40.32) = 68, about 8 px right of the disc.
    const qreal r = height * 0.36;
    drawLogo(p, QPointF(20 + r, height / 2.0), r);

    p.setPen(Qt::white);
    p.setFont(font(20, true));
    p.drawText(QRect(int(28 + 2 * r), 0, 200, height), Qt::AlignVCenter | Qt::AlignLeft,
               QStringLiteral("Veltrane"));
    p.setFont(font(17));
    // The title box stops 24 px short of the right edge, leaving that margin after right-aligned
    // text.
    p.drawText(QRect(0, 0, width - 24, height), Qt::AlignVCenter | Qt::AlignRight, title);
}

// Exactly five names, matching the fixed count of five slots in drawStrip.
const char *const stepNames[5] = {"Install Quenlo", "Connect device", "Create account",
                                  "Add content", "Ready to play"};

// Five-step strip; step numbers count from 1. Steps before `current` are shown as done;
// `currentDone` marks the current step itself as done.
void drawStrip(QPainter &p, int y, int current, bool currentDone = false)
{
    // Fills the strip and then a one-pixel line on its last row, which separates it from the page
    // below.
    p.fillRect(0, y, pageWidth, stripHeight, stripColor);
    p.fillRect(0, y + stripHeight - 1, pageWidth, 1, stripLine);

    // On a 730 px page each slot is 146 px wide. For step 3 (i = 2), x0 = 306, the circle's centre
    // is at x = 316, and the connector runs from x = 286 to 304.
    const int slot = pageWidth / 5;
    const int cy = y + stripHeight / 2;
    for (int i = 0; i < 5; ++i) {
        const int step = i + 1;
        const int x0 = i * slot + 14;
        const bool isCurrent = step == current;
        // With currentDone set, the current step keeps its accent colour but gets a tick instead
        // of its number.
        const bool done = step < current || (isCurrent && currentDone);
        const QPointF c(x0 + 10, cy);

        // Connectors are drawn only between steps, so the first slot has none on its left.
        if (i > 0) {
            p.setPen(QPen(stripLine, 2));
            p.drawLine(QPointF(i * slot - 6, cy), QPointF(x0 - 2, cy));
        }
        if (isCurrent) {
            p.setPen(Qt::NoPen);
            p.setBrush(accent);
        } else if (done) {
            p.setPen(Qt::NoPen);
            p.setBrush(brandTeal);
        } else {
            p.setPen(QPen(brandTeal, 1.5));
            p.setBrush(Qt::white);
        }
        p.drawEllipse(c, 10, 10);

        if (done) {
            QPainterPath tick;
            tick.moveTo(c + QPointF(-4.5, 0.5));
            tick.lineTo(c + QPointF(-1.2, 3.8));
            tick.lineTo(c + QPointF(5, -3.5));
            p.setPen(QPen(Qt::white, 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            p.setBrush(Qt::NoBrush);
            p.drawPath(tick);
        } else {
            p.setPen(isCurrent ? Qt::white : brandTeal);
            p.setFont(font(11, true));
            p.drawText(QRectF(c.x() - 10, c.y() - 10, 20, 20), Qt::AlignCenter,
                       QString::number(step));
        }

        p.setPen(isCurrent ? textDark : textSoft);
        p.setFont(font(12, isCurrent));
        // The label starts 25 px right of x0, just past the 20 px circle, and is 30 px narrower
        // than the slot so it stays clear of the next connector.
        p.drawText(QRect(x0 + 25, y, slot - 30, stripHeight), Qt::AlignVCenter | Qt::AlignLeft,
                   QString::fromLatin1(stepNames[i]));
    }
}

// A step of 0 or below leaves out the progress strip, so the page shows only the band.
QImage pageWithHeader(const QString &title, int step, bool stepDone = false)
{
    QImage img = newImage(pageWidth, pageHeight);
    QPainter p(&img);
    beginPainter(p);
    drawBand(p, pageWidth, bandHeight, title);
    if (step > 0)
        drawStrip(p, bandHeight, step, stepDone);
    return img;
}

void drawPanel(QPainter &p, const QRect &r)
{
    p.save();
    p.setPen(QPen(panelLine, 1));
    p.setBrush(panelColor);
    p.drawRoundedRect(QRectF(r).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
    p.restore();
}

// Heading plus paragraphs, top-aligned in `r`; returns the y below the last paragraph.
int drawTextBlock(QPainter &p, const QRect &r, const QString &heading, const QStringList &paragraphs,
                  int bodySize = 14)
{
    // Each text box is 200 or 400 px tall regardless of r's height, so long text can run past r.
    // The actual height drawn, returned in `used`, moves y down.
    int y = r.top();
    if (!heading.isEmpty()) {
        p.setPen(brandTealDark);
        p.setFont(font(21, true));
        QRect used;
        p.drawText(QRect(r.left(), y, r.width(), 200), Qt::AlignLeft | Qt::TextWordWrap, heading, &used);
        // An empty heading is skipped completely, including its 14 px gap, so the paragraphs start
        // at r.top().
        y += used.height() + 14;
    }
    p.setFont(font(bodySize));
    for (const QString &para : paragraphs) {
        p.setPen(textDark);
        QRect used;
        p.drawText(QRect(r.left(), y, r.width(), 400), Qt::AlignLeft | Qt::TextWordWrap, para, &used);
        // The 10 px gap is added after every paragraph, the last one included. The returned y is
        // therefore 10 px below the last line of text.
        y += used.height() + 10;
    }
    return y;
}

void drawRoundIcon(QPainter &p, const QPointF &c, qreal r, const QColor &color)
{
    p.save();
    p.setPen(Qt::NoPen);
    // a pale halo: the colour mixed three parts white to one part colour
    p.setBrush(QColor((color.red() + 3 * 255) / 4, (color.green() + 3 * 255) / 4, (color.blue() + 3 * 255) / 4));
    p.drawEllipse(c, r + 8, r + 8);
    p.setBrush(color);
    p.drawEllipse(c, r, r);
    p.restore();
}

// All tick coordinates are fractions of r. At the r = 44 used on the pages, the stroke is 8.8 px
// wide and the halo radius is 52.
void drawCheckIcon(QPainter &p, const QPointF &c, qreal r)
{
    drawRoundIcon(p, c, r, okGreen);
    QPainterPath tick;
    tick.moveTo(c + QPointF(-0.45 * r, 0.02 * r));
    tick.lineTo(c + QPointF(-0.12 * r, 0.35 * r));
    tick.lineTo(c + QPointF(0.48 * r, -0.32 * r));
    p.setPen(QPen(Qt::white, r * 0.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    p.drawPath(tick);
}

// Sizes are fractions of `size`. At size 100, the triangle runs from 55 px above the centre to 45
// px below it and is 120 px wide. The bar spans −22 to +13, and the dot sits at +30 with radius 6.
void drawWarningSign(QPainter &p, const QPointF &c, qreal size)
{
    p.save();
    QPainterPath tri;
    tri.moveTo(c + QPointF(0, -size * 0.55));
    tri.lineTo(c + QPointF(size * 0.6, size * 0.45));
    tri.lineTo(c + QPointF(-size * 0.6, size * 0.45));
    tri.closeSubpath();
    p.setPen(QPen(accent.darker(115), size * 0.08, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(accent);
    p.drawPath(tri);
    p.setPen(QPen(Qt::white, size * 0.1, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(c + QPointF(0, -size * 0.22), c + QPointF(0, size * 0.13));
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawEllipse(c + QPointF(0, size * 0.3), size * 0.06, size * 0.06);
    p.restore();
}

// A learning tablet with a smiling sun on its screen.
void drawTablet(QPainter &p, const QRectF &r, const QColor &body)
{
    p.save();
    p.setPen(Qt::NoPen);
    // A translucent copy offset by (4, 6) is drawn first, so it appears as a shadow below and to
    // the right of the body.
    p.setBrush(QColor(0, 0, 0, 30));
    p.drawRoundedRect(r.translated(4, 6), 18, 18);
    p.setBrush(body);
    p.drawRoundedRect(r, 18, 18);
    // The screen is inset 10% on three sides but 20% at the bottom, which leaves room for the home
    // button, centred 10% above the body's bottom edge.
    const QRectF screen = r.adjusted(r.width() * 0.1, r.height() * 0.1, -r.width() * 0.1, -r.height() * 0.2);
    QLinearGradient g(screen.topLeft(), screen.bottomLeft());
    g.setColorAt(0, QColor(200, 236, 250));
    g.setColorAt(1, QColor(235, 248, 252));
    p.setBrush(g);
    p.drawRoundedRect(screen, 6, 6);
    // hills
    QPainterPath hill;
    // The hill's top edge is a quadratic curve pulled up to 55% of the screen height at mid-width.
    // Its ends sit at 25% and 20% above the bottom, and it is closed along the screen's bottom
    // edge.
    hill.moveTo(screen.left(), screen.bottom() - screen.height() * 0.25);
    hill.quadTo(screen.center().x(), screen.bottom() - screen.height() * 0.55, screen.right(),
                screen.bottom() - screen.height() * 0.2);
    hill.lineTo(screen.bottomRight());
    hill.lineTo(screen.bottomLeft());
    hill.closeSubpath();
    p.setBrush(okGreenLight);
    p.drawPath(hill);
    // sun
    const QPointF sun(screen.left() + screen.width() * 0.28, screen.top() + screen.height() * 0.32);
    const qreal sr = screen.height() * 0.14;
    p.setBrush(accent);
    p.drawEllipse(sun, sr, sr);
    p.setPen(QPen(accent, 2.5, Qt::SolidLine, Qt::RoundCap));
    // Eight rays, 45° apart, are drawn as short strokes from 1.35 to 1.75 sun radii, leaving a gap
    // around the disc.
    for (int i = 0; i < 8; ++i) {
        const qreal a = i * M_PI / 4;
        p.drawLine(sun + QPointF(std::cos(a), std::sin(a)) * sr * 1.35,
                   sun + QPointF(std::cos(a), std::sin(a)) * sr * 1.75);
    }
    // home button
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    const qreal br = r.height() * 0.045;
    p.drawEllipse(QPointF(r.center().x(), r.bottom() - r.height() * 0.1), br, br);
    p.restore();
}

// A reading pen, drawn diagonally from `tip` upwards to the right.
void drawPen(QPainter &p, const QPointF &tip, qreal length, const QColor &body)
{
    p.save();
    // After translating to the tip and rotating by −50°, the local +x axis points up and to the
    // right on screen. Every part below is then laid out along x, with the nib at the origin.
    p.translate(tip);
    p.rotate(-50);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(60, 60, 60));
    QPainterPath nib;
    nib.moveTo(0, 0);
    nib.lineTo(length * 0.1, -length * 0.04);
    nib.lineTo(length * 0.1, length * 0.04);
    nib.closeSubpath();
    p.drawPath(nib);
    p.setBrush(body);
    // The body starts at 0.09 of the length, overlapping the nib tip (which ends at 0.1), so no
    // gap shows between them. A corner radius of half the body's height rounds its far end fully.
    p.drawRoundedRect(QRectF(length * 0.09, -length * 0.07, length * 0.91, length * 0.14), length * 0.07,
                      length * 0.07);
    p.setBrush(Qt::white);
    p.drawRoundedRect(QRectF(length * 0.45, -length * 0.035, length * 0.3, length * 0.07), length * 0.03,
                      length * 0.03);
    p.setBrush(accent);
    p.drawEllipse(QPointF(length * 0.85, 0), length * 0.03, length * 0.03);
    p.restore();
}

void drawOpenBook(QPainter &p, const QRectF &r)
{
    p.save();
    p.setPen(QPen(QColor(180, 190, 196), 1.5));
    p.setBrush(Qt::white);
    QPainterPath left;
    // Both pages start at the spine 10 px below the top edge and curve up to 6 px above their
    // outer corners. Their bottoms dip 4 px below r at the spine, so the book looks open.
    left.moveTo(r.center().x(), r.top() + 10);
    left.quadTo(r.left() + r.width() * 0.25, r.top() - 6, r.left(), r.top() + 6);
    left.lineTo(r.left(), r.bottom());
    left.quadTo(r.left() + r.width() * 0.25, r.bottom() - 12, r.center().x(), r.bottom() + 4);
    left.closeSubpath();
    QPainterPath right;
    right.moveTo(r.center().x(), r.top() + 10);
    right.quadTo(r.right() - r.width() * 0.25, r.top() - 6, r.right(), r.top() + 6);
    right.lineTo(r.right(), r.bottom());
    right.quadTo(r.right() - r.width() * 0.25, r.bottom() - 12, r.center().x(), r.bottom() + 4);
    right.closeSubpath();
    p.drawPath(left);
    p.drawPath(right);
    p.setPen(QPen(QColor(200, 210, 215), 2, Qt::SolidLine, Qt::RoundCap));
    for (int i = 0; i < 5; ++i) {
        // Five text lines start 28 px below the top and are spaced (height − 40) / 5 apart. For a
        // 66 px book that is 5.2 px, ending 48.8 px down. Each line slopes 3 px down toward the
        // spine.
        const qreal y = r.top() + 28 + i * (r.height() - 40) / 5.0;
        p.drawLine(QPointF(r.left() + 14, y), QPointF(r.center().x() - 12, y + 3));
        p.drawLine(QPointF(r.center().x() + 12, y + 3), QPointF(r.right() - 14, y));
    }
    p.restore();
}

void drawFolder(QPainter &p, const QRectF &r)
{
    p.save();
    p.setPen(Qt::NoPen);
    p.setBrush(accent.darker(110));
    // the back with its tab; the plain rectangle closes the notch between their corners
    p.drawRoundedRect(QRectF(r.left(), r.top(), r.width() * 0.45, r.height() * 0.3), 6, 6);
    p.drawRoundedRect(QRectF(r.left(), r.top() + r.height() * 0.15, r.width(), r.height() * 0.85), 8, 8);
    // This plain rectangle overlaps both rounded shapes, so the tab and the back merge without a
    // notch at the rounded corners.
    p.drawRect(QRectF(r.left(), r.top() + r.height() * 0.12, r.width() * 0.45, r.height() * 0.3));
    // a sheet of paper peeking out of the folder
    p.setPen(QPen(accent.darker(120), 1));
    p.setBrush(Qt::white);
    // The sheet covers 25%–55% of the height. The front, drawn afterwards from 35% down, hides
    // most of it. With an 86 px folder, only the band from 21.5 to 30.1 px below the top stays
    // visible.
    p.drawRect(QRectF(r.left() + r.width() * 0.16, r.top() + r.height() * 0.25, r.width() * 0.68,
                      r.height() * 0.3));
    p.setPen(Qt::NoPen);
    QLinearGradient g(r.topLeft(), r.bottomLeft());
    g.setColorAt(0, accent.lighter(115));
    g.setColorAt(1, accent);
    p.setBrush(g);
    p.drawRoundedRect(QRectF(r.left(), r.top() + r.height() * 0.35, r.width(), r.height() * 0.65), 8, 8);
    p.restore();
}

// --- pages -------------------------------------------------------------------------

void makeWelcome()
{
    QImage img = pageWithHeader(QStringLiteral("Quenlo Setup"), 1);
    // A second painter on the finished header image needs its own render hints, because
    // pageWithHeader's painter ended when that function returned.
    QPainter p(&img);
    beginPainter(p);
    drawPanel(p, QRect(30, 108, 670, 352));
    drawTextBlock(p, QRect(60, 140, 390, 320), QStringLiteral("Welcome to Quenlo"),
                  {QStringLiteral("Setup is about to install Quenlo on your computer."),
                   QStringLiteral("When Quenlo is installed, Setup will help you set up your device."),
                   QStringLiteral("Please close all other programs before you continue."),
                   QStringLiteral("Click Next to continue.")});
    drawTablet(p, QRectF(478, 140, 192, 140), brandTeal);
    drawOpenBook(p, QRectF(505, 332, 120, 66));
    drawPen(p, QPointF(592, 366), 112, accent);
    save(img, "PathwellWelcome/welcome.png");
}

void makeLicense()
{
    QImage img = pageWithHeader(QStringLiteral("Quenlo Setup"), 1);
    QPainter p(&img);
    beginPainter(p);
    p.setPen(brandTealDark);
    p.setFont(font(15, true));
    // y = 88 is bandHeight + stripHeight, the first row below the progress strip.
    p.drawText(QRect(40, 88, 400, 22), Qt::AlignVCenter | Qt::AlignLeft, QStringLiteral("License Agreement"));
    p.setPen(textSoft);
    p.setFont(font(12));
    p.drawText(QRect(290, 88, 401, 22), Qt::AlignVCenter | Qt::AlignRight,
               QStringLiteral("Please read the agreement carefully."));
    save(img, "PathwellEula/license.png");
}

void makeUpToDate()
{
    // Step 0 leaves out the strip, so this panel can start at y = 90 rather than 108 as on the
    // pages with a strip.
    QImage img = pageWithHeader(QStringLiteral("Quenlo Setup"), 0);
    QPainter p(&img);
    beginPainter(p);
    drawPanel(p, QRect(30, 90, 670, 370));
    drawCheckIcon(p, QPointF(365, 200), 44);
    p.setPen(brandTealDark);
    p.setFont(font(24, true));
    p.drawText(QRect(40, 272, 650, 40), Qt::AlignCenter, QStringLiteral("Quenlo is up to date"));
    p.setPen(textDark);
    p.setFont(font(15));
    p.drawText(QRect(90, 322, 550, 80), Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap,
               QStringLiteral("Quenlo is already installed on this computer, and every part of it "
                              "is up to date. There is nothing to install."));
    save(img, "PathwellWelcome/up_to_date.png");
}

void makeFinish()
{
    // currentDone makes step 1 an accent-coloured disc with a tick instead of the number 1.
    QImage img = pageWithHeader(QStringLiteral("Quenlo Setup"), 1, true);
    QPainter p(&img);
    beginPainter(p);
    drawPanel(p, QRect(30, 108, 670, 352));
    drawCheckIcon(p, QPointF(365, 200), 44);
    p.setPen(brandTealDark);
    p.setFont(font(24, true));
    p.drawText(QRect(40, 268, 650, 40), Qt::AlignCenter, QStringLiteral("Quenlo has been installed"));
    p.setPen(textDark);
    p.setFont(font(15));
    p.drawText(QRect(90, 318, 550, 80), Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap,
               QStringLiteral("Click Next to continue with the setup of your device."));
    save(img, "PathwellFinish/finish.png");
}

void makeError()
{
    QImage img = pageWithHeader(QStringLiteral("Installation error"), 0);
    QPainter p(&img);
    beginPainter(p);
    drawPanel(p, QRect(30, 90, 670, 370));
    drawWarningSign(p, QPointF(365, 200), 100);
    p.setPen(brandTealDark);
    p.setFont(font(24, true));
    p.drawText(QRect(40, 272, 650, 40), Qt::AlignCenter, QStringLiteral("An error occurred while installing"));
    p.setPen(textDark);
    p.setFont(font(15));
    p.drawText(QRect(90, 322, 550, 80), Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap,
               QStringLiteral("The error window shows the details."));
    save(img, "PathwellError/error.png");
}

void makeDestination()
{
    QImage img = pageWithHeader(QStringLiteral("Quenlo Setup"), 1);
    QPainter p(&img);
    beginPainter(p);
    drawPanel(p, QRect(30, 100, 670, 170));
    drawFolder(p, QRectF(60, 138, 110, 86));
    drawTextBlock(p, QRect(200, 124, 480, 140), QStringLiteral("Choose where to install"),
                  {QStringLiteral("Setup will install Quenlo in the folder listed below."),
                   QStringLiteral("To install Quenlo in a different folder, click Browse and select "
                                  "another folder. Click Next to continue.")});

    // caption of the shortcut check box (the box itself lies at 70, 322, 21 x 21)
    p.setPen(textDark);
    p.setFont(font(14));
    p.drawText(QRect(98, 322, 560, 21), Qt::AlignVCenter | Qt::AlignLeft,
               QStringLiteral("Put a shortcut to Quenlo on my desktop"));

    // titled frame around the path field (70, 380, 500 x 22) and Browse (580, 380, 72 x 25)
    const QRectF frame(56.5, 360.5, 610, 60);
    p.setPen(QPen(panelLine.darker(110), 1));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(frame, 8, 8);
    p.setFont(font(12, true));
    const QString title = QStringLiteral("Destination folder");
    const int tw = QFontMetrics(p.font()).horizontalAdvance(title);
    // The white patch (18 px tall, starting at y = 352) covers the frame's top line at y = 360.5
    // behind the title. The text box sits inside it with a few pixels of margin on both sides.
    p.fillRect(QRect(66, 352, tw + 12, 18), Qt::white);
    p.setPen(brandTealDark);
    p.drawText(QRect(72, 352, tw + 2, 18), Qt::AlignCenter, title);
    save(img, "PathwellSetDestination/destination.png");
}

void makeActivityBackground()
{
    // Only the band and the step-1 strip are drawn, with no panel or text.
    QImage img = pageWithHeader(QStringLiteral("Quenlo Setup"), 1);
    // the installing page shows the same picture (an alias in the resource file)
    save(img, "PathwellDownload/downloading.png");
}

QImage bannerBase(const QColor &top, const QColor &bottom)
{
    QImage img = newImage(715, 315);
    QPainter p(&img);
    beginPainter(p);
    // The gradient runs diagonally from the top-left to the bottom-right corner.
    QLinearGradient g(0, 0, 715, 315);
    g.setColorAt(0, top);
    g.setColorAt(1, bottom);
    p.setPen(Qt::NoPen);
    p.setBrush(g);
    p.drawRect(img.rect());
    // soft bubbles
    p.setBrush(QColor(255, 255, 255, 28));
    p.drawEllipse(QPointF(640, 40), 120, 120);
    p.drawEllipse(QPointF(420, 320), 90, 90);
    p.drawEllipse(QPointF(30, 290), 60, 60);
    return img;
}

void drawBannerText(QPainter &p, const QString &heading, const QString &body, const QString &tag)
{
    p.setPen(Qt::white);
    p.setFont(font(30, true));
    QRect used;
    p.drawText(QRect(40, 52, 360, 140), Qt::AlignLeft | Qt::TextWordWrap, heading, &used);
    p.setFont(font(16));
    QRect used2;
    // The body is placed 16 px below where the wrapped heading actually ended, so a two-line
    // heading pushes it down.
    p.drawText(QRect(40, used.bottom() + 16, 340, 100), Qt::AlignLeft | Qt::TextWordWrap, body, &used2);

    p.setFont(font(14, true));
    // 32 px adds 16 px of padding on each side of the tag text. The 17 px corner radius is half
    // the 34 px pill height, which makes the ends fully round.
    const int w = QFontMetrics(p.font()).horizontalAdvance(tag) + 32;
    const QRectF pill(40, used2.bottom() + 22, w, 34);
    p.setPen(Qt::NoPen);
    p.setBrush(accent);
    p.drawRoundedRect(pill, 17, 17);
    p.setPen(Qt::white);
    p.drawText(pill, Qt::AlignCenter, tag);
}

void makeBanners()
{
    {
        QImage img = bannerBase(brandTealLight, brandTealDark);
        QPainter p(&img);
        beginPainter(p);
        drawBannerText(p, QStringLiteral("Tabbit Slate learning tablet"),
                       QStringLiteral("Games, stories and lessons that grow with your child."),
                       QStringLiteral("Discover Tabbit Slate"));
        drawTablet(p, QRectF(440, 60, 240, 180), QColor(255, 255, 255, 235).darker(103));
        // The painter is ended before saving so that all drawing is done when the image is
        // written.
        p.end();
        save(img, "PathwellDownload/bannerad0.png");
    }
    {
        QImage img = bannerBase(QColor(116, 91, 186), QColor(64, 52, 132));
        QPainter p(&img);
        beginPainter(p);
        drawBannerText(p, QStringLiteral("Reading pens bring books to life"),
                       QStringLiteral("Touch a page and hear the story, the words and the sounds."),
                       QStringLiteral("Find books for every age"));
        drawOpenBook(p, QRectF(450, 150, 210, 120));
        drawPen(p, QPointF(560, 200), 170, accent);
        p.end();
        save(img, "PathwellDownload/bannerad1.png");
    }
}

void makeBottom()
{
    QImage img = newImage(730, 70, footerColor);
    QPainter p(&img);
    beginPainter(p);
    // A one-pixel line across the top row separates the footer from the page above it.
    p.fillRect(0, 0, 730, 1, footerLine);
    p.setPen(textSoft);
    p.setFont(font(11));
    p.drawText(QRect(20, 19, 300, 32), Qt::AlignVCenter | Qt::AlignLeft,
               QStringLiteral("\u00A9 Veltrane. All rights reserved."));
    save(img, "Pathwell/bottom.png");
}

// --- buttons -----------------------------------------------------------------------

// A rounded button face with a soft vertical gradient, a one-pixel darker rim and a
// caption; `canvasColor` is what lies around the rounded corners.
QImage buttonImage(int w, int h, const QColor &face, const QString &caption, int fontSize,
                   const QColor &canvasColor, const QColor &textColor = Qt::white)
{
    // The canvas fill shows only in the corners outside the rounded face. With an opaque canvas
    // colour, the stored PNG is 24-bit.
    QImage img = newImage(w, h, canvasColor);
    QPainter p(&img);
    beginPainter(p);
    // The half-pixel inset puts the one-pixel rim on pixel centres.
    const QRectF r(0.5, 0.5, w - 1, h - 1);
    QLinearGradient g(0, 0, 0, h);
    g.setColorAt(0, face.lighter(112));
    g.setColorAt(1, face.darker(106));
    p.setPen(QPen(face.darker(125), 1));
    p.setBrush(g);
    // The corner radius scales with height: 7.04 px for the 32 px wizard buttons and 5.5 px for
    // the 25 px Browse buttons.
    const qreal radius = h * 0.22;
    p.drawRoundedRect(r, radius, radius);
    if (!caption.isEmpty()) {
        p.setPen(textColor);
        p.setFont(font(fontSize, true));
        // The caption box is one pixel shorter than the button, which moves the centred text up by
        // half a pixel.
        p.drawText(QRectF(0, 0, w, h - 1), Qt::AlignCenter, caption);
    }
    return img;
}

void makeWizardButtons()
{
    const QColor grey(138, 151, 160);
    const QColor disabled(190, 200, 206);
    save(buttonImage(105, 32, okGreen, QStringLiteral("Next  \u203A"), 14, footerColor), "Pathwell/btn_next_normal.png");
    save(buttonImage(105, 32, okGreenLight, QStringLiteral("Next  \u203A"), 14, footerColor),
         "Pathwell/btn_next_hover.png");
    // The disabled Next button passes an explicit near-white caption colour over its pale grey
    // face.
    save(buttonImage(105, 32, disabled, QStringLiteral("Next  \u203A"), 14, footerColor, QColor(245, 247, 248)),
         "Pathwell/btn_next_disable.png");
    save(buttonImage(105, 32, okGreen, QStringLiteral("Finish"), 14, footerColor), "Pathwell/btn_finish_normal.png");
    save(buttonImage(105, 32, okGreenLight, QStringLiteral("Finish"), 14, footerColor),
         "Pathwell/btn_finish_hover.png");
    save(buttonImage(105, 32, grey, QStringLiteral("Cancel"), 14, footerColor), "Pathwell/btn_cancel_normal.png");
    save(buttonImage(105, 32, grey.lighter(115), QStringLiteral("Cancel"), 14, footerColor),
         "Pathwell/btn_cancel_hover.png");

    save(buttonImage(72, 25, QColor(84, 94, 102), QStringLiteral("Browse"), 12, Qt::white),
         "PathwellSetDestination/btn_browse_normal.png");
    save(buttonImage(72, 25, QColor(128, 139, 147), QStringLiteral("Browse"), 12, Qt::white),
         "PathwellSetDestination/btn_browse_hover.png");
}

// Message-box buttons: a 3 or 7 px wide vertical tile and a 74 x 32 frame with a 4 px
// border, both transparent outside the rounded face.
QImage tileImage(int w, const QColor &face)
{
    QImage img(w, 24, QImage::Format_ARGB32);
    for (int y = 0; y < 24; ++y) {
        // t runs from 0 at row 0 to exactly 1 at row 23. Row 0 gets the lighter(112) colour and
        // row 23 the darker(106) one, the same ends as the gradients in buttonImage and
        // frameImage.
        const qreal t = y / 23.0;
        const QColor top = face.lighter(112);
        const QColor bottom = face.darker(106);
        const QColor c = QColor::fromRgbF(top.redF() + (bottom.redF() - top.redF()) * t,
                                          top.greenF() + (bottom.greenF() - top.greenF()) * t,
                                          top.blueF() + (bottom.blueF() - top.blueF()) * t);
        for (int x = 0; x < w; ++x)
            img.setPixelColor(x, y, c);
    }
    return img;
}

QImage frameImage(const QColor &face)
{
    QImage img(74, 32, QImage::Format_ARGB32);
    // Starting transparent keeps the area outside the rounded face clear. opaque() then fails, so
    // save() keeps the alpha channel.
    img.fill(Qt::transparent);
    QPainter p(&img);
    beginPainter(p);
    QLinearGradient g(0, 0, 0, 32);
    g.setColorAt(0, face.lighter(112));
    g.setColorAt(1, face.darker(106));
    p.setPen(QPen(face.darker(125), 1));
    p.setBrush(g);
    // A 1 px rim on half-pixel coordinates fills the 74 × 32 image with a 4 px corner radius.
    p.drawRoundedRect(QRectF(0.5, 0.5, 73, 31), 4, 4);
    return img;
}

void makeStyleButtons()
{
    const QColor disabled(176, 190, 197);
    // The normal tile is 3 px wide, while the hover and disabled tiles are 7 px wide.
    save(tileImage(3, okGreen), "Common/Buttons/Tile.png");
    save(tileImage(7, okGreenLight), "Common/Buttons/TileHover.png");
    save(tileImage(7, disabled), "Common/Buttons/TileDisabled.png");
    save(frameImage(okGreen), "Common/Buttons/Frame.png");
    save(frameImage(okGreenLight), "Common/Buttons/FrameHover.png");
    save(frameImage(disabled), "Common/Buttons/FrameDisabled.png");
}

// --- message box background ---------------------------------------------------------

const QColor boxBorder(170, 190, 198);

void drawSideBorders(QPainter &p, int y, int h)
{
    // Side borders fill column 0 and column 549, the outer columns of every 550 px wide
    // message-box piece.
    p.fillRect(0, y, 1, h, boxBorder);
    p.fillRect(549, y, 1, h, boxBorder);
}

void makeMessageBoxImages()
{
    {
        QImage img = newImage(550, 84);
        QPainter p(&img);
        beginPainter(p);
        // The band is 48 px tall here, which makes the logo radius 17.28 px. A 3 px accent line is
        // drawn on rows 48–50 right below it.
        drawBand(p, 550, 48, QStringLiteral("Quenlo"));
        p.fillRect(0, 48, 550, 3, accent);
        drawSideBorders(p, 0, 84);
        // The top border is filled after the band, so it lies on top of the band's first row.
        p.fillRect(0, 0, 550, 1, boxBorder);
        p.end();
        save(img, "MessageBox/top.png");
    }
    {
        QImage img = newImage(550, 10);
        // No render hints are set here: only whole-pixel rectangles are filled.
        QPainter p(&img);
        drawSideBorders(p, 0, 10);
        p.end();
        save(img, "MessageBox/middle.png");
    }
    {
        // the button row (the last 40 px) lies on a light footer
        QImage img = newImage(550, 59);
        QPainter p(&img);
        // The footer fills rows 17–58, starting with a one-pixel line on row 17. The box's bottom
        // border then takes the last row, 58.
        p.fillRect(0, 17, 550, 42, footerColor);
        p.fillRect(0, 17, 550, 1, footerLine);
        drawSideBorders(p, 0, 59);
        p.fillRect(0, 58, 550, 1, boxBorder);
        p.end();
        save(img, "MessageBox/bottom.png");
    }
}

} // namespace

int main(int argc, char *argv[])
{
    // A QGuiApplication must exist before fonts are used to draw text.
    QGuiApplication app(argc, argv);
    // Exit code 2 means wrong usage. After drawing, the exit code is 1 if any file could not be
    // written and 0 otherwise.
    if (argc != 2) {
        QTextStream(stderr) << "usage: artwork <resource folder>\n";
        return 2;
    }
    // Every save() call depends on this path, so it must be set before any make function runs.
    outputDir = QString::fromLocal8Bit(argv[1]);

    // Each make function draws and saves its own pictures on its own, so this order only affects
    // the order in which files are written and errors are reported.
    makeWelcome();
    makeLicense();
    makeUpToDate();
    makeFinish();
    makeError();
    makeDestination();
    makeActivityBackground();
    makeBanners();
    makeBottom();
    makeWizardButtons();
    makeStyleButtons();
    makeMessageBoxImages();
    return failures == 0 ? 0 : 1;
}
