#include "core/pipeline/VexLoggerHandler.h"

#include "core/instrument/VexHwCtrl.h"
#include "core/logfile/LogFormat.h"
#include "core/logfile/LogRun.h"
#include "core/params/CtrlPanelParam.h"
#include "core/pipeline/EventWatch.h"
#include "core/pipeline/LiveTap.h"
#include "core/pipeline/LoggerThread.h"
#include "core/pipeline/ReadDataThread.h"
#include "core/pipeline/SegmentSummaryRecorder.h"
#include "core/pipeline/WriteDataThread.h"

#include "core/platform/DiskIo.h"

#include <QFileInfo>
#include <QMetaObject>
#include <QThread>

#include <atomic>
#include <chrono>
#include <limits>

namespace {
std::atomic<VexLoggerHandler *> g_pHandler { nullptr };

// The reader starts first so that blocks are waiting when the writer begins.
constexpr unsigned long WRITER_START_DELAY_MS = 100;
} // namespace

VexLoggerHandler::VexLoggerHandler(VexHwCtrl *hw, qint64 llSegmentLimit, QObject *parent)
    : QObject(parent)
    , m_pHw(hw)
    , m_llWakeAbove(std::numeric_limits<qint64>::max())
    , m_llWakeBelow(std::numeric_limits<qint64>::min())
    , m_pParam(new CtrlPanelParam)
    , m_pLiveTap(new LiveTap)
    , m_pSummaries(new SegmentSummaryRecorder)
    , m_llSegmentLimit(llSegmentLimit > 0 ? llSegmentLimit : LOG_SEGMENT_LIMIT)
{
    setDeviceBlockCount(0);
    addPending(-pending());
    g_pHandler.store(this);
}

VexLoggerHandler::~VexLoggerHandler()
{
    // Normally no run is active here (the main window ends its run before it
    // closes); if one is, end it before the ring and the instrument go away.
    stopLogging();
    for (QThread *pThread : { static_cast<QThread *>(m_pReader.data()),
             static_cast<QThread *>(m_pWriter.data()), static_cast<QThread *>(m_pLogger.data()) }) {
        if (pThread)
            pThread->wait();
    }
    m_streams.clear();
    m_pWatch.reset();
    if (m_pHw) {
        m_pHw->closeDevices();
        delete m_pHw;
    }
    VexLoggerHandler *pSelf = this;
    g_pHandler.compare_exchange_strong(pSelf, nullptr);
}

VexLoggerHandler *VexLoggerHandler::instance()
{
    return g_pHandler.load();
}

void VexLoggerHandler::setFinishedCallback(std::function<void()> fnFinished)
{
    m_fnFinished = std::move(fnFinished);
}

void VexLoggerHandler::applyParam(CONFIG_LOG *pConfig)
{
    if (!pConfig)
        return;
    *m_pParam = static_cast<const CtrlPanelParam &>(*pConfig);
    if (m_pHw)
        m_pHw->applyParam(pConfig);
}

