#include "core/instrument/VexHwCtrl.h"

#include "core/logfile/LogFormat.h"
#include "core/instrument/VexHwSimLibrary.h"

namespace {

// 1-2-5 steps from llFirst up to and including llLast.
QList<qint64> sequence125(qint64 llFirst, qint64 llLast)
{
    QList<qint64> lst;
    for (qint64 llDecade = llFirst; llDecade <= llLast; llDecade *= 10) {
        for (qint64 llStep : { 1, 2, 5 }) {
            if (llDecade * llStep <= llLast)
                lst.append(llDecade * llStep);
        }
    }
    return lst;
}

} // namespace

VexHwCtrl::VexHwCtrl(const QString &strAppDir)
    : m_pLib(new VexHwSimLibrary(strAppDir))
{
}

VexHwCtrl::~VexHwCtrl()
{
    m_pLib->closeDevices();
}

void VexHwCtrl::setHostQuery(HostQueryFn fnHostQuery)
{
    m_pLib->setHostQuery(fnHostQuery);
}

QList<DEV_INFO> VexHwCtrl::enumDevices()
{
    return m_pLib->enumDevices();
}

QList<DEV_INFO> VexHwCtrl::enumDemoDevices()
{
    return m_pLib->enumDemoDevices();
}

int VexHwCtrl::openDevices(const QStringList &slSerials, QObject *pMainWindow)
{
    Q_UNUSED(pMainWindow);
    return m_pLib->openDevices(slSerials) ? 1 : 0;
}

int VexHwCtrl::deviceCount() const
{
    return m_pLib->deviceCount();
}

int VexHwCtrl::channelCount() const
{
    return m_pLib->channelCount();
}

qint64 VexHwCtrl::getDeviceValue(int iDevice, int iKey, qint64 *pllValue)
{
    qint64 llValue = 0;
    if (!m_pLib->deviceValue(iDevice, iKey, &llValue))
        return 0;
    if (pllValue)
        *pllValue = llValue;
    return llValue;
}

QList<ACQ_MODE> VexHwCtrl::acqModeTable(int iTable) const
{
    Q_UNUSED(iTable);
    // Fewer channels share the converters, so they sample faster.
    struct Mode
    {
        qint64 llRate;
        qint32 iBits;
        qint16 sChannels;
    };
    static const Mode aModes[] = {
        { 2000000000, 8, 1 },
        { 1000000000, 8, 2 },
        { 500000000, 8, 4 },
        { 500000000, 12, 1 },
        { 250000000, 12, 2 },
        { 125000000, 12, 4 },
        { 62500000, 16, 4 },
    };
    QList<ACQ_MODE> lst;
    for (const Mode &m : aModes) {
        ACQ_MODE mode;
        mode.llMaxRate = m.llRate;
        mode.llMaxDispRate = 2000000000;
        mode.iBits = m.iBits;
        mode.sMaxChannels = m.sChannels;
        mode.byFlags = 0;
        lst.append(mode);
    }
    return lst;
}

QList<qint64> VexHwCtrl::timebaseTable(int iTable) const
{
    Q_UNUSED(iTable);
    return sequence125(1000, Q_INT64_C(1000000000000000)); // 1 ns to 1000 s
}

QList<qint64> VexHwCtrl::recordLengthTable(int iTable) const
{
    Q_UNUSED(iTable);
    return sequence125(1000, 500000000);
}

QList<qint64> VexHwCtrl::voltDivTable(int iTable) const
{
    Q_UNUSED(iTable);
    return sequence125(1000, 10000000); // 1 mV to 10 V
}

QList<qint64> VexHwCtrl::offsetLimitTable(int iTable) const
{
    QList<qint64> lst;
    for (qint64 llScale : voltDivTable(iTable)) {
        const qint64 llLimit = llScale < 100000 ? 1000000 : llScale < 1000000 ? 10000000 : 100000000;
        lst << llScale << llLimit << -llLimit << llScale * 10;
    }
    return lst;
}

bool VexHwCtrl::skipDrainOnStop() const
{
    return m_pLib->skipDrainOnStop();
}

bool VexHwCtrl::applyParam(CONFIG_LOG *pConfig)
{
    return pConfig && m_pLib->applyParam(*pConfig);
}

bool VexHwCtrl::startAcquisition(int iMode)
{
    Q_UNUSED(iMode);
    return m_pLib->startAcquisition();
}

quint32 VexHwCtrl::pollStatus()
{
    return m_pLib->pollStatus();
}

quint32 VexHwCtrl::waitForBlocks(int iTimeoutMs)
{
    return m_pLib->waitForBlocks(iTimeoutMs);
}

WAVE_DATA *VexHwCtrl::fetchBlock(int iCount)
{
    Q_UNUSED(iCount);
    return m_pLib->fetchBlock();
}

void VexHwCtrl::stopAcquisition()
{
    m_pLib->stopAcquisition();
}

void VexHwCtrl::closeDevices()
{
    m_pLib->closeDevices();
}

QString VexHwCtrl::modelName(int iModel)
{
    switch (iModel) {
    case 554:
        return QStringLiteral("VEX-5504");
    case 553:
        return QStringLiteral("VEX-5503");
    case 552:
        return QStringLiteral("VEX-5502");
    case 551:
        return QStringLiteral("VEX-5501");
    case 550:
        return QStringLiteral("VEX-5500");
    case 504:
        return QStringLiteral("VEX-5004");
    case 503:
        return QStringLiteral("VEX-5003");
    case 502:
        return QStringLiteral("VEX-5002");
    case 500:
        return QStringLiteral("VEX-5000");
    default:
        return QStringLiteral("VEX-%1").arg(iModel);
    }
}

QList<int> VexHwCtrl::supportedModels()
{
    return { 554, 553, 550, 551, 552, 504, 500, 503, 502 };
}

bool VexHwCtrl::isStackableModel(int iModel)
{
    return iModel == 500 || iModel == 504 || iModel == 550 || iModel == 553 || iModel == 554;
}

bool VexHwCtrl::setDeviceValue(int iDevice, int iCode, const unsigned *puValue)
{
    if (iCode != HW_CODE_STACK_NUMBER || !puValue)
        return false;
    return m_pLib->setStackNumber(iDevice, *puValue);
}

bool VexHwCtrl::getDeviceRecord(int iDevice, int iCode, STACK_STATUS *pRecord)
{
    if (iCode != HW_CODE_STACK_STATUS || !pRecord)
        return false;
    return m_pLib->stackStatus(iDevice, pRecord);
}
