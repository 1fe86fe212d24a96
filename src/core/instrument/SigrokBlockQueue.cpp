/*
 * Converts float voltage samples from the session thread into frame-interleaved little-endian
 * 16-bit codes and hands them to the reader in fixed-size blocks. push fills open blocks for each
 * recorded channel independently, publishFilled moves a block to the ready queue once every
 * channel has passed its end, and finish flushes the remaining whole frames as a shorter last
 * block. The reader waits, polls and fetches under m_mutex. fetchBlock returns the previously
 * fetched block to the free list that takeFreeBlock reuses. configure must run before any push.
 */
#include "core/instrument/SigrokBlockQueue.h"

#include "core/instrument/InstrumentBackend.h"
#include "core/logfile/FrameFormat.h"

#include <QtEndian>

#include <algorithm>
#include <chrono>
#include <cmath>

namespace {

constexpr int MID_CODE = 32768;
constexpr int TOP_STEPS = 32767; // steps from mid scale to either end of the range
// Blocks hold 10 ms of samples, at least min(rate, 256) and at most this many.
constexpr qint64 MAX_BLOCK_SAMPLES = 1 << 20;

} // namespace

// Aims at 10 ms per block, bounded below by min(rate, 256) and above by 1<<20, then rounds up to
// even: 48000 Hz gives 480, 1 Hz gives 2, 1e9 Hz gives 1048576.
int SigrokBlockQueue::samplesPerBlock(qint64 llSampleRate)
{
    const qint64 llRate = qMax<qint64>(1, llSampleRate);
    qint64 n = qMax(llRate / 100, qMin<qint64>(llRate, 256));
    n = qMin(n, MAX_BLOCK_SAMPLES);
    return int((n + 1) & ~qint64(1));
}

CHANNEL_CAL SigrokBlockQueue::channelCal(const SIGROK_RANGE &range)
{
    // a carries the mid-scale code, b the volts there and c the volts per code step; a ±10 V
    // window gives c = 10/32767.
    CHANNEL_CAL cal;
    cal.a = MID_CODE;
    cal.b = range.dbCentre;
    cal.c = range.dbHalfSpan / TOP_STEPS;
    cal.d = 0.0;
    cal.e = 1.0;
    return cal;
}

quint16 SigrokBlockQueue::toCode(float flVolts, double dbCentre, double dbInvStep, bool *pfClipped)
{
    // Accepts x in [-32768.5, 32767.5): with centre 0 and half span 10, +10 V gives x = 32767 and
    // code 65535, and -10 V gives code 1.
    const double x = (double(flVolts) - dbCentre) * dbInvStep;
    // Written so that NaN takes the clipped path too.
    if (x >= -MID_CODE - 0.5 && x < TOP_STEPS + 0.5) {
        *pfClipped = false;
        // Non-negative here, so truncation rounds; cheaper than a rounding call per sample.
        return quint16(qMin(int(x + (MID_CODE + 0.5)), 65535));
    }
    *pfClipped = true;
    // Above the range saturates at 65535 and below at 0; NaN fails both tests and lands on mid
    // scale.
    return x >= 0.0 ? quint16(65535) : x < 0.0 ? quint16(0) : quint16(MID_CODE);
}

