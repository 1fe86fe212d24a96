#pragma once

#include "core/pipeline/LogStatus.h"
#include "core/pipeline/VexLoggerHandler.h"
#include "core/logfile/WAVE_DATA.h"

#include <QString>
#include <QThread>

#include <cstdio>
#include <memory>

class VexFileHandler;
class LatestBlock;
struct HEADER_LOG;
struct CONFIG_LOG;

// Writer of a logging run: drains the ring into segment files. A segment is
// created as "<base>_<time>_<n>.tmp" once a block is known, gets the samples
// appended in whole multiples of the write chunk, and is finalised and
// renamed to ".LOG" when it reaches the segment limit or the run ends.
class WriteDataThread : public QThread
{
    Q_OBJECT

public:
    WriteDataThread(LOG_STATUS *pStatus, char *pRing, qint64 llRingSize, HEADER_LOG *pHeader,
        CONFIG_LOG *pConfig, LatestBlock *pLatest, qint64 llSegmentLimit, SegmentWriteFn fnWrite,
        const LOG_ACCESS &access, QObject *parent = nullptr);
    ~WriteDataThread() override;

protected:
    void run() override;

private:
    bool openSegment();
    bool writeBytes(qint64 llLen);
    bool closeSegment(bool fWriteFailed);
    void fail();

    LOG_STATUS *m_pStatus;
    char *m_pRing;
    qint64 m_llRingSize;
    qint64 m_llReadPos = 0;
    HEADER_LOG *m_pHeader;
    CONFIG_LOG *m_pConfig;
    LatestBlock *m_pLatest;
    qint64 m_llSegmentLimit;
    SegmentWriteFn m_fnWrite;
    LOG_ACCESS m_access;
    std::unique_ptr<VexFileHandler> m_pFileHandler;

    int m_iSegment = 0;
    std::FILE *m_pFile = nullptr;
    QString m_strSegmentPath;
    WAVE_DATA m_block; // descriptor of the open segment
    qint64 m_llSegmentBytes = 0; // sample bytes handed to the open segment
    qint64 m_llDataStart = 0; // file offset of the first sample byte
};
