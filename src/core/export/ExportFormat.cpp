/*
 * Holds the table of export formats and their writers. Each writer turns an EXPORT_REQUEST into an
 * EXPORT_OUTCOME. The table writers open the request's streams as one TableExport and hand it to
 * the text or HDF5 writer, while the waveform writer takes the first log of the first stream
 * whole. The lookups walk one function-local static list, so the pointers they return stay valid
 * for the rest of the program.
 */
#include "core/export/ExportFormat.h"

#include "core/export/Hdf5Export.h"
#include "core/logfile/VexFileHandler.h"

#include <QCoreApplication>

#include <cmath>

namespace {

// Opens the request's logs as one table; false (with the outcome filled) when one does not read.
bool openTable(const EXPORT_REQUEST &request, TableExport &table, EXPORT_OUTCOME &outcome)
{
    // On failure, open names the unreadable log in strFailedPath. Gap counts are set only on a
    // table that opened, so a joined run's time column can jump over its missing segments.
    outcome.iLoadCode = table.open(request.streams, &outcome.strFailedPath);
    if (outcome.iLoadCode == LOG_LOAD_OK) {
        table.setMissingBefore(request.missingBefore);
        return true;
    }
    // The caller gets EXPORT_READ_FAILED rather than a write result, with the load code's text as
    // the message.
    outcome.iResult = VexFileHandler::EXPORT_READ_FAILED;
    outcome.strMessage = VexFileHandler::loadResultText(outcome.iLoadCode);
    return false;
}

// txt and csv share this writer and differ only in the separator: a tab or a comma.
EXPORT_OUTCOME writeTable(const EXPORT_REQUEST &request, char cSeparator)
{
    EXPORT_OUTCOME outcome;
    TableExport table;
    if (!openTable(request, table, outcome))
        return outcome;
    outcome.iResult = table.writeText(request.strOutput, cSeparator, request.options.text,
        request.options.selection, request.pProgress, request.pCancel, &outcome.strMessage);
    return outcome;
}

EXPORT_OUTCOME writeTxt(const EXPORT_REQUEST &request)
{
    return writeTable(request, '\t');
}

EXPORT_OUTCOME writeCsv(const EXPORT_REQUEST &request)
{
    return writeTable(request, ',');
}

EXPORT_OUTCOME writeHdf5(const EXPORT_REQUEST &request)
{
    EXPORT_OUTCOME outcome;
    TableExport table;
    if (!openTable(request, table, outcome))
        return outcome;
    outcome.iResult = exportHdf5(table, request.strOutput, request.options.selection, request.pProgress,
        request.pCancel, &outcome.strMessage, request.options.iHdf5Deflate);
    return outcome;
}

// A waveform file takes one log whole, without the last 184 sample bytes.
EXPORT_OUTCOME writeVwf(const EXPORT_REQUEST &request)
{
    EXPORT_OUTCOME outcome;
    const QString strLog = request.streams.value(0).value(0);
    outcome.iResult = VexFileHandler().saveWaveformFromLog(request.strOutput, strLog, request.pProgress,
        request.pCancel, &outcome.iLoadCode, &outcome.strMessage);
    // When the log did not read, the load code's text replaces the writer's message and the log is
    // named, as openTable does for tables.
    if (outcome.iLoadCode != LOG_LOAD_OK) {
        outcome.strFailedPath = strLog;
        outcome.strMessage = VexFileHandler::loadResultText(outcome.iLoadCode);
    }
    return outcome;
}

// HDF5 takes only selection and join; txt and csv also take text options and gaps.
constexpr unsigned TABLE_OPTIONS = EXPORT_FORMAT::OPT_SELECTION | EXPORT_FORMAT::OPT_JOIN;
constexpr unsigned TEXT_OPTIONS = TABLE_OPTIONS | EXPORT_FORMAT::OPT_TEXT | EXPORT_FORMAT::OPT_GAPS;

} // namespace

