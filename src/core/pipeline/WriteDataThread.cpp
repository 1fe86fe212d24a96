#include "core/pipeline/WriteDataThread.h"

#include "core/logfile/LogFormat.h"
#include "core/logfile/VexFileHandler.h"
#include "core/params/ValueFormat.h"
#include "core/pipeline/LatestBlock.h"
#include "core/pipeline/LogPipeline.h"
#include "core/platform/DiskIo.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>

#include <limits>

namespace {
// Upper bound of an idle wait; the reader's wake-up normally ends it sooner.
constexpr int IDLE_WAIT_MS = 50;
constexpr qint64 NO_MAX = std::numeric_limits<qint64>::max();

bool fwriteAll(std::FILE *pFile, const char *pData, qint64 llLen)
{
    return std::fwrite(pData, 1, size_t(llLen), pFile) == size_t(llLen);
}
} // namespace

WriteDataThread::WriteDataThread(LOG_STATUS *pStatus, const LogStreams &streams, qint64 llSegmentLimit,
    SegmentWriteFn fnWrite, const LOG_ACCESS &access, QObject *parent)
    : QThread(parent)
    , m_pStatus(pStatus)
    , m_llSegmentLimit(llSegmentLimit > 0 ? llSegmentLimit : LOG_SEGMENT_LIMIT)
    , m_fnWrite(fnWrite ? std::move(fnWrite) : SegmentWriteFn(fwriteAll))
    , m_access(access)
    , m_pFileHandler(new VexFileHandler)
{
    for (const auto &pStream : streams) {
        SEGMENT seg;
        seg.pStream = pStream.get();
        m_segments.push_back(seg);
    }
}

WriteDataThread::~WriteDataThread()
{
    for (SEGMENT &seg : m_segments) {
        if (seg.pFile)
            std::fclose(seg.pFile);
    }
}

void WriteDataThread::run()
{
    const LOG_ACCESS &a = m_access;
    a.setStateFlag(LOG_FLAG_WRITER, true);

    bool fReader = a.testStateFlag(LOG_FLAG_READER) != 0;
    while (fReader) {
        if (!m_fOpen) {
            // A segment's descriptor must describe a real block: wait for one.
            if (!blocksKnown()) {
                a.waitPendingBytes(1, NO_MAX, IDLE_WAIT_MS);
                fReader = a.testStateFlag(LOG_FLAG_READER) != 0;
                continue;
            }
            if (!openSegments())
                return fail();
        }
        bool fWrote = false;
        if (!writePass(false, &fWrote))
            return fail();
        if (segmentsFull(false)) {
            if (!closeSegments(false))
                a.setStateFlag(LOG_FLAG_WRITE_ERROR, true);
        } else if (!fWrote) {
            // Woken when a write's worth is pending, not on every block.
            a.waitPendingBytes(LOG_WRITE_MAX, NO_MAX, IDLE_WAIT_MS);
        }
        fReader = a.testStateFlag(LOG_FLAG_READER) != 0;
    }

    // The reader has ended: everything it fetched is pending now. It goes
    // out in segments of the same limit, rolling over as often as needed.
    while (pendingOfStreams() > 0) {
        if (!m_fOpen && !(blocksKnown() && openSegments()))
            return fail();
        bool fWrote = false;
        if (!writePass(true, &fWrote))
            return fail();
        if (segmentsFull(true) && pendingOfStreams() > 0) {
            if (!closeSegments(false))
                a.setStateFlag(LOG_FLAG_WRITE_ERROR, true);
        } else if (!fWrote) {
            break;
        }
    }
    if (m_fOpen && !closeSegments(false))
        a.setStateFlag(LOG_FLAG_WRITE_ERROR, true);
    a.setStateFlag(LOG_FLAG_WRITER, false);
}

bool WriteDataThread::blocksKnown() const
{
    // The reader stores every stream's record before it counts the block's bytes.
    if (m_segments.empty() || m_access.getPendingBytes() <= 0)
        return false;
    WAVE_DATA w;
    for (const SEGMENT &seg : m_segments) {
        if (!seg.pStream->latest.load(w))
            return false;
    }
    return true;
}

qint64 WriteDataThread::pendingOfStreams() const
{
    qint64 llPending = 0;
    for (const SEGMENT &seg : m_segments)
        llPending += seg.pStream->ring.pending();
    return llPending;
}

