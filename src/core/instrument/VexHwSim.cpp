/*
 * Keeps the simulated library's process-wide configuration and exposes its reference model. One
 * SimState, guarded by its mutex, holds the devices, the skip-drain and pacing settings and the
 * simulation clock. The device and skip-drain setters switch it to in-code mode, which replaces
 * the INI file until useIniFile switches back. currentSetup snapshots the state and, outside
 * in-code mode, reads devices and skip-drain from the INI file at the path iniFilePath picks. The
 * model functions mostly forward to VexHwSimModel and FrameFormat, so tests can recompute the
 * bytes and values a run delivers. A relaxed atomic counter sums producer CPU time over all
 * threads.
 */
#include "core/instrument/VexHwSim.h"

#include "core/instrument/VexHwSimModel.h"
#include "core/logfile/FrameFormat.h"
#include "core/logfile/WAVE_DATA.h"
#include "core/params/CtrlPanelParam.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <QSettings>

#include <algorithm>
#include <atomic>
#include <limits>
#include <mutex>

#if defined(__unix__)
#include <time.h>
#endif

namespace {

const char *const INI_FILE_NAME = "VexHwSim.ini";
// Upper bound for a device's channel count; sanitized clamps into 1..64.
constexpr int MAX_DEVICE_CHANNELS = 64;

struct SimState
{
    std::mutex mutex;
    bool fInCode = false; // devices and skip-drain set in code, not from the INI file
    QList<SIM_DEVICE> lstDevices;
    bool fSkipDrain = false;
    // Pacing fields; setUnpaced and setPaced change them without leaving INI mode.
    bool fUnpaced = false;
    qint64 llByteBudget = 0;
    // While fManualClock is set, the time is llManualUs; otherwise it is realClock, which runs
    // from construction.
    bool fManualClock = false;
    qint64 llManualUs = 0;
    QElapsedTimer realClock;

    SimState() { realClock.start(); }
};

SimState &state()
{
    // A function-local static, built once on first use, so every library in the process shares one
    // state.
    static SimState s;
    return s;
}

// Drops entries with an empty or repeated serial, keeping the first, and clamps the channels and
// the delay. Serials "A", "", "A", "B" give A (the first one's fields) and B.
QList<SIM_DEVICE> sanitized(const QList<SIM_DEVICE> &lstIn)
{
    QList<SIM_DEVICE> lst;
    QSet<QString> seen;
    for (SIM_DEVICE d : lstIn) {
        if (d.strSerial.isEmpty() || seen.contains(d.strSerial))
            continue;
        seen.insert(d.strSerial);
        d.iChannels = qBound(1, d.iChannels, MAX_DEVICE_CHANNELS);
        d.iDetectDelayMs = qMax(0, d.iDetectDelayMs);
        lst.append(d);
    }
    return lst;
}

} // namespace

void VexHwSim::reset()
{
    SimState &s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    // In-code mode with an empty list means nothing is connected, and the INI file is not read.
    s.fInCode = true;
    s.lstDevices.clear();
    s.fSkipDrain = false;
    s.fUnpaced = false;
    s.llByteBudget = 0;
    s.fManualClock = false;
    s.llManualUs = 0;
}

void VexHwSim::setDevices(const QList<SIM_DEVICE> &lstDevices)
{
    SimState &s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    // Leaving INI mode starts with skip-drain off. Once in code mode, an earlier
    // setSkipDrainOnStop is kept, so the two setters work in either order.
    if (!s.fInCode)
        s.fSkipDrain = false;
    s.fInCode = true;
    s.lstDevices = sanitized(lstDevices);
}

QList<SIM_DEVICE> VexHwSim::devices()
{
    SimState &s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.lstDevices;
}

void VexHwSim::setSkipDrainOnStop(bool fSkip)
{
    SimState &s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    // For the same reason, leaving INI mode starts with no devices and keeps those already set in
    // code.
    if (!s.fInCode)
        s.lstDevices.clear();
    s.fInCode = true;
    s.fSkipDrain = fSkip;
}

QString VexHwSim::iniFilePath(const QString &strAppDir)
{
    // An installed program's folder is not writable for a user, so the
    // description may also sit in the user's configuration folder.
    const QString strBeside = strAppDir + QLatin1String(INI_FILE_NAME);
    // A file beside the application wins when it exists, even over the user's copy.
    if (QFileInfo::exists(strBeside))
        return strBeside;
    QString strConfig = qEnvironmentVariable("XDG_CONFIG_HOME");
    // A relative XDG_CONFIG_HOME is ignored, as the XDG base directory rules require. Unset or
    // "cfg" gives ~/.config/VexLogger/VexHwSim.ini, which need not exist.
    if (strConfig.isEmpty() || QDir::isRelativePath(strConfig))
        strConfig = QDir::homePath() + QLatin1String("/.config");
    return strConfig + QLatin1String("/VexLogger/") + QLatin1String(INI_FILE_NAME);
}

