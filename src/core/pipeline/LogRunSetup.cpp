/*
 * Prepares a logging run's settings from the opened instruments through VexHwCtrl, taking the
 * capability tables of device 0 and fitting the resolution and rates to them. Also builds the
 * segment header, the recording window, stop limits in ms and bytes, the directory check, prefix
 * validation and the list of skipped channels. configMatchesLibrary reuses fillConfigFromLibrary
 * on a fresh record, so both fill and compare the same fields.
 */
#include "core/pipeline/LogRunSetup.h"

#include "core/instrument/VexHwCtrl.h"
#include "core/logfile/FrameFormat.h"
#include "core/logfile/LogFormat.h"
#include "core/settings/InstrumentSettings.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStorageInfo>

#include <algorithm>

namespace {

const char *const kLogVersion = "1.1.1";
constexpr qint64 kWindowStartPs = -50000000000000LL; // -50 s
constexpr qint64 kPsPerSecond = 1000000000000LL;
constexpr qint64 kWindowPoints = 3192;

// Indexed by the time unit box: s, min, h, day.
const double kMsPerTimeUnit[LOG_TIME_UNITS] = { 1000.0, 60000.0, 3600000.0, 86400000.0 };
// Indexed by the size unit box: kB, MB, GB, in powers of 1000.
const double kBytesPerStorageUnit[LOG_SIZE_UNITS] = { 1000.0, 1000000.0, 1000000000.0 };

} // namespace

const char *const LOG_PREFIX_PATTERN = "[A-Za-z0-9-_]+";

QVariantMap instrumentBackendOptions(const InstrumentSettings &settings)
{
    QVariantMap map;
    map.insert(QLatin1String(HW_OPTION_SIGROK_CONNECTIONS), settings.slSigrokConnections);
    map.insert(QLatin1String(HW_OPTION_SIGROK_DEMO), settings.fSigrokDemo);
    return map;
}

void fillConfigFromLibrary(VexHwCtrl &hw, CONFIG_LOG *pCfg)
{
    pCfg->lstAcqMode = hw.acqModeTable(0);
    pCfg->lstTimebase = hw.timebaseTable(0);
    pCfg->lstRecordLength = hw.recordLengthTable(0);
    pCfg->lstVoltDiv = hw.voltDivTable(0);
    qint64 llMemory = 0;
    // The returned status is ignored, so llMemory keeps its 0 if nothing is written to it.
    hw.getDeviceValue(0, HW_KEY_MEMORY_SIZE, &llMemory);
    pCfg->llMemorySize = llMemory;
    // Groups of four: scale, highest offset, lowest offset, auxiliary value.
    const QList<qint64> lstLimits = hw.offsetLimitTable(0);
    // Cleared first so that refilling an existing record does not append to the old limits.
    pCfg->lstOffsetMax.clear();
    pCfg->lstOffsetMin.clear();
    pCfg->lstOffsetAux.clear();
    // The scale entry at i is skipped, and a trailing incomplete group is dropped: 10 entries give
    // 2 groups.
    for (int i = 0; i + 3 < lstLimits.size(); i += 4) {
        pCfg->lstOffsetMax << lstLimits[i + 1];
        pCfg->lstOffsetMin << lstLimits[i + 2];
        pCfg->lstOffsetAux << lstLimits[i + 3];
    }
    pCfg->SetChannelCount(hw.deviceCount(), hw.channelCount());
    pCfg->SetRollMode(true);
    fitConfigToLibrary(hw, pCfg);
}

int fitConfigToLibrary(VexHwCtrl &hw, CtrlPanelParam *pParam)
{
    int iMask = 0;
    // An instrument without the resolution asked for records at its first one.
    const auto fnSameBits = [pParam](const ACQ_MODE &mode) { return mode.iBits == pParam->iAdcBits; };
    // Nothing changes on an empty table or when a mode of the current bit count exists.
    if (!pParam->lstAcqMode.isEmpty()
        && std::none_of(pParam->lstAcqMode.cbegin(), pParam->lstAcqMode.cend(), fnSameBits))
        iMask |= pParam->SetAdcBits(pParam->lstAcqMode.first().iBits);
    // The mask combines the change bits of both steps.
    return iMask | pParam->KeepRates(hw.sampleRateTable());
}

