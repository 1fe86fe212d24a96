/*
 * Derives the coarser decimation levels of a channel summary from finer ones, and measures the
 * memory a summary holds. joinLevel builds one level from the level below. It takes the min and
 * max over each group of LEVEL_FACTOR buckets through joinMinMax. It also adds up the sums and
 * sums of squares group by group, while the level below has sums and the joined bucket stays
 * within SUM_MAX_BUCKET. addUpperLevels repeats joinLevel on the last level until at most one
 * bucket remains, so callers fill only levels 0 and 1.
 */
#include "core/summary/SegmentSummary.h"

#include <algorithm>

namespace {

// Joins LEVEL_FACTOR buckets of the level below into each bucket.
SUMMARY_LEVEL joinLevel(const SUMMARY_LEVEL &below)
{
    SUMMARY_LEVEL up;
    up.iBucket = below.iBucket * SegmentSummary::LEVEL_FACTOR;
    SegmentSummary::joinMinMax(below, up);
    // Level 5 buckets (2^28 samples) still get sums, but level 6 (2^32) does not; every level
    // above that also has none, because its vSum below is empty.
    if (below.vSum.empty() || up.iBucket > SegmentSummary::SUM_MAX_BUCKET)
        return up;
    const size_t n = below.vSum.size();
    for (size_t i = 0; i < n; i += SegmentSummary::LEVEL_FACTOR) {
        // The last group may be short: 20 buckets below give groups of 16 and 4, so 2 buckets
        // above.
        const size_t e = std::min(n, i + size_t(SegmentSummary::LEVEL_FACTOR));
        qint64 s = 0;
        quint64 q = 0;
        for (size_t k = i; k < e; ++k) {
            s += below.vSum[k];
            q += below.vSumSq[k];
        }
        up.vSum.push_back(s);
        up.vSumSq.push_back(q);
    }
    return up;
}

} // namespace

void SegmentSummary::joinMinMax(const SUMMARY_LEVEL &below, SUMMARY_LEVEL &up)
{
    const size_t n = below.vMin.size();
    up.vMin.clear();
    up.vMax.clear();
    up.vMin.reserve((n + LEVEL_FACTOR - 1) / LEVEL_FACTOR);
    up.vMax.reserve(up.vMin.capacity());
    for (size_t i = 0; i < n; i += LEVEL_FACTOR) {
        const size_t e = std::min(n, i + size_t(LEVEL_FACTOR));
        // vMax is read over vMin's range, so it must be at least as long as vMin.
        up.vMin.push_back(*std::min_element(below.vMin.begin() + i, below.vMin.begin() + e));
        up.vMax.push_back(*std::max_element(below.vMax.begin() + i, below.vMax.begin() + e));
    }
}

void SegmentSummary::addUpperLevels(CHANNEL_SUMMARY &ch)
{
    // Stops once the last level has one bucket or none; a channel with fewer than two levels is
    // left as it is.
    while (ch.levels.size() >= 2 && ch.levels.last().size() > 1)
        ch.levels.append(joinLevel(ch.levels.last()));
}

qint64 SegmentSummary::memoryBytes() const
{
    qint64 n = 0;
    for (const CHANNEL_SUMMARY &ch : channels) {
        for (const SUMMARY_LEVEL &l : ch.levels)
            n += qint64(l.vMin.capacity() + l.vMax.capacity()) * 4
                + qint64(l.vSum.capacity() + l.vSumSq.capacity()) * 8;
    }
    return n;
}
