#pragma once

#include "core/viewer/LogTimeline.h"

#include <QHash>
#include <QImage>
#include <QRect>
#include <QVector>

#include <algorithm>
#include <cmath>
#include <vector>

class QPainter;

// What part of the time line a viewer shows, in samples.
struct VIEW_STATE
{
    double dbFirst = 0.0; // sample at the left edge of the plot
    double dbPerPixel = 1.0; // samples per pixel column
    qint64 iCursor[2] = { -1, -1 }; // sample under each time cursor; -1 = not placed
};

// Volts shown by a lane or pane, bottom to top.
struct PANE_RANGE
{
    double dbLow = -1.0;
    double dbHigh = 1.0;
};

// A channel's label box as last drawn, for the plot's mouse.
struct LEGEND_BOX
{
    QRect rect;
    int iView = 0; // view channel
};

// Draws the rows of a time line with QPainter: by default one lane per
// visible channel, each with its own volts; else the time line's panes, whose
// channels share the pane's volts. Envelope per pixel column where samples
// are dense (solid when the row holds one channel, an outline over a
// translucent fill when channels share it, so that none hides another), lines
// with dots where they are sparse, the time axis from the log's time zero
// (its first sample or its trigger), a volt axis per row and the cursors.
class WaveRenderer
{
public:
    static constexpr int AXIS_WIDTH = 72; // left of the plot: volt labels
    static constexpr int AXIS_HEIGHT = 26; // under the plot: time labels
    static constexpr int PANE_GAP = 6;
    static constexpr double DOT_SPACING = 6.0; // pixels per sample from which dots show
    static constexpr int SHARED_FILL_ALPHA = 70; // of 255: the fill under an outline
    static constexpr double SCREEN_DIVISIONS = 10.0; // recorded V/div spans ten of them

    // Lanes (one per visible channel) or the time line's panes.
    void setLanes(bool fOn) { fLanes = fOn; }
    bool lanes() const { return fLanes; }

    // Panes fit the whole recording of their visible channels; lanes go back
    // to their channel's recorded screen (V/div and offset), or fit the
    // recording when it leaves that screen.
    void fitPanes(LogTimeline &tl);
    // Panes only: the lanes keep the volts they were given or zoomed to.
    void fitPanesOnly(LogTimeline &tl);
    // Row r fitted to its channels over samples a .. b - 1.
    void fitRow(LogTimeline &tl, int r, qint64 a, qint64 b);
    // Row r's volts zoomed by dbFactor (> 1 in) around dbCentre, or moved by
    // dbFraction of its height (positive: the trace moves up).
    void zoomRow(int r, double dbFactor, double dbCentre);
    void panRow(int r, double dbFraction);

    // Which channels each row holds; called by render, and after the
    // channels' visibility or panes change.
    void layoutRows(LogTimeline &tl);
    int rowCount() const { return lstRows.size(); }
    const QVector<int> &rowChannels(int r) const { return lstRows.at(r); }
    // The volts of each row, top to bottom.
    QVector<PANE_RANGE> paneRanges() const;
    const QVector<LEGEND_BOX> &legend() const { return lstLegend; }

    // Plot area (time runs across it) inside a widget of rect.
    static QRect plotArea(const QRect &rect);
    // Row p's part of the plot area.
    QRect paneRect(const QRect &plot, int p) const;
    int paneAt(const QRect &plot, int y) const;

    void render(QPainter &painter, const QRect &rect, LogTimeline &tl, const VIEW_STATE &view);

    // Screen row of a value in row p, and back.
    double voltsToY(const QRect &pane, int p, double dbVolts) const;
    double yToVolts(const QRect &pane, int p, double y) const;

