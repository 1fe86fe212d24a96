/*
 * Puts a list of instrument backends behind one interface. The constructor takes the backends the
 * factory creates; the first is the default and the initial active backend. enumDevices merges
 * every backend's list and remembers, for each position, which backend and which local index the
 * device came from. openDevices picks the one backend that owns the serials and makes it active,
 * and the acquisition and table calls then forward to it. The position map serves setDeviceValue
 * and getDeviceRecord, which address devices by their place in the last enumeration.
 */
#include "core/instrument/VexHwCtrl.h"

#include "core/instrument/InstrumentBackendFactory.h"
#include "core/instrument/VexModels.h"
#include "core/logfile/LogFormat.h"

VexHwCtrl::VexHwCtrl(const QString &strAppDir)
    : m_backends(InstrumentBackendFactory::createAll(strAppDir))
{
    // front() requires createAll to return at least one backend. The first backend stays active
    // until an open succeeds on another.
    m_pActive = m_backends.front().get();
}

VexHwCtrl::~VexHwCtrl()
{
    // Every backend is closed, not only the active one.
    for (const auto &pBackend : m_backends)
        pBackend->close();
}

void VexHwCtrl::addBackend(std::unique_ptr<InstrumentBackend> pBackend)
{
    // A null backend is ignored.
    if (!pBackend)
        return;
    std::unique_lock<std::mutex> lock(m_mutex);
    // A backend added late gets the options already set, so it is configured like those added
    // earlier.
    pBackend->setOptions(m_mapOptions);
    m_backends.push_back(std::move(pBackend));
}

QStringList VexHwCtrl::backendIds() const
{
    QStringList sl;
    for (const auto &pBackend : m_backends)
        sl << pBackend->id();
    return sl;
}

void VexHwCtrl::setBackendOptions(const QVariantMap &mapOptions)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    // The options are kept so that backends added later receive them too.
    m_mapOptions = mapOptions;
    for (const auto &pBackend : m_backends)
        pBackend->setOptions(mapOptions);
}

void VexHwCtrl::setHostQuery(HostQueryFn fnHostQuery)
{
    // The callback goes only to the backends present now; it is not stored for backends added
    // later.
    for (const auto &pBackend : m_backends)
        pBackend->setHostQuery(fnHostQuery);
}

QList<DEV_INFO> VexHwCtrl::enumDevices()
{
    QList<DEV_INFO> lstAll;
    QList<ENUMERATED> lstMap;
    // Backends are asked in turn without the lock held. Only the final replacement of the position
    // map is guarded.
    for (const auto &pBackend : m_backends) {
        const QList<DEV_INFO> lst = pBackend->enumerate();
        for (int i = 0; i < lst.size(); ++i) {
            DEV_INFO info = lst[i];
            info.strBackend = pBackend->id();
            lstAll.append(info);
            // Entry i of lstMap matches entry i of the returned list, and carries the backend and
            // its own index for that device.
            lstMap.append({ pBackend.get(), i, info.strSerial });
        }
    }
    std::unique_lock<std::mutex> lock(m_mutex);
    m_lstEnumerated = lstMap;
    return lstAll;
}

QList<DEV_INFO> VexHwCtrl::enumDemoDevices()
{
    // Demo devices come only from the default backend.
    InstrumentBackend *pDefault = m_backends.front().get();
    QList<DEV_INFO> lst = pDefault->enumerateDemo();
    for (DEV_INFO &info : lst)
        info.strBackend = pDefault->id();
    return lst;
}

InstrumentBackend *VexHwCtrl::backendOfSerial(const QString &strSerial) const
{
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        for (const ENUMERATED &e : m_lstEnumerated) {
            if (e.strSerial == strSerial)
                return e.pBackend;
        }
    }
    for (const auto &pBackend : m_backends) {
        if (pBackend->claimsSerial(strSerial))
            return pBackend.get();
    }
    // The default backend also opens what it was never asked to list (the demo).
    return m_backends.front().get();
}

int VexHwCtrl::openDevices(const QStringList &slSerials, QObject *pMainWindow)
{
    Q_UNUSED(pMainWindow);
    if (slSerials.isEmpty())
        return 0;
    // Every serial must resolve to the first serial's backend; otherwise nothing is opened and the
    // active backend stays as it was.
    InstrumentBackend *pBackend = backendOfSerial(slSerials.first());
    for (const QString &strSerial : slSerials) {
        if (backendOfSerial(strSerial) != pBackend)
            return 0; // a stack never mixes backends
    }
    InstrumentBackend *pOld = active();
    // Switching to another backend closes the old one before the new one opens.
    if (pOld != pBackend)
        pOld->close();
    if (!pBackend->open(slSerials))
        return 0;
    // The active backend changes only after a successful open.
    m_pActive = pBackend;
    return 1;
}

int VexHwCtrl::deviceCount() const
{
    return active()->deviceCount();
}

int VexHwCtrl::channelCount() const
{
    return active()->channelCount();
}

