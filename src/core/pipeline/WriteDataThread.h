#pragma once

#include "core/logfile/WAVE_DATA.h"
#include "core/pipeline/InstrumentStream.h"
#include "core/pipeline/LogPipeline.h"
#include "core/pipeline/LogStatus.h"
#include "core/pipeline/RunHandOver.h"

#include <QString>
#include <QThread>

#include <cstdio>
#include <deque>
#include <memory>
#include <vector>

class LogJournal;
class SegmentSummaryRecorder;
class SegmentWriter;
class VexFileHandler;

// Writer of a logging run: drains every stream's ring into segment files. A
// segment is created as "<base>_<time><tag>_<n>.tmp" once a block is known,
// gets the samples appended in whole multiples of the write chunk, and is
// finalised and renamed to ".LOG" when it reaches its end or the run ends.
// A segment ends on a whole frame at the segment limit; the streams of a
// stack end theirs on the same sample and roll over together, with one time
// stamp.
// Durability: segments are created exclusively and locked while written;
// samples wait at most LOG_FLUSH_AGE_MS in the rings from their arrival, reach
// the disk at least every LOG_SYNC_MS, and a segment is synced before its
// rename. Each segment's journal records what the last sync made durable.
// The samples go through a SegmentWriter (past the page cache where the file
// system allows it); between passes nothing stays staged in it.
class WriteDataThread : public QThread
{
    Q_OBJECT

public:
    WriteDataThread(LOG_STATUS *pStatus, const InstrumentStreams &streams, qint64 llSegmentLimit,
        SegmentWriteFn fnWrite, const LOG_ACCESS &access, QObject *parent = nullptr);
    ~WriteDataThread() override;

    // Hears of every segment finished under its final name.
    void setSummaryRecorder(SegmentSummaryRecorder *p) { m_pSummaries = p; }

protected:
    void run() override;

private:
    RunHandOver m_handOver;
    // The open segment of one stream.
    struct SEGMENT
    {
        INSTRUMENT_STREAM *pStream = nullptr;
        std::FILE *pFile = nullptr;
        std::shared_ptr<SegmentWriter> pWriter; // appends the samples to pFile
        QString strPath;
        WAVE_DATA block; // descriptor of the open segment
        qint64 llBytes = 0; // sample bytes handed to the open segment
        qint64 llTarget = 0; // sample bytes at which it ends
        qint64 llDataStart = 0; // file offset of the first sample byte
        qint64 llWriteBackFrom = 0; // file offset up to which write-back was started
        std::shared_ptr<LogJournal> pJournal;
        // When the writer first saw the ring's published bytes reach llEnd,
        // oldest first: the age of the oldest byte still waiting.
        struct SEEN
        {
            qint64 llEnd;
            qint64 llMs;
        };
        std::deque<SEEN> seen;
    };

    bool blocksKnown() const;
    bool openSegments();
    bool createSegmentFiles(const QString &strTime);
    void keepDurable(bool fForce);
    void checkSegmentsInPlace(bool fNow);
    QString renameSegment(const SEGMENT &seg);
    void saveLostSegment(SEGMENT &seg);
    // One write per stream; false on a failed write. *pfWrote tells whether
    // anything was written. fFinal: every pending byte, not only whole
    // chunks; fDue: the bytes are due for the flush bound and must not wait
    // for the device.
    bool writePass(bool fFinal, bool fDue, bool *pfWrote);
    bool segmentsFull(bool fFinal) const;
    bool closeSegments(bool fWriteFailed);
    bool closeSegment(SEGMENT &seg, bool fWriteFailed);
    qint64 pendingOfStreams() const;
    void noteArrivals();
    // Milliseconds the oldest waiting byte has been seen waiting; -1 when none waits.
    qint64 oldestWaitMs();
    void fail();

    LOG_STATUS *m_pStatus;
    std::vector<SEGMENT> m_segments;
    qint64 m_llSegmentLimit;
    SegmentWriteFn m_fnWrite;
    LOG_ACCESS m_access;
    std::unique_ptr<VexFileHandler> m_pFileHandler;

    int m_iSegment = 0;
    bool m_fOpen = false;
    bool m_fLost = false; // the open segments lost their names (folder deleted)
    SegmentSummaryRecorder *m_pSummaries = nullptr;
    qint64 m_llLastSyncMs = 0;
    qint64 m_llLastCheckMs = 0;
};
