#pragma once

#include "core/export/ExportRowSink.h"
#include "core/export/LogSampleReader.h"
#include "core/logfile/FileSaveProgress.h"
#include "core/logfile/LogFormat.h"
#include "core/logfile/LogRun.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <limits>
#include <memory>
#include <vector>

// Exports a run, or one in-memory record, as a table: one time column and every
// chosen channel of every instrument, aligned by sample number, read piece by
// piece.
class TableExport
{
public:
    TableExport();
    ~TableExport();

    // The instruments' streams in stack order, each its segments in order; an
    // empty stream is an instrument that recorded nothing (no channel on),
    // counted as four channels in the numbering. Returns a LogLoadCode;
    // *pFailedPath names the file that could not be read.
    int open(const QList<QStringList> &streams, QString *pFailedPath = nullptr);
    // The streams of a stacked run's instruments in stack order: the files of
    // segment iSegment, or of every segment when iSegment < 0. An instrument
    // without any file there gives an empty stream; false when one lacks only
    // some files (*pDevice, *pSegment name the first missing one).
    static bool stackStreams(const LogRun &run, int iSegment, QList<QStringList> &streams,
        int *pDevice = nullptr, int *pSegment = nullptr);
    // Samples of missing segments just before each segment of the streams
    // (LogRun::missingSamplesBefore): the rows go on without them, but their
    // sample numbers, and with them the time column, jump over the gap. After open().
    void setMissingBefore(const QList<qint64> &llMissing);
    // The sample number in the recording of sample i of the streams.
    qint64 recordingSample(qint64 i) const;
    // A record loaded whole, with the configuration it came with.
    void openMemory(const CONFIG_LOG &config, const WAVE_DATA &wave);

    int streamCount() const { return int(m_streams.size()); }
    LogSampleReader &stream(int k) { return *m_streams.at(size_t(k)); }

    // The columns of a selection; false with a reason when a chosen channel
    // does not exist or holds no samples. Channels that are off count as
    // unrecorded: by each instrument's settings, or by the record given to openMemory.
    bool columns(const EXPORT_SELECTION &sel, std::vector<EXPORT_COLUMN> &cols, QString *pError);
    // Samples of the run (the longest instrument) and the rate of the head.
    qint64 sampleCount() const;
    qint64 sampleRate() const;
    // Sample numbers [first, end) inside the selection's time range.
    void range(const EXPORT_SELECTION &sel, qint64 *pFirst, qint64 *pEnd) const;
    // The log's time zero is not its first sample (a triggered run).
    bool hasTimeOffset() const;
    // Time of sample i from the log's time zero, as the time column has it.
    double sampleSeconds(qint64 i) const;
    // Smallest sample number, up to iLimit, whose time is not before dbSeconds.
    qint64 firstAtTime(double dbSeconds, qint64 iLimit) const;
    // Rows the selection gives.
    qint64 rowCount(const EXPORT_SELECTION &sel) const;
    // Start of the recording in microseconds since 1970 UTC: the time in the
    // first file's name (local time, whole seconds). False when it has none.
    bool startMicros(qint64 *pUs) const;
    // Milliseconds of sample i on the head's time axis, as the time column shows them.
    double sampleMs(qint64 i) const;

    // Feeds the rows of the selection to the sink. Returns a VexFileHandler::ExportResult.
    int run(const std::vector<EXPORT_COLUMN> &cols, const EXPORT_SELECTION &sel, ExportRowSink &sink,
        FILE_SAVE_PROGRESS *pProgress, FILE_CANCEL_FLAG *pCancel);

    // Text table (tab- or comma-separated) of the selection, written under a
    // temporary name and renamed to strPath when complete. Returns a
    // VexFileHandler::ExportResult; *pMessage gets the reason of a failure, or
    // a note (such as an empty range). A failure or cancel leaves strPath as it was.
    int writeText(const QString &strPath, char cSeparator, const EXPORT_TEXT_OPTIONS &options,
        const EXPORT_SELECTION &sel, FILE_SAVE_PROGRESS *pProgress, FILE_CANCEL_FLAG *pCancel,
        QString *pMessage = nullptr);

    // Samples per piece (a small odd number in tests makes pieces start inside packed frames).
    static constexpr qint64 PIECE_SAMPLES = 1 << 16;
    void setPieceSamples(qint64 n) { m_iPieceSamples = std::max<qint64>(1, n); }

private:
    std::vector<std::unique_ptr<LogSampleReader>> m_streams;
    std::vector<int> m_channelBase; // number of the first channel of each stream, less one
    std::vector<bool> m_used; // streams with a column; only they count rows
    const CONFIG_LOG *m_pMemoryConfig = nullptr;
    qint64 m_iPieceSamples = PIECE_SAMPLES;
    // Per segment of the head: its end in the streams' numbering and the
    // samples missing up to it.
    std::vector<std::pair<qint64, qint64>> m_gaps;
};
