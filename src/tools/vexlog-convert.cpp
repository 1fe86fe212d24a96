// Converts log files to text, comma-separated values or waveform files from
// the command line, with the same code as the Files tab.
#include "core/export/Hdf5Export.h"
#include "core/export/TableExport.h"
#include "core/export/WaveformFile.h"
#include "core/logfile/LogFormat.h"
#include "core/logfile/LogRecovery.h"
#include "core/logfile/LogRun.h"
#include "core/logfile/VexFileHandler.h"
#include "core/params/ValueFormat.h"
#include "core/platform/DiskIo.h"
#include "core/platform/Terminal.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSet>
#include <QThread>
#include <QtConcurrent>

#include <cmath>
#include <cstdio>

namespace {

// Output type of the HDF5 export (beyond the mapFileExtension indexes).
constexpr int FILE_TYPE_HDF5 = 7;

struct OPTIONS
{
    int iFileType
        = 6; // mapFileExtension index: 1 waveform file, 5 text, 6 comma-separated; or FILE_TYPE_HDF5
    bool fTimestamp = false;
    bool fHeader = false;
    bool fUnit = false;
    int iVoltageUnit = 0;
    int iTimeFormat = EXPORT_TIME_MS;
    bool fJoin = false; // the segments of a run into one output
    bool fStack = false; // the instruments of a stacked run into one table
    bool fAllowGaps = false; // --join goes over missing segments
    EXPORT_SELECTION selection;
    QString strOutput;
    bool fProgress = false;

    bool selects() const
    {
        const EXPORT_SELECTION d;
        return selection.dbFrom != d.dbFrom || selection.dbTo != d.dbTo || !selection.listChannels.isEmpty()
            || selection.iEvery != 1 || selection.iAverage != 1;
    }
};

// One output: the instruments' streams of files that go into it.
struct JOB
{
    QList<QStringList> streams;
    QString strBase; // log path whose suffix gives the output's default name
    QList<qint64> missingBefore; // per segment: samples of missing segments before it (--allow-gaps)

