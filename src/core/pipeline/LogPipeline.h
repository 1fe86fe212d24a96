#pragma once

// Sizes and the small pure rules of the logging pipeline: the fetch pause,
// the reader's leave rule, the writer's chunking and segment ends, and the
// supervisor's figures. The threads are built on these.

#include <QtGlobal>

#include <QList>
#include <QString>

#include <cstdio>
#include <functional>

constexpr qint64 LOG_RING_BYTES = 838860800; // 800 MiB ring, one per run
constexpr qint64 LOG_FETCH_PAUSE_BYTES = 671088640; // above this the reader fetches nothing
constexpr qint64 LOG_WRITE_CHUNK = 409600; // the writer writes whole multiples of this
constexpr qint64 LOG_WRITE_MAX = 10 * LOG_WRITE_CHUNK; // at most this much per write call
constexpr qint64 LOG_SEGMENT_LIMIT = 4294967296LL; // a new segment every 4 GiB
constexpr qint64 LOG_HOST_BUFFER_FULL = 209715200; // pending bytes shown as 100 %
constexpr qint64 LOG_DEVICE_BLOCKS = 256; // blocks the instrument can hold
constexpr int LOG_SUPERVISOR_PERIOD_MS = 16;
constexpr qint64 LOG_DISK_MARGIN = 64LL * 1024 * 1024; // free space kept beyond what is pending
constexpr int LOG_DISK_CHECK_MS = 250; // the supervisor's free-space check
constexpr qint64 LOG_TIME_LIMIT_GRACE_MS = 10000; // the clock ends a counted time limit this late
constexpr int LOG_FLUSH_AGE_MS = 250; // pending bytes wait at most this long for a whole chunk
constexpr int LOG_SYNC_MS = 1000; // the writer makes its segment durable this often
constexpr qint64 LOG_WRITEBACK_BYTES = 8LL * 1024 * 1024; // write-back is started every this many bytes

// Receives one contiguous part of the pending bytes; false on failure.
using RingWriteFn = std::function<bool(const char *pData, qint64 llLen)>;

class SegmentWriter;

// Writes llLen bytes to an open segment; false on failure. The default is
// writer.write(); tests replace it to make a run fail half-way.
using SegmentWriteFn = std::function<bool(SegmentWriter &writer, const char *pData, qint64 llLen)>;

// Free bytes of a folder, -1 when unknown. The default asks the file system;
// tests replace it to make a disk fill up.
using FreeSpaceFn = std::function<qint64(const QString &strDir)>;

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

// The next write of one stream: whole chunks, at most LOG_WRITE_MAX, while
// the reader runs (fFinal false) or anything pending once it has ended; never
// past the segment's end llRemaining bytes away, and exactly up to it as soon
// as those bytes are there, so that a segment ends on its limit.
qint64 writeAmount(qint64 llPending, qint64 llRemaining, bool fFinal);

// Samples per segment for streams of these frame sizes (bits; 0 = unknown,
// taken as one byte): the most that keeps every stream within llLimit bytes,
// even so that 12-bit frame pairs stay whole, and at least 2.
qint64 segmentSamples(qint64 llLimit, const QList<int> &lstFrameBits);

// Sample bytes of a segment of llSamples samples with frames of iFrameBits.
inline qint64 segmentBytes(qint64 llSamples, int iFrameBits)
{
    return llSamples * (iFrameBits > 0 ? iFrameBits : 8) / 8;
}

// Samples of the next block (llBlock samples) a run keeps so that it holds at
// most llMaxSamples samples per channel and llMaxBytes bytes over all its
// streams (0 = no such limit), llDone samples being kept already; streams of
// these frame bits. A cut keeps 12-bit frame pairs whole.
qint64 samplesToKeep(
    qint64 llBlock, qint64 llDone, qint64 llMaxSamples, qint64 llMaxBytes, const QList<int> &lstFrameBits);

// Samples per channel a time limit of llLimitMs allows at llRate samples per second.
inline qint64 samplesInTime(qint64 llLimitMs, qint64 llRate)
{
    return llLimitMs / 1000 * llRate + llLimitMs % 1000 * llRate / 1000;
}

// The reader leaves its loop once the run is over and either nothing is ready
// or the library asks not to drain its ready blocks.
inline bool readerMayLeave(bool fRunning, qint64 llReady, bool fSkipDrain)
{
    return !fRunning && (llReady == 0 || fSkipDrain);
}

// The run must end (or not start) when the free space left cannot take what
// is pending (or still to come) plus the reserve. An unknown free space (-1)
// never stops a run.
inline bool diskNearlyFull(qint64 llFree, qint64 llPending, qint64 llReserve = LOG_DISK_MARGIN)
{
    return llFree >= 0 && llFree < llPending + llReserve;
}

// The reserve for a volume of this size: 2 % of it, at least 8 MiB and at
// most LOG_DISK_MARGIN, so that a small card can still be filled; the full
// margin when the size is unknown (-1).
qint64 diskReserve(qint64 llVolumeBytes);

// Why a run ended, from the state bits after it: "disk-full", "write-error",
// "stop", "time", "size", "alarm" (its time after the first alarm) or "instrument" (which includes an
// instrument that refused to start). The one place that decides it: the first cause wins over what followed
// from it (an instrument reports itself stopped after every stop).
const char *logEndReason(quint32 uState);
// Whether a run that ended so counts as a success (the log is what was asked for).
bool logEndedWell(quint32 uState);

// Supervisor figures. Divisions by a zero interval or limit give 0, never a
// non-finite value.
double hostBufferPercent(qint64 llPending);
double deviceBufferPercent(qint64 llBlocks);
double percentOf(qint64 llValue, qint64 llLimit);
double bytesPerMs(qint64 llBytes, qint64 llMs);
