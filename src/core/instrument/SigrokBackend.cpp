/*
 * Drives one libsigrok instrument at a time as an instrument backend. enumerate scans the USB
 * drivers without options, then the configured and claimed connection strings with their options,
 * and keeps FOUND records whose serial strings open looks up. open opens the device and applies
 * its non-scan options. applyParam stores settings that startAcquisition turns into channels,
 * coupling, rate and ranges before it starts a session on a thread of its own. That thread's
 * packet callback pushes analog samples into a SigrokBlockQueue, which pollStatus, waitForBlocks
 * and fetchBlock drain. Impl::mtx guards the backend's state, and libraryMutex serialises calls
 * into the process-wide library context.
 */
#include "core/instrument/SigrokBackend.h"

#include "core/instrument/SigrokBlockQueue.h"
#include "core/instrument/SigrokDeviceAddress.h"
#include "core/logfile/FrameFormat.h"
#include "core/params/CtrlPanelParam.h"
#include "core/params/ValueFormat.h"

#include <libsigrok/libsigrok.h>

#include <QSet>
#include <QtDebug>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <thread>
#include <vector>

#include <pthread.h>

namespace {

// analogChannels stops collecting at this many, so a device never reports more analog channels
// than this.
constexpr int MAX_CHANNELS = 16;
constexpr qint64 CALIBRATION_OK = 0x1001;
// What the host queue holds at most: its blocks at the largest block size, 16 bits a sample.
constexpr qint64 QUEUE_BITS = qint64(SigrokBlockQueue::DEFAULT_MAX_BLOCKS) * (1 << 20) * 16;
// Divisions assumed across the screen when the device reports no SR_CONF_NUM_VDIV, and always for
// the window built from the settings.
constexpr double DEFAULT_DIVISIONS = 10.0;
// This driver is skipped in the option-less scan and is scanned only when fDemo asks for it.
const char *const DEMO_DRIVER = "demo";

// Process-wide counters summed over every SigrokBackend: session-thread CPU time spent inside the
// library, CPU time spent converting packets, and frames the queues received.
std::atomic<qint64> g_llLibraryCpu { 0 };
std::atomic<qint64> g_llConversionCpu { 0 };
std::atomic<qint64> g_llFramesReceived { 0 };

// CPU time of the calling thread in nanoseconds; for example, 2 s and 5 ns gives 2000000005.
qint64 threadCpuNs()
{
    timespec ts {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return qint64(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// libsigrok's drivers are process-wide, so is its context; every call into
// the library outside a running session's own thread holds this lock.
std::mutex &libraryMutex()
{
    static std::mutex mtx;
    return mtx;
}

// Anything less severe than a warning is dropped. The rest is formatted into 512 bytes, with
// longer text truncated, and passed to qWarning.
int forwardLog(void *, int iLevel, const char *pszFormat, va_list args)
{
    if (iLevel > SR_LOG_WARN)
        return SR_OK;
    char sz[512];
    std::vsnprintf(sz, sizeof sz, pszFormat, args);
    qWarning("libsigrok: %s", sz);
    return SR_OK;
}

// Call with libraryMutex held.
sr_context *libraryContext()
{
    // Created on the first successful call and kept for the process. A failed sr_init leaves it
    // null, so the next call tries again.
    static sr_context *s_pContext = nullptr;
    if (!s_pContext) {
        sr_log_callback_set(forwardLog, nullptr);
        sr_log_loglevel_set(SR_LOG_WARN);
        if (sr_init(&s_pContext) != SR_OK)
            s_pContext = nullptr;
    }
    return s_pContext;
}

sr_dev_driver *findDriver(sr_context *pContext, const QString &strName)
{
    sr_dev_driver **ppDrivers = sr_driver_list(pContext);
    for (int i = 0; ppDrivers && ppDrivers[i]; ++i) {
        // The driver name must match exactly. The result is null when the library lists no drivers
        // or none matches.
        if (strName == QLatin1String(ppDrivers[i]->name))
            return ppDrivers[i];
    }
    return nullptr;
}

QString text(const char *psz)
{
    // Null strings from the library become an empty QString; other strings lose surrounding
    // whitespace.
    return psz ? QString::fromUtf8(psz).trimmed() : QString();
}

QList<sr_channel *> analogChannels(const sr_dev_inst *pSdi)
{
    QList<sr_channel *> lst;
    // Only analog channels are kept, in the device's order, capped at MAX_CHANNELS.
    for (GSList *l = sr_dev_inst_channels_get(pSdi); l && lst.size() < MAX_CHANNELS; l = l->next) {
        auto *pChannel = static_cast<sr_channel *>(l->data);
        if (pChannel->type == SR_CHANNEL_ANALOG)
            lst.append(pChannel);
    }
    return lst;
}

bool hasKey(GArray *pKeys, uint32_t uKey)
{
    for (guint i = 0; pKeys && i < pKeys->len; ++i) {
        // Driver key lists carry the GET, SET and LIST capability bits alongside the key, so these
        // are masked off before comparing.
        if ((g_array_index(pKeys, uint32_t, i) & ~uint32_t(SR_CONF_GET | SR_CONF_SET | SR_CONF_LIST)) == uKey)
            return true;
    }
    return false;
}

bool isScanOption(sr_dev_driver *pDriver, uint32_t uKey)
{
    // The caller owns the returned list, so it is freed here once it has been searched.
    GArray *pKeys = sr_driver_scan_options_list(pDriver);
    const bool f = hasKey(pKeys, uKey);
    if (pKeys)
        g_array_free(pKeys, TRUE);
    return f;
}

// A floating variant for a configuration key given as text, or nullptr.
GVariant *variantFor(const sr_key_info *pInfo, const QString &strValue)
{
    // The UTF-8 buffer must outlive the parse calls below, which read its data.
    const QByteArray ba = strValue.toUtf8();
    uint64_t p = 0, q = 0;
    switch (pInfo->datatype) {
    case SR_T_UINT64: {
        uint64_t u = 0;
        // Text that sr_parse_sizestring rejects yields null, and the option is then skipped or
        // refused.
        return sr_parse_sizestring(ba.constData(), &u) == SR_OK ? g_variant_new_uint64(u) : nullptr;
    }
    case SR_T_INT32: {
        bool fOk = false;
        const int i = strValue.toInt(&fOk);
        return fOk ? g_variant_new_int32(i) : nullptr;
    }
    case SR_T_STRING:
        return g_variant_new_string(ba.constData());
    case SR_T_BOOL:
        // No parse failure is checked here; the boolean result is used as it comes.
        return g_variant_new_boolean(sr_parse_boolstring(ba.constData()));
    case SR_T_FLOAT: {
        bool fOk = false;
        const double db = strValue.toDouble(&fOk);
        return fOk ? g_variant_new_double(db) : nullptr;
    }
    case SR_T_RATIONAL_PERIOD:
        // Periods and voltages become a (tt) pair of numerator and denominator.
        return sr_parse_period(ba.constData(), &p, &q) == SR_OK ? g_variant_new("(tt)", p, q) : nullptr;
    case SR_T_RATIONAL_VOLT:
        return sr_parse_voltage(ba.constData(), &p, &q) == SR_OK ? g_variant_new("(tt)", p, q) : nullptr;
    // Other datatypes cannot be given as text. scanConfigs then skips the option and
    // applyDeviceOptions refuses it.
    default:
        return nullptr;
    }
}

// The address's options that are (or are not) scan options of its driver,
// as a list of sr_config for sr_driver_scan; free with freeConfigs.
GSList *scanConfigs(sr_dev_driver *pDriver, const SigrokDeviceAddress &address)
{
    GSList *pList = nullptr;
    for (const auto &option : address.lstOptions) {
        const sr_key_info *pInfo = sr_key_info_name_get(SR_KEY_CONFIG, option.first.toUtf8().constData());
        // Unknown names and options that are not scan options are left out here;
        // applyDeviceOptions deals with them after the device is opened.
        if (!pInfo || !isScanOption(pDriver, pInfo->key))
            continue;
        GVariant *pValue = variantFor(pInfo, option.second);
        if (!pValue)
            continue;
        auto *pConfig = g_new0(sr_config, 1);
        pConfig->key = pInfo->key;
        // ref_sink takes over the floating reference, so the unref in freeConfigs releases it.
        pConfig->data = g_variant_ref_sink(pValue);
        pList = g_slist_append(pList, pConfig);
    }
    return pList;
}

void freeConfigs(GSList *pList)
{
    for (GSList *l = pList; l; l = l->next) {
        auto *pConfig = static_cast<sr_config *>(l->data);
        g_variant_unref(pConfig->data);
        g_free(pConfig);
    }
    g_slist_free(pList);
}

// 1-2-5 steps from llFirst up to and including llLast.
QList<qint64> steps125(qint64 llFirst, qint64 llLast)
{
    QList<qint64> lst;
    // Decades are llFirst times powers of ten, and each contributes its 1, 2 and 5 multiples
    // within the bounds. For example, steps125(1000, 10000) gives 1000, 2000, 5000, 10000.
    for (qint64 llDecade = qMax<qint64>(1, llFirst); llDecade <= llLast; llDecade *= 10) {
        for (qint64 llStep : { 1, 2, 5 }) {
            if (llDecade * llStep >= llFirst && llDecade * llStep <= llLast)
                lst.append(llDecade * llStep);
        }
    }
    return lst;
}

QString rateText(qint64 llRate)
{
    return FormatSampleRate(double(llRate), 3, 4, -1, 1.0);
}

bool isPlainFloat(const sr_analog_encoding *pEnc)
{
    const bool fHostBig = Q_BYTE_ORDER == Q_BIG_ENDIAN;
    // Host-order 32-bit floats with a scale of p/q = 1 and zero offset can be pushed straight from
    // the packet; anything else goes through sr_analog_to_float.
    return pEnc->is_float && pEnc->unitsize == sizeof(float) && bool(pEnc->is_bigendian) == fHostBig
        && pEnc->scale.p == qint64(pEnc->scale.q) && pEnc->offset.p == 0;
}

// One instrument an enumeration found.
struct FOUND
{
    DEV_INFO info;
    QString strVendor;
    QString strModel;
    QString strConnection;
    int iChannels = 0;
    sr_dev_driver *pDriver = nullptr;
    // Owned by the library. A later scan clears its driver's instances unless that driver belongs
    // to the open device, which is why lstFound is rebuilt on every scan.
    sr_dev_inst *pSdi = nullptr;
    SigrokDeviceAddress address; // driver and options it was found with
};

} // namespace

// Private state of a SigrokBackend. The polling calls and the session thread use the queue without
// mtx, and the start handshake has its own startMutex.
struct SigrokBackend::Impl
{
    mutable std::mutex mtx;
    QStringList slConnections;
    bool fDemo = false;
    QStringList slClaimed; // connections given to open
    // Result of the last scan. Positions in this list feed DEV_INFO::iValue, and open looks
    // entries up by their serial strings.
    QList<FOUND> lstFound;

    bool fOpen = false;
    // A copy of the opened FOUND entry, so a rescan can put it back in lstFound while the device
    // is open.
    FOUND dev;
    QList<sr_channel *> lstAnalog;
    // Settings from applyParam. They are reset on open and on close, and startAcquisition refuses
    // to run without them.
    std::unique_ptr<CtrlPanelParam> pParam;
    QString strError;

    // The acquisition.
    SigrokBlockQueue queue;
    QList<sr_channel *> lstRecorded; // queue channel k is lstRecorded[k]
    sr_session *pSession = nullptr;
    std::thread thread;
    std::mutex startMutex;
    std::condition_variable startWake;
    int iStartResult = 1; // 1 while the session thread is starting
    // Ensures that sr_session_stop is sent at most once per session, whichever of stopAcquisition,
    // endSessionLocked or the session thread gets there first.
    std::atomic<bool> fStopSent { false };
    qint64 llLastCpu = 0; // session thread only

    QList<DEV_INFO> enumerateLocked();
    void addFound(
        GSList *pDevices, sr_dev_driver *pDriver, const SigrokDeviceAddress &address, bool fFromAddress);
    const FOUND *findLocked(const QString &strSerial) const;
    bool applyDeviceOptions(const FOUND &found);
    bool configureLocked();
    // "Vendor Model (serial)" of the opened device, for messages.
    QString deviceName() const;
    SIGROK_RANGE rangeOf(int iChannel);
    sr_channel_group *groupOf(const sr_channel *pChannel) const;
    // The device's settings, asked only where it offers them: libsigrok
    // complains about every other request.
    bool getValue(sr_channel_group *pGroup, uint32_t uKey, GVariant **ppValue) const;
    bool listValues(sr_channel_group *pGroup, uint32_t uKey, GVariant **ppValues) const;
    bool setValue(sr_channel_group *pGroup, uint32_t uKey, GVariant *pValue) const;
    void endSessionLocked();
    void closeLocked();

    void sessionMain();
    void onPacket(const sr_datafeed_packet *pPacket);
    void stopSession();
    static void packetCallback(const sr_dev_inst *, const sr_datafeed_packet *pPacket, void *pData)
    {
        // pData is the Impl that startAcquisition registered with the session; this runs on the
        // session thread.
        static_cast<Impl *>(pData)->onPacket(pPacket);
    }
};

SigrokBackend::SigrokBackend()
    : d(new Impl)
{
}

SigrokBackend::~SigrokBackend()
{
    // Ends any session thread and closes the device while Impl still exists.
    close();
}

QString SigrokBackend::id() const
{
    return QLatin1String(ID);
}

void SigrokBackend::setOptions(const QVariantMap &mapOptions)
{
    std::lock_guard<std::mutex> lock(d->mtx);
    d->slConnections = mapOptions.value(QLatin1String(HW_OPTION_SIGROK_CONNECTIONS)).toStringList();
    d->fDemo = mapOptions.value(QLatin1String(HW_OPTION_SIGROK_DEMO)).toBool();
}

QList<DEV_INFO> SigrokBackend::enumerate()
{
    std::lock_guard<std::mutex> lock(d->mtx);
    return d->enumerateLocked();
}

QList<DEV_INFO> SigrokBackend::Impl::enumerateLocked()
{
    QList<DEV_INFO> lst;
    // A running session keeps the list it was started from: a scan would
    // compete with its transfers.
    if (thread.joinable()) {
        for (const FOUND &f : qAsConst(lstFound))
            lst.append(f.info);
        return lst;
    }
    // Driver setup and scans go through the shared context, so the library lock is held until the
    // list is built.
    std::lock_guard<std::mutex> lib(libraryMutex());
    sr_context *pContext = libraryContext();
    if (!pContext)
        return lst;

    // A new scan replaces a driver's instances; the open device's driver keeps them.
    QSet<sr_dev_driver *> setReady;
    // Runs at most once per driver per scan, so a driver reached by several addresses keeps the
    // devices its earlier scans found. A false result skips the driver.
    auto fnPrepare = [&](sr_dev_driver *pDriver) {
        if (fOpen && pDriver == dev.pDriver)
            return false;
        if (!setReady.contains(pDriver)) {
            if (sr_driver_init(pContext, pDriver) != SR_OK)
                return false;
            sr_dev_clear(pDriver);
            setReady.insert(pDriver);
        }
        return true;
    };

    lstFound.clear();
    // Put back with its old DEV_INFO. fnPrepare skips its driver, so the device is not scanned
    // again.
    if (fOpen)
        lstFound.append(dev);
    // USB instruments are found without options.
    sr_dev_driver **ppDrivers = sr_driver_list(pContext);
    for (int i = 0; ppDrivers && ppDrivers[i]; ++i) {
        if (qstrcmp(ppDrivers[i]->name, DEMO_DRIVER) == 0 || !fnPrepare(ppDrivers[i]))
            continue;
        addFound(sr_driver_scan(ppDrivers[i], nullptr), ppDrivers[i], SigrokDeviceAddress(), false);
    }
    // Serial and network instruments, and the demo driver when asked for.
    QStringList slAddresses = slConnections + slClaimed;
    if (fDemo)
        slAddresses.prepend(QLatin1String(DEMO_DRIVER));
    // An address that appears among the configured, claimed and demo entries more than once is
    // scanned once.
    slAddresses.removeDuplicates();
    for (const QString &strAddress : qAsConst(slAddresses)) {
        SigrokDeviceAddress address;
        if (!SigrokDeviceAddress::parse(strAddress, &address)) {
            qWarning("libsigrok: \"%s\" is not DRIVER[:key=value...]", qPrintable(strAddress));
            continue;
        }
        sr_dev_driver *pDriver = findDriver(pContext, address.strDriver);
        if (!pDriver) {
            qWarning("libsigrok: no driver \"%s\"", qPrintable(address.strDriver));
            continue;
        }
        if (!fnPrepare(pDriver))
            continue;
        GSList *pOptions = scanConfigs(pDriver, address);
        // addFound frees the list that sr_driver_scan returns; the options are freed here after
        // the scan.
        addFound(sr_driver_scan(pDriver, pOptions), pDriver, address, true);
        freeConfigs(pOptions);
    }
    for (const FOUND &f : qAsConst(lstFound))
        lst.append(f.info);
    return lst;
}

void SigrokBackend::Impl::addFound(
    GSList *pDevices, sr_dev_driver *pDriver, const SigrokDeviceAddress &address, bool fFromAddress)
{
    // Counts the devices listed from this scan. A second device with no serial number found
    // through the same address gets " (2)" after the address text, a third gets " (3)".
    int iIndex = 0;
    for (GSList *l = pDevices; l; l = l->next) {
        auto *pSdi = static_cast<sr_dev_inst *>(l->data);
        const int iChannels = analogChannels(pSdi).size();
        // Devices without an analog channel are not listed.
        if (iChannels == 0)
            continue;
        FOUND f;
        f.pDriver = pDriver;
        f.pSdi = pSdi;
        f.address = address;
        f.address.strDriver = QLatin1String(pDriver->name);
        f.iChannels = iChannels;
        f.strVendor = text(sr_dev_inst_vendor_get(pSdi));
        f.strModel = text(sr_dev_inst_model_get(pSdi));
        const QString strConnId = text(sr_dev_inst_connid_get(pSdi));
        // The address's own conn option names the connection when it has one; otherwise the
        // library's connection id does.
        f.strConnection = fFromAddress && !address.option(QStringLiteral("conn")).isEmpty()
            ? address.option(QStringLiteral("conn"))
            : strConnId;
        const QString strSerial = text(sr_dev_inst_sernum_get(pSdi));
        // Serial strings in order of preference: the device's serial number; the address text,
        // numbered after the first device; or, for a USB find, the driver with its conn id written
        // as an address, which claimsSerial and findLocked can parse back.
        if (!strSerial.isEmpty()) {
            f.info.strSerial = strSerial;
        } else if (fFromAddress) {
            f.info.strSerial
                = address.text() + (iIndex > 0 ? QStringLiteral(" (%1)").arg(iIndex + 1) : QString());
        } else {
            SigrokDeviceAddress usb;
            usb.strDriver = f.address.strDriver;
            if (!strConnId.isEmpty())
                usb.lstOptions.append({ QStringLiteral("conn"), strConnId });
            f.info.strSerial = usb.text();
        }
        // One instrument reached two ways is listed once.
        bool fKnown = false;
        for (const FOUND &g : qAsConst(lstFound)) {
            // A duplicate has the same serial string, or the same driver and an equal non-empty
            // connection id.
            fKnown = fKnown || g.info.strSerial == f.info.strSerial
                || (g.pDriver == pDriver && !strConnId.isEmpty()
                    && text(sr_dev_inst_connid_get(g.pSdi)) == strConnId);
        }
        if (fKnown)
            continue;
        // The entry's position added to 0x200; for example, the third entry gets 0x202.
        f.info.iValue = 0x200 + lstFound.size();
        f.info.iModel = 0;
        f.info.strBackend = QLatin1String(SigrokBackend::ID);
        f.info.strVendor = f.strVendor;
        f.info.strModel = f.strModel;
        f.info.strConnection = f.strConnection;
        f.info.iChannels = iChannels;
        // Never stackable, because open accepts exactly one serial.
        f.info.fStackable = false;
        lstFound.append(f);
        ++iIndex;
    }
    // Only the list cells are freed here; the instances stay with their driver.
    g_slist_free(pDevices);
}

bool SigrokBackend::claimsSerial(const QString &strSerial) const
{
    SigrokDeviceAddress address;
    // Any serial that has the sigrok prefix and parses as an address is claimed, even if no scan
    // has found it yet.
    return SigrokDeviceAddress::hasPrefix(strSerial) && SigrokDeviceAddress::parse(strSerial, &address);
}

const FOUND *SigrokBackend::Impl::findLocked(const QString &strSerial) const
{
    SigrokDeviceAddress address;
    // Compared both as given and as rewritten by address.text(), so an address written differently
    // still matches its entry.
    const QString strNormal = SigrokDeviceAddress::parse(strSerial, &address) ? address.text() : strSerial;
    for (const FOUND &f : lstFound) {
        if (f.info.strSerial == strSerial || f.info.strSerial == strNormal)
            return &f;
    }
    return nullptr;
}

bool SigrokBackend::open(const QStringList &slSerials)
{
    // Never stacked: one instrument at a time.
    if (slSerials.size() != 1)
        return false;
    std::lock_guard<std::mutex> lock(d->mtx);
    const QString &strSerial = slSerials.first();
    // An address not found yet is remembered in slClaimed and scanned for. Closing first ends any
    // session; otherwise enumerateLocked would return the cached list instead of scanning.
    if (!d->findLocked(strSerial) && claimsSerial(strSerial)) {
        d->slClaimed.append(strSerial);
        d->closeLocked();
        d->enumerateLocked();
    }
    const FOUND *pFound = d->findLocked(strSerial);
    if (!pFound)
        return false;
    const FOUND found = *pFound;
    d->closeLocked();
    // Held through opening and setting options, since both call into the library.
    std::lock_guard<std::mutex> lib(libraryMutex());
    if (sr_dev_open(found.pSdi) != SR_OK) {
        d->strError = QStringLiteral("%1 cannot be opened").arg(found.info.strSerial);
        return false;
    }
    if (!d->applyDeviceOptions(found)) {
        // A device whose options cannot be set is closed again, and open fails with the strError
        // that applyDeviceOptions set.
        sr_dev_close(found.pSdi);
        return false;
    }
    d->dev = found;
    d->lstAnalog = analogChannels(found.pSdi);
    d->fOpen = true;
    // Settings for the previous device are dropped, so applyParam must be called again before the
    // next acquisition.
    d->pParam.reset();
    d->strError.clear();
    return true;
}

// Options of the device's connection string that are not scan options are
// settings of the opened device (a sample limit, for example).
bool SigrokBackend::Impl::applyDeviceOptions(const FOUND &found)
{
    for (const auto &option : found.address.lstOptions) {
        const sr_key_info *pInfo = sr_key_info_name_get(SR_KEY_CONFIG, option.first.toUtf8().constData());
        if (!pInfo) {
            strError = QStringLiteral("%1: unknown option \"%2\"").arg(found.address.strDriver, option.first);
            return false;
        }
        // Scan options were already used by the scan that found the device.
        if (isScanOption(found.pDriver, pInfo->key))
            continue;
        GVariant *pValue = variantFor(pInfo, option.second);
        // A value that does not parse, or that the device refuses, makes the open fail.
        if (!pValue || sr_config_set(found.pSdi, nullptr, pInfo->key, pValue) != SR_OK) {
            strError = QStringLiteral("%1: %2=%3 cannot be set")
                           .arg(found.address.strDriver, option.first, option.second);
            return false;
        }
    }
    return true;
}

int SigrokBackend::deviceCount() const
{
    std::lock_guard<std::mutex> lock(d->mtx);
    return d->fOpen ? 1 : 0;
}

int SigrokBackend::channelCount() const
{
    std::lock_guard<std::mutex> lock(d->mtx);
    return d->fOpen ? d->lstAnalog.size() : 0;
}

bool SigrokBackend::deviceValue(int iDevice, int iKey, qint64 *pllValue) const
{
    std::lock_guard<std::mutex> lock(d->mtx);
    // Only device 0 exists, and only while a device is open.
    if (!pllValue || !d->fOpen || iDevice != 0)
        return false;
    switch (iKey) {
    case HW_KEY_MEMORY_SIZE:
        *pllValue = QUEUE_BITS;
        return true;
    case HW_KEY_CALIBRATION:
        *pllValue = CALIBRATION_OK;
        return true;
    case HW_KEY_LOG_HEADER:
        *pllValue = 0;
        return true;
    case HW_KEY_CHANNEL_COUNT:
        *pllValue = d->lstAnalog.size();
        return true;
    case HW_KEY_CLIPPED_SAMPLES:
        *pllValue = d->queue.clippedSamples();
        return true;
    case HW_KEY_STOP_CAUSE:
        *pllValue = d->queue.stopCause();
        return true;
    default:
        return false;
    }
}

QList<qint64> SigrokBackend::sampleRateTable() const
{
    std::lock_guard<std::mutex> lock(d->mtx);
    QList<qint64> lst;
    if (!d->fOpen)
        return lst;
    // mtx protects dev and lstAnalog; the library lock covers the query.
    std::lock_guard<std::mutex> lib(libraryMutex());
    GVariant *pList = nullptr;
    if (!d->listValues(nullptr, SR_CONF_SAMPLERATE, &pList))
        return lst;
    gsize n = 0;
    // A driver answers either with an explicit list of rates or with a range. A range becomes
    // 1-2-5 steps between its first two values; for example, 1000 and 10000 give 1000, 2000, 5000,
    // 10000.
    if (GVariant *pRates = g_variant_lookup_value(pList, "samplerates", G_VARIANT_TYPE("at"))) {
        const guint64 *pu
            = static_cast<const guint64 *>(g_variant_get_fixed_array(pRates, &n, sizeof(guint64)));
        for (gsize i = 0; i < n; ++i)
            lst.append(qint64(pu[i]));
        g_variant_unref(pRates);
    } else if (GVariant *pSteps = g_variant_lookup_value(pList, "samplerate-steps", G_VARIANT_TYPE("at"))) {
        const guint64 *pu
            = static_cast<const guint64 *>(g_variant_get_fixed_array(pSteps, &n, sizeof(guint64)));
        if (n >= 2)
            lst = steps125(qint64(pu[0]), qint64(pu[1]));
        g_variant_unref(pSteps);
    }
    g_variant_unref(pList);
    std::sort(lst.begin(), lst.end());
    return lst;
}

QList<ACQ_MODE> SigrokBackend::acqModeTable() const
{
    // sampleRateTable takes mtx itself, so it is called before mtx is locked here.
    const QList<qint64> lstRates = sampleRateTable();
    std::lock_guard<std::mutex> lock(d->mtx);
    ACQ_MODE mode;
    // With no rate list, the maximum falls back to the applied settings' rate, or 0 when there are
    // none.
    mode.llMaxRate = lstRates.isEmpty() ? (d->pParam ? d->pParam->llSampleRate : 0) : lstRates.last();
    mode.llMaxDispRate = mode.llMaxRate;
    mode.iBits = 16;
    // At least 1 and at most the channels a queue frame holds.
    mode.sMaxChannels = qint16(qBound(1, d->lstAnalog.size(), int(SigrokBlockQueue::MAX_FRAME_CHANNELS)));
    return { mode };
}

QList<qint64> SigrokBackend::timebaseTable() const
{
    return steps125(1000, Q_INT64_C(1000000000000000)); // 1 ns to 1000 s
}

QList<qint64> SigrokBackend::recordLengthTable() const
{
    return steps125(1000, 500000000);
}

QList<qint64> SigrokBackend::voltDivTable() const
{
    std::lock_guard<std::mutex> lock(d->mtx);
    QList<qint64> lst;
    if (d->fOpen && !d->lstAnalog.isEmpty()) {
        std::lock_guard<std::mutex> lib(libraryMutex());
        GVariant *pList = nullptr;
        sr_channel_group *pGroup = d->groupOf(d->lstAnalog.first());
        if (d->listValues(pGroup, SR_CONF_VDIV, &pList)) {
            GVariantIter iter;
            g_variant_iter_init(&iter, pList);
            guint64 p = 0, q = 0;
            while (g_variant_iter_next(&iter, "(tt)", &p, &q)) {
                if (q > 0)
                    lst.append(qint64(double(p) * 1e6 / double(q) + 0.5));
            }
            g_variant_unref(pList);
        }
    }
    std::sort(lst.begin(), lst.end());
    // Without its own ranges the channel is logged over the window chosen here.
    return lst.isEmpty() ? steps125(1000, 10000000) : lst;
}

QList<qint64> SigrokBackend::offsetLimitTable() const
{
    QList<qint64> lst;
    for (qint64 llScale : voltDivTable()) {
        // Four values for each scale: the scale, an offset limit taken as positive and negative,
        // and ten times the scale. The limit is 1000000 below 100000, 10000000 below 1000000, and
        // 100000000 otherwise. For example, 50000 gives 50000, 1000000, -1000000, 500000.
        const qint64 llLimit = llScale < 100000 ? 1000000 : llScale < 1000000 ? 10000000 : 100000000;
        lst << llScale << llLimit << -llLimit << llScale * 10;
    }
    return lst;
}

sr_channel_group *SigrokBackend::Impl::groupOf(const sr_channel *pChannel) const
{
    // The group of this channel alone, else any group that holds it.
    sr_channel_group *pAny = nullptr;
    for (GSList *l = sr_dev_inst_channel_groups_get(dev.pSdi); l; l = l->next) {
        auto *pGroup = static_cast<sr_channel_group *>(l->data);
        if (!g_slist_find(pGroup->channels, pChannel))
            continue;
        // A group holding only this channel wins at once; otherwise the first group seen that
        // holds it is returned, or null.
        if (g_slist_length(pGroup->channels) == 1)
            return pGroup;
        pAny = pAny ? pAny : pGroup;
    }
    return pAny;
}

bool SigrokBackend::Impl::getValue(sr_channel_group *pGroup, uint32_t uKey, GVariant **ppValue) const
{
    *ppValue = nullptr;
    // *ppValue is cleared first, so it is null whenever false is returned.
    return (sr_dev_config_capabilities_list(dev.pSdi, pGroup, int(uKey)) & SR_CONF_GET)
        && sr_config_get(dev.pDriver, dev.pSdi, pGroup, uKey, ppValue) == SR_OK && *ppValue;
}

bool SigrokBackend::Impl::listValues(sr_channel_group *pGroup, uint32_t uKey, GVariant **ppValues) const
{
    *ppValues = nullptr;
    return (sr_dev_config_capabilities_list(dev.pSdi, pGroup, int(uKey)) & SR_CONF_LIST)
        && sr_config_list(dev.pDriver, dev.pSdi, pGroup, uKey, ppValues) == SR_OK && *ppValues;
}

bool SigrokBackend::Impl::setValue(sr_channel_group *pGroup, uint32_t uKey, GVariant *pValue) const
{
    if (sr_dev_config_capabilities_list(dev.pSdi, pGroup, int(uKey)) & SR_CONF_SET)
        return sr_config_set(dev.pSdi, pGroup, uKey, pValue) == SR_OK;
    // When the key cannot be set, the floating variant is sunk and released here, so the caller
    // still hands it over.
    g_variant_unref(g_variant_ref_sink(pValue));
    return false;
}

quint32 SigrokBackend::channelFeatures(int iChannel) const
{
    std::lock_guard<std::mutex> lock(d->mtx);
    if (!d->fOpen || iChannel < 0 || iChannel >= d->lstAnalog.size())
        return 0;
    std::lock_guard<std::mutex> lib(libraryMutex());
    sr_channel_group *pGroup = d->groupOf(d->lstAnalog[iChannel]);
    auto fnHas = [&](uint32_t uKey) {
        return (sr_dev_config_capabilities_list(d->dev.pSdi, pGroup, int(uKey)) & (SR_CONF_GET | SR_CONF_SET))
            != 0;
    };
    quint32 uFeatures = 0;
    // A channel with its own volts per division offers that. A channel with neither volts per
    // division nor an amplitude gets a volts-per-division and offset window from the settings. A
    // channel with only an amplitude offers neither, since rangeOf reads its window from the
    // device.
    if (fnHas(SR_CONF_VDIV))
        uFeatures |= CH_FEATURE_VOLT_DIV;
    else if (!fnHas(SR_CONF_AMPLITUDE))
        uFeatures |= CH_FEATURE_VOLT_DIV | CH_FEATURE_OFFSET; // the window logged
    if (fnHas(SR_CONF_COUPLING))
        uFeatures |= CH_FEATURE_COUPLING;
    return uFeatures;
}

int SigrokBackend::resolutionBits() const
{
    return 16;
}

bool SigrokBackend::applyParam(const CtrlPanelParam &param)
{
    std::lock_guard<std::mutex> lock(d->mtx);
    // Only a positive rate is checked here; the rest is checked when the acquisition starts.
    if (!d->fOpen || param.llSampleRate <= 0)
        return false;
    d->pParam.reset(new CtrlPanelParam(param));
    return true;
}

// The window a channel's codes cover: the instrument's own range when it
// has volts per division, the range its signal is reported in, or else the
// volts per division and offset of the settings over ten divisions.
SIGROK_RANGE SigrokBackend::Impl::rangeOf(int iChannel)
{
    // Called only from configureLocked, after startAcquisition has checked pParam, with iChannel
    // taken from the recorded channels.
    const CtrlPanelParam &param = *pParam;
    sr_channel_group *pGroup = groupOf(lstAnalog[iChannel]);
    // The settings give microvolts per division, raised to at least 1; for example, 200000 becomes
    // 0.2 V.
    const double dbVoltDiv = qMax<double>(1.0, double(param.llChVoltDiv[iChannel])) * 1e-6;
    SIGROK_RANGE range;
    GVariant *pList = nullptr;
    GVariant *pValue = nullptr;
    if (listValues(pGroup, SR_CONF_VDIV, &pList)) {
        // The smallest of the instrument's ranges that holds the one asked for.
        GVariantIter iter;
        g_variant_iter_init(&iter, pList);
        guint64 p = 0, q = 0, pBest = 0, qBest = 1;
        double dbBest = -1.0;
        while (g_variant_iter_next(&iter, "(tt)", &p, &q)) {
            const double db = q > 0 ? double(p) / double(q) : 0.0;
            if (db <= 0.0)
                continue;
            // A relative slack of 1e-9, so a range equal to the one asked for is not missed
            // through rounding.
            const bool fFits = db >= dbVoltDiv * (1.0 - 1e-9);
            const bool fBestFits = dbBest >= dbVoltDiv * (1.0 - 1e-9);
            // Takes the smallest range that is at least as large as the one asked for, or the
            // largest range when none is. For example, with ranges of 0.1, 0.5 and 1 V, asking for
            // 0.2 selects 0.5 and asking for 2 selects 1.
            if (dbBest < 0.0 || (fFits && (!fBestFits || db < dbBest))
                || (!fFits && !fBestFits && db > dbBest)) {
                dbBest = db;
                pBest = p;
                qBest = q;
            }
        }
        g_variant_unref(pList);
        if (dbBest > 0.0)
            setValue(pGroup, SR_CONF_VDIV, g_variant_new("(tt)", pBest, qBest));
        double dbDivisions = DEFAULT_DIVISIONS;
        if (getValue(pGroup, SR_CONF_NUM_VDIV, &pValue)) {
            if (g_variant_is_of_type(pValue, G_VARIANT_TYPE_INT32) && g_variant_get_int32(pValue) > 0)
                dbDivisions = g_variant_get_int32(pValue);
            g_variant_unref(pValue);
        }
        if (getValue(pGroup, SR_CONF_VDIV, &pValue)) {
            g_variant_get(pValue, "(tt)", &p, &q);
            g_variant_unref(pValue);
            if (q > 0 && p > 0) {
                // Half the screen; for example, 0.5 V per division over 10 divisions gives 2.5 V
                // either side of the centre.
                range.dbHalfSpan = double(p) / double(q) * dbDivisions / 2.0;
                return range;
            }
        }
    }
    if (getValue(pGroup, SR_CONF_AMPLITUDE, &pValue)) {
        const double dbAmplitude = g_variant_get_double(pValue);
        g_variant_unref(pValue);
        if (dbAmplitude > 0.0) {
            // The amplitude is taken as the half span, centred on the reported offset when the
            // device reports one, otherwise on zero.
            range.dbHalfSpan = dbAmplitude;
            if (getValue(pGroup, SR_CONF_OFFSET, &pValue)) {
                range.dbCentre = g_variant_get_double(pValue);
                g_variant_unref(pValue);
            }
            return range;
        }
    }
    range.dbHalfSpan = dbVoltDiv * DEFAULT_DIVISIONS / 2.0;
    // The offset setting times volts per division, negated; for example, 2 at 0.5 V per division
    // centres the window at -1 V.
    range.dbCentre = -param.dbChOffset[iChannel] * dbVoltDiv;
    return range;
}

QString SigrokBackend::Impl::deviceName() const
{
    const QString strName = QStringList { dev.strVendor, dev.strModel }.join(QLatin1Char(' ')).trimmed();
    // With no vendor or model, the serial string alone names the device.
    return strName.isEmpty() ? dev.info.strSerial
                             : QStringLiteral("%1 (%2)").arg(strName, dev.info.strSerial);
}

// Channels, coupling, sample rate and ranges of the next acquisition.
bool SigrokBackend::Impl::configureLocked()
{
    const CtrlPanelParam &param = *pParam;
    const int iDeviceChannels = lstAnalog.size();
    // value(0) yields an empty list when recordedChannels returns nothing for the single device.
    const QList<int> lstOn = FrameFormat::recordedChannels(param, { iDeviceChannels }).value(0);
    if (lstOn.isEmpty()) {
        strError = QStringLiteral("no channel is on");
        return false;
    }
    lstRecorded.clear();
    // Queue channel k is device channel lstOn[k]; onPacket relies on this order.
    for (int c : qAsConst(lstOn))
        lstRecorded.append(lstAnalog[c]);
    for (GSList *l = sr_dev_inst_channels_get(dev.pSdi); l; l = l->next) {
        auto *pChannel = static_cast<sr_channel *>(l->data);
        // Every channel, analog or not, is enabled only if it is recorded.
        sr_dev_channel_enable(pChannel, lstRecorded.contains(pChannel));
    }
    for (int c : qAsConst(lstOn)) {
        sr_channel_group *pGroup = groupOf(lstAnalog[c]);
        GVariant *pValue = nullptr;
        // Coupling is set only where the device can report it: AC when the channel's flag asks for
        // it, otherwise DC.
        if (getValue(pGroup, SR_CONF_COUPLING, &pValue)) {
            g_variant_unref(pValue);
            const char *pszCoupling = (param.ullChFlags[c] & CH_FLAG_AC) ? "AC" : "DC";
            setValue(pGroup, SR_CONF_COUPLING, g_variant_new_string(pszCoupling));
        }
    }

    const qint64 llRate = param.llSampleRate;
    GVariant *pValue = nullptr;
    if (sr_dev_has_option(dev.pSdi, SR_CONF_SAMPLERATE)) {
        // The rate the samples are stamped with must be the one the instrument samples at.
        const bool fSet = setValue(nullptr, SR_CONF_SAMPLERATE, g_variant_new_uint64(quint64(llRate)));
        qint64 llActual = -1;
        if (getValue(nullptr, SR_CONF_SAMPLERATE, &pValue)) {
            llActual = qint64(g_variant_get_uint64(pValue));
            g_variant_unref(pValue);
        }
        // When the rate can be read back it must match exactly; otherwise the success of the set
        // call decides. A device that settles at a different rate fails with both rates in the
        // message.
        if (llActual >= 0 ? llActual != llRate : !fSet) {
            strError = QStringLiteral("%1 refused the sample rate %2").arg(deviceName(), rateText(llRate));
            if (llActual > 0)
                strError += QStringLiteral(": it samples at %1").arg(rateText(llActual));
            return false;
        }
    }

    QList<SIGROK_RANGE> lstRanges;
    for (int c : qAsConst(lstOn))
        lstRanges.append(rangeOf(c));
    if (!queue.configure(iDeviceChannels, lstOn, lstRanges, llRate)) {
        strError = QStringLiteral("the acquisition cannot be set up");
        return false;
    }
    return true;
}

bool SigrokBackend::startAcquisition()
{
    std::lock_guard<std::mutex> lock(d->mtx);
    if (!d->fOpen || !d->pParam)
        return false;
    // Any earlier session thread is stopped and joined, and its session destroyed, before a new
    // one is configured.
    d->endSessionLocked();
    {
        std::lock_guard<std::mutex> lib(libraryMutex());
        if (!d->configureLocked())
            return false;
        if (sr_session_new(libraryContext(), &d->pSession) != SR_OK) {
            d->pSession = nullptr;
            return false;
        }
        sr_session_dev_add(d->pSession, d->dev.pSdi);
        sr_session_datafeed_callback_add(d->pSession, &Impl::packetCallback, d.get());
    }
    d->fStopSent = false;
    {
        std::lock_guard<std::mutex> start(d->startMutex);
        d->iStartResult = 1;
    }
    // The thread stores sr_session_start's result under startMutex and signals. Waiting for that
    // here lets a failed start be reported by this call.
    d->thread = std::thread(&Impl::sessionMain, d.get());
    int iResult;
    {
        std::unique_lock<std::mutex> start(d->startMutex);
        // iStartResult stays 1 until the thread stores its result, and the predicate also covers
        // spurious wake-ups.
        d->startWake.wait(start, [this] { return d->iStartResult != 1; });
        iResult = d->iStartResult;
    }
    if (iResult != SR_OK) {
        d->strError = QStringLiteral("the acquisition cannot be started (%1)")
                          .arg(QLatin1String(sr_strerror(iResult)));
        // A failed start still leaves a thread to join and a session to destroy.
        d->endSessionLocked();
        return false;
    }
    d->strError.clear();
    return true;
}

void SigrokBackend::Impl::sessionMain()
{
    pthread_setname_np(pthread_self(), "sigrok-session");
    // Baseline for the CPU clock; onPacket and the end of this function charge the time since it
    // to the library counter.
    llLastCpu = threadCpuNs();
    // A context of this thread's own: the session's sources must never run
    // on a thread that iterates the default one (the toolkit's).
    GMainContext *pMain = g_main_context_new();
    g_main_context_push_thread_default(pMain);
    int iResult;
    {
        std::lock_guard<std::mutex> lib(libraryMutex());
        // Started under the library lock; sr_session_run below runs without it, since this is the
        // session's own thread.
        iResult = sr_session_start(pSession);
    }
    {
        std::lock_guard<std::mutex> start(startMutex);
        iStartResult = iResult;
    }
    // Notified after the result has been stored and the lock released.
    startWake.notify_all();
    if (iResult == SR_OK)
        sr_session_run(pSession);
    // A session that ends without its end packet ended all the same.
    queue.finish(HW_STOP_DEVICE);
    // Added once per session, when the thread ends.
    g_llFramesReceived += queue.framesReceived();
    g_main_context_pop_thread_default(pMain);
    g_main_context_unref(pMain);
    g_llLibraryCpu += threadCpuNs() - llLastCpu;
}

void SigrokBackend::Impl::onPacket(const sr_datafeed_packet *pPacket)
{
    const qint64 llStart = threadCpuNs();
    // Time since the previous packet returned was spent in the library.
    g_llLibraryCpu += llStart - llLastCpu;
    if (pPacket->type == SR_DF_ANALOG) {
        const auto *pAnalog = static_cast<const sr_datafeed_analog *>(pPacket->payload);
        // Samples are interleaved across the packet's channels: sample n of channel c is at
        // pData[n * iStride + c].
        const int iStride = int(g_slist_length(pAnalog->meaning->channels));
        const qint64 llCount = pAnalog->num_samples;
        const float *pData = static_cast<const float *>(pAnalog->data);
        std::vector<float> converted;
        if (!isPlainFloat(pAnalog->encoding)) {
            converted.resize(size_t(llCount) * size_t(iStride));
            if (sr_analog_to_float(pAnalog, converted.data()) != SR_OK)
                converted.assign(converted.size(), std::numeric_limits<float>::quiet_NaN());
            pData = converted.data();
        }
        int c = 0;
        for (GSList *l = pAnalog->meaning->channels; l; l = l->next, ++c) {
            const int k = lstRecorded.indexOf(static_cast<sr_channel *>(l->data));
            // Channels that are not recorded are ignored. A refused push stops the session, and
            // stopSession sends the stop only once.
            if (k >= 0 && !queue.push(k, pData + c, llCount, iStride))
                stopSession();
        }
    } else if (pPacket->type == SR_DF_END) {
        // The end packet finishes the queue; sessionMain calls finish again once the run returns.
        queue.finish(HW_STOP_DEVICE);
    }
    // Conversion time runs from llStart to now, and the library clock restarts here.
    llLastCpu = threadCpuNs();
    g_llConversionCpu += llLastCpu - llStart;
}

// From the session thread: the queue refused more samples.
void SigrokBackend::Impl::stopSession()
{
    if (!fStopSent.exchange(true))
        sr_session_stop(pSession);
}

quint32 SigrokBackend::pollStatus()
{
    return d->queue.pollStatus();
}

quint32 SigrokBackend::waitForBlocks(int iTimeoutMs)
{
    return d->queue.waitForBlocks(iTimeoutMs);
}

WAVE_DATA *SigrokBackend::fetchBlock()
{
    return d->queue.fetchBlock();
}

void SigrokBackend::stopAcquisition()
{
    d->queue.requestStop();
    std::lock_guard<std::mutex> lock(d->mtx);
    // Shares fStopSent with the session thread and endSessionLocked, so only one of them sends the
    // stop.
    if (d->pSession && !d->fStopSent.exchange(true))
        sr_session_stop(d->pSession);
}

void SigrokBackend::Impl::endSessionLocked()
{
    if (thread.joinable()) {
        queue.requestStop();
        if (!fStopSent.exchange(true))
            sr_session_stop(pSession);
        // Joined before the session is destroyed, because the thread runs it.
        thread.join();
    }
    if (pSession) {
        std::lock_guard<std::mutex> lib(libraryMutex());
        sr_session_destroy(pSession);
        pSession = nullptr;
    }
}

void SigrokBackend::Impl::closeLocked()
{
    endSessionLocked();
    if (fOpen) {
        std::lock_guard<std::mutex> lib(libraryMutex());
        // Only the device is closed; lstFound keeps its entries until the next scan.
        sr_dev_close(dev.pSdi);
    }
    fOpen = false;
    lstAnalog.clear();
    lstRecorded.clear();
    // The settings go too, so applyParam is needed again after the next open.
    pParam.reset();
}

void SigrokBackend::close()
{
    std::lock_guard<std::mutex> lock(d->mtx);
    d->closeLocked();
}

QString SigrokBackend::lastError() const
{
    std::lock_guard<std::mutex> lock(d->mtx);
    return d->strError;
}

qint64 SigrokBackend::libraryCpuNanoseconds()
{
    // Totals across every backend and session since the process started.
    return g_llLibraryCpu.load();
}

qint64 SigrokBackend::conversionCpuNanoseconds()
{
    return g_llConversionCpu.load();
}

qint64 SigrokBackend::framesReceived()
{
    return g_llFramesReceived.load();
}
