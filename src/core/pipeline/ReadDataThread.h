#pragma once

#include "core/pipeline/LogStatus.h"

#include <QThread>

class VexHwCtrl;
class LatestBlock;

// Reader of a logging run: polls the instrument library and copies the first
// buffer of every fetched block into the ring. It is the only thread that
// talks to the library during a run.
class ReadDataThread : public QThread
{
    Q_OBJECT

public:
    // Sets the reader bit; run() clears it when the reader leaves.
    ReadDataThread(VexHwCtrl *pHw, char *pRing, qint64 llRingSize, LatestBlock *pLatest,
        const LOG_ACCESS &access, QObject *parent = nullptr);

protected:
    void run() override;

private:
    // Copies one block into the ring (waiting for room if the writer is far
    // behind); false when the block can never fit.
    bool copyBlock(const char *pData, qint64 llLen);

    VexHwCtrl *m_pHw;
    char *m_pRing;
    qint64 m_llRingSize;
    qint64 m_llWritePos = 0;
    LatestBlock *m_pLatest;
    LOG_ACCESS m_access;
};
