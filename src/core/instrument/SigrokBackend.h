#pragma once

#include "core/instrument/InstrumentBackend.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <memory>

struct ACQ_MODE;
struct CtrlPanelParam;
struct WAVE_DATA;

// Instruments driven by libsigrok: oscilloscopes, data loggers and meters
// with analog channels. Enumeration scans the USB drivers without options,
// the connections of the settings ("DRIVER:conn=...") and those given to
// open; libsigrok's own demo driver only when asked. One instrument at a
// time, never stacked. Acquisition runs in a libsigrok session on a thread
// of its own and reaches the reader as blocks of 16-bit codes in the log's
// roll layout (see SigrokBlockQueue).
class SigrokBackend : public InstrumentBackend
{
public:
    static constexpr const char *ID = "sigrok";
    // Reads HW_OPTION_SIGROK_CONNECTIONS and HW_OPTION_SIGROK_DEMO.

    SigrokBackend();
    ~SigrokBackend() override;
    SigrokBackend(const SigrokBackend &) = delete;
    SigrokBackend &operator=(const SigrokBackend &) = delete;

    QString id() const override;
    void setOptions(const QVariantMap &mapOptions) override;

    QList<DEV_INFO> enumerate() override;
    // "sigrok:DRIVER[:key=value...]" names a device of this backend even when
    // no enumeration listed it; open scans for it.
    bool claimsSerial(const QString &strSerial) const override;
    bool open(const QStringList &slSerials) override;
    int deviceCount() const override;
    int channelCount() const override;
    bool deviceValue(int iDevice, int iKey, qint64 *pllValue) const override;

    QList<ACQ_MODE> acqModeTable() const override;
    QList<qint64> timebaseTable() const override;
    QList<qint64> recordLengthTable() const override;
    QList<qint64> voltDivTable() const override;
    QList<qint64> offsetLimitTable() const override;
    QList<qint64> sampleRateTable() const override;
    quint32 channelFeatures(int iChannel) const override;
    int resolutionBits() const override;
    bool skipDrainOnStop() const override { return false; }

    bool applyParam(const CtrlPanelParam &param) override;
    bool startAcquisition() override;
    quint32 pollStatus() override;
    quint32 waitForBlocks(int iTimeoutMs) override;
    WAVE_DATA *fetchBlock() override;
    void stopAcquisition() override;
    void close() override;

    QString lastError() const override;

    // CPU time of the session threads since the process started: inside
    // libsigrok (drivers, transfers, the demo's generation) and in the
    // conversion of its packets to codes. Thread CPU clocks, per thread.
    static qint64 libraryCpuNanoseconds();
    static qint64 conversionCpuNanoseconds();
    // Frames (one sample of every recorded channel) the finished sessions received from libsigrok.
    static qint64 framesReceived();

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};
