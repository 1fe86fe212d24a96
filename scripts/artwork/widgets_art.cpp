// Draws the message box and input dialog pictures into resources/res/.
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>

// Square transparent ARGB canvas used by every icon below.
static QImage canvas(int size)
{
    QImage img(size, size, QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    return img;
}

static void save(const QImage &img, const QString &dir, const QString &name)
{
    // The file format follows the .png suffix of name.
    img.save(QDir(dir).filePath(name));
}

// Filled disc with no outline, inset 6 % per side; okIcon and cancelIcon draw their white marks
// over it.
static void badge(QPainter &p, int size, const QColor &color)
{
    const qreal m = size * 0.06;
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    p.drawEllipse(QRectF(m, m, size - 2 * m, size - 2 * m));
}

// Green round badge with a white tick: OK.
static QImage okIcon(int size)
{
    QImage img = canvas(size);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    badge(p, size, QColor(60, 160, 75));
    // Stroke width scales with the size: 3.84 px at 32 and 7.68 px at 64. Round joins smooth the
    // tick's corner.
    QPen pen(Qt::white, size * 0.12, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    QPainterPath tick;
    // Tick runs down from (28 %, 52 %) to (44 %, 68 %), then up to (72 %, 34 %): at 32 px about
    // (9, 16.6), (14.1, 21.8) and (23, 10.9).
    tick.moveTo(size * 0.28, size * 0.52);
    tick.lineTo(size * 0.44, size * 0.68);
    tick.lineTo(size * 0.72, size * 0.34);
    p.drawPath(tick);
    return img;
}

// Red round badge with a white cross: cancel.
static QImage cancelIcon(int size)
{
    QImage img = canvas(size);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    badge(p, size, QColor(205, 60, 55));
    QPen pen(Qt::white, size * 0.12, Qt::SolidLine, Qt::RoundCap);
    p.setPen(pen);
    // Cross arms run from 32 % to 68 % of the size and cross at the centre.
    const qreal a = size * 0.32, b = size * 0.68;
    p.drawLine(QPointF(a, a), QPointF(b, b));
    p.drawLine(QPointF(b, a), QPointF(a, b));
    return img;
}

// Slanted pencil on a light card: edit a value.
static QImage editIcon(int size)
{
    QImage img = canvas(size);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(120, 120, 120), size * 0.04));
    p.setBrush(QColor(245, 245, 245));
    p.drawRoundedRect(QRectF(size * 0.08, size * 0.08, size * 0.84, size * 0.84), size * 0.12, size * 0.12);
    // Origin moved to the centre and turned 45° counter-clockwise, so the pencil drawn along the x
    // axis comes out slanted.
    p.translate(size * 0.5, size * 0.5);
    p.rotate(-45);
    const qreal w = size * 0.16, len = size * 0.56;
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(60, 110, 190));
    // Body spans -len/2 to 0.28 len, where the tip triangle starts; the tip ends at len/2. At 32
    // px, len is 17.92 and w is 5.12.
    p.drawRect(QRectF(-len / 2, -w / 2, len * 0.78, w));
    p.setBrush(QColor(230, 190, 140));
    QPainterPath tip;
    tip.moveTo(len * 0.28, -w / 2);
    tip.lineTo(len / 2, 0);
    tip.lineTo(len * 0.28, w / 2);
    tip.closeSubpath();
    p.drawPath(tip);
    p.setBrush(QColor(40, 40, 40));
    // Dark lead dot just behind the point.
    p.drawEllipse(QPointF(len / 2 - w * 0.25, 0), w * 0.14, w * 0.14);
    return img;
}

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    const QString dir = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(".");
    // Each icon is drawn at 32 px here and again at 64 px below.
    save(okIcon(32), dir, "BtnOK.png");
    save(cancelIcon(32), dir, "BtnCancel.png");
    save(editIcon(32), dir, "Edit_Btn.png");
    // Twice the pixels for screens scaled to 200 % (picked by the "@2x" name).
    save(okIcon(64), dir, "BtnOK@2x.png");
    save(cancelIcon(64), dir, "BtnCancel@2x.png");
    save(editIcon(64), dir, "Edit_Btn@2x.png");
    return 0;
}
