/*
 * Builds a summary of each log segment per stream from the bytes the reader passes, and pairs it
 * with the segment the writer reports finished, storing each agreeing pair in the summary cache.
 * Both sides queue per stream under one mutex: feed pushes finished summaries onto done,
 * segmentWritten pushes file names onto written, and match pops them pairwise in order. Cache
 * stores happen after the lock is released. reset must come first; segment lengths are worked out
 * on the first feed from each stream's latest wave data.
 */
#include "core/pipeline/SegmentSummaryRecorder.h"

#include "core/logfile/FrameFormat.h"
#include "core/pipeline/LogPipeline.h"
#include "core/platform/FileIdentity.h"
#include "core/summary/SummaryCache.h"

void SegmentSummaryRecorder::reset(const std::vector<INSTRUMENT_STREAM *> &streams, qint64 llSegmentLimit)
{
    std::lock_guard<std::mutex> lock(m_mtx);
    m_streams = std::vector<STREAM>(streams.size());
    for (size_t i = 0; i < streams.size(); ++i)
        m_streams[i].pStream = streams[i];
    m_llLimit = llSegmentLimit;
    m_fTargets = false;
}

// The segments' lengths as the writer cuts them: every stream's segment holds
// the same samples.
void SegmentSummaryRecorder::computeTargets()
{
    QList<int> lstFrameBits;
    for (STREAM &s : m_streams) {
        WAVE_DATA w;
        s.pStream->latest.load(w);
        lstFrameBits.append(FrameFormat::sharedFrameBits(w.listChannelType));
    }
    // Every stream is cut after the same sample count, so each target is that count in the
    // stream's own frame bytes.
    const qint64 llSamples = segmentSamples(m_llLimit, lstFrameBits);
    for (size_t i = 0; i < m_streams.size(); ++i)
        m_streams[i].llTarget = segmentBytes(llSamples, lstFrameBits[int(i)]);
    m_fTargets = true;
}

bool SegmentSummaryRecorder::startSegment(STREAM &s)
{
    WAVE_DATA w;
    // A stream with no latest data, or whose builder will not start, is switched off until reset()
    // makes new streams.
    if (!s.pStream->latest.load(w) || !s.builder.start(w, {}, -1))
        s.fOff = true;
    return !s.fOff;
}

void SegmentSummaryRecorder::feed(const std::vector<std::pair<const quint8 *, qint64>> &parts)
{
    std::vector<std::pair<WRITTEN, SegmentSummary>> ready;
    {
        std::lock_guard<std::mutex> lock(m_mtx);
        if (!m_fTargets)
            computeTargets();
        for (size_t i = 0; i < m_streams.size() && i < parts.size(); ++i) {
            STREAM &s = m_streams[i];
            const quint8 *p = parts[i].first;
            // A null part counts as no bytes for that stream.
            qint64 n = p ? parts[i].second : 0;
            while (n > 0 && !s.fOff && s.llTarget > 0) {
                if (!s.builder.isStarted() && !startSegment(s))
                    break;
                // Takes only what the current segment still lacks: with a target of 1000, 900 fed
                // and a 300-byte part, 100 bytes finish the segment and the other 200 start the
                // next one on the next pass of the loop.
                const qint64 llTake = qMin(n, s.llTarget - s.builder.fedBytes());
                s.builder.feed(p, llTake);
                p += llTake;
                n -= llTake;
                if (s.builder.fedBytes() == s.llTarget)
                    s.done.push_back({ s.builder.finish(), s.llTarget });
            }
            match(s, ready);
        }
    }
    for (const auto &r : ready)
        SummaryCache::store(r.first.strLog, FILE_IDENTITY::of(r.first.strLog), r.second, nullptr);
}

void SegmentSummaryRecorder::segmentWritten(int iStream, const QString &strLog, qint64 llBytes)
{
    std::vector<std::pair<WRITTEN, SegmentSummary>> ready;
    {
        std::lock_guard<std::mutex> lock(m_mtx);
        if (iStream < 0 || iStream >= int(m_streams.size()))
            return;
        STREAM &s = m_streams[size_t(iStream)];
        s.written.push_back({ strLog, llBytes });
        match(s, ready);
    }
    for (const auto &r : ready)
        SummaryCache::store(r.first.strLog, FILE_IDENTITY::of(r.first.strLog), r.second, nullptr);
}

void SegmentSummaryRecorder::match(STREAM &s, std::vector<std::pair<WRITTEN, SegmentSummary>> &ready)
{
    while (!s.written.empty()) {
        const WRITTEN w = s.written.front();
        if (s.done.empty()) {
            // A segment shorter than the limit ends the run: the reader has
            // passed all of it once it has passed that many bytes.
            if (w.llBytes >= s.llTarget || !s.builder.isStarted() || s.builder.fedBytes() != w.llBytes)
                return;
            s.done.push_back({ s.builder.finish(), w.llBytes });
        }
        DONE d = std::move(s.done.front());
        // Both entries are popped even when the lengths differ, so later segments still pair in
        // order.
        s.done.pop_front();
        s.written.pop_front();
        // A segment cut short by a failed write holds other bytes than those passed.
        if (d.llBytes == w.llBytes)
            ready.emplace_back(w, std::move(d.summary));
    }
}