bool configMatchesLibrary(VexHwCtrl &hw, const CONFIG_LOG &cfg)
{
    // Acquisition modes are compared by count only, not by content.
    CONFIG_LOG lib;
    fillConfigFromLibrary(hw, &lib);
    return cfg.iDeviceNum == lib.iDeviceNum && cfg.iChannelNum == lib.iChannelNum
        && cfg.llMemorySize == lib.llMemorySize && cfg.lstAcqMode.size() == lib.lstAcqMode.size()
        && cfg.lstTimebase == lib.lstTimebase && cfg.lstRecordLength == lib.lstRecordLength
        && cfg.lstVoltDiv == lib.lstVoltDiv && cfg.lstOffsetMax == lib.lstOffsetMax
        && cfg.lstOffsetMin == lib.lstOffsetMin && cfg.lstOffsetAux == lib.lstOffsetAux;
}

HEADER_LOG makeLogHeader(VexHwCtrl &hw, const QStringList &slSerials)
{
    HEADER_LOG header;
    header.iVersion = packVersion(kLogVersion);
    header.iDeviceCount = hw.deviceCount();
    // The size starts at 0.
    header.iFileSize = 0;
    header.strSerialList = slSerials;
    // One header value per device, in the index order of the library.
    for (int i = 0; i < header.iDeviceCount; ++i) {
        qint64 llValue = 0;
        hw.getDeviceValue(i, HW_KEY_LOG_HEADER, &llValue);
        header.listDeviceValue << llValue;
    }
    return header;
}

void setLogWindow(CONFIG_LOG *pCfg)
{
    // A rate of 0 would divide by zero; the window then follows the time base alone.
    const qint64 llSpan = pCfg->llSampleRate > 0 ? kPsPerSecond / pCfg->llSampleRate : 0;
    // Example: at 1000000 samples/s a span is 1000000 ps, and 3192 spans are 3.192e9 ps. A time
    // division of 1e9 ps gives 5e9 ps, which is the larger, so it is used.
    pCfg->SetWindow(kWindowStartPs, qMax(5 * pCfg->llTimeDiv, kWindowPoints * llSpan));
}

qint64 stopTimeMs(double dbValue, int iUnit)
{
    // Out-of-range units are clamped, and the product is truncated toward zero: 2.5 in minutes
    // gives 150000 ms.
    return qint64(dbValue * kMsPerTimeUnit[qBound(0, iUnit, LOG_TIME_UNITS - 1)]);
}

qint64 stopSizeBytes(double dbValue, int iUnit)
{
    return qint64(dbValue * kBytesPerStorageUnit[qBound(0, iUnit, LOG_SIZE_UNITS - 1)]);
}

int freeSpaceCode(qint64 llBytesAvailable)
{
    // The threshold is in GiB (1024^3 bytes), and a negative byte count also counts as low.
    return double(llBytesAvailable) / (1024.0 * 1024.0 * 1024.0) <= LOG_LOW_DISK_GIB ? LOG_DIR_LOW_SPACE
                                                                                     : LOG_DIR_OK;
}

int checkLogDirectory(const QString &strDir)
{
    const QFileInfo fi(strDir);
    if (strDir.isEmpty() || !fi.exists() || !fi.isDir())
        return LOG_DIR_MISSING;
    if (!fi.isWritable())
        return LOG_DIR_NOT_WRITABLE;
    return freeSpaceCode(QStorageInfo(strDir).bytesAvailable());
}

bool isValidLogPrefix(const QString &strPrefix)
{
    static const QRegularExpression re(
        QRegularExpression::anchoredPattern(QString::fromLatin1(LOG_PREFIX_PATTERN)));
    // Anchored, so the whole prefix must match, and the "+" makes an empty prefix invalid.
    return re.match(strPrefix).hasMatch();
}

QString logBasePath(const QString &strDir, const QString &strPrefix)
{
    QString strPath = strDir + "/" + strPrefix;
    // Backslashes are turned into slashes before cleanPath, so "C:\logs\" and "run" become
    // "C:/logs/run" before the conversion to native separators.
    strPath.replace('\\', '/');
    return QDir::toNativeSeparators(QDir::cleanPath(strPath));
}

QString channelListText(const QList<int> &lstChannels)
{
    QStringList sl;
    // Shown 1-based: channel 0 becomes "CH 1".
    for (int iCh : lstChannels)
        sl << QString("CH %1").arg(iCh + 1);
    return sl.join(", ");
}

QList<int> unrecordedChannels(const CONFIG_LOG &cfg)
{
    const QList<int> lstRecorded = FrameFormat::recordedChannels(cfg);
    QList<int> lstSkipped;
    // Bounded by both the configured channel count and the size of the flag array, and filled in
    // ascending order.
    for (int i = 0; i < cfg.iChannelNum && i < PARAM_MAX_CHANNELS; ++i) {
        if (!(cfg.ullChFlags[i] & CH_FLAG_OFF) && !lstRecorded.contains(i))
            lstSkipped << i;
    }
    return lstSkipped;
}
