#pragma once

#include "core/pipeline/InstrumentStream.h"
#include "core/pipeline/LogStatus.h"
#include "core/pipeline/RunHandOver.h"

#include <QThread>

#include <utility>
#include <vector>

class VexHwCtrl;
class EventWatch;
class LiveTap;
class SegmentSummaryRecorder;
struct WAVE_DATA;

// Reader of a logging run: sleeps in the instrument library's wait for ready
// blocks and copies every fetched block into the rings, each stream's buffer
// into that stream's ring. It is the only thread that talks to the library
// during a run.
class ReadDataThread : public QThread
{
    Q_OBJECT

public:
    ~ReadDataThread() override;
    // Sets the reader bit; run() clears it when the reader leaves.
    ReadDataThread(VexHwCtrl *pHw, const InstrumentStreams &streams, const LOG_ACCESS &access,
        QObject *parent = nullptr);

    // The live view's feed, offered every copied block; none by default.
    void setLiveTap(LiveTap *pTap) { m_pTap = pTap; }
    void setSummaryRecorder(SegmentSummaryRecorder *p) { m_pSummaries = p; }
    // The run's status: its limits cut the last block, and the reader counts
    // the samples kept there. None by default (no limits).
    void setStatus(LOG_STATUS *pStatus) { m_pStatus = pStatus; }
    // Start conditions and alarms; none by default.
    void setEventWatch(EventWatch *pWatch) { m_pWatch = pWatch; }

protected:
    void run() override;

private:
    RunHandOver m_handOver;
    // Copies one block into the rings (waiting for room if the writer is far
    // behind); false when it can never fit or memory ran out. *pllBytes gets
    // the bytes copied.
    bool copyBlock(const WAVE_DATA &block, qint64 llKeep, qint64 *pllBytes);
    // The part of a block a stream logs: its buffer, cut to llKeep samples (-1: whole).
    const quint8 *streamPart(
        const WAVE_DATA &block, const INSTRUMENT_STREAM &stream, qint64 llKeep, qint64 *pllLen) const;
    // Samples of the block to keep within the run's limits (-1: all); ends
    // the run once a limit is reached.
    qint64 keepWithinLimits(const WAVE_DATA &block);

    VexHwCtrl *m_pHw;
    std::vector<INSTRUMENT_STREAM *> m_streams;
    LiveTap *m_pTap = nullptr;
    SegmentSummaryRecorder *m_pSummaries = nullptr;
    std::vector<std::pair<const quint8 *, qint64>> m_parts; // each stream's part of a block
    LOG_STATUS *m_pStatus = nullptr;
    EventWatch *m_pWatch = nullptr;
    LOG_ACCESS m_access;
};
