#pragma once

#include "core/logfile/SampleDecoder.h"
#include "core/logfile/WAVE_DATA.h"
#include "core/summary/SegmentSummary.h"
#include "core/summary/SummaryScan.h"

#include <QVector>

#include <vector>

// Builds the summary of one segment from its sample bytes as they come, in
// pieces of any size: the file's bytes read back, or a run's blocks as they
// are recorded. Both give the same summary, bucket for bucket.
class SummaryBuilder
{
public:
    // Summarises the listed channels of a segment whose descriptor is w (the
    // channels with samples when the list is empty). iLength: the segment's
    // sample bytes when known; -1 while a run records them. False when the
    // layout cannot be summarised without knowing the length.
    bool start(const WAVE_DATA &w, const QVector<int> &listChannels, qint64 iLength);
    bool isStarted() const { return m_fStarted; }

    void feed(const quint8 *p, qint64 n);
    qint64 fedBytes() const { return m_iFed; }

    // The whole buckets taken so far, for drawing while the rest comes.
    SegmentSummary snapshot() const;

    // The bytes fed make the whole segment: the summary of all of them.
    // The builder is then empty again.
    SegmentSummary finish();

private:
    struct CHANNEL
    {
        int iChannel = 0;
        int iSlot = 0; // position in a frame
        SAMPLE_DECODER decoder;
        qint64 iNext = 0; // next sample to take
        CODE_RANGE range0, range1;
        qint64 iSum1 = 0;
        quint64 uSq1 = 0;
    };

    // Takes what pPiece (bytes from iPieceStart up to iLimit) completes.
    void process(const quint8 *pPiece, qint64 iPieceStart, qint64 iLimit, bool fFinal);
    void processFrames(const quint8 *pPiece, qint64 iPieceStart, qint64 iEnd);
    void processSamples(CHANNEL &ch, const quint8 *pPiece, qint64 iPieceStart, qint64 iEnd);
    void addRun(CHANNEL &ch, qint64 iStop, const CODE_RANGE &range);
    void closeBuckets(CHANNEL &ch, int iLevel);
    // Byte from which samples are still to be taken.
    qint64 firstNeededByte() const;
    void keepTail(const quint8 *pPiece, qint64 iPieceStart, qint64 iEnd);

    bool m_fStarted = false;
    WAVE_DATA m_desc;
    std::vector<CHANNEL> m_channels;
    SegmentSummary m_out;
    qint64 m_iFed = 0;
    qint64 m_iLength = -1; // sample bytes, when known at the start
    // Roll frames the vectorised pass reads: all channels of a frame summarised together.
    bool m_fFrames = false;
    int m_iBits = 0, m_iFrameChannels = 0, m_iFrameBits = 0;
    qint64 m_iFrameNext = 0;
    // Bytes from m_iCarryStart on that a later piece completes.
    std::vector<quint8> m_carry;
    qint64 m_iCarryStart = 0;
};
