/*
 * Turns a segment's sample bytes, fed in pieces of any size, into level 0 and level 1 min/max
 * buckets plus level 1 sums for each channel. start picks the channels and their decoders and
 * decides whether whole frames go through the vectorised SummaryScan pass (m_fFrames) or each
 * channel goes sample by sample through its decoder. feed hands each piece to process, which takes
 * the samples it judges complete within the bytes seen so far. keepTail copies the bytes from
 * firstNeededByte on into m_carry, so the next piece can complete samples that straddle the two.
 * addRun and closeBuckets push a bucket whenever a position reaches a multiple of B0 or B1. finish
 * rebuilds the decoders with the true length, closes the partial buckets and resets the builder,
 * while snapshot copies only the closed buckets.
 */
#include "core/summary/SummaryBuilder.h"

#include "core/logfile/FrameFormat.h"

#include <algorithm>

namespace {

constexpr qint64 B0 = SegmentSummary::BASE_BUCKET;
// 256 * 16 = 4096 samples per level 1 bucket.
constexpr qint64 B1 = SegmentSummary::BASE_BUCKET * SegmentSummary::LEVEL_FACTOR;
// Stands for the length of a segment still being recorded: positions of
// stream layouts do not depend on it.
constexpr qint64 OPEN_LENGTH = qint64(1) << 56;
// Bytes of a new piece joined to what the last one left over.
constexpr qint64 STAGE_BYTES = 64 << 10;

} // namespace

bool SummaryBuilder::start(const WAVE_DATA &w, const QVector<int> &listChannels, qint64 iLength)
{
    *this = SummaryBuilder();
    m_desc = w;
    // Only the layout is kept; the pointer list is emptied, and the bytes arrive through feed.
    m_desc.listDataPtr.clear();
    m_iLength = iLength;
    // While a run records, decoders get OPEN_LENGTH so that byte positions can still be computed;
    // finish rebuilds them with the bytes actually fed.
    const QList<qint64> listLen { iLength < 0 ? OPEN_LENGTH : iLength };
    const int iCount = w.listChannelType.size();
    m_out.channels = QVector<CHANNEL_SUMMARY>(iCount);
    // Slots count every channel with a positive type, listed or not, so a kept channel's slot is
    // its position within the frame.
    int iSlot = 0;
    qint32 iFrameType = -1;
    bool fSameType = true;
    for (int c = 0; c < iCount; ++c) {
        const qint32 iType = w.listChannelType.at(c);
        if (iType > 0) {
            // fSameType turns false once two positive types differ; iFrameType ends as the last
            // positive type seen.
            fSameType = fSameType && (iFrameType < 0 || iType == iFrameType);
            iFrameType = iType;
        }
        const int iThisSlot = iType > 0 ? iSlot++ : -1;
        if (!listChannels.isEmpty() && !listChannels.contains(c))
            continue;
        CHANNEL ch;
        ch.iChannel = c;
        ch.iSlot = iThisSlot;
        ch.decoder = SAMPLE_DECODER::forChannel(m_desc, c, listLen);
        // A channel its decoder cannot read is dropped and gets no levels.
        if (ch.decoder.isEmpty())
            continue;
        // Planar samples lie where the length puts them.
        if (iLength < 0 && ch.decoder.kind == SAMPLE_DECODER::KIND_PLANAR16)
            return false;
        m_channels.push_back(ch);
    }
    // Frames that hold nothing but their channels' samples, in order.
    const ROLL_LAYOUT roll = FrameFormat::rollLayout(iFrameType);
    // The frame pass needs frames with no padding, one slot per frame channel, one type for all of
    // them and every kept channel decoded as roll: for example, 4 channels of 12 bits need 48-bit
    // frames.
    m_fFrames = !m_channels.empty() && fSameType && (w.uFlags & WAVE_FLAG_ROLL) && roll.isValid()
        && roll.iFrameBits == roll.iBits * roll.iChannels && iSlot == roll.iChannels;
    for (const CHANNEL &ch : m_channels)
        m_fFrames = m_fFrames && ch.decoder.kind == SAMPLE_DECODER::KIND_ROLL;
    // These fields are read only when m_fFrames is set.
    m_iBits = roll.iBits;
    m_iFrameChannels = roll.iChannels;
    m_iFrameBits = roll.iFrameBits;
    m_fStarted = true;
    return true;
}

