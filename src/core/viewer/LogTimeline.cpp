/*
 * Joins a chain of log files into one time line per channel, with lstStart holding each segment's
 * first sample per channel. Reads cross segment boundaries through loadBytes, a single cached byte
 * piece shared by all channels and invalidated by open. Display columns come from raw reads or
 * from per-segment summaries, and stats mixes raw edges with summary buckets. SUMMARY_JOB loads or
 * builds those summaries segment by segment, optionally publishing partial results under a mutex,
 * and buildSummaries installs them only on full success. open must succeed before any read.
 */
#include "core/viewer/LogTimeline.h"

#include "core/summary/SummaryCache.h"

#include "core/logfile/LogRun.h"
#include "core/logfile/VexFileHandler.h"
#include "core/params/ValueFormat.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Segments of one recording share the sample layout; another layout cannot
// continue the same time line.
bool sameLayout(const LOG_SEGMENT &a, const LOG_SEGMENT &b)
{
    // All four must match. Calibration and offsets are not compared; open takes them from the
    // first segment for the whole line.
    return a.descriptor.listChannelType == b.descriptor.listChannelType
        && a.descriptor.iChannelsPerDevice == b.descriptor.iChannelsPerDevice
        && a.descriptor.iSampleRate == b.descriptor.iSampleRate && a.descriptor.uFlags == b.descriptor.uFlags;
}

bool channelExported(const LOG_SEGMENT &seg, int c)
{
    // A channel is left out when its type is 0 (value() also gives 0 past the list), when it lies
    // at or beyond PARAM_MAX_CHANNELS, or when its configuration flags mark it off.
    if (seg.descriptor.listChannelType.value(c) == 0 || c >= PARAM_MAX_CHANNELS)
        return false;
    return (seg.config.ullChFlags[c] & CH_FLAG_OFF) == 0;
}

} // namespace

QStringList LogTimeline::runSegments(const QString &strPath)
{
    // Normalising the path lets the contains() check below match the run's cleaned segment paths.
    const QString strClean = QDir::cleanPath(QDir::fromNativeSeparators(strPath));
    // The run's stream up to its first gap; a lone file when strPath is not in it.
    QStringList sl;
    for (const QString &strSegment : LogRun::find(strClean).segments()) {
        // An empty entry marks a gap, and segments after it are not joined.
        if (strSegment.isEmpty())
            break;
        sl << QDir::cleanPath(strSegment);
    }
    // Example: if strPath is not among the segments before the first gap, it is opened alone.
    return sl.contains(strClean) ? sl : QStringList { strClean };
}

int LogTimeline::open(const QStringList &listPaths, QString *pWhy)
{
    lstSegments.clear();
    lstStart.clear();
    lstSummaries.clear();
    lstChannels.clear();
    lstEvents.clear();
    lstFiles.clear();
    // This invalidates loadBytes' cache, whose segment index refers to the old list.
    iCachedSegment = -1;
    for (const QString &strPath : listPaths) {
        auto pSeg = std::make_shared<LOG_SEGMENT>();
        const int iCode = LogSegmentReader::open(strPath, *pSeg);
        // A failure on the first file is returned with its reason. A later failure ends the chain
        // quietly and keeps the segments already read.
        if (iCode != LOG_LOAD_OK) {
            if (lstSegments.isEmpty()) {
                if (pWhy)
                    *pWhy = tr("%1: %2").arg(
                        QDir::toNativeSeparators(strPath), VexFileHandler::loadResultText(iCode));
                return iCode;
            }
            break;
        }
        // A segment with another layout ends the time line there instead of failing the open.
        if (!lstSegments.isEmpty() && !sameLayout(*lstSegments.first(), *pSeg))
            break;
        lstSegments.append(pSeg);
        // lstFiles stays index-aligned with lstSegments. The files themselves are opened lazily in
        // loadBytes.
        lstFiles.emplace_back(new QFile(strPath));
    }

    const LOG_SEGMENT &first = *lstSegments.first();
    const int iChannels = first.decoders.size();
    QVector<qint64> next(iChannels, 0);
    for (const auto &pSeg : qAsConst(lstSegments)) {
        // These are running totals. Example: segments of 1000 and 800 samples for a channel give
        // it starts 0 and 1000.
        lstStart.append(next);
        for (int c = 0; c < iChannels; ++c)
            next[c] += pSeg->sampleCount(c);
    }
    dbSampleRate = double(first.descriptor.iSampleRate);
    dbTimeOffset = double(first.descriptor.iTimeOffset);
    dbDeviceTimeOffset = double(first.descriptor.iDeviceTimeOffset);

    // View channel v maps to file channel iChannel, so the two indices differ once a channel is
    // skipped.
    for (int c = 0; c < iChannels; ++c) {
        if (!channelExported(first, c))
            continue;
        VIEW_CHANNEL v;
        v.iChannel = c;
        v.strLabel = first.config.ChannelLabel(c);
        if (v.strLabel.isEmpty())
            v.strLabel = tr("CH %1").arg(c + 1);
        v.color = ChannelColor(c);
        const CHANNEL_CAL cal = first.descriptor.listChannelCal.value(c);
        // Scale and offset are in microvolts, so volts = (code * dbScale - dbOffset) * 1e-6, the
        // form binVolts and stats use.
        v.dbScale = cal.e * cal.c * 1e6;
        v.dbOffset = (cal.c * cal.a - cal.b) * cal.e * 1e6;
        lstChannels.append(v);
    }
    applyPanes(first.config);
    loadEvents();
    return LOG_LOAD_OK;
}

