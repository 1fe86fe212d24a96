#pragma once

// Status of one logging run, the controller's state bits and the access
// functions the worker threads use to reach the controller's counters.

#include "core/pipeline/RunConditions.h"
#include "core/pipeline/RunEvents.h"

#include <QString>
#include <QtGlobal>

#include <atomic>
#include <mutex>

// State bits of the logging controller.
enum : quint32
{
    LOG_FLAG_RUN = 0x1,
    LOG_FLAG_DEVICE_STOP = 0x8,
    LOG_FLAG_TIME_LIMIT = 0x10, // the supervisor ended the run at its time limit
    LOG_FLAG_SIZE_LIMIT = 0x20, // ... at its size limit
    LOG_FLAG_STOP_REQUESTED = 0x40, // stopLogging ended a running run (Stop, Cancel, a signal)
    LOG_FLAG_LOGGER = 0x100,
    LOG_FLAG_READER = 0x200,
    LOG_FLAG_WRITER = 0x400,
    LOG_FLAG_WRITE_ERROR = 0x4000,
    LOG_FLAG_DISK_FULL = 0x8000, // too little free space left to go on: ended (or refused) cleanly
    LOG_FLAG_FILE_LOST = 0x10000, // the segment vanished from its folder (folder deleted) during the run
    LOG_FLAG_START_FAILED = 0x20000, // the instrument refused to start acquiring: the run was not started
    LOG_FLAG_ALARM_STOP = 0x40000, // the reader ended the run its time after the first alarm
};

// A string one thread replaces while another reads it. Reads hand out a copy
// taken under the lock, so a reader never sees a half-replaced value.
class LockedString
{
public:
    LockedString() = default;
    LockedString(const LockedString &) = delete;
    LockedString &operator=(const LockedString &) = delete;

    LockedString &operator=(const QString &str)
    {
        std::lock_guard<std::mutex> lock(m_mtx);
        m_str = str;
        return *this;
    }
    QString value() const
    {
        std::lock_guard<std::mutex> lock(m_mtx);
        return m_str;
    }
    operator QString() const { return value(); }
    bool isEmpty() const { return value().isEmpty(); }

private:
    mutable std::mutex m_mtx;
    QString m_str;
};

// Status record of one run. The Run handler creates it (limits and base name
// set, everything else 0) and frees it after the run. The supervisor writes
// the numbers and the writer the current file while the progress dialog reads
// them; each field is atomic on its own, so a reader may mix two updates but
// never sees a torn value.
struct LOG_STATUS
{
    QString strBaseName; // directory + "/" + prefix, normalised; set before the run
    LockedString strCurrentFile; // segment being written (temporary extension); empty at first
    LockedString strLastLog; // writer: the ".LOG" the segment finalised last got; empty until then
    QString strRecoveryDir; // set before the run: where a lost segment's samples are saved
    LockedString strRecoveredLog; // writer: the log saved there after the segment was lost
    std::atomic<qint64> iRecordedBytes { 0 };
    qint64 iSizeLimit = 0; // bytes; 0 = none; set before the run
    std::atomic<double> dbSizePercent { 0.0 };
    std::atomic<qint64> iElapsedMs { 0 };
    qint64 iTimeLimit = 0; // milliseconds; 0 = none; set before the run
    std::atomic<double> dbTimePercent { 0.0 };
    // Reader: samples per channel the run has kept and their rate (per
    // second; 0 until a block has come). A time limit ends the run at exactly
    // its samples.
    std::atomic<qint64> llRecordedSamples { 0 };
    std::atomic<qint64> llRecordedRate { 0 };
    std::atomic<double> dbHostBufferPercent { 0.0 };
    std::atomic<double> dbDeviceBufferPercent { 0.0 };
    std::atomic<double> dbCurrentRate { 0.0 }; // bytes per millisecond
    std::atomic<double> dbAverageRate { 0.0 }; // bytes per millisecond
    // The disk check's figures when it refused or ended the run.
    std::atomic<qint64> llDiskNeeded { 0 }; // bytes the run still had to write
    std::atomic<qint64> llDiskReserve { 0 }; // kept free beyond them; set at the start
    std::atomic<qint64> llDiskFree { -1 };
    // Writer: what the system said when a write, a creation or a rename failed (errno; 0 unknown).
    std::atomic<int> iWriteErrno { 0 };
    // Writer: a finalised segment that could not be renamed keeps this name.
    LockedString strKeptTemporary;
    // Supervisor: samples the instruments clipped to their channels' ranges so far.
    std::atomic<qint64> llClippedSamples { 0 };
    // Set before the run: how it starts and what it watches for.
    RUN_CONDITIONS conditions;
    // Reader: true while the run waits for its start (nothing is written).
    std::atomic<bool> fWaiting { false };
    // Reader, once a waiting run started: when (ms since 1970) and at which
    // sample of the acquisition its log begins.
    std::atomic<qint64> llStartedMs { 0 };
    std::atomic<qint64> llStartSample { 0 };
    // The run's trigger and alarms; the supervisor writes them beside the log.
    RunEvents events;
};

// Duration of the samples a run kept, in milliseconds; -1 while not known.
inline qint64 recordedMs(const LOG_STATUS &s)
{
    const qint64 llRate = s.llRecordedRate.load();
    const qint64 llSamples = s.llRecordedSamples.load();
    return llRate > 0 ? llSamples / llRate * 1000 + llSamples % llRate * 1000 / llRate : -1;
}

// The controller's access functions as the worker threads receive them.
// The first eight act on the controller's members, each under its own lock;
// waitPendingBytes returns at once when the pending count lies within
// [llMin, llMax]; otherwise it sleeps until the count changes or iTimeoutMs
// has passed. It returns the count. The idle writer and the paused reader
// sleep there instead of spinning.
struct LOG_ACCESS
{
    void (*setStateFlag)(quint32 uBits, bool fOn) = nullptr;
    quint32 (*testStateFlag)(quint32 uBits) = nullptr;
    void (*addPendingBytes)(qint64 n) = nullptr;
    qint64 (*getPendingBytes)() = nullptr;
    void (*setDeviceBlocks)(qint64 n) = nullptr;
    qint64 (*getDeviceBlocks)() = nullptr;
    void (*addTotalBytes)(qint64 n) = nullptr;
    qint64 (*getTotalBytes)() = nullptr;
    qint64 (*waitPendingBytes)(qint64 llMin, qint64 llMax, int iTimeoutMs) = nullptr;
};
