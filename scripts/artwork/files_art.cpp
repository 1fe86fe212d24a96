// Draws the Files tab and conversion dialog pictures into resources/res/.
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>

// Square ARGB canvas filled with transparency, so everything outside the drawn shapes stays
// see-through in the PNG.
static QImage canvas(int size)
{
    QImage img(size, size, QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    return img;
}

static void save(const QImage &img, const QString &dir, const QString &name)
{
    // The file format follows the suffix of name.
    img.save(QDir(dir).filePath(name));
}

// Red round badge with a white cross: cancel.
static QImage cancelIcon(int size)
{
    QImage img = canvas(size);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    // Margin of 6 % per side: at 32 px the badge spans 1.92 to 30.08.
    const qreal m = size * 0.06;
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(205, 60, 55));
    p.drawEllipse(QRectF(m, m, size - 2 * m, size - 2 * m));
    QPen pen(Qt::white, size * 0.12, Qt::SolidLine, Qt::RoundCap);
    p.setPen(pen);
    // Cross arms run from 32 % to 68 % of the size: at 32 px from 10.24 to 21.76, centred on 16.
    const qreal a = size * 0.32, b = size * 0.68;
    p.drawLine(QPointF(a, a), QPointF(b, b));
    p.drawLine(QPointF(b, a), QPointF(a, b));
    return img;
}

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    // Output folder is the first argument, otherwise the working directory; it is not created
    // here.
    const QString dir = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(".");
    save(cancelIcon(32), dir, "BtnCancel.png");
    return 0;
}
