#pragma once

#include "core/pipeline/InstrumentStream.h"
#include "core/summary/SegmentSummary.h"
#include "core/summary/SummaryBuilder.h"

#include <QString>

#include <deque>
#include <mutex>
#include <utility>
#include <vector>

// Summaries of a run's segments, built from the blocks as the reader passes
// them and stored in the summary cache as each segment file is finished, so
// that the viewer opens a recorded log without reading it. The reader and
// the writer report independently; a segment's summary is stored once both
// have, and only when they agree on its length.
class SegmentSummaryRecorder
{
public:
    // A new run of these streams, with segments of at most llSegmentLimit bytes.
    void reset(const std::vector<INSTRUMENT_STREAM *> &streams, qint64 llSegmentLimit);

    // Reader: the bytes each stream got of a block (null where none), in
    // stream order, after the streams' records were stored.
    void feed(const std::vector<std::pair<const quint8 *, qint64>> &parts);

    // Writer: the next segment of stream iStream is finished as strLog with
    // llBytes sample bytes.
    void segmentWritten(int iStream, const QString &strLog, qint64 llBytes);

private:
    struct DONE
    {
        SegmentSummary summary;
        qint64 llBytes = 0;
    };
    struct WRITTEN
    {
        QString strLog;
        qint64 llBytes = 0;
    };
    struct STREAM
    {
        INSTRUMENT_STREAM *pStream = nullptr;
        qint64 llTarget = 0; // bytes of a whole segment
        bool fOff = false; // a layout that cannot be summarised as it comes
        SummaryBuilder builder;
        std::deque<DONE> done;
        std::deque<WRITTEN> written;
    };
    bool startSegment(STREAM &s);
    void computeTargets();
    // Pairs what both sides finished; the pairs to store.
    void match(STREAM &s, std::vector<std::pair<WRITTEN, SegmentSummary>> &ready);

    std::mutex m_mtx;
    std::vector<STREAM> m_streams;
    qint64 m_llLimit = 0;
    bool m_fTargets = false;
};
