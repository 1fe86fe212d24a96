/*
 * Reduces blocks to per-channel min/max points on the reader thread and shares them with the view
 * under a mutex. feed rebuilds the layout when the channel types or the rate change, and fills
 * each channel's open point. It moves full points to that channel's pending list. Only when it
 * gets the lock without waiting does it append them to the shared ring, trimmed to the last
 * minute. snapshot copies the latest points out under the same lock.
 */
#include "core/pipeline/LiveTap.h"

#include <algorithm>
#include <cmath>

void LiveTap::reset()
{
    std::lock_guard<std::mutex> lock(mtx);
    lstChannels.clear();
    listTypes.clear();
    iRate = 0;
    shared = LIVE_SNAPSHOT();
    ring.clear();
}

void LiveTap::startLayout(const WAVE_DATA &block)
{
    listTypes = block.listChannelType;
    iRate = block.iSampleRate;
    // Samples per point are rate / 2000, rounded and at least 1; e.g. 1 MS/s gives 500, and 1000
    // S/s gives 1 since 0.5 rounds up.
    iPerPoint
        = std::max<qint64>(1, qint64(std::llround(double(std::max<qint64>(iRate, 1)) / POINTS_PER_SECOND)));
    lstChannels.clear();
    for (int c = 0; c < block.listChannelType.size(); ++c) {
        // Channels of type 0 get no row in the chart.
        if (block.listChannelType.at(c) == 0)
            continue;
        CHANNEL ch;
        ch.iChannel = c;
        const CHANNEL_CAL cal = block.listChannelCal.value(c);
        // Since volts = ((code - a)c + b)e, microvolts = code * dbScale - dbOffset.
        ch.dbScale = cal.e * cal.c * 1e6;
        ch.dbOffset = (cal.c * cal.a - cal.b) * cal.e * 1e6;
        lstChannels.append(ch);
    }
    // A new layout starts a new chart.
    std::lock_guard<std::mutex> lock(mtx);
    shared = LIVE_SNAPSHOT();
    shared.dbPointSeconds = double(iPerPoint) / double(std::max<qint64>(iRate, 1));
    for (const CHANNEL &ch : qAsConst(lstChannels)) {
        shared.listChannels.append(ch.iChannel);
        shared.listScale.append(ch.dbScale);
        shared.listOffset.append(ch.dbOffset);
    }
    // One empty deque per channel, so points of the old layout are dropped.
    ring.assign(size_t(lstChannels.size()), std::deque<CODE_RANGE>());
}

void LiveTap::feed(const WAVE_DATA &block)
{
    if (!isEnabled())
        return;
    if (block.listChannelType != listTypes || block.iSampleRate != iRate)
        startLayout(block);
    // The lengths of all buffers go to the decoder, which needs them to place a channel.
    QList<qint64> listLen;
    for (int d = 0; d < block.listDataLen.size(); ++d) {
        qint64 llLen = 0;
        block.buffer(d, &llLen);
        listLen << llLen;
    }
    for (CHANNEL &ch : lstChannels) {
        qint64 llLen = 0;
        const quint8 *pData = block.buffer(block.channelDevice(ch.iChannel), &llLen);
        if (!pData)
            continue;
        const SAMPLE_DECODER d = SAMPLE_DECODER::forChannel(block, ch.iChannel, listLen);
        // The decoder may read a few bytes beyond a sample: the last samples
        // are read from a zero-padded copy of the block's end instead.
        const qint64 iSafe = d.iSafeCount;
        // Samples from iSafe on are read from the zero-padded tail copy, and iTailStart is the
        // byte where that copy begins.
        const qint64 iTailStart = iSafe < d.iCount ? d.bytePos(iSafe) : llLen;
        quint8 tail[4 * SAMPLE_DECODER::MAX_SAMPLE_BYTES] = {};
        std::copy(pData + iTailStart, pData + llLen, tail);
        for (qint64 i = 0; i < d.iCount;) {
            const qint64 iEnd = i < iSafe ? iSafe : d.iCount;
            // Takes up to whichever comes first, the end of the current run or the point's end;
            // e.g. 300 of 500 filled leaves 200 to take. A point may span blocks.
            const qint64 iTake = std::min(iEnd - i, iPerPoint - ch.iOpenCount);
            ch.open.add(
                i < iSafe ? d.range(pData, 0, i, i + iTake) : d.range(tail, iTailStart, i, i + iTake));
            ch.iOpenCount += iTake;
            i += iTake;
            if (ch.iOpenCount == iPerPoint) {
                ch.pending.push_back(ch.open);
                ch.open = CODE_RANGE();
                ch.iOpenCount = 0;
            }
        }
    }
    // If the view holds the lock, pending points stay with the channel and are shared by a later
    // feed.
    std::unique_lock<std::mutex> lock(mtx, std::try_to_lock);
    if (!lock.owns_lock())
        return;
    // 60 s × 2000 + 1 = 120001 points per channel.
    const size_t iKeep = size_t(SECONDS_KEPT * POINTS_PER_SECOND) + 1;
    for (int k = 0; k < lstChannels.size() && size_t(k) < ring.size(); ++k) {
        std::vector<CODE_RANGE> &pending = lstChannels[k].pending;
        std::deque<CODE_RANGE> &dq = ring[size_t(k)];
        dq.insert(dq.end(), pending.begin(), pending.end());
        // The serial counts the first channel's points only; all channels gain the same number.
        if (k == 0)
            shared.iSerial += qint64(pending.size());
        pending.clear();
        while (dq.size() > iKeep)
            dq.pop_front();
    }
}

bool LiveTap::snapshot(double dbSeconds, LIVE_SNAPSHOT &out) const
{
    std::lock_guard<std::mutex> lock(mtx);
    if (shared.listChannels.isEmpty() || ring.empty() || ring.front().empty())
        return false;
    out.dbPointSeconds = shared.dbPointSeconds;
    out.listChannels = shared.listChannels;
    out.listScale = shared.listScale;
    out.listOffset = shared.listOffset;
    out.iSerial = shared.iSerial;
    // Points wanted are ceil(seconds / point length), at least one; e.g. 5 s at 0.5 ms gives
    // 10000.
    const size_t iWant = size_t(std::max(1.0, std::ceil(dbSeconds / std::max(shared.dbPointSeconds, 1e-12))));
    out.points.resize(int(ring.size()));
    for (size_t k = 0; k < ring.size(); ++k) {
        const std::deque<CODE_RANGE> &dq = ring[k];
        // When fewer are kept than wanted, all of them are returned.
        const size_t iFrom = dq.size() > iWant ? dq.size() - iWant : 0;
        out.points[int(k)].assign(dq.begin() + qint64(iFrom), dq.end());
    }
    return true;
}