bool SigrokBlockQueue::configure(int iDeviceChannels, const QList<int> &lstRecorded,
    const QList<SIGROK_RANGE> &lstRanges, qint64 llSampleRate, int iMaxBlocks)
{
    const int n = lstRecorded.size();
    if (n < 1 || n > MAX_FRAME_CHANNELS || lstRanges.size() != n || llSampleRate <= 0 || iMaxBlocks < 1)
        return false;
    for (int k = 0; k < n; ++k) {
        // Recorded channels must exist on the device and be strictly ascending, and each half span
        // must be positive (NaN fails too), because its inverse becomes the per-step scale.
        if (lstRecorded[k] < 0 || lstRecorded[k] >= iDeviceChannels
            || (k > 0 && lstRecorded[k] <= lstRecorded[k - 1]) || !(lstRanges[k].dbHalfSpan > 0.0))
            return false;
    }

    std::lock_guard<std::mutex> lock(m_mutex);
    m_iChannels = n;
    m_llBlockSamples = samplesPerBlock(llSampleRate);
    m_llBlockBytes = m_llBlockSamples * n * 2;
    m_iMaxBlocks = iMaxBlocks;
    m_centre.assign(size_t(n), 0.0);
    m_invStep.assign(size_t(n), 0.0);
    for (int k = 0; k < n; ++k) {
        m_centre[size_t(k)] = lstRanges[k].dbCentre;
        m_invStep[size_t(k)] = TOP_STEPS / lstRanges[k].dbHalfSpan;
    }
    // The free list is cleared too, because blocks sized for the previous run would otherwise come
    // back from takeFreeBlock.
    m_written.assign(size_t(n), 0);
    m_open.clear();
    m_llOpenFirst = 0;
    m_ready.clear();
    m_free.clear();
    m_current.reset();
    m_fEnded = false;
    m_fStopRequested = false;
    m_llCause = HW_STOP_NONE;
    m_llClipped = 0;

    // One record for every block of the run, as a single instrument delivers it.
    m_wave = WAVE_DATA();
    m_wave.uFlags = WAVE_FLAG_ROLL;
    m_wave.iRecordLength = m_llBlockSamples;
    m_wave.iSampleRate = llSampleRate;
    m_wave.iAuxRate = llSampleRate;
    // Block duration in units of 1e-12 s, at least 1: 480 samples at 48000 Hz give 1e10.
    m_wave.iRecordSpan = qMax<qint64>(1, qint64(double(m_llBlockSamples) * (1e12 / double(llSampleRate))));
    m_wave.iChannelsPerDevice = iDeviceChannels;
    for (int c = 0; c < iDeviceChannels; ++c) {
        const int k = lstRecorded.indexOf(c);
        m_wave.listChannelCal.append(k >= 0 ? channelCal(lstRanges[k]) : CHANNEL_CAL());
        m_wave.listChannelType.append(k >= 0 ? FrameFormat::typeCode(16, n) : 0);
        m_wave.listChannelAux.append(0);
    }
    m_wave.listDataPtr.append(nullptr);
    m_wave.listDataLen.append(0);
    return true;
}

SigrokBlockQueue::BlockPtr SigrokBlockQueue::takeFreeBlock()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_free.empty()) {
        BlockPtr p = std::move(m_free.back());
        m_free.pop_back();
        return p;
    }
    BlockPtr p(new Block);
    p->bytes.resize(size_t(m_llBlockBytes));
    return p;
}

bool SigrokBlockQueue::push(int k, const float *pData, qint64 llCount, int iStride)
{
    if (k < 0 || k >= m_iChannels || llCount < 0 || iStride < 1)
        return false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_fEnded)
            return false;
    }
    const int n = m_iChannels;
    const double dbCentre = m_centre[size_t(k)];
    const double dbInvStep = m_invStep[size_t(k)];
    qint64 llSample = m_written[size_t(k)];
    qint64 llClipped = 0;
    for (qint64 i = 0; i < llCount;) {
        // Index relative to the first open block: with 480-sample blocks, sample 1000 is absolute
        // block 2, index 1 when m_llOpenFirst is 1. It is never negative, because a block leaves
        // m_open only after every channel has passed it.
        const qint64 llBlock = llSample / m_llBlockSamples - m_llOpenFirst;
        while (qint64(m_open.size()) <= llBlock) {
            // One channel far ahead of another is a queue overflow too.
            if (qint64(m_open.size()) >= m_iMaxBlocks) {
                finish(HW_STOP_OVERFLOW);
                return false;
            }
            m_open.push_back(takeFreeBlock());
        }
        const qint64 llPos = llSample % m_llBlockSamples;
        const qint64 llRun = qMin(llCount - i, m_llBlockSamples - llPos);
        // Channel k of frame p sits at byte 2*(p*n+k), so successive samples of one channel are
        // 2*n bytes apart.
        uchar *pDst = m_open[size_t(llBlock)]->bytes.data() + 2 * (llPos * n + k);
        const float *pSrc = pData + i * iStride;
        for (qint64 j = 0; j < llRun; ++j) {
            bool fClipped;
            qToLittleEndian<quint16>(
                toCode(pSrc[j * iStride], dbCentre, dbInvStep, &fClipped), pDst + 2 * j * n);
            llClipped += fClipped;
        }
        i += llRun;
        llSample += llRun;
    }
    m_written[size_t(k)] = llSample;
    // Added once per call, which keeps the atomic out of the sample loop.
    if (llClipped > 0)
        m_llClipped += llClipped;
    return publishFilled();
}

