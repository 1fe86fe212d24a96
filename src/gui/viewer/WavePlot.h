#pragma once

#include "core/viewer/LogTimeline.h"
#include "core/viewer/WaveRenderer.h"

#include <QColor>
#include <QPoint>
#include <QWidget>

class QMenu;
class QRubberBand;

// The plot of a viewer window: draws the time line through WaveRenderer and
// turns mouse and keys into zoom, pan and cursor moves.
// Wheel: zoom around the pointer. Left drag: pan. Shift + left drag or right
// drag: zoom to the marked span. Left click: cursor 1; Ctrl + click or right
// click: cursor 2; a cursor line can be dragged. Keys: + and - zoom, arrows
// pan, Home shows the whole recording.
// Per lane or pane: Ctrl + wheel (or the wheel over its volt axis) zooms its
// volts, Shift + wheel or a drag on the axis moves them, a double click on the
// axis fits them. A right click on the axis or a channel's label opens the
// row's menu; a label dragged onto another pane moves the channel there. A
// click on an event's mark under the plot reports the event.
class WavePlot : public QWidget
{
    Q_OBJECT

public:
    explicit WavePlot(QWidget *parent = nullptr);

    // The time line to show; null shows nothing. Not owned.
    void setTimeline(LogTimeline *pTimeline);
    WaveRenderer &renderer() { return waveRenderer; }
    const VIEW_STATE &view() const { return state; }

    void showAll();
    // Zooms by dbFactor (> 1 in) keeping the sample under column x in place.
    void zoomAt(double dbFactor, int x);
    void panColumns(double dbColumns);
    void setCursor(int k, qint64 iSample);
    // Puts sample dbSample in the middle of the plot, the zoom kept.
    void centreOn(double dbSample);
    // Colour of an event's marker, by its kind.
    static QColor eventColor(const QString &strKind);
    // Sample under widget column x.
    double sampleAt(int x) const;
    QRect plotArea() const { return WaveRenderer::plotArea(rect()); }
    // Row under widget row y (-1 outside the plot's height).
    int rowAt(int y) const;
    // Row r's volts fitted to its channels over the visible samples.
    void fitRow(int r);
    void fitAllRows();
    void zoomRow(int r, double dbFactor, int y);
    // Shows view channel v in pane p alone.
    void moveChannelToPane(int v, int p);
    // The menu of row r (channel v when a label was hit, else -1); the caller owns it.
    QMenu *rowMenu(int r, int v);
    // Entries of the window's own menu, added to the row menus (not owned).
    void setExtraMenu(QMenu *pMenu) { pExtraMenu = pMenu; }

signals:
    void sig_ViewChanged();
    // The user moved view channel v to the panes of uPanes.
    void sig_ChannelPanesChosen(int v, quint32 uPanes);
    // The user asked for the lanes (true) or the panes of the layout.
    void sig_LanesChosen(bool fLanes);
    void sig_ChannelHidden(int v);
    // The user clicked the marker of the time line's event iEvent.
    void sig_EventClicked(int iEvent);

protected:
    void paintEvent(QPaintEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    enum Drag
    {
        DRAG_NONE,
        DRAG_PAN,
        DRAG_BAND,
        DRAG_CURSOR1,
        DRAG_CURSOR2,
        DRAG_AXIS,
        DRAG_LEGEND,
    };
    void clampView();
    double minPerPixel() const;
    int cursorNear(int x) const;
    int legendAt(const QPoint &pt) const;
    bool onAxis(const QPoint &pt) const;
    void visibleSamples(qint64 *pFirst, qint64 *pEnd) const;
    double columnOf(double dbSample) const;
    // The time line's events as small marks on the time axis.
    void drawEvents(QPainter &painter) const;
    int eventAt(const QPoint &pt) const;

    LogTimeline *pTimeline = nullptr;
    WaveRenderer waveRenderer;
    VIEW_STATE state;
    Drag drag = DRAG_NONE;
    QPoint ptPress;
    double dbPressFirst = 0.0;
    int iPressRow = -1;
    int iPressLegend = -1;
    double dbPressY = 0.0;
    bool fMoved = false;
    QRubberBand *pBand = nullptr;
    QMenu *pExtraMenu = nullptr;
};
