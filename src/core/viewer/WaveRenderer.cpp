/*
 * Draws a time line's rows into a widget with QPainter, in a set order. render first calls
 * layoutRows, so the rows match the channels' current visibility and panes: one row per visible
 * channel in lane mode, else one row per pane holding the channels whose bit p is set. Each row's
 * volts live in lstLanes (per channel) or lstPanes (per pane), and rowRange picks between them;
 * the fit, zoom and pan calls change those ranges. Each row is then painted into the reused
 * imgPane (grid, then traces) and copied in one piece, followed by its legend and frame, with the
 * cursors last across all rows. The buffers imgPane, columns, codes and mapDots persist between
 * calls, while lstLegend is rebuilt on every render.
 */
#include "core/viewer/WaveRenderer.h"

#include "core/viewer/SiFormat.h"

#include <QFontMetrics>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace {

// Window background around the plot, then the dark plot background under the traces.
const QColor kBack(246, 246, 246);
const QColor kPlotBack(20, 22, 26);
const QColor kGrid(58, 62, 70);
const QColor kFrame(110, 114, 120);
const QColor kText(40, 40, 40);
const QColor kCursor(235, 235, 235);

// Pads a volt range so traces do not touch the pane's edges. Example: 0 .. 5 V gets 0.3 V on each
// side, giving -0.3 .. 5.3. A flat signal at 2 V gets 0.2 V (a tenth of its value), and a flat 0 V
// gets 1 mV.
PANE_RANGE padded(double lo, double hi)
{
    // lo > hi is what fitted passes when no channel had samples, because its 1e300 / -1e300 start
    // values were never replaced.
    if (lo > hi)
        return { -1.0, 1.0 };
    const double dbSpan = hi - lo;
    const double dbPad = dbSpan > 0.0 ? dbSpan * 0.06 : std::max(1e-3, std::fabs(hi) * 0.1);
    return { lo - dbPad, hi + dbPad };
}

} // namespace

bool WaveRenderer::extent(LogTimeline &tl, int v, qint64 a, qint64 b, double *pLo, double *pHi)
{
    // b is clamped to the channel's own length, since channels may hold different numbers of
    // samples.
    b = std::min(b, tl.sampleCount(v));
    if (tl.hasOverview() && !tl.hasSummaries()) {
        // While the overview is built, exact statistics would read every
        // sample on the window's thread: the part summarised so far serves.
        std::vector<CODE_RANGE> one;
        // When b <= a, no column is asked for, so one stays empty and the result is false.
        if (b > a)
            tl.columnRanges(v, double(a), double(b - a), 1, one);
        if (one.empty() || one.front().isEmpty())
            return false;
        const VIEW_CHANNEL &ch = tl.channels().at(v);
        // A conversion with negative gain would swap the codes' order, which is why min and max
        // are taken again in volts.
        const double v1 = ch.toVolts(one.front().iMin), v2 = ch.toVolts(one.front().iMax);
        *pLo = std::min(v1, v2);
        *pHi = std::max(v1, v2);
        return true;
    }
    const RANGE_STATS st = tl.stats(v, a, b);
    *pLo = st.dbMin;
    *pHi = st.dbMax;
    return st.iCount > 0;
}

// Union of the extents of the listed channels over a .. b. Channels without samples are skipped,
// and an empty union falls back to padded's default of -1 .. 1.
PANE_RANGE WaveRenderer::fitted(LogTimeline &tl, const QVector<int> &listViews, qint64 a, qint64 b) const
{
    double lo = 1e300, hi = -1e300;
    for (int v : listViews) {
        double dbLo = 0.0, dbHi = 0.0;
        if (!extent(tl, v, a, b, &dbLo, &dbHi))
            continue;
        lo = std::min(lo, dbLo);
        hi = std::max(hi, dbHi);
    }
    return padded(lo, hi);
}

