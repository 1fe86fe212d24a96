#pragma once

#include "core/pipeline/LogStatus.h"
#include "core/pipeline/RateWindow.h"

#include <QThread>

#include <condition_variable>
#include <mutex>

// Supervisor of a logging run: every 16 ms it fills the status record with
// the run's figures and ends the run when its time or size limit is reached.
class LoggerThread : public QThread
{
    Q_OBJECT

public:
    LoggerThread(LOG_STATUS *pStatus, const LOG_ACCESS &access, QObject *parent = nullptr);

protected:
    void run() override;

private:
    void update();

    LOG_STATUS *m_pStatus;
    LOG_ACCESS m_access;
    RateWindow m_rate;
    qint64 m_llStartMs = 0;
    qint64 m_llElapsedMs = 0;
    std::mutex m_mtxWait;
    std::condition_variable m_cvWait;
};
