// Records logs without a window for scripts and services: parses the command
// line and hands the work to the core's recording job, which opens the
// instruments and runs the logging controller as the Capture tab does.
#include "core/params/ValueFormat.h"
#include "core/pipeline/LogRunSetup.h"
#include "core/pipeline/RecordingJob.h"
#include "core/platform/Terminal.h"
#include "core/settings/EnvSettings.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <QTime>
#include <QTimer>

#include <atomic>
#include <csignal>
#include <cstdio>

namespace {

// Process exit codes; main returns them directly, and Recorder::run passes on the code of the
// latest run.
enum ExitCode : int
{
    EXIT_ENDED = 0, // a stop condition or a signal ended the run
    EXIT_FAILED = 1, // write error, full disk, instrument stopped or not available
    EXIT_USAGE = 2, // wrong command line
};

// Default for RECORDING_REQUEST::strPrefix. It is set before the options are read, so --prefix
// only overrides it.
const char *const kDefaultPrefix = "untitled";
// Period of the timer that checks g_iSignals; a stop signal is acted on at the next tick of the
// event loop after it arrives.
constexpr int kSignalPollMs = 100;
// Period of the progress redraw, which runs only when stderr is a terminal.
constexpr int kProgressPeriodMs = 500;

// Signals only count here; the event loop reads the count.
std::atomic<int> g_iSignals { 0 };
// The handler runs asynchronously to the program and may only touch a lock-free atomic. The build
// fails rather than run with a counter that might take a lock.
static_assert(std::atomic<int>::is_always_lock_free, "the signal handler needs a lock-free counter");

// Installed with std::signal for SIGINT and SIGTERM, hence the C linkage. It only counts;
// Recorder::pollSignals decides from the event loop what the signal means.
extern "C" void onStopSignal(int)
{
    g_iSignals.fetch_add(1);
}

void printError(const QString &strText)
{
    // printError and printNote both write to stderr with the program name. This keeps stdout for
    // the result lines that scripts read.
    std::fprintf(stderr, "vexlog-record: %s\n", qPrintable(strText));
}

void printNote(const QString &strText)
{
    std::fprintf(stderr, "vexlog-record: %s\n", qPrintable(strText));
}

void printEnvMessage(const QString &strTitle, const QString &strText)
{
    // Hook given to setEnvMessageHook in main; it turns a titled message into one note line,
    // "Title: text".
    printNote(QStringLiteral("%1: %2").arg(strTitle, strText));
}

// A failure that ends the program before recording, with its exit code.
struct FAILURE
{
    // EXIT_ENDED doubles as "no failure", so a default FAILURE, as returned by {}, means the
    // options were fine.
    int iCode = EXIT_ENDED;
    QString strText;
    bool isSet() const { return iCode != EXIT_ENDED; }
};

FAILURE usage(const QString &strText)
{
    // Every command-line error is built here, so each one ends the program with exit code 2.
    return { EXIT_USAGE, strText };
}

// ---------------------------------------------------------------- values of the options

// "1,2,4" -> 0-based channels, in the order given, each once.
bool parseChannels(const QString &strText, QList<int> *plstChannels)
{
    QList<int> lstNumbers;
    // The output is cleared before parsing, so a failed parse leaves an empty list rather than a
    // partial one.
    plstChannels->clear();
    if (!ParseChannelList(strText, &lstNumbers))
        return false;
    for (int iNumber : qAsConst(lstNumbers)) {
        // Numbers become 0-based, and a repeated number is dropped while first-seen order is kept:
        // "3,1,3" gives 2,0.
        if (!plstChannels->contains(iNumber - 1))
            plstChannels->append(iNumber - 1);
    }
    return true;
}

// A positive number with an optional unit from mapUnits (case as given);
// plain numbers count in the unit of factor 1.
bool parseWithUnit(const QString &strText, const QList<QPair<QString, double>> &lstUnits, double *pdbValue)
{
    // One unsigned decimal number followed by letters taken as the unit, with spaces allowed
    // around both. "1.5 k" gives "1.5" and "k", while "-1k", "1e3" and "1,5" do not match.
    static const QRegularExpression re(QStringLiteral("^\\s*([0-9]*\\.?[0-9]+)\\s*([A-Za-z]*)\\s*$"));
    const QRegularExpressionMatch m = re.match(strText);
    if (!m.hasMatch())
        return false;
    const QString strUnit = m.captured(2);
    double dbFactor = 0.0;
    // The unit is compared case-sensitively against every entry; if several entries match, the
    // factor of the last one wins.
    for (const auto &unit : lstUnits) {
        if (unit.first == strUnit)
            dbFactor = unit.second;
    }
    // An unknown unit leaves the factor at 0 and is rejected, as is any entry with a factor that
    // is not positive.
    if (dbFactor <= 0.0)
        return false;
    *pdbValue = m.captured(1).toDouble() * dbFactor;
    // A zero value such as "0k" gives 0 and fails, so every accepted value is above zero.
    return *pdbValue > 0.0;
}

// Accepts plain samples per second or the suffixes k, K and M: "100k" gives 100000 and "1.5M"
// gives 1500000.
bool parseRate(const QString &strText, double *pdbRate)
{
    return parseWithUnit(strText,
        { { QString(), 1.0 }, { QStringLiteral("k"), 1e3 }, { QStringLiteral("K"), 1e3 },
            { QStringLiteral("M"), 1e6 } },
        pdbRate);
}

// The empty unit has the same factor as "s", so a plain number counts as seconds. Each factor is
// stopTimeMs for a count of 1 in that unit index, and "5m" becomes 5 times stopTimeMs(1, 1).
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
    // Conversion to qint64 drops the fraction of a millisecond, so a time under 1 ms ends as 0 and
    // is rejected.
    return *pllMs > 0;
}