PANE_RANGE WaveRenderer::recordedScreen(LogTimeline &tl, int v) const
{
    const VIEW_CHANNEL &ch = tl.channels().at(v);
    // The configured per-division value is scaled by 1e-6 to volts per division. Example: at 1
    // V/div with an offset of 2, the screen is (-5 - 2) .. (5 - 2), which is -7 .. 3 V.
    const double dbPerDiv = double(tl.config().llChVoltDiv[ch.iChannel]) * 1e-6;
    const double dbOffset = tl.config().dbChOffset[ch.iChannel];
    // Screen position in divisions is volts / (V/div) + offset, ten divisions
    // about the middle.
    const PANE_RANGE screen { (-SCREEN_DIVISIONS / 2.0 - dbOffset) * dbPerDiv,
        (SCREEN_DIVISIONS / 2.0 - dbOffset) * dbPerDiv };
    double dbLo = 0.0, dbHi = 0.0;
    const bool fAny = extent(tl, v, 0, tl.sampleCount(v), &dbLo, &dbHi);
    const double dbSlack = 0.02 * (screen.dbHigh - screen.dbLow);
    // The recorded screen is used unless V/div is missing, the offset is not finite, or the
    // recording leaves the screen by more than 2 % of its span. With -7 .. 3 V, a peak of 3.1 V
    // keeps the screen, but 3.3 V fits the recording instead.
    if (!(dbPerDiv > 0.0) || !std::isfinite(dbOffset)
        || (fAny && (dbLo < screen.dbLow - dbSlack || dbHi > screen.dbHigh + dbSlack)))
        return fitted(tl, { v }, 0, tl.sampleCount(v));
    return screen;
}

void WaveRenderer::layoutRows(LogTimeline &tl)
{
    const int iChannels = tl.channels().size();
    // A change in channel count discards every lane's volts and marks all of them unset.
    if (lstLanes.size() != iChannels) {
        lstLanes = QVector<PANE_RANGE>(iChannels);
        lstLaneSet = QVector<bool>(iChannels, false);
    }
    const int iPanes = std::max(1, tl.paneCount());
    if (lstPanes.size() != iPanes)
        lstPanes = QVector<PANE_RANGE>(iPanes);
    lstRows.clear();
    if (fLanes) {
        for (int v = 0; v < iChannels; ++v) {
            if (!tl.channels().at(v).fVisible)
                continue;
            lstRows.append(QVector<int> { v });
            // A lane gets volts only once the overview exists, because recordedScreen reads the
            // channel's extent. Until then it keeps the -1 .. 1 default, and later renders retry.
            if (!lstLaneSet.at(v) && tl.hasOverview()) {
                lstLanes[v] = recordedScreen(tl, v);
                lstLaneSet[v] = true;
            }
        }
    } else {
        // Empty panes stay as empty rows, so a pane keeps its place on screen while it has no
        // visible channel.
        for (int p = 0; p < iPanes; ++p) {
            QVector<int> row;
            for (int v = 0; v < iChannels; ++v) {
                const VIEW_CHANNEL &ch = tl.channels().at(v);
                if (ch.fVisible && (ch.uPanes & (1u << p)))
                    row.append(v);
            }
            lstRows.append(row);
        }
    }
    // A single empty row keeps one plot area when nothing is visible, and spares paneRect and
    // rowRange a zero row count.
    if (lstRows.isEmpty())
        lstRows.append(QVector<int>());
}

void WaveRenderer::fitPanes(LogTimeline &tl)
{
    // Marking every lane unset makes the layoutRows call in fitPanesOnly give each visible lane
    // its recorded screen again, but only where an overview exists.
    lstLaneSet.fill(false);
    fitPanesOnly(tl);
}

void WaveRenderer::fitPanesOnly(LogTimeline &tl)
{
    // Every pane's range is replaced, each fitted over the whole time line rather than the visible
    // window.
    lstPanes = QVector<PANE_RANGE>(std::max(1, tl.paneCount()));
    for (int p = 0; p < lstPanes.size(); ++p) {
        QVector<int> listViews;
        for (int v = 0; v < tl.channels().size(); ++v) {
            const VIEW_CHANNEL &ch = tl.channels().at(v);
            if (ch.fVisible && (ch.uPanes & (1u << p)))
                listViews.append(v);
        }
        lstPanes[p] = fitted(tl, listViews, 0, tl.length());
    }
    layoutRows(tl);
}

void WaveRenderer::fitRow(LogTimeline &tl, int r, qint64 a, qint64 b)
{
    // An empty row has no channels to fit, so its range stays as it is.
    if (r < 0 || r >= lstRows.size() || lstRows.at(r).isEmpty())
        return;
    rowRange(r) = fitted(tl, lstRows.at(r), a, b);
}

