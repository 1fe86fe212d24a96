#pragma once

#include "core/viewer/LogTimeline.h"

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

// Volts shown by a pane, bottom to top.
struct PANE_RANGE
{
    double dbLow = -1.0;
    double dbHigh = 1.0;
};

// Draws the panes of a time line with QPainter: envelope per pixel column
// where samples are dense, lines with dots where they are sparse, the time
// axis from the start of the recording, a volt axis per pane and the cursors.
class WaveRenderer
{
public:
    static constexpr int AXIS_WIDTH = 72; // left of the plot: volt labels
    static constexpr int AXIS_HEIGHT = 26; // under the plot: time labels
    static constexpr int PANE_GAP = 6;
    static constexpr double DOT_SPACING = 6.0; // pixels per sample from which dots show

    // Fits each pane's volts to the whole recording of its visible channels.
    void fitPanes(LogTimeline &tl);
    const QVector<PANE_RANGE> &paneRanges() const { return lstPanes; }

    // Plot area (time runs across it) inside a widget of rect.
    static QRect plotArea(const QRect &rect);
    // Pane p's part of the plot area.
    QRect paneRect(const QRect &plot, int p) const;
    int paneAt(const QRect &plot, int y) const;

    void render(QPainter &painter, const QRect &rect, LogTimeline &tl, const VIEW_STATE &view);

    // Screen row of a value in pane p.
    double voltsToY(const QRect &pane, int p, double dbVolts) const;

    // One vertical stroke per column, from the row of its lowest code to that
    // of its highest (yOf(code) gives the row), joined to the column before so
    // that a steep edge leaves no gap. Column x is written to image column
    // x0 + x, straight into the pixels: a painter would fill a vertical line
    // pixel by pixel.
    template <class YOF>
    static void paintEnvelope(QImage &img, int x0, const std::vector<CODE_RANGE> &cols, QRgb uColor, YOF yOf)
    {
        const int iRows = img.height();
        const qint64 iStride = img.bytesPerLine() / qint64(sizeof(QRgb));
        QRgb *pPixels = reinterpret_cast<QRgb *>(img.bits());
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
            int yHi = yOwnHi, yLo = yOwnLo;
            if (fPrev) {
                yHi = std::min(yHi, yPrevLo);
                yLo = std::max(yLo, yPrevHi);
            }
            yPrevLo = yOwnLo;
            yPrevHi = yOwnHi;
            fPrev = true;
            yHi = std::max(yHi, 0);
            yLo = std::min(yLo, iRows - 1);
            QRgb *pCell = pPixels + qint64(yHi) * iStride + x0 + x;
            for (int y = yHi; y <= yLo; ++y, pCell += iStride)
                *pCell = uColor;
        }
    }

private:
    // Draws the labels; returns the rows or columns of the grid lines.
    QVector<int> drawTimeAxis(
        QPainter &painter, const QRect &plot, const LogTimeline &tl, const VIEW_STATE &view);
    QVector<int> drawVoltAxis(QPainter &painter, const QRect &pane, int p);
    // Into imgPane, whose painter is given, in the pane's own coordinates.
    void drawChannel(
        QPainter &painter, const QRect &pane, int p, LogTimeline &tl, int v, const VIEW_STATE &view);
    void drawEnvelope(const QRect &pane, int p, const VIEW_CHANNEL &ch);

    QVector<PANE_RANGE> lstPanes { PANE_RANGE() };
    QImage imgPane;
    std::vector<CODE_RANGE> columns;
    std::vector<qint32> codes;
};
