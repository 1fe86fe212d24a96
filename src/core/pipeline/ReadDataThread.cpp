#include "core/pipeline/ReadDataThread.h"

#include "core/instrument/VexHwCtrl.h"
#include "core/logfile/FrameFormat.h"
#include "core/logfile/WAVE_DATA.h"
#include "core/pipeline/EventWatch.h"
#include "core/pipeline/LatestBlock.h"
#include "core/pipeline/LiveTap.h"
#include "core/pipeline/LogPipeline.h"
#include "core/pipeline/SegmentSummaryRecorder.h"

#include <QScopeGuard>

namespace {
// How long the reader sleeps in the library's wait for ready blocks, and the
// paused reader in the wait for room, before it looks at the run's state again.
constexpr int READY_WAIT_MS = 20;
constexpr int PAUSE_WAIT_MS = 10;
} // namespace

ReadDataThread::ReadDataThread(
    VexHwCtrl *pHw, const InstrumentStreams &streams, const LOG_ACCESS &access, QObject *parent)
    : QThread(parent)
    , m_pHw(pHw)
    , m_access(access)
{
    for (const auto &pStream : streams)
        m_streams.push_back(pStream.get());
    // Claimed here, not when run() begins: the writer starts a fixed delay
    // after the reader and leaves at once if it finds no reader, which would
    // leave this thread running with nobody to write or end the run.
    m_access.setStateFlag(LOG_FLAG_READER, true);
}

ReadDataThread::~ReadDataThread()
{
    m_handOver.take();
}

void ReadDataThread::run()
{
    const auto handOver = qScopeGuard([this] { m_handOver.done(); });
    const LOG_ACCESS &a = m_access;
    const bool fSkipDrain = m_pHw->skipDrainOnStop();
    bool fStopped = false;

    for (;;) {
        if (a.testStateFlag(LOG_FLAG_WRITE_ERROR))
            a.setStateFlag(LOG_FLAG_RUN, false);
        const bool fRunning = a.testStateFlag(LOG_FLAG_RUN) != 0;
        const bool fDeviceStop = a.testStateFlag(LOG_FLAG_DEVICE_STOP) != 0;
        const bool fWriteError = a.testStateFlag(LOG_FLAG_WRITE_ERROR) != 0;
        if (!fStopped && (fDeviceStop || !fRunning || fWriteError)) {
            m_pHw->stopAcquisition();
            fStopped = true;
        }

        // Sleeps until a block is ready, the device stops or the wait ends.
        const quint32 uStatus = m_pHw->waitForBlocks(READY_WAIT_MS);
        const qint64 llReady = uStatus & HW_STATUS_BLOCKS_MASK;
        a.setDeviceBlocks(llReady);
        // After a write error nothing more reaches the disk: leave the
        // instrument's ready blocks where they are.
        if (readerMayLeave(fRunning, llReady, fSkipDrain || fWriteError))
            break;
        if (uStatus & HW_STATUS_STOPPED) {
            a.setStateFlag(LOG_FLAG_DEVICE_STOP, true);
            a.setStateFlag(LOG_FLAG_RUN, false);
        }

        if (!ringFetchAllowed(a.getPendingBytes())) {
            // Ready blocks would end the library's wait at once: sleep until
            // the writer has made room instead of spinning.
            a.waitPendingBytes(0, LOG_FETCH_PAUSE_BYTES, PAUSE_WAIT_MS);
            continue;
        }

        qint64 llFetched = 0;
        for (qint64 i = 0; i < llReady; ++i) {
            WAVE_DATA *pFetched = m_pHw->fetchBlock(1);
            if (!pFetched)
                break;
            ++llFetched;
            // While the run waits for its start, blocks only reach the live view.
            const WAVE_DATA *pBlock = m_pWatch ? m_pWatch->pass(*pFetched) : pFetched;
            if (m_pWatch && m_pStatus && m_pStatus->fWaiting && !m_pWatch->waiting()) {
                m_pStatus->llStartSample = m_pWatch->startSample();
                m_pStatus->llStartedMs = m_pWatch->startMs();
                m_pStatus->fWaiting = false;
            }
            if (!pBlock) {
                if (m_pTap)
                    m_pTap->feed(*pFetched);
                continue;
            }
            qint64 llBytes = 0;
            // Alarms first: a stop after the first one may end the run in this block.
            if (m_pWatch)
                m_pWatch->scan(*pBlock);
            const qint64 llKeep = keepWithinLimits(*pBlock);
            if (!copyBlock(*pBlock, llKeep, &llBytes)) {
                // The writer failed, memory ran out, or the block is larger
                // than the ring can ever hold: either way the recording
                // cannot be kept whole.
                a.setStateFlag(LOG_FLAG_WRITE_ERROR, true);
                break;
            }
            if (m_pWatch)
                m_pWatch->commit(llKeep);
            if (llBytes == 0)
                continue;
            // The records go first, so the writer never sees pending bytes
            // without a block to describe them.
            m_parts.clear();
            for (INSTRUMENT_STREAM *pStream : m_streams) {
                qint64 llLen = 0;
                const quint8 *pPart = streamPart(*pBlock, *pStream, llKeep, &llLen);
                if (pPart)
                    pStream->latest.store(*pBlock, llLen, pStream->iFirstChannel, pStream->iChannels);
                pStream->ring.publish();
                m_parts.emplace_back(pPart, llLen);
            }
            if (m_pTap)
                m_pTap->feed(*pFetched);
            if (m_pSummaries)
                m_pSummaries->feed(m_parts);
            a.addTotalBytes(llBytes);
            a.addPendingBytes(llBytes);
        }
        // Blocks reported ready that never arrive would otherwise turn this
        // loop into a busy one, since the wait ends at once while some are ready.
        if (llReady > 0 && llFetched == 0)
            QThread::msleep(PAUSE_WAIT_MS);
    }

    a.setStateFlag(LOG_FLAG_READER, false);
    // Wake the writer at once rather than at its next timeout.
    a.addPendingBytes(0);
}

