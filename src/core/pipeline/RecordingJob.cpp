/*
 * Drives one recording without the window: the constructor sets up the instrument control with the
 * backend options from the program's settings, plus a handler that owns it. listInstruments
 * enumerates the simulated or the connected instruments and reports each one's channels and, for
 * two or more stackable ones, their cabling. prepare opens what the request names and builds the
 * run's configuration, and description and start then use that configuration. start gives the
 * handler a fresh status record. finish reads the files the run left behind and turns the status
 * flags into an ending reason and messages.
 */
#include "core/pipeline/RecordingJob.h"

#include "core/instrument/InstrumentKey.h"
#include "core/instrument/MultiDevHwCtrlThread.h"
#include "core/instrument/SigrokDeviceAddress.h"
#include "core/instrument/StackCabling.h"
#include "core/instrument/VexHwCtrl.h"
#include "core/logfile/FrameFormat.h"
#include "core/logfile/LogFormat.h"
#include "core/logfile/LogRun.h"
#include "core/logfile/LogSummary.h"
#include "core/params/ValueFormat.h"
#include "core/pipeline/EventWatch.h"
#include "core/pipeline/LogRunEnd.h"
#include "core/pipeline/LogRunSetup.h"
#include "core/pipeline/VexLoggerHandler.h"
#include "core/platform/KeepAwake.h"
#include "core/settings/EnvSettings.h"
#include "core/settings/InstrumentSettings.h"

#include <QDataStream>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <algorithm>

namespace {

// openInstruments opens the simulated instrument by this serial; it discards the list that
// enumDemoDevices returns.
const char *const kDemoSerial = "Demo 1";
// The input check waits 10000 ms and polls every 100 ms, so it reads the records at most about a
// hundred times.
constexpr int kCablingWaitMs = 10000; // instruments evaluate their inputs within this
constexpr int kCablingPollMs = 100;

// Returned when the request itself cannot be carried out; failed() covers instruments that are
// missing, busy or do not answer.
RECORDING_PROBLEM badRequest(const QString &strText)
{
    return { RECORDING_BAD_REQUEST, strText };
}

RECORDING_PROBLEM failed(const QString &strText)
{
    return { RECORDING_FAILED, strText };
}

QString rateText(qint64 llRate)
{
    return FormatSampleRate(double(llRate), 3, 4, -1, 1.0);
}

// Enumeration positions and serials of the stackable instruments; a device's
// stack number is its place in these lists, as in the device dialog.
struct STACKABLES
{
    // Parallel lists: entry k of both describes the same instrument, and lstIndex[k] is its
    // position in the enumerated list.
    QList<int> lstIndex;
    QStringList slSerials;
};

// For example, devices [A stackable, B not, C stackable] give lstIndex {0, 2} and serials {A, C},
// so C has stack number 1.
STACKABLES stackables(const QList<DEV_INFO> &lstDevices)
{
    STACKABLES s;
    for (int i = 0; i < lstDevices.size(); ++i) {
        if (VexHwCtrl::isStackableModel(lstDevices[i].iModel)) {
            s.lstIndex << i;
            s.slSerials << lstDevices[i].strSerial;
        }
    }
    return s;
}

// Gives the stackable instruments their stack numbers, waits until every one
// of lstWaitFor has evaluated its inputs (or the wait is over), hands the
// records to fnUse and takes the instruments out of the stack again.
void withStackRecords(VexHwCtrl &hw, const STACKABLES &s, const QStringList &slWaitFor,
    const std::function<void(const StackCabling::RecordReader &)> &fnUse)
{
    // Stack numbers outside the list are answered false without asking the hardware, so a serial
    // that indexOf cannot find (-1) simply reads as not detected.
    const StackCabling::RecordReader fnRead = [&](int iStackNumber, STACK_STATUS *pRecord) {
        return iStackNumber >= 0 && iStackNumber < s.lstIndex.size()
            && hw.getDeviceRecord(s.lstIndex[iStackNumber], HW_CODE_STACK_STATUS, pRecord);
    };
    // fnUse runs even when the wait timed out, so it must cope with records that are missing or
    // show nothing detected.
    MultiDevHwCtrlThread::sendStackNumbers(&hw, s.lstIndex, false);
    QElapsedTimer timer;
    timer.start();
    for (;;) {
        // fAll short-circuits: once one instrument has not reported, the rest are not read in that
        // poll. An empty slWaitFor ends the wait at once.
        bool fAll = true;
        for (const QString &strSerial : slWaitFor) {
            STACK_STATUS status;
            fAll = fAll && fnRead(s.slSerials.indexOf(strSerial), &status) && status.uDetected != 0u;
        }
        // The timer is checked after the records are read, so at least one full pass is made
        // before giving up.
        if (fAll || timer.elapsed() >= kCablingWaitMs)
            break;
        QThread::msleep(kCablingPollMs);
    }
    fnUse(fnRead);
    MultiDevHwCtrlThread::sendStackNumbers(&hw, s.lstIndex, true);
}

// The serial of the instrument whose output feeds the input, "none" or "unknown".
QString inputSource(quint32 uInput, quint32 uMarker, const QStringList &slStackNumbers)
{
    if (uInput == 0u)
        return QStringLiteral("none");
    // The input value minus the marker is the feeding instrument's stack number; the subtraction
    // is done in qint64 so a value below the marker gives a negative number, which reads as
    // "unknown", instead of wrapping around.
    const qint64 llNumber = qint64(uInput) - qint64(uMarker);
    return llNumber >= 0 && llNumber < slStackNumbers.size() ? slStackNumbers.at(int(llNumber))
                                                             : QStringLiteral("unknown");
}

QString serialList(const QList<DEV_INFO> &lstDevices)
{
    QStringList sl;
    for (const DEV_INFO &dev : lstDevices)
        sl << dev.strSerial;
    return sl.join(QStringLiteral(", "));
}

// Returns 0 for an empty list. A tie keeps the earlier rate, because only a strictly closer one
// replaces it: with {1000, 2000} and 1500 the result is 1000.
qint64 nearestRate(const QList<qint64> &lstRates, double dbRate)
{
    qint64 llBest = 0;
    for (qint64 llRate : lstRates) {
        if (llBest == 0 || qAbs(double(llRate) - dbRate) < qAbs(double(llBest) - dbRate))
            llBest = llRate;
    }
    return llBest;
}

} // namespace