    // The first file of the first instrument that recorded.
    QString firstFile() const
    {
        for (const QStringList &files : streams) {
            if (!files.isEmpty())
                return files.first();
        }
        return QString();
    }
};

void printError(const QString &strText)
{
    std::fprintf(stderr, "vexlog-convert: %s\n", qPrintable(strText));
}

QString outputPath(const QString &strInput, const OPTIONS &options, bool fSeveralInputs)
{
    const QString strSuffix = options.iFileType == FILE_TYPE_HDF5 ? QStringLiteral(".h5")
                                                                  : mapFileExtension.value(options.iFileType);
    const QString strBeside = PathChangeSuffix(strInput, strSuffix);
    if (options.strOutput.isEmpty())
        return strBeside;
    if (fSeveralInputs || QFileInfo(options.strOutput).isDir())
        return QDir(options.strOutput).filePath(QFileInfo(strBeside).fileName());
    return options.strOutput;
}

// Runs the work in a pool thread so that this thread can show its progress.
template <typename F>
int withProgress(const QString &strInput, const OPTIONS &options, FILE_SAVE_PROGRESS &progress, F work)
{
    QFuture<int> future = QtConcurrent::run(work);
    while (options.fProgress && !future.isFinished()) {
        std::fprintf(stderr, "\r%s: %3.0f%%", qPrintable(QDir::toNativeSeparators(strInput)),
            progress.dbPercent.load(std::memory_order_relaxed));
        std::fflush(stderr);
        QThread::msleep(200);
    }
    const int iResult = future.result();
    if (options.fProgress)
        std::fprintf(stderr, "\r%s: %s\n", qPrintable(QDir::toNativeSeparators(strInput)),
            iResult == VexFileHandler::EXPORT_OK ? "done" : "failed");
    return iResult;
}

// The output's default name: a whole run drops the segment number, a whole
// stack the instrument.
QString jobBase(const QString &strFirst, const OPTIONS &options)
{
    LogRun::Name name;
    const QFileInfo fi(strFirst);
    if (!LogRun::parseName(fi.fileName(), name))
        return strFirst;
    QString strName = name.strPrefix + QLatin1Char('_') + name.strTime;
    if (name.iDevice > 0 && !options.fStack && !options.fJoin)
        strName += QStringLiteral("_dev%1").arg(name.iDevice);
    if (!options.fJoin)
        strName += QStringLiteral("_%1").arg(name.iSegment);
    return fi.dir().filePath(strName + QStringLiteral(".LOG"));
}

// The outputs of the inputs: one per input, or per run and/or stack.
bool buildJobs(const QStringList &slInputs, const OPTIONS &options, QList<JOB> &jobs)
{
    QSet<QString> done;
    for (const QString &strInput : slInputs) {
        JOB job;
        if (!options.fJoin && !options.fStack) {
            job.streams << QStringList(strInput);
            job.strBase = strInput;
            jobs << job;
            continue;
        }
        LogRun run = LogRun::find(strInput);
        const QString strInputName = QDir::toNativeSeparators(strInput);
        if (options.fJoin && !run.missingSegments().isEmpty()) {
            // Only segments of the one run are joined; a missing one is named.
            if (!options.fAllowGaps) {
                printError(QStringLiteral("%1: %2 (--allow-gaps joins the rest, the time jumping over it)")
                               .arg(strInputName, run.missingText()));
                return false;
            }
            if (options.iFileType == FILE_TYPE_HDF5) {
                printError(QStringLiteral("%1: %2; an HDF5 file's rows are evenly spaced in time and cannot "
                                          "show the gap: export it as txt or csv")
                               .arg(strInputName, run.missingText()));
                return false;
            }
            std::fprintf(stderr, "vexlog-convert: note: %s: %s: the time jumps over it\n",
                qPrintable(strInputName), qPrintable(run.missingText()));
            job.missingBefore = run.missingSamplesBefore();
            run = run.withoutMissing();
        }
        // Joining a stacked run's member joins its instruments too: one
        // table of the whole recording.
        const bool fStack = (options.fStack || options.fJoin) && run.isStacked();
        int iDevice = run.device(), iSegment = run.segmentIndex();
        bool fComplete = true;
        if (fStack) {
            fComplete = TableExport::stackStreams(
                run, options.fJoin ? -1 : iSegment, job.streams, &iDevice, &iSegment);
        } else {
            job.streams << (options.fJoin ? run.stream(iDevice) : QStringList(strInput));
            const int iMissing = job.streams.first().indexOf(QString());
            fComplete = iMissing < 0;
            iSegment = iMissing;
        }
        if (!fComplete) {
            printError(QStringLiteral("%1: the run has no file of instrument %2 for segment %3")
                           .arg(strInputName)
                           .arg(iDevice)
                           .arg(iSegment));
            return false;
        }
        job.strBase = jobBase(job.firstFile(), options);
        QStringList slAll;
        for (const QStringList &files : job.streams)
            slAll << files;
        const QString strKey = slAll.join(QLatin1Char('|'));
        if (!done.contains(strKey))
            jobs << job;
        done.insert(strKey);
    }
    return true;
}

// Names what an unfinished or cut input yields; false when a file does not
// read at all. *pCut: some input is cut short.
bool reportSalvage(const JOB &job, bool *pCut)
{
    *pCut = false;
    for (const QStringList &files : job.streams) {
        for (const QString &strFile : files) {
            HEADER_LOG header;
            CONFIG_LOG config;
            WAVE_DATA wave;
            LOG_SALVAGE salvage;
            const QString strName = QDir::toNativeSeparators(strFile);
            const int iLoad = VexFileHandler().probeLogFile(strFile, header, config, wave, &salvage);
            if (iLoad != LOG_LOAD_OK) {
                printError(QStringLiteral("%1: %2").arg(strName, VexFileHandler::loadResultText(iLoad)));
                return false;
            }
            const QString strSalvage = VexFileHandler::salvageText(salvage, wave);
            if (salvage.fUnfinished)
                std::fprintf(
                    stderr, "vexlog-convert: note: %s: %s\n", qPrintable(strName), qPrintable(strSalvage));
            else if (salvage.isCut())
                std::fprintf(
                    stderr, "vexlog-convert: warning: %s: %s\n", qPrintable(strName), qPrintable(strSalvage));
            *pCut = *pCut || salvage.isCut();
        }
    }
    return true;
}

// What a conversion came to: an input cut short still gives its output but
// makes the exit code 1, as a truncated input does for gzip.
enum ConvertResult
{
    CONVERT_OK,
    CONVERT_SALVAGED,
    CONVERT_FAILED,
    CONVERT_BAD_SELECTION, // the chosen channels do not fit the log
};

ConvertResult convert(const JOB &job, const OPTIONS &options, bool fSeveralOutputs)
{
    const QString strInput = job.firstFile();
    const QString strInputName = QDir::toNativeSeparators(strInput);
    const QString strOutput = outputPath(job.strBase, options, fSeveralOutputs);
    const QString strOutputName = QDir::toNativeSeparators(strOutput);
    for (const QStringList &files : job.streams) {
        for (const QString &strFile : files) {
            // By identity: a hard or symbolic link is the input under another name.
            if (DiskIo::isSameFile(strOutput, strFile)) {
                printError(QStringLiteral("%1: the output would replace the input itself")
                               .arg(QDir::toNativeSeparators(strFile)));
                return CONVERT_FAILED;
            }
        }
    }

    bool fCut = false;
    if (!reportSalvage(job, &fCut))
        return CONVERT_FAILED;

    FILE_SAVE_PROGRESS progress { 1, 0, 0.0 };
    FILE_CANCEL_FLAG cancel { false };
    QString strReason;
    int iResult = VexFileHandler::EXPORT_OK;
    if (options.iFileType == 1) {
        // As Save As does: each file on its own, the samples without their tail.
        int iLoad = LOG_LOAD_OK;
        iResult = withProgress(strInputName, options, progress, [&]() {
            return VexFileHandler().saveWaveformFromLog(strOutput, strInput, &progress, &cancel, &iLoad);
        });
        if (iResult == VexFileHandler::EXPORT_READ_FAILED && iLoad != LOG_LOAD_OK) {
            printError(QStringLiteral("%1: %2").arg(strInputName, VexFileHandler::loadResultText(iLoad)));
            QFile::remove(strOutput);
            return CONVERT_FAILED;
        }
        strReason = VexFileHandler::exportResultText(iResult);
    } else {
        TableExport table;
        QString strFailed;
        const int iLoad = table.open(job.streams, &strFailed);
        if (iLoad != LOG_LOAD_OK) {
            printError(QStringLiteral("%1: %2").arg(
                QDir::toNativeSeparators(strFailed), VexFileHandler::loadResultText(iLoad)));
            return CONVERT_FAILED;
        }
        table.setMissingBefore(job.missingBefore);
        CONFIG_LOG config;
        config.ResetExportOptions();
        config.iFileType = options.iFileType;
        config.fIncludeTimestamp = options.fTimestamp;
        config.fIncludeHeader = options.fHeader;
        config.fIncludeUnit = options.fUnit;
        config.iVoltageUnit = options.iVoltageUnit;
        config.iTimeFormat = options.iTimeFormat;
        iResult = withProgress(strInputName, options, progress, [&]() {
            if (options.iFileType == FILE_TYPE_HDF5)
                return exportHdf5(table, strOutput, options.selection, &progress, &cancel, &strReason);
            return table.writeText(strOutput, options.iFileType == 5 ? '\t' : ',', config, options.selection,
                &progress, &cancel, &strReason);
        });
        if (iResult == VexFileHandler::EXPORT_OK && !strReason.isEmpty())
            std::fprintf(
                stderr, "vexlog-convert: %s: note: %s\n", qPrintable(strOutputName), qPrintable(strReason));
    }

    if (iResult != VexFileHandler::EXPORT_OK) {
        QFile::remove(strOutput);
        printError(QStringLiteral("%1 -> %2: %3").arg(strInputName, strOutputName, strReason));
        return iResult == VexFileHandler::EXPORT_BAD_SELECTION ? CONVERT_BAD_SELECTION : CONVERT_FAILED;
    }
    return fCut ? CONVERT_SALVAGED : CONVERT_OK;
}

// Finalises segments a logger left behind and names them ".LOG"; a finished
// log is only reported on. Exit code 1 when one failed or a log is damaged.
int recover(const QStringList &slInputs)
{
    int iFailed = 0;
    for (const QString &strInput : slInputs) {
        const LogRecovery::RESULT r = LogRecovery::recoverSegment(strInput);
        if (!r.fOk) {
            printError(r.strError);
            ++iFailed;
            continue;
        }
        const QString strName = QDir::toNativeSeparators(strInput);
        if (!r.fChanged) {
            std::printf("%s: %s: %lld samples per channel, %.3f s\n", qPrintable(strName),
                qPrintable(r.strNote), static_cast<long long>(r.iSamples), r.dbSeconds);
            iFailed += r.iCutBytes > 0 ? 1 : 0;
            continue;
        }
        std::printf("%s -> %s: %lld samples per channel, %.3f s\n", qPrintable(strName),
            qPrintable(QDir::toNativeSeparators(r.strLogPath)), static_cast<long long>(r.iSamples),
            r.dbSeconds);
        if (!r.strNote.isEmpty())
            std::fprintf(stderr, "vexlog-convert: %s: %s: %s\n",
                !r.fJournal || r.dbAfterSyncDropped > 0.0 ? "warning" : "note", qPrintable(strName),
                qPrintable(r.strNote));
    }
    return iFailed > 0 ? 1 : 0;
}

// "1,3,5" -> {1, 3, 5}; false on anything else.
bool parseChannels(const QString &strText, QList<int> &list)
{
    for (const QString &strPart : strText.split(QLatin1Char(','))) {
        bool fOk = false;
        const int i = strPart.trimmed().toInt(&fOk);
        if (!fOk || i < 1)
            return false;
        list << i;
    }
    return !list.isEmpty();
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("vexlog-convert"));
    QCoreApplication::setApplicationVersion(QStringLiteral(VEX_VERSION));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Converts log files (.LOG) into tab-separated text, comma-separated values, HDF5 files "
        "or waveform files (.VWF).\nWithout -o each output goes beside its input, with the "
        "extension of its type.\nExit codes: 0 written, 1 a conversion failed, 2 wrong use "
        "(unknown option value, a channel that does not exist)."));
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption optTo(QStringLiteral("to"),
        QStringLiteral(
            "Output type: txt, csv, hdf5 or vwf (default csv). Given a number instead, the end of the "
            "time range in seconds (see --from); both may be given."),
        QStringLiteral("type|seconds"));
    const QCommandLineOption optFrom(QStringLiteral("from"),
        QStringLiteral("txt/csv/hdf5: keep the samples at or after this many seconds since the start of the "
                       "recording; with --to S, those before S."),
        QStringLiteral("seconds"));
    const QCommandLineOption optChannels(QStringLiteral("channels"),
        QStringLiteral("txt/csv/hdf5: the channels to export, numbered as in the header, in this order "
                       "(e.g. 1,3)."),
        QStringLiteral("list"));
    const QCommandLineOption optEvery(QStringLiteral("every"),
        QStringLiteral("txt/csv/hdf5: keep every N-th sample."), QStringLiteral("N"));
    const QCommandLineOption optAverage(QStringLiteral("average"),
        QStringLiteral("txt/csv/hdf5: the mean of each group of N samples, at the time of its first sample."),
        QStringLiteral("N"));
    const QCommandLineOption optJoin(QStringLiteral("join"),
        QStringLiteral("txt/csv/hdf5: one output for a run's segments (_0, _1, ...), found from any of them; "
                       "the time column continues over the segments. For a stacked run, every instrument's "
                       "channels too, as with --stack."));
    const QCommandLineOption optAllowGaps(QStringLiteral("allow-gaps"),
        QStringLiteral("With --join: join a run with missing segments instead of refusing it; the time "
                       "column jumps over each, and a note names it."));
    const QCommandLineOption optStack(QStringLiteral("stack"),
        QStringLiteral("txt/csv/hdf5: one table for the instruments of a stacked run (_dev1, _dev2, ...), "
                       "channels numbered over the stack."));
    const QCommandLineOption optTime(QStringLiteral("time"),
        QStringLiteral("txt/csv: time column as ms (since the start, default), s (since the start) or iso "
                       "(UTC, ISO 8601 with microseconds); implies --timestamp."),
        QStringLiteral("format"));
    const QCommandLineOption optTimestamp(
        QStringLiteral("timestamp"), QStringLiteral("txt/csv: leading time column in milliseconds."));
    const QCommandLineOption optHeader(
        QStringLiteral("header"), QStringLiteral("txt/csv: header line with channel names and units."));
    const QCommandLineOption optUnit(
        QStringLiteral("unit"), QStringLiteral("txt/csv: unit after every value."));
    const QCommandLineOption optVoltageUnit(QStringLiteral("voltage-unit"),
        QStringLiteral("txt/csv: unit of the values: uV, mV or V (default uV)."), QStringLiteral("unit"),
        QStringLiteral("uV"));
    const QCommandLineOption optOutput(QStringList { QStringLiteral("o"), QStringLiteral("output") },
        QStringLiteral("Output file; with several outputs, the folder that receives them."),
        QStringLiteral("path"));
    const QCommandLineOption optRecover(QStringLiteral("recover"),
        QStringLiteral("Recover segments a logger left behind (FILE.tmp...): finalise each in place and "
                       "rename it to .LOG, never over an existing file."));
    parser.addOptions({ optTo, optFrom, optChannels, optEvery, optAverage, optJoin, optAllowGaps, optStack,
        optTime, optTimestamp, optHeader, optUnit, optVoltageUnit, optOutput, optRecover });
    parser.addPositionalArgument(
        QStringLiteral("inputs"), QStringLiteral("Log files to convert."), QStringLiteral("INPUT.LOG..."));

    if (!parser.parse(app.arguments())) {
        printError(parser.errorText());
        return 2;
    }
    parser.process(app); // --help, --help-all and --version end here

    OPTIONS options;
    QString strTo = QStringLiteral("csv");
    const QMap<QString, int> mapTypes { { QStringLiteral("txt"), 5 }, { QStringLiteral("csv"), 6 },
        { QStringLiteral("vwf"), 1 }, { QStringLiteral("hdf5"), FILE_TYPE_HDF5 },
        { QStringLiteral("h5"), FILE_TYPE_HDF5 } };
    for (const QString &strValue : parser.values(optTo)) {
        bool fNumber = false;
        const double db = strValue.toDouble(&fNumber);
        if (fNumber && std::isfinite(db)) {
            options.selection.dbTo = db;
        } else if (mapTypes.contains(strValue.toLower())) {
            strTo = strValue.toLower();
        } else {
            printError(QStringLiteral("unknown output type \"%1\": use txt, csv, hdf5 or vwf, or a time in "
                                      "seconds")
                           .arg(strValue));
            return 2;
        }
    }
    if (parser.isSet(optRecover)) {
        if (parser.positionalArguments().isEmpty()) {
            printError(QStringLiteral("no segment given to recover (see --help)"));
            return 2;
        }
        return recover(parser.positionalArguments());
    }
    options.iFileType = mapTypes.value(strTo);
    options.iVoltageUnit = mapVoltageUnit.key(parser.value(optVoltageUnit), -1);
    if (options.iVoltageUnit < 0) {
        printError(
            QStringLiteral("unknown voltage unit \"%1\": use uV, mV or V").arg(parser.value(optVoltageUnit)));
        return 2;
    }
    if (parser.isSet(optFrom)) {
        bool fOk = false;
        options.selection.dbFrom = parser.value(optFrom).toDouble(&fOk);
        if (!fOk || !std::isfinite(options.selection.dbFrom)) {
            printError(
                QStringLiteral("--from needs a time in seconds, not \"%1\"").arg(parser.value(optFrom)));
            return 2;
        }
    }
    if (parser.isSet(optChannels)
        && !parseChannels(parser.value(optChannels), options.selection.listChannels)) {
        printError(QStringLiteral("--channels needs channel numbers separated by commas, not \"%1\"")
                       .arg(parser.value(optChannels)));
        return 2;
    }
    for (const auto &pair : { std::make_pair(&optEvery, &options.selection.iEvery),
             std::make_pair(&optAverage, &options.selection.iAverage) }) {
        if (!parser.isSet(*pair.first))
            continue;
        bool fOk = false;
        *pair.second = parser.value(*pair.first).toInt(&fOk);
        if (!fOk || *pair.second < 1) {
            printError(QStringLiteral("--%1 needs a whole number of samples of 1 or more, not \"%2\"")
                           .arg(pair.first->names().first(), parser.value(*pair.first)));
            return 2;
        }
    }
    if (options.selection.iEvery > 1 && options.selection.iAverage > 1) {
        printError(QStringLiteral("--every and --average cannot be combined"));
        return 2;
    }
    if (parser.isSet(optTime)) {
        const QStringList slFormats { QStringLiteral("ms"), QStringLiteral("s"), QStringLiteral("iso") };
        options.iTimeFormat = slFormats.indexOf(parser.value(optTime).toLower());
        if (options.iTimeFormat < 0) {
            printError(
                QStringLiteral("unknown time format \"%1\": use ms, s or iso").arg(parser.value(optTime)));
            return 2;
        }
        options.fTimestamp = true;
    }
    options.fTimestamp = options.fTimestamp || parser.isSet(optTimestamp);
    options.fHeader = parser.isSet(optHeader);
    options.fUnit = parser.isSet(optUnit);
    options.fJoin = parser.isSet(optJoin);
    options.fStack = parser.isSet(optStack);
    options.fAllowGaps = parser.isSet(optAllowGaps);
    options.strOutput = parser.value(optOutput);
    options.fProgress = isTerminal(stderr);
    if (options.iFileType == 1 && (options.fJoin || options.fStack || options.selects())) {
        printError(
            QStringLiteral("a waveform file takes each log whole: --join, --stack, --from, --to <seconds>, "
                           "--channels, --every and --average apply to txt, csv and hdf5"));
        return 2;
    }

    const QStringList slInputs = parser.positionalArguments();
    if (slInputs.isEmpty()) {
        printError(QStringLiteral("no input file given (see --help)"));
        return 2;
    }
    QList<JOB> jobs;
    if (!buildJobs(slInputs, options, jobs))
        return 1;
    if (jobs.size() > 1 && !options.strOutput.isEmpty() && !QFileInfo(options.strOutput).isDir()) {
        printError(QStringLiteral("with several outputs, -o must name an existing folder"));
        return 2;
    }

    int iFailed = 0;
    bool fSalvaged = false, fBadSelection = false;
    for (const JOB &job : jobs) {
        const ConvertResult result = convert(job, options, jobs.size() > 1);
        iFailed += result == CONVERT_FAILED || result == CONVERT_BAD_SELECTION ? 1 : 0;
        fSalvaged = fSalvaged || result == CONVERT_SALVAGED;
        fBadSelection = fBadSelection || result == CONVERT_BAD_SELECTION;
    }
    if (iFailed > 0 && jobs.size() > 1)
        printError(QStringLiteral("%1 of %2 outputs failed").arg(iFailed).arg(jobs.size()));
    if (fBadSelection)
        return 2;
    return iFailed > 0 || fSalvaged ? 1 : 0;
}
