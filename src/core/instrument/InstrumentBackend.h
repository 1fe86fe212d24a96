#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>
#include <QtEndian>
#include <QtGlobal>

#include <cstddef>

struct ACQ_MODE;
struct CtrlPanelParam;
struct WAVE_DATA;

// One enumerated instrument.
struct DEV_INFO
{
    qint32 iValue = 0; // filled by the library, only copied by the program
    qint32 iModel = 0; // model code of the VEX family, see VexHwCtrl::modelName; 0 for others
    QString strSerial; // unique among the enumerated devices; what openDevices takes
    QString strBackend; // id of the backend the device belongs to
    QString strVendor;
    QString strModel; // model name as shown to the user
    QString strConnection; // how the device is reached (empty when a USB scan finds it)
    int iChannels = 0; // analog channels
    bool fStackable = false; // can be synchronised with others by REF and TRIG cables
};

// Keys of getDeviceValue.
enum : int
{
    HW_KEY_MEMORY_SIZE = 0x1002, // acquisition memory of one device, bits
    HW_KEY_CALIBRATION = 0x1003, // calibration state
    HW_KEY_LOG_HEADER = 0x1004, // value written into each log header
    HW_KEY_CHANNEL_COUNT = 0x1005, // analog channels of the device
    HW_KEY_CLIPPED_SAMPLES = 0x1006, // samples of the current run clipped to the channel's range
    HW_KEY_STOP_CAUSE
    = 0x1007, // why the instrument ended the run: 0 it did not, 1 it stopped, 2 host overflow
};
enum : qint64
{
    HW_CALIBRATION_CORRUPTED = 0x1027
};
// Values of HW_KEY_STOP_CAUSE.
enum : qint64
{
    HW_STOP_NONE = 0, // still running, or stopped by the program
    HW_STOP_DEVICE = 1, // the instrument ended the acquisition (limit reached, unplugged, error)
    HW_STOP_OVERFLOW = 2, // the host fell a whole queue behind: the run ends there, nothing later is kept
};

// Codes of setDeviceValue / getDeviceRecord (stacking).
enum : int
{
    HW_CODE_STACK_NUMBER = 0x62173000, // unsigned stack number; STACK_NUMBER_NONE leaves the stack
    HW_CODE_STACK_STATUS = 0x62173005, // STACK_STATUS of the device's REF-IN and TRIG-IN
};
enum : quint32
{
    STACK_NUMBER_NONE = 0xFFFFFFFFu
};

// A stackable device adds these to the stack number arriving on REF-IN / TRIG-IN.
enum : quint32
{
    STACK_REF_MARKER = 0x52460000u,
    STACK_TRIG_MARKER = 0x54470000u,
};

// pollStatus result.
enum : quint32
{
    HW_STATUS_BLOCKS_MASK = 0xFFFFu, // blocks ready
    HW_STATUS_STOPPED = 0x20000u, // bit 17: the instrument stopped acquiring
};

// Keys of the backend options (VexHwCtrl::setBackendOptions).
constexpr const char HW_OPTION_SIGROK_CONNECTIONS[] = "sigrok/connections"; // QStringList
constexpr const char HW_OPTION_SIGROK_DEMO[] = "sigrok/demo"; // bool: list libsigrok's demo driver

// What a channel of the opened instrument lets the program set.
enum : quint32
{
    CH_FEATURE_VOLT_DIV = 0x1, // input range (volts per division)
    CH_FEATURE_OFFSET = 0x2,
    CH_FEATURE_COUPLING = 0x4, // AC / DC
    CH_FEATURE_BANDWIDTH = 0x8, // bandwidth limit
    CH_FEATURE_ALL = 0xF,
};

