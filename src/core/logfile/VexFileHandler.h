#pragma once

#include "core/export/FileSaveProgress.h"
#include "core/logfile/LogFormat.h"
#include "core/logfile/WAVE_DATA.h"

#include <QCoreApplication>
#include <QString>

class QIODevice;
struct HEADER_VWF;
struct CONFIG_VWF;

// Reads and writes the program's files. Holds no state: any thread may own one.
class VexFileHandler
{
    Q_DECLARE_TR_FUNCTIONS(VexFileHandler)

public:
    // Log segments. createLogSegment writes header, configuration block and the
    // descriptor of the block; samples are appended by the caller; finalizeLogSegment
    // then stores the final descriptor (w.listDataLen = [sample bytes]) and the
    // file size. The descriptor always describes one buffer, and the final one
    // must have the stored length of the first, otherwise finalising fails
    // without touching the file: create a segment only once a block is known.
    bool createLogSegment(
        const QString &strPath, const HEADER_LOG &header, const CONFIG_LOG &config, const WAVE_DATA &w);
    bool finalizeLogSegment(
        const QString &strPath, const HEADER_LOG &header, const CONFIG_LOG &config, WAVE_DATA &w);

    // Returns a LogLoadCode. On success w owns one buffer holding the samples
    // (release it with w.releaseBuffers()); on failure w holds no buffers.
    int loadLogFile(const QString &strPath, HEADER_LOG &header, CONFIG_LOG &config, WAVE_DATA &w);
    // The reading steps of loadLogFile on an open device.
    int readLogFile(QIODevice &dev, HEADER_LOG &header, CONFIG_LOG &config, WAVE_DATA &w);
    // Header, configuration block and descriptor (with its buffer count) of a log,
    // leaving dev at the first sample byte; w's buffers are left alone.
    int readLogLayout(
        QIODevice &dev, HEADER_LOG &header, CONFIG_LOG &config, WAVE_DATA &w, quint32 *pBufferCount);

    // Export and waveform files (VexFileHandlerExport.cpp, VexFileHandlerWaveform.cpp)
    enum ExportResult : int
    {
        EXPORT_OK = 0, // written, also when cancelled part-way
        EXPORT_OPEN_FAILED = 1, // the output cannot be opened for writing
        EXPORT_NO_CHANNEL = 2, // nothing to export; the output exists and is empty
        EXPORT_WRITE_FAILED = 3, // a write to the output failed (disk full, device gone)
    };
    // Table of physical values, one row per sample: tab-separated (exportTxt) or
    // comma-separated (exportCsv), with the options of pConfig. Advances
    // pProgress->dbPercent to 100, then sets iFileIndex to 1; stops early when
    // *pCancel is raised. Returns an ExportResult.
    // What went wrong, in words, for a non-zero ExportResult; empty for EXPORT_OK.
    static QString exportResultText(int iResult);
    int exportTxt(const QString &strPath, const CONFIG_LOG *pConfig, const WAVE_DATA *pWave,
        FILE_SAVE_PROGRESS *pProgress, FILE_CANCEL_FLAG *pCancel);
    int exportCsv(const QString &strPath, const CONFIG_LOG *pConfig, const WAVE_DATA *pWave,
        FILE_SAVE_PROGRESS *pProgress, FILE_CANCEL_FLAG *pCancel);
    // Waveform file (".VWF"): header, parameters, descriptor and samples of w.
    // True when every byte was written and the size field patched.
    bool saveWaveformFile(
        const QString &strPath, const HEADER_VWF &header, const CONFIG_VWF &config, const WAVE_DATA &w);
    // end of export block
};
