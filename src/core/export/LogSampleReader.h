#pragma once

#include "core/export/WaveBase.h"
#include "core/logfile/LogFormat.h"
#include "core/logfile/WAVE_DATA.h"

#include <QFile>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

// One instrument's samples over the segments of a run, read in windows of a few
// MiB so that memory does not grow with the log's size. Samples are numbered
// over the whole stream; a window never reaches over a segment's end. A log
// whose samples cannot be windowed (several buffers, a triggered record) is
// read whole instead.
class LogSampleReader
{
public:
    LogSampleReader();
    ~LogSampleReader();
    LogSampleReader(const LogSampleReader &) = delete;
    LogSampleReader &operator=(const LogSampleReader &) = delete;

    // Reads every segment's header, configuration and descriptor. Returns a
    // LogLoadCode; *pFailedPath names the segment that could not be read.
    int open(const QStringList &segments, QString *pFailedPath = nullptr);
    // One record already in memory; the caller keeps it and its buffers alive.
    void openMemory(const CONFIG_LOG &config, const WAVE_DATA &wave);
    // The channel whose samples count the stream's rows and give its time axis
    // (the first recorded channel until set).
    void setReference(int iChannel);

    // Of the first segment.
    const HEADER_LOG &header() const { return m_segments.front().header; }
    const CONFIG_LOG &config() const { return m_segments.front().config; }
    const WAVE_DATA &descriptor() const { return m_segments.front().wave; }
    // Channels of the instrument (on or off) and whether channel c has samples.
    int channelCount() const { return descriptor().listChannelType.size(); }
    bool isRecorded(int iChannel) const;

    qint64 sampleCount() const { return m_llSamples; }
    int segmentCount() const { return int(m_segments.size()); }
    QString segmentPath(int i) const { return m_segments.at(size_t(i)).strPath; }
    // Sample count of the segments, in order.
    QList<qint64> segmentSamples() const;

    // Makes samples iFirst .. iFirst + n - 1 readable through code() and returns
    // n (at most iMax; 0 past the end). False in *pOk when the file could not be read.
    qint64 load(qint64 iFirst, qint64 iMax, bool *pOk);
    // Code of channel c, sample iFirst + j of the last load; false when the
    // channel has no sample there.
    bool code(int iChannel, qint64 j, qint32 *pCode) const
    {
        const WaveBase *p = m_window.at(size_t(iChannel)).get();
        const qint64 i = j + m_llShift;
        if (!p || i >= m_windowCount.at(size_t(iChannel)))
            return false;
        *pCode = p->sampleCode(i);
        return true;
    }
    // Codes of channel c, samples iFirst + j .. + n - 1 of the last load, into
    // pOut; false (nothing written) when the channel lacks any of them.
    bool codes(int iChannel, qint64 j, qint64 n, qint32 *pOut) const
    {
        const WaveBase *p = m_window.at(size_t(iChannel)).get();
        const qint64 i = j + m_llShift;
        if (!p || i + n > m_windowCount.at(size_t(iChannel)))
            return false;
        p->sampleCodes(i, n, pOut);
        return true;
    }
    // The conversion record of channel c in the segment of the last load.
    const CHANNEL_CAL &cal(int iChannel) const;
    // Time of sample i of the stream in picoseconds, as the first segment's record gives it.
    double indexToTime(qint64 i) const { return m_pTime ? m_pTime->indexToTime(i) : 0.0; }

    // Bytes read per window.
    static constexpr qint64 WINDOW_BYTES = 4 << 20;

private:
    struct SEGMENT
    {
        QString strPath;
        HEADER_LOG header;
        CONFIG_LOG config;
        WAVE_DATA wave; // descriptor; buffers only when read whole
        qint64 llDataOffset = 0;
        qint64 llDataLen = 0;
        qint64 llFirst = 0; // first sample's number in the stream
        qint64 llSamples = 0;
        std::vector<qint64> counts; // samples of each channel
        bool fWhole = false;
        bool fBorrowed = false; // wave's buffers belong to the caller
    };
    int openSegment(SEGMENT &seg);
    void countSamples(SEGMENT &seg, const QList<quint8 *> &ptrs);
    void finishOpen();

    std::vector<SEGMENT> m_segments;
    qint64 m_llSamples = 0;
    int m_iFrameBits = 0; // of a windowed stream
    WAVE_DATA m_timeWave;
    std::unique_ptr<WaveBase> m_pTime;

    QFile m_file;
    int m_iOpenSegment = -1;
    int m_iLoadedSegment = -1;
    std::vector<quint8> m_buffer;
    WAVE_DATA m_windowWave;
    std::vector<std::unique_ptr<WaveBase>> m_window;
    std::vector<qint64> m_windowCount;
    qint64 m_llShift = 0;
};