void LogTimeline::loadEvents()
{
    lstEvents.clear();
    QList<RUN_EVENT> events;
    // Events come from the first segment's path. Any event at or past the time line's length is
    // dropped.
    if (!LogEvents::forLog(lstSegments.first()->strPath, &events))
        return;
    const qint64 n = length();
    for (const RUN_EVENT &e : qAsConst(events)) {
        if (e.llSample < n)
            lstEvents << e;
    }
}

void LogTimeline::applyPanes(const CtrlPanelParam &param)
{
    for (VIEW_CHANNEL &v : lstChannels)
        v.uPaneMask = param.uChPane[v.iChannel];
    setPaneLayout(param.iDisplayLayout);
}

void LogTimeline::setPaneLayout(int iLayout)
{
    iPaneLayout = iLayout;
    const int iPanes = paneCount();
    // Example: 4 panes give 0b1111. The 32 case avoids shifting by the whole word width, which is
    // undefined.
    const quint32 uAllPanes = iPanes >= 32 ? 0xFFFFFFFFu : (1u << iPanes) - 1;
    for (VIEW_CHANNEL &v : lstChannels) {
        // A channel in no pane that exists is drawn in the first.
        v.uPanes = v.uPaneMask & uAllPanes;
        if (v.uPanes == 0)
            v.uPanes = 1;
    }
}

QStringList LogTimeline::notes() const
{
    QStringList sl;
    for (const auto &pSeg : lstSegments) {
        const QString strName = QFileInfo(pSeg->strPath).fileName();
        if (pSeg->fUnfinished)
            sl << tr("%1 was not finished; its %2 readable sample bytes are shown.")
                      .arg(strName)
                      .arg(pSeg->iDataLength);
        else if (pSeg->isCut())
            sl << tr("%1 is cut short: %2 of %3 sample bytes are there and are shown.")
                      .arg(strName)
                      .arg(pSeg->iDataLength)
                      .arg(pSeg->iStatedLength);
    }
    return sl;
}

int LogTimeline::paneCount() const
{
    // With nothing open, one pane is reported whatever the layout.
    return lstSegments.isEmpty() ? 1 : CtrlPanelParam::DisplayPaneCount(iPaneLayout);
}

qint64 LogTimeline::sampleCount(int v) const
{
    if (v < 0 || v >= lstChannels.size() || lstSegments.isEmpty())
        return 0;
    const int c = lstChannels.at(v).iChannel;
    // The channel's total is the last segment's start plus its own count.
    return segmentStart(lstSegments.size() - 1, c) + lstSegments.last()->sampleCount(c);
}

