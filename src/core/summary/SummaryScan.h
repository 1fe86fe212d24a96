#pragma once

#include <QtGlobal>

// Per channel: min, max, sum and sum of squares of the codes of a run.
struct SCAN_TOTALS
{
    qint32 iMin = 2147483647;
    qint32 iMax = -2147483647 - 1;
    qint64 iSum = 0;
    quint64 uSumSq = 0;
};

// Vectorised pass over frames of interleaved samples (sample v of a run
// belongs to channel v % iChannels), chosen at run time for the processor.
// A run holds at most MAX_FRAMES frames, so that the lanes' sums cannot
// overflow; pOut gets one entry per channel.
class SummaryScan
{
public:
    static constexpr qint64 MAX_FRAMES = 4096;

    // 8-bit codes, one byte each.
    static void scan8(const quint8 *p, qint64 iFrames, int iChannels, SCAN_TOTALS *pOut);
    // 16-bit codes, little-endian.
    static void scan16(const quint8 *p, qint64 iFrames, int iChannels, SCAN_TOTALS *pOut);
    // 12-bit codes packed two in three bytes, low bits first, read as the
    // 16-bit codes the decoder makes of them (shifted left by 4). p starts on
    // a pair.
    static void scan12(const quint8 *p, qint64 iFrames, int iChannels, SCAN_TOTALS *pOut);
};
