/*
 * Simulates a set of instruments behind the backend interface, with devices and options read from
 * the current simulated setup. A session runs enumerate, then open by serial, then applyParam,
 * which builds one packing form per recorded-channel list and one calibration per channel;
 * startAcquisition then copies these into a run. Blocks appear either paced by the clock at the
 * sample rate or unpaced up to a byte budget. pollStatus and waitForBlocks report how many blocks
 * are ready, and fetchBlock packs the next one into buffers that a single WAVE_DATA record points
 * to. Shared state sits under m_mutex, and every path that touches the run's buffers takes
 * m_fetchMutex first.
 */
#include "core/instrument/VexHwSimLibrary.h"

#include "core/instrument/VexModels.h"
#include "core/logfile/FrameFormat.h"
#include "core/params/CtrlPanelParam.h"

#include <algorithm>
#include <chrono>

namespace {

const char *const DEMO_SERIAL = "Demo 1";
constexpr int DEMO_MODEL = 554;
constexpr qint64 MEMORY_SIZE_BITS = Q_INT64_C(2147483648); // 256 MiB per device
constexpr qint64 CALIBRATION_OK = 0x1001;
constexpr qint64 POLL_WAIT_US = 2000; // the most pollStatus waits for a block

// A single-device setup used by enumerateDemo, and by open when the demo serial is requested but
// absent from the setup.
SIM_DEVICE demoDevice()
{
    SIM_DEVICE demo;
    demo.iModel = DEMO_MODEL;
    demo.strSerial = QLatin1String(DEMO_SERIAL);
    demo.iChannels = VexHwSim::DEMO_CHANNELS;
    return demo;
}

// 1-2-5 steps from llFirst up to and including llLast.
QList<qint64> sequence125(qint64 llFirst, qint64 llLast)
{
    QList<qint64> lst;
    // llFirst must be positive, or the decade never grows; sequence125(1000, 5000) yields 1000,
    // 2000, 5000, then the decade 10000 exceeds llLast and ends the loop.
    for (qint64 llDecade = llFirst; llDecade <= llLast; llDecade *= 10) {
        for (qint64 llStep : { 1, 2, 5 }) {
            if (llDecade * llStep <= llLast)
                lst.append(llDecade * llStep);
        }
    }
    return lst;
}

} // namespace

VexHwSimLibrary::VexHwSimLibrary(const QString &strAppDir)
    : m_strAppDir(strAppDir)
{
}

QString VexHwSimLibrary::id() const
{
    return QStringLiteral("sim");
}

void VexHwSimLibrary::setHostQuery(HostQueryFn fn)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    m_fnHostQuery = fn;
}

QList<DEV_INFO> VexHwSimLibrary::describe(const QList<SIM_DEVICE> &lstDevices) const
{
    QList<DEV_INFO> lst;
    for (int i = 0; i < lstDevices.size(); ++i) {
        DEV_INFO info;
        // The value is just the list position offset by 0x100, so the third device gets 0x102.
        info.iValue = 0x100 + i;
        info.iModel = lstDevices[i].iModel;
        info.strSerial = lstDevices[i].strSerial;
        info.strVendor = QStringLiteral("Norvane");
        info.strModel = VexModels::name(info.iModel);
        info.iChannels = lstDevices[i].iChannels;
        info.fStackable = VexModels::isStackable(info.iModel);
        lst.append(info);
    }
    return lst;
}

QList<DEV_INFO> VexHwSimLibrary::enumerate()
{
    // The setup is read before locking; each enumeration resets every stack number to none, so
    // numbering from an earlier enumeration never carries over.
    const QList<SIM_DEVICE> lstDevices = VexHwSim::currentSetup(m_strAppDir).lstDevices;
    std::unique_lock<std::mutex> lock(m_mutex);
    m_lstEnumerated = lstDevices;
    // These vectors stay the same length as m_lstEnumerated, because setStackNumber and
    // stackStatus index all three by the same position.
    m_stackNumber.fill(STACK_NUMBER_NONE, lstDevices.size());
    m_stackSinceUs.fill(0, lstDevices.size());
    return describe(m_lstEnumerated);
}

