#pragma once

#include "core/viewer/WaveFft.h"

#include <QColor>
#include <QVector>
#include <QWidget>

// Magnitude in dBV against frequency, linear from 0 to half the sample rate,
// with the strongest peaks numbered and a cursor that a click or a drag
// places on the strongest bin near the pointer.
class FftPlot : public QWidget
{
    Q_OBJECT

public:
    explicit FftPlot(QWidget *parent = nullptr);

    void setData(const SPECTRUM &spectrum, const QVector<SPECTRUM_PEAK> &peaks, const QColor &color);
    void clear();
    bool hasData() const { return !data.dbV.empty(); }
    // Places the cursor on bin k (clipped); -1 removes it.
    void setCursorBin(qint64 k);
    qint64 cursorBin() const { return iCursor; }
    QRect plotArea() const;
    // Pixel column of a frequency, and the frequency of a column.
    double xOf(double dbHz) const;
    double hzAt(double x) const;

signals:
    // The cursor's frequency and level; a negative frequency when it is removed.
    void sig_CursorMoved(double dbHz, double dbDbV);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;

private:
    void placeCursorAt(int x);
    double yOf(double dbDbV) const;
    void drawAxes(QPainter &painter, const QRect &area) const;
    void drawTrace(QPainter &painter, const QRect &area) const;

    SPECTRUM data;
    QVector<SPECTRUM_PEAK> listPeaks;
    QColor traceColor;
    double dbTop = 0.0, dbBottom = -120.0; // dBV at the top and bottom of the area
    qint64 iCursor = -1;
};
