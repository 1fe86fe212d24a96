/*
 * Builds a histogram of integer codes. The constructor sizes the bins from the range, and add
 * counts codes into them.
 */
#include "core/viewer/WaveHistogram.h"

#include <algorithm>

WaveHistogram::WaveHistogram(qint32 iMinCode, qint32 iMaxCode)
    : iMin(std::min(iMinCode, iMaxCode))
{
    const qint64 iSpan = qint64(std::max(iMinCode, iMaxCode)) - qint64(iMin) + 1;
    // Example: codes -2048 .. 2047 span 4096, which gives 16 codes per bin and 256 bins. A span of
    // 300 gives 2 codes per bin and 150 bins.
    iPerBin = (iSpan + MAX_BINS - 1) / MAX_BINS;
    counts.assign(size_t((iSpan + iPerBin - 1) / iPerBin), 0);
}

void WaveHistogram::add(const qint32 *pCodes, qint64 n)
{
    const qint64 iBins = qint64(counts.size());
    for (qint64 i = 0; i < n; ++i) {
        const qint64 iFrom = qint64(pCodes[i]) - iMin;
        // Below the first bin, not truncated into it.
        const qint64 b = iFrom >= 0 ? iFrom / iPerBin : -1;
        // Codes outside the bins are counted neither in a bin nor in iTotal.
        if (b >= 0 && b < iBins) {
            ++counts[size_t(b)];
            ++iTotal;
        }
    }
}
