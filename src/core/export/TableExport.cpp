/*
 * Joins one LogSampleReader per instrument of a stack into a table. open or openMemory builds the
 * readers and records each instrument's first channel number. columns turns a selection into
 * stream and channel pairs and sets each used instrument's reference channel, which sampleCount,
 * range and run rely on, so it must run first. range and rowCount turn the time selection into
 * sample numbers. run loads pieces of all readers together, sends changed calibrations, and writes
 * rows to a sink as blocks, decimated rows or averaged groups, shifting sample numbers by the gaps
 * that setMissingBefore records. writeText does every check before opening its output and commits
 * only after a complete run.
 */
#include "core/export/TableExport.h"

#include "core/export/ExportText.h"
#include "core/logfile/LogRun.h"
#include "core/logfile/VexFileHandler.h"
#include "core/params/ValueFormat.h"
#include "core/platform/AtomicFile.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

namespace {

// Channels counted for an instrument of a stack that recorded nothing: a
// frame's most, as the stackable models have.
constexpr int ABSENT_INSTRUMENT_CHANNELS = 4;

bool cancelled(const FILE_CANCEL_FLAG *pCancel)
{
    // A null flag means the export cannot be cancelled.
    return pCancel && pCancel->load(std::memory_order_relaxed);
}

bool isOff(const CONFIG_LOG &config, int iChannel)
{
    // Channels beyond the configuration's flag array count as on.
    return iChannel < PARAM_MAX_CHANNELS && (config.ullChFlags[iChannel] & CH_FLAG_OFF);
}

// Smallest sample number whose time i / rate is not before dbSeconds.
qint64 firstAtOrAfter(double dbSeconds, qint64 iRate, qint64 iLimit)
{
    // A non-positive or NaN time, or a missing rate, gives 0. A time at or past the limit gives
    // the limit.
    if (!(dbSeconds > 0.0) || iRate <= 0)
        return 0;
    if (dbSeconds * double(iRate) >= double(iLimit))
        return iLimit;
    // ceil gives a first guess, and the loops correct it where floating division disagrees. For
    // example, 1.5 s at 4 Hz gives 6: 5/4 is before 1.5 and 6/4 is not, so 6 stays.
    qint64 i = qint64(std::ceil(dbSeconds * double(iRate)));
    while (i > 0 && double(i - 1) / double(iRate) >= dbSeconds)
        --i;
    while (i < iLimit && double(i) / double(iRate) < dbSeconds)
        ++i;
    return i;
}

} // namespace

TableExport::TableExport() = default;
TableExport::~TableExport() = default;

// An empty segment list is an instrument that recorded nothing. It gets no reader but still
// advances the numbering by ABSENT_INSTRUMENT_CHANNELS, so later instruments keep their numbers;
// for example, 8 channels, none and 8 channels give bases 0 and 12.
int TableExport::open(const QList<QStringList> &streams, QString *pFailedPath)
{
    m_streams.clear();
    m_channelBase.clear();
    m_pMemoryConfig = nullptr;
    int iBase = 0;
    for (const QStringList &segments : streams) {
        if (segments.isEmpty()) {
            iBase += ABSENT_INSTRUMENT_CHANNELS;
            continue;
        }
        auto p = std::make_unique<LogSampleReader>();
        const int iCode = p->open(segments, pFailedPath);
        // One failing instrument discards every reader, and pFailedPath names its segment.
        if (iCode != LOG_LOAD_OK) {
            m_streams.clear();
            return iCode;
        }
        m_channelBase.push_back(iBase);
        iBase += p->channelCount();
        m_streams.push_back(std::move(p));
    }
    return m_streams.empty() ? LOG_LOAD_OPEN_FAILED : LOG_LOAD_OK;
}

// m_pMemoryConfig lets columns read the off flags from the caller's configuration, which must
// outlive this export.
void TableExport::openMemory(const CONFIG_LOG &config, const WAVE_DATA &wave)
{
    m_streams.clear();
    m_channelBase = { 0 };
    auto p = std::make_unique<LogSampleReader>();
    p->openMemory(config, wave);
    m_streams.push_back(std::move(p));
    m_pMemoryConfig = &config;
}