bool parseSizeBytes(const QString &strText, qint64 *pllBytes)
{
    // Plain numbers and the unit "B" both count bytes.
    QList<QPair<QString, double>> lstUnits { { QString(), 1.0 }, { QStringLiteral("B"), 1.0 } };
    const char *const apszUnits[] = { "kB", "MB", "GB" };
    for (int i = 0; i < LOG_SIZE_UNITS; ++i) {
        const QString strUnit = QLatin1String(apszUnits[i]);
        // Each unit is accepted as written, fully upper-case and fully lower-case, so "kB", "KB"
        // and "kb" all work. For "MB" two of the forms are equal, which does no harm because both
        // entries carry the same factor.
        for (const QString &strForm : { strUnit, strUnit.toUpper(), strUnit.toLower() })
            lstUnits.append({ strForm, double(stopSizeBytes(1, i)) });
    }
    double dbBytes = 0.0;
    if (!parseWithUnit(strText, lstUnits, &dbBytes))
        return false;
    *pllBytes = qint64(dbBytes);
    // As with durations, truncation to whole bytes can turn a tiny value into 0, which is
    // rejected.
    return *pllBytes > 0;
}

// "2026-12-17T03:00", "2026-12-17 03:00:30" or "03:00" (the next time the clock shows it).
bool parseStartAt(const QString &strText, QDateTime *pdt)
{
    const QString str = strText.trimmed();
    // The four date-and-time forms are tried in turn; the first valid parse wins and is taken as
    // local time.
    for (const QString &strFormat :
        { QStringLiteral("yyyy-MM-ddTHH:mm:ss"), QStringLiteral("yyyy-MM-ddTHH:mm"),
            QStringLiteral("yyyy-MM-dd HH:mm:ss"), QStringLiteral("yyyy-MM-dd HH:mm") }) {
        *pdt = QDateTime::fromString(str, strFormat);
        if (pdt->isValid())
            return true;
    }
    // HH:mm:ss is tried before HH:mm, so "03:00:30" keeps its seconds while "03:00" falls through
    // to the shorter form.
    for (const QString &strFormat : { QStringLiteral("HH:mm:ss"), QStringLiteral("HH:mm") }) {
        const QTime t = QTime::fromString(str, strFormat);
        if (t.isValid()) {
            // A bare time means today at that time, or tomorrow if it has already passed. At
            // 14:00, "03:00" gives 03:00 the next day, while "15:00" stays today.
            const QDateTime now = QDateTime::currentDateTime();
            *pdt = QDateTime(now.date(), t);
            if (*pdt < now)
                *pdt = pdt->addDays(1);
            return true;
        }
    }
    return false;
}

