#pragma once

#include "core/logfile/SampleDecoder.h"

#include <QtGlobal>

// Per channel: sum and sum of squares of the codes of a run.
struct SCAN_SUMS
{
    qint64 iSum = 0;
    quint64 uSumSq = 0;
};

// Vectorised pass over frames of interleaved samples (sample v of a run
// belongs to channel v % iChannels), chosen at run time for the processor.
// A run of at most MAX_FRAMES frames gives per channel the range of every
// BUCKET frames from its start (pRanges, bucket by bucket, iChannels
// entries each) and the sums over the whole run (pSums, one per channel);
// both are added to.
class SummaryScan
{
public:
    static constexpr qint64 BUCKET = 256;
    static constexpr qint64 MAX_FRAMES = 4096;

    // 8-bit codes, one byte each.
    static void scan8(const quint8 *p, qint64 iFrames, int iChannels, CODE_RANGE *pRanges, SCAN_SUMS *pSums);
    // 16-bit codes, little-endian.
    static void scan16(const quint8 *p, qint64 iFrames, int iChannels, CODE_RANGE *pRanges, SCAN_SUMS *pSums);
    // 12-bit codes packed two in three bytes, low bits first, read as the
    // 16-bit codes the decoder makes of them (shifted left by 4). p starts on
    // a pair.
    static void scan12(const quint8 *p, qint64 iFrames, int iChannels, CODE_RANGE *pRanges, SCAN_SUMS *pSums);
};
