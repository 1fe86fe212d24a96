#include "core/pipeline/LogRing.h"

#include "core/platform/DiskIo.h"

#include <cstring>
#include <mutex>
#include <new>
#include <vector>

namespace {

// Chunks of every ring of the process. A run's rings together never hold more
// than the ring's capacity plus one partly used chunk at each end of a ring.
constexpr qint64 MAX_CHUNKS = LOG_RING_BYTES / LOG_RING_CHUNK + 64;

class ChunkPool
{
public:
    char *take()
    {
        std::lock_guard<std::mutex> lock(m_mtx);
        if (!m_free.empty()) {
            char *p = m_free.back();
            m_free.pop_back();
            return p;
        }
        if (m_llAllocated >= MAX_CHUNKS)
            return nullptr;
        // Aligned for the disk, so that a segment can be written from it
        // without going through the page cache.
        char *p = static_cast<char *>(DiskIo::allocAligned(LOG_RING_CHUNK));
        if (p)
            ++m_llAllocated;
        return p;
    }

    // Last in, first out: the next run reuses the chunks whose pages are
    // already resident.
    void give(char *p)
    {
        std::lock_guard<std::mutex> lock(m_mtx);
        m_free.push_back(p);
    }

    qint64 allocated()
    {
        std::lock_guard<std::mutex> lock(m_mtx);
        return m_llAllocated;
    }

    qint64 freeCount()
    {
        std::lock_guard<std::mutex> lock(m_mtx);
        return qint64(m_free.size());
    }

private:
    std::mutex m_mtx;
    std::vector<char *> m_free;
    qint64 m_llAllocated = 0;
};

ChunkPool &pool()
{
    // Never destroyed: chunks live as long as the process.
    static ChunkPool *p = new ChunkPool;
    return *p;
}

} // namespace

LogRing::LogRing(qint64 llStartPos)
    : m_slots(new std::atomic<char *>[SLOTS])
    , m_llWritePos(llStartPos)
    , m_llWritten(llStartPos)
    , m_llRead(llStartPos)
{
    for (int i = 0; i < SLOTS; ++i)
        m_slots[i].store(nullptr, std::memory_order_relaxed);
}

LogRing::~LogRing()
{
    for (int i = 0; i < SLOTS; ++i) {
        if (char *p = m_slots[i].exchange(nullptr))
            pool().give(p);
    }
}

bool LogRing::copyIn(const char *pSrc, qint64 llLen)
{
    qint64 llPos = m_llWritePos;
    if (llLen < 0 || llPos - m_llRead.load(std::memory_order_acquire) + llLen > LOG_RING_BYTES)
        return false;
    while (llLen > 0) {
        const qint64 llOffset = llPos % LOG_RING_CHUNK;
        std::atomic<char *> &slot = m_slots[(llPos / LOG_RING_CHUNK) % SLOTS];
        char *pChunk = slot.load(std::memory_order_acquire);
        if (!pChunk) {
            pChunk = pool().take();
            if (!pChunk)
                return false;
            slot.store(pChunk, std::memory_order_release);
        }
        const qint64 llPart = qMin(llLen, LOG_RING_CHUNK - llOffset);
        std::memcpy(pChunk + llOffset, pSrc, size_t(llPart));
        pSrc += llPart;
        llLen -= llPart;
        llPos += llPart;
    }
    m_llWritePos = llPos;
    return true;
}

bool LogRing::drain(qint64 llLen, const RingWriteFn &fnWrite)
{
    qint64 llPos = m_llRead.load(std::memory_order_relaxed);
    if (llLen < 0 || llLen > m_llWritten.load(std::memory_order_acquire) - llPos)
        return false;
    while (llLen > 0) {
        const qint64 llOffset = llPos % LOG_RING_CHUNK;
        std::atomic<char *> &slot = m_slots[(llPos / LOG_RING_CHUNK) % SLOTS];
        char *pChunk = slot.load(std::memory_order_acquire);
        const qint64 llPart = qMin(llLen, LOG_RING_CHUNK - llOffset);
        if (!fnWrite(pChunk + llOffset, llPart))
            return false;
        llLen -= llPart;
        llPos += llPart;
        if (llPos % LOG_RING_CHUNK == 0) {
            slot.store(nullptr, std::memory_order_relaxed);
            pool().give(pChunk);
        }
        m_llRead.store(llPos, std::memory_order_release);
    }
    return true;
}

qint64 LogRing::allocatedChunks()
{
    return pool().allocated();
}

qint64 LogRing::freeChunks()
{
    return pool().freeCount();
}