bool TableExport::columns(const EXPORT_SELECTION &sel, std::vector<EXPORT_COLUMN> &cols, QString *pError)
{
    cols.clear();
    // Column numbers are 1-based over the whole stack: base plus channel plus one.
    auto column = [this](int k, int c) {
        EXPORT_COLUMN col;
        col.iStream = k;
        col.iChannel = c;
        col.iNumber = m_channelBase[size_t(k)] + c + 1;
        col.strLabel = m_streams[size_t(k)]->config().ChannelLabel(c);
        return col;
    };
    auto config = [&](int k) -> const CONFIG_LOG & {
        return m_pMemoryConfig && k == 0 ? *m_pMemoryConfig : m_streams[size_t(k)]->config();
    };
    // With no channels listed, every recorded channel that is not switched off becomes a column,
    // in stack order.
    if (sel.listChannels.isEmpty()) {
        for (int k = 0; k < streamCount(); ++k) {
            for (int c = 0; c < m_streams[size_t(k)]->channelCount(); ++c) {
                if (m_streams[size_t(k)]->isRecorded(c) && !isOff(config(k), c))
                    cols.push_back(column(k, c));
            }
        }
    } else {
        for (int iNumber : sel.listChannels) {
            // Finds the last stream whose base lies below the number. With bases 0 and 12, number
            // 13 gives stream 1, channel 0. Number 10 gives stream 0, channel 9, which fails if
            // stream 0 has 8 channels. Number 0 fails at the check below.
            int k = streamCount() - 1;
            while (k > 0 && iNumber <= m_channelBase[size_t(k)])
                --k;
            const int c = iNumber - 1 - m_channelBase[size_t(k)];
            if (iNumber < 1 || k < 0 || c >= m_streams[size_t(k)]->channelCount()) {
                if (pError)
                    *pError = VexFileHandler::tr("there is no channel %1").arg(iNumber);
                return false;
            }
            if (!m_streams[size_t(k)]->isRecorded(c) || isOff(config(k), c)) {
                if (pError)
                    *pError = VexFileHandler::tr("channel %1 was not recorded").arg(iNumber);
                return false;
            }
            cols.push_back(column(k, c));
        }
    }
    // Each instrument counts its rows and times by its first column.
    m_used.assign(size_t(streamCount()), false);
    for (const EXPORT_COLUMN &col : cols) {
        if (!m_used[size_t(col.iStream)])
            m_streams[size_t(col.iStream)]->setReference(col.iChannel);
        m_used[size_t(col.iStream)] = true;
    }
    return true;
}

qint64 TableExport::sampleCount() const
{
    // Before columns runs, m_used is empty and every stream counts; the longest used stream sets
    // the count.
    qint64 n = 0;
    for (size_t k = 0; k < m_streams.size(); ++k) {
        if (m_used.empty() || m_used[k])
            n = std::max(n, m_streams[k]->sampleCount());
    }
    return n;
}

qint64 TableExport::sampleRate() const
{
    // The first instrument's rate drives every time conversion here.
    return m_streams.empty() ? 0 : m_streams.front()->descriptor().iSampleRate;
}

void TableExport::range(const EXPORT_SELECTION &sel, qint64 *pFirst, qint64 *pEnd) const
{
    const qint64 n = sampleCount();
    // Records with an offset map times through sampleSeconds. The others use sample / rate, where
    // an infinite positive end means all samples and an end at or below 0 means none.
    if (hasTimeOffset()) {
        *pFirst = firstAtTime(sel.dbFrom, n);
        *pEnd = std::max(*pFirst, firstAtTime(sel.dbTo, n));
        return;
    }
    *pFirst = firstAtOrAfter(sel.dbFrom, sampleRate(), n);
    *pEnd = std::isinf(sel.dbTo) && sel.dbTo > 0 ? n : firstAtOrAfter(sel.dbTo, sampleRate(), n);
    if (sel.dbTo <= 0.0)
        *pEnd = 0;
    *pEnd = std::max(*pFirst, *pEnd);
}

bool TableExport::hasTimeOffset() const
{
    if (m_streams.empty())
        return false;
    const WAVE_DATA &d = m_streams.front()->descriptor();
    // Either offset being nonzero switches range to firstAtTime.
    return d.iTimeOffset != 0 || d.iDeviceTimeOffset != 0;
}

double TableExport::sampleSeconds(qint64 i) const
{
    const LogSampleReader &head = *m_streams.front();
    // Picoseconds from the first reader, minus the device offset, divided by 1e12 to give seconds.
    return (head.indexToTime(i) - double(head.descriptor().iDeviceTimeOffset)) / 1e12;
}

