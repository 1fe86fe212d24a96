#pragma once

#include "core/instrument/InstrumentBackend.h"
#include "core/instrument/VexHwSim.h"
#include "core/instrument/VexHwSimModel.h"
#include "core/logfile/WAVE_DATA.h"

#include <QByteArray>
#include <QVector>

#include <condition_variable>
#include <mutex>

struct CtrlPanelParam;

// The simulated instruments: the default backend of VexHwCtrl. Enumeration,
// opening, capability tables, stack cabling and paced block delivery. Every
// public call takes the lock.
class VexHwSimLibrary : public InstrumentBackend
{
public:
    explicit VexHwSimLibrary(const QString &strAppDir);

    QString id() const override;
    void setHostQuery(HostQueryFn fn) override;
    QList<DEV_INFO> enumerate() override;
    QList<DEV_INFO> enumerateDemo() override;
    bool open(const QStringList &slSerials) override;
    int deviceCount() const override;
    int channelCount() const override;
    bool deviceValue(int iDevice, int iKey, qint64 *pllValue) const override;

    QList<ACQ_MODE> acqModeTable() const override;
    QList<qint64> timebaseTable() const override;
    QList<qint64> recordLengthTable() const override;
    QList<qint64> voltDivTable() const override;
    QList<qint64> offsetLimitTable() const override;

    bool skipDrainOnStop() const override;

    bool applyParam(const CtrlPanelParam &param) override;
    bool startAcquisition() override;
    quint32 pollStatus() override;
    quint32 waitForBlocks(int iTimeoutMs) override;
    WAVE_DATA *fetchBlock() override;
    void stopAcquisition() override;
    void close() override;

    bool setStackNumber(int iDevice, quint32 uNumber) override;
    bool stackStatus(int iDevice, STACK_STATUS *pRecord) const override;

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
    HostQueryFn m_fnHostQuery = nullptr;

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
    bool m_fStarted = false; // since startAcquisition, until close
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
