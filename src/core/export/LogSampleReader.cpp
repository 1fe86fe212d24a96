/*
 * Opening reads each segment's layout, trims its buffer list to what the file stores, decides
 * whether the segment is read in windows or whole, and counts each channel's samples through
 * channel objects made over placeholder bytes. finishOpen builds the time axis from the first
 * segment and picks the first recorded channel as reference; setReference lays the segments end to
 * end in one sample numbering. load finds the segment that holds a sample and either loads that
 * segment's buffers whole or reads a byte window from the open file, then rebuilds the per-channel
 * objects over it. code and codes read from those objects, adding m_llShift. m_iLoadedSegment and
 * m_iOpenSegment record which segment is in memory and which file is open.
 */
#include "core/export/LogSampleReader.h"

#include "core/export/WaveFactory.h"
#include "core/logfile/FrameFormat.h"
#include "core/logfile/VexFileHandler.h"

#include <algorithm>

namespace {

// Stands for sample bytes that are not in memory: channel objects made over it
// count samples and compute times but never read a code.
quint8 g_placeholder = 0;

// Copies the descriptor and points it at one buffer, dropping any others. It serves both the
// placeholder time axis and the byte windows.
WAVE_DATA withBuffer(const WAVE_DATA &descriptor, quint8 *pData, qint64 llLen)
{
    WAVE_DATA w = descriptor;
    w.listDataPtr = { pData };
    w.listDataLen = { llLen };
    return w;
}

} // namespace

LogSampleReader::LogSampleReader() = default;

// Only buffers this reader loaded are released; borrowed ones belong to the caller of openMemory.
LogSampleReader::~LogSampleReader()
{
    for (SEGMENT &seg : m_segments) {
        if (!seg.fBorrowed)
            seg.wave.releaseBuffers();
    }
}

bool LogSampleReader::isRecorded(int iChannel) const
{
    const WAVE_DATA &w = descriptor();
    if (iChannel < 0 || iChannel >= w.listChannelType.size() || w.listChannelType.at(iChannel) == 0)
        return false;
    if (w.iChannelsPerDevice <= 0 || iChannel >= w.listChannelCal.size())
        return false;
    // The device is the channel divided by channels per device; for example, channel 9 with 4 per
    // device is device 2. A borrowed record asks for the buffer itself, while a file segment
    // checks its stored length.
    const int iDevice = iChannel / w.iChannelsPerDevice;
    qint64 llLen = 0;
    if (m_segments.front().fBorrowed)
        return w.buffer(iDevice, &llLen) != nullptr;
    return iDevice < w.listDataLen.size() && w.listDataLen.at(iDevice) > 0;
}

QList<qint64> LogSampleReader::segmentSamples() const
{
    QList<qint64> list;
    for (const SEGMENT &seg : m_segments)
        list << seg.llSamples;
    return list;
}

// Fills seg from its file without reading any samples: layout, data offset, trimmed buffer
// lengths, windowed or whole, and per-channel counts. Returns the first code that is not
// LOG_LOAD_OK.
int LogSampleReader::openSegment(SEGMENT &seg)
{
    QFile f(seg.strPath);
    if (!f.open(QIODevice::ReadOnly))
        return LOG_LOAD_OPEN_FAILED;
    quint32 uBuffers = 0;
    // An unfinished or cut segment gives its whole frames, as loading it would.
    LOG_SALVAGE salvage;
    const int iCode
        = VexFileHandler().readLogLayout(f, seg.header, seg.config, seg.wave, &uBuffers, &salvage);
    if (iCode != LOG_LOAD_OK)
        return iCode;
    // Sample bytes start right after the layout, and windows seek relative to this offset.
    seg.llDataOffset = f.pos();
    const int iSamples = VexFileHandler::checkLogSamples(f, seg.wave, uBuffers);
    if (iSamples != LOG_LOAD_OK)
        return iSamples;
    // Buffers the descriptor lists but the file does not store count as missing.
    while (seg.wave.listDataLen.size() > int(uBuffers))
        seg.wave.listDataLen.removeLast();
    // Keeps only the first buffer's length, which is all a windowed segment has.
    seg.llDataLen = uBuffers > 0 ? seg.wave.listDataLen.at(0) : 0;

    // Windows need one buffer of roll frames of one layout.
    const int iFrameBits = FrameFormat::sharedFrameBits(seg.wave.listChannelType);
    const bool fWindowed = uBuffers == 1 && (seg.wave.uFlags & WAVE_FLAG_ROLL) && iFrameBits > 0;
    seg.fWhole = !fWindowed;
    // All windowed segments share the frame size fixed by the first of them. A segment with
    // another frame size is read whole instead.
    if (fWindowed && m_iFrameBits != 0 && m_iFrameBits != iFrameBits)
        seg.fWhole = true;
    if (fWindowed && m_iFrameBits == 0)
        m_iFrameBits = iFrameBits;

    // The samples the channel objects count over the whole buffers.
    QList<quint8 *> ptrs;
    // Placeholder pointers mark the present buffers, so counting never reads sample bytes; absent
    // buffers stay null.
    for (quint32 i = 0; i < uBuffers; ++i)
        ptrs << (seg.wave.listDataLen.at(int(i)) > 0 ? &g_placeholder : nullptr);
    countSamples(seg, ptrs);
    return LOG_LOAD_OK;
}