// Works like firstAtOrAfter but uses the times the rows print. A time before sample 0 gives 0, and
// one after sample iLimit gives iLimit.
qint64 TableExport::firstAtTime(double dbSeconds, qint64 iLimit) const
{
    const qint64 iRate = sampleRate();
    if (std::isnan(dbSeconds) || iRate <= 0 || dbSeconds < sampleSeconds(0))
        return 0;
    if (dbSeconds > sampleSeconds(iLimit))
        return iLimit;
    // Near it from the rate, then exact by the times the rows print.
    const double dbZero = -sampleSeconds(0);
    qint64 i = qBound<qint64>(0, qint64(std::ceil((dbSeconds + dbZero) * double(iRate))), iLimit);
    while (i > 0 && sampleSeconds(i - 1) >= dbSeconds)
        --i;
    while (i < iLimit && sampleSeconds(i) < dbSeconds)
        ++i;
    return i;
}

qint64 TableExport::rowCount(const EXPORT_SELECTION &sel) const
{
    qint64 iFirst = 0, iEnd = 0;
    range(sel, &iFirst, &iEnd);
    // Rows are the range divided by the larger of decimation and averaging, rounded up; for
    // example, 10 samples with step 3 give 4 rows.
    const qint64 iStep = std::max(1, std::max(sel.iEvery, sel.iAverage));
    return (iEnd - iFirst + iStep - 1) / iStep;
}

bool TableExport::startMicros(qint64 *pUs) const
{
    // Reads the time stamp in the first segment's file name as local time and returns microseconds
    // since the epoch. Returns false when the name holds no time stamp.
    LogRun::Name name;
    if (m_streams.empty()
        || !LogRun::parseName(QFileInfo(m_streams.front()->segmentPath(0)).fileName(), name))
        return false;
    QDateTime t = QDateTime::fromString(name.strTime, QStringLiteral("yyyy-MM-ddTHHmmss"));
    if (!t.isValid())
        return false;
    t.setTimeSpec(Qt::LocalTime);
    *pUs = t.toMSecsSinceEpoch() * 1000;
    return true;
}

// Builds cumulative gaps over the first instrument's segments. For example, counts 100 and 100
// with missing 0 and 20 give (100, 0) and (200, 20). An all-zero list leaves no gaps.
void TableExport::setMissingBefore(const QList<qint64> &llMissing)
{
    m_gaps.clear();
    if (m_streams.empty() || std::all_of(llMissing.begin(), llMissing.end(), [](qint64 n) { return n == 0; }))
        return;
    qint64 llEnd = 0, llSum = 0;
    const QList<qint64> counts = m_streams.front()->segmentSamples();
    for (int s = 0; s < counts.size(); ++s) {
        llEnd += counts[s];
        llSum += llMissing.value(s);
        m_gaps.emplace_back(llEnd, llSum);
    }
}

// Adds the missing samples up to a sample's segment; with the gaps above, sample 150 becomes 170.
// Past the last end, the last sum applies.
qint64 TableExport::recordingSample(qint64 i) const
{
    for (const auto &gap : m_gaps) {
        if (i < gap.first)
            return i + gap.second;
    }
    return m_gaps.empty() ? i : i + m_gaps.back().second;
}

double TableExport::sampleMs(qint64 i) const
{
    const LogSampleReader &head = *m_streams.front();
    // Same as sampleSeconds but in milliseconds, for the text sink's time column.
    return (head.indexToTime(i) - double(head.descriptor().iDeviceTimeOffset)) / 1e9;
}

bool TableExport::stackStreams(
    const LogRun &run, int iSegment, QList<QStringList> &streams, int *pDevice, int *pSegment)
{
    // Collects each device's files, for the whole run or for one segment. A device with no files
    // becomes an empty list. A device missing only some files stops the collection and reports the
    // device and the segment.
    for (int k = 1; k <= run.deviceCount(); ++k) {
        QStringList files = iSegment < 0 ? run.stream(k) : QStringList(run.segment(iSegment).value(k - 1));
        const int iMissing = files.indexOf(QString());
        if (files.count(QString()) == files.size()) {
            files.clear();
        } else if (iMissing >= 0) {
            if (pDevice)
                *pDevice = k;
            if (pSegment)
                *pSegment = iSegment < 0 ? iMissing : iSegment;
            return false;
        }
        streams << files;
    }
    return true;
}