bool WriteDataThread::openSegments()
{
    const QString strTime = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-ddTHHmmss"));
    QList<int> lstFrameBits;
    for (SEGMENT &seg : m_segments) {
        seg.pStream->latest.load(seg.block);
        lstFrameBits.append(frameBitsOfTypes(seg.block.listChannelType));
    }
    // Every stream's segment holds the same samples.
    const qint64 llSamples = segmentSamples(m_llSegmentLimit, lstFrameBits);
    m_fOpen = true;
    for (int i = 0; i < int(m_segments.size()); ++i) {
        SEGMENT &seg = m_segments[size_t(i)];
        const LOG_STREAM &s = *seg.pStream;
        seg.strPath
            = QStringLiteral("%1_%2%3_%4.tmp").arg(m_pStatus->strBaseName, strTime, s.strTag).arg(m_iSegment);
        // The progress dialog names the head instrument's file.
        if (i == 0)
            m_pStatus->strCurrentFile = seg.strPath;
        seg.llTarget = segmentBytes(llSamples, lstFrameBits[i]);
        seg.llBytes = 0;
        if (!m_pFileHandler->createLogSegment(seg.strPath, *s.pHeader, *s.pConfig, seg.block))
            return false;
        seg.llDataStart = QFileInfo(seg.strPath).size();
        seg.pFile = std::fopen(QFile::encodeName(seg.strPath).constData(), "ab");
        if (!seg.pFile)
            return false;
    }
    return true;
}

bool WriteDataThread::writePass(bool fFinal, bool *pfWrote)
{
    *pfWrote = false;
    for (SEGMENT &seg : m_segments) {
        LogRing &ring = seg.pStream->ring;
        const qint64 llLen = writeAmount(ring.pending(), seg.llTarget - seg.llBytes, fFinal);
        if (llLen <= 0)
            continue;
        std::FILE *pFile = seg.pFile;
        if (!ring.drain(llLen, [&](const char *pData, qint64 llPart) { return m_fnWrite(pFile, pData, llPart); }))
            return false;
        m_access.addPendingBytes(-llLen);
        seg.llBytes += llLen;
        *pfWrote = true;
    }
    return true;
}

// While the reader runs, the segments end once every stream has reached its
// end; after that, also when a stream at its end still has bytes that the
// others cannot match.
bool WriteDataThread::segmentsFull(bool fFinal) const
{
    bool fAny = false;
    for (const SEGMENT &seg : m_segments) {
        const bool fFull = seg.llBytes >= seg.llTarget;
        if (!fFull && (!fFinal || seg.pStream->ring.pending() > 0))
            return false;
        fAny = fAny || fFull;
    }
    return fAny;
}

bool WriteDataThread::closeSegments(bool fWriteFailed)
{
    bool fOk = true;
    for (SEGMENT &seg : m_segments) {
        if (seg.pFile && !closeSegment(seg, fWriteFailed))
            fOk = false;
    }
    m_fOpen = false;
    ++m_iSegment;
    return fOk;
}

namespace {

// The descriptor patch of finalising goes through its own handle.
bool syncPath(const QString &strPath)
{
    QFile f(strPath);
    return f.open(QIODevice::ReadOnly) && DiskIo::syncFileData(f.handle());
}

} // namespace

// Closes, finalises and renames one open segment. After a failed write the
// descriptor states the sample bytes that did reach the file, so what was
// recorded up to the failure stays readable.
bool WriteDataThread::closeSegment(SEGMENT &seg, bool fWriteFailed)
{
    // A finished segment must be on the disk, not only in the page cache,
    // before its name says it is finished.
    bool fOk = std::fflush(seg.pFile) == 0 && !fWriteFailed;
    fOk = DiskIo::syncFileData(fileno(seg.pFile)) && fOk;
    fOk = std::fclose(seg.pFile) == 0 && fOk;
    seg.pFile = nullptr;
    qint64 llSamples = seg.llBytes;
    if (!fOk)
        llSamples = qMax<qint64>(0, QFileInfo(seg.strPath).size() - seg.llDataStart);
    seg.block.listDataLen = QList<qint64> { llSamples };
    if (!m_pFileHandler->finalizeLogSegment(seg.strPath, *seg.pStream->pHeader, *seg.pStream->pConfig, seg.block))
        fOk = false;
    // A rename refused (say, by an existing file) leaves the temporary name;
    // the run must not pass for a success, since the log is not where it is looked for.
    if (!syncPath(seg.strPath))
        fOk = false;
    if (!QFile::rename(seg.strPath, PathChangeSuffix(seg.strPath, QStringLiteral(".LOG"))))
        fOk = false;
    else
        DiskIo::syncDirectory(QFileInfo(seg.strPath).absolutePath());
    seg.llBytes = 0;
    return fOk;
}

// A segment could not be created, opened or written: the run ends with the
// write error. The writer stays until the reader has stopped, since the rings
// are released as soon as the writer has finished.
void WriteDataThread::fail()
{
    const LOG_ACCESS &a = m_access;
    a.setStateFlag(LOG_FLAG_WRITE_ERROR, true);
    if (m_fOpen)
        closeSegments(true);
    while (a.testStateFlag(LOG_FLAG_READER))
        a.waitPendingBytes(NO_MAX, NO_MAX, IDLE_WAIT_MS);
    a.setStateFlag(LOG_FLAG_WRITER, false);
}
