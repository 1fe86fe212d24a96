/*
 * Shows live samples from a LiveTap as a scrolling strip chart. A timer that setTap starts calls
 * on_Refresh every REFRESH_MS; on_Refresh asks the tap for a snapshot covering dbWindow seconds
 * and keeps it only when its serial differs from the one shown. paintEvent sorts each channel's
 * points by age into per-pixel-column CODE_RANGE min/max ranges and fits every lane to its own
 * volts. It then draws the grids and traces into the off-screen imgPlot and copies that onto the
 * widget before adding lane labels and white lane gaps.
 */
#include "gui/viewer/LiveStripChart.h"

#include "core/params/ValueFormat.h"
#include "core/viewer/SiFormat.h"
#include "core/viewer/WaveRenderer.h"

#include <QPainter>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace {
constexpr int AXIS_LEFT = 64;
constexpr int AXIS_BOTTOM = 18;
constexpr int LANE_GAP = 4;
const QColor kBack(20, 22, 26);
const QColor kGrid(58, 62, 70);
const QColor kText(40, 40, 40);
} // namespace

LiveStripChart::LiveStripChart(QWidget *parent)
    : QWidget(parent)
    , pTimer(new QTimer(this))
{
    setMinimumHeight(160);
    // paintEvent fills the whole rectangle itself, so Qt need not clear the background first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    pTimer->setInterval(REFRESH_MS);
    connect(pTimer, &QTimer::timeout, this, &LiveStripChart::on_Refresh);
}

void LiveStripChart::setTap(LiveTap *p, const QStringList &sl)
{
    pTap = p;
    slLabels = sl;
    // A serial of -1 makes the next refresh accept whatever snapshot the new tap gives, even one
    // whose serial matches the old tap's.
    iShownSerial = -1;
    if (pTap)
        pTimer->start();
    else
        pTimer->stop();
}

void LiveStripChart::setWindowSeconds(double dbSeconds)
{
    dbWindow = dbSeconds;
    iShownSerial = -1;
    // Refreshes at once rather than waiting for the next timer tick.
    on_Refresh();
}

void LiveStripChart::on_Refresh()
{
    // A hidden chart skips the snapshot work, although the timer keeps firing.
    if (!pTap || !isVisible())
        return;
    LIVE_SNAPSHOT s;
    // A failed snapshot, or one with the serial already shown, leaves the current picture and
    // skips the repaint.
    if (!pTap->snapshot(dbWindow, s) || s.iSerial == iShownSerial)
        return;
    snap = std::move(s);
    iShownSerial = snap.iSerial;
    update();
}