// ---------------------------------------------------------------- the command line

struct OPTIONS
{
    // Set by --list. main then only lists instruments and never calls prepare.
    bool fList = false;
    // Everything else the command line asks for, handed to RecordingJob::prepare as one value.
    RECORDING_REQUEST request;
};

// Keeps the parser and its option objects together, because readOptions and readConditions query
// the parser with each option object.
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
    QCommandLineOption optTrigger { QStringLiteral("trigger"),
        QStringLiteral("Start on a trigger: channel CH passing VOLTS rising, falling or either way, with an "
                       "optional hysteresis in volts (for example 2:rising:0 or 1:falling:4.5:0.1)."),
        QStringLiteral("CH:rising|falling|either:VOLTS[:HYST]") };
    QCommandLineOption optPretrigger { QStringLiteral("pretrigger"),
        QStringLiteral("With --trigger: keep this much before the trigger, as --duration (for example 0.5s "
                       "or 2m); time zero of the log is the trigger."),
        QStringLiteral("time") };
    QCommandLineOption optStartAt { QStringLiteral("start-at"),
        QStringLiteral("Start at this local time: yyyy-MM-ddTHH:mm[:ss], or HH:mm[:ss] for the next time the "
                       "clock shows it."),
        QStringLiteral("time") };
    QCommandLineOption optRepeat { QStringLiteral("repeat"),
        QStringLiteral("After a run ends by --duration, --size or --stop-after-alarm, wait for the start "
                       "again, N runs in all "
                       "(0: until stopped); each run has its own files."),
        QStringLiteral("N") };
    QCommandLineOption optAlarm { QStringLiteral("alarm"),
        QStringLiteral("Note every time channel CH rises above or falls below VOLTS, in "
                       "<log name>.events.csv beside the log; an optional hysteresis in volts must be "
                       "passed back before the next event. May be given more than once."),
        QStringLiteral("CH:above|below:VOLTS[:HYST]") };
    QCommandLineOption optStopAfterAlarm { QStringLiteral("stop-after-alarm"),
        QStringLiteral("With --alarm: stop this long after the first alarm, as --duration (for example 10s "
                       "or 0.5s); the log ends exactly that many samples after it."),
        QStringLiteral("time") };
    QCommandLineOption optAllowSleep { QStringLiteral("allow-sleep"),
        QStringLiteral("Let the computer sleep during the run (by default it is kept awake).") };

    // The exit codes described in the help text are the values of ExitCode.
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
        // An option left out of this list is unknown to parse() in main and ends the program with
        // exit code 2.
        parser.addOptions({ optList, optDevice, optStack, optDemo, optChannels, optRate, optBits, optPrefix,
            optDir, optDuration, optSize, optSettings, optTrigger, optPretrigger, optStartAt, optRepeat,
            optAlarm, optStopAfterAlarm, optAllowSleep });
    }
};

