// Draws the Capture tab and channel popup pictures into resources/res/.
// Build and run with scripts/artwork/capture_art.sh.
#include <QDir>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QtMath>
#include <cstdio>

namespace {

// Paints the Capture tab's small pictures and saves them as PNG files under the directory given on
// the command line. These include channel-number overlays, state badges, pane-layout selectors,
// popup marks, and the Run and Reset buttons, each in its own transparent image. main stores that
// directory in g_strOut first, because save() prefixes every file name with it, and then calls
// each group once; the command buttons are drawn once at scale 1 and once at scale 2.
const QColor kInk(45, 45, 45);
const QColor kMuted(165, 165, 165);
const QColor kAccent(47, 127, 208);
const QColor kGo(46, 160, 67);

QString g_strOut;

QImage canvas(int w, int h)
{
    QImage img(w, h, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    return img;
}

void save(const QImage &img, const QString &rel)
{
    const QString path = g_strOut + "/" + rel;
    // Creates the file's parent folder (such as ChBtn) on demand. A failed write is only reported,
    // and main still returns 0.
    QDir().mkpath(QFileInfo(path).absolutePath());
    if (!img.save(path, "PNG"))
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
}

QFont font(int px, bool bold)
{
    QFont f("Liberation Sans");
    // The style hint lets a sans-serif fallback stand in when the named family is not installed.
    f.setStyleHint(QFont::SansSerif);
    f.setPixelSize(px);
    f.setBold(bold);
    return f;
}

// Channel number drawn over the 28 x 28 colour square of the button picture.
void channelNumbers()
{
    for (int n = 1; n <= 16; ++n) {
        QImage img = canvas(32, 32);
        QPainter p(&img);
        p.setRenderHint(QPainter::TextAntialiasing);
        // Two-digit numbers use 14 px instead of 16 so they fit the 28-unit square.
        p.setFont(font(n < 10 ? 16 : 14, true));
        p.setPen(kInk);
        p.drawText(QRect(2, 2, 28, 28), Qt::AlignCenter, QString::number(n));
        p.end();
        save(img, QString("ChBtn/CH_%1.png").arg(n));
    }
}

// Small badge: filled when the state is active, outlined otherwise.
QImage badge(const QString &text, bool filled, const QColor &c)
{
    QImage img = canvas(22, 14);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    // Half-unit offsets and a 21 x 13 size keep the 1-pixel outline on pixel centres inside the 22
    // x 14 image.
    QRectF r(0.5, 0.5, 21, 13);
    p.setPen(QPen(c, 1));
    p.setBrush(filled ? QBrush(c) : Qt::NoBrush);
    p.drawRoundedRect(r, 3, 3);
    p.setFont(font(9, true));
    p.setPen(filled ? Qt::white : c);
    p.drawText(r, Qt::AlignCenter, text);
    p.end();
    return img;
}

void channelMarks()
{
    // BW has both an active and a grey state; AC is drawn filled and DC outlined.
    save(badge("BW", true, kInk), "ChBtn/CH_BW.png");
    save(badge("BW", false, kMuted), "ChBtn/CH_BW_Gray.png");
    save(badge("AC", true, kInk), "ChBtn/CH_AC.png");
    save(badge("DC", false, kInk), "ChBtn/CH_DC.png");
}

void sine(QPainter &p, const QRectF &r, double amp, double periods)
{
    QPainterPath path;
    const int steps = 48;
    for (int i = 0; i <= steps; ++i) {
        const double x = r.left() + r.width() * i / steps;
        // amp is a fraction of half of r's height; 1.0 would touch r's top and bottom edges.
        const double y = r.center().y() - amp * r.height() / 2 * qSin(2 * M_PI * periods * i / steps);
        if (i == 0)
            path.moveTo(x, y);
        else
            path.lineTo(x, y);
    }
    p.drawPath(path);
}

// Pane layout "RxC": R panes stacked from top to bottom, C side by side;
// the pane the picture stands for is highlighted.
void paneLayouts()
{
    struct Layout
    {
        const char *name;
        int rows, cols;
    };
    const Layout layouts[] = { { "1x1", 1, 1 }, { "2x1", 2, 1 }, { "1x2", 1, 2 }, { "2x2", 2, 2 },
        { "3x1", 3, 1 }, { "1x3", 1, 3 }, { "4x1", 4, 1 }, { "1x4", 1, 4 } };
    for (const Layout &l : layouts) {
        // One picture per pane k, numbered from 1. Cells run row by row, so column i % cols and
        // row i / cols. In 2x2, k = 3 is i = 2, which is the bottom-left cell, saved as
        // WavePos_2x2_3.png.
        for (int k = 1; k <= l.rows * l.cols; ++k) {
            QImage img = canvas(32, 32);
            QPainter p(&img);
            p.setRenderHint(QPainter::Antialiasing);
            const QRectF area(2.5, 3.5, 27, 25);
            const double cw = area.width() / l.cols, ch = area.height() / l.rows;
            for (int i = 0; i < l.rows * l.cols; ++i) {
                const QRectF cell(area.left() + (i % l.cols) * cw, area.top() + (i / l.cols) * ch, cw, ch);
                const bool mine = i == k - 1;
                p.setPen(QPen(kInk, 1));
                p.setBrush(mine ? kAccent : QColor(Qt::white));
                p.drawRect(cell);
                if (mine) {
                    p.setPen(QPen(Qt::white, 1.2));
                    p.setBrush(Qt::NoBrush);
                    sine(p, cell.adjusted(2, 2, -2, -2), 0.8, 1.0);
                }
            }
            p.end();
            save(img, QString("ChBtn/WavePos_%1_%2.png").arg(l.name).arg(k));
        }
    }
}

void popupPictures()
{
    {
        QImage img = canvas(18, 15);
        QPainter p(&img);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(kInk);
        p.drawPolygon(QPolygonF({ QPointF(5, 6), QPointF(13, 6), QPointF(9, 1.5) }));
        p.drawPolygon(QPolygonF({ QPointF(5, 9), QPointF(13, 9), QPointF(9, 13.5) }));
        p.end();
        save(img, "BtnSpinIcon.png");
    }
    const struct
    {
        const char *file;
        double amp;
    } sines[] = { { "SineS.png", 0.35 }, { "SineL.png", 0.9 } };
    for (const auto &s : sines) {
        QImage img = canvas(24, 16);
        QPainter p(&img);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(kMuted, 1));
        p.drawLine(QPointF(1, 8), QPointF(23, 8));
        p.setPen(QPen(kAccent, 1.6));
        sine(p, QRectF(1, 1, 22, 14), s.amp, 1.5);
        p.end();
        save(img, s.file);
    }
}

// Run and Reset, at iScale pixels per unit ("@2x" names for 200 % scaling).
void commandButtons(int iScale)
{
    const QString strSuffix = iScale == 1 ? QString() : QStringLiteral("@%1x").arg(iScale);
    {
        QImage img = canvas(32 * iScale, 32 * iScale);
        QPainter p(&img);
        p.setRenderHint(QPainter::Antialiasing);
        p.scale(iScale, iScale);
        p.setPen(Qt::NoPen);
        p.setBrush(kGo);
        p.drawEllipse(QRectF(2, 2, 28, 28));
        p.setBrush(Qt::white);
        p.drawPolygon(QPolygonF({ QPointF(12.5, 9), QPointF(12.5, 23), QPointF(23, 16) }));
        p.end();
        save(img, "btnRun" + strSuffix + ".png");
    }
    {
        QImage img = canvas(32 * iScale, 32 * iScale);
        QPainter p(&img);
        p.setRenderHint(QPainter::Antialiasing);
        p.scale(iScale, iScale);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(90, 90, 90));
        p.drawEllipse(QRectF(2, 2, 28, 28));
        QPen pen(Qt::white, 2.6, Qt::SolidLine, Qt::RoundCap);
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        const QRectF arc(9, 9, 14, 14);
        // Angles are in sixteenths of a degree. The arc starts at 60° and sweeps 300°
        // counter-clockwise to 0°, leaving the 60° gap at the upper right for the arrow head.
        p.drawArc(arc, 60 * 16, 300 * 16);
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::white);
        // Arrow head at the open end of the arc, pointing clockwise.
        p.drawPolygon(QPolygonF({ QPointF(18, 5.5), QPointF(24.5, 10), QPointF(17.5, 13.5) }));
        p.end();
        save(img, "btnRefresh" + strSuffix + ".png");
    }
}

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: capture_art <resources/res>\n");
        return 1;
    }
    g_strOut = QString::fromLocal8Bit(argv[1]);
    channelNumbers();
    channelMarks();
    paneLayouts();
    popupPictures();
    commandButtons(1);
    commandButtons(2);
    // Returns 0 even when a save failed; failures appear only on stderr.
    return 0;
}
