#pragma once

// Logging controller: owns the instrument object and runs a logging run with
// three worker threads (reader, writer, supervisor) around an 800 MiB ring
// (one ring per instrument stream, sharing the capacity).

#include "core/pipeline/InstrumentStream.h"
#include "core/pipeline/LogPipeline.h"
#include "core/pipeline/LogStatus.h"

#include <QObject>
#include <QPointer>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>

class VexHwCtrl;
class LiveTap;
class SegmentSummaryRecorder;
struct CtrlPanelParam;
struct CONFIG_LOG;
struct HEADER_LOG;
class ReadDataThread;
class EventWatch;
class WriteDataThread;
class LoggerThread;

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
    // still active, the working directory's disk is (nearly) full or the
    // instrument refuses to start (hwCtrl()->lastError() says why); in the
    // latter cases the disk-full or start-failed bit is set and the finished
    // callback still follows, so a waiting dialog always ends. A refused run
    // creates no file.
    // A stacked run writes one log stream per instrument.
    bool startLogging(LOG_STATUS *pStatus, HEADER_LOG *pHeader, CONFIG_LOG *pConfig);

    // Asks the run to end; it then ends on its own.
    void stopLogging();

    // State bits AND uBits.
    quint32 testFlags(quint32 uBits) const;

    // Replaces the segment write (empty = fwrite); takes effect at the next start.
    void setSegmentWriteFunction(SegmentWriteFn fnWrite);
    // Replaces the free-space query (empty = the file system's); likewise.
    void setFreeSpaceFunction(FreeSpaceFn fnFree);

    const CtrlPanelParam *param() const { return m_pParam.get(); }
    // The live view's feed; the reader offers it every block of a run.
    LiveTap *liveTap() const { return m_pLiveTap.get(); }
    // Whether runs store their segments' summaries for the viewer (on by default).
    void setStoreSummaries(bool fOn) { m_fStoreSummaries = fOn; }
    VexHwCtrl *hwCtrl() const { return m_pHw; }
    // Samples the opened instruments clipped to their channels' ranges in the
    // current or last run (instruments that convert volts into codes count them).
    qint64 clippedSamples() const;
    bool hasRingBuffer() const { return !m_streams.empty(); }

    // The controller published for the access functions (null while none exists).
    static VexLoggerHandler *instance();

    // Member access behind the free access functions. The counters are
    // atomics with one writer each (pending: reader adds, writer subtracts);
    // waitPending sleeps on a condition that addPending signals only when the
    // count crosses the bound a sleeper waits for.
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
    // Channels of each instrument, in stack order.
    QList<int> instrumentChannelCounts() const;

    VexHwCtrl *m_pHw = nullptr;
    std::function<void()> m_fnFinished;
    std::atomic<quint32> m_uState { 0 };
    std::atomic<qint64> m_llPending { 0 };
    std::atomic<qint64> m_llDeviceBlocks { 0 };
    std::atomic<qint64> m_llTotal { 0 };
    // Bounds the sleepers in waitPending wait for: the writer for the count to
    // rise to m_llWakeAbove, the reader for it to fall to m_llWakeBelow.
    std::atomic<qint64> m_llWakeAbove;
    std::atomic<qint64> m_llWakeBelow;
    // A standard mutex rather than QMutex: the thread checker sees it.
    std::mutex m_mtxWake;
    std::condition_variable m_cvWake;
    InstrumentStreams m_streams; // the run's streams; empty between runs
    std::unique_ptr<EventWatch> m_pWatch; // the run's start conditions and alarms, if any
    LOG_STATUS *m_pRunStatus = nullptr; // the run's status until its end
    std::unique_ptr<CtrlPanelParam> m_pParam;
    std::unique_ptr<LiveTap> m_pLiveTap;
    std::unique_ptr<SegmentSummaryRecorder> m_pSummaries;
    bool m_fStoreSummaries = true;
    qint64 m_llSegmentLimit = LOG_SEGMENT_LIMIT;
    SegmentWriteFn m_fnWrite;
    FreeSpaceFn m_fnFree;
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
