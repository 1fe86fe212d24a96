#include "core/pipeline/ReadDataThread.h"

#include "core/pipeline/LatestBlock.h"
#include "core/pipeline/LogPipeline.h"
#include "core/logfile/WAVE_DATA.h"
#include "core/instrument/VexHwCtrl.h"

namespace {
// How long the paused reader sleeps before it polls the instrument again.
constexpr int PAUSE_WAIT_MS = 10;
} // namespace

ReadDataThread::ReadDataThread(VexHwCtrl *pHw, char *pRing, qint64 llRingSize, LatestBlock *pLatest,
    const LOG_ACCESS &access, QObject *parent)
    : QThread(parent)
    , m_pHw(pHw)
    , m_pRing(pRing)
    , m_llRingSize(llRingSize)
    , m_pLatest(pLatest)
    , m_access(access)
{
    // Claimed here, not when run() begins: the writer starts a fixed delay
    // after the reader and leaves at once if it finds no reader, which would
    // leave this thread running with nobody to write or end the run.
    m_access.setStateFlag(LOG_FLAG_READER, true);
}

void ReadDataThread::run()
{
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

        // The library's poll waits a little while nothing is ready.
        const quint32 uStatus = m_pHw->pollStatus();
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
            // Ready blocks would make the poll return at once: sleep until the
            // writer has made room instead of spinning.
            a.waitPendingBytes(0, LOG_FETCH_PAUSE_BYTES, PAUSE_WAIT_MS);
            continue;
        }

        qint64 llFetched = 0;
        for (qint64 i = 0; i < llReady; ++i) {
            WAVE_DATA *pBlock = m_pHw->fetchBlock(1);
            if (!pBlock)
                break;
            ++llFetched;
            if (pBlock->listDataPtr.isEmpty() || pBlock->listDataLen.isEmpty())
                continue;
            const qint64 llLen = pBlock->listDataLen.first();
            const char *pData = reinterpret_cast<const char *>(pBlock->listDataPtr.first());
            if (llLen <= 0 || !pData)
                continue;
            if (!copyBlock(pData, llLen)) {
                // The writer failed, or the block is larger than the ring can
                // ever hold: either way the recording cannot be kept whole.
                a.setStateFlag(LOG_FLAG_WRITE_ERROR, true);
                break;
            }
            // The record goes first, so the writer never sees pending bytes
            // without a block to describe them.
            m_pLatest->store(*pBlock, llLen);
            a.addTotalBytes(llLen);
            a.addPendingBytes(llLen);
        }
        // Blocks reported ready that never arrive would otherwise turn this
        // loop into a busy one, since the poll only waits while none are ready.
        if (llReady > 0 && llFetched == 0)
            QThread::msleep(PAUSE_WAIT_MS);
    }

    a.setStateFlag(LOG_FLAG_READER, false);
    // Wake the writer at once rather than at its next timeout.
    a.addPendingBytes(0);
}

bool ReadDataThread::copyBlock(const char *pData, qint64 llLen)
{
    // The writer always leaves less than one chunk behind, so anything up to
    // the ring size minus a chunk eventually fits.
    if (llLen > m_llRingSize - LOG_WRITE_CHUNK)
        return false;
    const qint64 llRoom = m_llRingSize - llLen;
    while (!ringFits(m_access.getPendingBytes(), llLen, m_llRingSize)) {
        if (m_access.testStateFlag(LOG_FLAG_WRITE_ERROR))
            return false;
        m_access.waitPendingBytes(0, llRoom, PAUSE_WAIT_MS);
    }
    m_llWritePos = ringCopyIn(m_pRing, m_llRingSize, m_llWritePos, pData, llLen);
    return true;
}
