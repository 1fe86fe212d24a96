#pragma once

#include "core/logfile/WAVE_DATA.h"
#include "core/instrument/VexHwCtrl.h"
#include "core/instrument/VexHwSim.h"
#include "core/instrument/VexHwSimModel.h"

#include <QByteArray>
#include <QVector>

#include <condition_variable>
#include <mutex>

struct CtrlPanelParam;

// The simulated instruments behind one VexHwCtrl: enumeration, opening,
// stack cabling and paced block delivery. Every public call takes the lock.
class VexHwSimLibrary
{
public:
    explicit VexHwSimLibrary(const QString &strAppDir);

    void setHostQuery(VexHwCtrl::HostQueryFn fn);
    QList<DEV_INFO> enumDevices();
    QList<DEV_INFO> enumDemoDevices();
    bool openDevices(const QStringList &slSerials);
    int deviceCount() const;
    int channelCount() const;
    bool deviceValue(int iDevice, int iKey, qint64 *pllValue) const;
    bool skipDrainOnStop() const;

    bool applyParam(const CtrlPanelParam &param);
    bool startAcquisition();
    quint32 pollStatus();
    quint32 waitForBlocks(int iTimeoutMs);
    WAVE_DATA *fetchBlock();
    void stopAcquisition();
    void closeDevices();

    bool setStackNumber(int iDevice, quint32 uNumber);
    bool stackStatus(int iDevice, STACK_STATUS *pRecord) const;

private:
    enum : qint64
    {
        NO_LIMIT = Q_INT64_C(0x7FFFFFFFFFFFFFFF)
    };

    QList<DEV_INFO> describe(const QList<SIM_DEVICE> &lstDevices) const;
    void updateLocked(qint64 llNowUs);
    qint64 readyLocked() const { return m_llProduced - m_llFetched; }
    qint64 usUntilNextBlockLocked(qint64 llNowUs) const;
    quint32 statusLocked() const;
    quint32 upstreamNumber(const QString &strSerial) const;

    const QString m_strAppDir;
    // Standard mutexes: thread checkers see their ordering even when the
    // toolkit library is not instrumented.
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    VexHwCtrl::HostQueryFn m_fnHostQuery = nullptr;

    QList<SIM_DEVICE> m_lstEnumerated;
    QVector<quint32> m_stackNumber; // per enumerated device
    QVector<qint64> m_stackSinceUs;
    QList<SIM_DEVICE> m_lstOpen;

    // Settings from applyParam, one form per opened device; a run takes a
    // snapshot at startAcquisition.
    QList<SIM_FORM> m_formsApplied;
    QList<CHANNEL_CAL> m_lstCalApplied;
    bool m_fApplied = false;

    // Acquisition, under m_mutex.
    bool m_fStarted = false; // since startAcquisition, until closeDevices
    bool m_fRunning = false; // producing blocks
    bool m_fDeviceStopped = false; // stopped itself (buffer full or budget spent)
    bool m_fUnpaced = false;
    qint64 m_llBlockLimit = NO_LIMIT;
    qint64 m_llStartUs = 0;
    qint64 m_llProduced = 0;
    qint64 m_llFetched = 0;
    qint64 m_llBlockSamples = 0;
    qint64 m_llBlockBytes = 0; // of all devices together
    qint64 m_llSampleRate = 1;
    QList<SIM_FORM> m_formsRun;

    // Block generation, on the reader thread; m_fetchMutex is taken before m_mutex.
    std::mutex m_fetchMutex;
    QVector<QVector<QVector<qint32>>> m_tables; // per device, per recorded channel
    QVector<QByteArray> m_baBlocks; // per device
    WAVE_DATA m_wave;
};