void LogSampleReader::countSamples(SEGMENT &seg, const QList<quint8 *> &ptrs)
{
    WAVE_DATA counted = seg.wave;
    counted.listDataPtr = ptrs;
    // Channels of type 0 keep a count of 0.
    seg.counts.assign(size_t(counted.listChannelType.size()), 0);
    for (int c = 0; c < counted.listChannelType.size(); ++c) {
        if (counted.listChannelType.at(c) == 0)
            continue;
        const std::unique_ptr<WaveBase> p(createWave(&counted, c));
        seg.counts[size_t(c)] = p->sampleCount();
    }
}

// Makes one borrowed segment that is always read whole, and counts its samples over the caller's
// real buffers.
void LogSampleReader::openMemory(const CONFIG_LOG &config, const WAVE_DATA &wave)
{
    m_segments.clear();
    m_segments.resize(1);
    SEGMENT &seg = m_segments.front();
    seg.config = config;
    seg.wave = wave;
    seg.fWhole = true;
    seg.fBorrowed = true;
    countSamples(seg, wave.listDataPtr);
    finishOpen();
}

int LogSampleReader::open(const QStringList &segments, QString *pFailedPath)
{
    m_segments.clear();
    m_segments.resize(size_t(segments.size()));
    m_llSamples = 0;
    for (int i = 0; i < segments.size(); ++i) {
        SEGMENT &seg = m_segments[size_t(i)];
        seg.strPath = segments.at(i);
        const int iCode = openSegment(seg);
        // Any failure clears every segment, so a failed open leaves no stream behind.
        if (iCode != LOG_LOAD_OK) {
            if (pFailedPath)
                *pFailedPath = seg.strPath;
            m_segments.clear();
            return iCode;
        }
    }
    // An empty list opens nothing.
    if (m_segments.empty())
        return LOG_LOAD_OPEN_FAILED;
    finishOpen();
    return LOG_LOAD_OK;
}

void LogSampleReader::finishOpen()
{
    // A file segment gets a placeholder buffer at least one byte long, so a channel object can
    // still be made over it.
    const SEGMENT &first = m_segments.front();
    if (first.fBorrowed)
        m_timeWave = first.wave;
    else
        m_timeWave = withBuffer(first.wave, &g_placeholder, std::max<qint64>(1, first.llDataLen));
    m_window.resize(size_t(channelCount()));
    m_windowCount.assign(size_t(channelCount()), 0);
    // If no channel is recorded, the index reaches channelCount, and setReference then gives every
    // segment 0 samples.
    int iReference = 0;
    while (iReference < channelCount() && !isRecorded(iReference))
        ++iReference;
    setReference(iReference);
}

// Rebuilds the stream numbering from the reference channel's counts. For example, counts 100 and
// 50 give first numbers 0 and 100, and 150 samples in all.
void LogSampleReader::setReference(int iChannel)
{
    m_pTime.reset(createWave(&m_timeWave, iChannel));
    m_llSamples = 0;
    for (SEGMENT &seg : m_segments) {
        seg.llFirst = m_llSamples;
        seg.llSamples
            = iChannel >= 0 && size_t(iChannel) < seg.counts.size() ? seg.counts[size_t(iChannel)] : 0;
        m_llSamples += seg.llSamples;
    }
}