void WaveRenderer::zoomRow(int r, double dbFactor, double dbCentre)
{
    if (r < 0 || r >= lstRows.size() || !(dbFactor > 0.0))
        return;
    PANE_RANGE &range = rowRange(r);
    // Distances from the centre shrink by the factor. Example: 0 .. 10 V zoomed by 2 around 5
    // gives 2.5 .. 7.5. The check above rejects zero, negative and NaN factors.
    range.dbLow = dbCentre + (range.dbLow - dbCentre) / dbFactor;
    range.dbHigh = dbCentre + (range.dbHigh - dbCentre) / dbFactor;
}

void WaveRenderer::panRow(int r, double dbFraction)
{
    if (r < 0 || r >= lstRows.size())
        return;
    PANE_RANGE &range = rowRange(r);
    // The shift is subtracted, so a positive fraction lowers the range and the trace rises.
    // Example: 0 .. 10 V with 0.1 becomes -1 .. 9.
    const double dbShift = dbFraction * (range.dbHigh - range.dbLow);
    range.dbLow -= dbShift;
    range.dbHigh -= dbShift;
}

// In lane mode r must index lstRows. An empty lane row, or a pane index beyond lstPanes, yields
// the shared emptyRange member.
PANE_RANGE &WaveRenderer::rowRange(int r)
{
    if (fLanes) {
        const QVector<int> &row = lstRows.at(r);
        return row.isEmpty() ? emptyRange : lstLanes[row.first()];
    }
    return r < lstPanes.size() ? lstPanes[r] : emptyRange;
}

const PANE_RANGE &WaveRenderer::rowRange(int r) const
{
    // The const version shares the same choice; the cast is only there to reach the non-const
    // version.
    return const_cast<WaveRenderer *>(this)->rowRange(r);
}

QVector<PANE_RANGE> WaveRenderer::paneRanges() const
{
    QVector<PANE_RANGE> list;
    for (int r = 0; r < lstRows.size(); ++r)
        list.append(rowRange(r));
    return list;
}

QRect WaveRenderer::plotArea(const QRect &rect)
{
    // Margins: AXIS_WIDTH on the left for volt labels, 8 px above, 12 px on the right and
    // AXIS_HEIGHT below for time labels.
    return rect.adjusted(AXIS_WIDTH, 8, -12, -AXIS_HEIGHT);
}

QRect WaveRenderer::paneRect(const QRect &plot, int p) const
{
    const int n = std::max(1, lstRows.size());
    // Rows share the height equally after the gaps, and the integer division leaves any remainder
    // at the bottom. Example: 300 px with 3 rows gives h = (300 - 12) / 3 = 96, and row 1 starts
    // 102 px down.
    const int h = (plot.height() - (n - 1) * PANE_GAP) / n;
    return QRect(plot.left(), plot.top() + p * (h + PANE_GAP), plot.width(), h);
}

int WaveRenderer::paneAt(const QRect &plot, int y) const
{
    for (int p = 0; p < lstRows.size(); ++p) {
        const QRect r = paneRect(plot, p);
        // Each row also claims the gap below it, so a click between two rows selects the upper
        // one.
        if (y >= r.top() && y <= r.bottom() + PANE_GAP)
            return p;
    }
    // A y that matches no row, including one above the first row, selects the last row.
    return lstRows.size() - 1;
}

double WaveRenderer::voltsToY(const QRect &pane, int p, double dbVolts) const
{
    const PANE_RANGE &r = rowRange(p);
    // dbLow maps to pane.bottom() and dbHigh to the top row. Example: a pane of 101 px from y 100
    // with 0 .. 10 V puts 5 V at y 150.
    const double f = (dbVolts - r.dbLow) / (r.dbHigh - r.dbLow);
    return double(pane.bottom()) - f * double(pane.height() - 1);
}

double WaveRenderer::yToVolts(const QRect &pane, int p, double y) const
{
    const PANE_RANGE &r = rowRange(p);
    // The inverse of voltsToY; max(1, ...) keeps a one-pixel pane from dividing by zero.
    const double f = (double(pane.bottom()) - y) / double(std::max(1, pane.height() - 1));
    return r.dbLow + f * (r.dbHigh - r.dbLow);
}

