// Draws the logging progress dialog's Stop picture into resources/res/; its
// Cancel picture is the message box's (an alias in resources/logging.qrc).
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>

static QImage canvas(int size)
{
    QImage img(size, size, QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    return img;
}

static void badge(QPainter &p, int size, const QColor &color)
{
    const qreal m = size * 0.06;
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    p.drawEllipse(QRectF(m, m, size - 2 * m, size - 2 * m));
}

// Dark round badge with a white square: stop and keep the file.
static QImage stopIcon(int size)
{
    QImage img = canvas(size);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    badge(p, size, QColor(70, 90, 110));
    p.setBrush(Qt::white);
    const qreal a = size * 0.33, w = size * 0.34;
    p.drawRoundedRect(QRectF(a, a, w, w), size * 0.04, size * 0.04);
    return img;
}

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    const QString dir = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(".");
    QDir().mkpath(dir);
    // Also twice the pixels for screens scaled to 200 % (picked by the "@2x" name).
    const bool fOk = stopIcon(32).save(QDir(dir).filePath(QStringLiteral("btnStop.png")));
    return fOk && stopIcon(64).save(QDir(dir).filePath(QStringLiteral("btnStop@2x.png"))) ? 0 : 1;
}