// Reads the start and stop conditions, several of which depend on each other. It stops at the
// first problem and returns it as a usage failure, which can leave pConditions partly filled.
FAILURE readConditions(const PARSER &p, RUN_CONDITIONS *pConditions)
{
    const QCommandLineParser &parser = p.parser;
    START_CONDITION &start = pConditions->start;
    // Both options set how the run starts, so only one of them may be given.
    if (parser.isSet(p.optTrigger) && parser.isSet(p.optStartAt))
        return usage(QStringLiteral("--trigger and --start-at exclude each other: start on one of them"));
    if (parser.isSet(p.optTrigger)) {
        // parseTriggerText fills the start condition and returns an empty string on success,
        // otherwise the reason, shown after "--trigger:".
        const QString strError = parseTriggerText(parser.value(p.optTrigger), &start);
        if (!strError.isEmpty())
            return usage(QStringLiteral("--trigger: %1").arg(strError));
    }
    if (parser.isSet(p.optPretrigger)) {
        if (!parser.isSet(p.optTrigger))
            return usage(QStringLiteral("--pretrigger needs --trigger"));
        // The pre-trigger time uses the duration syntax, so "0.5s" becomes a millisecond count in
        // start.llPreTriggerMs.
        if (!parseDurationMs(parser.value(p.optPretrigger), &start.llPreTriggerMs))
            return usage(QStringLiteral("--pretrigger: \"%1\" is not a time above 0 (for example 0.5s or 2m)")
                             .arg(parser.value(p.optPretrigger)));
    }
    if (parser.isSet(p.optStartAt)) {
        if (!parseStartAt(parser.value(p.optStartAt), &start.dtStart))
            return usage(
                QStringLiteral("--start-at: \"%1\" is not a time (yyyy-MM-ddTHH:mm[:ss] or HH:mm[:ss])")
                    .arg(parser.value(p.optStartAt)));
        // A full date in the past is refused here; a bare time has already been moved to the next
        // day by parseStartAt.
        if (start.dtStart < QDateTime::currentDateTime())
            return usage(
                QStringLiteral("--start-at: %1 has passed").arg(start.dtStart.toString(Qt::ISODate)));
        start.iMode = START_AT_TIME;
    }
    if (parser.isSet(p.optRepeat)) {
        bool fOk = false;
        // toInt fails on text such as "3x" or an empty value, and negative counts are refused
        // below. A count of 0 keeps runs going until a signal or a failure.
        pConditions->iRepeat = parser.value(p.optRepeat).trimmed().toInt(&fOk);
        if (!fOk || pConditions->iRepeat < 0)
            return usage(QStringLiteral("--repeat: \"%1\" is not a number of runs (0 repeats until stopped)")
                             .arg(parser.value(p.optRepeat)));
        // Recorder::run starts another run only after a run ends by time, size or alarm. Without
        // one of these limits, a repeat could never happen.
        if (!parser.isSet(p.optDuration) && !parser.isSet(p.optSize) && !parser.isSet(p.optStopAfterAlarm))
            return usage(
                QStringLiteral("--repeat needs --duration, --size or --stop-after-alarm to end each run"));
    }
    // values() returns every --alarm in the order given, so several limits can be set. The
    // duplicate check in readOptions exempts only this option.
    for (const QString &strAlarm : parser.values(p.optAlarm)) {
        ALARM_LIMIT alarm;
        const QString strError = parseAlarmText(strAlarm, &alarm);
        if (!strError.isEmpty())
            return usage(QStringLiteral("--alarm: %1").arg(strError));
        pConditions->alarms << alarm;
    }
    // This check must come after the alarm loop, because it tests the list of alarms that loop
    // built.
    if (parser.isSet(p.optStopAfterAlarm)) {
        if (pConditions->alarms.isEmpty())
            return usage(QStringLiteral("--stop-after-alarm needs --alarm"));
        if (!parseDurationMs(parser.value(p.optStopAfterAlarm), &pConditions->llStopAfterAlarmMs))
            return usage(
                QStringLiteral("--stop-after-alarm: \"%1\" is not a time above 0 (for example 10s or 0.5s)")
                    .arg(parser.value(p.optStopAfterAlarm)));
    }
    return {};
}

