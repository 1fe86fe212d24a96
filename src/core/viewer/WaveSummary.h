#pragma once

#include "core/summary/SegmentSummary.h"
#include "core/viewer/LogSegment.h"

#include <QString>
#include <QVector>

#include <atomic>
#include <functional>

// Min/max summary of the channels of one log segment, built by reading the
// file once in pieces; the samples are never held in memory.
class WaveSummary : public SegmentSummary
{
public:
    // Small enough that a piece is still in the processor's cache when the
    // scan reads it after the copy from the file.
    static constexpr qint64 READ_PIECE = 256 << 10;
    static constexpr qint64 PARTIAL_MS = 150;

    WaveSummary() = default;
    explicit WaveSummary(SegmentSummary s)
        : SegmentSummary(std::move(s))
    {
    }

    // Reads the segment's samples of the listed channels (others stay empty).
    // fnProgress hears the part done, 0 to 1; a raised *pCancel stops the
    // build, which then returns false with an empty error text. A read failure
    // returns false with the reason.
    // fnPartial, when set, hears about every PARTIAL_MS what is summarised so far.
    bool build(const LOG_SEGMENT &seg, const QVector<int> &listChannels,
        const std::function<void(double)> &fnProgress, const std::atomic<bool> *pCancel, QString *pError,
        const std::function<void(const SegmentSummary &)> &fnPartial = nullptr);
};
