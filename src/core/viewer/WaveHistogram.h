#pragma once

#include <QtGlobal>

#include <vector>

// Counts of a channel's codes over a range: bins of whole codes from the
// range's lowest code to its highest, one code per bin up to MAX_BINS codes
// and as many codes per bin as needed beyond, so that no bin takes more codes
// than another and none is empty by rounding.
class WaveHistogram
{
public:
    static constexpr int MAX_BINS = 256;

    WaveHistogram(qint32 iMinCode, qint32 iMaxCode);
    void add(const qint32 *pCodes, qint64 n);

    int binCount() const { return int(counts.size()); }
    qint64 count(int b) const { return counts.at(size_t(b)); }
    // Lowest code of bin b; the bin holds codesPerBin() codes from there.
    qint32 binCode(int b) const { return iMin + qint32(qint64(b) * iPerBin); }
    qint64 codesPerBin() const { return iPerBin; }
    qint64 total() const { return iTotal; }

private:
    qint32 iMin;
    qint64 iPerBin = 1;
    std::vector<qint64> counts;
    qint64 iTotal = 0;
};
