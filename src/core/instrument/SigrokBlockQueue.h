#pragma once

#include "core/instrument/InstrumentBackend.h"
#include "core/logfile/FrameFormat.h"
#include "core/logfile/WAVE_DATA.h"

#include <QList>
#include <QtGlobal>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

// The voltage window of one recorded channel; its 16-bit codes cover it.
struct SIGROK_RANGE
{
    double dbCentre = 0.0; // volts at mid scale
    double dbHalfSpan = 1.0; // volts from mid scale to either end
};

// Turns the analog samples (volts) that a libsigrok session delivers, channel
// by channel and in pieces of any length, into blocks of 16-bit codes in the
// log's roll layout, and holds the blocks until the reader fetches them.
//
// The session thread calls push and finish; the reader waits, polls and
// fetches. Codes are code = round((volts - centre) / step) + 32768 with
// step = halfSpan / 32767, so both ends of the range are exact codes
// (1 and 65535); the channel's conversion record gives volts back within
// half a step. Samples outside the range are clipped and counted.
class SigrokBlockQueue
{
public:
    enum : int
    {
        MAX_FRAME_CHANNELS = FrameFormat::MAX_FRAME_CHANNELS,
        DEFAULT_MAX_BLOCKS = 256, // ready blocks held before the run ends as an overflow
    };

    SigrokBlockQueue() = default;
    SigrokBlockQueue(const SigrokBlockQueue &) = delete;
    SigrokBlockQueue &operator=(const SigrokBlockQueue &) = delete;

    // A new acquisition: iDeviceChannels channels of which lstRecorded (at
    // most four, ascending) are recorded with the ranges given (same order).
    // Forgets all blocks of the last one.
    bool configure(int iDeviceChannels, const QList<int> &lstRecorded, const QList<SIGROK_RANGE> &lstRanges,
        qint64 llSampleRate, int iMaxBlocks = DEFAULT_MAX_BLOCKS);

    // Samples of recorded channel k (its place in lstRecorded), in order.
    // pData[i * iStride] is sample i. False once the acquisition has ended
    // (an overflow included): the caller stops the session.
    bool push(int k, const float *pData, qint64 llCount, int iStride = 1);
    // The acquisition ended: whatever whole frames are left go out as a last,
    // shorter block, then the status says stopped. The first cause counts.
    void finish(qint64 llCause);
    // The program asked for the stop: the reader waits for finish's last
    // block instead of leaving before it.
    void requestStop();

    quint32 pollStatus();
    // Sleeps until a block is ready, the acquisition has ended or iTimeoutMs passed.
    quint32 waitForBlocks(int iTimeoutMs);
    // The next ready block, or nullptr; valid until the next fetch or configure.
    WAVE_DATA *fetchBlock();

    static int samplesPerBlock(qint64 llSampleRate);
    static CHANNEL_CAL channelCal(const SIGROK_RANGE &range);
    static quint16 toCode(float flVolts, double dbCentre, double dbInvStep, bool *pfClipped);

    qint64 clippedSamples() const { return m_llClipped.load(); }
    qint64 stopCause() const;
    qint64 blockSamples() const { return m_llBlockSamples; }
    // Frames every channel has delivered so far; on the session thread, or after it ended.
    qint64 framesReceived() const;

private:
    struct Block
    {
        std::vector<uchar> bytes;
        qint64 llFrames = 0; // frames written by every channel (ready blocks only)
    };
    using BlockPtr = std::unique_ptr<Block>;

    quint32 statusLocked() const;
    BlockPtr takeFreeBlock();
    // Moves the open blocks every channel has filled to the ready queue.
    bool publishFilled();

    // Written by configure only.
    int m_iChannels = 0;
    qint64 m_llBlockSamples = 0;
    qint64 m_llBlockBytes = 0;
    int m_iMaxBlocks = DEFAULT_MAX_BLOCKS;
    std::vector<double> m_centre, m_invStep;

    // Session thread only.
    std::vector<qint64> m_written; // samples per recorded channel
    std::deque<BlockPtr> m_open; // blocks being filled, the first holds sample m_llOpenFirst
    qint64 m_llOpenFirst = 0;

    // Shared, under m_mutex.
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<BlockPtr> m_ready;
    std::vector<BlockPtr> m_free;
    BlockPtr m_current; // fetched last
    bool m_fEnded = false;
    bool m_fStopRequested = false;
    qint64 m_llCause = HW_STOP_NONE;
    WAVE_DATA m_wave;

    std::atomic<qint64> m_llClipped { 0 };
};