bool VexLoggerHandler::startLogging(LOG_STATUS *pStatus, HEADER_LOG *pHeader, CONFIG_LOG *pConfig)
{
    if (!pStatus || !pHeader || !pConfig || !m_pHw)
        return false;
    if (testState(LOG_FLAG_RUN | LOG_FLAG_READER | LOG_FLAG_WRITER | LOG_FLAG_LOGGER) || m_pReader
        || m_pWriter || m_pLogger)
        return false;

    // Report a refused run through the usual end, so that a waiting progress
    // dialog closes and the reason is shown.
    const auto refuse = [this](quint32 uReason) {
        setState(~0u, false);
        setState(uReason, true);
        QMetaObject::invokeMethod(this, &VexLoggerHandler::finished, Qt::QueuedConnection);
        return false;
    };
    // A run with a size limit needs that much room, besides the reserve.
    const FreeSpaceFn fnFree = m_fnFree ? m_fnFree : FreeSpaceFn(&DiskIo::freeBytes);
    const QString strDir = QFileInfo(pStatus->strBaseName).absolutePath();
    pStatus->llDiskReserve = diskReserve(DiskIo::totalBytes(strDir));
    const qint64 llFree = fnFree(strDir);
    if (diskNearlyFull(llFree, pStatus->iSizeLimit, pStatus->llDiskReserve)) {
        pStatus->llDiskNeeded = pStatus->iSizeLimit;
        pStatus->llDiskFree = llFree;
        return refuse(LOG_FLAG_DISK_FULL);
    }

    // An instrument that refuses the settings (a sample rate it cannot take)
    // would otherwise leave a run that records nothing.
    if (!m_pHw->startAcquisition(0))
        return refuse(LOG_FLAG_START_FAILED);

    setState(~0u, false);
    addPending(-pending());
    setDeviceBlockCount(0);
    addTotal(-total());
    m_streams = makeInstrumentStreams(instrumentChannelCounts(), pHeader, pConfig);
    m_pLiveTap->reset();
    setState(LOG_FLAG_RUN, true);

    const LOG_ACCESS access = loggerAccessFunctions();
    m_pReader = new ReadDataThread(m_pHw, m_streams, access, this);
    m_pReader->setLiveTap(m_pLiveTap.get());
    m_pReader->setStatus(pStatus);
    pStatus->events.reset();
    m_pRunStatus = pStatus;
    m_pWatch.reset();
    if (pStatus->conditions.watches()) {
        m_pWatch.reset(new EventWatch(pStatus->conditions, m_streams, &pStatus->events));
        pStatus->fWaiting = m_pWatch->waiting();
        m_pReader->setEventWatch(m_pWatch.get());
    }
    m_pWriter = new WriteDataThread(pStatus, m_streams, m_llSegmentLimit, m_fnWrite, access, this);
    // Each segment's summary is stored as it is finished, for the viewer.
    std::vector<INSTRUMENT_STREAM *> lstStreams;
    for (const auto &pStream : m_streams)
        lstStreams.push_back(pStream.get());
    m_pSummaries->reset(lstStreams, m_llSegmentLimit);
    if (m_fStoreSummaries) {
        m_pReader->setSummaryRecorder(m_pSummaries.get());
        m_pWriter->setSummaryRecorder(m_pSummaries.get());
    }
    m_pLogger = new LoggerThread(pStatus, access, fnFree, this);
    m_pLogger->setClippedCounter([this] { return clippedSamples(); });
    for (QThread *pThread : { static_cast<QThread *>(m_pReader.data()),
             static_cast<QThread *>(m_pWriter.data()), static_cast<QThread *>(m_pLogger.data()) })
        connect(pThread, &QThread::finished, pThread, &QObject::deleteLater);
    connect(m_pWriter, &QThread::finished, this, &VexLoggerHandler::finished);

    m_pReader->start();
    QThread::msleep(WRITER_START_DELAY_MS);
    m_pWriter->start();
    m_pLogger->start();
    return true;
}

void VexLoggerHandler::stopLogging()
{
    // Only a run still going was ended by the request, not one that had
    // already reached its limit.
    if (m_uState.fetch_and(~quint32(LOG_FLAG_RUN)) & LOG_FLAG_RUN)
        setState(LOG_FLAG_STOP_REQUESTED, true);
}

quint32 VexLoggerHandler::testFlags(quint32 uBits) const
{
    return testState(uBits);
}

void VexLoggerHandler::setSegmentWriteFunction(SegmentWriteFn fnWrite)
{
    m_fnWrite = std::move(fnWrite);
}

void VexLoggerHandler::setFreeSpaceFunction(FreeSpaceFn fnFree)
{
    m_fnFree = std::move(fnFree);
}

void VexLoggerHandler::finished()
{
    // The writer ends after the reader; the supervisor follows within one
    // period. Only then are the ring and the status record free.
    for (QThread *pThread : { static_cast<QThread *>(m_pReader.data()),
             static_cast<QThread *>(m_pWriter.data()), static_cast<QThread *>(m_pLogger.data()) }) {
        if (pThread)
            pThread->wait();
    }
    // Their last acts were clearing their bits and the reader's wake-up:
    // reading those orders everything they did before this point.
    testState(LOG_FLAG_READER | LOG_FLAG_WRITER | LOG_FLAG_LOGGER);
    pending();
    // They delete themselves later; a new run may start right away.
    m_pReader = nullptr;
    m_pWriter = nullptr;
    m_pLogger = nullptr;
    m_streams.clear();
    m_pWatch.reset();
    // Events the supervisor could not write yet: it may have ended before the
    // first segment had its name.
    if (m_pRunStatus) {
        const QString strLog = m_pRunStatus->strLastLog.isEmpty() ? m_pRunStatus->strCurrentFile.value()
                                                                  : m_pRunStatus->strLastLog.value();
        // A run without events has nothing to write; LogRun only looks at files that exist.
        if (m_pRunStatus->events.count() > 0 && QFileInfo::exists(strLog)) {
            const QStringList slSegments = LogRun::find(strLog).segments();
            m_pRunStatus->events.flush(slSegments.value(0).isEmpty() ? strLog : slSegments.value(0));
        }
        m_pRunStatus = nullptr;
    }
    if (m_fnFinished)
        m_fnFinished();
}

QList<int> VexLoggerHandler::instrumentChannelCounts() const
{
    QList<int> lst;
    const int iDevices = m_pHw->deviceCount();
    for (int d = 0; d < iDevices; ++d) {
        qint64 llChannels = 0;
        m_pHw->getDeviceValue(d, HW_KEY_CHANNEL_COUNT, &llChannels);
        lst.append(int(llChannels));
    }
    return lst;
}