    // One vertical stroke per column, from the row of its lowest code to that
    // of its highest (yOf(code) gives the row), joined to the column before so
    // that a steep edge leaves no gap. Column x is written to image column
    // x0 + x, straight into the pixels: a painter would fill a vertical line
    // pixel by pixel. Below 255, iFillAlpha blends the stroke into what is
    // there and draws its top and bottom as lines of the full colour.
    template <class YOF>
    static void paintEnvelope(
        QImage &img, int x0, const std::vector<CODE_RANGE> &cols, QRgb uColor, YOF yOf, int iFillAlpha = 255)
    {
        const int iRows = img.height();
        const qint64 iStride = img.bytesPerLine() / qint64(sizeof(QRgb));
        QRgb *pPixels = reinterpret_cast<QRgb *>(img.bits());
        const bool fSolid = iFillAlpha >= 255;
        auto run = [&](int x, int yFrom, int yTo, bool fBlend) {
            yFrom = std::max(yFrom, 0);
            yTo = std::min(yTo, iRows - 1);
            QRgb *pCell = pPixels + qint64(yFrom) * iStride + x;
            for (int y = yFrom; y <= yTo; ++y, pCell += iStride)
                *pCell = fBlend ? blend(*pCell, uColor, iFillAlpha) : uColor;
        };
        bool fPrev = false;
        int yPrevLo = 0, yPrevHi = 0;
        for (int x = 0; x < int(cols.size()) && x0 + x < img.width(); ++x) {
            const CODE_RANGE &r = cols[size_t(x)];
            if (r.isEmpty() || x0 + x < 0) {
                fPrev = false;
                continue;
            }
            const double y1 = yOf(r.iMin), y2 = yOf(r.iMax);
            const int yOwnHi = int(std::lround(std::min(y1, y2))),
                      yOwnLo = int(std::lround(std::max(y1, y2)));
            if (fSolid) {
                int yHi = yOwnHi, yLo = yOwnLo;
                if (fPrev) {
                    yHi = std::min(yHi, yPrevLo);
                    yLo = std::max(yLo, yPrevHi);
                }
                run(x0 + x, yHi, yLo, false);
            } else {
                run(x0 + x, yOwnHi, yOwnLo, true);
                // The upper and the lower edge, each joined to the column before.
                const int yTopFrom = fPrev ? std::min(yOwnHi, yPrevHi) : yOwnHi;
                const int yTopTo = fPrev ? std::max(yOwnHi, yPrevHi) : yOwnHi;
                const int yBottomFrom = fPrev ? std::min(yOwnLo, yPrevLo) : yOwnLo;
                const int yBottomTo = fPrev ? std::max(yOwnLo, yPrevLo) : yOwnLo;
                run(x0 + x, yTopFrom, yTopTo, false);
                run(x0 + x, yBottomFrom, yBottomTo, false);
            }
            yPrevLo = yOwnLo;
            yPrevHi = yOwnHi;
            fPrev = true;
        }
    }

    static QRgb blend(QRgb uUnder, QRgb uOver, int iAlpha)
    {
        auto mix = [iAlpha](int a, int b) { return a + ((b - a) * iAlpha) / 255; };
        return qRgb(mix(qRed(uUnder), qRed(uOver)), mix(qGreen(uUnder), qGreen(uOver)),
            mix(qBlue(uUnder), qBlue(uOver)));
    }

private:
    // Clears rect except the panes' data areas, which their images cover.
    void fillAround(QPainter &painter, const QRect &rect, const QRect &plot) const;
    // Grid lines written into a pane's pixels: a painter would draw a
    // vertical line pixel by pixel through its span machinery.
    static void gridRow(QImage &img, int y, QRgb uColor);
    static void gridColumn(QImage &img, int x, QRgb uColor);
    // Draws the labels; returns the rows or columns of the grid lines.
    QVector<int> drawTimeAxis(
        QPainter &painter, const QRect &plot, const LogTimeline &tl, const VIEW_STATE &view);
    QVector<int> drawVoltAxis(QPainter &painter, const QRect &pane, int p);
    void drawLegend(QPainter &painter, const QRect &pane, int p, const LogTimeline &tl);
    // Into imgPane, whose painter is given, in the pane's own coordinates.
    void drawChannel(QPainter &painter, const QRect &pane, int p, LogTimeline &tl, int v,
        const VIEW_STATE &view, int iFillAlpha);
    // A sample's dot in color, drawn once.
    const QImage &dotImage(const QColor &color);
    // The row's volts: its lane's or its pane's.
    PANE_RANGE &rowRange(int r);
    const PANE_RANGE &rowRange(int r) const;
    PANE_RANGE recordedScreen(LogTimeline &tl, int v) const;
    // Volts of view channel v over samples a .. b - 1; false when it has none.
    static bool extent(LogTimeline &tl, int v, qint64 a, qint64 b, double *pLo, double *pHi);
    PANE_RANGE fitted(LogTimeline &tl, const QVector<int> &listViews, qint64 a, qint64 b) const;

    bool fLanes = true;
    QVector<QVector<int>> lstRows { QVector<int>() }; // view channels per row
    QVector<PANE_RANGE> lstPanes { PANE_RANGE() }; // per pane of the time line
    QVector<PANE_RANGE> lstLanes; // per view channel
    QVector<bool> lstLaneSet; // whether the lane's volts were given yet
    PANE_RANGE emptyRange;
    QVector<LEGEND_BOX> lstLegend;
    QImage imgPane;
    QHash<QRgb, QImage> mapDots;
    std::vector<CODE_RANGE> columns;
    std::vector<qint32> codes;
};
