/*
 * Opens a log, or a whole run, through the same ConversionJob and TableExport that the CSV export
 * uses, so channels, numbering and time axis match that export. For each stream and each of its
 * segments, open() records the path, the file offset of the first sample, the descriptor and each
 * channel's sample count. These are what mapCodes and read use to find the segment that holds a
 * sample number. mapCodes hands out zero-copy views into segment files, mapped once and cached per
 * stream and segment under m_mapMutex. read opens a LogSampleReader of its own for each segment it
 * visits and passes the decoded codes to a store callback, which readCodes and readVolts fill in.
 */
#include "LogRecording.h"

#include "core/export/ConversionJob.h"
#include "core/export/ExportFormat.h"
#include "core/export/LogSampleReader.h"
#include "core/logfile/FrameFormat.h"
#include "core/logfile/LogRun.h"
#include "core/logfile/SampleDecoder.h"
#include "core/logfile/VexFileHandler.h"
#include "core/params/ChannelName.h"
#include "core/params/ValueFormat.h"

#include <QColor>
#include <QDir>
#include <QFile>

#include <algorithm>

namespace {

QString native(const QString &strPath)
{
    return QDir::toNativeSeparators(strPath);
}

// The cell type the HDF5 export gives a channel's codes.
LogRecording::CodeType codeType(const WAVE_DATA &w, int iChannel)
{
    // Only roll logs with a valid roll layout get a narrow type: an 8-bit layout gives CODE_U8 and
    // any other valid layout gives CODE_U16. Everything else stays CODE_I32.
    const ROLL_LAYOUT layout = FrameFormat::rollLayout(w.listChannelType.value(iChannel));
    if (!(w.uFlags & WAVE_FLAG_ROLL) || !layout.isValid())
        return LogRecording::CODE_I32;
    return layout.iBits == 8 ? LogRecording::CODE_U8 : LogRecording::CODE_U16;
}

// Reads far apart samples one at a time rather than every window between them.
constexpr qint64 MAX_STEP_IN_WINDOW = 64;

} // namespace

MAPPED_FILE::~MAPPED_FILE()
{
    // pData stays null when mapping failed, so only a real mapping is unmapped.
    if (pFile && pData)
        pFile->unmap(const_cast<uchar *>(pData));
}

LogRecording::LogRecording() = default;
LogRecording::~LogRecording() = default;

int LogRecording::channelIndex(int iNumber) const
{
    // Linear search that returns the first channel with that number.
    for (size_t i = 0; i < m_channels.size(); ++i) {
        if (m_channels[i].iNumber == iNumber)
            return int(i);
    }
    return -1;
}