// Turns the parsed command line into a RECORDING_REQUEST, checking each option in turn and
// returning the first problem. Unless only a listing was asked for, it also checks the log
// directory.
FAILURE readOptions(const PARSER &p, OPTIONS *pOptions)
{
    const QCommandLineParser &parser = p.parser;
    RECORDING_REQUEST &o = pOptions->request;
    o.strPrefix = QLatin1String(kDefaultPrefix);
    // A second value would silently win over the first.
    const QStringList slNames = parser.optionNames();
    // optionNames lists an option once for each time it appears, so a count above 1 means the
    // option was repeated.
    for (const QString &strName : slNames) {
        if (slNames.count(strName) > 1 && strName != QLatin1String("alarm"))
            return usage(QStringLiteral("--%1 is given twice").arg(strName));
    }
    // Any word that belongs to no option is refused; only the first such word is named.
    if (!parser.positionalArguments().isEmpty())
        return usage(QStringLiteral("unexpected argument \"%1\" (see --help)")
                         .arg(parser.positionalArguments().first()));
    // Read early, because --list changes the directory steps below.
    const bool fList = pOptions->fList = parser.isSet(p.optList);
    o.fDemo = parser.isSet(p.optDemo);
    o.fAllowSleep = parser.isSet(p.optAllowSleep);
    if (parser.isSet(p.optDevice) && parser.isSet(p.optStack))
        return usage(
            QStringLiteral("--device and --stack exclude each other: record one instrument or a stack"));
    // --demo chooses its own instrument, so a serial number from --device or --stack would
    // contradict it.
    if (o.fDemo && (parser.isSet(p.optDevice) || parser.isSet(p.optStack)))
        return usage(
            QStringLiteral("--demo records the simulated instrument; leave out --device and --stack"));
    // The value is trimmed, so a --device value made only of spaces counts as no serial number and
    // is refused.
    o.strDevice = parser.value(p.optDevice).trimmed();
    if (parser.isSet(p.optDevice) && o.strDevice.isEmpty())
        return usage(QStringLiteral("--device needs a serial number"));
    if (parser.isSet(p.optStack)) {
        QSet<QString> setSeen;
        // Serial numbers are split on commas and trimmed. "A,,B" fails on the empty part and
        // "A,B,A" on the repeated serial, and slStack keeps the head-first order as given.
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
        // A stack of one is refused; a single instrument is recorded with --device.
        if (o.slStack.size() < 2)
            return usage(QStringLiteral("--stack needs at least two serial numbers, head first"));
    }
    if (parser.isSet(p.optChannels)) {
        // fChannels is set whenever --channels is given, before the list is parsed; a bad list
        // still ends with a usage failure.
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
        // toInt gives 0 for text that is not a number, so the check below refuses it along with
        // every value other than 8, 12 and 16.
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
    // Stop limits are stored in milliseconds and bytes; a run with neither limit ends only by a
    // signal or by alarm conditions.
    if (parser.isSet(p.optDuration) && !parseDurationMs(parser.value(p.optDuration), &o.llTimeLimitMs))
        return usage(
            QStringLiteral("--duration: \"%1\" is not a time above 0 (for example 10s, 5m, 2h or 1d)")
                .arg(parser.value(p.optDuration)));
    if (parser.isSet(p.optSize) && !parseSizeBytes(parser.value(p.optSize), &o.llSizeLimit))
        return usage(QStringLiteral("--size: \"%1\" is not a size above 0 (for example 500MB or 2GB)")
                         .arg(parser.value(p.optSize)));
    // When --settings is absent, the path is empty.
    o.strSettings = parser.value(p.optSettings);
    // Conditions are read after the single options, so a repeated or malformed option is reported
    // before any conflict between conditions.
    const FAILURE conditions = readConditions(p, &o.conditions);
    if (conditions.isSet())
        return conditions;

    // An explicit --dir is cleaned and given native separators. Otherwise the working directory
    // from the settings is used, or settingsFolder when none can be read. With --list no directory
    // is needed, so none is looked up.
    if (parser.isSet(p.optDir)) {
        o.strDir = QDir::toNativeSeparators(QDir::cleanPath(parser.value(p.optDir)));
    } else if (!fList && !readWorkingDirectory(o.strDir)) {
        o.strDir = settingsFolder();
    }
    if (!fList) {
        // A path that is missing and a path that is a file both come back as LOG_DIR_MISSING;
        // QFileInfo::exists tells them apart for the message.
        const int iDir = checkLogDirectory(o.strDir);
        if (iDir == LOG_DIR_MISSING)
            return usage(QFileInfo::exists(o.strDir) ? QStringLiteral("%1: not a directory").arg(o.strDir)
                                                     : QStringLiteral("%1: no such directory").arg(o.strDir));
        if (iDir == LOG_DIR_NOT_WRITABLE)
            return usage(QStringLiteral("%1: not a writable directory").arg(o.strDir));
        // Low free space only produces a warning; the run still goes ahead.
        if (iDir == LOG_DIR_LOW_SPACE)
            printNote(
                QStringLiteral("warning: %1 GB or less free in %2").arg(LOG_LOW_DISK_GIB).arg(o.strDir));
    }
    return {};
}

// ---------------------------------------------------------------- the run

int listInstruments(RecordingJob &job, bool fDemo)
{
    QList<LISTED_INSTRUMENT> lstInstruments;
    // A problem from the job ends the listing with exit code 1 before anything is printed on
    // stdout.
    const RECORDING_PROBLEM problem = job.listInstruments(fDemo, &lstInstruments);
    if (problem.isSet()) {
        printError(problem.strText);
        return EXIT_FAILED;
    }
    // Prints one tab-separated line per instrument on stdout: serial, model, channel count, and
    // whether it can be stacked. Cabling and the "via" connection follow only when they are
    // non-empty, each with its own leading tab.
    for (const LISTED_INSTRUMENT &dev : lstInstruments) {
        const QString strCabling = dev.strCabling.isEmpty() ? QString() : QLatin1Char('\t') + dev.strCabling;
        const QString strVia
            = dev.strConnection.isEmpty() ? QString() : QStringLiteral("\tvia %1").arg(dev.strConnection);
        std::printf("%s\t%s\t%d channels\t%s%s%s\n", qPrintable(dev.strSerial), qPrintable(dev.strModel),
            dev.iChannels, dev.fStackable ? "stackable" : "not stackable", qPrintable(strCabling),
            qPrintable(strVia));
    }
    // An empty list is not a failure: a note goes to stderr and the exit code stays 0.
    if (lstInstruments.isEmpty())
        printNote(QStringLiteral("no instrument connected"));
    return EXIT_ENDED;
}

// Hours are not padded; minutes and seconds get two digits. For example, 3723456 ms is 3723 s and
// gives "1:02:03", and hours keep counting past 24.
QString elapsedText(qint64 llMs)
{
    const qint64 llSec = llMs / 1000;
    return QStringLiteral("%1:%2:%3")
        .arg(llSec / 3600)
        .arg(llSec / 60 % 60, 2, 10, QLatin1Char('0'))
        .arg(llSec % 60, 2, 10, QLatin1Char('0'));
}

// Drives the job from the event loop: signals end the run, a terminal sees its progress.
class Recorder
{
public:
    // The job is held by reference, so it must outlive the Recorder. In main it is declared first,
    // so it is destroyed after the Recorder.
    explicit Recorder(RecordingJob &job)
        : m_job(job)
    {
    }

    // Runs until the last run has ended; returns the exit code.
    int run(QCoreApplication &app, int iRepeat);

private:
    RECORDING_RESULT runOnce(QCoreApplication &app, int *piCode);
    void pollSignals();
    void showProgress(bool fFinal);

    RecordingJob &m_job;
    // The value of g_iSignals last acted on. It persists across runs.
    int iSignalsSeen = 0;
    // True when stderr is a terminal; set at the start of run.
    bool fProgress = false;
    // Length of the last progress line, used to blank out leftover characters when a shorter line
    // overwrites it.
    int iProgressWidth = 0;
};

void Recorder::pollSignals()
{
    const int iSignals = g_iSignals.load();
    // Called on each timer tick and once more after the event loop returns. Comparing with the
    // last seen count means each new batch of signals is handled once.
    if (iSignals == iSignalsSeen)
        return;
    // If two signals arrive between polls, the count jumps from 0 to 2 and the job is stopped
    // once; only later signals get the note.
    if (iSignalsSeen == 0) {
        m_job.stop();
    } else {
        printNote(QStringLiteral("already stopping: the last file is being finished and kept"));
    }
    iSignalsSeen = iSignals;
}

// Rewrites one stderr line in place with a carriage return. fFinal adds a newline so that later
// output starts on a fresh line.
void Recorder::showProgress(bool fFinal)
{
    if (!fProgress)
        return;
    const LOG_STATUS &status = m_job.status();
    // While the job waits for its start condition, a fixed text replaces the figures.
    if (status.fWaiting) {
        const QString strWait = QStringLiteral("waiting for the start");
        std::fprintf(stderr, "\r%s%s",
            qPrintable(strWait.leftJustified(qMax(int(strWait.size()), iProgressWidth))), fFinal ? "\n" : "");
        iProgressWidth = strWait.size();
        std::fflush(stderr);
        return;
    }
    // The status fields are atomics and are read with load(). The line shows elapsed time, bytes
    // stored, average rate and how full the host buffer is.
    QString strLine = QStringLiteral("%1  %2  %3/s  buffer %4 %")
                          .arg(elapsedText(status.iElapsedMs.load()))
                          .arg(FormatByteSize(double(status.iRecordedBytes.load()), 2))
                          .arg(FormatByteSize(status.dbAverageRate.load() * 1000.0, 2))
                          .arg(qRound(status.dbHostBufferPercent.load()));
    const int iWidth = strLine.size();
    // Padding to the previous width erases its tail: after a 40-character line, a 35-character one
    // gets 5 spaces. The width kept for the next call is the unpadded length.
    strLine = strLine.leftJustified(qMax(iWidth, iProgressWidth));
    iProgressWidth = iWidth;
    std::fprintf(stderr, "\r%s%s", qPrintable(strLine), fFinal ? "\n" : "");
    std::fflush(stderr);
}

int Recorder::run(QCoreApplication &app, int iRepeat)
{
    // Progress redraws need a terminal; when stderr is a file or a pipe, only notes and the final
    // figures are written.
    fProgress = isTerminal(stderr);

    // From here a signal ends the run instead of the program.
    std::signal(SIGINT, onStopSignal);
    std::signal(SIGTERM, onStopSignal);
    // iCode holds the code of the latest run, which is what run returns.
    int iCode = EXIT_ENDED;
    int iRun = 0;
    bool fAgain = true;
    while (fAgain) {
        ++iRun;
        // With iRepeat 3 the notes read "run 1 of 3"; with 0 they read "run 1", "run 2" and so on.
        // A single run prints no note.
        if (iRepeat != 1)
            printNote(QStringLiteral("run %1%2")
                          .arg(iRun)
                          .arg(iRepeat > 1 ? QStringLiteral(" of %1").arg(iRepeat) : QString()));
        const RECORDING_RESULT r = runOnce(app, &iCode);
        // A run ended by its stop condition is followed by the next; a
        // signal or a failure ends them all.
        const bool fByLimit = r.strEndedBy == QLatin1String("time") || r.strEndedBy == QLatin1String("size")
            || r.strEndedBy == QLatin1String("alarm");
        // Another run needs all of these: the last run ended well, it ended by a limit, no signal
        // has arrived since the program started, and the count is not yet reached.
        fAgain
            = iCode == EXIT_ENDED && fByLimit && g_iSignals.load() == 0 && (iRepeat == 0 || iRun < iRepeat);
    }
    // Only repeated recordings add the run count after the per-run figures.
    if (iRepeat != 1)
        std::printf("runs: %d\n", iRun);
    std::fflush(stdout);
    return iCode;
}

// Runs one recording: it starts the job, spins the event loop until the job's callback quits it,
// then collects and prints the result and stores this run's exit code in *piCode.
RECORDING_RESULT Recorder::runOnce(QCoreApplication &app, int *piCode)
{
    RECORDING_PROBLEM problem;
    // The callback quits the event loop, which is how app.exec() below returns when the job
    // finishes.
    if (!m_job.start([&app] { app.quit(); }, &problem)) {
        printError(problem.strText);
        *piCode = EXIT_FAILED;
        // A default result has an empty strEndedBy, so run does not repeat after a failed start.
        return {};
    }

    // Both timers belong to this call's event loop, so each run gets fresh ones.
    QTimer signalTimer;
    QObject::connect(&signalTimer, &QTimer::timeout, [this] { pollSignals(); });
    signalTimer.start(kSignalPollMs);
    QTimer progressTimer;
    QObject::connect(&progressTimer, &QTimer::timeout, [this] { showProgress(false); });
    // Without a terminal the progress timer never starts; showProgress would return early anyway.
    if (fProgress)
        progressTimer.start(kProgressPeriodMs);
    // A run that failed to start still ends through the finished callback.
    app.exec();
    signalTimer.stop();
    progressTimer.stop();
    // A signal that arrived after the last timer tick is still acted on here, before the result is
    // collected. The final progress line then ends with a newline.
    pollSignals();
    showProgress(true);

    // finish returns the files, the counts and the reason the run ended. Its messages go to stderr
    // and the figures to stdout.
    const RECORDING_RESULT r = m_job.finish();
    for (const QString &strMessage : r.slMessages)
        printError(strMessage);
    for (const QString &strFile : r.slFiles)
        std::printf("file: %s\n", qPrintable(strFile));
    if (!r.strEvents.isEmpty())
        std::printf("events: %s\n", qPrintable(r.strEvents));
    // These "key: value" lines on stdout, in this fixed order, are what scripts read.
    std::printf("files: %d\nbytes: %lld\nsamples: %lld\nseconds: %.3f\nended_by: %s\n", int(r.slFiles.size()),
        static_cast<long long>(r.llBytes), static_cast<long long>(r.llSamples), r.dbSeconds,
        qPrintable(r.strEndedBy));
    // Flushed here so each run's lines appear before the next run begins.
    std::fflush(stdout);
    *piCode = r.fEndedWell ? EXIT_ENDED : EXIT_FAILED;
    return r;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("vexlog-record"));
    QCoreApplication::setApplicationVersion(QStringLiteral(VEX_VERSION));
    // From here on, messages from the environment settings reach stderr as notes.
    setEnvMessageHook(&printEnvMessage);

    PARSER p;
    // parse() runs before process() so that an unknown option or a missing value ends with exit
    // code 2 and the program's own message prefix.
    if (!p.parser.parse(app.arguments())) {
        printError(p.parser.errorText());
        return EXIT_USAGE;
    }
    p.parser.process(app); // --help and --version end here

    OPTIONS options;
    // readOptions builds every failure with usage(), so its code is always 2.
    const FAILURE failure = readOptions(p, &options);
    if (failure.isSet()) {
        printError(failure.strText);
        return failure.iCode;
    }

    // The job reports its notes through printNote, so they go to stderr like this program's own.
    RecordingJob job(&printNote);
    // A listing needs no prepare, no signal handlers and no Recorder.
    if (options.fList)
        return listInstruments(job, options.request.fDemo);
    const RECORDING_PROBLEM problem = job.prepare(options.request);
    if (problem.isSet()) {
        printError(problem.strText);
        // Only a problem the job classifies as a bad request counts as a command-line error; any
        // other problem gives 1.
        return problem.iKind == RECORDING_BAD_REQUEST ? EXIT_USAGE : EXIT_FAILED;
    }
    // The description goes to stderr before the signal handlers are installed and the first run
    // starts.
    printNote(QStringLiteral("recording %1").arg(job.description()));

    Recorder recorder(job);
    // The count from --repeat decides how many runs follow one another.
    return recorder.run(app, options.request.conditions.iRepeat);
}