void SummaryBuilder::feed(const quint8 *p, qint64 n)
{
    if (!m_fStarted || n <= 0)
        return;
    // iBase is the absolute byte offset of p[0] within the segment.
    const qint64 iBase = m_iFed;
    m_iFed += n;
    if (!m_carry.empty()) {
        // The samples that straddle the pieces, from a copy of both parts.
        const qint64 iStaged = std::min(n, STAGE_BYTES);
        m_carry.insert(m_carry.end(), p, p + iStaged);
        process(m_carry.data(), m_iCarryStart, iBase + iStaged, false);
        // A piece that fit wholly into the carry, or a channel that still needs bytes from before
        // iBase, means p alone cannot serve: the whole piece goes into the carry and is read
        // there.
        if (iStaged == n || firstNeededByte() < iBase) {
            m_carry.insert(m_carry.end(), p + iStaged, p + n);
            process(m_carry.data(), m_iCarryStart, m_iFed, false);
            keepTail(m_carry.data(), m_iCarryStart, m_iFed);
            return;
        }
    }
    // The rest is read where it lies.
    process(p, iBase, m_iFed, false);
    // The next piece may complete samples that start here.
    keepTail(p, iBase, m_iFed);
}

void SummaryBuilder::keepTail(const quint8 *pPiece, qint64 iPieceStart, qint64 iEnd)
{
    // On the sample path, firstNeededByte can lie past the end once every channel is done; the min
    // then leaves an empty tail.
    const qint64 iKeep = std::min(firstNeededByte(), iEnd);
    std::vector<quint8> tail(pPiece + (iKeep - iPieceStart), pPiece + (iEnd - iPieceStart));
    m_carry.swap(tail);
    m_iCarryStart = iKeep;
}

qint64 SummaryBuilder::firstNeededByte() const
{
    // Bytes of the first frame not yet taken: frame 4096 of 48-bit frames starts at byte 24576.
    if (m_fFrames)
        return m_iFrameNext * m_iFrameBits / 8;
    // A start past m_iFed, so channels that have taken all their samples hold back no bytes.
    qint64 iByte = m_iFed + STAGE_BYTES;
    for (const CHANNEL &ch : m_channels) {
        if (ch.iNext < ch.decoder.iCount)
            iByte = std::min(iByte, ch.decoder.bytePos(ch.iNext));
    }
    return iByte;
}

void SummaryBuilder::process(const quint8 *pPiece, qint64 iPieceStart, qint64 iLimit, bool fFinal)
{
    if (m_fFrames) {
        // Whole buckets of frames until the end, so that pairs of 12-bit
        // samples are never split.
        const qint64 iEnd = fFinal ? m_channels.front().decoder.iCount : iLimit * 8 / m_iFrameBits / B0 * B0;
        processFrames(pPiece, iPieceStart, iEnd);
        return;
    }
    for (CHANNEL &ch : m_channels) {
        const SAMPLE_DECODER &d = ch.decoder;
        // Going by the decoder's firstAtOrAfter, samples beginning within MAX_SAMPLE_BYTES of
        // iLimit are left for later, since their bytes may not all be here yet.
        const qint64 iEnd = fFinal
            ? d.iCount
            : std::min(d.iCount, d.firstAtOrAfter(iLimit - SAMPLE_DECODER::MAX_SAMPLE_BYTES + 1));
        processSamples(ch, pPiece, iPieceStart, iEnd);
    }
}

