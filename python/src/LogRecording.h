#pragma once

#include "core/export/TableExport.h"
#include "core/logfile/LogFormat.h"
#include "core/logfile/WAVE_DATA.h"

#include <QFile>
#include <QString>
#include <QStringList>

#include <memory>
#include <mutex>
#include <vector>

// A file mapped into memory for reading; the mapping lives as long as any
// holder of the pointer.
struct MAPPED_FILE
{
    std::unique_ptr<QFile> pFile;
    const uchar *pData = nullptr;
    qint64 llSize = 0;

    ~MAPPED_FILE();
};

// Samples of one channel laid out in a mapped file at a fixed stride, so that
// an array can look at them without a copy.
struct MAPPED_VIEW
{
    std::shared_ptr<MAPPED_FILE> pOwner;
    const uchar *pFirst = nullptr;
    qint64 llStride = 0; // bytes from one sample to the next
};

// A recording as the exports read it: one log file, or a whole run (its
// segments and the instruments of a stack) as one table whose rows are the
// sample numbers. Its channels are the export's columns. After open() every
// reading call may run on several threads at once: each call reads through a
// reader of its own.
class LogRecording
{
public:
    enum CodeType : int
    {
        CODE_U8, // 8-bit samples
        CODE_U16, // 12- and 16-bit samples (12 bits stored in the upper bits)
        CODE_I32, // any other layout
    };

    struct CHANNEL
    {
        int iNumber = 0; // as in the export's header: continues over a stack's instruments
        QString strLabel; // the channel's label, or "CH<n>"
        QString strColor; // "#rrggbb"
        int iStream = 0;
        int iChannel = 0;
        CodeType codeType = CODE_I32;
        qint64 llSamples = 0; // of this channel
    };

    struct SEGMENT
    {
        QString strPath;
        qint64 llFirst = 0; // first sample's number in the stream
        qint64 llDataOffset = 0; // of the first sample byte in the file
        WAVE_DATA descriptor; // as reading gives it: whole frames of an unfinished or cut log
        std::vector<qint64> counts; // samples of each channel of the instrument
        bool fWindowed = false; // one buffer of roll frames, read in windows
    };

    LogRecording();
    ~LogRecording();
    LogRecording(const LogRecording &) = delete;
    LogRecording &operator=(const LogRecording &) = delete;

    // Opens strPath alone, or with fJoin the whole run it belongs to (the
    // segments and, for a stacked run, every instrument). A run with missing
    // segments is refused unless fAllowGaps. False with the reason in words;
    // *pNotes get what an unfinished or cut log leaves out.
    bool open(const QString &strPath, bool fJoin, bool fAllowGaps, QString *pError, QStringList *pNotes);

    const std::vector<CHANNEL> &channels() const { return m_channels; }
    // Index into channels() of channel number iNumber; -1 when there is none.
    int channelIndex(int iNumber) const;
    qint64 sampleRate() const { return m_table.sampleRate(); }
    // Rows of the table: the samples of the longest instrument.
    qint64 sampleCount() const { return m_llSamples; }
    // Start in microseconds since 1970 UTC; false when the file names hold no time.
    bool startMicros(qint64 *pUs) const { return m_table.startMicros(pUs); }
    int streamCount() const { return int(m_streams.size()); }
    const std::vector<SEGMENT> &segments(int iStream) const { return m_streams.at(size_t(iStream)); }

    // Samples first, first + step, ... (count of them) of channel index iIndex.
    // The caller keeps the range inside the channel's samples.
    // A view of the mapped file when the samples lie whole bytes apart in one
    // segment; false when they do not.
    bool mapCodes(int iIndex, qint64 llFirst, qint64 llCount, qint64 llStep, MAPPED_VIEW *pView);
    // Decoded into pOut (of the channel's code type), or as volts. False with
    // the reason when a file could not be read.
    bool readCodes(
        int iIndex, qint64 llFirst, qint64 llCount, qint64 llStep, void *pOut, QString *pError) const;
    bool readVolts(
        int iIndex, qint64 llFirst, qint64 llCount, qint64 llStep, double *pOut, QString *pError) const;
    // Seconds since the start of samples first, first + step, ..., as the
    // export's time column gives them.
    void times(qint64 llFirst, qint64 llCount, qint64 llStep, double *pOut) const;

private:
    template <class Store>
    bool read(int iIndex, qint64 llFirst, qint64 llCount, qint64 llStep, Store store, QString *pError) const;

    TableExport m_table; // the export's table: columns, sample rate, start, time axis
    std::vector<CHANNEL> m_channels;
    std::vector<std::vector<SEGMENT>> m_streams;
    qint64 m_llSamples = 0;

    std::mutex m_mapMutex;
    std::vector<std::vector<std::shared_ptr<MAPPED_FILE>>> m_maps; // [stream][segment], made when first used
};