double LogTimeline::secondsAt(double dbSample) const
{
    // Without offsets, time is sample over rate, and a zero rate gives 0.
    if (dbTimeOffset == 0.0 && dbDeviceTimeOffset == 0.0)
        return dbSampleRate > 0.0 ? dbSample / dbSampleRate : 0.0;
    // The exports' arithmetic, in picoseconds, so that both print the same time.
    const double dbPs = dbSampleRate > 0.0 ? 1e12 / dbSampleRate : 0.0;
    // Example: at 1 kHz a sample lasts 1e9 ps, so sample 5 with a 2e9 ps time offset is (5e9 -
    // 2e9) / 1e12 = 0.003 s.
    return (dbPs * dbSample - dbTimeOffset - dbDeviceTimeOffset) / 1e12;
}

double LogTimeline::sampleAtSeconds(double dbSeconds) const
{
    if (dbTimeOffset == 0.0 && dbDeviceTimeOffset == 0.0)
        return dbSeconds * dbSampleRate;
    // This inverts secondsAt branch by branch, and a zero rate gives 0 in both.
    return dbSampleRate > 0.0 ? (dbSeconds * 1e12 + dbTimeOffset + dbDeviceTimeOffset) * dbSampleRate / 1e12
                              : 0.0;
}

qint64 LogTimeline::length() const
{
    qint64 n = 0;
    // The length is the longest channel's, since a segment may hold no samples for some channel.
    for (int v = 0; v < lstChannels.size(); ++v)
        n = std::max(n, sampleCount(v));
    return n;
}

std::shared_ptr<SUMMARY_JOB> LogTimeline::summaryJob() const
{
    // The job shares the segments by pointer and holds file channel numbers, so it needs nothing
    // else from the time line.
    auto pJob = std::make_shared<SUMMARY_JOB>();
    pJob->segments = lstSegments;
    for (const VIEW_CHANNEL &v : lstChannels)
        pJob->listChannels.append(v.iChannel);
    return pJob;
}

void SUMMARY_JOB::publish(int iSegment, const SegmentSummary *pBuilding)
{
    // Nothing is copied unless partial results were asked for.
    if (!fPartial)
        return;
    std::lock_guard<std::mutex> lock(mtxPartial);
    // Segments before iSegment are finished and iSegment is building or just done. Later entries
    // stay empty.
    partial = QVector<WaveSummary>(result.size());
    for (int s = 0; s < iSegment; ++s)
        partial[s] = result.at(s);
    partial[iSegment] = pBuilding ? WaveSummary(*pBuilding) : result.at(iSegment);
    // The serial tells takePartial's callers whether anything changed since they last looked.
    ++iPartialSerial;
}

bool SUMMARY_JOB::takePartial(int *piSerial, QVector<WaveSummary> &out) const
{
    std::lock_guard<std::mutex> lock(mtxPartial);
    // Returns false when the caller's serial is current; otherwise it copies the snapshot and
    // updates the serial.
    if (iPartialSerial == *piSerial)
        return false;
    *piSerial = iPartialSerial;
    out = partial;
    return true;
}

bool SUMMARY_JOB::summarise(
    int iSegment, WaveSummary &out, const std::function<void(double)> &fnProgress, QString *pWhy)
{
    const LOG_SEGMENT &seg = *segments.at(iSegment);
    // A log recorded by the program, or opened before, has its summary stored.
    QVector<int> listWanted;
    // Only channels this segment has are wanted, and the cache is asked for exactly those.
    for (int c : qAsConst(listChannels)) {
        if (!seg.decoders.value(c).isEmpty())
            listWanted.append(c);
    }
    SegmentSummary stored;
    // A cache hit counts the segment as finished at once.
    if (fUseCache && SummaryCache::load(seg.strPath, listWanted, stored)) {
        out = WaveSummary(std::move(stored));
        ++iFromCache;
        publish(iSegment, nullptr);
        fnProgress(1.0);
        return true;
    }
    // The identity is taken before the build and stored with the result.
    const FILE_IDENTITY id = FILE_IDENTITY::of(seg.strPath);
    std::function<void(const SegmentSummary &)> fnPartial;
    if (fPartial)
        fnPartial = [this, iSegment](const SegmentSummary &s) { publish(iSegment, &s); };
    // The job's cancel flag and pWhy go to the build. On failure nothing is published or stored.
    if (!out.build(seg, listChannels, fnProgress, &cancel, pWhy, fnPartial))
        return false;
    publish(iSegment, nullptr);
    if (fUseCache)
        SummaryCache::store(seg.strPath, id, out, nullptr);
    return true;
}

