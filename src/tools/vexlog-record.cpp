// Records logs without a window: the instruments, the logging controller, the
// checks and the file format of the Capture tab, driven from the command line
// for scripts and services.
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
#include "core/pipeline/LogRunEnd.h"
#include "core/pipeline/LogRunSetup.h"
#include "core/pipeline/VexLoggerHandler.h"
#include "core/platform/KeepAwake.h"
#include "core/platform/Terminal.h"
#include "core/settings/EnvSettings.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <functional>

namespace {

enum ExitCode : int
{
    EXIT_ENDED = 0, // a stop condition or a signal ended the run
    EXIT_FAILED = 1, // write error, full disk, instrument stopped or not available
    EXIT_USAGE = 2, // wrong command line
};

const char *const kDemoSerial = "Demo 1";
const char *const kDefaultPrefix = "untitled";
constexpr int kCablingWaitMs = 10000; // instruments evaluate their inputs within this
constexpr int kCablingPollMs = 100;
constexpr int kSignalPollMs = 100;
constexpr int kProgressPeriodMs = 500;

// Signals only count here; the event loop reads the count.
std::atomic<int> g_iSignals { 0 };
static_assert(std::atomic<int>::is_always_lock_free, "the signal handler needs a lock-free counter");

extern "C" void onStopSignal(int)
{
    g_iSignals.fetch_add(1);
}

void printError(const QString &strText)
{
    std::fprintf(stderr, "vexlog-record: %s\n", qPrintable(strText));
}

void printNote(const QString &strText)
{
    std::fprintf(stderr, "vexlog-record: %s\n", qPrintable(strText));
}

void printEnvMessage(const QString &strTitle, const QString &strText)
{
    printNote(QStringLiteral("%1: %2").arg(strTitle, strText));
}

// A failure that ends the program before recording, with its exit code.
struct FAILURE
{
    int iCode = EXIT_ENDED;
    QString strText;
    bool isSet() const { return iCode != EXIT_ENDED; }
};

FAILURE usage(const QString &strText)
{
    return { EXIT_USAGE, strText };
}

FAILURE failed(const QString &strText)
{
    return { EXIT_FAILED, strText };
}

// ---------------------------------------------------------------- values of the options

// "1,2,4" -> 0-based channels, in the order given, each once.
bool parseChannels(const QString &strText, QList<int> *plstChannels)
{
    plstChannels->clear();
    for (const QString &strPart : strText.split(QLatin1Char(','))) {
        bool fOk = false;
        const int iChannel = strPart.trimmed().toInt(&fOk);
        if (!fOk || iChannel < 1)
            return false;
        if (!plstChannels->contains(iChannel - 1))
            plstChannels->append(iChannel - 1);
    }
    return !plstChannels->isEmpty();
}

// A positive number with an optional unit from mapUnits (case as given);
// plain numbers count in the unit of factor 1.
bool parseWithUnit(const QString &strText, const QList<QPair<QString, double>> &lstUnits, double *pdbValue)
{
    static const QRegularExpression re(QStringLiteral("^\\s*([0-9]*\\.?[0-9]+)\\s*([A-Za-z]*)\\s*$"));
    const QRegularExpressionMatch m = re.match(strText);
    if (!m.hasMatch())
        return false;
    const QString strUnit = m.captured(2);
    double dbFactor = 0.0;
    for (const auto &unit : lstUnits) {
        if (unit.first == strUnit)
            dbFactor = unit.second;
    }
    if (dbFactor <= 0.0)
        return false;
    *pdbValue = m.captured(1).toDouble() * dbFactor;
    return *pdbValue > 0.0;
}

bool parseRate(const QString &strText, double *pdbRate)
{
    return parseWithUnit(strText,
        { { QString(), 1.0 }, { QStringLiteral("k"), 1e3 }, { QStringLiteral("K"), 1e3 },
            { QStringLiteral("M"), 1e6 } },
        pdbRate);
}

bool parseDurationMs(const QString &strText, qint64 *pllMs)
{
    double dbMs = 0.0;
    if (!parseWithUnit(strText,
            { { QString(), double(stopTimeMs(1, 0)) }, { QStringLiteral("s"), double(stopTimeMs(1, 0)) },
                { QStringLiteral("m"), double(stopTimeMs(1, 1)) },
                { QStringLiteral("h"), double(stopTimeMs(1, 2)) },
                { QStringLiteral("d"), double(stopTimeMs(1, 3)) } },
            &dbMs))
        return false;
    *pllMs = qint64(dbMs);
    return *pllMs > 0;
}

bool parseSizeBytes(const QString &strText, qint64 *pllBytes)
{
    QList<QPair<QString, double>> lstUnits { { QString(), 1.0 }, { QStringLiteral("B"), 1.0 } };
    const char *const apszUnits[] = { "kB", "MB", "GB" };
    for (int i = 0; i < LOG_SIZE_UNITS; ++i) {
        const QString strUnit = QLatin1String(apszUnits[i]);
        for (const QString &strForm : { strUnit, strUnit.toUpper(), strUnit.toLower() })
            lstUnits.append({ strForm, double(stopSizeBytes(1, i)) });
    }
    double dbBytes = 0.0;
    if (!parseWithUnit(strText, lstUnits, &dbBytes))
        return false;
    *pllBytes = qint64(dbBytes);
    return *pllBytes > 0;
}

QString rateText(qint64 llRate)
{
    return FormatSampleRate(double(llRate), 3, 4, -1, 1.0);
}

// ---------------------------------------------------------------- the command line

struct OPTIONS
{
    bool fList = false;
    bool fDemo = false;
    QString strDevice;
    QStringList slStack;
    bool fChannels = false;
    QList<int> lstChannels;
    double dbRate = 0.0; // 0 = as set up
    int iBits = 0; // 0 = as set up
    QString strPrefix = QLatin1String(kDefaultPrefix);
    QString strDir;
    qint64 llTimeLimitMs = 0;
    qint64 llSizeLimit = 0;
    QString strSettings;
    bool fAllowSleep = false;
};

struct PARSER
{
    QCommandLineParser parser;
    QCommandLineOption optList { QStringLiteral("list"),
        QStringLiteral(
            "List the connected instruments (serial, model, channels, stacking and cabling), those "
            "libsigrok finds included, and exit.") };
    QCommandLineOption optDevice { QStringLiteral("device"),
        QStringLiteral("Record the instrument with this serial number, or the libsigrok instrument "
                       "sigrok:DRIVER[:option=value...] (for example sigrok:rigol-ds:conn=tcp-raw/HOST/5555, "
                       "or sigrok:demo for libsigrok's demo device)."),
        QStringLiteral("serial") };
    QCommandLineOption optStack { QStringLiteral("stack"),
        QStringLiteral("Record a stack of instruments, head first; their REF and TRIG cabling is checked."),
        QStringLiteral("serial,serial,...") };
    QCommandLineOption optDemo { QStringLiteral("demo"),
        QStringLiteral("Record the simulated demo instrument instead of a connected one.") };
    QCommandLineOption optChannels { QStringLiteral("channels"),
        QStringLiteral("Channels to record, numbered across a stack as on the Capture tab (for example "
                       "1,2,4)."),
        QStringLiteral("list") };
    QCommandLineOption optRate { QStringLiteral("rate"),
        QStringLiteral("Sample rate in S/s, with k or M (for example 100k, 1M); the nearest rate the "
                       "instrument offers is used."),
        QStringLiteral("rate") };
    QCommandLineOption optBits { QStringLiteral("bits"), QStringLiteral("ADC resolution: 8, 12 or 16."),
        QStringLiteral("bits") };
    QCommandLineOption optPrefix { QStringLiteral("prefix"),
        QStringLiteral("File name prefix: letters, digits, \"-\" and \"_\" (default untitled)."),
        QStringLiteral("name") };
    QCommandLineOption optDir { QStringLiteral("dir"),
        QStringLiteral("Folder of the logs (default: the working directory of the settings)."),
        QStringLiteral("dir") };
    QCommandLineOption optDuration { QStringLiteral("duration"),
        QStringLiteral("Stop after this time: s, m, h or d (for example 10s, 5m, 2h, 1d)."),
        QStringLiteral("time") };
    QCommandLineOption optSize { QStringLiteral("size"),
        QStringLiteral("Stop after storing this much: kB, MB or GB, powers of 1000 (for example 500MB)."),
        QStringLiteral("size") };
    QCommandLineOption optSettings { QStringLiteral("settings"),
        QStringLiteral("Take the instrument settings (channels, labels, scales, probes, offsets, rate, "
                       "bits) from a saved logger settings file; the options above override them."),
        QStringLiteral("file") };
    QCommandLineOption optAllowSleep { QStringLiteral("allow-sleep"),
        QStringLiteral("Let the computer sleep during the run (by default it is kept awake).") };