void SummaryBuilder::processFrames(const quint8 *pPiece, qint64 iPieceStart, qint64 iEnd)
{
    static_assert(
        SummaryScan::BUCKET == B0 && SummaryScan::MAX_FRAMES == B1, "one pass per bucket of level 1");
    constexpr int K = FrameFormat::MAX_FRAME_CHANNELS;
    // A pass covers at most one level 1 bucket, so it holds at most 16 level 0 buckets for each
    // frame channel.
    CODE_RANGE ranges[SegmentSummary::LEVEL_FACTOR * K];
    SCAN_SUMS sums[K];
    // A pass up to the next bucket of level 1; the buckets of level 0 start with it.
    while (m_iFrameNext < iEnd) {
        // The next level 1 boundary or iEnd, whichever comes first: from frame 5000 the pass stops
        // at 8192.
        const qint64 iStop = std::min(iEnd, (m_iFrameNext / B1 + 1) * B1);
        // m_iFrameNext stays a multiple of 256 between passes, so even 12-bit frames start on a
        // whole byte here.
        const quint8 *p = pPiece + (m_iFrameNext * m_iFrameBits / 8 - iPieceStart);
        // The scan adds into these arrays, so each pass starts them empty.
        std::fill(std::begin(ranges), std::end(ranges), CODE_RANGE());
        std::fill(std::begin(sums), std::end(sums), SCAN_SUMS());
        const qint64 n = iStop - m_iFrameNext;
        if (m_iBits == 8)
            SummaryScan::scan8(p, n, m_iFrameChannels, ranges, sums);
        else if (m_iBits == 16)
            SummaryScan::scan16(p, n, m_iFrameChannels, ranges, sums);
        else
            SummaryScan::scan12(p, n, m_iFrameChannels, ranges, sums);
        for (CHANNEL &ch : m_channels) {
            // The scan numbers buckets from the pass's start, which lies on a level 0 boundary, so
            // bucket b here is a level 0 bucket and its slot index follows the scan's layout.
            for (qint64 b = 0; b * B0 < n; ++b)
                addRun(ch, std::min(iStop, m_iFrameNext + (b + 1) * B0),
                    ranges[b * m_iFrameChannels + ch.iSlot]);
            ch.iSum1 += sums[ch.iSlot].iSum;
            ch.uSq1 += sums[ch.iSlot].uSumSq;
            // Level 1 closes only after this pass's sums are in, and only when the pass ended on a
            // level 1 boundary.
            if (iStop % B1 == 0)
                closeBuckets(ch, 1);
        }
        m_iFrameNext = iStop;
    }
}

void SummaryBuilder::processSamples(CHANNEL &ch, const quint8 *pPiece, qint64 iPieceStart, qint64 iEnd)
{
    while (ch.iNext < iEnd) {
        // Each run stops at the next level 0 boundary, so a run never spans two level 0 buckets.
        const qint64 iStop = std::min(iEnd, (ch.iNext / B0 + 1) * B0);
        const SAMPLE_DECODER::RUN r = ch.decoder.scan(pPiece, iPieceStart, ch.iNext, iStop);
        ch.iSum1 += r.iSum;
        ch.uSq1 += r.uSumSq;
        addRun(ch, iStop, CODE_RANGE { r.iMin, r.iMax });
        if (iStop % B1 == 0)
            closeBuckets(ch, 1);
    }
}

// A run of samples up to iStop, within one bucket of level 0; the sums are the caller's.
void SummaryBuilder::addRun(CHANNEL &ch, qint64 iStop, const CODE_RANGE &r)
{
    // The ranges gather runs until closeBuckets pushes them, so a bucket fed over several pieces
    // is still one bucket.
    ch.range0.add(r);
    ch.range1.add(r);
    ch.iNext = iStop;
    QVector<SUMMARY_LEVEL> &levels = m_out.channels[ch.iChannel].levels;
    // Levels appear with the first run, so a channel that never got a sample has none and
    // hasChannel reports it as absent.
    if (levels.isEmpty()) {
        levels.resize(2);
        levels[0].iBucket = B0;
        levels[1].iBucket = B1;
        // With the length known the buckets are counted: no array is
        // copied into a larger one as it grows.
        if (m_iLength >= 0) {
            // For 1,000,000 samples this reserves 3907 level 0 and 245 level 1 buckets.
            const qint64 n = ch.decoder.iCount;
            levels[0].vMin.reserve(size_t((n + B0 - 1) / B0));
            levels[0].vMax.reserve(size_t((n + B0 - 1) / B0));
            levels[1].vMin.reserve(size_t((n + B1 - 1) / B1));
            levels[1].vMax.reserve(size_t((n + B1 - 1) / B1));
            levels[1].vSum.reserve(size_t((n + B1 - 1) / B1));
            levels[1].vSumSq.reserve(size_t((n + B1 - 1) / B1));
        }
    }
    // Level 0 keeps no sums, so it closes here; level 1 is closed by the caller after it has added
    // the run's sums.
    if (iStop % B0 == 0)
        closeBuckets(ch, 0);
}

