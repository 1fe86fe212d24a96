/*
 * Exports one in-memory record as a tab- or comma-separated table through TableExport, and turns
 * the ExportResult codes into text for the user. exportTxt and exportCsv differ only in the
 * separator they hand to exportRecord. exportRecord loads the record into a TableExport and writes
 * the default selection.
 */
#include "core/logfile/VexFileHandler.h"

#include "core/export/TableExport.h"

namespace {

int exportRecord(const QString &strPath, char cSeparator, const CONFIG_LOG *pConfig, const WAVE_DATA *pWave,
    FILE_SAVE_PROGRESS *pProgress, FILE_CANCEL_FLAG *pCancel)
{
    // A missing configuration or record is reported as no channel, and writeText is never reached,
    // so strPath is not touched.
    if (!pConfig || !pWave)
        return VexFileHandler::EXPORT_NO_CHANNEL;
    TableExport table;
    table.openMemory(*pConfig, *pWave);
    // The text options are built from the record's own configuration, and the selection is a
    // default EXPORT_SELECTION; writeText's ExportResult is returned unchanged.
    return table.writeText(
        strPath, cSeparator, EXPORT_TEXT_OPTIONS(*pConfig), EXPORT_SELECTION(), pProgress, pCancel);
}

} // namespace

int VexFileHandler::exportTxt(const QString &strPath, const CONFIG_LOG *pConfig, const WAVE_DATA *pWave,
    FILE_SAVE_PROGRESS *pProgress, FILE_CANCEL_FLAG *pCancel)
{
    return exportRecord(strPath, '\t', pConfig, pWave, pProgress, pCancel);
}

int VexFileHandler::exportCsv(const QString &strPath, const CONFIG_LOG *pConfig, const WAVE_DATA *pWave,
    FILE_SAVE_PROGRESS *pProgress, FILE_CANCEL_FLAG *pCancel)
{
    return exportRecord(strPath, ',', pConfig, pWave, pProgress, pCancel);
}

QString VexFileHandler::exportResultText(int iResult)
{
    switch (iResult) {
    case EXPORT_OK:
        return QString();
    case EXPORT_OPEN_FAILED:
        return tr("the output cannot be opened for writing");
    case EXPORT_NO_CHANNEL:
        return tr("no channel to export (the log holds no recorded channel that is on)");
    case EXPORT_READ_FAILED:
        return tr("a log file could not be read while exporting");
    case EXPORT_BAD_SELECTION:
        return tr("the chosen channels or time format do not fit the log");
    case EXPORT_CANCELLED:
        return tr("cancelled");
    // Every other code, EXPORT_WRITE_FAILED included, gets the generic write-failure text.
    default:
        return tr("writing the output failed (disk full or device gone)");
    }
}

QString VexFileHandler::openFailedText(const QString &strReason)
{
    const QString strText = exportResultText(EXPORT_OPEN_FAILED);
    // A reason is appended after a colon: the reason "Permission denied" gives "the output cannot
    // be opened for writing: Permission denied".
    return strReason.isEmpty() ? strText : tr("%1: %2").arg(strText, strReason);
}

QString VexFileHandler::writeFailedText(const QString &strReason)
{
    // An empty reason falls back to the generic text, which carries its own hint about the cause.
    return strReason.isEmpty() ? exportResultText(EXPORT_WRITE_FAILED)
                               : tr("writing the output failed: %1").arg(strReason);
}
