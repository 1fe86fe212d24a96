/*
 * Draws a magnitude spectrum as a dBV trace over a linear frequency axis, with numbered peaks and
 * a cursor on a bin. setData stores the spectrum, peaks and colour and chooses the dB scale
 * (dbTop, dbBottom) that yOf uses. xOf, hzAt and yOf map between Hz, dBV and pixels inside
 * plotArea, and paintEvent, drawAxes, drawTrace and the mouse handlers all share these mappings. A
 * click or a drag goes through placeCursorAt to setCursorBin, which stores iCursor, repaints and
 * emits sig_CursorMoved.
 */
#include "gui/viewer/FftPlot.h"

#include "core/viewer/SiFormat.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace {

// Pixel margins around the plot area that leave room for the dBV labels on the left and the Hz
// labels below.
constexpr int LEFT = 64, RIGHT = 36, TOP = 10, BOTTOM = 34;
constexpr double RANGE_DB = 140.0; // shown below the strongest bin at most
constexpr int SNAP_PX = 4; // a click takes the strongest bin this near

} // namespace

FftPlot::FftPlot(QWidget *parent)
    : QWidget(parent)
{
    setMinimumSize(400, 240);
    setMouseTracking(false);
    setCursor(Qt::CrossCursor);
}

void FftPlot::setData(const SPECTRUM &spectrum, const QVector<SPECTRUM_PEAK> &peaks, const QColor &color)
{
    data = spectrum;
    listPeaks = peaks;
    traceColor = color;
    double dbMax = -300.0, dbMin = 300.0;
    for (double db : data.dbV) {
        dbMax = std::max(dbMax, db);
        dbMin = std::min(dbMin, db);
    }
    // Steps of 10 dB, the strongest bin just below the top.
    dbTop = std::ceil((dbMax + 5.0) / 10.0) * 10.0;
    // The floor is rounded down to 10 dB but never more than RANGE_DB under the top. For example,
    // a strongest bin of -23 dBV and a weakest of -95 dBV give a top of -10 and a bottom of -100.
    dbBottom = std::max(std::floor((dbMin - 5.0) / 10.0) * 10.0, dbTop - RANGE_DB);
    // The view spans at least 40 dB: with a top of -10 and a weakest bin of -30, the bottom -40
    // becomes -50.
    if (dbTop - dbBottom < 40.0)
        dbBottom = dbTop - 40.0;
    // A cursor survives new data while its bin still exists, and it is emitted again so the
    // readout shows the new level.
    if (iCursor >= qint64(data.dbV.size()))
        iCursor = -1;
    update();
    if (iCursor >= 0)
        emit sig_CursorMoved(data.frequency(iCursor), data.dbV[size_t(iCursor)]);
}

void FftPlot::clear()
{
    // iCursor is left as it is; the next setData drops it if it lies beyond the new bins.
    data = SPECTRUM();
    listPeaks.clear();
    update();
}

void FftPlot::setCursorBin(qint64 k)
{
    // A bin past the end is clipped to the last bin, while a negative bin or empty data removes
    // the cursor.
    iCursor = data.dbV.empty() || k < 0 ? -1 : std::min<qint64>(k, qint64(data.dbV.size()) - 1);
    update();
    if (iCursor >= 0)
        emit sig_CursorMoved(data.frequency(iCursor), data.dbV[size_t(iCursor)]);
    else
        emit sig_CursorMoved(-1.0, 0.0);
}

QRect FftPlot::plotArea() const
{
    return rect().adjusted(LEFT, TOP, -RIGHT, -BOTTOM);
}

double FftPlot::xOf(double dbHz) const
{
    const QRect area = plotArea();
    // 0 Hz maps to the left edge and the last bin's frequency to the rightmost pixel: with a width
    // of 801 and a last bin at 1000 Hz, 250 Hz lies 200 px right of the left edge.
    const double dbSpan = data.frequency(qint64(data.dbV.size()) - 1);
    return area.left() + (dbSpan > 0.0 ? dbHz / dbSpan * (area.width() - 1) : 0.0);
}

