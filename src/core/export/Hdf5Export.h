#pragma once

#include "core/export/TableExport.h"

// HDF5 file of a run's selection: per channel a chunked, compressed dataset
// "CH<n>" of raw sample codes (the mean codes, as doubles, when averaging) with
// the attributes that turn them into volts:
//   volts = code * scale_factor + add_offset
// and the channel's unit, label, number and colour. File attributes: sample
// rate, start time, first sample and step of the rows, instrument serials and
// the source log names. Returns a VexFileHandler::ExportResult; *pMessage gets
// the reason of a failure or a note.
int exportHdf5(TableExport &table, const QString &strPath, const EXPORT_SELECTION &sel,
    FILE_SAVE_PROGRESS *pProgress, FILE_CANCEL_FLAG *pCancel, QString *pMessage = nullptr);