void WaveRenderer::render(QPainter &painter, const QRect &rect, LogTimeline &tl, const VIEW_STATE &view)
{
    layoutRows(tl);
    lstLegend.clear();
    const QRect plot = plotArea(rect);
    // A plot smaller than 8 px either way is skipped, and only the background is filled.
    if (plot.width() < 8 || plot.height() < 8) {
        painter.fillRect(rect, kBack);
        return;
    }
    fillAround(painter, rect, plot);
    painter.setRenderHint(QPainter::Antialiasing, false);
    // The time axis is drawn once, and its columns become every pane's vertical grid lines.
    const QVector<int> listTimeX = drawTimeAxis(painter, plot, tl, view);
    for (int p = 0; p < lstRows.size(); ++p) {
        const QRect pane = paneRect(plot, p);
        // fillAround skips the same rows, so the space of a collapsed row is cleared as part of
        // the gap around it.
        if (pane.height() < 2)
            continue;
        // The pane's data area is drawn into an image of its own, whose
        // pixels the grid and the envelope write directly, then copied in
        // one piece.
        if (imgPane.size() != pane.size())
            imgPane = QImage(pane.size(), QImage::Format_RGB32);
        imgPane.fill(kPlotBack);
        {
            // Labels go onto the widget's painter, but the returned rows are in widget
            // coordinates, which is why pane.top() is subtracted for the image.
            const QVector<int> listRows = drawVoltAxis(painter, pane, p);
            for (int y : listRows)
                gridRow(imgPane, y - pane.top(), kGrid.rgb());
            for (int x : listTimeX)
                gridColumn(imgPane, x - pane.left(), kGrid.rgb());
            // This painter lives in the inner block so it is finished with imgPane before the
            // image is copied below.
            QPainter paneP(&imgPane);
            // Translucent fills are used only when channels share a row, so none hides another.
            const int iAlpha = lstRows.at(p).size() > 1 ? SHARED_FILL_ALPHA : 255;
            for (int v : lstRows.at(p))
                drawChannel(paneP, pane, p, tl, v, view, iAlpha);
        }
        painter.drawImage(pane.topLeft(), imgPane);
        drawLegend(painter, pane, p, tl);
        painter.setPen(kFrame);
        // Around the data columns, not on them.
        painter.drawRect(pane.adjusted(-1, -1, 0, 0));
    }

    // Time cursors across all panes.
    for (int k = 0; k < 2; ++k) {
        if (view.iCursor[k] < 0)
            continue;
        // Sample index to plot column. Example: with dbFirst 1000 and 4 samples per pixel, cursor
        // 1400 lies 100 px right of the plot's left edge.
        const double x = double(plot.left()) + (double(view.iCursor[k]) - view.dbFirst) / view.dbPerPixel;
        if (x < plot.left() || x > plot.right())
            continue;
        painter.setPen(QPen(kCursor, 1, k == 0 ? Qt::DashLine : Qt::DashDotLine));
        for (int p = 0; p < lstRows.size(); ++p) {
            const QRect pane = paneRect(plot, p);
            painter.drawLine(QPointF(x, pane.top()), QPointF(x, pane.bottom()));
        }
        // A 16 px tag centred on the cursor at the plot's top, numbered 1 or 2.
        const QRect tag(int(x) - 8, plot.top(), 16, 16);
        painter.fillRect(tag, kCursor);
        painter.setPen(Qt::black);
        painter.drawText(tag, Qt::AlignCenter, QString::number(k + 1));
    }
}

void WaveRenderer::fillAround(QPainter &painter, const QRect &rect, const QRect &plot) const
{
    // The panes' own pixels come with their images: only what lies around
    // and between them is cleared, not the whole window twice.
    painter.fillRect(QRect(rect.left(), rect.top(), rect.width(), plot.top() - rect.top()), kBack);
    painter.fillRect(
        QRect(rect.left(), plot.bottom() + 1, rect.width(), rect.bottom() - plot.bottom()), kBack);
    painter.fillRect(QRect(rect.left(), plot.top(), plot.left() - rect.left(), plot.height()), kBack);
    painter.fillRect(QRect(plot.right() + 1, plot.top(), rect.right() - plot.right(), plot.height()), kBack);
    // Walks down the rows, clearing each gap between the previous row's bottom and the next row's
    // top. The last fill clears the remainder that paneRect's integer division leaves under the
    // final row.
    int y = plot.top();
    for (int p = 0; p < lstRows.size(); ++p) {
        const QRect pane = paneRect(plot, p);
        if (pane.height() < 2)
            continue;
        painter.fillRect(QRect(plot.left(), y, plot.width(), pane.top() - y), kBack);
        y = pane.bottom() + 1;
    }
    painter.fillRect(QRect(plot.left(), y, plot.width(), plot.bottom() + 1 - y), kBack);
}