double FftPlot::hzAt(double x) const
{
    const QRect area = plotArea();
    const double dbSpan = data.frequency(qint64(data.dbV.size()) - 1);
    // Inverse of xOf; the max(1, ...) keeps a one-pixel-wide area from dividing by zero.
    return (x - area.left()) / std::max(1, area.width() - 1) * dbSpan;
}

double FftPlot::yOf(double dbDbV) const
{
    const QRect area = plotArea();
    // t is 0 at dbTop and 1 at dbBottom. Levels outside the scale are clamped to the edge, and
    // 1e-9 guards against a zero span.
    const double t = (dbTop - dbDbV) / std::max(1e-9, dbTop - dbBottom);
    return area.top() + std::clamp(t, 0.0, 1.0) * (area.height() - 1);
}

void FftPlot::placeCursorAt(int x)
{
    // Writing !(x > 0) also rejects a NaN bin width.
    if (data.dbV.empty() || !(data.dbBinHz > 0.0))
        return;
    const qint64 iLast = qint64(data.dbV.size()) - 1;
    auto binAt = [&](double px) {
        return std::clamp<qint64>(qint64(std::lround(hzAt(px) / data.dbBinHz)), 0, iLast);
    };
    // The SNAP_PX pixels on either side are turned into a bin range, and the strongest bin in it
    // wins. The strict > keeps the bin under the pointer when levels tie.
    const qint64 k0 = binAt(x - SNAP_PX), k1 = binAt(x + SNAP_PX);
    qint64 kBest = binAt(x);
    for (qint64 k = k0; k <= k1; ++k) {
        if (data.dbV[size_t(k)] > data.dbV[size_t(kBest)])
            kBest = k;
    }
    setCursorBin(kBest);
}

void FftPlot::mousePressEvent(QMouseEvent *event)
{
    // A right click removes the cursor.
    if (event->button() == Qt::RightButton)
        setCursorBin(-1);
    else if (event->button() == Qt::LeftButton)
        placeCursorAt(event->pos().x());
}

void FftPlot::mouseMoveEvent(QMouseEvent *event)
{
    // Mouse tracking is off, so moves arrive only while a button is held, and only the left button
    // drags the cursor.
    if (event->buttons() & Qt::LeftButton)
        placeCursorAt(event->pos().x());
}

void FftPlot::drawAxes(QPainter &painter, const QRect &area) const
{
    painter.setPen(QColor(225, 225, 225));
    // Above 80 dB the lines are 20 dB apart: from -10 down to -100 that gives lines at -10, -30,
    // -50, -70 and -90.
    const double dbStepDb = dbTop - dbBottom > 80.0 ? 20.0 : 10.0;
    const QFontMetrics fm = painter.fontMetrics();
    for (double db = dbTop; db >= dbBottom - 1e-9; db -= dbStepDb) {
        const int y = int(std::lround(yOf(db)));
        painter.setPen(QColor(225, 225, 225));
        painter.drawLine(area.left(), y, area.right(), y);
        painter.setPen(QColor(90, 90, 90));
        painter.drawText(QRect(0, y - fm.height() / 2, LEFT - 6, fm.height()),
            Qt::AlignRight | Qt::AlignVCenter, tr("%1 dBV").arg(db, 0, 'f', 0));
    }
    const double dbSpan = data.frequency(qint64(data.dbV.size()) - 1);
    // The span is divided into about one label per 90 px, and niceStep rounds that step.
    const double dbStepHz = niceStep(dbSpan / std::max(1.0, area.width() / 90.0));
    if (dbStepHz > 0.0) {
        // The small tolerance keeps a final line at exactly the span from being lost to rounding.
        for (double f = 0.0; f <= dbSpan + dbStepHz * 1e-6; f += dbStepHz) {
            const int x = int(std::lround(xOf(f)));
            painter.setPen(QColor(225, 225, 225));
            painter.drawLine(x, area.top(), x, area.bottom());
            painter.setPen(QColor(90, 90, 90));
            painter.drawText(QRect(x - 45, area.bottom() + 4, 90, fm.height()), Qt::AlignCenter,
                siText(f, QStringLiteral("Hz")));
        }
    }
    painter.setPen(QColor(150, 150, 150));
    // Shrinking by one pixel keeps the frame's right and bottom edges inside the area.
    painter.drawRect(area.adjusted(0, 0, -1, -1));
}