bool SigrokBlockQueue::publishFilled()
{
    const qint64 llAll = *std::min_element(m_written.cbegin(), m_written.cend());
    std::lock_guard<std::mutex> lock(m_mutex);
    bool fMoved = false;
    // A block is complete once the slowest channel has reached the end of the first open block.
    while (!m_open.empty() && llAll >= (m_llOpenFirst + 1) * m_llBlockSamples) {
        if (qint64(m_ready.size()) >= m_iMaxBlocks) {
            // Nothing after the blocks already queued is kept, so the log
            // ends here without a gap.
            m_fEnded = true;
            m_llCause = HW_STOP_OVERFLOW;
            m_wake.notify_all();
            return false;
        }
        m_open.front()->llFrames = m_llBlockSamples;
        m_ready.push_back(std::move(m_open.front()));
        m_open.pop_front();
        ++m_llOpenFirst;
        fMoved = true;
    }
    if (fMoved)
        m_wake.notify_all();
    return true;
}

void SigrokBlockQueue::finish(qint64 llCause)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_fEnded)
        return;
    if (m_iChannels > 0) {
        // The frames every channel has written; a driver that sends its
        // channels in turn may end with one of them ahead.
        qint64 llLeft
            = *std::min_element(m_written.cbegin(), m_written.cend()) - m_llOpenFirst * m_llBlockSamples;
        while (llLeft > 0 && !m_open.empty()) {
            // With 480-sample blocks, a minimum written count of 1000 and m_llOpenFirst 1, llLeft
            // is 520: one full block goes out, then one with 40 frames. Samples that only some
            // channels wrote are dropped.
            m_open.front()->llFrames = qMin(llLeft, m_llBlockSamples);
            llLeft -= m_open.front()->llFrames;
            m_ready.push_back(std::move(m_open.front()));
            m_open.pop_front();
            ++m_llOpenFirst;
        }
    }
    m_fEnded = true;
    // After requestStop the cause stays HW_STOP_NONE, so statusLocked does not report the stop as
    // the instrument's.
    if (m_llCause == HW_STOP_NONE && !m_fStopRequested)
        m_llCause = llCause;
    m_wake.notify_all();
}

qint64 SigrokBlockQueue::framesReceived() const
{
    return m_written.empty() ? 0 : *std::min_element(m_written.cbegin(), m_written.cend());
}

void SigrokBlockQueue::requestStop()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_fStopRequested = true;
    m_wake.notify_all();
}

qint64 SigrokBlockQueue::stopCause() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_llCause;
}

quint32 SigrokBlockQueue::statusLocked() const
{
    const quint32 uReady = quint32(qMin<qint64>(qint64(m_ready.size()), HW_STATUS_BLOCKS_MASK));
    // A stop the program asked for is not the instrument's.
    const bool fDeviceStop = m_fEnded && m_llCause != HW_STOP_NONE;
    return uReady | (fDeviceStop ? HW_STATUS_STOPPED : 0u);
}

quint32 SigrokBlockQueue::pollStatus()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return statusLocked();
}

quint32 SigrokBlockQueue::waitForBlocks(int iTimeoutMs)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    // The predicate covers spurious wakeups. requestStop wakes the waiter without satisfying it,
    // so the waiter keeps waiting for finish. A negative timeout becomes 0.
    m_wake.wait_for(lock, std::chrono::milliseconds(qMax(0, iTimeoutMs)),
        [this] { return !m_ready.empty() || m_fEnded; });
    return statusLocked();
}

WAVE_DATA *SigrokBlockQueue::fetchBlock()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Recycling the previous block here is what ends the validity of the pointer returned by the
    // last fetch.
    if (m_current) {
        m_free.push_back(std::move(m_current));
    }
    if (m_ready.empty())
        return nullptr;
    m_current = std::move(m_ready.front());
    m_ready.pop_front();
    m_wave.listDataPtr[0] = m_current->bytes.data();
    // Counts only whole frames, so a short final block exposes just its llFrames.
    m_wave.listDataLen[0] = m_current->llFrames * m_iChannels * 2;
    return &m_wave;
}
