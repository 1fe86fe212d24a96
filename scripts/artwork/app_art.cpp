// Draws the main window's pictures (application icon, splash, logo, tab and
// Files-tab icons) into resources/res/. Build and run with scripts/artwork/app_art.sh.
#include <QDir>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QtMath>

// Paints every main-window picture with QPainter into transparent ARGB images and saves them as
// PNG files under one output directory, with an "AP" subfolder for most of them. Most pictures go
// through draw(), which takes a 64 x 64 or similar unit grid and multiplies it by the global
// g_iScale, so one paint routine can yield both normal and "@2x" files. Shared helpers (sinePath,
// inkPen, folderShape, sheet, appMark, logoMark) build the shapes that several pictures reuse.
// main must set g_iScale before each draw call, because every call made through draw() reads it.
static const QColor clrInk(64, 64, 64);
static const QColor clrAccent(30, 136, 229);
static const QColor clrRecord(220, 53, 69);

// Premultiplied ARGB, filled transparent first, because a new QImage holds undefined pixels and
// every unpainted area must stay see-through.
static QImage canvas(int w, int h)
{
    QImage img(w, h, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    return img;
}

// Callers must call p.end() before the image is saved or returned, so that painting is finished
// and the painter no longer holds the image.
static void begin(QPainter &p, QImage &img)
{
    p.begin(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
}

// Pixels per picture unit: 2 draws the "@2x" pictures for 200 % scaling.
static int g_iScale = 1;

// A transparent picture of w x h units painted by fnPaint.
template <typename Fn> static QImage draw(int w, int h, Fn fnPaint)
{
    // Pixel size is units times scale: the 10 x 10 arrow at g_iScale 2 becomes a 20 x 20 image.
    QImage img = canvas(w * g_iScale, h * g_iScale);
    QPainter p;
    begin(p, img);
    // After this scale, fnPaint works in picture units and never needs to know the pixel size.
    p.scale(g_iScale, g_iScale);
    fnPaint(p);
    p.end();
    return img;
}

// Samples n + 1 = 121 points, so the curve spans r from left to right edge. The amplitude is half
// of r's height, so the wave fills r exactly. y is subtracted from the centre because screen y
// grows downward, so a positive sine rises. With dbCycles 1.5 and phase 0 the curve starts and
// ends on the midline, since the final angle is 3π.
static QPainterPath sinePath(QRectF r, double dbCycles, double dbPhase = 0.0)
{
    QPainterPath path;
    const int n = 120;
    for (int i = 0; i <= n; ++i) {
        const double x = r.left() + r.width() * i / n;
        const double y = r.center().y() - r.height() / 2 * qSin(2 * M_PI * dbCycles * i / n + dbPhase);
        if (i == 0)
            path.moveTo(x, y);
        else
            path.lineTo(x, y);
    }
    return path;
}

// Round caps and joins keep the ends and corners of thick strokes soft at 64-unit size.
static QPen inkPen(double w, QColor c = clrInk)
{
    return QPen(c, w, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
}

// Capture: a trace over a screen with a record dot.
static QImage tabCapture()
{
    // The record dot centred at (52, 52) with radius 8 overlaps the screen's lower-right corner
    // (screen spans x 6..58, y 10..50). It is drawn last so it sits on top.
    return draw(64, 64, [&](QPainter &p) {
        p.setPen(inkPen(4));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(QRectF(6, 10, 52, 40), 5, 5);
        p.setPen(inkPen(4, clrAccent));
        p.drawPath(sinePath(QRectF(12, 18, 40, 24), 1.5));
        p.setPen(Qt::NoPen);
        p.setBrush(clrRecord);
        p.drawEllipse(QPointF(52, 52), 8, 8);
    });
}

// Draws with whatever pen and brush the caller set. The back piece has a tab that runs flat to 36
// % of the width, slopes down 7 units by 46 %, and then forms the body top at r.top() + 7. The
// open flap reaches 4 units past r.right(), so the caller must leave that much room inside the
// picture.
static void folderShape(QPainter &p, QRectF r, bool fOpen)
{
    QPainterPath back;
    back.moveTo(r.left(), r.top() + 6);
    back.quadTo(r.left(), r.top(), r.left() + 6, r.top());
    back.lineTo(r.left() + r.width() * 0.36, r.top());
    back.lineTo(r.left() + r.width() * 0.46, r.top() + 7);
    back.lineTo(r.right() - 4, r.top() + 7);
    back.quadTo(r.right(), r.top() + 7, r.right(), r.top() + 11);
    back.lineTo(r.right(), r.bottom() - 4);
    back.quadTo(r.right(), r.bottom(), r.right() - 4, r.bottom());
    back.lineTo(r.left() + 4, r.bottom());
    back.quadTo(r.left(), r.bottom(), r.left(), r.bottom() - 4);
    back.closeSubpath();
    p.drawPath(back);
    if (fOpen) {
        QPainterPath front;
        front.moveTo(r.left() + 2, r.bottom());
        front.lineTo(r.left() + 10, r.top() + 16);
        front.lineTo(r.right() + 4, r.top() + 16);
        front.lineTo(r.right() - 4, r.bottom());
        front.closeSubpath();
        p.drawPath(front);
    }
}

// Files: a folder.
static QImage tabFiles()
{
    return draw(64, 64, [&](QPainter &p) {
        p.setPen(inkPen(4));
        p.setBrush(QColor(255, 214, 102));
        folderShape(p, QRectF(6, 12, 52, 40), false);
        p.setPen(inkPen(3.5));
        // The line across the closed folder marks where its front begins.
        p.drawLine(QPointF(6, 24), QPointF(58, 24));
    });
}

// Settings: a gear.
static QImage tabSettings()
{
    return draw(64, 64, [&](QPainter &p) {
        QPainterPath gear;
        const QPointF c(32, 32);
        const int nTeeth = 8;
        // Four points per tooth: indices 1 and 2 of each group lie on the 27-unit tip circle and 0
        // and 3 on the 20-unit root circle, giving 8 flat-topped teeth. The -π/32 shifts every
        // point back by half of one 2π/32 step.
        for (int i = 0; i < nTeeth * 4; ++i) {
            const double a = 2 * M_PI * i / (nTeeth * 4) - M_PI / (nTeeth * 4);
            const double r = (i % 4 == 1 || i % 4 == 2) ? 27 : 20;
            const QPointF pt(c.x() + r * qCos(a), c.y() + r * qSin(a));
            if (i == 0)
                gear.moveTo(pt);
            else
                gear.lineTo(pt);
        }
        gear.closeSubpath();
        QPainterPath hole;
        hole.addEllipse(c, 8, 8);
        p.setPen(inkPen(3));
        p.setBrush(QColor(210, 210, 210));
        // Subtracting the hole leaves it transparent instead of painting a grey disc under the
        // centre.
        p.drawPath(gear.subtracted(hole));
    });
}

// About: an "i" in a circle.
static QImage tabAbout()
{
    return draw(64, 64, [&](QPainter &p) {
        p.setPen(inkPen(4));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(QPointF(32, 32), 25, 25);
        p.setPen(Qt::NoPen);
        p.setBrush(clrAccent);
        // The dot and the rounded stem of the "i", both filled in the accent colour.
        p.drawEllipse(QPointF(32, 19), 4.5, 4.5);
        p.drawRoundedRect(QRectF(28, 27, 8, 22), 3, 3);
    });
}

// Designed on a 64-unit grid scaled by u = r.width() / 64, so every length and pen width grows
// with r. For example, the splash's 96-wide mark gets u = 1.5. The background runs from lighter
// blue at the top to darker at the bottom, with a corner radius of 18 % of the width.
static void appMark(QPainter &p, QRectF r)
{
    QLinearGradient g(r.topLeft(), r.bottomLeft());
    g.setColorAt(0, QColor(66, 165, 245));
    g.setColorAt(1, QColor(21, 101, 192));
    p.setPen(Qt::NoPen);
    p.setBrush(g);
    p.drawRoundedRect(r, r.width() * 0.18, r.width() * 0.18);
    const double u = r.width() / 64.0;
    p.setPen(QPen(QColor(255, 255, 255, 70), 1.5 * u));
    // Three faint white grid lines at 19, 28 and 37 units down (10 + 9 i).
    for (int i = 1; i < 4; ++i)
        p.drawLine(QPointF(r.left() + 10 * u, r.top() + (10 + 9 * i) * u),
            QPointF(r.right() - 10 * u, r.top() + (10 + 9 * i) * u));
    p.setPen(QPen(Qt::white, 4.5 * u, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    p.drawPath(sinePath(QRectF(r.left() + 10 * u, r.top() + 14 * u, 44 * u, 22 * u), 1.5));
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawRoundedRect(QRectF(r.left() + 10 * u, r.top() + 46 * u, 44 * u, 8 * u), 3 * u, 3 * u);
    p.setBrush(clrRecord);
    p.drawEllipse(QPointF(r.left() + 48 * u, r.top() + 50 * u), 2.5 * u, 2.5 * u);
}

// Does not go through draw(), so g_iScale has no effect. The 1-pixel margin keeps the antialiased
// rounded edge from being clipped at the image border.
static QImage appIcon(int s)
{
    QImage img = canvas(s, s);
    QPainter p;
    begin(p, img);
    appMark(p, QRectF(1, 1, s - 2, s - 2));
    p.end();
    return img;
}

// The maker's word mark with its wave emblem.
static void logoMark(QPainter &p, QPointF at, double h)
{
    // The emblem is an h x h circle. Its wave is inset by 20 % of h at the sides and 30 % at top
    // and bottom. The text box starts 1.25 h to the right, is 6 h wide and is centred vertically
    // on the emblem, with a font pixel size of 62 % of h. With h = 56 at x 20, the text starts at
    // x 90 of the 300-wide logo.
    const QRectF emblem(at.x(), at.y(), h, h);
    p.setPen(Qt::NoPen);
    p.setBrush(clrAccent);
    p.drawEllipse(emblem);
    p.setPen(QPen(Qt::white, h * 0.09, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    p.drawPath(sinePath(emblem.adjusted(h * 0.2, h * 0.3, -h * 0.2, -h * 0.3), 1.0));
    QFont f(QStringLiteral("Liberation Sans"));
    f.setPixelSize(int(h * 0.62));
    f.setBold(true);
    f.setLetterSpacing(QFont::PercentageSpacing, 112);
    p.setFont(f);
    p.setPen(QColor(45, 45, 45));
    p.drawText(QRectF(at.x() + h * 1.25, at.y(), h * 6, h), Qt::AlignLeft | Qt::AlignVCenter,
        QStringLiteral("NORVANE"));
}

static QImage logo()
{
    return draw(300, 80, [&](QPainter &p) { logoMark(p, QPointF(20, 12), 56); });
}

static QImage splash()
{
    // The image is never cleared, because the gradient fillRect below covers every pixel and
    // leaves the splash fully opaque.
    QImage img(480, 300, QImage::Format_ARGB32_Premultiplied);
    QPainter p;
    begin(p, img);
    QLinearGradient g(0, 0, 0, 300);
    g.setColorAt(0, QColor(250, 250, 250));
    g.setColorAt(1, QColor(222, 222, 222));
    p.fillRect(img.rect(), g);
    p.setPen(QColor(190, 190, 190));
    // Half-unit offsets put the 1-pixel border on pixel centres so it stays sharp.
    p.drawRect(QRectF(0.5, 0.5, 479, 299));
    p.setPen(QPen(QColor(30, 136, 229, 40), 3));
    // Alpha 40 keeps this background wave faint behind the mark and text.
    p.drawPath(sinePath(QRectF(0, 150, 480, 70), 2.5, 0.4));
    appMark(p, QRectF(40, 50, 96, 96));
    QFont f(QStringLiteral("Liberation Sans"));
    f.setPixelSize(30);
    f.setBold(true);
    p.setFont(f);
    p.setPen(QColor(40, 40, 40));
    p.drawText(
        QRectF(156, 58, 310, 40), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Norvane VEX Logger"));
    f.setPixelSize(16);
    f.setBold(false);
    p.setFont(f);
    p.setPen(QColor(90, 90, 90));
    p.drawText(QRectF(158, 100, 310, 24), Qt::AlignLeft | Qt::AlignVCenter,
        QStringLiteral("Continuous data logging"));
    p.drawText(QRectF(158, 122, 310, 24), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Version 1.1.1"));
    // A small copy of the logo, 26 units high, in the lower-right corner.
    logoMark(p, QPointF(330, 250), 26);
    p.end();
    return img;
}

// A page whose top-right corner is cut 12 units along each side. The two extra lines draw the
// folded flap.
static void sheet(QPainter &p, QRectF r)
{
    QPainterPath path;
    path.moveTo(r.topLeft());
    path.lineTo(r.right() - 12, r.top());
    path.lineTo(r.right(), r.top() + 12);
    path.lineTo(r.bottomRight());
    path.lineTo(r.bottomLeft());
    path.closeSubpath();
    p.drawPath(path);
    p.drawLine(QPointF(r.right() - 12, r.top()), QPointF(r.right() - 12, r.top() + 12));
    p.drawLine(QPointF(r.right() - 12, r.top() + 12), QPointF(r.right(), r.top() + 12));
}

// A shaft of length len with two 9-unit barbs at 45° at its right end.
static void arrowRight(QPainter &p, QPointF from, double len, QColor c)
{
    p.setPen(inkPen(5, c));
    p.drawLine(from, from + QPointF(len, 0));
    p.drawLine(from + QPointF(len, 0), from + QPointF(len - 9, -9));
    p.drawLine(from + QPointF(len, 0), from + QPointF(len - 9, 9));
}

// A sheet with fnInside drawn on it and a green arrow out.
template <typename Fn> static void sheetOut(QPainter &p, Fn fnInside)
{
    p.setPen(inkPen(3.5));
    p.setBrush(Qt::white);
    // The sheet spans x 8..46 and y 4..54. The arrow from (34, 50) to (58, 50) therefore crosses
    // its lower-right part, and is drawn after fnInside so it stays on top.
    sheet(p, QRectF(8, 4, 38, 50));
    // fnInside runs after the white page is filled, so its marks land on the page; it must set its
    // own pen.
    fnInside();
    arrowRight(p, QPointF(34, 50), 24, QColor(46, 125, 50));
}

// Save As: a log sheet turning into a waveform file.
static QImage btnSaveAs()
{
    return draw(64, 64, [&](QPainter &p) {
        sheetOut(p, [&] {
            p.setPen(inkPen(3.5, clrAccent));
            p.setBrush(Qt::NoBrush);
            p.drawPath(sinePath(QRectF(13, 20, 26, 16), 1.5));
        });
    });
}

// Export: a table sheet with an arrow out.
static QImage btnExport()
{
    return draw(64, 64, [&](QPainter &p) {
        sheetOut(p, [&] {
            p.setPen(inkPen(2.5, QColor(120, 120, 120)));
            for (int i = 0; i < 4; ++i)
                p.drawLine(QPointF(14, 20 + 7 * i), QPointF(38, 20 + 7 * i));
            // Four rows 7 units apart, crossed by one column line at x 24, suggest a table.
            p.drawLine(QPointF(24, 17), QPointF(24, 43));
        });
    });
}

// Delete: a waste bin.
static QImage btnDelete()
{
    return draw(64, 64, [&](QPainter &p) {
        p.setPen(inkPen(4));
        p.setBrush(QColor(235, 235, 235));
        QPainterPath bin;
        bin.moveTo(15, 18);
        bin.lineTo(49, 18);
        bin.lineTo(46, 57);
        bin.lineTo(18, 57);
        bin.closeSubpath();
        p.drawPath(bin);
        // The lid line and the three strokes of its handle.
        p.drawLine(QPointF(9, 14), QPointF(55, 14));
        p.drawLine(QPointF(25, 14), QPointF(27, 7));
        p.drawLine(QPointF(27, 7), QPointF(37, 7));
        p.drawLine(QPointF(37, 7), QPointF(39, 14));
        p.setPen(inkPen(3, clrRecord));
        // Red stripes on the bin body.
        for (int x : { 25, 32, 39 })
            p.drawLine(QPointF(x, 26), QPointF(x, 49));
    });
}

// Open: an open folder.
static QImage btnOpen()
{
    return draw(64, 64, [&](QPainter &p) {
        p.setPen(inkPen(3.5));
        p.setBrush(QColor(255, 214, 102));
        folderShape(p, QRectF(6, 12, 50, 40), true);
    });
}

// Device: an instrument front panel.
static QImage btnDevice()
{
    return draw(64, 64, [&](QPainter &p) {
        p.setPen(inkPen(3.5));
        p.setBrush(QColor(235, 235, 235));
        p.drawRoundedRect(QRectF(4, 12, 56, 40), 5, 5);
        p.setBrush(Qt::white);
        p.drawRect(QRectF(10, 18, 28, 22));
        p.setPen(inkPen(2.5, clrAccent));
        p.drawPath(sinePath(QRectF(12, 22, 24, 14), 1.0));
        p.setPen(inkPen(3));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(QPointF(49, 24), 5, 5);
        p.drawEllipse(QPointF(49, 40), 5, 5);
    });
}

// Show Wave: a trace in a window.
static QImage btnShowWave()
{
    return draw(64, 64, [&](QPainter &p) {
        p.setPen(inkPen(3.5));
        p.setBrush(Qt::white);
        p.drawRoundedRect(QRectF(5, 8, 54, 46), 4, 4);
        p.drawLine(QPointF(5, 18), QPointF(59, 18));
        p.setPen(inkPen(3.5, clrAccent));
        p.drawPath(sinePath(QRectF(11, 24, 42, 24), 2.0));
    });
}

// Small marks for the style sheet: arrows of spin and combo boxes, the check mark.
static QImage arrow(bool fUp, QColor clr)
{
    return draw(10, 10, [&](QPainter &p) {
        p.setPen(Qt::NoPen);
        p.setBrush(clr);
        QPolygonF tri;
        if (fUp)
            tri << QPointF(1, 7.5) << QPointF(9, 7.5) << QPointF(5, 2.5);
        else
            tri << QPointF(1, 2.5) << QPointF(9, 2.5) << QPointF(5, 7.5);
        p.drawPolygon(tri);
    });
}

static QImage checkMark(QColor clr)
{
    return draw(14, 14, [&](QPainter &p) {
        p.setPen(QPen(clr, 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        QPolygonF mark;
        mark << QPointF(2.5, 7.5) << QPointF(5.5, 10.5) << QPointF(11.5, 3.5);
        p.drawPolyline(mark);
    });
}

int main(int argc, char *argv[])
{
    // Must be set before QGuiApplication is built so that it runs without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    // With no argument, the output goes to resources/res relative to the working directory.
    const QString strOut = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("resources/res");
    QDir().mkpath(strOut + "/AP");
    bool fOk = true;
    // &= keeps saving after a failure but turns the exit code into 1.
    auto save = [&](const QImage &img, const QString &strName) { fOk &= img.save(strOut + "/" + strName); };
    save(tabCapture(), "btnWave.png");
    save(tabFiles(), "btnFile.png");
    save(tabSettings(), "btnEnvSetting.png");
    save(tabAbout(), "btnIcon.png");
    // Every picture up to here is drawn at g_iScale 1, set at its declaration.
    save(appIcon(64), "AP/Logger.png");
    save(splash(), "AP/Startup.png");
    save(logo(), "AP/Logo.png");
    save(btnSaveAs(), "AP/btnSaveAs.png");
    save(btnExport(), "AP/btnExport.png");
    save(btnDelete(), "AP/btnDelete.png");
    save(btnOpen(), "AP/btnOpen.png");
    save(btnDevice(), "AP/btnDevice.png");
    save(btnShowWave(), "AP/btnShowWave.png");
    // The small control pictures, again at twice the pixels, which the toolkit
    // picks by their "@2x" names on screens scaled to 200 %.
    for (g_iScale = 1; g_iScale <= 2; ++g_iScale) {
        const QString strSuffix = g_iScale == 1 ? QStringLiteral(".png") : QStringLiteral("@2x.png");
        save(arrow(true, clrInk), "AP/arrowUp" + strSuffix);
        save(arrow(false, clrInk), "AP/arrowDown" + strSuffix);
        save(arrow(true, QColor(170, 170, 170)), "AP/arrowUpOff" + strSuffix);
        save(arrow(false, QColor(170, 170, 170)), "AP/arrowDownOff" + strSuffix);
        save(checkMark(clrInk), "AP/check" + strSuffix);
        save(checkMark(QColor(170, 170, 170)), "AP/checkOff" + strSuffix);
    }
    return fOk ? 0 : 1;
}