bool EXPORT_OPTIONS::selects() const
{
    // Compared against a default-constructed selection, so the defaults are defined once; a bound,
    // a channel list, a stride or an average each count as selecting.
    const EXPORT_SELECTION d;
    return selection.dbFrom != d.dbFrom || selection.dbTo != d.dbTo || !selection.listChannels.isEmpty()
        || selection.iEvery != 1 || selection.iAverage != 1;
}

QString EXPORT_FORMAT::filter() const
{
    return QCoreApplication::translate("ExportFormat", pszFilter);
}

namespace ExportRegistry {

const QList<EXPORT_FORMAT> &formats()
{
    // Order matters: byFileType and byActionCode return the first match, and nameList lists names
    // in this order. The fields are name, alias, file type, extension, filter, action code, Export
    // menu, options and writer.
    static const QList<EXPORT_FORMAT> list {
        { "vwf", nullptr, 1, ".VWF", QT_TRANSLATE_NOOP("ExportFormat", "VEX Files (*.VWF)"), 4113, false, 0,
            writeVwf },
        // Offered by the Save As dialog's table of types, without a writer.
        { "lwf", nullptr, 2, ".LWF", QT_TRANSLATE_NOOP("ExportFormat", "Lumo Files (*.LWF)"), 0, false, 0,
            nullptr },
        { "gwf", nullptr, 3, ".GWF", QT_TRANSLATE_NOOP("ExportFormat", "Data Generator Files (*GWF)"), 0,
            false, 0, nullptr },
        { "rwf", nullptr, 4, ".RWF", QT_TRANSLATE_NOOP("ExportFormat", "Roamdata Files (*.RWF)"), 0, false, 0,
            nullptr },
        { "txt", nullptr, 5, ".txt", QT_TRANSLATE_NOOP("ExportFormat", "Text Files (.txt)"), 8209, true,
            TEXT_OPTIONS, writeTxt },
        { "csv", nullptr, 6, ".csv",
            QT_TRANSLATE_NOOP("ExportFormat", "Comma Separated Values Files (*.csv)"), 8210, true,
            TEXT_OPTIONS, writeCsv },
        // Raw codes with their scale: no text options; rows evenly spaced in time, so no gaps.
        { "hdf5", "h5", 7, ".h5", QT_TRANSLATE_NOOP("ExportFormat", "HDF5 Files (*.h5)"), 8211, true,
            TABLE_OPTIONS, writeHdf5 },
    };
    return list;
}

const EXPORT_FORMAT *byName(const QString &strName)
{
    for (const EXPORT_FORMAT &f : formats()) {
        // Entries without a writer are never found by name, so lwf, gwf and rwf cannot be chosen
        // this way; "H5" in any case finds hdf5 through its alias.
        if (f.fnWrite
            && (strName.compare(QLatin1String(f.pszName), Qt::CaseInsensitive) == 0
                || (f.pszAlias && strName.compare(QLatin1String(f.pszAlias), Qt::CaseInsensitive) == 0)))
            return &f;
    }
    return nullptr;
}

const EXPORT_FORMAT *byFileType(int iFileType)
{
    for (const EXPORT_FORMAT &f : formats()) {
        if (f.iFileType == iFileType)
            return &f;
    }
    return nullptr;
}

const EXPORT_FORMAT *byActionCode(int iActionCode)
{
    for (const EXPORT_FORMAT &f : formats()) {
        // An action code of 0 means not in the menus, so asking for 0 never matches.
        if (f.iActionCode != 0 && f.iActionCode == iActionCode)
            return &f;
    }
    return nullptr;
}

QString nameList()
{
    QStringList slNames;
    for (const EXPORT_FORMAT &f : formats()) {
        if (f.fnWrite)
            slNames << f.name();
    }
    // takeLast needs a non-empty list; with the four formats that have a writer, this gives "vwf,
    // txt, csv or hdf5".
    const QString strLast = slNames.takeLast();
    return slNames.join(QStringLiteral(", ")) + QStringLiteral(" or ") + strLast;
}

} // namespace ExportRegistry