// Holds everything from prepare() that start(), description() and finish() use later.
struct RecordingJob::Impl
{
    std::function<void(const QString &)> fnNote;
    VexHwCtrl *pHw = nullptr; // owned by the handler
    std::unique_ptr<VexLoggerHandler> pHandler;
    // Claimed before real instruments are enumerated. A failed claim is reported as another
    // program holding them.
    InstrumentKey key;
    KeepAwake awake;
    RECORDING_REQUEST request;
    QStringList slSerials; // in the order opened
    CONFIG_LOG config;
    HEADER_LOG header;

    void note(const QString &strText) const
    {
        if (fnNote)
            fnNote(strText);
    }
    RECORDING_PROBLEM checkStack(const QList<DEV_INFO> &lstDevices, const QStringList &slOrder);
    RECORDING_PROBLEM openInstruments();
    RECORDING_PROBLEM loadSettingsFile(const QString &strPath);
    RECORDING_PROBLEM setUpConfig();
    RECORDING_PROBLEM checkWatchedChannels() const;
    qint64 deviceValue(int iKey) const;
};

// m_pStatus starts out as an empty record; start() replaces it, so each run begins with no figures
// carried over from a previous one.
RecordingJob::RecordingJob(std::function<void(const QString &)> fnNote)
    : d(new Impl)
    , m_pStatus(new LOG_STATUS)
{
    d->fnNote = std::move(fnNote);
    d->pHw
        = new VexHwCtrl(QDir::toNativeSeparators(QCoreApplication::applicationDirPath() + QLatin1Char('/')));
    // The instruments the program's settings name are looked for here too.
    d->pHw->setBackendOptions(instrumentBackendOptions(InstrumentSettings::read()));
    d->pHandler.reset(new VexLoggerHandler(d->pHw)); // closes the instruments at the end
}