bool LogRecording::open(
    const QString &strPath, bool fJoin, bool fAllowGaps, QString *pError, QStringList *pNotes)
{
    // The files a CSV export of the same choice would read, with its checks.
    if (fJoin && !fAllowGaps) {
        // Checked before any file is opened, so the error names the run's gaps rather than a later
        // read failure.
        const LogRun run = LogRun::find(strPath);
        if (!run.missingSegments().isEmpty()) {
            *pError = QStringLiteral("%1: %2").arg(native(strPath), run.missingText());
            return false;
        }
    }
    ConversionJob job(*ExportRegistry::byName(QStringLiteral("csv")), EXPORT_OPTIONS());
    if (!job.addInputs({ strPath }, fJoin, fJoin, fAllowGaps, QString(), pError, pNotes))
        return false;
    // value(0) gives an empty output when the job made none; probe then decides whether that is
    // readable.
    const CONVERSION_OUTPUT output = job.outputs().value(0);
    QList<CONVERSION_NOTE> notes;
    if (!ConversionJob::probe(output, notes, pError))
        return false;
    for (const CONVERSION_NOTE &note : notes)
        *pNotes << QStringLiteral("%1: %2").arg(native(note.strPath), note.strText);

    QString strFailed;
    // On failure, strFailed names the file that could not be loaded.
    const int iCode = m_table.open(output.streams, &strFailed);
    if (iCode != LOG_LOAD_OK) {
        *pError = QStringLiteral("%1: %2").arg(native(strFailed), VexFileHandler::loadResultText(iCode));
        return false;
    }
    m_table.setMissingBefore(output.missingBefore);

    // Where each segment's samples lie, and how many each channel has.
    m_streams.clear();
    // One entry of output.streams per instrument, holding its segment files in order.
    for (const QStringList &files : output.streams) {
        if (files.isEmpty())
            continue; // an instrument that recorded nothing has no stream in the table
        std::vector<SEGMENT> segs(size_t(files.size()));
        for (int s = 0; s < files.size(); ++s) {
            SEGMENT &seg = segs[size_t(s)];
            seg.strPath = files.at(s);
            QFile f(seg.strPath);
            HEADER_LOG header;
            CONFIG_LOG config;
            quint32 uBuffers = 0;
            LOG_SALVAGE salvage;
            // readLogLayout stops at the first sample byte, so f.pos() afterwards is the offset
            // that mapCodes adds to every byte position.
            const int iRead = f.open(QIODevice::ReadOnly)
                ? VexFileHandler().readLogLayout(f, header, config, seg.descriptor, &uBuffers, &salvage)
                : int(LOG_LOAD_OPEN_FAILED);
            if (iRead != LOG_LOAD_OK) {
                *pError = QStringLiteral("%1: %2").arg(
                    native(seg.strPath), VexFileHandler::loadResultText(iRead));
                return false;
            }
            seg.llDataOffset = f.pos();
            // Only a single buffer of roll frames with shared frame bits can be mapped; mapCodes
            // refuses every other segment.
            seg.fWindowed = uBuffers == 1 && (seg.descriptor.uFlags & WAVE_FLAG_ROLL)
                && FrameFormat::sharedFrameBits(seg.descriptor.listChannelType) > 0;
        }
        m_streams.push_back(std::move(segs));
    }
    for (size_t k = 0; k < m_streams.size(); ++k) {
        LogSampleReader &reader = m_table.stream(int(k));
        for (SEGMENT &seg : m_streams[k])
            seg.counts.assign(size_t(reader.channelCount()), 0);
        // Each setReference picks whose per-segment counts segmentSamples returns; columns() below
        // sets the reference again.
        for (int c = 0; c < reader.channelCount(); ++c) {
            reader.setReference(c);
            const QList<qint64> counts = reader.segmentSamples();
            for (int s = 0; s < counts.size(); ++s)
                m_streams[k][size_t(s)].counts[size_t(c)] = counts.at(s);
        }
    }

    // The export's columns: every recorded channel, numbered over the stack.
    // They also set each instrument's reference channel again.
    std::vector<EXPORT_COLUMN> cols;
    if (!m_table.columns(EXPORT_SELECTION(), cols, pError))
        return false;
    m_channels.clear();
    for (const EXPORT_COLUMN &col : cols) {
        CHANNEL ch;
        ch.iNumber = col.iNumber;
        ch.strLabel = ChannelName(col.iNumber, col.strLabel);
        // ChannelColor takes a zero-based index, so channel 1 gets colour 0.
        ch.strColor = ChannelColor(col.iNumber - 1).name();
        ch.iStream = col.iStream;
        ch.iChannel = col.iChannel;
        const std::vector<SEGMENT> &segs = m_streams.at(size_t(col.iStream));
        // The first segment's descriptor decides the code type for every segment of the stream.
        ch.codeType = codeType(segs.front().descriptor, col.iChannel);
        for (const SEGMENT &seg : segs)
            ch.llSamples += seg.counts.at(size_t(col.iChannel));
        m_channels.push_back(ch);
    }
    for (size_t k = 0; k < m_streams.size(); ++k) {
        // llFirst is the running sum of row counts: rows 1000, 500 and 2000 give first rows 0,
        // 1000 and 1500.
        const QList<qint64> rows = m_table.stream(int(k)).segmentSamples();
        qint64 llFirst = 0;
        for (int s = 0; s < rows.size(); ++s) {
            m_streams[k][size_t(s)].llFirst = llFirst;
            llFirst += rows.at(s);
        }
    }
    m_llSamples = m_table.sampleCount();
    // One null slot per segment; mapCodes fills a slot the first time it is used.
    m_maps.assign(m_streams.size(), {});
    for (size_t k = 0; k < m_streams.size(); ++k)
        m_maps[k].resize(m_streams[k].size());
    return true;
}

