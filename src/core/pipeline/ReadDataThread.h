#pragma once

#include "core/pipeline/InstrumentStream.h"
#include "core/pipeline/LogStatus.h"

#include <QThread>

#include <vector>

class VexHwCtrl;
class LiveTap;
struct WAVE_DATA;

// Reader of a logging run: sleeps in the instrument library's wait for ready
// blocks and copies every fetched block into the rings, each stream's buffer
// into that stream's ring. It is the only thread that talks to the library
// during a run.
class ReadDataThread : public QThread
{
    Q_OBJECT

public:
    // Sets the reader bit; run() clears it when the reader leaves.
    ReadDataThread(VexHwCtrl *pHw, const InstrumentStreams &streams, const LOG_ACCESS &access,
        QObject *parent = nullptr);

    // The live view's feed, offered every copied block; none by default.
    void setLiveTap(LiveTap *pTap) { m_pTap = pTap; }

protected:
    void run() override;

private:
    // Copies one block into the rings (waiting for room if the writer is far
    // behind); false when it can never fit or memory ran out. *pllBytes gets
    // the bytes copied.
    bool copyBlock(const WAVE_DATA &block, qint64 *pllBytes);

    VexHwCtrl *m_pHw;
    std::vector<INSTRUMENT_STREAM *> m_streams;
    LiveTap *m_pTap = nullptr;
    LOG_ACCESS m_access;
};
