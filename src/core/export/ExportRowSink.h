#pragma once

#include "core/logfile/LogFormat.h"
#include "core/logfile/WAVE_DATA.h"

#include <QList>
#include <QString>

#include <cstddef>
#include <limits>

// Which samples and channels an export takes.
struct EXPORT_SELECTION
{
    // Seconds from the log's time zero (its first sample, or the trigger of a
    // triggered run, before which times are negative); kept: from <= t < to.
    double dbFrom = -std::numeric_limits<double>::infinity();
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