qint64 VexLoggerHandler::clippedSamples() const
{
    qint64 llClipped = 0;
    const int iDevices = m_pHw ? m_pHw->deviceCount() : 0;
    for (int d = 0; d < iDevices; ++d) {
        qint64 llDevice = 0;
        m_pHw->getDeviceValue(d, HW_KEY_CLIPPED_SAMPLES, &llDevice);
        llClipped += qMax<qint64>(0, llDevice);
    }
    return llClipped;
}

void VexLoggerHandler::setState(quint32 uBits, bool fOn)
{
    if (fOn)
        m_uState.fetch_or(uBits);
    else
        m_uState.fetch_and(~uBits);
}

quint32 VexLoggerHandler::testState(quint32 uBits) const
{
    return m_uState.load() & uBits;
}

void VexLoggerHandler::addPending(qint64 n)
{
    const qint64 llNew = m_llPending.fetch_add(n) + n;
    const qint64 llOld = llNew - n;
    // Only a crossing of a sleeper's bound (or an explicit wake-up, n = 0)
    // costs a signal; the sleeper checks the count after setting its bound.
    const qint64 llAbove = m_llWakeAbove.load();
    const qint64 llBelow = m_llWakeBelow.load();
    if (n == 0 || (llOld < llAbove && llNew >= llAbove) || (llOld > llBelow && llNew <= llBelow)) {
        std::lock_guard<std::mutex> lock(m_mtxWake);
        m_cvWake.notify_all();
    }
}

qint64 VexLoggerHandler::pending() const
{
    return m_llPending.load();
}

qint64 VexLoggerHandler::waitPending(qint64 llMin, qint64 llMax, int iTimeoutMs)
{
    qint64 llPending = m_llPending.load();
    if (llPending >= llMin && llPending <= llMax)
        return llPending;
    std::unique_lock<std::mutex> lock(m_mtxWake);
    // The writer waits for the count to rise, the reader for it to fall.
    const bool fRise = llPending < llMin;
    if (fRise)
        m_llWakeAbove.store(llMin);
    else
        m_llWakeBelow.store(llMax);
    llPending = m_llPending.load();
    if (llPending < llMin || llPending > llMax)
        m_cvWake.wait_for(lock, std::chrono::milliseconds(iTimeoutMs));
    if (fRise)
        m_llWakeAbove.store(std::numeric_limits<qint64>::max());
    else
        m_llWakeBelow.store(std::numeric_limits<qint64>::min());
    return m_llPending.load();
}

void VexLoggerHandler::setDeviceBlockCount(qint64 n)
{
    m_llDeviceBlocks.store(n);
}

qint64 VexLoggerHandler::deviceBlockCount() const
{
    return m_llDeviceBlocks.load();
}

void VexLoggerHandler::addTotal(qint64 n)
{
    m_llTotal.fetch_add(n);
}

qint64 VexLoggerHandler::total() const
{
    return m_llTotal.load();
}

void setStateFlag(quint32 uBits, bool fOn)
{
    if (VexLoggerHandler *p = VexLoggerHandler::instance())
        p->setState(uBits, fOn);
}

quint32 testStateFlag(quint32 uBits)
{
    VexLoggerHandler *p = VexLoggerHandler::instance();
    return p ? p->testState(uBits) : 0;
}

void addPendingBytes(qint64 n)
{
    if (VexLoggerHandler *p = VexLoggerHandler::instance())
        p->addPending(n);
}

qint64 getPendingBytes()
{
    VexLoggerHandler *p = VexLoggerHandler::instance();
    return p ? p->pending() : 0;
}

void setDeviceBlocks(qint64 n)
{
    if (VexLoggerHandler *p = VexLoggerHandler::instance())
        p->setDeviceBlockCount(n);
}

qint64 getDeviceBlocks()
{
    VexLoggerHandler *p = VexLoggerHandler::instance();
    return p ? p->deviceBlockCount() : 0;
}

void addTotalBytes(qint64 n)
{
    if (VexLoggerHandler *p = VexLoggerHandler::instance())
        p->addTotal(n);
}

qint64 getTotalBytes()
{
    VexLoggerHandler *p = VexLoggerHandler::instance();
    return p ? p->total() : 0;
}

qint64 waitPendingBytes(qint64 llMin, qint64 llMax, int iTimeoutMs)
{
    VexLoggerHandler *p = VexLoggerHandler::instance();
    return p ? p->waitPending(llMin, llMax, iTimeoutMs) : 0;
}

LOG_ACCESS loggerAccessFunctions()
{
    LOG_ACCESS a;
    a.setStateFlag = &setStateFlag;
    a.testStateFlag = &testStateFlag;
    a.addPendingBytes = &addPendingBytes;
    a.getPendingBytes = &getPendingBytes;
    a.setDeviceBlocks = &setDeviceBlocks;
    a.getDeviceBlocks = &getDeviceBlocks;
    a.addTotalBytes = &addTotalBytes;
    a.getTotalBytes = &getTotalBytes;
    a.waitPendingBytes = &waitPendingBytes;
    return a;
}