    PARSER()
    {
        parser.setApplicationDescription(
            QStringLiteral("Records the samples of the connected instruments into log files (.LOG), as the "
                           "Capture tab does, until a stop condition, SIGINT or SIGTERM ends the run.\n"
                           "At the end it prints file, files, bytes, samples, seconds and ended_by lines.\n"
                           "Exit codes: 0 ended by a stop condition or a signal, 1 write error, full disk, "
                           "instrument stopped or not available, 2 wrong command line."));
        parser.addHelpOption();
        parser.addVersionOption();
        parser.addOptions({ optList, optDevice, optStack, optDemo, optChannels, optRate, optBits, optPrefix,
            optDir, optDuration, optSize, optSettings, optAllowSleep });
    }
};

FAILURE readOptions(const PARSER &p, OPTIONS *pOptions)
{
    const QCommandLineParser &parser = p.parser;
    OPTIONS &o = *pOptions;
    // A second value would silently win over the first.
    const QStringList slNames = parser.optionNames();
    for (const QString &strName : slNames) {
        if (slNames.count(strName) > 1)
            return usage(QStringLiteral("--%1 is given twice").arg(strName));
    }
    if (!parser.positionalArguments().isEmpty())
        return usage(QStringLiteral("unexpected argument \"%1\" (see --help)")
                         .arg(parser.positionalArguments().first()));
    o.fList = parser.isSet(p.optList);
    o.fDemo = parser.isSet(p.optDemo);
    o.fAllowSleep = parser.isSet(p.optAllowSleep);
    if (parser.isSet(p.optDevice) && parser.isSet(p.optStack))
        return usage(
            QStringLiteral("--device and --stack exclude each other: record one instrument or a stack"));
    if (o.fDemo && (parser.isSet(p.optDevice) || parser.isSet(p.optStack)))
        return usage(
            QStringLiteral("--demo records the simulated instrument; leave out --device and --stack"));
    o.strDevice = parser.value(p.optDevice).trimmed();
    if (parser.isSet(p.optDevice) && o.strDevice.isEmpty())
        return usage(QStringLiteral("--device needs a serial number"));
    if (parser.isSet(p.optStack)) {
        QSet<QString> setSeen;
        for (const QString &strPart : parser.value(p.optStack).split(QLatin1Char(','))) {
            const QString strSerial = strPart.trimmed();
            if (strSerial.isEmpty())
                return usage(
                    QStringLiteral("--stack: empty serial number in \"%1\"").arg(parser.value(p.optStack)));
            if (setSeen.contains(strSerial))
                return usage(QStringLiteral("--stack: %1 is named twice").arg(strSerial));
            setSeen.insert(strSerial);
            o.slStack << strSerial;
        }
        if (o.slStack.size() < 2)
            return usage(QStringLiteral("--stack needs at least two serial numbers, head first"));
    }
    if (parser.isSet(p.optChannels)) {
        o.fChannels = true;
        if (!parseChannels(parser.value(p.optChannels), &o.lstChannels))
            return usage(QStringLiteral("--channels: \"%1\" is not a list of channel numbers from 1 (for "
                                        "example 1,2,4)")
                             .arg(parser.value(p.optChannels)));
    }
    if (parser.isSet(p.optRate) && !parseRate(parser.value(p.optRate), &o.dbRate))
        return usage(QStringLiteral("--rate: \"%1\" is not a sample rate above 0 (for example 100k or 1M)")
                         .arg(parser.value(p.optRate)));
    if (parser.isSet(p.optBits)) {
        const QString strBits = parser.value(p.optBits).trimmed();
        o.iBits = strBits.toInt();
        if (o.iBits != 8 && o.iBits != 12 && o.iBits != 16)
            return usage(
                QStringLiteral("--bits: \"%1\" is not an ADC resolution; use 8, 12 or 16").arg(strBits));
    }
    if (parser.isSet(p.optPrefix)) {
        o.strPrefix = parser.value(p.optPrefix);
        if (!isValidLogPrefix(o.strPrefix))
            return usage(
                QStringLiteral("--prefix: \"%1\" is not a file name prefix; use letters, digits, \"-\" "
                               "and \"_\" only")
                    .arg(o.strPrefix));
    }
    if (parser.isSet(p.optDuration) && !parseDurationMs(parser.value(p.optDuration), &o.llTimeLimitMs))
        return usage(
            QStringLiteral("--duration: \"%1\" is not a time above 0 (for example 10s, 5m, 2h or 1d)")
                .arg(parser.value(p.optDuration)));
    if (parser.isSet(p.optSize) && !parseSizeBytes(parser.value(p.optSize), &o.llSizeLimit))
        return usage(QStringLiteral("--size: \"%1\" is not a size above 0 (for example 500MB or 2GB)")
                         .arg(parser.value(p.optSize)));
    o.strSettings = parser.value(p.optSettings);

    if (parser.isSet(p.optDir)) {
        o.strDir = QDir::toNativeSeparators(QDir::cleanPath(parser.value(p.optDir)));
    } else if (!o.fList && !readWorkingDirectory(o.strDir)) {
        o.strDir = settingsFolder();
    }
    if (!o.fList) {
        const int iDir = checkLogDirectory(o.strDir);
        if (iDir == LOG_DIR_MISSING)
            return usage(QFileInfo::exists(o.strDir) ? QStringLiteral("%1: not a directory").arg(o.strDir)
                                                     : QStringLiteral("%1: no such directory").arg(o.strDir));
        if (iDir == LOG_DIR_NOT_WRITABLE)
            return usage(QStringLiteral("%1: not a writable directory").arg(o.strDir));
        if (iDir == LOG_DIR_LOW_SPACE)
            printNote(
                QStringLiteral("warning: %1 GB or less free in %2").arg(LOG_LOW_DISK_GIB).arg(o.strDir));
    }
    return {};
}

// ---------------------------------------------------------------- instruments

// Enumeration positions and serials of the stackable instruments; a device's
// stack number is its place in these lists, as in the device dialog.
struct STACKABLES
{
    QList<int> lstIndex;
    QStringList slSerials;
};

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
    const StackCabling::RecordReader fnRead = [&](int iStackNumber, STACK_STATUS *pRecord) {
        return iStackNumber >= 0 && iStackNumber < s.lstIndex.size()
            && hw.getDeviceRecord(s.lstIndex[iStackNumber], HW_CODE_STACK_STATUS, pRecord);
    };
    MultiDevHwCtrlThread::sendStackNumbers(&hw, s.lstIndex, false);
    QElapsedTimer timer;
    timer.start();
    for (;;) {
        bool fAll = true;
        for (const QString &strSerial : slWaitFor) {
            STACK_STATUS status;
            fAll = fAll && fnRead(s.slSerials.indexOf(strSerial), &status) && status.uDetected != 0u;
        }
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
    const qint64 llNumber = qint64(uInput) - qint64(uMarker);
    return llNumber >= 0 && llNumber < slStackNumbers.size() ? slStackNumbers.at(int(llNumber))
                                                             : QStringLiteral("unknown");
}

int listDevices(VexHwCtrl &hw, const QList<DEV_INFO> &lstDevices)
{
    const STACKABLES s = stackables(lstDevices);
    QStringList slCabling;
    for (int i = 0; i < lstDevices.size(); ++i)
        slCabling << QString();
    if (s.lstIndex.size() >= 2) {
        withStackRecords(hw, s, s.slSerials, [&](const StackCabling::RecordReader &fnRead) {
            for (int k = 0; k < s.lstIndex.size(); ++k) {
                STACK_STATUS status;
                if (!fnRead(k, &status) || status.uDetected == 0u) {
                    slCabling[s.lstIndex[k]] = QStringLiteral("\tcabling not detected");
                    continue;
                }
                slCabling[s.lstIndex[k]]
                    = QStringLiteral("\tREF-IN from %1\tTRIG-IN from %2")
                          .arg(inputSource(status.uRefIn, STACK_REF_MARKER, s.slSerials),
                              inputSource(status.uTrigIn, STACK_TRIG_MARKER, s.slSerials));
            }
        });
    }
    for (int i = 0; i < lstDevices.size(); ++i) {
        const DEV_INFO &dev = lstDevices[i];
        int iChannels = 0;
        if (hw.openDevices({ dev.strSerial }, nullptr)) {
            iChannels = hw.channelCount();
            hw.closeDevices();
        }
        // Instruments of other makers name themselves.
        const QString strModel = dev.iModel != 0
            ? VexHwCtrl::modelName(dev.iModel)
            : QStringList { dev.strVendor, dev.strModel }.join(QLatin1Char(' ')).trimmed();
        const QString strVia
            = dev.strConnection.isEmpty() ? QString() : QStringLiteral("\tvia %1").arg(dev.strConnection);
        std::printf("%s\t%s\t%d channels\t%s%s%s\n", qPrintable(dev.strSerial), qPrintable(strModel),
            iChannels, VexHwCtrl::isStackableModel(dev.iModel) ? "stackable" : "not stackable",
            qPrintable(slCabling[i]), qPrintable(strVia));
    }
    if (lstDevices.isEmpty())
        printNote(QStringLiteral("no instrument connected"));
    return EXIT_ENDED;
}

QString serialList(const QList<DEV_INFO> &lstDevices)
{
    QStringList sl;
    for (const DEV_INFO &dev : lstDevices)
        sl << dev.strSerial;
    return sl.join(QStringLiteral(", "));
}

FAILURE checkStack(VexHwCtrl &hw, const QList<DEV_INFO> &lstDevices, const QStringList &slOrder)
{
    for (const QString &strSerial : slOrder) {
        const auto it = std::find_if(lstDevices.cbegin(), lstDevices.cend(),
            [&](const DEV_INFO &dev) { return dev.strSerial == strSerial; });
        if (it == lstDevices.cend())
            return failed(QStringLiteral("--stack: %1 is not connected (connected: %2)")
                              .arg(strSerial, serialList(lstDevices)));
        if (!VexHwCtrl::isStackableModel(it->iModel))
            return usage(QStringLiteral("--stack: %1 (%2) cannot be stacked")
                             .arg(strSerial, VexHwCtrl::modelName(it->iModel)));
    }
    const STACKABLES s = stackables(lstDevices);
    STACK_CABLING cabling;
    withStackRecords(hw, s, slOrder, [&](const StackCabling::RecordReader &fnRead) {
        cabling = StackCabling::check(slOrder, s.slSerials, fnRead);
    });
    if (cabling.fOk)
        return {};
    const int k = cabling.iFailingLink;
    if (cabling.fDetected && k == STACK_HEAD_LINK)
        return failed(
            QStringLiteral("stack cabling: %1 (stack order 1): %2; nothing may feed the head's inputs")
                .arg(slOrder.first(), StackCabling::headProblemText(cabling.eRef, cabling.eTrig)));
    if (!cabling.fDetected || k < 1)
        return failed(QStringLiteral("stack: %1 did not report its cabling within %2 s")
                          .arg(k >= 1 ? slOrder.at(k) : slOrder.join(QStringLiteral(", ")))
                          .arg(kCablingWaitMs / 1000));
    return failed(QStringLiteral("stack cabling: %1 (stack order %2): %3; its REF-IN and TRIG-IN must come "
                                 "from the REF-OUT and TRIG-OUT of %4 (stack order %5)")
                      .arg(slOrder.at(k))
                      .arg(k + 1)
                      .arg(StackCabling::linkProblemText(cabling.eRef, cabling.eTrig), slOrder.at(k - 1))
                      .arg(k));
}

// Opens what the options ask for; *pslSerials gets the serials in the order opened.
FAILURE openInstruments(VexHwCtrl &hw, InstrumentKey &key, const OPTIONS &o, QStringList *pslSerials)
{
    QList<DEV_INFO> lstDevices;
    if (o.fDemo) {
        hw.enumDemoDevices();
        *pslSerials = QStringList { QLatin1String(kDemoSerial) };
    } else {
        if (!key.claim())
            return failed(QStringLiteral("the instruments are in use by another program"));
        lstDevices = hw.enumDevices();
        // A libsigrok instrument named by its connection is looked for when it is opened.
        const bool fNamed = SigrokDeviceAddress::hasPrefix(o.strDevice);
        if (lstDevices.isEmpty() && !fNamed)
            return failed(QStringLiteral("no instrument connected; use --demo to record the simulated one"));
        if (fNamed) {
            *pslSerials = QStringList { o.strDevice };
        } else if (!o.slStack.isEmpty()) {
            const FAILURE stack = checkStack(hw, lstDevices, o.slStack);
            if (stack.isSet())
                return stack;
            *pslSerials = o.slStack;
        } else if (!o.strDevice.isEmpty()) {
            if (!std::any_of(lstDevices.cbegin(), lstDevices.cend(),
                    [&](const DEV_INFO &dev) { return dev.strSerial == o.strDevice; }))
                return failed(QStringLiteral("--device: %1 is not connected (connected: %2)")
                                  .arg(o.strDevice, serialList(lstDevices)));
            *pslSerials = QStringList { o.strDevice };
        } else if (lstDevices.size() > 1) {
            return usage(QStringLiteral("%1 instruments are connected (%2): choose one with --device or a "
                                        "stack with --stack")
                             .arg(lstDevices.size())
                             .arg(serialList(lstDevices)));
        } else {
            *pslSerials = QStringList { lstDevices.first().strSerial };
        }
    }
    if (!hw.openDevices(*pslSerials, nullptr))
        return failed(QStringLiteral("unable to connect to %1").arg(pslSerials->join(QStringLiteral(", "))));
    for (int i = 0; i < hw.deviceCount(); ++i) {
        qint64 llValue = 0;
        hw.getDeviceValue(i, HW_KEY_CALIBRATION, &llValue);
        if (llValue == HW_CALIBRATION_CORRUPTED)
            printNote(
                QStringLiteral("warning: %1 reports corrupted calibration data; restore its calibration "
                               "data before trusting its measurements")
                    .arg(pslSerials->value(i)));
    }
    return {};
}

// ---------------------------------------------------------------- settings of the run

FAILURE loadSettingsFile(VexHwCtrl &hw, const QString &strPath, CONFIG_LOG *pConfig)
{
    QFile file(strPath);
    if (!file.open(QIODevice::ReadOnly))
        return usage(QStringLiteral("--settings: %1: %2").arg(strPath, file.errorString()));
    CONFIG_LOG loaded = *pConfig;
    QDataStream ds(&file);
    const int iCode = readLogConfig(loaded, ds, true);
    if (iCode != LOG_LOAD_OK)
        return usage(QStringLiteral("--settings: %1: not a usable logger settings file (code %2)")
                         .arg(strPath)
                         .arg(iCode));
    if (!configMatchesLibrary(hw, loaded))
        return usage(QStringLiteral("--settings: %1 was saved for other instruments (%2 channels; the "
                                    "instruments here have %3)")
                         .arg(strPath)
                         .arg(loaded.iChannelNum)
                         .arg(pConfig->iChannelNum));
    static_cast<CtrlPanelParam &>(*pConfig) = static_cast<const CtrlPanelParam &>(loaded);
    return {};
}

qint64 nearestRate(const QList<qint64> &lstRates, double dbRate)
{
    qint64 llBest = 0;
    for (qint64 llRate : lstRates) {
        if (llBest == 0 || qAbs(double(llRate) - dbRate) < qAbs(double(llBest) - dbRate))
            llBest = llRate;
    }
    return llBest;
}

FAILURE setUpConfig(VexHwCtrl &hw, const OPTIONS &o, CONFIG_LOG *pConfig)
{
    fillConfigFromLibrary(hw, pConfig);
    if (!o.strSettings.isEmpty()) {
        const FAILURE settings = loadSettingsFile(hw, o.strSettings, pConfig);
        if (settings.isSet())
            return settings;
    }
    if (o.fChannels) {
        for (int iChannel : o.lstChannels) {
            if (iChannel >= pConfig->iChannelNum)
                return usage(
                    QStringLiteral("--channels: unknown channel %1; the instruments have channels 1 to %2")
                        .arg(iChannel + 1)
                        .arg(pConfig->iChannelNum));
        }
        for (int i = 0; i < pConfig->iChannelNum; ++i)
            pConfig->SetChannelOn(i, o.lstChannels.contains(i));
    }
    if (pConfig->ActiveChannelCount() == 0)
        return usage(QStringLiteral("no channel is on; choose some with --channels"));
    const QList<int> lstSkipped = unrecordedChannels(*pConfig);
    if (!lstSkipped.isEmpty())
        return usage(QStringLiteral("%1 would not be recorded: a frame of a log holds at most %2 channels")
                         .arg(channelListText(lstSkipped))
                         .arg(int(FrameFormat::MAX_FRAME_CHANNELS)));
    if (o.iBits != 0) {
        QList<int> lstBits;
        for (const ACQ_MODE &mode : pConfig->lstAcqMode) {
            if (!lstBits.contains(mode.iBits))
                lstBits << mode.iBits;
        }
        if (!lstBits.contains(o.iBits)) {
            QStringList slBits;
            for (int iBits : lstBits)
                slBits << QString::number(iBits);
            return usage(QStringLiteral("--bits: %1 bits is not offered; the instruments offer %2")
                             .arg(o.iBits)
                             .arg(slBits.join(QStringLiteral(", "))));
        }
        pConfig->SetAdcBits(o.iBits);
    }
    // The rates on offer depend on the bits and the channels that are on.
    if (o.dbRate > 0.0) {
        const auto range
            = std::minmax_element(pConfig->lstSampleRate.cbegin(), pConfig->lstSampleRate.cend());
        if (range.first != pConfig->lstSampleRate.cend()
            && (o.dbRate > double(*range.second) || o.dbRate < double(*range.first)))
            return usage(
                QStringLiteral("--rate: %1 is beyond what the instruments offer with these settings (%2 "
                               "to %3)")
                    .arg(FormatSampleRate(o.dbRate, 3, 4, -1, 1.0), rateText(*range.first),
                        rateText(*range.second)));
        const qint64 llRate = nearestRate(pConfig->lstSampleRate, o.dbRate);
        pConfig->SetSampleRate(llRate);
        if (llRate <= 0 || pConfig->llSampleRate != llRate)
            return usage(QStringLiteral("--rate: no sample rate is offered with these settings"));
    }
    pConfig->fSkipDrain = hw.skipDrainOnStop();
    return {};
}

// ---------------------------------------------------------------- the run

QString elapsedText(qint64 llMs)
{
    const qint64 llSec = llMs / 1000;
    return QStringLiteral("%1:%2:%3")
        .arg(llSec / 3600)
        .arg(llSec / 60 % 60, 2, 10, QLatin1Char('0'))
        .arg(llSec % 60, 2, 10, QLatin1Char('0'));
}

class Recorder
{
public:
    Recorder(VexLoggerHandler &handler, CONFIG_LOG &config, HEADER_LOG &header, const OPTIONS &o)
        : m_handler(handler)
        , m_config(config)
        , m_header(header)
        , m_options(o)
    {
    }