QList<DEV_INFO> VexHwSimLibrary::enumerateDemo()
{
    return describe({ demoDevice() });
}

bool VexHwSimLibrary::open(const QStringList &slSerials)
{
    const QList<SIM_DEVICE> lstPresent = VexHwSim::currentSetup(m_strAppDir).lstDevices;
    QList<SIM_DEVICE> lstOpen;
    for (const QString &strSerial : slSerials) {
        auto fnSame = [&](const SIM_DEVICE &d) { return d.strSerial == strSerial; };
        // A serial that appears twice in slSerials makes the whole open fail.
        if (std::any_of(lstOpen.cbegin(), lstOpen.cend(), fnSame))
            return false;
        auto it = std::find_if(lstPresent.cbegin(), lstPresent.cend(), fnSame);
        if (it != lstPresent.cend()) {
            lstOpen.append(*it);
        } else if (strSerial == QLatin1String(DEMO_SERIAL)) {
            lstOpen.append(demoDevice());
        } else {
            return false;
        }
    }
    // An empty request is refused and leaves the current open set as it was.
    if (lstOpen.isEmpty())
        return false;

    // Called before taking m_mutex, because close takes m_fetchMutex and then m_mutex itself; any
    // previous run ends here.
    close();
    std::unique_lock<std::mutex> lock(m_mutex);
    m_lstOpen = lstOpen;
    // A new open set needs a new applyParam before startAcquisition will run.
    m_fApplied = false;
    return true;
}

int VexHwSimLibrary::deviceCount() const
{
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_lstOpen.size();
}

int VexHwSimLibrary::channelCount() const
{
    std::unique_lock<std::mutex> lock(m_mutex);
    int n = 0;
    for (const SIM_DEVICE &d : m_lstOpen)
        n += d.iChannels;
    // The sum over opened devices is capped at PARAM_MAX_CHANNELS.
    return qMin(n, int(PARAM_MAX_CHANNELS));
}

bool VexHwSimLibrary::deviceValue(int iDevice, int iKey, qint64 *pllValue) const
{
    std::unique_lock<std::mutex> lock(m_mutex);
    // A null pointer or an out-of-range device returns false without writing anything.
    if (!pllValue || iDevice < 0 || iDevice >= m_lstOpen.size())
        return false;
    const SIM_DEVICE &d = m_lstOpen.at(iDevice);
    switch (iKey) {
    case HW_KEY_MEMORY_SIZE:
        *pllValue = MEMORY_SIZE_BITS;
        return true;
    case HW_KEY_CALIBRATION:
        *pllValue = d.fCorruptCalibration ? HW_CALIBRATION_CORRUPTED : CALIBRATION_OK;
        return true;
    case HW_KEY_LOG_HEADER:
        *pllValue = d.llLogHeaderValue;
        return true;
    case HW_KEY_CHANNEL_COUNT:
        *pllValue = d.iChannels;
        return true;
    default:
        return false;
    }
}