// Cable status of one stackable device; little-endian 32-bit fields.
struct STACK_STATUS
{
    quint32_le uReserved0 { 0u };
    quint32_le uDetected { 0u }; // 0 until the device has evaluated its inputs
    quint32_le uRefIn { 0u }; // 0 = nothing; else upstream stack number + STACK_REF_MARKER
    quint32_le uTrigIn { 0u }; // 0 = nothing; else upstream stack number + STACK_TRIG_MARKER
    quint8 byReserved[16] = {};
};
static_assert(sizeof(STACK_STATUS) == 32, "STACK_STATUS is a 32-byte record");
static_assert(offsetof(STACK_STATUS, uDetected) == 4, "STACK_STATUS layout");
static_assert(offsetof(STACK_STATUS, uRefIn) == 8, "STACK_STATUS layout");
static_assert(offsetof(STACK_STATUS, uTrigIn) == 12, "STACK_STATUS layout");
static_assert(offsetof(STACK_STATUS, byReserved) == 16, "STACK_STATUS layout");

// One kind of instrument behind VexHwCtrl. VexHwCtrl routes every operation to
// the backend whose devices are open; the backend keeps its own lock, since
// the calls come from the threads VexHwCtrl names.
//
// Device indices of setStackNumber/stackStatus count within the backend's
// last enumerate() list; all other indices count the opened devices.
class InstrumentBackend
{
public:
    using HostQueryFn = QVariant (*)(int iKey);

    virtual ~InstrumentBackend() = default;

    // Short, stable id ("sim", ...) written into DEV_INFO::strBackend.
    virtual QString id() const = 0;

    // Options from the program's settings, given before enumeration; each
    // backend reads the keys it knows and ignores the others.
    virtual void setOptions(const QVariantMap &mapOptions) { Q_UNUSED(mapOptions); }
    virtual void setHostQuery(HostQueryFn fnHostQuery) { Q_UNUSED(fnHostQuery); }

    virtual QList<DEV_INFO> enumerate() = 0;
    // The backend's demo devices; only the default backend has any.
    virtual QList<DEV_INFO> enumerateDemo() { return {}; }
    // Whether a serial that no enumeration listed names one of this backend's
    // devices (for example a connection given on the command line).
    virtual bool claimsSerial(const QString &strSerial) const
    {
        Q_UNUSED(strSerial);
        return false;
    }
    // The devices in the order given; false leaves nothing open.
    virtual bool open(const QStringList &slSerials) = 0;
    virtual int deviceCount() const = 0;
    virtual int channelCount() const = 0; // all opened devices together
    // False for unknown keys and devices.
    virtual bool deviceValue(int iDevice, int iKey, qint64 *pllValue) const = 0;

    // Capability tables of the opened devices (see VexHwCtrl for the units).
    virtual QList<ACQ_MODE> acqModeTable() const = 0;
    virtual QList<qint64> timebaseTable() const = 0;
    virtual QList<qint64> recordLengthTable() const = 0;
    virtual QList<qint64> voltDivTable() const = 0;
    virtual QList<qint64> offsetLimitTable() const = 0;
    // Sample rates the device offers, ascending; empty when any rate the
    // acquisition modes allow can be set.
    virtual QList<qint64> sampleRateTable() const { return {}; }
    // CH_FEATURE_* bits of a channel of the opened devices.
    virtual quint32 channelFeatures(int iChannel) const
    {
        Q_UNUSED(iChannel);
        return CH_FEATURE_ALL;
    }
    // Resolution of the device's converter when it differs from what the
    // acquisition modes record; 0 when they say it.
    virtual int resolutionBits() const { return 0; }

    virtual bool skipDrainOnStop() const = 0;

    virtual bool applyParam(const CtrlPanelParam &param) = 0;
    virtual bool startAcquisition() = 0;
    // Why the last open or start failed, naming the device (for example a
    // sample rate it refused); empty when nothing went wrong or it cannot say.
    virtual QString lastError() const { return QString(); }
    virtual quint32 pollStatus() = 0;
    virtual quint32 waitForBlocks(int iTimeoutMs) = 0;
    virtual WAVE_DATA *fetchBlock() = 0;
    virtual void stopAcquisition() = 0;
    virtual void close() = 0;

    // Stacking; backends without stackable devices refuse.
    virtual bool setStackNumber(int iDevice, quint32 uNumber)
    {
        Q_UNUSED(iDevice);
        Q_UNUSED(uNumber);
        return false;
    }
    virtual bool stackStatus(int iDevice, STACK_STATUS *pRecord) const
    {
        Q_UNUSED(iDevice);
        Q_UNUSED(pRecord);
        return false;
    }
};
