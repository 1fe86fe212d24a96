#pragma once

#include <QVector>
#include <QtGlobal>

#include <vector>

// Exact sums of codes over a range; the squares are kept in 128 bits so that
// no segment size can overflow them.
struct CODE_SUMS
{
    qint64 iCount = 0;
    qint64 iSum = 0;
    quint64 uSqLow = 0;
    quint64 uSqHigh = 0;

    void addSquares(quint64 u)
    {
        const quint64 uOld = uSqLow;
        uSqLow += u;
        uSqHigh += uSqLow < uOld ? 1 : 0;
    }
    void add(const CODE_SUMS &o)
    {
        iCount += o.iCount;
        iSum += o.iSum;
        addSquares(o.uSqLow);
        uSqHigh += o.uSqHigh;
    }
    double sumOfSquares() const { return double(uSqHigh) * 18446744073709551616.0 + double(uSqLow); }
};

// Min/max of a channel at one decimation level; from level 1 on also the sums.
struct SUMMARY_LEVEL
{
    qint64 iBucket = 0; // samples per bucket
    std::vector<qint32> vMin, vMax;
    std::vector<qint64> vSum;
    std::vector<quint64> vSumSq; // kept while a bucket is small enough for 64 bits (SUM_MAX_BUCKET)

    qint64 size() const { return qint64(vMin.size()); }
    bool operator==(const SUMMARY_LEVEL &o) const
    {
        return iBucket == o.iBucket && vMin == o.vMin && vMax == o.vMax && vSum == o.vSum
            && vSumSq == o.vSumSq;
    }
};

struct CHANNEL_SUMMARY
{
    qint64 iCount = 0;
    QVector<SUMMARY_LEVEL> levels; // levels[0] holds the finest buckets

    bool operator==(const CHANNEL_SUMMARY &o) const { return iCount == o.iCount && levels == o.levels; }
};

// Min/max summary of the channels of one log segment: buckets of BASE_BUCKET
// samples, each further level joining LEVEL_FACTOR buckets of the one below.
// Levels 0 and 1 are what a build produces; the coarser ones follow from
// them (addUpperLevels), so that a stored summary needs only those two.
class SegmentSummary
{
public:
    static constexpr qint64 BASE_BUCKET = 256; // samples per bucket of level 0
    static constexpr qint64 LEVEL_FACTOR = 16; // each further level joins 16 buckets
    static constexpr int SUM_LEVEL = 1; // first level that keeps sums
    static constexpr qint64 SUM_MAX_BUCKET = qint64(1) << 28; // squares of 32 bits fit 64 bits up to this

    bool hasChannel(int c) const { return c >= 0 && c < channels.size() && !channels.at(c).levels.isEmpty(); }
    const CHANNEL_SUMMARY &channel(int c) const { return channels.at(c); }
    // Bytes of memory the summary holds.
    qint64 memoryBytes() const;

    // Adds the levels above level 1 to a channel that has levels 0 and 1.
    static void addUpperLevels(CHANNEL_SUMMARY &ch);
    // Level 1's minima and maxima from level 0's.
    static void joinMinMax(const SUMMARY_LEVEL &below, SUMMARY_LEVEL &up);

    bool operator==(const SegmentSummary &o) const { return channels == o.channels; }

    QVector<CHANNEL_SUMMARY> channels;
};