QList<ACQ_MODE> VexHwSimLibrary::acqModeTable() const
{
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
    // Every row shares the same display-rate cap and carries no flags.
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

QList<qint64> VexHwSimLibrary::timebaseTable() const
{
    return sequence125(1000, Q_INT64_C(1000000000000000)); // 1 ns to 1000 s
}

QList<qint64> VexHwSimLibrary::recordLengthTable() const
{
    // Record lengths run 1000, 2000, 5000 up to 500000000 samples.
    return sequence125(1000, 500000000);
}

QList<qint64> VexHwSimLibrary::voltDivTable() const
{
    return sequence125(1000, 10000000); // 1 mV to 10 V
}

QList<qint64> VexHwSimLibrary::offsetLimitTable() const
{
    QList<qint64> lst;
    for (qint64 llScale : voltDivTable()) {
        // Each scale contributes four values: the scale, plus and minus its offset limit, and ten
        // times the scale. For example, 50000 gives limit 1000000, 200000 gives 10000000, and
        // 1000000 gives 100000000.
        const qint64 llLimit = llScale < 100000 ? 1000000 : llScale < 1000000 ? 10000000 : 100000000;
        lst << llScale << llLimit << -llLimit << llScale * 10;
    }
    return lst;
}

bool VexHwSimLibrary::skipDrainOnStop() const
{
    // The setup is read again on every call, so a changed setup takes effect without reopening.
    return VexHwSim::currentSetup(m_strAppDir).fSkipDrainOnStop;
}

bool VexHwSimLibrary::applyParam(const CtrlPanelParam &param)
{
    // Checked before locking, so a rejected call leaves the previously applied settings untouched.
    if (!VexHwSimModel::isValidBits(param.iAdcBits) || param.llSampleRate <= 0)
        return false;
    std::unique_lock<std::mutex> lock(m_mutex);
    if (m_lstOpen.isEmpty())
        return false;
    // Recorded channels live on the opened devices only, at most four on each.
    QList<int> lstDeviceChannels;
    int iChannels = 0;
    for (const SIM_DEVICE &d : m_lstOpen) {
        // Later devices receive only what remains under PARAM_MAX_CHANNELS, and zero once the cap
        // is reached; a negative count also becomes zero.
        const int n = qBound(0, d.iChannels, int(PARAM_MAX_CHANNELS) - iChannels);
        lstDeviceChannels.append(n);
        iChannels += n;
    }
    // Forms are rebuilt from scratch, one for each channel list that recordedChannels returns.
    m_formsApplied.clear();
    for (const QList<int> &lstRec : FrameFormat::recordedChannels(param, lstDeviceChannels))
        m_formsApplied.append(VexHwSimModel::form(param, lstRec));

    m_lstCalApplied.clear();
    // Calibration covers every available channel, recorded or not, indexed by its stack channel
    // number.
    for (int c = 0; c < iChannels; ++c)
        m_lstCalApplied.append(VexHwSimModel::channelCal(param, c));
    m_fApplied = true;
    return true;
}

bool VexHwSimLibrary::startAcquisition()
{
    const SIM_SETUP setup = VexHwSim::currentSetup(m_strAppDir);
    // Lock order is m_fetchMutex, then m_mutex, the same as in close and fetchBlock, so buffers
    // are never replaced while a block is being packed.
    std::lock_guard<std::mutex> fetchLock(m_fetchMutex);
    std::unique_lock<std::mutex> lock(m_mutex);
    // A run needs opened devices and an applyParam since the last open.
    if (m_lstOpen.isEmpty() || !m_fApplied)
        return false;

    m_formsRun = m_formsApplied;
    // Every form is built from the same parameters, so the first one's rate applies to all of
    // them.
    m_llSampleRate = m_formsRun.first().llSampleRate;
    m_llBlockSamples = VexHwSimModel::samplesPerBlock(m_llSampleRate);
    m_llBlockBytes = 0;
    m_tables.clear();
    m_baBlocks.clear();
    for (const SIM_FORM &form : m_formsRun) {
        QVector<QVector<qint32>> tables;
        for (int iChannel : form.lstChannels)
            tables.append(VexHwSimModel::sineTable(iChannel, form.iBits));
        m_tables.append(tables);
        // Each buffer starts zeroed, sized for one block of that form.
        m_baBlocks.append(QByteArray(int(VexHwSimModel::blockBytes(form)), '\0'));
        m_llBlockBytes += m_baBlocks.last().size();
    }

    // Every block of a run shares one record: one buffer per device, the
    // stack's channels in stack order.
    m_wave = WAVE_DATA();
    m_wave.uFlags = WAVE_FLAG_ROLL;
    m_wave.iRecordLength = m_llBlockSamples;
    m_wave.iSampleRate = m_llSampleRate;
    m_wave.iAuxRate = m_llSampleRate;
    // The span is the block duration in picoseconds, at least 1: 10000 samples at 1000000 S/s
    // gives 10000000000.
    m_wave.iRecordSpan = qMax<qint64>(1, qint64(m_llBlockSamples * (1e12 / double(m_llSampleRate))));
    bool fUniform = true;
    for (const SIM_DEVICE &d : m_lstOpen)
        fUniform = fUniform && d.iChannels == m_lstOpen.first().iChannels;
    // With one device, this is every calibrated channel; with devices of equal size, their common
    // count; with mixed sizes, 0.
    m_wave.iChannelsPerDevice = m_lstOpen.size() == 1 ? m_lstCalApplied.size()
        : fUniform                                    ? m_lstOpen.first().iChannels
                                                      : 0;
    for (int c = 0; c < m_lstCalApplied.size(); ++c) {
        int iType = 0;
        // A channel takes the type code of the form that records it; a channel no form records
        // keeps 0.
        for (const SIM_FORM &form : m_formsRun) {
            if (form.lstChannels.contains(c))
                iType = form.iTypeCode;
        }
        m_wave.listChannelCal.append(m_lstCalApplied[c]);
        m_wave.listChannelType.append(iType);
        m_wave.listChannelAux.append(0);
    }
    // The record points into m_baBlocks, and these pointers stay valid only until the next
    // startAcquisition rebuilds the buffers.
    for (QByteArray &ba : m_baBlocks) {
        m_wave.listDataPtr.append(reinterpret_cast<quint8 *>(ba.data()));
        m_wave.listDataLen.append(ba.size());
    }

    m_fUnpaced = setup.fUnpaced;
    m_llBlockLimit = NO_LIMIT;
    if (m_fUnpaced && setup.llByteBudget > 0)
        m_llBlockLimit = m_llBlockBytes > 0 ? (setup.llByteBudget + m_llBlockBytes - 1) / m_llBlockBytes : 1;
    // Paced production is measured from this instant.
    m_llStartUs = VexHwSim::clockMicroseconds();
    m_llProduced = 0;
    m_llFetched = 0;
    m_fStarted = true;
    m_fRunning = true;
    m_fDeviceStopped = false;
    return true;
}

void VexHwSimLibrary::updateLocked(qint64 llNowUs)
{
    // After a stop the counts are frozen, so blocks already produced remain fetchable.
    if (!m_fRunning)
        return;
    qint64 llProduced;
    if (m_fUnpaced) {
        // Unpaced runs stay MAX_READY_BLOCKS ahead of the reader, but never pass the block limit;
        // the device stops itself once every allowed block has been fetched.
        llProduced = qMin(m_llBlockLimit, m_llFetched + VexHwSim::MAX_READY_BLOCKS);
        if (m_llFetched >= m_llBlockLimit) {
            m_fRunning = false;
            m_fDeviceStopped = true;
        }
    } else {
        // Elapsed microseconds times the rate, divided by one million, gives the samples so far;
        // 128-bit arithmetic keeps the product from overflowing. For example, 25000 us at 1000000
        // S/s is 25000 samples, which is 2 blocks of 10000.
        const __int128 samples = __int128(qMax<qint64>(0, llNowUs - m_llStartUs)) * m_llSampleRate / 1000000;
        llProduced = qint64(samples / m_llBlockSamples);
        if (llProduced - m_llFetched >= VexHwSim::MAX_READY_BLOCKS) {
            // The host fell a whole device buffer behind: stop rather than overwrite.
            llProduced = m_llFetched + VexHwSim::MAX_READY_BLOCKS;
            m_fRunning = false;
            m_fDeviceStopped = true;
        }
    }
    // The produced count never decreases.
    m_llProduced = qMax(m_llProduced, llProduced);
}

qint64 VexHwSimLibrary::usUntilNextBlockLocked(qint64 llNowUs) const
{
    if (m_fUnpaced)
        return 0;
    // The next block is due at (m_llProduced + 1) block lengths, rounded up to whole microseconds.
    // With 2 blocks produced, 10000 samples per block and 1000000 S/s, it is due 30000 us after
    // the start.
    const __int128 samples = __int128(m_llProduced + 1) * m_llBlockSamples;
    const qint64 llDueUs = qint64((samples * 1000000 + m_llSampleRate - 1) / m_llSampleRate);
    return qMax<qint64>(0, m_llStartUs + llDueUs - llNowUs);
}

quint32 VexHwSimLibrary::statusLocked() const
{
    // The ready count is capped to the mask's range, and the stopped bit is added only when the
    // device stopped itself.
    const quint32 uReady = quint32(qMin<qint64>(readyLocked(), HW_STATUS_BLOCKS_MASK));
    return uReady | (m_fDeviceStopped ? HW_STATUS_STOPPED : 0u);
}

quint32 VexHwSimLibrary::pollStatus()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    updateLocked(VexHwSim::clockMicroseconds());
    // Returns at once if a block is ready, the device stopped itself, or a started run has ended.
    if (readyLocked() > 0 || m_fDeviceStopped || (m_fStarted && !m_fRunning))
        return statusLocked();

    // Nothing ready: wait a little instead of letting the reader spin.
    qint64 llWaitUs = POLL_WAIT_US;
    if (m_fRunning)
        llWaitUs = qBound<qint64>(1, usUntilNextBlockLocked(VexHwSim::clockMicroseconds()), POLL_WAIT_US);
    m_wake.wait_for(lock, std::chrono::microseconds(llWaitUs));
    // Recounted after waking, whether from the timeout or from a notify by stopAcquisition or
    // close.
    updateLocked(VexHwSim::clockMicroseconds());
    return statusLocked();
}