int TableExport::run(const std::vector<EXPORT_COLUMN> &cols, const EXPORT_SELECTION &sel, ExportRowSink &sink,
    FILE_SAVE_PROGRESS *pProgress, FILE_CANCEL_FLAG *pCancel)
{
    const size_t nCols = cols.size();
    qint64 iFirst = 0, iEnd = 0;
    range(sel, &iFirst, &iEnd);
    const int iEvery = std::max(1, sel.iEvery);
    const int iAverage = std::max(1, sel.iAverage);
    const qint64 iRows = rowCount(sel);
    // Progress rises in 5 % steps, one for each twentieth of the rows.
    const qint64 iProgressStep = std::max<qint64>(1, iRows / 20);

    std::vector<qint32> codes(nCols, 0);
    std::vector<double> sums(nCols, 0.0), means(nCols, 0.0);
    std::vector<int> counts(nCols, 0);
    std::unique_ptr<bool[]> present(new bool[nCols]());
    std::vector<std::vector<const CHANNEL_CAL *>> lastCal(m_streams.size());
    // Remembers the calibration last sent for each column, so setCal is called only on a change.
    std::vector<const CHANNEL_CAL *> colCal(nCols, nullptr);
    qint64 iRow = 0;
    qint64 iGroupStart = iFirst;
    int iInGroup = 0;

    std::vector<std::vector<qint32>> block(nCols);
    std::vector<const qint32 *> blockPtrs(nCols, nullptr);

    // 5 % more at every multiple of the step the row count passes.
    auto addProgress = [&](qint64 n) {
        // Counts the steps crossed; for example, step 50, row 40 and n 30 give 70/50 - 40/50 = 1.
        const qint64 iSteps = (iRow + n) / iProgressStep - iRow / iProgressStep;
        iRow += n;
        if (pProgress && iSteps > 0) {
            const double dbPercent = pProgress->dbPercent.load(std::memory_order_relaxed);
            pProgress->dbPercent.store(
                std::min(100.0, dbPercent + 5.0 * double(iSteps)), std::memory_order_relaxed);
        }
    };
    auto emitRow = [&](qint64 iSample, bool fMeans) {
        // Rows carry the recording sample number, shifted by any gaps.
        if (!sink.row(recordingSample(iSample), codes.data(), fMeans ? means.data() : nullptr, present.get()))
            return false;
        addProgress(1);
        return true;
    };
    // Averages each column's present codes and marks a column with none as absent. The row is
    // stamped with the group's first sample.
    auto flushGroup = [&]() {
        for (size_t c = 0; c < nCols; ++c) {
            present[c] = counts[c] > 0;
            means[c] = counts[c] > 0 ? sums[c] / counts[c] : 0.0;
            sums[c] = 0.0;
            counts[c] = 0;
        }
        iInGroup = 0;
        return emitRow(iGroupStart, true);
    };

    for (qint64 iPos = iFirst; iPos < iEnd && !cancelled(pCancel);) {
        // A piece ends where the first instrument's segment ends.
        qint64 n = std::min(m_iPieceSamples, iEnd - iPos);
        // All readers load from the same start. One that returns fewer samples shortens the piece,
        // so every column covers the same rows. A reader past its end returns 0 and does not
        // shorten it.
        std::vector<qint64> avail(m_streams.size(), 0);
        for (size_t k = 0; k < m_streams.size(); ++k) {
            bool fOk = true;
            avail[k] = m_streams[k]->load(iPos, n, &fOk);
            if (!fOk)
                return VexFileHandler::EXPORT_READ_FAILED;
            if (avail[k] > 0)
                n = std::min(n, avail[k]);
        }
        for (size_t c = 0; c < nCols; ++c) {
            const LogSampleReader &s = *m_streams[size_t(cols[c].iStream)];
            // The calibration comes from the segment just loaded; a stream with nothing loaded
            // sends none.
            const CHANNEL_CAL *pCal = avail[size_t(cols[c].iStream)] > 0 ? &s.cal(cols[c].iChannel) : nullptr;
            // Records are compared by content, so an equal record from another segment is not sent
            // again.
            if (pCal && (!colCal[c] || std::memcmp(colCal[c], pCal, sizeof *pCal) != 0)) {
                sink.setCal(int(c), *pCal);
                colCal[c] = pCal;
            }
        }
        // Without averaging or decimation, the piece goes to the sink as one block when every
        // column has all n codes.
        if (iAverage == 1 && iEvery == 1 && !cancelled(pCancel)) {
            // Every column holding the whole piece goes as one block.
            bool fBlock = true;
            for (size_t c = 0; c < nCols && fBlock; ++c) {
                block[c].resize(size_t(n));
                fBlock = m_streams[size_t(cols[c].iStream)]->codes(cols[c].iChannel, 0, n, block[c].data());
                blockPtrs[c] = block[c].data();
            }
            if (fBlock) {
                if (!sink.rows(recordingSample(iPos), n, blockPtrs.data(), nCols))
                    return VexFileHandler::EXPORT_WRITE_FAILED;
                addProgress(n);
                iPos += n;
                continue;
            }
        }
        // j indexes within the piece, and iSample indexes the stream.
        for (qint64 j = 0; j < n && !cancelled(pCancel); ++j) {
            const qint64 iSample = iPos + j;
            // Averaging sums the present codes and flushes every iAverage samples; a group may
            // span pieces.
            if (iAverage > 1) {
                for (size_t c = 0; c < nCols; ++c) {
                    qint32 v = 0;
                    if (m_streams[size_t(cols[c].iStream)]->code(cols[c].iChannel, j, &v)) {
                        sums[c] += v;
                        ++counts[c];
                    }
                }
                if (++iInGroup == iAverage) {
                    if (!flushGroup())
                        return VexFileHandler::EXPORT_WRITE_FAILED;
                    iGroupStart = iSample + 1;
                }
                continue;
            }
            // Keeps samples whose distance from iFirst is a multiple of iEvery; every 3 from 10
            // keeps 10, 13, 16.
            if ((iSample - iFirst) % iEvery != 0)
                continue;
            for (size_t c = 0; c < nCols; ++c)
                present[c] = m_streams[size_t(cols[c].iStream)]->code(cols[c].iChannel, j, &codes[c]);
            if (!emitRow(iSample, false))
                return VexFileHandler::EXPORT_WRITE_FAILED;
        }
        iPos += n;
    }
    // The last group of an average may hold fewer samples.
    if (iAverage > 1 && iInGroup > 0 && !cancelled(pCancel) && !flushGroup())
        return VexFileHandler::EXPORT_WRITE_FAILED;
    return VexFileHandler::EXPORT_OK;
}