void FftPlot::drawTrace(QPainter &painter, const QRect &area) const
{
    // Per pixel column the bins' lowest and highest level, joined column to column.
    const qint64 iBins = qint64(data.dbV.size());
    QPainterPath path;
    bool fStarted = false;
    // With at most one bin per pixel, every bin becomes a point of a polyline. With more, each
    // column x covers the bins whose positions fall within half a pixel of it: with 5 bins per
    // pixel, column 2 takes bins 8 to 12, and column 0 starts at bin 0.
    const double dbBinsPerPx = double(iBins - 1) / std::max(1, area.width() - 1);
    if (dbBinsPerPx <= 1.0) {
        for (qint64 k = 0; k < iBins; ++k) {
            const QPointF pt(xOf(data.frequency(k)), yOf(data.dbV[size_t(k)]));
            fStarted ? path.lineTo(pt) : path.moveTo(pt);
            fStarted = true;
        }
    } else {
        for (int x = 0; x < area.width(); ++x) {
            const qint64 k0 = qint64(std::floor((x - 0.5) * dbBinsPerPx)) + 1;
            const qint64 k1 = std::min(iBins - 1, qint64(std::floor((x + 0.5) * dbBinsPerPx)));
            double lo = 1e300, hi = -1e300;
            for (qint64 k = std::max<qint64>(0, k0); k <= k1; ++k) {
                lo = std::min(lo, data.dbV[size_t(k)]);
                hi = std::max(hi, data.dbV[size_t(k)]);
            }
            // A column that no bin falls into is skipped, and the path joins across it.
            if (lo > hi)
                continue;
            const double px = area.left() + x;
            // Each column draws a vertical stroke from its highest level to its lowest, joined to
            // the previous column.
            fStarted ? path.lineTo(px, yOf(hi)) : path.moveTo(px, yOf(hi));
            path.lineTo(px, yOf(lo));
            fStarted = true;
        }
    }
    // Light channel colours (yellow, cyan) read on white only darkened.
    painter.setPen(QPen(traceColor.lightness() > 120 ? traceColor.darker(170) : traceColor, 1.0));
    painter.drawPath(path);
}

void FftPlot::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), Qt::white);
    const QRect area = plotArea();
    // With fewer than two bins only the frame is drawn, since xOf needs a last bin above the
    // first.
    if (data.dbV.size() < 2) {
        painter.setPen(QColor(150, 150, 150));
        painter.drawRect(area.adjusted(0, 0, -1, -1));
        return;
    }
    drawAxes(painter, area);
    painter.save();
    // Clipping keeps the trace, peak marks and cursor off the labels; save and restore undo both
    // the clip and the antialiasing.
    painter.setClipRect(area);
    drawTrace(painter, area);
    // Antialiasing is set after the trace, so only the peak circles, their numbers and the cursor
    // are smoothed.
    painter.setRenderHint(QPainter::Antialiasing);
    const QFontMetrics fm = painter.fontMetrics();
    for (int i = 0; i < listPeaks.size(); ++i) {
        const QPointF pt(xOf(listPeaks.at(i).dbHz), yOf(listPeaks.at(i).dbDbV));
        painter.setPen(QPen(QColor(200, 40, 40), 1.2));
        painter.setBrush(Qt::NoBrush);
        painter.drawEllipse(pt, 3.5, 3.5);
        // Peaks are numbered from 1, in their list order, like the rows of a peak table.
        painter.drawText(QRectF(pt.x() - 20, pt.y() - 6 - fm.height(), 40, fm.height()), Qt::AlignCenter,
            QString::number(i + 1));
    }
    if (iCursor >= 0) {
        const double x = xOf(data.frequency(iCursor));
        painter.setPen(QPen(QColor(30, 90, 200), 1, Qt::DashLine));
        painter.drawLine(QPointF(x, area.top()), QPointF(x, area.bottom()));
        painter.setBrush(QColor(30, 90, 200));
        painter.drawEllipse(QPointF(x, yOf(data.dbV[size_t(iCursor)])), 3.0, 3.0);
    }
    painter.restore();
}