quint32 VexHwSimLibrary::waitForBlocks(int iTimeoutMs)
{
    // The timeout runs on the real clock, the blocks on the simulation's.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(qMax(0, iTimeoutMs));
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        const qint64 llNowUs = VexHwSim::clockMicroseconds();
        updateLocked(llNowUs);
        // The same early-return conditions as pollStatus.
        if (readyLocked() > 0 || m_fDeviceStopped || (m_fStarted && !m_fRunning))
            return statusLocked();
        const auto now = std::chrono::steady_clock::now();
        // At the deadline the status is returned even if no block is ready.
        if (now >= deadline)
            return statusLocked();
        // Asleep until the next block is due; stopAcquisition wakes it early.
        const auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - now);
        // The upper bound is kept at least 1 so that qBound stays well ordered; the loop rechecks
        // after every wake, early or spurious.
        const qint64 llWaitUs
            = qBound<qint64>(1, usUntilNextBlockLocked(llNowUs), qMax<qint64>(1, left.count()));
        m_wake.wait_for(lock, std::chrono::microseconds(llWaitUs));
    }
}

WAVE_DATA *VexHwSimLibrary::fetchBlock()
{
    // m_fetchMutex is held across packing, while m_mutex is held only to claim an index, so status
    // calls are not blocked while a block is being packed.
    std::lock_guard<std::mutex> fetchLock(m_fetchMutex);
    qint64 llBlock;
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        updateLocked(VexHwSim::clockMicroseconds());
        // Returns nullptr before startAcquisition, after close, or when nothing is ready.
        if (!m_fStarted || readyLocked() <= 0)
            return nullptr;
        llBlock = m_llFetched++;
    }
    // The absolute first sample keeps the signal continuous across blocks: block 3 of 10000
    // samples starts at 30000.
    const qint64 llFirst = llBlock * m_llBlockSamples;
    const qint64 llCpuStart = VexHwSim::threadCpuNanoseconds();
    for (int d = 0; d < m_formsRun.size(); ++d) {
        VexHwSimModel::pack(m_formsRun[d], m_tables[d], llFirst, m_llBlockSamples,
            reinterpret_cast<uchar *>(m_baBlocks[d].data()));
    }
    // Only the CPU time spent packing is reported.
    VexHwSim::addProducerCpu(VexHwSim::threadCpuNanoseconds() - llCpuStart);
    // The same record is returned every time; the next fetch overwrites its buffers.
    return &m_wave;
}