    // Runs until the run has ended; returns the exit code.
    int run(QCoreApplication &app);

private:
    void pollSignals();
    void showProgress(bool fFinal);
    qint64 stopCause() const; // HW_STOP_*, from the instrument library

    VexLoggerHandler &m_handler;
    CONFIG_LOG &m_config;
    HEADER_LOG &m_header;
    const OPTIONS &m_options;
    LOG_STATUS m_status;
    int iSignalsSeen = 0;
    bool fProgress = false;
    int iProgressWidth = 0;
};

void Recorder::pollSignals()
{
    const int iSignals = g_iSignals.load();
    if (iSignals == iSignalsSeen)
        return;
    if (iSignalsSeen == 0) {
        m_handler.stopLogging();
    } else {
        printNote(QStringLiteral("already stopping: the last file is being finished and kept"));
    }
    iSignalsSeen = iSignals;
}

void Recorder::showProgress(bool fFinal)
{
    if (!fProgress)
        return;
    QString strLine = QStringLiteral("%1  %2  %3/s  buffer %4 %")
                          .arg(elapsedText(m_status.iElapsedMs.load()))
                          .arg(FormatByteSize(double(m_status.iRecordedBytes.load()), 2))
                          .arg(FormatByteSize(m_status.dbAverageRate.load() * 1000.0, 2))
                          .arg(qRound(m_status.dbHostBufferPercent.load()));
    const int iWidth = strLine.size();
    strLine = strLine.leftJustified(qMax(iWidth, iProgressWidth));
    iProgressWidth = iWidth;
    std::fprintf(stderr, "\r%s%s", qPrintable(strLine), fFinal ? "\n" : "");
    std::fflush(stderr);
}

qint64 Recorder::stopCause() const
{
    qint64 llCause = HW_STOP_NONE;
    m_handler.hwCtrl()->getDeviceValue(0, HW_KEY_STOP_CAUSE, &llCause);
    return llCause;
}

int Recorder::run(QCoreApplication &app)
{
    m_status.strBaseName = logBasePath(m_options.strDir, m_options.strPrefix);
    m_status.strRecoveryDir = QDir(settingsFolder()).filePath(QStringLiteral("recovery"));
    m_status.iTimeLimit = m_options.llTimeLimitMs;
    m_status.iSizeLimit = m_options.llSizeLimit;
    fProgress = isTerminal(stderr);

    KeepAwake awake;
    if (!m_options.fAllowSleep)
        awake.setPreventSleep(true);

    // From here a signal ends the run instead of the program.
    std::signal(SIGINT, onStopSignal);
    std::signal(SIGTERM, onStopSignal);
    m_handler.setFinishedCallback([&app] { app.quit(); });
    m_handler.applyParam(&m_config);
    const bool fStarted = m_handler.startLogging(&m_status, &m_header, &m_config);
    if (!fStarted && !m_handler.testFlags(LOG_FLAG_WRITE_ERROR | LOG_FLAG_DISK_FULL)) {
        printError(QStringLiteral("the run could not be started"));
        return EXIT_FAILED;
    }

    QTimer signalTimer;
    QObject::connect(&signalTimer, &QTimer::timeout, [this] { pollSignals(); });
    signalTimer.start(kSignalPollMs);
    QTimer progressTimer;
    QObject::connect(&progressTimer, &QTimer::timeout, [this] { showProgress(false); });
    if (fProgress)
        progressTimer.start(kProgressPeriodMs);
    // A run that failed to start still ends through the finished callback.
    app.exec();
    signalTimer.stop();
    progressTimer.stop();
    pollSignals();
    showProgress(true);
    awake.release();

    // The run's files, found from its last one as the Files tab finds them;
    // the figures are those of the files, as any reader of them will see them.
    const QString strCurrent = m_status.strCurrentFile.value();
    // The log may have got a free name when its own was taken.
    const QString strLast = QFileInfo::exists(strCurrent) ? strCurrent
        : m_status.strLastLog.isEmpty()                   ? PathChangeSuffix(strCurrent, ".LOG")
                                                          : m_status.strLastLog.value();
    QStringList slFiles;
    qint64 llBytes = 0;
    qint64 llSamples = 0;
    // After the folder vanished, what was saved is the log in the recovery folder.
    const QString strSaved = m_status.strRecoveredLog.value();
    if (!strSaved.isEmpty() && m_handler.testFlags(LOG_FLAG_FILE_LOST)) {
        const LOG_SUMMARY saved = readLogSummary(strSaved);
        slFiles << QDir::toNativeSeparators(strSaved);
        llBytes = saved.llSampleBytes;
        llSamples = saved.llSamples;
    } else if (!strCurrent.isEmpty() && QFileInfo::exists(strLast)) {
        // Only the files of this run, never a log of the same prefix from another one.
        const LogRun run = LogRun::find(strLast);
        for (const QString &strFile : run.allFiles()) {
            slFiles << QDir::toNativeSeparators(strFile);
            llBytes += readLogSummary(strFile).llSampleBytes;
        }
        // Every instrument of a stack holds the same samples per channel.
        for (const QString &strFile : run.stream(run.device()))
            llSamples += strFile.isEmpty() ? 0 : readLogSummary(strFile).llSamples;
    }
    if (QFileInfo::exists(strCurrent) && m_status.strKeptTemporary.isEmpty())
        printError(QStringLiteral("%1 kept its temporary name; it was not finished").arg(strCurrent));
    const double dbSeconds
        = m_config.llSampleRate > 0 ? double(llSamples) / double(m_config.llSampleRate) : 0.0;
    // How the run ended is the pipeline's to say, as for the Capture tab.
    const quint32 uState = m_handler.testFlags(~0u);
    const QString strEnd = QString::fromLatin1(logEndReason(uState));
    if (strEnd == QLatin1String("disk-full") && strCurrent.isEmpty())
        printError(QStringLiteral("the run was not started: it %1").arg(LogRunEnd::diskText(m_status, true)));
    else if (strEnd == QLatin1String("disk-full"))
        printError(QStringLiteral("logging stopped: the disk is full (%1)")
                       .arg(LogRunEnd::diskText(m_status, false)));
    else if (m_handler.testFlags(LOG_FLAG_FILE_LOST))
        printError(QStringLiteral("the working directory disappeared during logging; %1")
                       .arg(strSaved.isEmpty()
                               ? QStringLiteral("the recorded data could not be saved")
                               : QStringLiteral(
                                   "%1 samples per channel (%2 s) were saved in the recovery folder: %3")
                                     .arg(llSamples)
                                     .arg(dbSeconds, 0, 'f', 3)
                                     .arg(QDir::toNativeSeparators(strSaved))));
    else if (strEnd == QLatin1String("write-error") && !m_status.strKeptTemporary.isEmpty())
        printError(LogRunEnd::writeErrorText(m_status));
    else if (strEnd == QLatin1String("write-error"))
        printError(QStringLiteral("unable to log to %1%2")
                       .arg(PathChangeSuffix(strCurrent, ".LOG"),
                           LogRunEnd::writeErrorText(m_status).isEmpty()
                               ? QString()
                               : QStringLiteral(": ") + LogRunEnd::writeErrorText(m_status)));
    else if (strEnd == QLatin1String("instrument") && stopCause() == HW_STOP_OVERFLOW)
        printError(
            QStringLiteral("the recording ended early because the samples came faster than they could "
                           "be stored (the instrument's queue was full); the log was kept up to there"));
    else if (strEnd == QLatin1String("instrument"))
        printError(QStringLiteral("the recording ended early because the instrument stopped acquiring; the "
                                  "log was kept"));
    qint64 llClipped = 0;
    if (m_handler.hwCtrl()->getDeviceValue(0, HW_KEY_CLIPPED_SAMPLES, &llClipped) > 0)
        printNote(
            QStringLiteral("%1 samples were outside their channel's range and were clipped").arg(llClipped));

    for (const QString &strFile : slFiles)
        std::printf("file: %s\n", qPrintable(strFile));
    std::printf("files: %d\nbytes: %lld\nsamples: %lld\nseconds: %.3f\nended_by: %s\n", int(slFiles.size()),
        static_cast<long long>(llBytes), static_cast<long long>(llSamples), dbSeconds, qPrintable(strEnd));
    std::fflush(stdout);
    return logEndedWell(uState) ? EXIT_ENDED : EXIT_FAILED;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("vexlog-record"));
    QCoreApplication::setApplicationVersion(QStringLiteral(VEX_VERSION));
    setEnvMessageHook(&printEnvMessage);