bool LogRecording::mapCodes(int iIndex, qint64 llFirst, qint64 llCount, qint64 llStep, MAPPED_VIEW *pView)
{
    const CHANNEL &ch = m_channels.at(size_t(iIndex));
    const std::vector<SEGMENT> &segs = m_streams.at(size_t(ch.iStream));
    // For example, first 10, count 4 and step 3 ask for 10, 13, 16 and 19, so llLast is 19.
    const qint64 llLast = llFirst + (llCount - 1) * llStep;
    qint64 llSegFirst = 0;
    size_t s = 0;
    // Skips whole segments by this channel's counts: with counts 100 and 50, llFirst 120 stops at
    // s = 1 with llSegFirst 100.
    while (s < segs.size() && llFirst >= llSegFirst + segs[s].counts.at(size_t(ch.iChannel)))
        llSegFirst += segs[s++].counts.at(size_t(ch.iChannel));
    if (llCount <= 0 || s == segs.size() || !segs[s].fWindowed)
        return false;
    const SEGMENT &seg = segs[s];
    const qint64 llLen = seg.descriptor.listDataLen.value(0);
    const SAMPLE_DECODER d = SAMPLE_DECODER::forChannel(seg.descriptor, ch.iChannel, { llLen });
    // Only codes that are whole little-endian bytes or words, unshifted.
    const bool fPlain = d.kind == SAMPLE_DECODER::KIND_ROLL && d.iFramesPerGroup == 1 && d.iBitShift[0] == 0
        && d.iLeftShift == 0 && (d.uMask == 0xFFu || d.uMask == 0xFFFFu);
    const qint64 llLocal = llFirst - llSegFirst;
    const qint64 llLocalLast = llLast - llSegFirst;
    // The whole strided range must fall within this one segment; otherwise the caller has to fall
    // back to readCodes.
    if (!fPlain || llLocalLast >= d.iCount)
        return false;

    // Several threads may map at once; the lock keeps each segment to a single mapping.
    std::lock_guard<std::mutex> lock(m_mapMutex);
    std::shared_ptr<MAPPED_FILE> &pMap = m_maps[size_t(ch.iStream)][s];
    if (!pMap) {
        auto p = std::make_shared<MAPPED_FILE>();
        p->pFile = std::make_unique<QFile>(seg.strPath);
        // A failed open or map leaves the slot null, so a later call tries again.
        if (!p->pFile->open(QIODevice::ReadOnly))
            return false;
        p->llSize = p->pFile->size();
        p->pData = p->pFile->map(0, p->llSize);
        if (!p->pData)
            return false;
        pMap = p;
    }
    // One byte past the last sample read: offset 512, bytePos 998 and a 16-bit mask give 512 + 998
    // + 2 = 1512.
    const qint64 llEnd = seg.llDataOffset + d.bytePos(llLocalLast) + (d.uMask > 0xFFu ? 2 : 1);
    if (llEnd > pMap->llSize)
        return false; // the file shrank since it was opened
    // The view shares ownership, so the mapping stays alive while the view's holder keeps pOwner.
    pView->pOwner = pMap;
    pView->pFirst = pMap->pData + seg.llDataOffset + d.bytePos(llLocal);
    // Each decoder group is one sample here, so 4-byte groups with step 3 give a stride of 12
    // bytes.
    pView->llStride = d.iGroupBytes * llStep;
    return true;
}