void VexHwSim::useIniFile()
{
    SimState &s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    // Pacing and the clock are left as they are; only the devices and skip-drain go back to the
    // file.
    s.fInCode = false;
    s.lstDevices.clear();
    s.fSkipDrain = false;
}

QList<SIM_DEVICE> VexHwSim::readIniFile(const QString &strPath, bool *pfSkipDrain)
{
    // Skip-drain reads false whenever the file is missing.
    if (pfSkipDrain)
        *pfSkipDrain = false;
    if (!QFileInfo(strPath).isFile())
        return {};
    QSettings ini(strPath, QSettings::IniFormat);
    if (pfSkipDrain)
        *pfSkipDrain = ini.value(QStringLiteral("Library/SkipDrainOnStop"), false).toBool();

    // [Device1], [Device2], ... in numeric order.
    const QRegularExpression re(QStringLiteral("^Device(\\d+)$"), QRegularExpression::CaseInsensitiveOption);
    QList<QPair<int, QString>> groups;
    for (const QString &strGroup : ini.childGroups()) {
        const QRegularExpressionMatch m = re.match(strGroup);
        if (m.hasMatch())
            groups.append({ m.captured(1).toInt(), strGroup });
    }
    // The pairs sort by number first, so Device2 comes before Device10, where string order would
    // reverse them.
    std::sort(groups.begin(), groups.end());

    QList<SIM_DEVICE> lst;
    for (const auto &group : groups) {
        ini.beginGroup(group.second);
        SIM_DEVICE d;
        // A missing Model or Channels key keeps the struct's default. A missing Serial leaves it
        // empty, and sanitized then drops the group.
        d.iModel = ini.value(QStringLiteral("Model"), d.iModel).toInt();
        d.strSerial = ini.value(QStringLiteral("Serial")).toString().trimmed();
        d.iChannels = ini.value(QStringLiteral("Channels"), d.iChannels).toInt();
        d.strRefFrom = ini.value(QStringLiteral("RefFrom")).toString().trimmed();
        d.strTrigFrom = ini.value(QStringLiteral("TrigFrom")).toString().trimmed();
        d.iDetectDelayMs = ini.value(QStringLiteral("DetectDelayMs"), 0).toInt();
        d.fCorruptCalibration = ini.value(QStringLiteral("CorruptCalibration"), false).toBool();
        d.llLogHeaderValue = ini.value(QStringLiteral("LogHeaderValue"), 0).toLongLong();
        ini.endGroup();
        lst.append(d);
    }
    // For repeated serials, the group with the lowest number wins.
    return sanitized(lst);
}

SIM_SETUP VexHwSim::currentSetup(const QString &strAppDir)
{
    SIM_SETUP setup;
    bool fInCode = false;
    {
        // Only the state is copied under the lock; the file is read after release, so other
        // callers do not wait on file access.
        SimState &s = state();
        std::lock_guard<std::mutex> lock(s.mutex);
        fInCode = s.fInCode;
        setup.lstDevices = s.lstDevices;
        setup.fSkipDrainOnStop = s.fSkipDrain;
        setup.fUnpaced = s.fUnpaced;
        setup.llByteBudget = s.llByteBudget;
    }
    // In INI mode the devices and skip-drain come from the file, while the pacing values still
    // come from the state.
    if (!fInCode)
        setup.lstDevices = readIniFile(iniFilePath(strAppDir), &setup.fSkipDrainOnStop);
    return setup;
}

void VexHwSim::setUnpaced(qint64 llByteBudget)
{
    SimState &s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.fUnpaced = true;
    s.llByteBudget = llByteBudget;
}

void VexHwSim::setPaced()
{
    SimState &s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.fUnpaced = false;
    s.llByteBudget = 0;
}

void VexHwSim::useManualClock(bool fManual)
{
    SimState &s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    // Switching on starts the manual time at the current real time, so the clock continues from
    // there. Switching on again keeps the manual value.
    if (fManual && !s.fManualClock)
        s.llManualUs = s.realClock.nsecsElapsed() / 1000;
    s.fManualClock = fManual;
}

void VexHwSim::advanceClock(qint64 llMicroseconds)
{
    SimState &s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    // Ignored on the real clock; non-positive steps are dropped, so manual time never goes back.
    if (s.fManualClock && llMicroseconds > 0)
        s.llManualUs += llMicroseconds;
}

