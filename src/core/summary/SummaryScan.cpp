// Compiled once per instruction set Highway targets; the processor's best is
// picked at run time.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "core/summary/SummaryScan.cpp"
#include <hwy/foreach_target.h> // must come before highway.h

#include <hwy/highway.h>

#include "core/summary/SummaryScan.h"

#include <QtEndian>

#include <algorithm>

HWY_BEFORE_NAMESPACE();
namespace vexscan {
namespace HWY_NAMESPACE {

namespace hn = hwy::HWY_NAMESPACE;

inline void addValue(CODE_RANGE &r, SCAN_SUMS &s, qint32 v)
{
    r.add(v);
    s.iSum += v;
    s.uSumSq += quint64(qint64(v) * v);
}

// Frames fStart .. fEnd - 1 one sample at a time.
template <class Load>
void scanScalar(
    const Load &load, qint64 fStart, qint64 fEnd, int iChannels, CODE_RANGE *pRanges, SCAN_SUMS *pSums)
{
    for (qint64 f = fStart; f < fEnd; ++f) {
        CODE_RANGE *r = pRanges + (f / SummaryScan::BUCKET) * iChannels;
        for (int k = 0; k < iChannels; ++k)
            addValue(r[k], pSums[k], load.scalar(f * iChannels + k));
    }
}

#if HWY_TARGET == HWY_SCALAR
// One lane has no halves: sample by sample.
template <class Load>
void scanFrames(const Load &load, qint64 iFrames, int iChannels, CODE_RANGE *pRanges, SCAN_SUMS *pSums)
{
    scanScalar(load, 0, iFrames, iChannels, pRanges, pSums);
}
#else
// A step takes N frames as iChannels vectors: lane j of vector a holds sample
// a * N + j of the step, of channel (a * N + j) % iChannels. Minima and
// maxima are gathered per bucket, the sums over the whole run. The sums stay
// in 32-bit lanes without any shuffle: each pair of 16-bit lanes is one
// 32-bit lane whose halves are added apart (mask and shift), and a square is
// added as its high and low 16 bits, which a run cannot make overflow.
template <class Load>
void scanFrames(const Load &load, qint64 iFrames, int iChannels, CODE_RANGE *pRanges, SCAN_SUMS *pSums)
{
    const hn::ScalableTag<uint16_t> d16;
    const hn::Repartition<uint32_t, decltype(d16)> d32;
    using V16 = hn::Vec<decltype(d16)>;
    using V32 = hn::Vec<decltype(d32)>;
    const qint64 N = qint64(hn::Lanes(d16));
    static_assert(SummaryScan::MAX_FRAMES * 0xFFFF <= 0xFFFFFFFFLL, "a run's 16-bit parts fit 32 bits");
    // With N a multiple of the channels every vector has the same channels in its lanes.
    const bool fAligned = N % iChannels == 0;
    // Which 16-bit lane of a pair is the low half of the 32-bit lane.
    constexpr qint64 LOW_LANE = Q_BYTE_ORDER == Q_LITTLE_ENDIAN ? 0 : 1;

    enum
    {
        SUM,
        SQ_LOW,
        SQ_HIGH,
        PARTS
    };
    V32 acc[4][PARTS][2]; // [vector][part][low or high half of each pair]
    for (int a = 0; a < iChannels; ++a) {
        for (int k = 0; k < PARTS; ++k)
            acc[a][k][0] = acc[a][k][1] = hn::Zero(d32);
    }
    const V32 vLow16 = hn::Set(d32, 0xFFFFu);
    auto add = [&](V32 *pAcc, V16 v) {
        const V32 w = hn::BitCast(d32, v);
        pAcc[0] = hn::Add(pAcc[0], hn::And(w, vLow16));
        pAcc[1] = hn::Add(pAcc[1], hn::ShiftRight<16>(w));
    };
    HWY_ALIGN uint16_t lo16[HWY_MAX_BYTES / 2], hi16[HWY_MAX_BYTES / 2];
    qint64 fDone = 0;
    for (qint64 b = 0; b < iFrames; b += SummaryScan::BUCKET) {
        const qint64 iSteps = (std::min(iFrames, b + SummaryScan::BUCKET) - b) / N;
        if (iSteps == 0)
            break;
        V16 mn[4], mx[4];
        for (int a = 0; a < iChannels; ++a) {
            mn[a] = hn::Set(d16, 0xFFFF);
            mx[a] = hn::Zero(d16);
        }
        for (qint64 s = 0; s < iSteps; ++s) {
            const qint64 iBase = (b + s * N) * iChannels;
            for (int a = 0; a < iChannels; ++a) {
                const V16 v = load(d16, iBase + a * N);
                mn[a] = hn::Min(mn[a], v);
                mx[a] = hn::Max(mx[a], v);
                add(acc[a][SUM], v);
                add(acc[a][SQ_LOW], hn::Mul(v, v));
                add(acc[a][SQ_HIGH], hn::MulHigh(v, v));
            }
        }
        CODE_RANGE *r = pRanges + (b / SummaryScan::BUCKET) * iChannels;
        const int iVectors = fAligned ? 1 : iChannels;
        if (fAligned) {
            for (int a = 1; a < iChannels; ++a) {
                mn[0] = hn::Min(mn[0], mn[a]);
                mx[0] = hn::Max(mx[0], mx[a]);
            }
        }
        for (int a = 0; a < iVectors; ++a) {
            hn::Store(mn[a], d16, lo16);
            hn::Store(mx[a], d16, hi16);
            for (qint64 j = 0; j < N; ++j) {
                CODE_RANGE &c = r[(a * N + j) % iChannels];
                c.iMin = std::min(c.iMin, qint32(lo16[j]));
                c.iMax = std::max(c.iMax, qint32(hi16[j]));
            }
        }
        fDone = b + iSteps * N;
    }
    HWY_ALIGN uint32_t a32[HWY_MAX_BYTES / 4];
    const qint64 N32 = N / 2;
    for (int a = 0; a < iChannels && fDone > 0; ++a) {
        for (int h = 0; h < 2; ++h) {
            // 32-bit lane j, half h holds the 16-bit lane 2j + h (or its partner).
            for (int k = 0; k < PARTS; ++k) {
                hn::Store(acc[a][k][h], d32, a32);
                for (qint64 j = 0; j < N32; ++j) {
                    SCAN_SUMS &sums = pSums[(a * N + 2 * j + (h ^ LOW_LANE)) % iChannels];
                    if (k == SUM)
                        sums.iSum += a32[j];
                    else
                        sums.uSumSq += quint64(a32[j]) << (k == SQ_HIGH ? 16 : 0);
                }
            }
        }
    }
    // The frames that do not fill a step (the end of a run).
    scanScalar(load, fDone, iFrames, iChannels, pRanges, pSums);
}
#endif

struct Load8
{
    const uint8_t *p;
    template <class D> HWY_INLINE hn::Vec<D> operator()(D d, qint64 i) const
    {
        const hn::Rebind<uint8_t, D> d8;
        return hn::PromoteTo(d, hn::LoadU(d8, p + i));
    }
    qint32 scalar(qint64 i) const { return p[i]; }
};

struct Load16
{
    const uint8_t *p;
    template <class D> HWY_INLINE hn::Vec<D> operator()(D d, qint64 i) const
    {
        return hn::LoadU(d, reinterpret_cast<const uint16_t *>(p) + i);
    }
    qint32 scalar(qint64 i) const { return qFromLittleEndian<quint16>(p + 2 * i); }
};

void Scan8(const quint8 *p, qint64 iFrames, int iChannels, CODE_RANGE *pRanges, SCAN_SUMS *pSums)
{
    scanFrames(Load8 { p }, iFrames, iChannels, pRanges, pSums);
}

void Scan16(const quint8 *p, qint64 iFrames, int iChannels, CODE_RANGE *pRanges, SCAN_SUMS *pSums)
{
    scanFrames(Load16 { p }, iFrames, iChannels, pRanges, pSums);
}

} // namespace HWY_NAMESPACE
} // namespace vexscan
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace vexscan {
HWY_EXPORT(Scan8);
HWY_EXPORT(Scan16);
} // namespace vexscan