RecordingJob::~RecordingJob() = default;

// Each instrument is opened on its own only to read its channel count and is then closed; if it
// cannot be opened, its iChannels keeps the structure's default.
RECORDING_PROBLEM RecordingJob::listInstruments(bool fDemo, QList<LISTED_INSTRUMENT> *plstInstruments)
{
    VexHwCtrl &hw = *d->pHw;
    plstInstruments->clear();
    QList<DEV_INFO> lstDevices;
    if (fDemo) {
        lstDevices = hw.enumDemoDevices();
    } else {
        if (!d->key.claim())
            return failed(tr("the instruments are in use by another program"));
        lstDevices = hw.enumDevices();
    }
    const STACKABLES s = stackables(lstDevices);
    // One empty entry per device keeps slCabling indexed like lstDevices; instruments that are not
    // stackable, or that have no partner, keep the empty text.
    QStringList slCabling;
    for (int i = 0; i < lstDevices.size(); ++i)
        slCabling << QString();
    if (s.lstIndex.size() >= 2) {
        withStackRecords(hw, s, s.slSerials, [&](const StackCabling::RecordReader &fnRead) {
            for (int k = 0; k < s.lstIndex.size(); ++k) {
                STACK_STATUS status;
                if (!fnRead(k, &status) || status.uDetected == 0u) {
                    slCabling[s.lstIndex[k]] = tr("cabling not detected");
                    continue;
                }
                slCabling[s.lstIndex[k]]
                    = tr("REF-IN from %1\tTRIG-IN from %2")
                          .arg(inputSource(status.uRefIn, STACK_REF_MARKER, s.slSerials),
                              inputSource(status.uTrigIn, STACK_TRIG_MARKER, s.slSerials));
            }
        });
    }
    for (int i = 0; i < lstDevices.size(); ++i) {
        const DEV_INFO &dev = lstDevices[i];
        LISTED_INSTRUMENT listed;
        listed.strSerial = dev.strSerial;
        if (hw.openDevices({ dev.strSerial }, nullptr)) {
            listed.iChannels = hw.channelCount();
            hw.closeDevices();
        }
        // Instruments of other makers name themselves.
        listed.strModel = dev.iModel != 0
            ? VexHwCtrl::modelName(dev.iModel)
            : QStringList { dev.strVendor, dev.strModel }.join(QLatin1Char(' ')).trimmed();
        listed.fStackable = VexHwCtrl::isStackableModel(dev.iModel);
        listed.strCabling = slCabling[i];
        listed.strConnection = dev.strConnection;
        plstInstruments->append(listed);
    }
    return {};
}