const CHANNEL_CAL &LogSampleReader::cal(int iChannel) const
{
    // Before any load, m_iLoadedSegment is -1 and the first segment's record answers.
    const int iSegment = std::max(0, m_iLoadedSegment);
    return m_segments.at(size_t(iSegment)).wave.listChannelCal.at(iChannel);
}

qint64 LogSampleReader::load(qint64 iFirst, qint64 iMax, bool *pOk)
{
    *pOk = true;
    // An out-of-range request zeroes every window count, so code and codes answer false.
    if (iFirst < 0 || iFirst >= m_llSamples || iMax <= 0) {
        // Past its end a stream has no samples: a stale window must not answer.
        std::fill(m_windowCount.begin(), m_windowCount.end(), 0);
        return 0;
    }
    // iFirst < m_llSamples guarantees that this search finds a segment.
    int s = 0;
    while (iFirst >= m_segments[size_t(s)].llFirst + m_segments[size_t(s)].llSamples)
        ++s;
    SEGMENT &seg = m_segments[size_t(s)];
    const qint64 llLocal = iFirst - seg.llFirst;
    qint64 n = std::min(iMax, seg.llSamples - llLocal);

    // Switching segments releases the previously loaded file segment's buffers, so at most one
    // whole file segment is held in memory.
    if (m_iLoadedSegment != s && m_iLoadedSegment >= 0 && !m_segments[size_t(m_iLoadedSegment)].fBorrowed)
        m_segments[size_t(m_iLoadedSegment)].wave.releaseBuffers();
    // A whole segment that is already loaded is reused as it is; its channel objects stay and only
    // the shift changes.
    const bool fReuse = seg.fWhole && m_iLoadedSegment == s;
    m_iLoadedSegment = s;

    if (seg.fWhole) {
        if (seg.fBorrowed) {
            if (!fReuse)
                m_windowWave = seg.wave;
        } else if (!fReuse) {
            HEADER_LOG header;
            CONFIG_LOG config;
            if (VexFileHandler().loadLogFile(seg.strPath, header, config, seg.wave) != LOG_LOAD_OK) {
                m_iLoadedSegment = -1;
                *pOk = false;
                return 0;
            }
            m_windowWave = seg.wave;
        }
        // A whole segment indexes samples from its own start, so the shift is simply the local
        // index.
        m_llShift = llLocal;
    } else {
        // Windows start on an even sample: packed 12-bit frames pair up into whole bytes.
        n = std::min<qint64>(n, WINDOW_BYTES * 8 / m_iFrameBits - 2);
        // Example with 12-bit frames: llLocal 5 and n 10 give llAligned 4, llEnd 16, bytes 6 to 24
        // (or up to llDataLen), and a shift of 1.
        const qint64 llAligned = llLocal & ~qint64(1);
        const qint64 llEnd = (llLocal + n + 1) & ~qint64(1);
        const qint64 llByteStart = llAligned * m_iFrameBits / 8;
        const qint64 llByteEnd = std::min(seg.llDataLen, (llEnd * m_iFrameBits + 7) / 8);
        const qint64 llBytes = llByteEnd - llByteStart;
        // The file stays open across loads of the same segment. A failed open sets -1, so the
        // check below reports the failure.
        if (m_iOpenSegment != s) {
            m_file.close();
            m_file.setFileName(seg.strPath);
            m_iOpenSegment = m_file.open(QIODevice::ReadOnly) ? s : -1;
        }
        // The buffer is at least one byte long, so data() points at storage even for an empty
        // read.
        m_buffer.resize(size_t(std::max<qint64>(llBytes, 1)));
        if (m_iOpenSegment != s || !m_file.seek(seg.llDataOffset + llByteStart)
            || m_file.read(reinterpret_cast<char *>(m_buffer.data()), llBytes) != llBytes) {
            *pOk = false;
            return 0;
        }
        m_windowWave = withBuffer(seg.wave, m_buffer.data(), llBytes);
        m_llShift = llLocal - llAligned;
    }
    // Channel objects are rebuilt for every new window or segment, and their counts bound what
    // code and codes may read.
    if (!fReuse) {
        for (int c = 0; c < channelCount(); ++c) {
            m_window[size_t(c)].reset(isRecorded(c) ? createWave(&m_windowWave, c) : nullptr);
            m_windowCount[size_t(c)] = m_window[size_t(c)] ? m_window[size_t(c)]->sampleCount() : 0;
        }
    }
    return n;
}