void SUMMARY_JOB::run()
{
    qint64 iTotal = 0, iDone = 0;
    for (const auto &pSeg : qAsConst(segments))
        iTotal += pSeg->iDataLength;
    result = QVector<WaveSummary>(segments.size());
    for (int s = 0; s < segments.size(); ++s) {
        // The segment's part in the whole, reported as the build goes.
        const double dbBase = iTotal > 0 ? double(iDone) / double(iTotal) : 0.0;
        const double dbShare = iTotal > 0 ? double(segments.at(s)->iDataLength) / double(iTotal) : 1.0;
        auto fnProgress
            = [this, dbBase, dbShare](double dbPart) { progress.store(dbBase + dbShare * dbPart); };
        QString strWhy;
        if (!summarise(s, result[s], fnProgress, &strWhy)) {
            // One failing segment discards every result. strError stays empty when the build gives
            // no reason.
            result.clear();
            strError = strWhy.isEmpty()
                ? QString()
                : LogTimeline::tr("%1: %2").arg(QDir::toNativeSeparators(segments.at(s)->strPath), strWhy);
            fOk = false;
            return;
        }
        iDone += segments.at(s)->iDataLength;
    }
    progress.store(1.0);
    fOk = true;
}

bool LogTimeline::buildSummaries(
    std::atomic<double> *pProgress, const std::atomic<bool> *pCancel, QString *pError)
{
    const std::shared_ptr<SUMMARY_JOB> pJob = summaryJob();
    // Cancel is copied once, so a cancel requested later does not reach this job.
    pJob->cancel.store(pCancel && pCancel->load());
    // The job runs on the caller's thread, and progress is copied only once it ends.
    pJob->run();
    if (pProgress)
        pProgress->store(pJob->progress.load());
    if (pError)
        *pError = pJob->strError;
    // Summaries are installed only when every segment succeeded.
    if (pJob->fOk)
        installSummaries(*pJob);
    return pJob->fOk;
}

qint64 LogTimeline::summaryBytes() const
{
    qint64 n = 0;
    for (const WaveSummary &s : lstSummaries)
        n += s.memoryBytes();
    return n;
}

const quint8 *LogTimeline::loadBytes(int s, qint64 iFirst, qint64 iEnd)
{
    // The channels of a frame share their bytes: a piece read for one serves
    // the others, so it reaches a little beyond what was asked.
    constexpr qint64 MARGIN = 64;
    // The cache is hit only when the same segment's cached piece covers the whole of [iFirst,
    // iEnd).
    if (s == iCachedSegment && iFirst >= iCachedFirst && iEnd <= iCachedFirst + qint64(readBuffer.size()))
        return readBuffer.data() + (iFirst - iCachedFirst);
    const LOG_SEGMENT &seg = *lstSegments.at(s);
    // Example: asking for bytes 1000 to 1100 reads from 936 to 1164, the margin on each side, with
    // the start clipped at 0.
    const qint64 iFrom = std::max<qint64>(0, iFirst - MARGIN);
    const qint64 iSize = iEnd + MARGIN - iFrom;
    // iWant stops at the segment's readable data, and the remainder of the buffer is zero-filled
    // below.
    const qint64 iWant = std::max<qint64>(0, std::min(iSize, seg.iDataLength - iFrom));
    // The cache is invalidated before reading, so a failed read cannot leave a stale match.
    iCachedSegment = -1;
    readBuffer.resize(size_t(iSize));
    QFile &f = *lstFiles.at(size_t(s));
    if (!f.isOpen() && !f.open(QIODevice::ReadOnly))
        return nullptr;
    if (!f.seek(seg.iDataOffset + iFrom)
        || f.read(reinterpret_cast<char *>(readBuffer.data()), iWant) != iWant)
        return nullptr;
    // Past the data the bytes read as zero, as the export reads them.
    std::memset(readBuffer.data() + iWant, 0, size_t(iSize - iWant));
    iCachedSegment = s;
    iCachedFirst = iFrom;
    return readBuffer.data() + (iFirst - iFrom);
}