// Connection and model are checked for every serial before any cabling is read. Only the
// instruments in slOrder are waited for, but every stackable one gets a stack number.
RECORDING_PROBLEM RecordingJob::Impl::checkStack(
    const QList<DEV_INFO> &lstDevices, const QStringList &slOrder)
{
    for (const QString &strSerial : slOrder) {
        const auto it = std::find_if(lstDevices.cbegin(), lstDevices.cend(),
            [&](const DEV_INFO &dev) { return dev.strSerial == strSerial; });
        if (it == lstDevices.cend())
            return failed(
                tr("--stack: %1 is not connected (connected: %2)").arg(strSerial, serialList(lstDevices)));
        if (!VexHwCtrl::isStackableModel(it->iModel))
            return badRequest(
                tr("--stack: %1 (%2) cannot be stacked").arg(strSerial, VexHwCtrl::modelName(it->iModel)));
    }
    const STACKABLES s = stackables(lstDevices);
    STACK_CABLING cabling;
    withStackRecords(*pHw, s, slOrder, [&](const StackCabling::RecordReader &fnRead) {
        cabling = StackCabling::check(slOrder, s.slSerials, fnRead);
    });
    if (cabling.fOk)
        return {};
    // iFailingLink k names the instrument whose inputs are wrong and is counted from 0; messages
    // give stack order k+1 and name instrument k-1 as the feeder. For example, k = 2 reports stack
    // order 3, which should be fed from stack order 2.
    const int k = cabling.iFailingLink;
    if (cabling.fDetected && k == STACK_HEAD_LINK)
        return failed(tr("stack cabling: %1 (stack order 1): %2; nothing may feed the head's inputs")
                          .arg(slOrder.first(), StackCabling::headProblemText(cabling.eRef, cabling.eTrig)));
    // When nothing was detected and no link index is known, every serial of the stack is named.
    if (!cabling.fDetected || k < 1)
        return failed(tr("stack: %1 did not report its cabling within %2 s")
                          .arg(k >= 1 ? slOrder.at(k) : slOrder.join(QStringLiteral(", ")))
                          .arg(kCablingWaitMs / 1000));
    return failed(tr("stack cabling: %1 (stack order %2): %3; its REF-IN and TRIG-IN must come from the "
                     "REF-OUT and TRIG-OUT of %4 (stack order %5)")
                      .arg(slOrder.at(k))
                      .arg(k + 1)
                      .arg(StackCabling::linkProblemText(cabling.eRef, cabling.eTrig), slOrder.at(k - 1))
                      .arg(k));
}

// Opens what the request asks for; slSerials gets the serials in the order opened.
RECORDING_PROBLEM RecordingJob::Impl::openInstruments()
{
    // Precedence: a libsigrok connection name first, then --stack, then --device, then the only
    // connected instrument. More than one instrument with no choice is a bad request rather than a
    // guess.
    VexHwCtrl &hw = *pHw;
    const RECORDING_REQUEST &o = request;
    QList<DEV_INFO> lstDevices;
    if (o.fDemo) {
        hw.enumDemoDevices();
        slSerials = QStringList { QLatin1String(kDemoSerial) };
    } else {
        if (!key.claim())
            return failed(tr("the instruments are in use by another program"));
        lstDevices = hw.enumDevices();
        // A libsigrok instrument named by its connection is looked for when it is opened.
        const bool fNamed = SigrokDeviceAddress::hasPrefix(o.strDevice);
        // A named libsigrok instrument may be opened even though enumeration found nothing.
        if (lstDevices.isEmpty() && !fNamed)
            return failed(tr("no instrument connected; use --demo to record the simulated one"));
        if (fNamed) {
            slSerials = QStringList { o.strDevice };
        } else if (!o.slStack.isEmpty()) {
            const RECORDING_PROBLEM stack = checkStack(lstDevices, o.slStack);
            if (stack.isSet())
                return stack;
            slSerials = o.slStack;
        } else if (!o.strDevice.isEmpty()) {
            if (!std::any_of(lstDevices.cbegin(), lstDevices.cend(),
                    [&](const DEV_INFO &dev) { return dev.strSerial == o.strDevice; }))
                return failed(tr("--device: %1 is not connected (connected: %2)")
                                  .arg(o.strDevice, serialList(lstDevices)));
            slSerials = QStringList { o.strDevice };
        } else if (lstDevices.size() > 1) {
            return badRequest(
                tr("%1 instruments are connected (%2): choose one with --device or a stack with --stack")
                    .arg(lstDevices.size())
                    .arg(serialList(lstDevices)));
        } else {
            slSerials = QStringList { lstDevices.first().strSerial };
        }
    }
    if (!hw.openDevices(slSerials, nullptr))
        return failed(tr("unable to connect to %1").arg(slSerials.join(QStringLiteral(", "))));
    // The calibration state only produces a warning through note(); the run goes on. The device
    // index is mapped to slSerials by position, and value() gives an empty serial if there are
    // fewer serials than devices.
    for (int i = 0; i < hw.deviceCount(); ++i) {
        qint64 llValue = 0;
        hw.getDeviceValue(i, HW_KEY_CALIBRATION, &llValue);
        if (llValue == HW_CALIBRATION_CORRUPTED)
            note(tr("warning: %1 reports corrupted calibration data; restore its calibration data before "
                    "trusting its measurements")
                     .arg(slSerials.value(i)));
    }
    return {};
}

