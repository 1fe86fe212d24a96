#pragma once

#include "core/instrument/VexHwCtrl.h"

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
class SigrokBackend
{
public:
    static constexpr const char *ID = "sigrok";
    // Keys of setOptions.
    static constexpr const char *OPTION_CONNECTIONS = "sigrok/connections"; // QStringList
    static constexpr const char *OPTION_DEMO = "sigrok/demo"; // bool: list the demo driver's device

    SigrokBackend();
    ~SigrokBackend();
    SigrokBackend(const SigrokBackend &) = delete;
    SigrokBackend &operator=(const SigrokBackend &) = delete;

    QString id() const;
    void setOptions(const QVariantMap &mapOptions);

    QList<DEV_INFO> enumerate();
    // "sigrok:DRIVER[:key=value...]" names a device of this backend even when
    // no enumeration listed it; open scans for it.
    bool claimsSerial(const QString &strSerial) const;
    bool open(const QStringList &slSerials);
    int deviceCount() const;
    int channelCount() const;
    bool deviceValue(int iDevice, int iKey, qint64 *pllValue) const;

    QList<ACQ_MODE> acqModeTable() const;
    QList<qint64> timebaseTable() const;
    QList<qint64> recordLengthTable() const;
    QList<qint64> voltDivTable() const;
    QList<qint64> offsetLimitTable() const;
    QList<qint64> sampleRateTable() const;
    quint32 channelFeatures(int iChannel) const;
    int resolutionBits() const;
    bool skipDrainOnStop() const { return false; }

    bool applyParam(const CtrlPanelParam &param);
    bool startAcquisition();
    quint32 pollStatus();
    quint32 waitForBlocks(int iTimeoutMs);
    WAVE_DATA *fetchBlock();
    void stopAcquisition();
    void close();

    // Why the last acquisition could not start or ended, for messages; empty when nothing went wrong.
    QString lastError() const;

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