bool LogTimeline::readLocal(int s, int c, qint64 i, qint64 n, std::vector<qint32> &out)
{
    out.clear();
    const LOG_SEGMENT &seg = *lstSegments.at(s);
    if (c < 0 || c >= seg.decoders.size())
        return false;
    const SAMPLE_DECODER &d = seg.decoders.at(c);
    i = std::max<qint64>(0, i);
    // The request is clamped to the decoder's count. A request entirely past the end returns true
    // with no codes.
    n = std::min(n, d.iCount - i);
    if (n <= 0)
        return true;
    const qint64 iFirst = d.bytePos(i);
    // One loadBytes call holds all n samples, and the decoder reads each one relative to iFirst.
    const quint8 *p = loadBytes(s, iFirst, iFirst + d.spanBytes(i, i + n - 1));
    if (!p)
        return false;
    out.resize(size_t(n));
    for (qint64 k = 0; k < n; ++k)
        out[size_t(k)] = d.code(p, iFirst, i + k);
    return true;
}

bool LogTimeline::scanLocal(int s, int c, qint64 a, qint64 b, CODE_RANGE &r)
{
    const SAMPLE_DECODER &d = lstSegments.at(s)->decoders.at(c);
    a = std::max<qint64>(0, a);
    b = std::min(b, d.iCount);
    if (a >= b)
        return true;
    const qint64 iFirst = d.bytePos(a);
    const quint8 *p = loadBytes(s, iFirst, iFirst + d.spanBytes(a, b - 1));
    if (!p)
        return false;
    // The range is added to r, so a column spread over two segments accumulates both parts.
    r.add(d.range(p, iFirst, a, b));
    return true;
}

bool LogTimeline::readCodes(int v, qint64 i, qint64 n, std::vector<qint32> &out)
{
    out.clear();
    if (v < 0 || v >= lstChannels.size())
        return false;
    const int c = lstChannels.at(v).iChannel;
    std::vector<qint32> part;
    // The loop takes from each segment its part of [i, i+n). Example: with segments of 1000, i=900
    // and n=200 take 100 at local 900, then 100 from the second segment at local 0.
    for (int s = 0; s < lstSegments.size() && n > 0; ++s) {
        const qint64 iStart = segmentStart(s, c);
        const qint64 iCount = lstSegments.at(s)->sampleCount(c);
        if (i >= iStart + iCount)
            continue;
        const qint64 iLocal = std::max<qint64>(0, i - iStart);
        const qint64 iTake = std::min(n, iCount - iLocal);
        if (!readLocal(s, c, iLocal, iTake, part))
            return false;
        out.insert(out.end(), part.begin(), part.end());
        i = iStart + iLocal + iTake;
        n -= iTake;
    }
    // A range running past the end returns true with fewer codes than asked.
    return true;
}

bool LogTimeline::codeAt(int v, qint64 i, qint32 *pCode)
{
    std::vector<qint32> one;
    // Out-of-range indices fail before any read.
    if (i < 0 || i >= sampleCount(v) || !readCodes(v, i, 1, one) || one.empty())
        return false;
    *pCode = one.front();
    return true;
}