// The file is read into a copy, so config stays as the library filled it when loading or matching
// fails. Only the CtrlPanelParam part is taken over afterwards, leaving the rest of config as the
// library set it.
RECORDING_PROBLEM RecordingJob::Impl::loadSettingsFile(const QString &strPath)
{
    QFile file(strPath);
    if (!file.open(QIODevice::ReadOnly))
        return badRequest(tr("--settings: %1: %2").arg(strPath, file.errorString()));
    CONFIG_LOG loaded = config;
    QDataStream ds(&file);
    const int iCode = readLogConfig(loaded, ds, true);
    if (iCode != LOG_LOAD_OK)
        return badRequest(
            tr("--settings: %1: not a usable logger settings file (code %2)").arg(strPath).arg(iCode));
    if (!configMatchesLibrary(*pHw, loaded))
        return badRequest(
            tr("--settings: %1 was saved for other instruments (%2 channels; the instruments here have %3)")
                .arg(strPath)
                .arg(loaded.iChannelNum)
                .arg(config.iChannelNum));
    static_cast<CtrlPanelParam &>(config) = static_cast<const CtrlPanelParam &>(loaded);
    return {};
}

RECORDING_PROBLEM RecordingJob::Impl::checkWatchedChannels() const
{
    const RUN_CONDITIONS &c = request.conditions;
    const QList<int> lstRecorded = FrameFormat::recordedChannels(config);
    // Channels are numbered from 0 inside the program and from 1 in messages, hence iChannel + 1.
    const auto check = [&](const char *pszOption, int iChannel) -> RECORDING_PROBLEM {
        if (lstRecorded.contains(iChannel))
            return {};
        return badRequest(tr("--%1: channel %2 is not recorded; the run records %3")
                              .arg(QLatin1String(pszOption))
                              .arg(iChannel + 1)
                              .arg(channelListText(lstRecorded)));
    };
    if (c.start.iMode == START_ON_TRIGGER) {
        const RECORDING_PROBLEM p = check("trigger", c.start.iChannel);
        if (p.isSet())
            return p;
    }
    for (const ALARM_LIMIT &alarm : c.alarms) {
        const RECORDING_PROBLEM p = check("alarm", alarm.iChannel);
        if (p.isSet())
            return p;
    }
    return {};
}

