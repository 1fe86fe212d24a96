/*
 * Appends a segment's bytes to an already open file, either through its stdio stream alone or,
 * when a matching direct descriptor could be opened, through an aligned staging buffer that is
 * written in whole pieces at the file's end. In direct mode, the bytes before the first block
 * boundary and any sub-block tail go through the stream and are flushed at once, so the two paths
 * never overlap or reorder bytes. directNow() falls back to the stream while bytes are due or for
 * a spell after a slow piece. Call open() before writing and flush() before close(), or staged
 * bytes are dropped. Process-wide atomics count segments by mode and the bytes written directly.
 */
#include "core/pipeline/SegmentWriter.h"

#include "core/platform/DiskIo.h"

#include <cerrno>
#include <cstring>

// Read only in open(), so a change applies to segments opened afterwards.
std::atomic<bool> SegmentWriter::s_fDirectAllowed { true };
std::atomic<qint64> SegmentWriter::s_llDirect { 0 };
std::atomic<qint64> SegmentWriter::s_llBuffered { 0 };
std::atomic<qint64> SegmentWriter::s_llDirectBytes { 0 };

namespace {
constexpr qint64 ALIGN = DiskIo::DIRECT_ALIGN;
static_assert(SegmentWriter::PIECE_BYTES % DiskIo::DIRECT_ALIGN == 0, "pieces are whole blocks");
} // namespace

SegmentWriter::SegmentWriter() = default;

SegmentWriter::~SegmentWriter()
{
    close();
    DiskIo::freeAligned(m_pStage);
}

void SegmentWriter::open(std::FILE *pFile, const QString &strPath, qint64 llEnd)
{
    close();
    m_pFile = pFile;
    m_llFileEnd = llEnd;
    m_llStaged = 0;
    m_slowSince.invalidate();
    if (s_fDirectAllowed.load(std::memory_order_relaxed)) {
        if (!m_pStage)
            m_pStage = static_cast<char *>(DiskIo::allocAligned(PIECE_BYTES));
        // A direct descriptor is tried only when the aligned stage exists; otherwise fd stays -1
        // and the segment is buffered.
        const int fd = m_pStage ? DiskIo::openDirect(strPath) : -1;
        // Only the file just created exclusively: never one put in its place since.
        if (fd >= 0 && DiskIo::fileId(fd) == DiskIo::fileId(fileno(pFile)))
            m_fd = fd;
        else
            DiskIo::closeFd(fd);
    }
    (m_fd >= 0 ? s_llDirect : s_llBuffered).fetch_add(1, std::memory_order_relaxed);
}

void SegmentWriter::close()
{
    DiskIo::closeFd(m_fd);
    m_fd = -1;
    m_llStaged = 0;
    m_pFile = nullptr;
}

qint64 SegmentWriter::alignedAmount(qint64 llLen) const
{
    if (m_fd < 0)
        return llLen;
    // With a block of 4096 bytes, end() 4000 and llLen 10000: cut = 14000 % 4096 = 1712, so 8288
    // is returned and the file ends at 12288; when llLen is not above the cut, llLen itself is
    // returned.
    const qint64 llCut = (end() + llLen) % ALIGN;
    return llLen - llCut > 0 ? llLen - llCut : llLen;
}

bool SegmentWriter::write(const char *pData, qint64 llLen)
{
    // Staged bytes go out first so that buffered bytes land after them.
    if (!directNow()) {
        if (!flush())
            return false;
        return writeBuffered(pData, llLen);
    }
    // Up to the first block boundary through the page cache.
    if (m_llStaged == 0 && m_llFileEnd % ALIGN != 0) {
        const qint64 llHead = qMin(llLen, ALIGN - m_llFileEnd % ALIGN);
        if (!writeBuffered(pData, llHead))
            return false;
        pData += llHead;
        llLen -= llHead;
    }
    while (llLen > 0) {
        const qint64 llPart = qMin(llLen, PIECE_BYTES - m_llStaged);
        std::memcpy(m_pStage + m_llStaged, pData, size_t(llPart));
        m_llStaged += llPart;
        pData += llPart;
        llLen -= llPart;
        // A full stage is written at once, so staging restarts at offset zero.
        if (m_llStaged == PIECE_BYTES && !writeStaged())
            return false;
    }
    return true;
}

bool SegmentWriter::flush()
{
    if (m_llStaged == 0)
        return true;
    // Whole blocks past the page cache, the rest behind them through it.
    const qint64 llTail = m_llStaged % ALIGN;
    const qint64 llWhole = m_llStaged - llTail;
    if (llWhole > 0) {
        // writeStaged() writes m_llStaged bytes, so the count is narrowed to the whole blocks and
        // restored on failure.
        m_llStaged = llWhole;
        if (!writeStaged()) {
            m_llStaged = llWhole + llTail;
            return false;
        }
    }
    if (llTail > 0 && !writeBuffered(m_pStage + llWhole, llTail)) {
        // The tail stays staged, at the start of the buffer.
        std::memmove(m_pStage, m_pStage + llWhole, size_t(llTail));
        m_llStaged = llTail;
        return false;
    }
    m_llStaged = 0;
    return true;
}

bool SegmentWriter::writeBuffered(const char *pData, qint64 llLen)
{
    if (llLen <= 0)
        return true;
    // The stream appends, and its buffer is emptied at once: the bytes are
    // the system's before any later write past the page cache.
    if (std::fwrite(pData, 1, size_t(llLen), m_pFile) != size_t(llLen) || std::fflush(m_pFile) != 0)
        return false;
    // The file end advances only after a successful write and flush.
    m_llFileEnd += llLen;
    return true;
}

// Writes the staged whole blocks (m_llStaged, a multiple of the block size).
bool SegmentWriter::writeStaged()
{
    QElapsedTimer timer;
    timer.start();
    if (!DiskIo::writeAt(m_fd, m_llFileEnd, m_pStage, m_llStaged))
        return false;
    m_llFileEnd += m_llStaged;
    s_llDirectBytes.fetch_add(m_llStaged, std::memory_order_relaxed);
    m_llStaged = 0;
    // A slow piece starts the buffered spell that directNow() checks.
    if (timer.elapsed() > SLOW_PIECE_MS)
        m_slowSince.start();
    return true;
}

bool SegmentWriter::directNow()
{
    // Due bytes always take the page cache.
    if (m_fd < 0 || m_fDue)
        return false;
    if (m_slowSince.isValid() && !m_slowSince.hasExpired(BUFFERED_SPELL_MS))
        return false;
    // The spell is over; direct writing resumes until the next slow piece.
    m_slowSince.invalidate();
    return true;
}

void SegmentWriter::setDirectAllowed(bool fAllowed)
{
    s_fDirectAllowed.store(fAllowed, std::memory_order_relaxed);
}

qint64 SegmentWriter::directSegments()
{
    return s_llDirect.load(std::memory_order_relaxed);
}

qint64 SegmentWriter::bufferedSegments()
{
    return s_llBuffered.load(std::memory_order_relaxed);
}

qint64 SegmentWriter::directBytes()
{
    return s_llDirectBytes.load(std::memory_order_relaxed);
}
