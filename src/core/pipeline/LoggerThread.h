#pragma once

#include "core/pipeline/LogStatus.h"
#include "core/pipeline/RateWindow.h"
#include "core/pipeline/RunHandOver.h"

#include <QThread>

#include <condition_variable>
#include <functional>
#include <mutex>

// Supervisor of a logging run: every 16 ms it fills the status record with
// the run's figures and ends the run when its time or size limit is reached,
// or when the disk is about to run out of space.
class LoggerThread : public QThread
{
    Q_OBJECT

public:
    ~LoggerThread() override;
    // fnFreeBytes answers the free bytes of a folder (-1: unknown).
    LoggerThread(LOG_STATUS *pStatus, const LOG_ACCESS &access,
        std::function<qint64(const QString &)> fnFreeBytes, QObject *parent = nullptr);
    // fnClipped answers the samples the instruments have clipped in this run; before start().
    void setClippedCounter(std::function<qint64()> fnClipped) { m_fnClipped = std::move(fnClipped); }

protected:
    void run() override;

private:
    RunHandOver m_handOver;
    // Writes the run's new events beside its first segment.
    void flushEvents();
    void update();
    void checkDisk(qint64 llNow);

    LOG_STATUS *m_pStatus;
    LOG_ACCESS m_access;
    RateWindow m_rate;
    qint64 m_llStartMs = 0;
    QString m_strFirstSegment;
    qint64 m_llElapsedMs = 0;
    std::function<qint64(const QString &)> m_fnFreeBytes;
    std::function<qint64()> m_fnClipped;
    QString m_strDir; // the working directory the run writes into
    qint64 m_llLastDiskCheckMs = 0;
    std::mutex m_mtxWait;
    std::condition_variable m_cvWait;
};