// The order matters: the settings file is applied before --channels overrides it, and the channels
// must be final before the watched-channel and frame-size checks, which in turn precede the bits
// and rate choices.
RECORDING_PROBLEM RecordingJob::Impl::setUpConfig()
{
    const RECORDING_REQUEST &o = request;
    fillConfigFromLibrary(*pHw, &config);
    if (!o.strSettings.isEmpty()) {
        const RECORDING_PROBLEM settings = loadSettingsFile(o.strSettings);
        if (settings.isSet())
            return settings;
    }
    if (o.fChannels) {
        for (int iChannel : o.lstChannels) {
            if (iChannel >= config.iChannelNum)
                return badRequest(tr("--channels: unknown channel %1; the instruments have channels 1 to %2")
                                      .arg(iChannel + 1)
                                      .arg(config.iChannelNum));
        }
        // --channels replaces the whole selection: every channel it does not list is switched off,
        // including ones the settings file had on.
        for (int i = 0; i < config.iChannelNum; ++i)
            config.SetChannelOn(i, o.lstChannels.contains(i));
    }
    if (config.ActiveChannelCount() == 0)
        return badRequest(tr("no channel is on; choose some with --channels"));
    const RECORDING_PROBLEM watched = checkWatchedChannels();
    if (watched.isSet())
        return watched;
    const QList<int> lstSkipped = unrecordedChannels(config);
    if (!lstSkipped.isEmpty())
        return badRequest(tr("%1 would not be recorded: a frame of a log holds at most %2 channels")
                              .arg(channelListText(lstSkipped))
                              .arg(int(FrameFormat::MAX_FRAME_CHANNELS)));
    if (o.iBits != 0) {
        // Collects the distinct ADC widths over all acquisition modes, in first-seen order, for
        // both the check and the message.
        QList<int> lstBits;
        for (const ACQ_MODE &mode : qAsConst(config.lstAcqMode)) {
            if (!lstBits.contains(mode.iBits))
                lstBits << mode.iBits;
        }
        if (!lstBits.contains(o.iBits)) {
            QStringList slBits;
            for (int iBits : lstBits)
                slBits << QString::number(iBits);
            return badRequest(tr("--bits: %1 bits is not offered; the instruments offer %2")
                                  .arg(o.iBits)
                                  .arg(slBits.join(QStringLiteral(", "))));
        }
        config.SetAdcBits(o.iBits);
    }
    // The rates on offer depend on the bits and the channels that are on; an
    // instrument with a list of its own offers only those.
    fitConfigToLibrary(*pHw, &config);
    // An empty rate list skips the range check; nearestRate then returns 0 and the request is
    // refused as having no rate on offer. For example, offered {1e6, 2e6, 5e6} and a request of
    // 3e6 pass the range check and select 2e6.
    if (o.dbRate > 0.0) {
        const auto range = std::minmax_element(config.lstSampleRate.cbegin(), config.lstSampleRate.cend());
        if (range.first != config.lstSampleRate.cend()
            && (o.dbRate > double(*range.second) || o.dbRate < double(*range.first)))
            return badRequest(
                tr("--rate: %1 is beyond what the instruments offer with these settings (%2 to %3)")
                    .arg(FormatSampleRate(o.dbRate, 3, 4, -1, 1.0), rateText(*range.first),
                        rateText(*range.second)));
        const qint64 llRate = nearestRate(config.lstSampleRate, o.dbRate);
        config.SetSampleRate(llRate);
        // The second test catches a rate that SetSampleRate did not take, since
        // config.llSampleRate is what the run will actually use.
        if (llRate <= 0 || config.llSampleRate != llRate)
            return badRequest(tr("--rate: no sample rate is offered with these settings"));
    }
    config.fSkipDrain = pHw->skipDrainOnStop();
    return {};
}

// Returns at the first problem; the header and the log window are set up only after every check
// has passed.
RECORDING_PROBLEM RecordingJob::prepare(const RECORDING_REQUEST &request)
{
    d->request = request;
    RECORDING_PROBLEM problem = d->openInstruments();
    if (!problem.isSet())
        problem = d->setUpConfig();
    if (problem.isSet())
        return problem;
    const qint64 llPreMs = request.conditions.start.llPreTriggerMs;
    const QList<int> lstRecorded = FrameFormat::recordedChannels(d->config);
    // Bits per frame are recorded channels times ADC bits; for example, 4 channels at 16 bits give
    // 64, and the longest pre-trigger allowed shrinks as rate or frame size grows.
    const qint64 llMaxPreMs = EventWatch::maxPreTriggerMs(
        d->config.llSampleRate, { int(lstRecorded.size()) * d->config.iAdcBits });
    if (llPreMs > llMaxPreMs)
        return badRequest(tr("--pretrigger: at most %1 s fit in memory at this rate with these channels")
                              .arg(double(llMaxPreMs) / 1000.0, 0, 'f', 3));
    d->header = makeLogHeader(*d->pHw, d->slSerials);
    setLogWindow(&d->config);
    return {};
}