void SummaryBuilder::closeBuckets(CHANNEL &ch, int iLevel)
{
    SUMMARY_LEVEL &l = m_out.channels[ch.iChannel].levels[iLevel];
    if (iLevel == 0) {
        l.vMin.push_back(ch.range0.iMin);
        l.vMax.push_back(ch.range0.iMax);
        // Reset so the next bucket starts from an empty range.
        ch.range0 = CODE_RANGE();
        return;
    }
    l.vMin.push_back(ch.range1.iMin);
    l.vMax.push_back(ch.range1.iMax);
    l.vSum.push_back(ch.iSum1);
    l.vSumSq.push_back(ch.uSq1);
    ch.range1 = CODE_RANGE();
    ch.iSum1 = 0;
    ch.uSq1 = 0;
}

SegmentSummary SummaryBuilder::snapshot() const
{
    SegmentSummary out;
    out.channels = QVector<CHANNEL_SUMMARY>(m_out.channels.size());
    for (const CHANNEL &ch : m_channels) {
        CHANNEL_SUMMARY cs = m_out.channels.at(ch.iChannel);
        if (cs.levels.isEmpty())
            continue;
        // Only whole level 0 buckets are counted: 3 closed buckets give 768, even if more samples
        // wait in range0.
        cs.iCount = cs.levels.at(0).size() * B0;
        // The upper levels are built on the copy, so m_out keeps only levels 0 and 1.
        SegmentSummary::addUpperLevels(cs);
        out.channels[ch.iChannel] = std::move(cs);
    }
    return out;
}

SegmentSummary SummaryBuilder::finish()
{
    if (!m_fStarted)
        return SegmentSummary();
    // The true length is now known, so the decoders' counts are the real ones.
    const QList<qint64> listLen { m_iFed };
    for (CHANNEL &ch : m_channels)
        ch.decoder = SAMPLE_DECODER::forChannel(m_desc, ch.iChannel, listLen);
    // Past the end the bytes read as zero, as the export reads them.
    m_carry.resize(m_carry.size() + 2 * SAMPLE_DECODER::MAX_SAMPLE_BYTES, 0);
    const bool fAny = std::any_of(
        m_channels.begin(), m_channels.end(), [](const CHANNEL &ch) { return !ch.decoder.isEmpty(); });
    // With no readable channel left, nothing is processed.
    if (fAny)
        process(m_carry.data(), m_iCarryStart, m_iFed, true);
    SegmentSummary out;
    out.channels = QVector<CHANNEL_SUMMARY>(m_out.channels.size());
    for (CHANNEL &ch : m_channels) {
        if (ch.decoder.isEmpty())
            continue;
        // The last buckets, partly filled.
        if (!ch.range0.isEmpty())
            closeBuckets(ch, 0);
        if (!ch.range1.isEmpty())
            closeBuckets(ch, 1);
        CHANNEL_SUMMARY &cs = out.channels[ch.iChannel];
        cs = std::move(m_out.channels[ch.iChannel]);
        // The exact count of samples, not a whole number of buckets as in snapshot.
        cs.iCount = ch.decoder.iCount;
        SegmentSummary::addUpperLevels(cs);
    }
    *this = SummaryBuilder();
    return out;
}
