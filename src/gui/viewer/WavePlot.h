#pragma once

#include "core/viewer/LogTimeline.h"
#include "core/viewer/WaveRenderer.h"

#include <QPoint>
#include <QWidget>

class QRubberBand;

// The plot of a viewer window: draws the time line through WaveRenderer and
// turns mouse and keys into zoom, pan and cursor moves.
// Wheel: zoom around the pointer. Left drag: pan. Shift + left drag or right
// drag: zoom to the marked span. Left click: cursor 1; Ctrl + click or right
// click: cursor 2; a cursor line can be dragged. Keys: + and - zoom, arrows
// pan, Home shows the whole recording.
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
    // Sample under widget column x.
    double sampleAt(int x) const;
    QRect plotArea() const { return WaveRenderer::plotArea(rect()); }

signals:
    void sig_ViewChanged();

protected:
    void paintEvent(QPaintEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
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
    };
    void clampView();
    double minPerPixel() const;
    int cursorNear(int x) const;

    LogTimeline *pTimeline = nullptr;
    WaveRenderer waveRenderer;
    VIEW_STATE state;
    Drag drag = DRAG_NONE;
    QPoint ptPress;
    double dbPressFirst = 0.0;
    bool fMoved = false;
    QRubberBand *pBand = nullptr;
};