void LogTimeline::columnRanges(
    int v, double dbFirst, double dbPerColumn, int iWidth, std::vector<CODE_RANGE> &out)
{
    // Every column starts empty, and a column no sample reaches stays empty.
    out.assign(size_t(std::max(iWidth, 0)), CODE_RANGE());
    const qint64 iCount = sampleCount(v);
    if (iWidth <= 0 || iCount <= 0 || !(dbPerColumn > 0.0))
        return;
    const int c = lstChannels.at(v).iChannel;
    auto boundary = [&](int x) {
        // Column x covers samples from floor(dbFirst + x * dbPerColumn) up to the next column's
        // boundary, clamped to the channel.
        const double t = std::floor(dbFirst + double(x) * dbPerColumn);
        return qint64(std::clamp(t, 0.0, double(iCount)));
    };
    const qint64 iFrom = boundary(0), iTo = boundary(iWidth);
    if (iFrom >= iTo)
        return;

    // Raw reads are used below one base bucket per column, or before summaries exist.
    if (dbPerColumn < double(WaveSummary::BASE_BUCKET) || lstSummaries.isEmpty()) {
        // Few samples per column: straight from the file.
        for (int s = 0; s < lstSegments.size(); ++s) {
            const qint64 iStart = segmentStart(s, c);
            const qint64 iSegCount = lstSegments.at(s)->sampleCount(c);
            if (iStart >= iTo || iStart + iSegCount <= iFrom)
                continue;
            // One read for the whole view; the columns and the other channels
            // of the frame find their bytes in it.
            const SAMPLE_DECODER &d = lstSegments.at(s)->decoders.at(c);
            const qint64 la = std::max<qint64>(0, iFrom - iStart), lb = std::min(iSegCount, iTo - iStart);
            // Loading the whole view's span first lets the scanLocal calls below find their bytes
            // in the cached piece.
            if (!loadBytes(s, d.bytePos(la), d.bytePos(la) + d.spanBytes(la, lb - 1)))
                return;
            for (int x = 0; x < iWidth; ++x) {
                const qint64 a = boundary(x) - iStart, e = boundary(x + 1) - iStart;
                // The bounds are segment-local, and scanLocal clips them, so a column straddling
                // two segments gets a part from each.
                if (e > 0 && a < iSegCount && !scanLocal(s, c, a, e, out[size_t(x)]))
                    return;
            }
        }
        return;
    }

    for (int s = 0; s < lstSegments.size(); ++s) {
        const qint64 iStart = segmentStart(s, c);
        const qint64 iSegCount = lstSegments.at(s)->sampleCount(c);
        if (iStart >= iTo || iStart + iSegCount <= iFrom || !lstSummaries.at(s).hasChannel(c))
            continue;
        const CHANNEL_SUMMARY &cs = lstSummaries.at(s).channel(c);
        // The coarsest level that still gives each column two buckets or more.
        int L = 0;
        // Example: if the levels hold buckets of 256 and 4096 samples, 10000 samples per column
        // picks level 1, because 8192 <= 10000.
        while (L + 1 < cs.levels.size() && double(cs.levels.at(L + 1).iBucket) * 2.0 <= dbPerColumn)
            ++L;
        const SUMMARY_LEVEL &lv = cs.levels.at(L);
        const qint64 S = lv.iBucket;
        int x = 0;
        for (qint64 iEnd = boundary(1); x < iWidth; ++x, iEnd = boundary(x + 1)) {
            const qint64 a = boundary(x) - iStart, e = iEnd - iStart;
            if (e <= 0)
                continue;
            if (a >= iSegCount)
                break;
            // A column takes the buckets whose first sample lies in [a, e). Example: S=256, a=300,
            // e=1000 takes buckets 2 and 3; bucket 1 starts at 256 and belongs to the column
            // before.
            const qint64 b0 = std::max<qint64>(0, (a + S - 1) / S);
            const qint64 b1 = std::min<qint64>(lv.size(), (e + S - 1) / S);
            for (qint64 b = b0; b < b1; ++b)
                out[size_t(x)].add(CODE_RANGE { lv.vMin[size_t(b)], lv.vMax[size_t(b)] });
        }
    }
}

void LogTimeline::rawRangeStats(int s, int c, qint64 a, qint64 b, CODE_RANGE &r, CODE_SUMS &sums)
{
    // Reads go in pieces of 1 << 20 codes, so memory stays bounded for any range.
    constexpr qint64 PIECE = 1 << 20;
    std::vector<qint32> codes;
    for (qint64 i = a; i < b; i += PIECE) {
        if (!readLocal(s, c, i, std::min(PIECE, b - i), codes))
            return;
        for (qint32 v : codes) {
            r.add(v);
            sums.iSum += v;
            // The square is formed in 64 bits before it is added.
            sums.addSquares(quint64(qint64(v) * v));
        }
        sums.iCount += qint64(codes.size());
    }
}