qint64 VexHwCtrl::getDeviceValue(int iDevice, int iKey, qint64 *pllValue)
{
    qint64 llValue = 0;
    // A failed read returns 0 and leaves *pllValue untouched, and a read of 0 also returns 0. A
    // caller that needs to tell the two apart must preset *pllValue.
    if (!active()->deviceValue(iDevice, iKey, &llValue))
        return 0;
    if (pllValue)
        *pllValue = llValue;
    return llValue;
}

QList<ACQ_MODE> VexHwCtrl::acqModeTable(int iTable) const
{
    // The table index is ignored, as in the table calls below: each table comes from the active
    // backend unchanged.
    Q_UNUSED(iTable);
    return active()->acqModeTable();
}

QList<qint64> VexHwCtrl::timebaseTable(int iTable) const
{
    Q_UNUSED(iTable);
    return active()->timebaseTable();
}

QList<qint64> VexHwCtrl::recordLengthTable(int iTable) const
{
    Q_UNUSED(iTable);
    return active()->recordLengthTable();
}

QList<qint64> VexHwCtrl::voltDivTable(int iTable) const
{
    Q_UNUSED(iTable);
    return active()->voltDivTable();
}

QList<qint64> VexHwCtrl::offsetLimitTable(int iTable) const
{
    Q_UNUSED(iTable);
    return active()->offsetLimitTable();
}

QList<qint64> VexHwCtrl::sampleRateTable() const
{
    return active()->sampleRateTable();
}

quint32 VexHwCtrl::channelFeatures(int iChannel) const
{
    return active()->channelFeatures(iChannel);
}

int VexHwCtrl::resolutionBits() const
{
    return active()->resolutionBits();
}

QString VexHwCtrl::openedBackend() const
{
    return active()->id();
}

bool VexHwCtrl::skipDrainOnStop() const
{
    return active()->skipDrainOnStop();
}

bool VexHwCtrl::applyParam(CONFIG_LOG *pConfig)
{
    // A null config fails without reaching the backend.
    return pConfig && active()->applyParam(*pConfig);
}

bool VexHwCtrl::startAcquisition(int iMode)
{
    // The mode is ignored; the active backend starts on its own terms.
    Q_UNUSED(iMode);
    return active()->startAcquisition();
}

QString VexHwCtrl::lastError() const
{
    return active()->lastError();
}

quint32 VexHwCtrl::pollStatus()
{
    return active()->pollStatus();
}

quint32 VexHwCtrl::waitForBlocks(int iTimeoutMs)
{
    return active()->waitForBlocks(iTimeoutMs);
}

WAVE_DATA *VexHwCtrl::fetchBlock(int iCount)
{
    // The count is ignored; each call fetches one block.
    Q_UNUSED(iCount);
    return active()->fetchBlock();
}

void VexHwCtrl::stopAcquisition()
{
    active()->stopAcquisition();
}

void VexHwCtrl::closeDevices()
{
    active()->close();
}

QString VexHwCtrl::modelName(int iModel)
{
    return VexModels::name(iModel);
}

QList<int> VexHwCtrl::supportedModels()
{
    return VexModels::supported();
}

bool VexHwCtrl::isStackableModel(int iModel)
{
    return VexModels::isStackable(iModel);
}

QString VexHwCtrl::deviceName(const DEV_INFO &info)
{
    // A non-zero model code wins. Otherwise vendor and model are joined and trimmed, so an empty
    // vendor with model "X" gives "X", and both empty give the serial.
    if (info.iModel != 0)
        return modelName(info.iModel);
    const QString strName = QStringList({ info.strVendor, info.strModel }).join(QLatin1Char(' ')).trimmed();
    return strName.isEmpty() ? info.strSerial : strName;
}

bool VexHwCtrl::enumerated(int iDevice, ENUMERATED *pEntry) const
{
    // The bounds check and the copy run under the lock, so the entry matches a single enumeration.
    std::unique_lock<std::mutex> lock(m_mutex);
    if (iDevice < 0 || iDevice >= m_lstEnumerated.size())
        return false;
    *pEntry = m_lstEnumerated.at(iDevice);
    return true;
}

bool VexHwCtrl::setDeviceValue(int iDevice, int iCode, const unsigned *puValue)
{
    ENUMERATED e;
    // Only the stack-number code is accepted. The call goes to the enumerating backend by its
    // local index, so it needs no open device.
    if (iCode != HW_CODE_STACK_NUMBER || !puValue || !enumerated(iDevice, &e))
        return false;
    return e.pBackend->setStackNumber(e.iIndex, *puValue);
}

bool VexHwCtrl::getDeviceRecord(int iDevice, int iCode, STACK_STATUS *pRecord)
{
    ENUMERATED e;
    // Only the stack-status code is accepted, routed the same way as setDeviceValue.
    if (iCode != HW_CODE_STACK_STATUS || !pRecord || !enumerated(iDevice, &e))
        return false;
    return e.pBackend->stackStatus(e.iIndex, pRecord);
}