const quint8 *ReadDataThread::streamPart(
    const WAVE_DATA &block, const INSTRUMENT_STREAM &stream, qint64 llKeep, qint64 *pllLen) const
{
    const quint8 *pData = block.buffer(stream.iDevice, pllLen);
    if (pData && llKeep >= 0) {
        const QList<qint32> lstTypes = stream.iChannels < 0
            ? block.listChannelType
            : block.listChannelType.mid(stream.iFirstChannel, stream.iChannels);
        *pllLen = qMin(*pllLen, segmentBytes(llKeep, FrameFormat::sharedFrameBits(lstTypes)));
    }
    return pData;
}

qint64 ReadDataThread::keepWithinLimits(const WAVE_DATA &block)
{
    if (!m_pStatus || m_streams.empty())
        return -1;
    LOG_STATUS &s = *m_pStatus;
    QList<int> lstFrameBits;
    for (const INSTRUMENT_STREAM *pStream : m_streams) {
        const QList<qint32> lstTypes = pStream->iChannels < 0
            ? block.listChannelType
            : block.listChannelType.mid(pStream->iFirstChannel, pStream->iChannels);
        lstFrameBits << FrameFormat::sharedFrameBits(lstTypes);
    }
    // Samples of the block, from the first stream that has a buffer in it.
    qint64 llBlock = -1;
    for (size_t i = 0; i < m_streams.size() && llBlock < 0; ++i) {
        qint64 llLen = 0;
        if (block.buffer(m_streams[i]->iDevice, &llLen) && lstFrameBits[int(i)] > 0)
            llBlock = llLen * 8 / lstFrameBits[int(i)];
    }
    if (llBlock < 0)
        return -1; // no frames to count: kept whole, the clock decides
    if (block.iSampleRate > 0)
        s.llRecordedRate = block.iSampleRate;
    const qint64 llDone = s.llRecordedSamples.load();
    const qint64 llTimeMax = block.iSampleRate > 0 && s.iTimeLimit > 0
        ? qMax<qint64>(1, samplesInTime(s.iTimeLimit, block.iSampleRate))
        : 0;
    const qint64 llAlarmMax = m_pWatch ? m_pWatch->alarmStopSamples() : 0;
    const bool fAlarmFirst = llAlarmMax > 0 && (llTimeMax == 0 || llAlarmMax < llTimeMax);
    const qint64 llMaxSamples = fAlarmFirst ? llAlarmMax : llTimeMax;
    const qint64 llKeep = samplesToKeep(llBlock, llDone, llMaxSamples, s.iSizeLimit, lstFrameBits);
    s.llRecordedSamples = llDone + llKeep;
    // Once not one more sample fits, the run has reached its limit.
    if (samplesToKeep(2, llDone + llKeep, llMaxSamples, s.iSizeLimit, lstFrameBits) == 0
        && (llMaxSamples > 0 || s.iSizeLimit > 0) && m_access.testStateFlag(LOG_FLAG_RUN)) {
        const bool fTime = llMaxSamples > 0 && llDone + llKeep >= llMaxSamples;
        m_access.setStateFlag(!fTime ? LOG_FLAG_SIZE_LIMIT
                : fAlarmFirst        ? LOG_FLAG_ALARM_STOP
                                     : LOG_FLAG_TIME_LIMIT,
            true);
        m_access.setStateFlag(LOG_FLAG_RUN, false);
    }
    return llKeep;
}

bool ReadDataThread::copyBlock(const WAVE_DATA &block, qint64 llKeep, qint64 *pllBytes)
{
    qint64 llLen = 0;
    for (const INSTRUMENT_STREAM *pStream : m_streams) {
        qint64 llPart = 0;
        if (streamPart(block, *pStream, llKeep, &llPart))
            llLen += llPart;
    }
    *pllBytes = llLen;
    if (llLen == 0)
        return true;
    // The writer always leaves less than one chunk per stream behind, so
    // anything up to the ring size minus that eventually fits.
    if (llLen > LOG_RING_BYTES - qint64(m_streams.size()) * LOG_WRITE_CHUNK)
        return false;
    const qint64 llRoom = LOG_RING_BYTES - llLen;
    while (!ringFits(m_access.getPendingBytes(), llLen, LOG_RING_BYTES)) {
        if (m_access.testStateFlag(LOG_FLAG_WRITE_ERROR))
            return false;
        m_access.waitPendingBytes(0, llRoom, PAUSE_WAIT_MS);
    }
    for (INSTRUMENT_STREAM *pStream : m_streams) {
        qint64 llPart = 0;
        const quint8 *pData = streamPart(block, *pStream, llKeep, &llPart);
        if (pData && !pStream->ring.copyIn(reinterpret_cast<const char *>(pData), llPart))
            return false;
    }
    return true;
}
