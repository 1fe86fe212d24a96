#include "core/pipeline/LoggerThread.h"

#include "core/pipeline/LogPipeline.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QScopeGuard>

#include <chrono>

LoggerThread::LoggerThread(LOG_STATUS *pStatus, const LOG_ACCESS &access,
    std::function<qint64(const QString &)> fnFreeBytes, QObject *parent)
    : QThread(parent)
    , m_pStatus(pStatus)
    , m_access(access)
    , m_fnFreeBytes(std::move(fnFreeBytes))
    , m_strDir(QFileInfo(pStatus->strBaseName).absolutePath())
{
}

LoggerThread::~LoggerThread()
{
    m_handOver.take();
}

void LoggerThread::run()
{
    const auto handOver = qScopeGuard([this] { m_handOver.done(); });
    const LOG_ACCESS &a = m_access;
    a.setStateFlag(LOG_FLAG_LOGGER, true);
    m_llStartMs = QDateTime::currentMSecsSinceEpoch();
    m_llElapsedMs = 0;

    while (a.testStateFlag(LOG_FLAG_READER | LOG_FLAG_WRITER)) {
        QElapsedTimer timer;
        timer.start();
        update();
        const qint64 llLeft = LOG_SUPERVISOR_PERIOD_MS - timer.elapsed();
        if (llLeft > 0 && a.testStateFlag(LOG_FLAG_READER | LOG_FLAG_WRITER)) {
            // A timed wait that nothing wakes: the pass's remaining time.
            std::unique_lock<std::mutex> lock(m_mtxWait);
            m_cvWait.wait_for(lock, std::chrono::milliseconds(llLeft));
        }
    }
    // The events found after the last pass.
    flushEvents();
    a.setStateFlag(LOG_FLAG_LOGGER, false);
}

void LoggerThread::flushEvents()
{
    if (m_strFirstSegment.isEmpty())
        m_strFirstSegment = m_pStatus->strCurrentFile.value();
    m_pStatus->events.flush(m_strFirstSegment);
}

void LoggerThread::update()
{
    const LOG_ACCESS &a = m_access;
    LOG_STATUS &s = *m_pStatus;
    const qint64 llNow = QDateTime::currentMSecsSinceEpoch();

    // A run that waits for its start has not begun.
    if (s.fWaiting)
        m_llStartMs = llNow;
    m_llElapsedMs = llNow - m_llStartMs;
    s.iElapsedMs = m_llElapsedMs;
    if (s.iTimeLimit > 0) {
        // The reader ends a run whose samples it can count at exactly the
        // limit; the clock decides only for one it cannot, or one whose
        // instrument delivers far slower than its rate.
        const qint64 llRecorded = recordedMs(s);
        s.dbTimePercent = percentOf(llRecorded >= 0 ? llRecorded : m_llElapsedMs, s.iTimeLimit);
        const qint64 llClockLimit = llRecorded >= 0 ? s.iTimeLimit + LOG_TIME_LIMIT_GRACE_MS : s.iTimeLimit;
        if (m_llElapsedMs >= llClockLimit && a.testStateFlag(LOG_FLAG_RUN)) {
            a.setStateFlag(LOG_FLAG_TIME_LIMIT, true);
            a.setStateFlag(LOG_FLAG_RUN, false);
        }
    }

    s.dbHostBufferPercent = hostBufferPercent(a.getPendingBytes());
    s.dbDeviceBufferPercent = deviceBufferPercent(a.getDeviceBlocks());
    if (m_fnClipped)
        s.llClippedSamples = m_fnClipped();

    const qint64 llTotal = a.getTotalBytes();
    s.iRecordedBytes = llTotal;
    if (s.iSizeLimit > 0) {
        s.dbSizePercent = percentOf(llTotal, s.iSizeLimit);
        if (llTotal >= s.iSizeLimit && a.testStateFlag(LOG_FLAG_RUN)) {
            a.setStateFlag(LOG_FLAG_SIZE_LIMIT, true);
            a.setStateFlag(LOG_FLAG_RUN, false);
        }
    }

    // Until time has passed since the first pass the rate stays 0 rather than non-finite.
    const double dbRate = m_rate.add(llNow, llTotal);
    if (dbRate >= 0.0)
        s.dbCurrentRate = dbRate;
    s.dbAverageRate = bytesPerMs(llTotal, m_llElapsedMs);
    checkDisk(llNow);
    flushEvents();
}

// Ends the run like a size limit while the disk can still take what is
// pending: every segment is then finalised, instead of a write failing.
void LoggerThread::checkDisk(qint64 llNow)
{
    if (!m_fnFreeBytes || (m_llLastDiskCheckMs != 0 && llNow - m_llLastDiskCheckMs < LOG_DISK_CHECK_MS))
        return;
    m_llLastDiskCheckMs = llNow;
    const LOG_ACCESS &a = m_access;
    if (!a.testStateFlag(LOG_FLAG_RUN))
        return;
    const qint64 llFree = m_fnFreeBytes(m_strDir);
    const qint64 llPending = a.getPendingBytes();
    if (diskNearlyFull(llFree, llPending, m_pStatus->llDiskReserve)) {
        m_pStatus->llDiskFree = llFree;
        m_pStatus->llDiskNeeded = llPending;
        a.setStateFlag(LOG_FLAG_DISK_FULL, true);
        a.setStateFlag(LOG_FLAG_RUN, false);
    }
}
