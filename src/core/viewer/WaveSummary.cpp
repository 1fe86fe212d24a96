#include "core/viewer/WaveSummary.h"

#include <QFile>

#include <algorithm>
#include <cstring>

namespace {

// Running state of one channel: the open buckets of levels 0 and 1.
struct CHANNEL_STATE
{
    const SAMPLE_DECODER *pDecoder = nullptr;
    CHANNEL_SUMMARY *pOut = nullptr;
    qint64 iNext = 0; // next sample to take
    CODE_RANGE range0, range1;
    qint64 iSum1 = 0;
    quint64 uSq1 = 0;
};

void pushLevel0(CHANNEL_STATE &st)
{
    SUMMARY_LEVEL &l0 = st.pOut->levels[0];
    l0.vMin.push_back(st.range0.iMin);
    l0.vMax.push_back(st.range0.iMax);
    st.range0 = CODE_RANGE();
}

void pushLevel1(CHANNEL_STATE &st)
{
    SUMMARY_LEVEL &l1 = st.pOut->levels[1];
    l1.vMin.push_back(st.range1.iMin);
    l1.vMax.push_back(st.range1.iMax);
    l1.vSum.push_back(st.iSum1);
    l1.vSumSq.push_back(st.uSq1);
    st.range1 = CODE_RANGE();
    st.iSum1 = 0;
    st.uSq1 = 0;
}

// Takes samples st.iNext .. iEnd - 1 from a piece, bucket by bucket.
void takeSamples(CHANNEL_STATE &st, const quint8 *pPiece, qint64 iPieceStart, qint64 iEnd)
{
    const qint64 B0 = WaveSummary::BASE_BUCKET;
    const qint64 B1 = B0 * WaveSummary::LEVEL_FACTOR;
    while (st.iNext < iEnd) {
        const qint64 iStop = std::min(iEnd, (st.iNext / B0 + 1) * B0);
        const SAMPLE_DECODER::RUN r = st.pDecoder->scan(pPiece, iPieceStart, st.iNext, iStop);
        const CODE_RANGE run { r.iMin, r.iMax };
        st.range0.add(run);
        st.range1.add(run);
        st.iSum1 += r.iSum;
        st.uSq1 += r.uSumSq;
        st.iNext = iStop;
        if (iStop % B0 == 0)
            pushLevel0(st);
        if (iStop % B1 == 0)
            pushLevel1(st);
    }
}

// Joins LEVEL_FACTOR buckets of the level below into each bucket.
SUMMARY_LEVEL joinLevel(const SUMMARY_LEVEL &below)
{
    SUMMARY_LEVEL up;
    up.iBucket = below.iBucket * WaveSummary::LEVEL_FACTOR;
    const bool fSums = !below.vSum.empty() && up.iBucket <= WaveSummary::SUM_MAX_BUCKET;
    const size_t n = below.vMin.size();
    for (size_t i = 0; i < n; i += WaveSummary::LEVEL_FACTOR) {
        const size_t e = std::min(n, i + size_t(WaveSummary::LEVEL_FACTOR));
        up.vMin.push_back(*std::min_element(below.vMin.begin() + i, below.vMin.begin() + e));
        up.vMax.push_back(*std::max_element(below.vMax.begin() + i, below.vMax.begin() + e));
        if (fSums) {
            qint64 s = 0;
            quint64 q = 0;
            for (size_t k = i; k < e; ++k) {
                s += below.vSum[k];
                q += below.vSumSq[k];
            }
            up.vSum.push_back(s);
            up.vSumSq.push_back(q);
        }
    }
    return up;
}

void startChannel(CHANNEL_SUMMARY &out, qint64 iCount)
{
    out.iCount = iCount;
    out.levels.resize(2);
    out.levels[0].iBucket = WaveSummary::BASE_BUCKET;
    out.levels[1].iBucket = WaveSummary::BASE_BUCKET * WaveSummary::LEVEL_FACTOR;
    out.levels[0].vMin.reserve(size_t((iCount + WaveSummary::BASE_BUCKET - 1) / WaveSummary::BASE_BUCKET));
    out.levels[0].vMax.reserve(out.levels[0].vMin.capacity());
}

void finishChannel(CHANNEL_STATE &st)
{
    if (!st.range0.isEmpty())
        pushLevel0(st);
    if (!st.range1.isEmpty())
        pushLevel1(st);
    QVector<SUMMARY_LEVEL> &levels = st.pOut->levels;
    while (levels.last().size() > 1)
        levels.append(joinLevel(levels.last()));
}

} // namespace

bool WaveSummary::build(const LOG_SEGMENT &seg, const QVector<int> &listChannels,
    const std::function<void(double)> &fnProgress, const std::atomic<bool> *pCancel, QString *pError)
{
    channels = QVector<CHANNEL_SUMMARY>(seg.decoders.size());
    QVector<CHANNEL_STATE> states;
    for (int c : listChannels) {
        if (c < 0 || c >= seg.decoders.size() || seg.decoders.at(c).isEmpty())
            continue;
        startChannel(channels[c], seg.decoders.at(c).iCount);
        CHANNEL_STATE st;
        st.pDecoder = &seg.decoders.at(c);
        st.pOut = &channels[c];
        states.append(st);
    }

    QFile f(seg.strPath);
    if (!f.open(QIODevice::ReadOnly)) {
        if (pError)
            *pError = f.errorString();
        return false;
    }
    // The piece carries a few bytes beyond its end, so that a sample starting
    // inside it is read whole; past the data they stay zero, as the export reads them.
    const qint64 iTail = 2 * SAMPLE_DECODER::MAX_SAMPLE_BYTES;
    std::vector<quint8> piece(size_t(READ_PIECE + iTail));
    for (qint64 iPos = 0; iPos < seg.iDataLength; iPos += READ_PIECE) {
        if (pCancel && pCancel->load(std::memory_order_relaxed)) {
            channels.clear();
            if (pError)
                pError->clear();
            return false;
        }
        const qint64 iWant = std::min(READ_PIECE + iTail, seg.iDataLength - iPos);
        if (!f.seek(seg.iDataOffset + iPos)
            || f.read(reinterpret_cast<char *>(piece.data()), iWant) != iWant) {
            channels.clear();
            if (pError)
                *pError = f.errorString();
            return false;
        }
        std::memset(piece.data() + iWant, 0, size_t(READ_PIECE + iTail - iWant));
        const qint64 iPieceEnd = iPos + READ_PIECE;
        for (CHANNEL_STATE &st : states) {
            const qint64 iEnd
                = iPieceEnd >= seg.iDataLength ? st.pDecoder->iCount : st.pDecoder->firstAtOrAfter(iPieceEnd);
            takeSamples(st, piece.data(), iPos, iEnd);
        }
        if (fnProgress)
            fnProgress(double(std::min(iPieceEnd, seg.iDataLength)) / double(seg.iDataLength));
    }
    for (CHANNEL_STATE &st : states)
        finishChannel(st);
    if (fnProgress)
        fnProgress(1.0);
    return true;
}

qint64 WaveSummary::memoryBytes() const
{
    qint64 n = 0;
    for (const CHANNEL_SUMMARY &ch : channels) {
        for (const SUMMARY_LEVEL &l : ch.levels)
            n += qint64(l.vMin.capacity() + l.vMax.capacity()) * 4
                + qint64(l.vSum.capacity() + l.vSumSq.capacity()) * 8;
    }
    return n;
}
