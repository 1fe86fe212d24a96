#pragma once

#include "core/viewer/LogSegment.h"

#include <QString>
#include <QVector>

#include <atomic>
#include <functional>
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
};

struct CHANNEL_SUMMARY
{
    qint64 iCount = 0;
    QVector<SUMMARY_LEVEL> levels; // levels[0] holds the finest buckets
};

// Min/max summary of the channels of one log segment, built by reading the
// file once in pieces; the samples are never held in memory.
class WaveSummary
{
public:
    static constexpr qint64 BASE_BUCKET = 256; // samples per bucket of level 0
    static constexpr qint64 LEVEL_FACTOR = 16; // each further level joins 16 buckets
    static constexpr int SUM_LEVEL = 1; // first level that keeps sums
    static constexpr qint64 SUM_MAX_BUCKET = qint64(1) << 28; // squares of 32 bits fit 64 bits up to this
    static constexpr qint64 READ_PIECE = 4 << 20;

    // Reads the segment's samples of the listed channels (others stay empty).
    // fnProgress hears the part done, 0 to 1; a raised *pCancel stops the
    // build, which then returns false with an empty error text. A read failure
    // returns false with the reason.
    bool build(const LOG_SEGMENT &seg, const QVector<int> &listChannels,
        const std::function<void(double)> &fnProgress, const std::atomic<bool> *pCancel, QString *pError);

    bool hasChannel(int c) const { return c >= 0 && c < channels.size() && !channels.at(c).levels.isEmpty(); }
    const CHANNEL_SUMMARY &channel(int c) const { return channels.at(c); }
    // Bytes of memory the summary holds.
    qint64 memoryBytes() const;

    QVector<CHANNEL_SUMMARY> channels;
};
