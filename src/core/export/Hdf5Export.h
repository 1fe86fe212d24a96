#pragma once

#include "core/export/TableExport.h"

#include <QString>

// Deflate levels of the HDF5 export (the filter's range); 0 stores the codes
// uncompressed. Level 1 is the default: every HDF5 reader opens it.
constexpr int HDF5_DEFLATE_DEFAULT = 1;
constexpr int HDF5_DEFLATE_MAX = 9;

// "none", "deflate" (the default level) or "deflate:LEVEL" (any case) into a
// level; false for anything else.
bool parseHdf5Compression(const QString &strText, int *piLevel);
// The same words back: "none" or "deflate:LEVEL".
QString hdf5CompressionName(int iLevel);

// HDF5 file of a run's selection: per channel a chunked dataset
// "CH<n>" of raw sample codes (the mean codes, as doubles, when averaging) with
// the attributes that turn them into volts:
//   volts = code * scale_factor + add_offset
// and the channel's unit, label, number and colour. File attributes: sample
// rate, start time, first sample and step of the rows, instrument serials and
// the source log names. Returns a VexFileHandler::ExportResult; *pMessage gets
// the reason of a failure or a note. Chunks are shuffled and deflated at
// iDeflateLevel, or written as they are when it is 0.
int exportHdf5(TableExport &table, const QString &strPath, const EXPORT_SELECTION &sel,
    FILE_SAVE_PROGRESS *pProgress, FILE_CANCEL_FLAG *pCancel, QString *pMessage = nullptr,
    int iDeflateLevel = HDF5_DEFLATE_DEFAULT);