    PARSER p;
    if (!p.parser.parse(app.arguments())) {
        printError(p.parser.errorText());
        return EXIT_USAGE;
    }
    p.parser.process(app); // --help and --version end here

    OPTIONS options;
    FAILURE failure = readOptions(p, &options);
    if (failure.isSet()) {
        printError(failure.strText);
        return failure.iCode;
    }

    auto pHw
        = new VexHwCtrl(QDir::toNativeSeparators(QCoreApplication::applicationDirPath() + QLatin1Char('/')));
    VexLoggerHandler handler(pHw); // owns pHw and closes the instruments at the end
    InstrumentKey key;
    if (options.fList) {
        if (options.fDemo)
            return listDevices(*pHw, pHw->enumDemoDevices());
        if (!key.claim()) {
            printError(QStringLiteral("the instruments are in use by another program"));
            return EXIT_FAILED;
        }
        return listDevices(*pHw, pHw->enumDevices());
    }

    QStringList slSerials;
    CONFIG_LOG config;
    failure = openInstruments(*pHw, key, options, &slSerials);
    if (!failure.isSet())
        failure = setUpConfig(*pHw, options, &config);
    if (failure.isSet()) {
        printError(failure.strText);
        return failure.iCode;
    }

    HEADER_LOG header = makeLogHeader(*pHw, slSerials);
    setLogWindow(&config);
    QString strRate = rateText(config.llSampleRate);
    if (options.dbRate > 0.0 && double(config.llSampleRate) != options.dbRate)
        strRate += QStringLiteral(" (the nearest offered to %1)").arg(rateText(qint64(options.dbRate)));
    printNote(QStringLiteral("recording %1 of %2 at %3, %4 bits, into %5_*.LOG")
                  .arg(channelListText(FrameFormat::recordedChannels(config)),
                      slSerials.join(QStringLiteral(", ")), strRate)
                  .arg(config.iAdcBits)
                  .arg(logBasePath(options.strDir, options.strPrefix)));

    Recorder recorder(handler, config, header, options);
    return recorder.run(app);
}
