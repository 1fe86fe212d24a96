/*
 * Draws a bar chart of per-bin sample counts against volts, and a left click selects the bin whose
 * centre lies nearest the pointer. setData stores the bins, works out the largest count, the total
 * and the volt span, and schedules a repaint. paintEvent maps volts to pixels through xOf over the
 * inner rectangle that plotArea leaves inside fixed margins, and scales bar heights against 1.05
 * times the largest count. mousePressEvent inverts the same mapping to find the bin, marks it for
 * a darker fill and emits its centre, width, count and share of the total.
 */
#include "gui/viewer/HistogramPlot.h"

#include "core/viewer/SiFormat.h"

#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace {

// Pixel margins between the widget edge and the bar area; LEFT also sizes the count labels' box
// (LEFT - 6 wide).
constexpr int LEFT = 64, RIGHT = 14, TOP = 10, BOTTOM = 34;

} // namespace

HistogramPlot::HistogramPlot(QWidget *parent)
    : QWidget(parent)
{
    setMinimumSize(400, 240);
}

void HistogramPlot::setData(
    const QVector<double> &centres, const QVector<qint64> &counts, double dbWidth, const QColor &color)
{
    listCentres = centres;
    listCounts = counts;
    // Taking the magnitude lets a negative width still span from left to right.
    dbBinWidth = std::fabs(dbWidth);
    barColor = color;
    // New data drops the earlier pick, because its index could point past the new bins.
    iPicked = -1;
    iMaxCount = 0;
    iTotal = 0;
    for (qint64 n : counts) {
        iMaxCount = std::max(iMaxCount, n);
        iTotal += n;
    }
    // The span runs from half a bin left of the lowest centre to half a bin right of the highest;
    // for example, centres 0.1 and 0.5 with width 0.2 give 0.0 to 0.6. With no centres, the span
    // keeps its earlier values.
    if (!centres.isEmpty()) {
        const auto [lo, hi] = std::minmax_element(centres.begin(), centres.end());
        dbLeft = *lo - dbBinWidth / 2.0;
        dbRight = *hi + dbBinWidth / 2.0;
        // A single bin of zero width gives dbRight == dbLeft, and the negated test also catches
        // NaN; widening to one volt keeps the divisor in xOf and mousePressEvent non-zero.
        if (!(dbRight > dbLeft))
            dbRight = dbLeft + 1.0;
    }
    update();
}

void HistogramPlot::clear()
{
    // Empties the chart and keeps the current bar colour.
    setData({}, {}, 0.0, barColor);
}

QRect HistogramPlot::plotArea() const
{
    return rect().adjusted(LEFT, TOP, -RIGHT, -BOTTOM);
}

double HistogramPlot::xOf(double dbVolts) const
{
    const QRect area = plotArea();
    // Linear map: dbLeft lands on area.left() and dbRight on area.left() + area.width().
    return area.left() + (dbVolts - dbLeft) / (dbRight - dbLeft) * area.width();
}

void HistogramPlot::mousePressEvent(QMouseEvent *event)
{
    if (listCounts.isEmpty() || event->button() != Qt::LeftButton)
        return;
    const QRect area = plotArea();
    // Inverse of xOf: turns the click's pixel column back into volts.
    const double dbVolts
        = dbLeft + double(event->pos().x() - area.left()) / area.width() * (dbRight - dbLeft);
    int iBest = -1;
    for (int b = 0; b < listCentres.size(); ++b) {
        // Linear search for the nearest centre; the strict < keeps the earlier bin on a tie.
        if (iBest < 0 || std::fabs(listCentres.at(b) - dbVolts) < std::fabs(listCentres.at(iBest) - dbVolts))
            iBest = b;
    }
    iPicked = iBest;
    update();
    // The share is count over total; for example, 30 of 120 gives 0.25. It is 0 when the total is
    // zero.
    emit sig_BinPicked(listCentres.at(iBest), dbBinWidth, listCounts.at(iBest),
        iTotal > 0 ? double(listCounts.at(iBest)) / double(iTotal) : 0.0);
}

void HistogramPlot::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), Qt::white);
    const QRect area = plotArea();
    const QFontMetrics fm = painter.fontMetrics();
    if (!listCounts.isEmpty() && iMaxCount > 0) {
        const double dbStepCount = niceStep(double(iMaxCount) / 5.0);
        // The scale top is 1.05 times the largest count, leaving 5% headroom above the tallest
        // bar. The positive-step test stops the loop from running forever on a zero or negative
        // step.
        for (double c = 0.0; dbStepCount > 0.0 && c <= double(iMaxCount) * 1.05; c += dbStepCount) {
            const int y = area.bottom() - int(std::lround(c / (double(iMaxCount) * 1.05) * area.height()));
            painter.setPen(QColor(225, 225, 225));
            painter.drawLine(area.left(), y, area.right(), y);
            painter.setPen(QColor(90, 90, 90));
            painter.drawText(QRect(0, y - fm.height() / 2, LEFT - 6, fm.height()),
                Qt::AlignRight | Qt::AlignVCenter, QString::number(qint64(c)));
        }
        // Aims for one volt label per roughly 90 pixels of width, with at least one interval.
        const double dbStepV = niceStep((dbRight - dbLeft) / std::max(1.0, area.width() / 90.0));
        // The first vertical line sits at the lowest multiple of the step that is at or above
        // dbLeft.
        for (double v = std::ceil(dbLeft / dbStepV) * dbStepV; dbStepV > 0.0 && v <= dbRight; v += dbStepV) {
            const int x = int(std::lround(xOf(v)));
            painter.setPen(QColor(225, 225, 225));
            painter.drawLine(x, area.top(), x, area.bottom());
            painter.setPen(QColor(90, 90, 90));
            painter.drawText(QRect(x - 45, area.bottom() + 4, 90, fm.height()), Qt::AlignCenter,
                siText(std::fabs(v) < dbStepV * 1e-6 ? 0.0 : v, QStringLiteral("V")));
        }
        for (int b = 0; b < listCounts.size(); ++b) {
            const double x0 = xOf(listCentres.at(b) - dbBinWidth / 2.0);
            const double x1 = xOf(listCentres.at(b) + dbBinWidth / 2.0);
            const double h = double(listCounts.at(b)) / (double(iMaxCount) * 1.05) * area.height();
            // Bars are at least one pixel wide. Their lower edge is bottom() + 1, so they cover
            // the last pixel row of the area.
            const QRectF bar(x0, area.bottom() + 1 - h, std::max(1.0, x1 - x0), h);
            painter.fillRect(bar, b == iPicked ? barColor.darker(140) : barColor);
        }
    }
    painter.setPen(QColor(150, 150, 150));
    // Shrinking by one keeps the one-pixel outline's right and bottom edges inside the area.
    painter.drawRect(area.adjusted(0, 0, -1, -1));
}
