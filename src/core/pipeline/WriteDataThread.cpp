#include "core/pipeline/WriteDataThread.h"

#include "core/pipeline/SegmentSummaryRecorder.h"

#include "core/logfile/FrameFormat.h"
#include "core/logfile/LogFormat.h"
#include "core/logfile/LogJournal.h"
#include "core/logfile/LogRecovery.h"
#include "core/logfile/VexFileHandler.h"
#include "core/params/ValueFormat.h"
#include "core/pipeline/LatestBlock.h"
#include "core/pipeline/LogPipeline.h"
#include "core/pipeline/SegmentWriter.h"
#include "core/platform/DiskIo.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>

#include <cerrno>
#include <limits>

namespace {
// Upper bound of an idle wait; the reader's wake-up normally ends it sooner.
constexpr int IDLE_WAIT_MS = 50;
constexpr qint64 NO_MAX = std::numeric_limits<qint64>::max();
constexpr int MAX_NAME_TRIES = 1000;
// The writer sees new bytes at most one idle wait after they arrive, and its
// own wake-up and write take time too: it writes them out two waits before
// their age reaches the bound.
constexpr qint64 FLUSH_DUE_MS = LOG_FLUSH_AGE_MS - 2 * IDLE_WAIT_MS;

qint64 nowMs()
{
    return QDateTime::currentMSecsSinceEpoch();
}

bool writeAll(SegmentWriter &writer, const char *pData, qint64 llLen)
{
    return writer.write(pData, llLen);
}
} // namespace

WriteDataThread::WriteDataThread(LOG_STATUS *pStatus, const InstrumentStreams &streams, qint64 llSegmentLimit,
    SegmentWriteFn fnWrite, const LOG_ACCESS &access, QObject *parent)
    : QThread(parent)
    , m_pStatus(pStatus)
    , m_llSegmentLimit(llSegmentLimit > 0 ? llSegmentLimit : LOG_SEGMENT_LIMIT)
    , m_fnWrite(fnWrite ? std::move(fnWrite) : SegmentWriteFn(writeAll))
    , m_access(access)
    , m_pFileHandler(new VexFileHandler)
{
    for (const auto &pStream : streams) {
        SEGMENT seg;
        seg.pStream = pStream.get();
        seg.pJournal = std::make_shared<LogJournal>();
        seg.pWriter = std::make_shared<SegmentWriter>();
        m_segments.push_back(seg);
    }
}

WriteDataThread::~WriteDataThread()
{
    m_handOver.take();
    for (SEGMENT &seg : m_segments) {
        seg.pWriter->close();
        if (seg.pFile)
            std::fclose(seg.pFile);
    }
}