void VexHwSimLibrary::stopAcquisition()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    if (m_fRunning) {
        // Blocks already complete at the moment of stopping are counted first so they can still be
        // fetched; m_fDeviceStopped is left as it was.
        updateLocked(VexHwSim::clockMicroseconds());
        m_fRunning = false;
    }
    // Wakes pollStatus and waitForBlocks so they return without waiting out their timeouts.
    m_wake.notify_all();
}

void VexHwSimLibrary::close()
{
    // Enumeration and stack numbers survive close; only the open set, applied settings and run
    // state are reset.
    std::lock_guard<std::mutex> fetchLock(m_fetchMutex);
    std::unique_lock<std::mutex> lock(m_mutex);
    m_fRunning = false;
    m_fStarted = false;
    m_fDeviceStopped = false;
    m_llProduced = m_llFetched = 0;
    m_lstOpen.clear();
    m_fApplied = false;
    m_wake.notify_all();
}

bool VexHwSimLibrary::setStackNumber(int iDevice, quint32 uNumber)
{
    // The clock is read before taking the lock.
    const qint64 llNowUs = VexHwSim::clockMicroseconds();
    std::unique_lock<std::mutex> lock(m_mutex);
    // Only enumerated devices of a stackable model accept a number.
    if (iDevice < 0 || iDevice >= m_lstEnumerated.size()
        || !VexModels::isStackable(m_lstEnumerated.at(iDevice).iModel))
        return false;
    // The detection timer restarts only when the number changes, so setting the same number again
    // keeps the delay running.
    if (m_stackNumber[iDevice] != uNumber)
        m_stackSinceUs[iDevice] = llNowUs;
    m_stackNumber[iDevice] = uNumber;
    return true;
}