int TableExport::writeText(const QString &strPath, char cSeparator, const EXPORT_TEXT_OPTIONS &options,
    const EXPORT_SELECTION &sel, FILE_SAVE_PROGRESS *pProgress, FILE_CANCEL_FLAG *pCancel, QString *pMessage)
{
    // Records the result text, falling back to the standard text, and sets the progress file index
    // before returning.
    auto finish = [&](int iResult, const QString &strText) {
        if (pProgress)
            pProgress->iFileIndex.store(1, std::memory_order_relaxed);
        if (pMessage)
            *pMessage = strText.isEmpty() ? VexFileHandler::exportResultText(iResult) : strText;
        return iResult;
    };
    // Every refusal comes before the output is opened.
    std::vector<EXPORT_COLUMN> cols;
    QString strError;
    if (m_streams.empty() || m_streams.front()->channelCount() == 0)
        return finish(VexFileHandler::EXPORT_NO_CHANNEL, QString());
    if (!columns(sel, cols, &strError))
        return finish(VexFileHandler::EXPORT_BAD_SELECTION, strError);
    if (cols.empty())
        return finish(VexFileHandler::EXPORT_NO_CHANNEL, QString());
    qint64 llStartUs = 0;
    // An ISO time column needs the start time from the file name.
    if (options.fTimestamp && options.iTimeFormat == EXPORT_TIME_ISO && !startMicros(&llStartUs))
        return finish(VexFileHandler::EXPORT_BAD_SELECTION,
            VexFileHandler::tr(
                "the start time of the recording is unknown (its file name holds no time stamp)"));

    AtomicFile out(strPath);
    if (!out.open(&strError))
        return finish(VexFileHandler::EXPORT_OPEN_FAILED, VexFileHandler::openFailedText(strError));
    TextTableSink sink(out.file(), cSeparator, options, sampleRate(), llStartUs);
    sink.setTimeSource([this](qint64 i) { return sampleMs(i); });
    sink.writeHeader(cols);
    const int iResult = run(cols, sel, sink, pProgress, pCancel);
    // The sink finishes even after a failed run, but commit is reached only when run, the cancel
    // check and the sink all succeed.
    const bool fWritten = sink.finish();
    if (iResult != VexFileHandler::EXPORT_OK)
        return finish(iResult, QString());
    if (cancelled(pCancel))
        return finish(VexFileHandler::EXPORT_CANCELLED, QString());
    if (!fWritten)
        return finish(
            VexFileHandler::EXPORT_WRITE_FAILED, VexFileHandler::writeFailedText(out.file().errorString()));
    if (!out.commit(&strError))
        return finish(VexFileHandler::EXPORT_WRITE_FAILED, VexFileHandler::writeFailedText(strError));
    QString strNote;
    // An empty time range still succeeds, with a note.
    if (rowCount(sel) == 0)
        strNote = VexFileHandler::tr("the chosen time range holds no sample");
    return finish(VexFileHandler::EXPORT_OK, strNote);
}