void LogTimeline::localRangeStats(int s, int c, qint64 a, qint64 b, CODE_RANGE &r, CODE_SUMS &sums)
{
    // Raw reads are used while summaries are partial, when the segment's summary lacks the
    // channel, or when no level reaches SUM_LEVEL.
    if (fPartial || !lstSummaries.value(s).hasChannel(c)
        || lstSummaries.at(s).channel(c).levels.size() <= WaveSummary::SUM_LEVEL) {
        rawRangeStats(s, c, a, b, r, sums);
        return;
    }
    const CHANNEL_SUMMARY &cs = lstSummaries.at(s).channel(c);
    int L = WaveSummary::SUM_LEVEL;
    qint64 S = cs.levels.at(L).iBucket;
    // a1 rounds a up and b1 rounds b down to bucket edges. Example: S=256, a=100, b=1000 give 256
    // and 768, so samples 100 to 255 and 768 to 999 are read raw.
    qint64 a1 = (a + S - 1) / S * S, b1 = b / S * S;
    if (a1 >= b1) {
        rawRangeStats(s, c, a, b, r, sums);
        return;
    }
    rawRangeStats(s, c, a, a1, r, sums);
    rawRangeStats(s, c, b1, b, r, sums);
    auto take = [&](const SUMMARY_LEVEL &lv, qint64 iBucket) {
        r.add(CODE_RANGE { lv.vMin[size_t(iBucket)], lv.vMax[size_t(iBucket)] });
        sums.iSum += lv.vSum[size_t(iBucket)];
        sums.addSquares(lv.vSumSq[size_t(iBucket)]);
        sums.iCount += lv.iBucket;
    };
    // Climb while the next level keeps sums: fine buckets at both ends, coarse ones between.
    while (L + 1 < cs.levels.size() && !cs.levels.at(L + 1).vSum.empty()) {
        // Level-L buckets are taken at each end until both edges fall on the next level's buckets.
        // Example: with a factor of 4 and S 256, a1=256 takes buckets 1 to 3 and reaches 1024.
        const qint64 S2 = S * WaveSummary::LEVEL_FACTOR;
        while (a1 < b1 && a1 % S2 != 0) {
            take(cs.levels.at(L), a1 / S);
            a1 += S;
        }
        while (b1 > a1 && b1 % S2 != 0) {
            take(cs.levels.at(L), b1 / S - 1);
            b1 -= S;
        }
        ++L;
        S = S2;
    }
    // What remains lies on whole buckets of the highest level that keeps sums.
    for (qint64 k = a1 / S; k < b1 / S; ++k)
        take(cs.levels.at(L), k);
}

RANGE_STATS LogTimeline::stats(int v, qint64 a, qint64 b)
{
    RANGE_STATS st;
    if (v < 0 || v >= lstChannels.size())
        return st;
    const VIEW_CHANNEL &ch = lstChannels.at(v);
    a = std::max<qint64>(0, a);
    b = std::min(b, sampleCount(v));
    if (a >= b)
        return st;
    CODE_RANGE r;
    CODE_SUMS sums;
    for (int s = 0; s < lstSegments.size(); ++s) {
        const qint64 iStart = segmentStart(s, ch.iChannel);
        const qint64 iCount = lstSegments.at(s)->sampleCount(ch.iChannel);
        const qint64 la = std::max<qint64>(0, a - iStart), lb = std::min(iCount, b - iStart);
        if (la < lb)
            localRangeStats(s, ch.iChannel, la, lb, r, sums);
    }
    if (sums.iCount <= 0 || r.isEmpty())
        return st;
    st.iCount = sums.iCount;
    // A negative scale reverses the order, so the volts are sorted again.
    const double v1 = ch.toVolts(r.iMin), v2 = ch.toVolts(r.iMax);
    st.dbMin = std::min(v1, v2);
    st.dbMax = std::max(v1, v2);
    const double dbMeanCode = double(sums.iSum) / double(sums.iCount);
    const double dbMeanSq = sums.sumOfSquares() / double(sums.iCount);
    const double k = ch.dbScale * 1e-6, o = ch.dbOffset * 1e-6;
    st.dbMean = k * dbMeanCode - o;
    // With volts = k*code - o, the mean square is k^2*mean(code^2) - 2ko*mean(code) + o^2. It is
    // clamped at 0 against rounding before the root.
    st.dbRms = std::sqrt(std::max(0.0, k * k * dbMeanSq - 2.0 * k * o * dbMeanCode + o * o));
    return st;
}
