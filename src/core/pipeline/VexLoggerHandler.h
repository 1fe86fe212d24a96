#pragma once

// Logging controller: owns the instrument object and runs a logging run with
// three worker threads (reader, writer, supervisor) around an 800 MiB ring.

#include "core/pipeline/LatestBlock.h"
#include "core/pipeline/LogPipeline.h"
#include "core/pipeline/LogStatus.h"

#include <QObject>
#include <QPointer>

#include <condition_variable>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>

class VexHwCtrl;
struct CtrlPanelParam;
struct CONFIG_LOG;
struct HEADER_LOG;
class ReadDataThread;
class WriteDataThread;
class LoggerThread;

// Writes llLen bytes to an open segment stream; false on failure. The default
// is one fwrite; tests replace it to make a run fail half-way.
using SegmentWriteFn = std::function<bool(std::FILE *pFile, const char *pData, qint64 llLen)>;

class VexLoggerHandler : public QObject
{
    Q_OBJECT

public:
    // Takes ownership of hw. llSegmentLimit: bytes of samples per segment file
    // (smaller values only for tests).
    explicit VexLoggerHandler(
        VexHwCtrl *hw, qint64 llSegmentLimit = LOG_SEGMENT_LIMIT, QObject *parent = nullptr);
    ~VexLoggerHandler() override;

    // Called on the GUI thread once a run has ended.
    void setFinishedCallback(std::function<void()> fnFinished);

    // Copies the parameters and hands the record to the library.
    void applyParam(CONFIG_LOG *pConfig);

    // Starts a run; the three records must outlive it. False when a run is
    // still active or the ring cannot be allocated; in the latter case the
    // write-error bit is set and the finished callback still follows, so a
    // waiting dialog always ends.
    bool startLogging(LOG_STATUS *pStatus, HEADER_LOG *pHeader, CONFIG_LOG *pConfig);

    // Asks the run to end; it then ends on its own.
    void stopLogging();

    // State bits AND uBits.
    quint32 testFlags(quint32 uBits) const;

    // Replaces the segment write (empty = fwrite); takes effect at the next start.
    void setSegmentWriteFunction(SegmentWriteFn fnWrite);

    const CtrlPanelParam *param() const { return m_pParam.get(); }
    VexHwCtrl *hwCtrl() const { return m_pHw; }
    bool hasRingBuffer() const { return m_pRing != nullptr; }

    // The controller published for the access functions (null while none exists).
    static VexLoggerHandler *instance();

    // Member access behind the free access functions; each takes its own lock.
    void setState(quint32 uBits, bool fOn);
    quint32 testState(quint32 uBits) const;
    void addPending(qint64 n);
    qint64 pending() const;
    qint64 waitPending(qint64 llMin, qint64 llMax, int iTimeoutMs);
    void setDeviceBlockCount(qint64 n);
    qint64 deviceBlockCount() const;
    void addTotal(qint64 n);
    qint64 total() const;

public slots:
    // Connected to the writer's finished signal: releases the ring and calls back.
    void finished();

private:
    VexHwCtrl *m_pHw = nullptr;
    std::function<void()> m_fnFinished;
    quint32 m_uState = 0;
    qint64 m_llPending = 0;
    qint64 m_llDeviceBlocks = 0;
    qint64 m_llTotal = 0;
    // Standard mutexes rather than QMutex: the thread checker sees them.
    mutable std::mutex m_mtxState;
    mutable std::mutex m_mtxPending;
    mutable std::mutex m_mtxDeviceBlocks;
    mutable std::mutex m_mtxTotal;
    std::condition_variable m_cvPending;
    std::unique_ptr<char[]> m_pRing;
    std::unique_ptr<LatestBlock> m_pLatest;
    std::unique_ptr<CtrlPanelParam> m_pParam;
    qint64 m_llSegmentLimit = LOG_SEGMENT_LIMIT;
    SegmentWriteFn m_fnWrite;
    QPointer<ReadDataThread> m_pReader;
    QPointer<WriteDataThread> m_pWriter;
    QPointer<LoggerThread> m_pLogger;
};

// Access functions: reach the controller through the process-wide pointer;
// do nothing and answer 0 while there is none.
void setStateFlag(quint32 uBits, bool fOn);
quint32 testStateFlag(quint32 uBits);
void addPendingBytes(qint64 n);
qint64 getPendingBytes();
void setDeviceBlocks(qint64 n);
qint64 getDeviceBlocks();
void addTotalBytes(qint64 n);
qint64 getTotalBytes();
qint64 waitPendingBytes(qint64 llMin, qint64 llMax, int iTimeoutMs);

// The access functions above, bundled for the worker threads.
LOG_ACCESS loggerAccessFunctions();
