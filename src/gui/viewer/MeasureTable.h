#pragma once

#include "core/viewer/MeasureJob.h"
#include "core/viewer/WaveRenderer.h"
#include "gui/viewer/WorkerJob.h"

#include <QTableWidget>

#include <memory>

class QMenu;
class QTimer;
template <typename T> class QFutureWatcher;

// The statistics table of a viewer window: per visible channel the values at
// the cursors and the measurements of a range, in the columns the user
// chose (remembered in the settings). Minimum to peak-to-peak come at once
// from the summary; the edge and timing columns from a pass over the
// samples on a worker thread, started shortly after the range stops moving.
class MeasureTable : public QTableWidget
{
    Q_OBJECT

public:
    enum Column
    {
        COL_CHANNEL,
        COL_CURSOR1,
        COL_CURSOR2,
        COL_MIN,
        COL_MAX,
        COL_MEAN,
        COL_RMS,
        COL_PP,
        COL_FREQUENCY,
        COL_PERIOD,
        COL_DUTY,
        COL_RISE,
        COL_FALL,
        COL_EDGES,
        COL_COUNT
    };
    static constexpr int SETTLE_MS = 150; // from the last change of the range to the pass

    explicit MeasureTable(QWidget *parent = nullptr);
    ~MeasureTable() override;

    // Fills the rows for samples a .. b - 1 of the time line (not owned; null
    // empties the table) and schedules the pass over the samples.
    void showRange(LogTimeline *pTimeline, const VIEW_STATE &view, qint64 a, qint64 b);
    void setLevels(const MEASURE_LEVELS &levels);
    const MEASURE_LEVELS &levels() const { return measureLevels; }

    // Checkable entries of the columns; they show and hide them and remember the choice.
    QMenu *columnMenu() { return pColumnMenu; }
    // Whether a pass over the samples is pending or running.
    bool isMeasuring() const;

private:
    void chooseColumn(int iColumn, bool fShown);
    void startPass();
    void on_PassFinished(const MEASURE_JOB &job);
    void cancelPass();
    QTableWidgetItem *cell(int r, int c, const QString &strText);
    void fitHeight();

    LogTimeline *pTimeline = nullptr;
    QVector<int> listRows; // view channel of each row
    QVector<RANGE_STATS> listStats;
    qint64 iFirst = 0, iEnd = 0;
    MEASURE_LEVELS measureLevels;
    QMenu *pColumnMenu = nullptr;
    QTimer *pSettle = nullptr;
    WorkerJob<MEASURE_JOB> pass { this };
};
