/*
 * Lets the backend tests give VexHwCtrl a backend whose tables come from public fields the test
 * sets beforehand. Each call the controller makes is recorded in a Calls record behind a
 * shared_ptr. A test therefore takes calls() before moving the backend into the controller and can
 * still read it afterwards. m_iOpen holds the number of serials last opened. channelCount,
 * deviceValue, applyParam and startAcquisition depend on it, and close resets it to 0.
 */
#pragma once

#include "core/instrument/InstrumentBackend.h"
#include "core/params/CtrlPanelParam.h"

#include <QVariantMap>

#include <atomic>
#include <memory>

// An instrument backend with other capabilities than the simulated library:
// unstackable devices with their own rate list, channel count and features.
// It records what VexHwCtrl asked of it; acquisition delivers nothing and
// ends at once, with m_llClipped samples clipped, or is refused with
// m_strStartError.
class FakeBackend : public InstrumentBackend
{
public:
    // Held through a shared_ptr so the record outlives the test's handle once the backend's
    // ownership has moved to the controller.
    struct Calls
    {
        QVariantMap mapOptions;
        QStringList slOpened;
        int iCloses = 0;
        // Stays -1 until setStackNumber is called.
        int iLastStackDevice = -1;
    };

    // Device i gets the serial "<id>:i" and a connection whose last field is i + 1; for example,
    // id "fake" with 2 devices gives "fake:0" and "fake:1".
    explicit FakeBackend(const QString &strId = QStringLiteral("fake"), int iDevices = 1, int iChannels = 8)
        : m_strId(strId)
    {
        for (int i = 0; i < iDevices; ++i) {
            DEV_INFO info;
            info.strSerial = QStringLiteral("%1:%2").arg(strId).arg(i);
            info.strVendor = QStringLiteral("Acme");
            info.strModel = QStringLiteral("Scope %1").arg(i);
            info.strConnection = QStringLiteral("tcp-raw/10.0.0.%1/5555").arg(i + 1);
            info.iChannels = iChannels;
            m_lstDevices.append(info);
        }
    }

    std::shared_ptr<Calls> calls() const { return m_pCalls; }

    // channelCount, deviceValue and acqModeTable read only element 0's channel count; value(0)
    // gives a default DEV_INFO if the list is empty.
    QList<DEV_INFO> m_lstDevices;
    // acqModeTable takes last() as the top rate, so the list must not be empty.
    QList<qint64> m_lstRates { 1000, 20000, 100000 };
    quint32 m_uFeatures = CH_FEATURE_COUPLING; // volts/div, offset and bandwidth fixed
    int m_iResolution = 10;
    bool m_fStackable = false;
    qint64 m_llClipped = 0;
    QString m_strStartError; // not empty: startAcquisition fails with it

    QString id() const override { return m_strId; }
    void setOptions(const QVariantMap &mapOptions) override { m_pCalls->mapOptions = mapOptions; }
    QList<DEV_INFO> enumerate() override { return m_lstDevices; }
    bool claimsSerial(const QString &strSerial) const override
    {
        // Only serials beginning "<id>:cmd" are claimed, never the enumerated "<id>:i"; for
        // example, "fake:cmd:x" is claimed although no device lists it.
        return strSerial.startsWith(m_strId + QStringLiteral(":cmd"));
    }
    bool open(const QStringList &slSerials) override
    {
        m_pCalls->slOpened = slSerials;
        // Counts the serials without checking them against m_lstDevices, so every open succeeds.
        m_iOpen = slSerials.size();
        return true;
    }
    int deviceCount() const override { return m_iOpen; }
    // The open devices times the first device's channels; for example, one open device of 8
    // channels gives 8.
    int channelCount() const override { return m_iOpen * m_lstDevices.value(0).iChannels; }
    bool deviceValue(int iDevice, int iKey, qint64 *pllValue) const override
    {
        if (iDevice < 0 || iDevice >= m_iOpen)
            return false;
        if (iKey == HW_KEY_CLIPPED_SAMPLES) {
            *pllValue = m_llClipped;
            return true;
        }
        // Only the clipped-sample count and the channel count are answered; every other key is
        // refused.
        if (iKey != HW_KEY_CHANNEL_COUNT)
            return false;
        *pllValue = m_lstDevices.value(0).iChannels;
        return true;
    }
    QList<ACQ_MODE> acqModeTable() const override
    {
        ACQ_MODE mode;
        // A single mode whose top rate is the last rate in the list, 100000 with the defaults.
        mode.llMaxRate = m_lstRates.last();
        mode.llMaxDispRate = m_lstRates.last();
        mode.iBits = 16;
        mode.sMaxChannels = qint16(m_lstDevices.value(0).iChannels);
        return { mode };
    }
    QList<qint64> timebaseTable() const override { return { 1000000000, 2000000000, 5000000000 }; }
    QList<qint64> recordLengthTable() const override { return { 1000, 10000 }; }
    QList<qint64> voltDivTable() const override { return { 500000 }; }
    QList<qint64> offsetLimitTable() const override { return { 500000, 0, 0, 5000000 }; }
    QList<qint64> sampleRateTable() const override { return m_lstRates; }
    quint32 channelFeatures(int iChannel) const override
    {
        // Channels outside 0 to channelCount() - 1 report no features.
        return iChannel >= 0 && iChannel < channelCount() ? m_uFeatures : 0u;
    }
    int resolutionBits() const override { return m_iResolution; }
    bool skipDrainOnStop() const override { return false; }
    bool applyParam(const CtrlPanelParam &) override { return m_iOpen > 0; }
    // Refused until something is open, and also whenever a start error is set.
    bool startAcquisition() override { return m_iOpen > 0 && m_strStartError.isEmpty(); }
    QString lastError() const override { return m_strStartError; }
    // Acquisition reports itself stopped at once and never has a block to give.
    quint32 pollStatus() override { return HW_STATUS_STOPPED; }
    quint32 waitForBlocks(int) override { return HW_STATUS_STOPPED; }
    WAVE_DATA *fetchBlock() override { return nullptr; }
    void stopAcquisition() override { }
    void close() override
    {
        ++m_pCalls->iCloses;
        m_iOpen = 0;
    }
    bool setStackNumber(int iDevice, quint32) override
    {
        m_pCalls->iLastStackDevice = iDevice;
        // The device index is recorded even when the call is refused, so a test can see which
        // index reached this backend.
        return m_fStackable;
    }

private:
    QString m_strId;
    std::shared_ptr<Calls> m_pCalls = std::make_shared<Calls>();
    std::atomic<int> m_iOpen { 0 };
};