void WriteDataThread::run()
{
    const auto handOver = qScopeGuard([this] { m_handOver.done(); });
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
        noteArrivals();
        bool fWrote = false;
        if (!writePass(false, false, &fWrote))
            return fail();
        // A slow run must not keep its samples in memory for long: a crash
        // loses what has not reached write(). The age counts from when the
        // bytes arrived, not from the last write.
        qint64 llWait = oldestWaitMs();
        if (llWait >= FLUSH_DUE_MS) {
            bool fFlushed = false;
            if (!writePass(true, true, &fFlushed))
                return fail();
            fWrote = fWrote || fFlushed;
            llWait = oldestWaitMs();
        }
        keepDurable(false);
        checkSegmentsInPlace(false);
        if (segmentsFull(false)) {
            if (!closeSegments(false))
                a.setStateFlag(LOG_FLAG_WRITE_ERROR, true);
        } else if (!fWrote) {
            // Woken when a write's worth is pending, not on every block, and
            // in time for the oldest waiting byte.
            const qint64 llDue
                = llWait < 0 ? IDLE_WAIT_MS : qBound<qint64>(1, FLUSH_DUE_MS - llWait, IDLE_WAIT_MS);
            a.waitPendingBytes(LOG_WRITE_MAX, NO_MAX, int(llDue));
        }
        fReader = a.testStateFlag(LOG_FLAG_READER) != 0;
    }

    // The reader has ended: everything it fetched is pending now. It goes
    // out in segments of the same limit, rolling over as often as needed.
    while (pendingOfStreams() > 0) {
        if (!m_fOpen && !(blocksKnown() && openSegments()))
            return fail();
        bool fWrote = false;
        if (!writePass(true, false, &fWrote))
            return fail();
        // A lost segment's folder takes no new segment: what is left is lost.
        if (segmentsFull(true) && pendingOfStreams() > 0 && !m_fLost) {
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

void WriteDataThread::noteArrivals()
{
    const qint64 llNow = nowMs();
    for (SEGMENT &seg : m_segments) {
        const qint64 llPublished = seg.pStream->ring.published();
        if (seg.seen.empty() || llPublished > seg.seen.back().llEnd)
            seg.seen.push_back({ llPublished, llNow });
    }
}

qint64 WriteDataThread::oldestWaitMs()
{
    const qint64 llNow = nowMs();
    qint64 llOldest = -1;
    for (SEGMENT &seg : m_segments) {
        const qint64 llDrained = seg.pStream->ring.drained();
        while (!seg.seen.empty() && seg.seen.front().llEnd <= llDrained)
            seg.seen.pop_front();
        if (!seg.seen.empty())
            llOldest = qMax(llOldest, llNow - seg.seen.front().llMs);
    }
    return llOldest;
}

bool WriteDataThread::openSegments()
{
    const QString strTime = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-ddTHHmmss"));
    QList<int> lstFrameBits;
    for (SEGMENT &seg : m_segments) {
        seg.pStream->latest.load(seg.block);
        lstFrameBits.append(FrameFormat::sharedFrameBits(seg.block.listChannelType));
    }
    // Every stream's segment holds the same samples.
    const qint64 llSamples = segmentSamples(m_llSegmentLimit, lstFrameBits);
    m_fOpen = true;
    if (!createSegmentFiles(strTime))
        return false;
    for (int i = 0; i < int(m_segments.size()); ++i) {
        SEGMENT &seg = m_segments[size_t(i)];
        const INSTRUMENT_STREAM &s = *seg.pStream;
        seg.llTarget = segmentBytes(llSamples, lstFrameBits[i]);
        seg.llBytes = 0;
        if (!m_pFileHandler->createLogSegment(seg.strPath, *s.pHeader, *s.pConfig, seg.block)) {
            m_pStatus->iWriteErrno = errno;
            return false;
        }
        seg.llDataStart = QFileInfo(seg.strPath).size();
        seg.llWriteBackFrom = seg.llDataStart;
        seg.pWriter->open(seg.pFile, seg.strPath, seg.llDataStart);
        // Without a journal the segment is still written; its recovery then
        // cannot check what came after the last sync.
        seg.pJournal->create(seg.strPath);
    }
    m_llLastSyncMs = m_llLastCheckMs = nowMs();
    return true;
}

// Creates the segments exclusively, so that no two writers (two program
// instances, or two runs in one second) ever share a file, and locks them so
// that recovery leaves them alone while they are written. A taken name, or
// one whose ".LOG" exists (unless overwriting is on), moves the whole run on
// to "<time>-1", ..., so that the streams of a stack keep one time stamp.
bool WriteDataThread::createSegmentFiles(const QString &strTime)
{
    for (int iTry = 0; iTry < MAX_NAME_TRIES; ++iTry) {
        const QString strStamp = iTry == 0 ? strTime : strTime + QLatin1Char('-') + QString::number(iTry);
        bool fTaken = false;
        for (SEGMENT &seg : m_segments) {
            // One substitution per part: a '%' in the folder name stays as it is.
            seg.strPath = m_pStatus->strBaseName + QLatin1Char('_') + strStamp + seg.pStream->strTag
                + QLatin1Char('_') + QString::number(m_iSegment) + QStringLiteral(".tmp");
            if (!seg.pStream->pConfig->fOverwrite
                && QFileInfo::exists(PathChangeSuffix(seg.strPath, QStringLiteral(".LOG"))))
                fTaken = true;
        }
        // The progress dialog names the head instrument's file.
        m_pStatus->strCurrentFile = m_segments.front().strPath;
        for (size_t i = 0; !fTaken && i < m_segments.size(); ++i) {
            SEGMENT &seg = m_segments[i];
            // "x": fail if the file exists; "+": readable, for saving a lost segment.
            seg.pFile = std::fopen(QFile::encodeName(seg.strPath).constData(), "a+bx");
            if (seg.pFile) {
                DiskIo::lockExclusive(fileno(seg.pFile));
                continue;
            }
            if (errno != EEXIST) {
                m_pStatus->iWriteErrno = errno;
                return false;
            }
            // Another writer has this name: give back the files made for it.
            fTaken = true;
            for (size_t j = 0; j < i; ++j) {
                std::fclose(m_segments[j].pFile);
                m_segments[j].pFile = nullptr;
                QFile::remove(m_segments[j].strPath);
            }
        }
        if (!fTaken)
            return true;
    }
    return false;
}

// Starts write-back of what was written since the last hint and makes the
// segments durable once per LOG_SYNC_MS, bounding what a power cut can take.
void WriteDataThread::keepDurable(bool fForce)
{
    const qint64 llNow = nowMs();
    const bool fSync = fForce || llNow - m_llLastSyncMs >= LOG_SYNC_MS;
    for (SEGMENT &seg : m_segments) {
        if (!seg.pFile)
            continue;
        const int fd = fileno(seg.pFile);
        const qint64 llEnd = seg.llDataStart + seg.llBytes;
        if (fForce || llEnd - seg.llWriteBackFrom >= LOG_WRITEBACK_BYTES) {
            DiskIo::startWriteBack(fd, seg.llWriteBackFrom, llEnd - seg.llWriteBackFrom);
            seg.llWriteBackFrom = llEnd;
        }
        if (fSync && DiskIo::syncFileData(fd))
            seg.pJournal->noteSynced(llEnd);
    }
    if (fSync)
        m_llLastSyncMs = llNow;
}

// Notices segments that lost their names (their folder deleted or renamed):
// the run ends, and what was recorded is saved from the still-open files.
void WriteDataThread::checkSegmentsInPlace(bool fNow)
{
    const qint64 llNow = nowMs();
    if (m_fLost || (!fNow && llNow - m_llLastCheckMs < LOG_SYNC_MS))
        return;
    m_llLastCheckMs = llNow;
    for (const SEGMENT &seg : m_segments) {
        if (seg.pFile && DiskIo::fileId(fileno(seg.pFile)) != DiskIo::fileId(seg.strPath))
            m_fLost = true;
    }
    if (!m_fLost)
        return;
    m_access.setStateFlag(LOG_FLAG_FILE_LOST, true);
    m_access.setStateFlag(LOG_FLAG_RUN, false);
}

bool WriteDataThread::writePass(bool fFinal, bool fDue, bool *pfWrote)
{
    *pfWrote = false;
    for (SEGMENT &seg : m_segments) {
        LogRing &ring = seg.pStream->ring;
        const qint64 llRemaining = seg.llTarget - seg.llBytes;
        qint64 llLen = writeAmount(ring.pending(), llRemaining, fFinal);
        // Between flushes, whole blocks only: the rest waits in the ring
        // rather than going through the page cache.
        if (!fFinal && llLen < llRemaining)
            llLen = seg.pWriter->alignedAmount(llLen);
        if (llLen <= 0)
            continue;
        SegmentWriter &writer = *seg.pWriter;
        // A flush for the bound must not wait for the device.
        writer.setDue(fDue);
        if (!ring.drain(
                llLen, [&](const char *pData, qint64 llPart) { return m_fnWrite(writer, pData, llPart); })) {
            m_pStatus->iWriteErrno = errno;
            return false;
        }
        m_access.addPendingBytes(-llLen);
        seg.llBytes += llLen;
        *pfWrote = true;
        // Hand the bytes to the system at once: a crash of the program then loses nothing written.
        if (!writer.flush()) {
            m_pStatus->iWriteErrno = errno;
            return false;
        }
        seg.pJournal->noteWritten(seg.llDataStart + seg.llBytes);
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
    checkSegmentsInPlace(true);
    if (m_fLost) {
        saveLostSegment(seg);
        return false;
    }
    // A finished segment must be on the disk, not only in the page cache,
    // before its name says it is finished.
    bool fOk = seg.pWriter->flush() && !fWriteFailed;
    seg.pWriter->close();
    fOk = std::fflush(seg.pFile) == 0 && fOk;
    fOk = DiskIo::syncFileData(fileno(seg.pFile)) && fOk;
    fOk = std::fclose(seg.pFile) == 0 && fOk;
    seg.pFile = nullptr;
    qint64 llSamples = seg.llBytes;
    if (!fOk)
        llSamples = qMax<qint64>(0, QFileInfo(seg.strPath).size() - seg.llDataStart);
    seg.block.listDataLen = QList<qint64> { llSamples };
    if (!m_pFileHandler->finalizeLogSegment(
            seg.strPath, *seg.pStream->pHeader, *seg.pStream->pConfig, seg.block))
        fOk = false;
    if (!syncPath(seg.strPath))
        fOk = false;
    else
        seg.pJournal->remove();
    // A rename refused leaves the temporary name; the run must not pass for a
    // success, since the log is not where it is looked for.
    const QString strLog = renameSegment(seg);
    if (strLog.isEmpty()) {
        // Finalised, but its folder no longer takes a new name (made read-only).
        m_pStatus->iWriteErrno = errno;
        m_pStatus->strKeptTemporary = seg.strPath;
        fOk = false;
    } else if (&seg == &m_segments.front())
        m_pStatus->strLastLog = strLog;
    if (m_pSummaries && !strLog.isEmpty())
        m_pSummaries->segmentWritten(int(&seg - m_segments.data()), strLog, llSamples);
    seg.llBytes = 0;
    return fOk;
}

// Renames the finalised segment to ".LOG" and syncs the folder. A taken name
// is replaced only when the user asked to overwrite; otherwise the log gets a
// free name. Returns the log's path, empty when the rename failed (the
// segment then keeps its temporary name).
QString WriteDataThread::renameSegment(const SEGMENT &seg)
{
    QString strLog = PathChangeSuffix(seg.strPath, QStringLiteral(".LOG"));
    DiskIo::RenameResult result = DiskIo::renameNoReplace(seg.strPath, strLog);
    for (int i = 0; i < MAX_NAME_TRIES && result == DiskIo::RenameExists; ++i) {
        if (seg.pStream->pConfig->fOverwrite) {
            result = std::rename(
                         QFile::encodeName(seg.strPath).constData(), QFile::encodeName(strLog).constData())
                    == 0
                ? DiskIo::RenameOk
                : DiskIo::RenameFailed;
            break;
        }
        strLog = LogRecovery::freeName(strLog);
        result = strLog.isEmpty() ? DiskIo::RenameFailed : DiskIo::renameNoReplace(seg.strPath, strLog);
    }
    if (result != DiskIo::RenameOk)
        return QString();
    DiskIo::syncDirectory(QFileInfo(strLog).absolutePath());
    return strLog;
}

// The segment's folder is gone, but the open file still holds every byte:
// copy them into the recovery folder and finalise the copy there.
void WriteDataThread::saveLostSegment(SEGMENT &seg)
{
    seg.pWriter->flush();
    seg.pWriter->close();
    std::fflush(seg.pFile);
    const int fd = fileno(seg.pFile);
    const QString strDir = m_pStatus->strRecoveryDir;
    QString strCopy;
    if (!strDir.isEmpty() && QDir().mkpath(strDir))
        strCopy = LogRecovery::freeName(QDir(strDir).filePath(QFileInfo(seg.strPath).fileName()));
    QFile copy(strCopy);
    bool fOk = !strCopy.isEmpty() && copy.open(QIODevice::WriteOnly | QIODevice::NewOnly);
    std::vector<char> buf(static_cast<size_t>(LOG_WRITE_CHUNK));
    for (qint64 llPos = 0; fOk;) {
        const qint64 n = DiskIo::readAt(fd, llPos, buf.data(), qint64(buf.size()));
        if (n <= 0) {
            fOk = n == 0;
            break;
        }
        fOk = copy.write(buf.data(), n) == n;
        llPos += n;
    }
    fOk = copy.flush() && fOk;
    copy.close();
    std::fclose(seg.pFile);
    seg.pFile = nullptr;
    seg.pJournal->remove();
    const qint64 llWritten = seg.llDataStart + seg.llBytes;
    seg.llBytes = 0;
    if (!fOk)
        return;
    // The copy was read from the writer's own open file: every byte it wrote is there.
    const LogRecovery::RESULT r = LogRecovery::recoverSegment(strCopy, llWritten);
    if (r.fOk && QString(m_pStatus->strRecoveredLog).isEmpty())
        m_pStatus->strRecoveredLog = r.strLogPath;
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
