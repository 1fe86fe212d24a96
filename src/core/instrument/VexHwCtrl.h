#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QtEndian>
#include <QtGlobal>

#include <cstddef>
#include <memory>

class QObject;
struct ACQ_MODE;
struct CONFIG_LOG;
struct WAVE_DATA;
class VexHwSimLibrary;

// One enumerated instrument.
struct DEV_INFO
{
    qint32 iValue = 0; // filled by the library, only copied by the program
    qint32 iModel = 0; // model code, see VexHwCtrl::modelName
    QString strSerial;
};

// Keys of getDeviceValue.
enum : int
{
    HW_KEY_MEMORY_SIZE = 0x1002, // acquisition memory of one device, bits
    HW_KEY_CALIBRATION = 0x1003, // calibration state
    HW_KEY_LOG_HEADER = 0x1004, // value written into each log header
    HW_KEY_CHANNEL_COUNT = 0x1005, // analog channels of the device
};
enum : qint64
{
    HW_CALIBRATION_CORRUPTED = 0x1027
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

// The instrument library: every instrument operation of the program goes
// through one object of this class. Without connected instruments it serves
// the simulated device "Demo 1"; connected instruments are simulated as
// described by VexHwSim.ini in the application directory (see VexHwSim.h).
//
// Threads: enumDevices/openDevices may run on a pool thread; pollStatus,
// fetchBlock, stopAcquisition and skipDrainOnStop on the logging reader
// thread; setDeviceValue in parallel pool tasks; getDeviceRecord on the
// stack-detection thread; everything else on the GUI thread. All of it is
// safe to call concurrently.
class VexHwCtrl
{
public:
    using HostQueryFn = QVariant (*)(int iKey);

    // strAppDir: application directory with a trailing separator.
    explicit VexHwCtrl(const QString &strAppDir);
    ~VexHwCtrl();
    VexHwCtrl(const VexHwCtrl &) = delete;
    VexHwCtrl &operator=(const VexHwCtrl &) = delete;

    void setHostQuery(HostQueryFn fnHostQuery);

    QList<DEV_INFO> enumDevices();
    QList<DEV_INFO> enumDemoDevices();
    // Non-zero on success; the devices are opened in the order given.
    int openDevices(const QStringList &slSerials, QObject *pMainWindow);
    int deviceCount() const;
    int channelCount() const;

    // Writes the value of iKey of the opened device into *pllValue and
    // returns it; unknown keys and devices leave *pllValue alone and give 0.
    qint64 getDeviceValue(int iDevice, int iKey, qint64 *pllValue);

    QList<ACQ_MODE> acqModeTable(int iTable = 0) const;
    QList<qint64> timebaseTable(int iTable = 0) const; // ps per division, ascending
    QList<qint64> recordLengthTable(int iTable = 0) const; // points, ascending
    QList<qint64> voltDivTable(int iTable = 0) const; // uV per division at probe 1, ascending
    // Groups of four per voltDivTable entry: scale, highest offset, lowest
    // offset, full-scale range (uV at probe 1).
    QList<qint64> offsetLimitTable(int iTable = 0) const;

    bool skipDrainOnStop() const;

    bool applyParam(CONFIG_LOG *pConfig);
    bool startAcquisition(int iMode = 0);
    // Low 16 bits: blocks ready; HW_STATUS_STOPPED once the device stopped.
    // Waits a few milliseconds when nothing is ready.
    quint32 pollStatus();
    // Like pollStatus, but sleeps until a block is ready, the device stops,
    // acquisition is stopped or iTimeoutMs have passed, as a driver's wait
    // for ready blocks does.
    quint32 waitForBlocks(int iTimeoutMs);
    // The next ready block, or nullptr when none is ready: one buffer per
    // device of the stack (stack order), each holding that device's recorded
    // channels in that device's frame type. The record and its buffers
    // belong to the library and stay valid until the next fetchBlock.
    WAVE_DATA *fetchBlock(int iCount = 1);
    void stopAcquisition();
    void closeDevices();

    static QString modelName(int iModel);
    // Every model code the library knows, by series, newest first.
    static QList<int> supportedModels();
    static bool isStackableModel(int iModel);

    // iDevice: position in the last enumDevices list.
    bool setDeviceValue(int iDevice, int iCode, const unsigned *puValue);
    bool getDeviceRecord(int iDevice, int iCode, STACK_STATUS *pRecord);

private:
    std::unique_ptr<VexHwSimLibrary> m_pLib;
};