void LiveStripChart::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), Qt::white);
    const QRect plot = rect().adjusted(AXIS_LEFT, 4, -8, -AXIS_BOTTOM);
    painter.fillRect(plot, kBack);
    // Counts every paint, including the waiting message.
    ++iFrames;
    // The negated test also rejects NaN, and it keeps the division in dbPointsAcross meaningful.
    if (snap.points.isEmpty() || plot.width() < 4 || !(snap.dbPointSeconds > 0.0)) {
        painter.setPen(QColor(200, 200, 200));
        painter.drawText(plot, Qt::AlignCenter, tr("Waiting for samples"));
        return;
    }

    // Points per column, the newest point at the right edge.
    const int W = plot.width();
    // Number of points the window spans; for example, 10 s at 0.001 s per point gives 10000.
    const double dbPointsAcross = dbWindow / snap.dbPointSeconds;
    const int iChannels = snap.points.size();
    QVector<std::vector<CODE_RANGE>> cols(iChannels, std::vector<CODE_RANGE>(size_t(W)));
    for (int k = 0; k < iChannels; ++k) {
        const std::vector<CODE_RANGE> &pts = snap.points.at(k);
        const qint64 n = qint64(pts.size());
        // Column W - 1 - j holds the points aged from j to j + 1 columns,
        // the newest point being of age 0: a run of points per column.
        const double dbPerColumn = dbPointsAcross / double(W);
        qint64 iAgeFrom = 0;
        for (int j = 0; j < W && iAgeFrom < n; ++j) {
            // ceil plus min caps each run at the points available. The loop stops once every point
            // is placed, so columns older than the oldest point stay empty.
            const qint64 iAgeTo = std::min(n, qint64(std::ceil(double(j + 1) * dbPerColumn)));
            CODE_RANGE &col = cols[k][size_t(W - 1 - j)];
            for (qint64 a = iAgeFrom; a < iAgeTo; ++a)
                col.add(pts[size_t(n - 1 - a)]);
            // When dbPerColumn is below 1, consecutive columns can share an iAgeTo. For example,
            // at 0.5, column j = 0 gets age 0, j = 1 gets nothing, and j = 2 gets age 1, leaving
            // gaps between samples.
            iAgeFrom = std::max(iAgeFrom, iAgeTo);
        }
    }

    // The plot area is drawn into an image whose pixels the traces write
    // directly, then copied in one piece.
    if (imgPlot.size() != plot.size())
        imgPlot = QImage(plot.size(), QImage::Format_RGB32);
    imgPlot.fill(kBack);
    QPainter plotPainter(&imgPlot);
    const QFontMetrics fm(painter.font());

    // Time grid across all lanes.
    plotPainter.setPen(kGrid);
    const double dbTimeStep = niceStep(dbWindow / std::max(2.0, W / 90.0));
    for (double t = 0.0; t <= dbWindow + 1e-9; t += dbTimeStep) {
        // Age 0 maps to plot.right() and an age of a full window maps to plot.left().
        const int x = plot.right() - int(std::lround(t / dbWindow * (W - 1)));
        // Image pixels are relative to the plot, hence the subtraction of plot.left().
        plotPainter.drawLine(x - plot.left(), 0, x - plot.left(), plot.height() - 1);
        painter.setPen(kText);
        painter.drawText(QRect(x - 40, plot.bottom() + 2, 80, fm.height()), Qt::AlignHCenter | Qt::AlignTop,
            t == 0.0 ? tr("now") : QStringLiteral("-") + siText(t, QStringLiteral("s"), dbTimeStep));
    }

    // One lane per channel, each fitted to its own volts in the window.
    const int iLaneHeight = (plot.height() - (iChannels - 1) * LANE_GAP) / std::max(1, iChannels);
    // Lanes under 4 px high are not drawn at all.
    for (int k = 0; k < iChannels && iLaneHeight >= 4; ++k) {
        const int iTop = k * (iLaneHeight + LANE_GAP);
        // The same scale and offset, times 1e-6, turn codes into volts for both the fit and the
        // trace.
        const double s = snap.listScale.at(k) * 1e-6, o = snap.listOffset.at(k) * 1e-6;
        double lo = 1e300, hi = -1e300;
        for (const CODE_RANGE &r : cols[k]) {
            if (r.isEmpty())
                continue;
            const double a = r.iMin * s - o, b = r.iMax * s - o;
            lo = std::min({ lo, a, b });
            hi = std::max({ hi, a, b });
        }
        // lo > hi means no column of this lane had a point, so the lane stays blank.
        if (lo > hi)
            continue;
        // Pads 8% of the range on each side. A flat trace instead pads by a tenth of its
        // magnitude, at least 1e-3; for example, a constant 2.5 V gives 0.25.
        const double dbPad = hi > lo ? (hi - lo) * 0.08 : std::max(1e-3, std::fabs(hi) * 0.1);
        lo -= dbPad;
        hi += dbPad;
        auto yOf = [&](double v) {
            // Maps lo to the lane's bottom row and hi to its top row.
            return iTop + int(std::lround((iLaneHeight - 1) - (v - lo) / (hi - lo) * (iLaneHeight - 1)));
        };
        plotPainter.setPen(kGrid);
        // Aims for about one volt line per 36 px of lane, with at least 1.5 intervals.
        const double dbStep = niceStep((hi - lo) / std::max(1.5, iLaneHeight / 36.0));
        for (double v = std::ceil(lo / dbStep) * dbStep; v <= hi; v += dbStep) {
            plotPainter.drawLine(0, yOf(v), W - 1, yOf(v));
            painter.setPen(kText);
            painter.drawText(QRect(0, plot.top() + yOf(v) - fm.height() / 2, AXIS_LEFT - 6, fm.height()),
                Qt::AlignRight | Qt::AlignVCenter,
                siText(std::fabs(v) < dbStep * 1e-6 ? 0.0 : v, QStringLiteral("V"), dbStep));
        }
        // Each column's min/max codes become pixel rows through the same volts conversion and yOf,
        // so the trace lines up with the grid.
        WaveRenderer::paintEnvelope(imgPlot, 0, cols[k], ChannelColor(snap.listChannels.at(k)).rgb(),
            [&](qint32 iCode) { return yOf(iCode * s - o); });
    }
    // The image painter is ended before the image is copied to the widget.
    plotPainter.end();
    painter.drawImage(plot.topLeft(), imgPlot);

    // Each lane's label at its top left.
    for (int k = 0; k < iChannels && iLaneHeight >= 4; ++k) {
        const int c = snap.listChannels.at(k);
        // QStringList::value gives an empty string past the list's end, which falls back to a
        // 1-based "CH n".
        QString strLabel = slLabels.value(c);
        if (strLabel.isEmpty())
            strLabel = tr("CH %1").arg(c + 1);
        const QRect box(plot.left() + 6, plot.top() + k * (iLaneHeight + LANE_GAP) + 3,
            fm.horizontalAdvance(strLabel) + 10, fm.height() + 2);
        painter.fillRect(box, ChannelColor(c));
        painter.setPen(Qt::black);
        painter.drawText(box, Qt::AlignCenter, strLabel);
    }
    // The white bands over the gaps are drawn after the image so they cover its dark background
    // between lanes.
    for (int k = 1; k < iChannels && iLaneHeight >= 4; ++k)
        painter.fillRect(
            QRect(plot.left(), plot.top() + k * (iLaneHeight + LANE_GAP) - LANE_GAP, W, LANE_GAP), Qt::white);
}
