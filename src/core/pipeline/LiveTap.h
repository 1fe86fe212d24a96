#pragma once

#include "core/logfile/SampleDecoder.h"
#include "core/logfile/WAVE_DATA.h"

#include <QVector>

#include <atomic>
#include <deque>
#include <mutex>
#include <vector>

// What a strip chart shows of the last seconds of a run: per recorded
// channel its min/max points, oldest first, one point per dbPointSeconds.
struct LIVE_SNAPSHOT
{
    double dbPointSeconds = 0.0;
    QVector<int> listChannels; // channel index of each row
    QVector<double> listScale, listOffset; // microvolts per code and offset, as the export
    QVector<std::vector<CODE_RANGE>> points;
    qint64 iSerial = 0; // grows with every point added, so a chart sees when nothing came
};

// Feed of the live view during a run. The reader offers every block it has
// copied into the ring; the tap reduces it to min/max points (about 2000 per
// second) and keeps the last minute. The reader never waits here: when the
// view happens to hold the lock, the points wait in the reader's own queue
// for the next block.
class LiveTap
{
public:
    static constexpr double POINTS_PER_SECOND = 2000.0;
    static constexpr double SECONDS_KEPT = 60.0;

    // Back to empty, for a new run.
    void reset();

    // Off, blocks are not looked at (no view is shown); off until a view turns it on.
    void setEnabled(bool fOn) { fEnabled.store(fOn, std::memory_order_relaxed); }
    bool isEnabled() const { return fEnabled.load(std::memory_order_relaxed); }

    // Reader thread: a fetched block with its buffers, one per instrument.
    void feed(const WAVE_DATA &block);

    // GUI thread: the points of the last dbSeconds. False while none came.
    bool snapshot(double dbSeconds, LIVE_SNAPSHOT &out) const;

private:
    struct CHANNEL
    {
        int iChannel = 0;
        double dbScale = 0.0, dbOffset = 0.0;
        CODE_RANGE open; // point being filled
        qint64 iOpenCount = 0;
        std::vector<CODE_RANGE> pending; // complete points not yet shared
    };
    void startLayout(const WAVE_DATA &block);

    std::atomic<bool> fEnabled { false };

    // Reader's own state.
    QVector<CHANNEL> lstChannels;
    QList<qint32> listTypes;
    qint64 iRate = 0;
    qint64 iPerPoint = 1;

    // Shared with the view, under the lock.
    mutable std::mutex mtx;
    LIVE_SNAPSHOT shared;
    std::vector<std::deque<CODE_RANGE>> ring;
};
