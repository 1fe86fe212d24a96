#pragma once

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

// Which samples and channels an export takes.
struct EXPORT_SELECTION
{
    double dbFrom = 0.0; // seconds since the start of the recording; kept: from <= t < to
    double dbTo = std::numeric_limits<double>::infinity();
    QList<int> listChannels; // channel numbers as in the header, in this order; empty: every channel on
    int iEvery = 1; // keep every N-th sample
    int iAverage = 1; // mean of each group of N samples, stamped with the group's first sample
};

// Time column formats (CONFIG_LOG::iTimeFormat).
enum EXPORT_TIME_FORMAT : int
{
    EXPORT_TIME_MS = 0, // milliseconds since the start
    EXPORT_TIME_S = 1, // seconds since the start
    EXPORT_TIME_ISO = 2, // UTC, ISO 8601 with microseconds
};

// Options of a text table: the export fields of CONFIG_LOG that the Save As
// dialog edits, without the rest of the settings record.
struct EXPORT_TEXT_OPTIONS
{
    bool fTimestamp = false; // leading time column
    bool fHeader = false; // header line
    bool fUnit = false; // unit after every value
    int iVoltageUnit = 0; // mapVoltageUnit index
    int iTimeFormat = EXPORT_TIME_MS;

    EXPORT_TEXT_OPTIONS() = default;
    explicit EXPORT_TEXT_OPTIONS(const CONFIG_LOG &config)
        : fTimestamp(config.fIncludeTimestamp)
        , fHeader(config.fIncludeHeader)
        , fUnit(config.fIncludeUnit)
        , iVoltageUnit(config.iVoltageUnit)
        , iTimeFormat(config.iTimeFormat)
    {
    }
};

// One column of an exported table: channel iChannel of instrument iStream.
struct EXPORT_COLUMN
{
    int iStream = 0;
    int iChannel = 0;
    int iNumber = 0; // as in the header: continues over the instruments of a stack
    QString strLabel; // the channel's label, empty when it has none
};

// Receives an export's rows; a sink writes one output format.
class ExportRowSink
{
public:
    virtual ~ExportRowSink() = default;
    // Before the first row and whenever a column's conversion record changes.
    virtual void setCal(int iColumn, const CHANNEL_CAL &cal) = 0;
    // One row: sample number in the run; per column the code (means == nullptr)
    // or the mean code; present[c] false leaves the cell empty.
    virtual bool row(qint64 iSample, const qint32 *codes, const double *means, const bool *present) = 0;
    // n rows from sample iFirst on in which every column has its code:
    // columns[c][j] is column c's code of row j. Calls row() for each unless
    // a sink takes them faster as a block.
    virtual bool rows(qint64 iFirst, qint64 n, const qint32 *const *columns, size_t nColumns);
};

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
