#pragma once

// The logging ring over fixed chunks. Its capacity and pause threshold are
// those of LogPipeline.h, but memory is taken chunk by chunk from a
// process-wide free list as the write position advances and handed back as
// soon as the writer has drained a chunk, so the memory a run touches follows
// what is pending, not the ring's size. Chunks are allocated once per process
// and reused by every later run; the one drained last is the next one taken,
// so a run touches fresh memory only when more is pending than ever before.
// Chunks start on DiskIo::DIRECT_ALIGN.
//
// One producer (the reader) and one consumer (the writer): the reader alone
// calls copyIn, the writer alone drain; pending() may be called by both.

#include "core/pipeline/LogPipeline.h"

#include <QtGlobal>

#include <atomic>
#include <memory>

constexpr qint64 LOG_RING_CHUNK = 4194304; // 4 MiB
static_assert(LOG_RING_BYTES % LOG_RING_CHUNK == 0, "the ring is a whole number of chunks");

class LogRing
{
public:
    // llStartPos: bytes the ring is taken to have carried already (tests
    // start just before the end of its chunk table to see it wrap).
    explicit LogRing(qint64 llStartPos = 0);
    ~LogRing(); // returns every chunk still held
    LogRing(const LogRing &) = delete;
    LogRing &operator=(const LogRing &) = delete;

    // Appends llLen bytes behind the last ones, unseen by the writer until
    // publish(); false when no chunk could be had (out of memory) or the
    // bytes would exceed the ring's capacity. The caller has checked that
    // they fit (ringFits on the run's pending count).
    bool copyIn(const char *pSrc, qint64 llLen);
    // Hands everything copied in so far to the writer.
    void publish() { m_llWritten.store(m_llWritePos, std::memory_order_release); }

    // Hands the next llLen pending bytes to fnWrite in contiguous parts (never
    // across a chunk's end) and returns the chunks it has emptied. False as
    // soon as fnWrite fails; the bytes of the failed part stay pending.
    bool drain(qint64 llLen, const RingWriteFn &fnWrite);

    // Published bytes not yet drained.
    qint64 pending() const
    {
        return m_llWritten.load(std::memory_order_acquire) - m_llRead.load(std::memory_order_acquire);
    }

    // Bytes ever published and ever drained: the writer tells from them which
    // of the bytes it saw arrive are still waiting.
    qint64 published() const { return m_llWritten.load(std::memory_order_acquire); }
    qint64 drained() const { return m_llRead.load(std::memory_order_acquire); }

    // Bytes after which the chunk table starts over.
    static constexpr qint64 span() { return qint64(SLOTS) * LOG_RING_CHUNK; }

    // Chunks the process has allocated so far and chunks in the free list.
    static qint64 allocatedChunks();
    static qint64 freeChunks();

private:
    // One more than the capacity needs, so that the reader never reaches a
    // slot whose chunk the writer is still draining.
    static constexpr int SLOTS = int(LOG_RING_BYTES / LOG_RING_CHUNK) + 1;

    // Slot i holds the chunk of ring positions [i * CHUNK, (i + 1) * CHUNK)
    // modulo SLOTS chunks; set by the reader before it publishes the bytes,
    // cleared by the writer once it has drained them.
    std::unique_ptr<std::atomic<char *>[]> m_slots;
    qint64 m_llWritePos; // bytes ever copied in; the reader's alone
    std::atomic<qint64> m_llWritten; // bytes ever published
    std::atomic<qint64> m_llRead; // bytes ever drained; the writer's
};
