#pragma once

#include "core/export/TableExport.h"
#include "core/logfile/FileSaveProgress.h"

#include <QList>
#include <QString>
#include <QStringList>

// What an export takes besides its files: the text table's options and the
// samples and channels chosen.
struct EXPORT_OPTIONS
{
    EXPORT_TEXT_OPTIONS text;
    EXPORT_SELECTION selection;
    int iHdf5Deflate = 1; // HDF5: deflate level, 0 uncompressed

    // Whether the selection differs from "every sample of every channel".
    bool selects() const;
};

// One output to write: the instruments' streams of log files that go into it
// (stack order, each its segments in order; a format that takes one log
// whole gets one stream of one file) and the output's path.
struct EXPORT_REQUEST
{
    QList<QStringList> streams;
    QList<qint64> missingBefore; // per segment: samples of missing segments before it (a run with gaps)
    QString strOutput;
    EXPORT_OPTIONS options;
    FILE_SAVE_PROGRESS *pProgress = nullptr;
    FILE_CANCEL_FLAG *pCancel = nullptr;
};

// What a writer came to: a VexFileHandler::ExportResult, and the reason of a
// failure or a note in words. On a log that could not be read, iLoadCode
// (a LogLoadCode) and strFailedPath name it.
struct EXPORT_OUTCOME
{
    int iResult = 0;
    int iLoadCode = 0;
    QString strFailedPath;
    QString strMessage;
};

// An export format: one entry of the registry. Adding a format is one entry
// and one writer.
struct EXPORT_FORMAT
{
    enum Options : unsigned
    {
        OPT_TEXT = 1, // time column, header line, units, voltage unit, time format
        OPT_SELECTION = 2, // time range, channels, every N-th, averages
        OPT_JOIN = 4, // several logs (a run's segments, a stack's instruments) into one table
        OPT_GAPS = 8, // a joined run with missing segments: the time column jumps over them
    };
    const char *pszName; // on the command line: "csv"
    const char *pszAlias; // another accepted name, or nullptr
    int iFileType; // the settings record's iFileType (mapFileExtension index; 7 HDF5)
    const char *pszExtension; // of the output: ".csv"
    const char *pszFilter; // the file dialog's filter and the format's name in the Save As dialog
    int iActionCode; // of its entry in the Files tab's menus; 0: not offered there
    bool fExport; // in the Export menu (else Save As)
    unsigned uOptions;
    EXPORT_OUTCOME (*fnWrite)(const EXPORT_REQUEST &request); // nullptr: offered for show, no writer

    bool takes(unsigned uOption) const { return (uOptions & uOption) != 0; }
    QString name() const { return QString::fromLatin1(pszName); }
    QString extension() const { return QString::fromLatin1(pszExtension); }
    QString filter() const; // translated
};

// The table of export formats that the Files tab, the Save As dialog,
// vexlog-convert and the benchmark read.
namespace ExportRegistry {

const QList<EXPORT_FORMAT> &formats();
// By command-line name or alias (any case), by settings record file type,
// by menu action code; nullptr when there is none.
const EXPORT_FORMAT *byName(const QString &strName);
const EXPORT_FORMAT *byFileType(int iFileType);
const EXPORT_FORMAT *byActionCode(int iActionCode);
// "txt, csv, hdf5 or vwf": the names of the formats that have a writer.
QString nameList();

} // namespace ExportRegistry