void SummaryScan::scan8(const quint8 *p, qint64 iFrames, int iChannels, CODE_RANGE *pRanges, SCAN_SUMS *pSums)
{
    HWY_DYNAMIC_DISPATCH(vexscan::Scan8)(p, iFrames, iChannels, pRanges, pSums);
}

void SummaryScan::scan16(
    const quint8 *p, qint64 iFrames, int iChannels, CODE_RANGE *pRanges, SCAN_SUMS *pSums)
{
#if Q_BYTE_ORDER == Q_LITTLE_ENDIAN
    HWY_DYNAMIC_DISPATCH(vexscan::Scan16)(p, iFrames, iChannels, pRanges, pSums);
#else
    for (qint64 v = 0; v < iFrames * iChannels; ++v) {
        const qint32 c = qFromLittleEndian<quint16>(p + 2 * v);
        pRanges[v / iChannels / BUCKET * iChannels + v % iChannels].add(c);
        pSums[v % iChannels].iSum += c;
        pSums[v % iChannels].uSumSq += quint64(qint64(c) * c);
    }
#endif
}

void SummaryScan::scan12(
    const quint8 *p, qint64 iFrames, int iChannels, CODE_RANGE *pRanges, SCAN_SUMS *pSums)
{
    // Unpacked into 16-bit codes first, a loop the compiler keeps tight, then
    // the same pass as 16-bit samples.
    alignas(64) quint16 codes[MAX_FRAMES * 4 + 2];
    const qint64 iValues = std::min(iFrames, MAX_FRAMES) * iChannels;
    for (qint64 k = 0; k < (iValues + 1) / 2; ++k) {
        const quint32 b0 = p[3 * k], b1 = p[3 * k + 1], b2 = p[3 * k + 2];
        codes[2 * k] = quint16((b0 << 4) | ((b1 & 0x0F) << 12));
        codes[2 * k + 1] = quint16((b1 & 0xF0) | (b2 << 8));
    }
    qToLittleEndian<quint16>(codes, iValues, codes);
    scan16(reinterpret_cast<const quint8 *>(codes), iFrames, iChannels, pRanges, pSums);
}
#endif
