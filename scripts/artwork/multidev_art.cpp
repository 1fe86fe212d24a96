// Draws the device selection dialog's pictures into resources/res/Stack/.
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <cmath>

// Transparent canvas of any width and height; these pictures are not square.
static QImage canvas(int w, int h)
{
    QImage img(w, h, QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    return img;
}

// Front view of one instrument: a grey case with a screen, knobs and the
// REF/TRIG connectors.
static void drawInstrument(QPainter &p, const QRectF &r, bool fConnectors)
{
    // Vertical gradient from near white at the top edge to mid grey at the bottom.
    QLinearGradient body(r.topLeft(), r.bottomLeft());
    body.setColorAt(0, QColor(246, 246, 246));
    body.setColorAt(1, QColor(200, 200, 200));
    p.setPen(QPen(QColor(120, 120, 120), 1.5));
    p.setBrush(body);
    p.drawRoundedRect(r, 8, 8);
    // Screen is inset 10 px from the top-left corner and takes 58 % of the width and half the
    // height; for a 145 x 136 case that is 84.1 x 68.
    const QRectF screen(r.left() + 10, r.top() + 10, r.width() * 0.58, r.height() * 0.5);
    p.setPen(QPen(QColor(70, 70, 70), 1));
    p.setBrush(QColor(32, 44, 56));
    p.drawRoundedRect(screen, 3, 3);
    QPainterPath wave;
    // 41 points across the screen with 4 px margins; the phase advances 0.45 rad a step, 18 rad in
    // all (just under three periods), with an amplitude of 30 % of the screen height.
    for (int i = 0; i <= 40; ++i) {
        const qreal x = screen.left() + 4 + (screen.width() - 8) * i / 40.0;
        const qreal y = screen.center().y() - screen.height() * 0.3 * std::sin(i * 0.45);
        // The first point starts the path and later points extend it.
        i == 0 ? wave.moveTo(x, y) : wave.lineTo(x, y);
    }
    p.setPen(QPen(QColor(250, 210, 60), 1.5));
    p.setBrush(Qt::NoBrush);
    p.drawPath(wave);
    p.setPen(QPen(QColor(90, 90, 90), 1));
    p.setBrush(QColor(160, 160, 160));
    // Knobs are centred in the strip between the screen's right edge and the case's right edge, 12
    // and 34 px below the screen top.
    const qreal kx = screen.right() + (r.right() - screen.right()) / 2;
    p.drawEllipse(QPointF(kx, screen.top() + 12), 7, 7);
    p.drawEllipse(QPointF(kx, screen.top() + 34), 7, 7);
    // Gold connector dots sit 18 px in from each side and 4 px inside the top and bottom edges;
    // connection() runs its cables to the left case's right pair and the right case's left pair.
    if (fConnectors) {
        p.setBrush(QColor(212, 175, 55));
        p.drawEllipse(QPointF(r.left() + 18, r.top() + 4), 4, 4);
        p.drawEllipse(QPointF(r.right() - 18, r.top() + 4), 4, 4);
        p.drawEllipse(QPointF(r.left() + 18, r.bottom() - 4), 4, 4);
        p.drawEllipse(QPointF(r.right() - 18, r.bottom() - 4), 4, 4);
    }
}

// Two stacked instruments with the REF cable over the top and the TRIG cable
// along the bottom; the dialog draws indicators on the cables at x 155.
static QImage connection()
{
    // At 145 px wide, cases at x 11 and 190 leave a 34 px gap (156 to 190). Both start 22 px down
    // and end at 158, leaving room above and below for the cables.
    QImage img = canvas(346, 180);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF left(11, 22, 145, 136), right(190, 22, 145, 136);
    drawInstrument(p, left, true);
    drawInstrument(p, right, true);
    QFont f("Arial", 7);
    f.setBold(true);
    p.setFont(f);
    // Each cable rises or drops from the left case's connector at x 138 to height y, crosses to x
    // 208 on the right case, and returns to that case's connector at yTo.
    auto cable = [&](qreal y, qreal yFrom, qreal yTo, const QColor &c, const QString &label) {
        QPainterPath path;
        path.moveTo(left.right() - 18, yFrom);
        path.lineTo(left.right() - 18, y);
        path.lineTo(right.left() + 18, y);
        path.lineTo(right.left() + 18, yTo);
        p.setPen(QPen(c, 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(Qt::NoBrush);
        p.drawPath(path);
        // Label box spans x 72 to 132, right-aligned and centred on the cable's height, ending 6
        // px short of the cable's vertical leg at x 138.
        p.setPen(QColor(60, 60, 60));
        // Labels left of the cables: the dialog writes its status at the bottom right.
        p.drawText(QRectF(left.right() - 84, y - 8, 60, 16), Qt::AlignVCenter | Qt::AlignRight, label);
    };
    // REF runs at y 10 above both cases, from the top connectors at y 26.
    cable(10, left.top() + 4, right.top() + 4, QColor(40, 110, 200), "REF");
    // TRIG runs at y 171 below both cases, from the bottom connectors at y 154.
    cable(171, left.bottom() - 4, right.bottom() - 4, QColor(230, 130, 30), "TRIG");
    return img;
}

static QImage single()
{
    // One 144 x 100 case on a 160 x 120 canvas; passing false leaves out the connector dots.
    QImage img = canvas(160, 120);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    drawInstrument(p, QRectF(8, 10, 144, 100), false);
    return img;
}

// 20 x 20 round indicators.
static QImage indicator(const QColor &c, int kind)
{
    // 18 px disc inset 1 px, so the 1.5 px white outline stays within the 20 px canvas.
    QImage img = canvas(20, 20);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(Qt::white, 1.5));
    p.setBrush(c);
    p.drawEllipse(QRectF(1, 1, 18, 18));
    p.setPen(QPen(Qt::white, 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    // kind 0 draws a tick, 1 a cross, and any other value a dash; main passes 0 for OK, 1 for
    // wrong and 2 for not connected.
    if (kind == 0) {
        p.drawPolyline(QPolygonF({ QPointF(5.5, 10.5), QPointF(8.5, 13.5), QPointF(14.5, 6.5) }));
    } else if (kind == 1) {
        p.drawLine(QPointF(6.5, 6.5), QPointF(13.5, 13.5));
        p.drawLine(QPointF(13.5, 6.5), QPointF(6.5, 13.5));
    } else {
        p.drawLine(QPointF(5.5, 10), QPointF(14.5, 10));
    }
    return img;
}

// Magic-wand style "auto" button picture.
static QImage autoDetect(int iScale)
{
    // The canvas grows with iScale and p.scale maps the same 32-unit drawing onto it, so 2 gives
    // the 64 px picture with identical geometry.
    QImage img = canvas(32 * iScale, 32 * iScale);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(iScale, iScale);
    p.setPen(QPen(QColor(60, 120, 190), 4, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(6, 26), QPointF(20, 12));
    p.setPen(QPen(QColor(240, 180, 30), 2, Qt::SolidLine, Qt::RoundCap));
    const QPointF c(23, 9);
    // Angles of 0, 45, 90 and 135 degrees each draw two opposite rays from radius 3 to 7 around
    // (23, 9), giving an eight-pointed star at the end of the wand.
    for (int i = 0; i < 4; ++i) {
        const qreal a = i * M_PI / 4;
        p.drawLine(c + QPointF(std::cos(a), std::sin(a)) * 3, c + QPointF(std::cos(a), std::sin(a)) * 7);
        p.drawLine(c - QPointF(std::cos(a), std::sin(a)) * 3, c - QPointF(std::cos(a), std::sin(a)) * 7);
    }
    return img;
}

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    // Output root is the first argument, otherwise the working directory; mkpath creates the Stack
    // subfolder, and the root with it.
    const QDir dir(argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("."));
    dir.mkpath("Stack");
    connection().save(dir.filePath("Stack/Connection.png"));
    single().save(dir.filePath("Stack/SingleDevice.png"));
    indicator(QColor(0, 150, 60), 0).save(dir.filePath("Stack/IndicatorOK.png"));
    indicator(QColor(210, 50, 45), 1).save(dir.filePath("Stack/IndicatorWrong.png"));
    indicator(QColor(150, 150, 150), 2).save(dir.filePath("Stack/IndicatorNC.png"));
    // The button picture goes in the root, not in Stack.
    autoDetect(1).save(dir.filePath("BtnDefault.png"));
    autoDetect(2).save(dir.filePath("BtnDefault@2x.png")); // for screens scaled to 200 %
    return 0;
}
