#include "core/pipeline/WriteDataThread.h"

#include "core/pipeline/LatestBlock.h"
#include "core/logfile/LogFormat.h"
#include "core/pipeline/LogPipeline.h"
#include "core/logfile/VexFileHandler.h"
#include "core/params/ValueFormat.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>

#include <limits>

namespace {
// Upper bound of an idle wait; the reader's signal normally ends it sooner.
constexpr int IDLE_WAIT_MS = 20;
constexpr qint64 NO_MAX = std::numeric_limits<qint64>::max();

bool fwriteAll(std::FILE *pFile, const char *pData, qint64 llLen)
{
    return std::fwrite(pData, 1, size_t(llLen), pFile) == size_t(llLen);
}
} // namespace

WriteDataThread::WriteDataThread(LOG_STATUS *pStatus, char *pRing, qint64 llRingSize, HEADER_LOG *pHeader,
    CONFIG_LOG *pConfig, LatestBlock *pLatest, qint64 llSegmentLimit, SegmentWriteFn fnWrite,
    const LOG_ACCESS &access, QObject *parent)
    : QThread(parent)
    , m_pStatus(pStatus)
    , m_pRing(pRing)
    , m_llRingSize(llRingSize)
    , m_pHeader(pHeader)
    , m_pConfig(pConfig)
    , m_pLatest(pLatest)
    , m_llSegmentLimit(llSegmentLimit > 0 ? llSegmentLimit : LOG_SEGMENT_LIMIT)
    , m_fnWrite(fnWrite ? std::move(fnWrite) : SegmentWriteFn(fwriteAll))
    , m_access(access)
    , m_pFileHandler(new VexFileHandler)
{
}

WriteDataThread::~WriteDataThread()
{
    if (m_pFile)
        std::fclose(m_pFile);
}

void WriteDataThread::run()
{
    const LOG_ACCESS &a = m_access;
    a.setStateFlag(LOG_FLAG_WRITER, true);

    bool fReader = a.testStateFlag(LOG_FLAG_READER) != 0;
    while (fReader) {
        const qint64 llPending = a.getPendingBytes();
        if (!m_pFile) {
            // A segment's descriptor must describe a real block: wait for one.
            if (llPending == 0) {
                a.waitPendingBytes(1, NO_MAX, IDLE_WAIT_MS);
                fReader = a.testStateFlag(LOG_FLAG_READER) != 0;
                continue;
            }
            if (!openSegment())
                return fail();
        }
        const qint64 llChunk = writeChunkBytes(llPending);
        if (llChunk > 0 && !writeBytes(llChunk))
            return fail();
        if (m_llSegmentBytes >= m_llSegmentLimit) {
            if (!closeSegment(false))
                a.setStateFlag(LOG_FLAG_WRITE_ERROR, true);
        } else if (llChunk == 0) {
            a.waitPendingBytes(LOG_WRITE_CHUNK, NO_MAX, IDLE_WAIT_MS);
        }
        fReader = a.testStateFlag(LOG_FLAG_READER) != 0;
    }

    // The reader has ended: everything it fetched is pending now.
    const qint64 llRest = a.getPendingBytes();
    if (llRest > 0) {
        if (!m_pFile && !openSegment())
            return fail();
        if (!writeBytes(llRest))
            return fail();
    }
    if (m_pFile && !closeSegment(false))
        a.setStateFlag(LOG_FLAG_WRITE_ERROR, true);
    a.setStateFlag(LOG_FLAG_WRITER, false);
}

bool WriteDataThread::openSegment()
{
    const QString strTime = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-ddTHHmmss"));
    m_strSegmentPath = QStringLiteral("%1_%2_%3.tmp").arg(m_pStatus->strBaseName, strTime).arg(m_iSegment);
    m_pStatus->strCurrentFile = m_strSegmentPath;

    m_pLatest->load(m_block);
    if (!m_pFileHandler->createLogSegment(m_strSegmentPath, *m_pHeader, *m_pConfig, m_block))
        return false;
    m_llDataStart = QFileInfo(m_strSegmentPath).size();
    m_pFile = std::fopen(QFile::encodeName(m_strSegmentPath).constData(), "ab");
    m_llSegmentBytes = 0;
    return m_pFile != nullptr;
}

bool WriteDataThread::writeBytes(qint64 llLen)
{
    const qint64 llPos = ringDrain(m_pRing, m_llRingSize, m_llReadPos, llLen,
        [this](const char *pData, qint64 llPart) { return m_fnWrite(m_pFile, pData, llPart); });
    if (llPos < 0)
        return false;
    m_llReadPos = llPos;
    m_access.addPendingBytes(-llLen);
    m_llSegmentBytes += llLen;
    return true;
}

// Closes, finalises and renames the open segment. After a failed write the
// descriptor states the sample bytes that did reach the file, so what was
// recorded up to the failure stays readable.
bool WriteDataThread::closeSegment(bool fWriteFailed)
{
    bool fOk = std::fclose(m_pFile) == 0 && !fWriteFailed;
    m_pFile = nullptr;
    qint64 llSamples = m_llSegmentBytes;
    if (!fOk)
        llSamples = qMax<qint64>(0, QFileInfo(m_strSegmentPath).size() - m_llDataStart);
    m_block.listDataLen = QList<qint64> { llSamples };
    if (!m_pFileHandler->finalizeLogSegment(m_strSegmentPath, *m_pHeader, *m_pConfig, m_block))
        fOk = false;
    // A rename refused (say, by an existing file) leaves the temporary name;
    // the run must not pass for a success, since the log is not where it is looked for.
    if (!QFile::rename(m_strSegmentPath, PathChangeSuffix(m_strSegmentPath, QStringLiteral(".LOG"))))
        fOk = false;
    m_llSegmentBytes = 0;
    ++m_iSegment;
    return fOk;
}

// A segment could not be created, opened or written: the run ends with the
// write error. The writer stays until the reader has stopped, since the ring
// is released as soon as the writer has finished.
void WriteDataThread::fail()
{
    const LOG_ACCESS &a = m_access;
    a.setStateFlag(LOG_FLAG_WRITE_ERROR, true);
    if (m_pFile)
        closeSegment(true);
    while (a.testStateFlag(LOG_FLAG_READER))
        a.waitPendingBytes(NO_MAX, NO_MAX, IDLE_WAIT_MS);
    a.setStateFlag(LOG_FLAG_WRITER, false);
}