void WaveRenderer::gridRow(QImage &img, int y, QRgb uColor)
{
    if (y < 0 || y >= img.height())
        return;
    // Writes the scanline directly, which relies on the image holding 32-bit pixels, as imgPane's
    // RGB32 does. A y outside the image is ignored.
    QRgb *pRow = reinterpret_cast<QRgb *>(img.scanLine(y));
    std::fill(pRow, pRow + img.width(), uColor);
}

void WaveRenderer::gridColumn(QImage &img, int x, QRgb uColor)
{
    // Not on the top and bottom rows, which the pane's frame borders.
    if (x < 0 || x >= img.width())
        return;
    for (int y = 1; y + 1 < img.height(); ++y)
        reinterpret_cast<QRgb *>(img.scanLine(y))[x] = uColor;
}

QVector<int> WaveRenderer::drawVoltAxis(QPainter &painter, const QRect &pane, int p)
{
    QVector<int> listRows;
    const PANE_RANGE &r = rowRange(p);
    // The number of divisions aims at a label every 40 px, but never fewer than two, before
    // niceStep picks the step. Example: 0 .. 10 V in 200 px asks niceStep for 2 V.
    const double dbStep = niceStep((r.dbHigh - r.dbLow) / std::max(2.0, pane.height() / 40.0));
    // A zero or NaN step, from a range with no height, draws nothing; without this check the loop
    // below would never end.
    if (!(dbStep > 0.0))
        return listRows;
    const QFontMetrics fm(painter.font());
    painter.setPen(kText);
    // Ticks start at the first multiple of the step at or above dbLow. Values within a millionth
    // of a step of zero print as 0, so accumulated rounding such as 1e-17 never shows.
    for (double v = std::ceil(r.dbLow / dbStep) * dbStep; v <= r.dbHigh; v += dbStep) {
        const int y = int(std::lround(voltsToY(pane, p, v)));
        listRows.append(y);
        painter.drawText(QRect(pane.left() - AXIS_WIDTH, y - fm.height() / 2, AXIS_WIDTH - 6, fm.height()),
            Qt::AlignRight | Qt::AlignVCenter,
            siText(std::fabs(v) < dbStep * 1e-6 ? 0.0 : v, QStringLiteral("V"), dbStep));
    }
    return listRows;
}

QVector<int> WaveRenderer::drawTimeAxis(
    QPainter &painter, const QRect &plot, const LogTimeline &tl, const VIEW_STATE &view)
{
    QVector<int> listColumns;
    // Without a sample rate, the axis counts samples as if one sample took one second.
    const double dbRate = tl.sampleRate() > 0.0 ? tl.sampleRate() : 1.0;
    // From the log's time zero, as the exports count.
    const double t0 = tl.sampleRate() > 0.0 ? tl.secondsAt(view.dbFirst) : view.dbFirst;
    const double dbSecondsPerPixel = view.dbPerPixel / dbRate;
    // Aims at a label about every 110 px. Example: at 1 MHz and 10 samples per pixel, that is 1e-5
    // s/px times 110, so 1.1 ms goes to niceStep.
    const double dbStep = niceStep(dbSecondsPerPixel * 110.0);
    if (!(dbStep > 0.0))
        return listColumns;
    const QFontMetrics fm(painter.font());
    painter.setPen(kText);
    for (double t = std::ceil(t0 / dbStep) * dbStep; t <= t0 + dbSecondsPerPixel * plot.width();
         t += dbStep) {
        const int x = plot.left() + int(std::lround((t - t0) / dbSecondsPerPixel));
        listColumns.append(x);
        painter.drawLine(x, plot.bottom() + 1, x, plot.bottom() + 4);
        const QString strText = siText(std::fabs(t) < dbStep * 1e-6 ? 0.0 : t, QStringLiteral("s"), dbStep);
        painter.drawText(
            QRect(x - 60, plot.bottom() + 5, 120, fm.height()), Qt::AlignHCenter | Qt::AlignTop, strText);
    }
    return listColumns;
}