QString RecordingJob::description() const
{
    const RECORDING_REQUEST &o = d->request;
    QString strRate = rateText(d->config.llSampleRate);
    // The note appears only when the chosen rate differs from the one asked for, as it can after
    // nearestRate.
    if (o.dbRate > 0.0 && double(d->config.llSampleRate) != o.dbRate)
        strRate += tr(" (the nearest offered to %1)").arg(rateText(qint64(o.dbRate)));
    return tr("%1 of %2 at %3, %4 bits, into %5_*.LOG")
        .arg(channelListText(FrameFormat::recordedChannels(d->config)),
            d->slSerials.join(QStringLiteral(", ")), strRate)
        .arg(d->config.iAdcBits)
        .arg(logBasePath(o.strDir, o.strPrefix));
}

// Returns true whenever the handler either started or refused with a write error or a full disk;
// only other refusals return false and fill *pProblem, which may be null.
bool RecordingJob::start(std::function<void()> fnFinished, RECORDING_PROBLEM *pProblem)
{
    const RECORDING_REQUEST &o = d->request;
    m_pStatus.reset(new LOG_STATUS);
    m_pStatus->conditions = o.conditions;
    m_pStatus->strBaseName = logBasePath(o.strDir, o.strPrefix);
    m_pStatus->strRecoveryDir = QDir(settingsFolder()).filePath(QStringLiteral("recovery"));
    m_pStatus->iTimeLimit = o.llTimeLimitMs;
    m_pStatus->iSizeLimit = o.llSizeLimit;
    if (!o.fAllowSleep)
        d->awake.setPreventSleep(true);

    d->pHandler->setFinishedCallback(std::move(fnFinished));
    d->pHandler->applyParam(&d->config);
    const bool fStarted = d->pHandler->startLogging(&*m_pStatus, &d->header, &d->config);
    // A run the disk check refused still ends through the finished callback.
    if (!fStarted && !d->pHandler->testFlags(LOG_FLAG_WRITE_ERROR | LOG_FLAG_DISK_FULL)) {
        // Only a START_FAILED refusal quotes the library's last error; any other refusal gets the
        // plain message.
        const QString strWhy
            = d->pHandler->testFlags(LOG_FLAG_START_FAILED) ? d->pHw->lastError() : QString();
        if (pProblem)
            *pProblem = failed(strWhy.isEmpty() ? tr("the run could not be started")
                                                : tr("the run could not be started: %1").arg(strWhy));
        return false;
    }
    return true;
}

void RecordingJob::stop()
{
    d->pHandler->stopLogging();
}

// Reads from the first opened device only. A read that fails leaves 0, which matches no stop cause
// compared in finish().
qint64 RecordingJob::Impl::deviceValue(int iKey) const
{
    qint64 llValue = 0;
    pHw->getDeviceValue(0, iKey, &llValue);
    return llValue;
}

