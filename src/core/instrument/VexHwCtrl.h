#pragma once

#include "core/instrument/InstrumentBackend.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <QtGlobal>

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

class QObject;
struct ACQ_MODE;
struct CONFIG_LOG;
struct WAVE_DATA;

// The instrument library: every instrument operation of the program goes
// through one object of this class. It holds the instrument backends: the
// simulated library first (the default; it serves the demo device "Demo 1"
// and the instruments VexHwSim.ini describes), then any other. Enumeration
// lists the devices of all of them; opening routes to the one backend that
// owns the serials, and from then on every operation goes to that backend.
//
// Threads: enumDevices/openDevices may run on a pool thread; pollStatus,
// fetchBlock, stopAcquisition and skipDrainOnStop on the logging reader
// thread; setDeviceValue in parallel pool tasks; getDeviceRecord on the
// stack-detection thread; everything else on the GUI thread. All of it is
// safe to call concurrently.
class VexHwCtrl
{
public:
    using HostQueryFn = InstrumentBackend::HostQueryFn;

    // strAppDir: application directory with a trailing separator.
    explicit VexHwCtrl(const QString &strAppDir);
    ~VexHwCtrl();
    VexHwCtrl(const VexHwCtrl &) = delete;
    VexHwCtrl &operator=(const VexHwCtrl &) = delete;

    // Another backend, after those the program is built with. Before any
    // enumeration, on the thread that owns this object.
    void addBackend(std::unique_ptr<InstrumentBackend> pBackend);
    QStringList backendIds() const;
    // Passed to every backend before its next enumeration (HW_OPTION_* keys).
    void setBackendOptions(const QVariantMap &mapOptions);

    void setHostQuery(HostQueryFn fnHostQuery);

    QList<DEV_INFO> enumDevices();
    QList<DEV_INFO> enumDemoDevices();
    // Non-zero on success; the devices are opened in the order given. All of
    // them must belong to one backend.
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
    // Rates the opened device offers, ascending; empty: any its modes allow.
    QList<qint64> sampleRateTable() const;
    quint32 channelFeatures(int iChannel) const; // CH_FEATURE_* bits
    int resolutionBits() const; // 0: as the acquisition modes say
    // Id of the backend of the opened devices (the default one before any open).
    QString openedBackend() const;

    bool skipDrainOnStop() const;

    bool applyParam(CONFIG_LOG *pConfig);
    bool startAcquisition(int iMode = 0);
    // Why the opened devices' backend refused the last open or start; may be empty.
    QString lastError() const;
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
    // What the user sees of a device: the model name of the VEX family, else
    // vendor and model, else its serial.
    static QString deviceName(const DEV_INFO &info);

    // iDevice: position in the last enumDevices list.
    bool setDeviceValue(int iDevice, int iCode, const unsigned *puValue);
    bool getDeviceRecord(int iDevice, int iCode, STACK_STATUS *pRecord);

private:
    struct ENUMERATED
    {
        InstrumentBackend *pBackend = nullptr;
        int iIndex = 0; // in the backend's own list
        QString strSerial;
    };

    InstrumentBackend *backendOfSerial(const QString &strSerial) const;
    InstrumentBackend *active() const { return m_pActive.load(); }
    bool enumerated(int iDevice, ENUMERATED *pEntry) const;

    std::vector<std::unique_ptr<InstrumentBackend>> m_backends; // [0]: the default
    std::atomic<InstrumentBackend *> m_pActive { nullptr };
    mutable std::mutex m_mutex; // guards what follows
    QList<ENUMERATED> m_lstEnumerated;
    QVariantMap m_mapOptions;
};
