#pragma once

// Sizes and the small pure rules of the logging pipeline: ring copy-in and
// drain with wrap, the fetch pause, the reader's leave rule, the writer's
// chunking and the supervisor's figures. The threads are built on these.

#include <QtGlobal>

#include <functional>

constexpr qint64 LOG_RING_BYTES = 838860800; // 800 MiB ring, one per run
constexpr qint64 LOG_FETCH_PAUSE_BYTES = 671088640; // above this the reader fetches nothing
constexpr qint64 LOG_WRITE_CHUNK = 409600; // the writer writes whole multiples of this
constexpr qint64 LOG_SEGMENT_LIMIT = 4294967296LL; // a new segment every 4 GiB
constexpr qint64 LOG_HOST_BUFFER_FULL = 209715200; // pending bytes shown as 100 %
constexpr qint64 LOG_DEVICE_BLOCKS = 256; // blocks the instrument can hold
constexpr int LOG_SUPERVISOR_PERIOD_MS = 16;

static_assert(LOG_RING_BYTES % LOG_WRITE_CHUNK == 0, "chunks never straddle the ring's end");

// Copies llLen bytes into the ring at llWritePos, wrapping at the end; returns
// the new write position (0 when the block ends exactly at the ring's end).
// llLen must not exceed llRingSize.
qint64 ringCopyIn(char *pRing, qint64 llRingSize, qint64 llWritePos, const char *pSrc, qint64 llLen);

// Hands llLen bytes from llReadPos to fnWrite, in one or two contiguous parts
// (wrapping like ringCopyIn). Returns the new read position, or -1 as soon as
// fnWrite reports a failure.
using RingWriteFn = std::function<bool(const char *pData, qint64 llLen)>;
qint64 ringDrain(
    const char *pRing, qint64 llRingSize, qint64 llReadPos, qint64 llLen, const RingWriteFn &fnWrite);

// The reader fetches while at most 640 MiB are pending.
inline bool ringFetchAllowed(qint64 llPending)
{
    return llPending <= LOG_FETCH_PAUSE_BYTES;
}

// A block may be copied only into free space: unwritten bytes are never overwritten.
inline bool ringFits(qint64 llPending, qint64 llLen, qint64 llRingSize)
{
    return llLen >= 0 && llPending + llLen <= llRingSize;
}

// Bytes the writer writes in one pass while the reader runs.
inline qint64 writeChunkBytes(qint64 llPending)
{
    return llPending < LOG_WRITE_CHUNK ? 0 : llPending / LOG_WRITE_CHUNK * LOG_WRITE_CHUNK;
}

// The reader leaves its loop once the run is over and either nothing is ready
// or the library asks not to drain its ready blocks.
inline bool readerMayLeave(bool fRunning, qint64 llReady, bool fSkipDrain)
{
    return !fRunning && (llReady == 0 || fSkipDrain);
}

// Supervisor figures. Divisions by a zero interval or limit give 0, never a
// non-finite value.
double hostBufferPercent(qint64 llPending);
double deviceBufferPercent(qint64 llBlocks);
double percentOf(qint64 llValue, qint64 llLimit);
double bytesPerMs(qint64 llBytes, qint64 llMs);