void WaveRenderer::drawLegend(QPainter &painter, const QRect &pane, int p, const LogTimeline &tl)
{
    // Labels of the row's channels, top left, in their colours.
    int x = pane.left() + 6;
    const QFontMetrics fm(painter.font());
    for (int v : lstRows.at(p)) {
        const VIEW_CHANNEL &ch = tl.channels().at(v);
        // Boxes are packed left to right with 4 px gaps and are recorded in lstLegend for the
        // plot's mouse; they are not wrapped at the pane's edge.
        const QRect box(x, pane.top() + 4, fm.horizontalAdvance(ch.strLabel) + 10, fm.height() + 2);
        painter.fillRect(box, ch.color);
        painter.setPen(Qt::black);
        painter.drawText(box, Qt::AlignCenter, ch.strLabel);
        lstLegend.append({ box, v });
        x += box.width() + 4;
    }
}

void WaveRenderer::drawChannel(QPainter &painter, const QRect &pane, int p, LogTimeline &tl, int v,
    const VIEW_STATE &view, int iFillAlpha)
{
    const VIEW_CHANNEL &ch = tl.channels().at(v);
    const int iWidth = pane.width();
    // At one sample or more per pixel, each column shows its min/max envelope, from columnRanges,
    // painted straight into imgPane.
    if (view.dbPerPixel >= 1.0) {
        tl.columnRanges(v, view.dbFirst, view.dbPerPixel, iWidth, columns);
        // Rows are linear in the code: two points of the line serve every column.
        const double y0 = voltsToY(pane, p, ch.toVolts(0.0)) - pane.top();
        // Example: if code 0 falls on row 50 and code 1 on row 49.5, dbPerCode is -0.5, so code 40
        // lands on row 30.
        const double dbPerCode = voltsToY(pane, p, ch.toVolts(1.0)) - pane.top() - y0;
        paintEnvelope(
            imgPane, 0, columns, ch.color.rgb(), [=](qint32 iCode) { return y0 + dbPerCode * double(iCode); },
            iFillAlpha);
        return;
    }

    // Fewer samples than columns: the samples themselves, joined by lines.
    painter.setPen(QPen(ch.color, 1));
    // The range spans from the sample at or before the left edge to the one after the right edge,
    // clamped to the channel, so the lines reach both edges. A failed read leaves the channel
    // blank.
    const qint64 iFirst = std::max<qint64>(0, qint64(std::floor(view.dbFirst)));
    const qint64 iLast
        = std::min<qint64>(tl.sampleCount(v) - 1, qint64(std::ceil(view.dbFirst + iWidth * view.dbPerPixel)));
    if (iLast < iFirst || !tl.readCodes(v, iFirst, iLast - iFirst + 1, codes))
        return;
    QVector<QPointF> points;
    points.reserve(int(codes.size()));
    for (size_t k = 0; k < codes.size(); ++k) {
        // x is in the pane's own coordinates, since this painter draws into imgPane.
        const double x = (double(iFirst + qint64(k)) - view.dbFirst) / view.dbPerPixel;
        points.append(QPointF(x, voltsToY(pane, p, ch.toVolts(codes[k])) - pane.top()));
    }
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.drawPolyline(points.constData(), points.size());
    painter.setRenderHint(QPainter::Antialiasing, false);
    // Dots appear once samples are at least DOT_SPACING pixels apart, that is at dbPerPixel <=
    // 1/6.
    if (1.0 / view.dbPerPixel >= DOT_SPACING) {
        // One dot drawn once, then copied to every sample: hundreds of
        // antialiased ellipses cost more than the rest of the view.
        const QImage &dot = dotImage(ch.color);
        const QPointF half(dot.width() / 2.0, dot.height() / 2.0);
        for (const QPointF &pt : qAsConst(points))
            painter.drawImage((pt - half).toPoint(), dot);
    }
}

const QImage &WaveRenderer::dotImage(const QColor &color)
{
    // Cached per RGB value: an 8 x 8 transparent image with a filled circle of radius 2.2 at its
    // centre. drawChannel offsets it by half its size so the circle is centred on the sample.
    QImage &dot = mapDots[color.rgb()];
    if (dot.isNull()) {
        dot = QImage(8, 8, QImage::Format_ARGB32_Premultiplied);
        dot.fill(Qt::transparent);
        QPainter p(&dot);
        p.setRenderHint(QPainter::Antialiasing, true);
        p.setPen(QPen(color, 1));
        p.setBrush(color);
        p.drawEllipse(QPointF(4.0, 4.0), 2.2, 2.2);
    }
    return dot;
}