template <class Store>
bool LogRecording::read(
    int iIndex, qint64 llFirst, qint64 llCount, qint64 llStep, Store store, QString *pError) const
{
    const CHANNEL &ch = m_channels.at(size_t(iIndex));
    const std::vector<SEGMENT> &segs = m_streams.at(size_t(ch.iStream));
    const size_t c = size_t(ch.iChannel);
    std::vector<qint32> codes;
    qint64 llDone = 0, llSegFirst = 0;
    for (size_t s = 0; s < segs.size() && llDone < llCount; ++s) {
        const SEGMENT &seg = segs[s];
        const qint64 n = seg.counts.at(c);
        // The next wanted sample, as a number within the channel; segments that end before it are
        // skipped.
        const qint64 llNext = llFirst + llDone * llStep;
        if (llNext >= llSegFirst + n) {
            llSegFirst += n;
            continue;
        }
        qint64 llLocal = llNext - llSegFirst;
        // ceil((n - local) / step), capped at what is still wanted: n 100, local 95 and step 3
        // take 95 and 98, so m is 2.
        const qint64 m = std::min(llCount - llDone, (n - llLocal + llStep - 1) / llStep);
        // A reader of its own: calls on other threads never share its window.
        LogSampleReader reader;
        const int iCode = reader.open({ seg.strPath });
        auto fail = [&](const QString &strWhy) {
            if (pError)
                *pError = QStringLiteral("%1: %2").arg(native(seg.strPath), strWhy);
            return false;
        };
        if (iCode != LOG_LOAD_OK)
            return fail(VexFileHandler::loadResultText(iCode));
        reader.setReference(ch.iChannel);
        for (qint64 k = 0; k < m;) {
            // Above MAX_STEP_IN_WINDOW only one sample is loaded per call; otherwise one window
            // spans every sample still wanted, though load may return fewer.
            const qint64 llWant = llStep > MAX_STEP_IN_WINDOW ? 1 : (m - k - 1) * llStep + 1;
            bool fOk = true;
            const qint64 llGot = reader.load(llLocal, llWant, &fOk);
            if (!fOk || llGot <= 0)
                return fail(VexFileHandler::exportResultText(VexFileHandler::EXPORT_READ_FAILED));
            codes.resize(size_t(llGot));
            if (!reader.codes(ch.iChannel, 0, llGot, codes.data()))
                return fail(VexFileHandler::exportResultText(VexFileHandler::EXPORT_READ_FAILED));
            // Whole steps covered by what load returned: llGot 10 with step 3 yields samples 0, 3,
            // 6 and 9, so 4 are taken.
            const qint64 llTaken = std::min(m - k, (llGot + llStep - 1) / llStep);
            // The output index counts wanted samples, not raw ones, so store writes densely.
            store(llDone + k, codes.data(), llTaken, llStep, reader.cal(ch.iChannel));
            k += llTaken;
            llLocal += llTaken * llStep;
        }
        llDone += m;
        llSegFirst += n;
    }
    // Reached when the segments run out before count samples were found.
    if (llDone < llCount && pError)
        *pError = QStringLiteral("channel %1 holds fewer samples than asked for").arg(ch.iNumber);
    return llDone == llCount;
}

bool LogRecording::readCodes(
    int iIndex, qint64 llFirst, qint64 llCount, qint64 llStep, void *pOut, QString *pError) const
{
    // The element type comes from the pointer, and each code is narrowed to it with T(...).
    auto storeAs = [&](auto *pTyped) {
        using T = std::remove_pointer_t<decltype(pTyped)>;
        return read(
            iIndex, llFirst, llCount, llStep,
            [pTyped](qint64 iOut, const qint32 *codes, qint64 n, qint64 llStep, const CHANNEL_CAL &) {
                for (qint64 j = 0; j < n; ++j)
                    pTyped[iOut + j] = T(codes[j * llStep]);
            },
            pError);
    };
    // pOut must have been allocated for this channel's code type, as PyRecording::codes does.
    switch (m_channels.at(size_t(iIndex)).codeType) {
    case CODE_U8:
        return storeAs(static_cast<quint8 *>(pOut));
    case CODE_U16:
        return storeAs(static_cast<quint16 *>(pOut));
    default:
        return storeAs(static_cast<qint32 *>(pOut));
    }
}

bool LogRecording::readVolts(
    int iIndex, qint64 llFirst, qint64 llCount, qint64 llStep, double *pOut, QString *pError) const
{
    return read(
        iIndex, llFirst, llCount, llStep,
        [pOut](qint64 iOut, const qint32 *codes, qint64 n, qint64 llStep, const CHANNEL_CAL &cal) {
            // volts = ((code - a) * c + b) * e, as the HDF5 export's scale_factor and add_offset
            const double dbScale = cal.c * cal.e;
            // Expanding ((code - a) * c + b) * e gives code * c * e + (b - a * c) * e; with a 128,
            // c 0.01, b 0 and e 1, code 200 gives 0.72.
            const double dbOffset = (cal.b - cal.a * cal.c) * cal.e;
            double *p = pOut + iOut;
            for (qint64 j = 0; j < n; ++j)
                p[j] = double(codes[j * llStep]) * dbScale + dbOffset;
        },
        pError);
}

void LogRecording::times(qint64 llFirst, qint64 llCount, qint64 llStep, double *pOut) const
{
    // Each row passes through recordingSample before sampleMs, and the milliseconds are divided to
    // give seconds.
    for (qint64 j = 0; j < llCount; ++j)
        pOut[j] = m_table.sampleMs(m_table.recordingSample(llFirst + j * llStep)) / 1000.0;
}
