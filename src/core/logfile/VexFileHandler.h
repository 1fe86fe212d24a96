#pragma once

#include "core/logfile/FileSaveProgress.h"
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
    // A segment never finalised loads the whole frames in the file, with the
    // descriptor finalising would give it; a log cut inside its samples loads
    // its whole frames. pSalvage (optional) tells both cases apart.
    int loadLogFile(const QString &strPath, HEADER_LOG &header, CONFIG_LOG &config, WAVE_DATA &w,
        LOG_SALVAGE *pSalvage = nullptr);
    // The reading steps of loadLogFile on an open device; with fSamples false
    // the samples are not read (w holds no buffers, listDataLen as loading would give).
    int readLogFile(QIODevice &dev, HEADER_LOG &header, CONFIG_LOG &config, WAVE_DATA &w,
        LOG_SALVAGE *pSalvage = nullptr, bool fSamples = true);
    // Header, configuration block and descriptor (with its buffer count) of a log,
    // leaving dev at the first sample byte; w's buffers are left alone. With
    // pSalvage, an unfinished or cut log gets the descriptor loadLogFile would
    // give it (its whole frames) and *pSalvage says so.
    int readLogLayout(QIODevice &dev, HEADER_LOG &header, CONFIG_LOG &config, WAVE_DATA &w,
        quint32 *pBufferCount, LOG_SALVAGE *pSalvage = nullptr);
    // Header, configuration and descriptor only, with the same salvage rules.
    int probeLogFile(const QString &strPath, HEADER_LOG &header, CONFIG_LOG &config, WAVE_DATA &w,
        LOG_SALVAGE *pSalvage = nullptr);
    // Why a log did not load, in words, for a non-zero LogLoadCode: "not a log file (code 1)".
    static QString loadResultText(int iCode);
    // What a salvaged load left out, in words; empty for a log read whole.
    static QString salvageText(const LOG_SALVAGE &salvage, const WAVE_DATA &w);
    // Samples per channel in iBytes of the log's samples (0 when the layout is unknown),
    // and the amount in words: "4096 bytes (1024 samples per channel, 0.001 s)".
    static qint64 sampleFrames(const WAVE_DATA &w, qint64 iBytes);
    // Bytes of the smallest run of whole frames (1 when the layout is unknown).
    static qint64 wholeFrameBytes(const WAVE_DATA &w);
    static QString sampleAmountText(const WAVE_DATA &w, qint64 iBytes);
    // The descriptor fields a finalised segment carries (roll mode, record
    // span from the sample rate); the lists stay.
    static void setFinalDescriptor(WAVE_DATA &w);
    // After readLogLayout: LOG_LOAD_OK when the sample bytes the descriptor
    // counts follow in dev, else LOG_LOAD_TRUNCATED or LOG_LOAD_BAD_DESCRIPTOR.
    static int checkLogSamples(QIODevice &dev, const WAVE_DATA &w, quint32 uBufferCount);

    // Export and waveform files (VexFileHandlerExport.cpp, VexFileHandlerWaveform.cpp)
    enum ExportResult : int
    {
        EXPORT_OK = 0, // written and renamed into place
        EXPORT_OPEN_FAILED = 1, // the output cannot be created (or is not a regular file)
        EXPORT_NO_CHANNEL = 2, // nothing to export; nothing written
        EXPORT_WRITE_FAILED = 3, // a write to the output failed (disk full, device gone)
        EXPORT_READ_FAILED = 4, // a log could not be read while exporting
        EXPORT_BAD_SELECTION = 5, // a chosen channel or time format does not fit the log
        EXPORT_CANCELLED = 6, // stopped by the cancel flag; nothing written
    };
    // Every export writes under a temporary name and renames the output into
    // place only when complete: whatever the result, a file that was at the
    // output's name before stays as it was unless the result is EXPORT_OK.
    // Table of physical values, one row per sample: tab-separated (exportTxt) or
    // comma-separated (exportCsv), with the options of pConfig. Advances
    // pProgress->dbPercent to 100, then sets iFileIndex to 1; stops early when
    // *pCancel is raised. Returns an ExportResult.
    // What went wrong, in words, for a non-zero ExportResult; empty for EXPORT_OK.
    static QString exportResultText(int iResult);
    // The same with the system's reason: "the output cannot be opened for writing: Permission denied".
    static QString openFailedText(const QString &strReason);
    static QString writeFailedText(const QString &strReason);
    int exportTxt(const QString &strPath, const CONFIG_LOG *pConfig, const WAVE_DATA *pWave,
        FILE_SAVE_PROGRESS *pProgress, FILE_CANCEL_FLAG *pCancel);
    int exportCsv(const QString &strPath, const CONFIG_LOG *pConfig, const WAVE_DATA *pWave,
        FILE_SAVE_PROGRESS *pProgress, FILE_CANCEL_FLAG *pCancel);
    // Waveform file (".VWF"): header, parameters, descriptor and samples of w.
    // True when every byte was written and the size field patched.
    bool saveWaveformFile(
        const QString &strPath, const HEADER_VWF &header, const CONFIG_VWF &config, const WAVE_DATA &w);
    // The same from a log file read in pieces, without the last 184 sample
    // bytes, as Save As writes it; an unfinished or cut log gives its whole
    // frames, as loadLogFile does. Returns an ExportResult; on
    // EXPORT_READ_FAILED *pLoadCode says why the log could not be read;
    // *pMessage gets the reason of a failure in words.
    int saveWaveformFromLog(const QString &strPath, const QString &strLog, FILE_SAVE_PROGRESS *pProgress,
        FILE_CANCEL_FLAG *pCancel, int *pLoadCode = nullptr, QString *pMessage = nullptr);
    // end of export block
};