qint64 VexHwSim::clockMicroseconds()
{
    SimState &s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    // Nanoseconds are truncated to whole microseconds.
    return s.fManualClock ? s.llManualUs : s.realClock.nsecsElapsed() / 1000;
}

int VexHwSim::samplesPerBlock(qint64 llSampleRate)
{
    return VexHwSimModel::samplesPerBlock(llSampleRate);
}

int VexHwSim::typeCode(int iAdcBits, int iChannelsInFrame)
{
    return FrameFormat::typeCode(iAdcBits, iChannelsInFrame);
}

QList<int> VexHwSim::recordedChannels(const CtrlPanelParam &param)
{
    return FrameFormat::recordedChannels(param);
}

QList<int> VexHwSim::recordedChannels(const CtrlPanelParam &param, const QList<int> &lstDeviceChannels)
{
    QList<int> lst;
    for (const QList<int> &lstDevice : FrameFormat::recordedChannels(param, lstDeviceChannels))
        lst += lstDevice;
    return lst;
}

qint32 VexHwSim::sampleCode(int iChannel, qint64 llSampleIndex, int iAdcBits)
{
    // An invalid bit width or a negative channel gives 0.
    if (!VexHwSimModel::isValidBits(iAdcBits) || iChannel < 0)
        return 0;
    return VexHwSimModel::decodedCode(VexHwSimModel::rawValue(iChannel, llSampleIndex, iAdcBits), iAdcBits);
}

CHANNEL_CAL VexHwSim::channelCal(const CtrlPanelParam &param, int iChannel)
{
    return VexHwSimModel::channelCal(param, iChannel);
}

double VexHwSim::sampleVolts(const CtrlPanelParam &param, int iChannel, qint64 llSampleIndex)
{
    const CHANNEL_CAL cal = channelCal(param, iChannel);
    const int iBits = VexHwSimModel::form(param).iBits;
    // The code becomes a double first, so the conversion runs in floating point.
    const double dbCode = sampleCode(iChannel, llSampleIndex, iBits);
    return ((dbCode - cal.a) * cal.c + cal.b) * cal.e;
}

int VexHwSim::frameBits(const CtrlPanelParam &param)
{
    return VexHwSimModel::form(param).iFrameBits;
}

QByteArray VexHwSim::expectedBytes(
    const CtrlPanelParam &param, qint64 llFirstSample, qint64 llSampleCount, int iFirstChannel)
{
    SIM_FORM form = VexHwSimModel::form(param);
    // Shifts the channels to stack numbering, so a device's channels 0 and 1 with iFirstChannel 4
    // produce the signals of channels 4 and 5.
    for (int &iChannel : form.lstChannels)
        iChannel += iFirstChannel;
    // Frames of whole bytes may start anywhere; 12-bit pairs only on a pair.
    if (llFirstSample < 0 || llSampleCount <= 0 || ((llFirstSample & 1) && form.iFrameBits % 8 != 0))
        return {};
    QVector<QVector<qint32>> tables;
    // One table per recorded channel, in the form's channel order, built for that channel and bit
    // width.
    for (int iChannel : form.lstChannels)
        tables.append(VexHwSimModel::sineTable(iChannel, form.iBits));
    const qint64 llBytes = VexHwSimModel::packedBytes(form, llSampleCount);
    // A size that does not fit QByteArray's int length gives an empty array, like an invalid
    // range.
    if (llBytes <= 0 || llBytes > std::numeric_limits<int>::max())
        return {};
    QByteArray ba(int(llBytes), '\0');
    VexHwSimModel::pack(form, tables, llFirstSample, llSampleCount, reinterpret_cast<uchar *>(ba.data()));
    return ba;
}

namespace {
// Relaxed ordering is enough because only the running total is read, never an order against other
// memory.
std::atomic<qint64> g_llProducerCpuNs { 0 };
} // namespace

qint64 VexHwSim::producerCpuNanoseconds()
{
    return g_llProducerCpuNs.load(std::memory_order_relaxed);
}

void VexHwSim::addProducerCpu(qint64 llNanoseconds)
{
    g_llProducerCpuNs.fetch_add(llNanoseconds, std::memory_order_relaxed);
}

qint64 VexHwSim::threadCpuNanoseconds()
{
#if defined(__unix__)
    timespec ts {};
    // The calling thread's CPU clock on Unix; 1 s and 250 ns gives 1000000250. Elsewhere, or when
    // the clock fails, the result is 0.
    if (clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts) == 0)
        return qint64(ts.tv_sec) * 1000000000 + ts.tv_nsec;
#endif
    return 0;
}