// Called from stackStatus with m_mutex already held, so it does not lock; an empty serial means no
// upstream device, and the first matching serial wins.
quint32 VexHwSimLibrary::upstreamNumber(const QString &strSerial) const
{
    if (strSerial.isEmpty())
        return STACK_NUMBER_NONE;
    for (int i = 0; i < m_lstEnumerated.size(); ++i) {
        if (m_lstEnumerated[i].strSerial == strSerial)
            return m_stackNumber[i];
    }
    return STACK_NUMBER_NONE;
}

bool VexHwSimLibrary::stackStatus(int iDevice, STACK_STATUS *pRecord) const
{
    const qint64 llNowUs = VexHwSim::clockMicroseconds();
    std::unique_lock<std::mutex> lock(m_mutex);
    if (!pRecord || iDevice < 0 || iDevice >= m_lstEnumerated.size()
        || !VexModels::isStackable(m_lstEnumerated.at(iDevice).iModel))
        return false;
    *pRecord = STACK_STATUS();
    const SIM_DEVICE &d = m_lstEnumerated.at(iDevice);
    // A device counts as detected once it has a number and its detect delay has passed since that
    // number last changed; 500 ms means 500000 us.
    const bool fDetected = m_stackNumber[iDevice] != STACK_NUMBER_NONE
        && llNowUs - m_stackSinceUs[iDevice] >= qint64(d.iDetectDelayMs) * 1000;
    if (!fDetected)
        return true;
    pRecord->uDetected = 1u;
    const quint32 uRef = upstreamNumber(d.strRefFrom);
    const quint32 uTrig = upstreamNumber(d.strTrigFrom);
    // An input reports the upstream device's number plus the marker, and only when that upstream
    // device has a number.
    if (uRef != STACK_NUMBER_NONE)
        pRecord->uRefIn = uRef + STACK_REF_MARKER;
    if (uTrig != STACK_NUMBER_NONE)
        pRecord->uTrigIn = uTrig + STACK_TRIG_MARKER;
    return true;
}
