#pragma once

#include <QElapsedTimer>
#include <QString>
#include <QtGlobal>

#include <atomic>
#include <cstdio>

// Appends a segment's sample bytes to its open file. Where the file system
// takes it, the bulk goes past the page cache (DiskIo::openDirect) from an
// aligned staging buffer in large aligned pieces, so that the kernel copies
// nothing and a sync has little left to do; the bytes before the first
// aligned offset and a tail shorter than a block go through the file's own
// buffered stream, so the file always has exactly the length written and no
// byte is written twice. Elsewhere everything goes through the buffered
// stream, as a plain writer would.
//
// A piece past the page cache returns only once it is on the device: bytes
// that are due (setDue) go through the page cache, and when a piece takes
// longer than SLOW_PIECE_MS (a busy disk) the writer goes through the page
// cache for a while, so that no byte waits longer in memory than the
// pipeline's flush bound allows.
class SegmentWriter
{
public:
    SegmentWriter();
    ~SegmentWriter();
    SegmentWriter(const SegmentWriter &) = delete;
    SegmentWriter &operator=(const SegmentWriter &) = delete;

    // Starts on pFile (created exclusively, locked, ending at llEnd), which
    // stays the caller's; strPath names it for the direct descriptor.
    void open(std::FILE *pFile, const QString &strPath, qint64 llEnd);
    // Closes the direct descriptor; staged bytes are lost unless flushed.
    void close();

    // Appends llLen bytes; some may stay staged until flush(). False on a
    // failed write (errno kept).
    bool write(const char *pData, qint64 llLen);
    // Writes due now (bytes near the flush bound) go through the page cache,
    // whose write returns at once, until told otherwise.
    void setDue(bool fDue) { m_fDue = fDue; }
    // Writes every staged byte; false on a failed write.
    bool flush();

    // The most of llLen bytes to write now so that the file ends on a block
    // boundary afterwards (nothing staged), or llLen itself when writing
    // buffered or when less than a block would remain.
    qint64 alignedAmount(qint64 llLen) const;

    bool isDirect() const { return m_fd >= 0; }
    // Bytes in the file, staged ones included.
    qint64 end() const { return m_llFileEnd + m_llStaged; }

    // Tests force the buffered writer; the benchmark compares both.
    static void setDirectAllowed(bool fAllowed);
    // Segments opened since the process started, by how they were written.
    static qint64 directSegments();
    static qint64 bufferedSegments();
    // Bytes written past the page cache since the process started.
    static qint64 directBytes();

    static constexpr qint64 PIECE_BYTES = 1 << 20;
    static constexpr int SLOW_PIECE_MS = 50;
    static constexpr int BUFFERED_SPELL_MS = 1000;

private:
    bool writeBuffered(const char *pData, qint64 llLen);
    bool writeStaged();
    bool directNow();

    std::FILE *m_pFile = nullptr;
    int m_fd = -1; // the direct descriptor; -1 when writing buffered
    char *m_pStage = nullptr; // PIECE_BYTES, aligned
    qint64 m_llStaged = 0;
    qint64 m_llFileEnd = 0; // bytes in the file
    QElapsedTimer m_slowSince; // valid while a busy disk keeps the writer buffered
    bool m_fDue = false;

    static std::atomic<bool> s_fDirectAllowed;
    static std::atomic<qint64> s_llDirect;
    static std::atomic<qint64> s_llBuffered;
    static std::atomic<qint64> s_llDirectBytes;
};
