#pragma once

#include "core/params/CtrlPanelParam.h"

#include <QDataStream>
#include <QList>
#include <QString>
#include <QStringList>
#include <QtGlobal>

// Fixed words of the log file header.
enum : quint32
{
    LOG_HEADER_FORMAT = 15, // newest header format this program reads
    LOG_FILE_KIND = 0x16178B23,
};

// Offsets inside a log file.
enum : qint64
{
    LOG_OFFSET_FILE_SIZE = 8, // 8 bytes, little-endian
    LOG_OFFSET_DEVICES = 24, // 16 bytes per instrument follow
    LOG_CONFIG_FIXED_SIZE = 46, // configuration block, full form, without the parameter bytes
    LOG_CONFIG_SETTINGS_SIZE = 37, // the same in the settings form
};

// Codes of VexFileHandler::loadLogFile and readLogConfig; 0 = read.
enum LogLoadCode : int
{
    LOG_LOAD_OK = 0,
    LOG_LOAD_NOT_LOG = 1, // file kind is not that of a log file
    LOG_LOAD_NEWER_FORMAT = 3, // header format version above 15
    LOG_LOAD_BAD_PARAMS = 4, // embedded parameter block rejected
    LOG_LOAD_OPEN_FAILED = 5, // file cannot be opened
    LOG_LOAD_TRUNCATED = 6, // ends before its header, configuration, descriptor or sample bytes
    LOG_LOAD_BAD_DESCRIPTOR = 7, // descriptor counts or lengths are impossible
    LOG_LOAD_NO_MEMORY = 8, // the sample bytes fit the file but not into memory
};

// What a reader made of a log that was never finalised or was cut short.
// Either way only whole frames are loaded; bytes of a frame cut in half stay
// in the file, unread.
struct LOG_SALVAGE
{
    bool fUnfinished = false; // size field still 0: the samples are the whole frames in the file
    qint64 iStatedBytes = 0; // sample bytes the descriptor states (cut logs)
    qint64 iMissingBytes = 0; // stated but beyond the end of the file (cut logs)
    qint64 iSampleBytes = 0; // sample bytes loaded
    qint64 iLeftBytes = 0; // bytes after the last whole frame, not loaded

    bool isCut() const { return iMissingBytes > 0; }
};

// Header of a log file in memory.
struct HEADER_LOG
{
    qint32 iVersion = 0; // packVersion of the writing program
    qint32 iDeviceCount = 0;
    qint64 iFileSize = 0; // 0 until the segment is finalised
    QStringList strSerialList;
    QList<qint64> listDeviceValue; // key 0x1004 of each instrument
};

// The main window's settings record: the instrument parameters followed by the
// logger options (streamed) and the export options (memory only).
struct CONFIG_LOG : public CtrlPanelParam
{
    bool fTimeLimit = false;
    bool fStorageLimit = false;
    qint64 iTimeValue = 0;
    double dbStorageValue = 0.0;
    qint32 iTimeUnit = 0; // 0 s, 1 min, 2 h, 3 days
    qint32 iStorageUnit = 0; // 0 kB, 1 MB, 2 GB
    bool fOverwrite = false;
    qint32 iMaxWaveViewer = 1;
    bool fPreventSleep = false;
    bool fNoDiskWarning = false;
    bool fSkipDrain = false; // full form only
    qint64 iLogReserved = 0; // full form only, little-endian in the file
    QString strLogReserved; // never streamed
    qint32 iFileType = 0; // 1 to 4 waveform types, 5 text, 6 comma-separated, 7 HDF5
    qint32 iSpareType[2] = { 0, 0 };
    bool fIncludeTimestamp = false;
    bool fIncludeHeader = false;
    bool fIncludeUnit = false;
    bool fSpareExport = false;
    qint32 iTimeFormat = 0;
    qint32 iVoltageUnit = 0; // 0 uV, 1 mV, 2 V
    bool fSpareExport2[2] = { false, false };
    qint32 iSpareExport = 0;
    qint64 llSpareExport = 0;

    // Defaults of the streamed logger options (fSkipDrain and iLogReserved included).
    void ResetLogOptions();
    // Export options back to zero, as for every Save As or Export.
    void ResetExportOptions();
};

// "1.1.1" -> 0x00010101: each dot-separated part's leading digits, 8 bits apiece.
qint32 packVersion(const QString &strText);

// Serial numbers are stored scrambled with one fixed mask.
qint64 encodeSerial(const QString &strSerial);
QString decodeSerial(qint64 iValue);

// Configuration block on a data stream. The settings form leaves out fSkipDrain
// and iLogReserved. The writer returns false when the stream reports a failure.
bool writeLogConfig(const CONFIG_LOG &config, QDataStream &ds, bool fSettingsForm);
// Returns LOG_LOAD_OK, LOG_LOAD_BAD_PARAMS (logger options then keep their
// values) or LOG_LOAD_TRUNCATED (likewise).
int readLogConfig(CONFIG_LOG &config, QDataStream &ds, bool fSettingsForm);