// The sleep prevention is released first, however the run ended.
RECORDING_RESULT RecordingJob::finish()
{
    d->awake.release();
    const VexLoggerHandler &handler = *d->pHandler;
    RECORDING_RESULT r;
    // The run's files, found from its last one as the Files tab finds them;
    // the figures are those of the files, as any reader of them will see them.
    const QString strCurrent = m_pStatus->strCurrentFile.value();
    // The log may have got a free name when its own was taken.
    const QString strLast = QFileInfo::exists(strCurrent) ? strCurrent
        : m_pStatus->strLastLog.isEmpty()                 ? PathChangeSuffix(strCurrent, ".LOG")
                                                          : m_pStatus->strLastLog.value();
    // After the folder vanished, what was saved is the log in the recovery folder.
    const QString strSaved = m_pStatus->strRecoveredLog.value();
    // The recovery copy is reported only when the file-lost flag confirms it; otherwise the run's
    // files are looked for from its last log.
    if (!strSaved.isEmpty() && handler.testFlags(LOG_FLAG_FILE_LOST)) {
        const LOG_SUMMARY saved = readLogSummary(strSaved);
        r.slFiles << QDir::toNativeSeparators(strSaved);
        r.llBytes = saved.llSampleBytes;
        r.llSamples = saved.llSamples;
    } else if (!strCurrent.isEmpty() && QFileInfo::exists(strLast)) {
        // Only the files of this run, never a log of the same prefix from another one.
        const LogRun run = LogRun::find(strLast);
        // Bytes are summed over every file of every stream, while samples come from one device's
        // stream alone; empty entries in that stream count as zero.
        for (const QString &strFile : run.allFiles()) {
            r.slFiles << QDir::toNativeSeparators(strFile);
            r.llBytes += readLogSummary(strFile).llSampleBytes;
        }
        // Every instrument of a stack holds the same samples per channel.
        for (const QString &strFile : run.stream(run.device()))
            r.llSamples += strFile.isEmpty() ? 0 : readLogSummary(strFile).llSamples;
    }
    const QString strEvents = m_pStatus->events.filePath();
    if (!strEvents.isEmpty() && QFileInfo::exists(strEvents))
        r.strEvents = QDir::toNativeSeparators(strEvents);
    if (QFileInfo::exists(strCurrent) && m_pStatus->strKeptTemporary.isEmpty())
        r.slMessages << tr("%1 kept its temporary name; it was not finished").arg(strCurrent);
    const qint64 llRate = d->config.llSampleRate;
    // For example, 2,000,000 samples at 1,000,000 per second give 2.000 s; a rate of 0 gives 0
    // instead of a division by zero.
    r.dbSeconds = llRate > 0 ? double(r.llSamples) / double(llRate) : 0.0;
    // How the run ended is the pipeline's to say, as for the Capture tab.
    const quint32 uState = handler.testFlags(~0u);
    r.strEndedBy = QString::fromLatin1(logEndReason(uState));
    r.fEndedWell = logEndedWell(uState);
    const QString &strEnd = r.strEndedBy;
    // Exactly one ending message is chosen. A full disk with no current file means the run was
    // refused before any file existed. File loss is judged by its flag, not by the ending reason,
    // and comes before the write-error texts.
    if (strEnd == QLatin1String("disk-full") && strCurrent.isEmpty())
        r.slMessages << tr("the run was not started: it %1").arg(LogRunEnd::diskText(*m_pStatus, true));
    else if (strEnd == QLatin1String("disk-full"))
        r.slMessages
            << tr("logging stopped: the disk is full (%1)").arg(LogRunEnd::diskText(*m_pStatus, false));
    else if (handler.testFlags(LOG_FLAG_FILE_LOST))
        r.slMessages << tr("the working directory disappeared during logging; %1")
                            .arg(strSaved.isEmpty()
                                    ? tr("the recorded data could not be saved")
                                    : tr(
                                        "%1 samples per channel (%2 s) were saved in the recovery folder: %3")
                                          .arg(r.llSamples)
                                          .arg(r.dbSeconds, 0, 'f', 3)
                                          .arg(QDir::toNativeSeparators(strSaved)));
    else if (strEnd == QLatin1String("write-error") && !m_pStatus->strKeptTemporary.isEmpty())
        r.slMessages << LogRunEnd::writeErrorText(*m_pStatus);
    else if (strEnd == QLatin1String("write-error"))
        r.slMessages << tr("unable to log to %1%2")
                            .arg(PathChangeSuffix(strCurrent, ".LOG"),
                                LogRunEnd::writeErrorText(*m_pStatus).isEmpty()
                                    ? QString()
                                    : QStringLiteral(": ") + LogRunEnd::writeErrorText(*m_pStatus));
    else if (strEnd == QLatin1String("instrument") && d->deviceValue(HW_KEY_STOP_CAUSE) == HW_STOP_OVERFLOW)
        r.slMessages << tr("the recording ended early because the samples came faster than they could be "
                           "stored (the instrument's queue was full); the log was kept up to there");
    else if (strEnd == QLatin1String("instrument"))
        r.slMessages << tr("the recording ended early because the instrument stopped acquiring; the log was "
                           "kept");
    // Clipping is reported in addition to any ending message, whatever the reason the run ended.
    const QString strClipped = LogRunEnd::clippedText(handler.clippedSamples());
    if (!strClipped.isEmpty())
        r.slMessages << strClipped;
    return r;
}
