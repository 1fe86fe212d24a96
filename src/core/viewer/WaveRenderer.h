#pragma once

#include "core/viewer/LogTimeline.h"

#include <QRect>
#include <QVector>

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

private:
    void drawTimeAxis(QPainter &painter, const QRect &plot, const LogTimeline &tl, const VIEW_STATE &view);
    void drawPaneFrame(QPainter &painter, const QRect &pane, int p);
    void drawChannel(
        QPainter &painter, const QRect &pane, int p, LogTimeline &tl, int v, const VIEW_STATE &view);

    QVector<PANE_RANGE> lstPanes { PANE_RANGE() };
    std::vector<CODE_RANGE> columns;
    std::vector<qint32> codes;
};
