#pragma once

#include "core/pipeline/LiveTap.h"

#include <QImage>
#include <QStringList>
#include <QWidget>

class QTimer;

// Strip chart of the last seconds of a run: every recorded channel in a lane
// of its own, fitted to its volts, as a min/max trace per pixel column,
// newest on the right. It takes the tap's
// points ten times a second and redraws only when new ones came; a slow
// redraw skips frames, the log never misses a sample for it.
class LiveStripChart : public QWidget
{
    Q_OBJECT

public:
    static constexpr int REFRESH_MS = 100;

    explicit LiveStripChart(QWidget *parent = nullptr);

    // The feed to show (not owned) and the channel labels by channel index.
    void setTap(LiveTap *pTap, const QStringList &slLabels);
    // Seconds shown across the chart.
    void setWindowSeconds(double dbSeconds);
    double windowSeconds() const { return dbWindow; }
    // Frames drawn so far.
    qint64 frameCount() const { return iFrames; }
    const LIVE_SNAPSHOT &lastSnapshot() const { return snap; }

    QSize sizeHint() const override { return QSize(600, 220); }

public slots:
    void on_Refresh();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    LiveTap *pTap = nullptr;
    QStringList slLabels;
    QTimer *pTimer = nullptr;
    double dbWindow = 10.0;
    LIVE_SNAPSHOT snap;
    QImage imgPlot;
    qint64 iShownSerial = -1;
    qint64 iFrames = 0;
};
