// Converts log files to text, comma-separated values, HDF5 or waveform files
// from the command line: parses the options and hands the work to the core's
// conversion job, which the Files tab uses too.
#include "core/export/ConversionJob.h"
#include "core/export/Hdf5Export.h"
#include "core/logfile/LogRecovery.h"
#include "core/logfile/VexFileHandler.h"
#include "core/params/ValueFormat.h"
#include "core/platform/AtomicFile.h"
#include "core/platform/Terminal.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <QThread>
#include <QtConcurrent>

#include <cmath>
#include <cstdio>

namespace {

// Exit codes.
enum : int
{
    // The three exit codes main can return; recover returns 0 or 1 literally, which match the
    // first two.
    EXIT_WRITTEN = 0,
    EXIT_FAILED = 1, // a conversion failed, or an input was cut short
    EXIT_WRONG_USE = 2, // unknown option value, a channel that does not exist, ...
};

// The parsed command line that main and convertAll read; parseArgs fills it. With fRecover set,
// only slInputs is filled, because parseArgs returns before reading any other option.
struct ARGS
{
    // Set by --format or the old --to TYPE form, else csv; main passes it to convertAll only after
    // parseArgs succeeds.
    const EXPORT_FORMAT *pFormat = nullptr;
    EXPORT_OPTIONS options;
    bool fJoin = false; // the segments of a run into one output
    bool fStack = false; // the instruments of a stacked run into one table
    bool fAllowGaps = false; // --join goes over missing segments
    bool fRecover = false;
    // Empty when -o is not given, so each output goes beside its input; with several outputs it
    // must name an existing folder (checked in convertAll).
    QString strOutput;
    QStringList slInputs;
};

// Every error goes to stderr behind the program's name, so that stdout carries only recover's
// reports.
void printError(const QString &strText)
{
    std::fprintf(stderr, "vexlog-convert: %s\n", qPrintable(strText));
}

// Prints one stderr line: the kind ("note" or "warning"), the path with native separators, then
// the text.
void printNote(const char *pszKind, const QString &strPath, const QString &strText)
{
    std::fprintf(stderr, "vexlog-convert: %s: %s: %s\n", pszKind,
        qPrintable(QDir::toNativeSeparators(strPath)), qPrintable(strText));
}

// Finalises segments a logger left behind and names them ".LOG"; a finished
// log is only reported on. Exit code 1 when one failed or a log is damaged.
int recover(const QStringList &slInputs)
{
    // Counts failures rather than stopping at the first, so every input is tried before the exit
    // code is chosen.
    int iFailed = 0;
    for (const QString &strInput : slInputs) {
        const LogRecovery::RESULT r = LogRecovery::recoverSegment(strInput);
        if (!r.fOk) {
            printError(r.strError);
            ++iFailed;
            continue;
        }
        const QString strName = QDir::toNativeSeparators(strInput);
        // Unchanged means the input was already a finished log: it is only reported on stdout, but
        // a log with cut bytes still counts as a failure.
        if (!r.fChanged) {
            std::printf("%s: %s: %lld samples per channel, %.3f s\n", qPrintable(strName),
                qPrintable(r.strNote), static_cast<long long>(r.iSamples), r.dbSeconds);
            iFailed += r.iCutBytes > 0 ? 1 : 0;
            continue;
        }
        std::printf("%s -> %s: %lld samples per channel, %.3f s\n", qPrintable(strName),
            qPrintable(QDir::toNativeSeparators(r.strLogPath)), static_cast<long long>(r.iSamples),
            r.dbSeconds);
        // The note is a warning when the segment had no journal or data after the last sync was
        // dropped; otherwise it is a plain note.
        if (!r.strNote.isEmpty())
            std::fprintf(stderr, "vexlog-convert: %s: %s: %s\n",
                !r.fJournal || r.dbAfterSyncDropped > 0.0 ? "warning" : "note", qPrintable(strName),
                qPrintable(r.strNote));
    }
    // Only 0 or 1: for example three inputs with one failure give 1.
    return iFailed > 0 ? 1 : 0;
}

// The command line's options; the parser keeps them alive while it parses.
struct OPTION_SET
{
    // The help text lists the names ExportRegistry knows, so it stays in step with the formats
    // parseArgs accepts.
    QCommandLineOption format { QStringList { QStringLiteral("f"), QStringLiteral("format") },
        QStringLiteral("Output type: %1 (default csv).").arg(ExportRegistry::nameList()),
        QStringLiteral("type") };
    // --to has two meanings; parseArgs treats a value that is a format name as the output type and
    // any other value as seconds.
    QCommandLineOption to { QStringLiteral("to"),
        QStringLiteral("txt/csv/hdf5: keep the samples before this many seconds from the log's time zero "
                       "(see --from). The old form --to TYPE (txt, csv, hdf5, vwf) still names "
                       "the output type, as --format does."),
        QStringLiteral("seconds") };
    QCommandLineOption from { QStringLiteral("from"),
        QStringLiteral(
            "txt/csv/hdf5: keep the samples at or after this many seconds from the log's time "
            "zero (its start, or the trigger of a triggered run: negative before it); must be before --to."),
        QStringLiteral("seconds") };
    QCommandLineOption channels { QStringLiteral("channels"),
        QStringLiteral("txt/csv/hdf5: the channels to export, numbered as in the header, in this order "
                       "(e.g. 1,3)."),
        QStringLiteral("list") };
    QCommandLineOption every { QStringLiteral("every"),
        QStringLiteral("txt/csv/hdf5: keep every N-th sample."), QStringLiteral("N") };
    QCommandLineOption average { QStringLiteral("average"),
        QStringLiteral("txt/csv/hdf5: the mean of each group of N samples, at the time of its first sample."),
        QStringLiteral("N") };
    QCommandLineOption join { QStringLiteral("join"),
        QStringLiteral("txt/csv/hdf5: one output for a run's segments (_0, _1, ...), found from any of them; "
                       "the time column continues over the segments. For a stacked run, every instrument's "
                       "channels too, as with --stack.") };
    QCommandLineOption allowGaps { QStringLiteral("allow-gaps"),
        QStringLiteral("With --join: join a run with missing segments instead of refusing it; the time "
                       "column jumps over each, and a note names it.") };
    QCommandLineOption stack { QStringLiteral("stack"),
        QStringLiteral("txt/csv/hdf5: one table for the instruments of a stacked run (_dev1, _dev2, ...), "
                       "channels numbered over the stack.") };
    QCommandLineOption time { QStringLiteral("time"),
        QStringLiteral("txt/csv: time column as ms (since the start, default), s (since the start) or iso "
                       "(UTC, ISO 8601 with microseconds); implies --timestamp."),
        QStringLiteral("format") };
    QCommandLineOption timestamp { QStringLiteral("timestamp"),
        QStringLiteral("txt/csv: leading time column in milliseconds.") };
    QCommandLineOption header { QStringLiteral("header"),
        QStringLiteral("txt/csv: header line with channel names and units.") };
    QCommandLineOption unit { QStringLiteral("unit"), QStringLiteral("txt/csv: unit after every value.") };
    // Defaults to "uV", so parser.value always returns a unit and parseArgs can map it without
    // checking isSet.
    QCommandLineOption voltageUnit { QStringLiteral("voltage-unit"),
        QStringLiteral("txt/csv: unit of the values: uV, mV or V (default uV)."), QStringLiteral("unit"),
        QStringLiteral("uV") };
    QCommandLineOption compression { QStringLiteral("compression"),
        QStringLiteral("hdf5: none (the codes as they are, fastest) or deflate[:LEVEL] (shuffled and "
                       "deflated, LEVEL 1 to 9; default deflate:1, which every HDF5 reader opens)."),
        QStringLiteral("method") };
    QCommandLineOption output { QStringList { QStringLiteral("o"), QStringLiteral("output") },
        QStringLiteral("Output file, written under a temporary name and renamed into place when complete; "
                       "with several outputs, the folder that receives them."),
        QStringLiteral("path") };
    QCommandLineOption recover { QStringLiteral("recover"),
        QStringLiteral("Recover segments a logger left behind (FILE.tmp...): finalise each in place and "
                       "rename it to .LOG, never over an existing file.") };

    // The one list of options, used both to register them with the parser and to find repeated
    // ones; a new option must be added here or it is neither accepted nor checked.
    QList<QCommandLineOption> all() const
    {
        return { format, to, from, channels, every, average, join, allowGaps, stack, time, timestamp, header,
            unit, voltageUnit, compression, output, recover };
    }
};

// An option given twice has no single meaning: its first name when one is.
QString repeatedOption(const QCommandLineParser &parser, const OPTION_SET &set)
{
    // Maps every name of an option to its last one: "f" and "format" both key to "format", so "-f
    // csv --format txt" is reported as "--format is given twice".
    QHash<QString, QString> canonical;
    for (const QCommandLineOption &opt : set.all()) {
        for (const QString &strName : opt.names())
            canonical.insert(strName, opt.names().last());
    }
    QSet<QString> seen;
    // optionNames lists each occurrence in the order given, so a repeat shows up as a key already
    // seen.
    for (const QString &strName : parser.optionNames()) {
        // Names outside the set, such as help or version, key to themselves.
        const QString strKey = canonical.value(strName, strName);
        if (seen.contains(strKey))
            return strKey;
        seen.insert(strKey);
    }
    return QString();
}

bool parseSeconds(const QString &strText, double *pSeconds)
{
    bool fOk = false;
    *pSeconds = strText.toDouble(&fOk);
    return fOk && std::isfinite(*pSeconds);
}

// Fills args from the command line; false after printing why (exit code 2).
bool parseArgs(const QCommandLineParser &parser, const OPTION_SET &o, ARGS &args)
{
    // Checked first, so that a repeated option is reported before any of its values are
    // interpreted.
    const QString strRepeated = repeatedOption(parser, o);
    if (!strRepeated.isEmpty()) {
        printError(QStringLiteral("--%1 is given twice").arg(strRepeated));
        return false;
    }
    args.fRecover = parser.isSet(o.recover);
    args.slInputs = parser.positionalArguments();
    // With --recover every other option is ignored; the empty-input check is left to main.
    if (args.fRecover)
        return true;

    EXPORT_SELECTION &sel = args.options.selection;
    if (parser.isSet(o.format)) {
        args.pFormat = ExportRegistry::byName(parser.value(o.format));
        if (!args.pFormat) {
            printError(QStringLiteral("unknown output type \"%1\": use %2")
                           .arg(parser.value(o.format), ExportRegistry::nameList()));
            return false;
        }
    }
    // A format name wins over a number: "--to csv" picks the output type, while "--to 12.5" sets
    // dbTo to 12.5.
    if (parser.isSet(o.to)) {
        // The old form: --to TYPE names the output type.
        const QString strTo = parser.value(o.to);
        if (const EXPORT_FORMAT *pOld = ExportRegistry::byName(strTo)) {
            // The old form may not contradict or duplicate --format, since then --to would have no
            // time meaning left.
            if (args.pFormat) {
                printError(QStringLiteral("--to %1 names the output type, which --format gives already; use "
                                          "--to for the end of the time range")
                               .arg(strTo));
                return false;
            }
            args.pFormat = pOld;
        } else if (!parseSeconds(strTo, &sel.dbTo)) {
            printError(
                QStringLiteral("--to needs the end of the time range in seconds, not \"%1\"").arg(strTo));
            return false;
        }
    }
    if (!args.pFormat)
        args.pFormat = ExportRegistry::byName(QStringLiteral("csv"));
    if (parser.isSet(o.from) && !parseSeconds(parser.value(o.from), &sel.dbFrom)) {
        printError(QStringLiteral("--from needs a time in seconds, not \"%1\"").arg(parser.value(o.from)));
        return false;
    }
    // Checked only when --from is given or --to gave a finite end; equal bounds are refused too,
    // e.g. --from 2 --to 2.
    if ((parser.isSet(o.from) || std::isfinite(sel.dbTo)) && sel.dbFrom >= sel.dbTo) {
        printError(QStringLiteral("--from %1 is not before --to %2: the time range would be empty")
                       .arg(sel.dbFrom)
                       .arg(sel.dbTo));
        return false;
    }
    if (parser.isSet(o.channels) && !ParseChannelList(parser.value(o.channels), &sel.listChannels)) {
        printError(QStringLiteral("--channels needs channel numbers separated by commas, not \"%1\"")
                       .arg(parser.value(o.channels)));
        return false;
    }
    // Both options share one check, pairing each with its field: "0", "-3" or "abc" are refused,
    // and the error names the option by its first name.
    for (const auto &pair :
        { std::make_pair(&o.every, &sel.iEvery), std::make_pair(&o.average, &sel.iAverage) }) {
        if (!parser.isSet(*pair.first))
            continue;
        bool fOk = false;
        *pair.second = parser.value(*pair.first).toInt(&fOk);
        if (!fOk || *pair.second < 1) {
            printError(QStringLiteral("--%1 needs a whole number of samples of 1 or more, not \"%2\"")
                           .arg(pair.first->names().first(), parser.value(*pair.first)));
            return false;
        }
    }
    // A value of 1 leaves the samples as they are, so "--every 1 --average 4" is still accepted.
    if (sel.iEvery > 1 && sel.iAverage > 1) {
        printError(QStringLiteral("--every and --average cannot be combined"));
        return false;
    }

    EXPORT_TEXT_OPTIONS &text = args.options.text;
    // A unit not found in mapVoltageUnit gives -1; since the option defaults to "uV", only an
    // explicit unknown value fails.
    text.iVoltageUnit = mapVoltageUnit.key(parser.value(o.voltageUnit), -1);
    if (text.iVoltageUnit < 0) {
        printError(
            QStringLiteral("unknown voltage unit \"%1\": use uV, mV or V").arg(parser.value(o.voltageUnit)));
        return false;
    }
    if (parser.isSet(o.time)) {
        const QStringList slFormats { QStringLiteral("ms"), QStringLiteral("s"), QStringLiteral("iso") };
        // Matched case-insensitively; the index in slFormats is the code stored: ms 0, s 1, iso 2.
        text.iTimeFormat = slFormats.indexOf(parser.value(o.time).toLower());
        if (text.iTimeFormat < 0) {
            printError(
                QStringLiteral("unknown time format \"%1\": use ms, s or iso").arg(parser.value(o.time)));
            return false;
        }
    }
    // --time implies the time column, as its help text says.
    text.fTimestamp = parser.isSet(o.time) || parser.isSet(o.timestamp);
    text.fHeader = parser.isSet(o.header);
    text.fUnit = parser.isSet(o.unit);
    args.fJoin = parser.isSet(o.join);
    args.fStack = parser.isSet(o.stack);
    args.fAllowGaps = parser.isSet(o.allowGaps);
    args.strOutput = parser.value(o.output);

    const EXPORT_FORMAT &format = *args.pFormat;
    // Compression is checked against the chosen format's name, so it is refused even when its
    // value would parse.
    if (parser.isSet(o.compression)) {
        if (format.name() != QLatin1String("hdf5")) {
            printError(QStringLiteral("--compression applies to hdf5 only"));
            return false;
        }
        if (!parseHdf5Compression(parser.value(o.compression), &args.options.iHdf5Deflate)) {
            printError(
                QStringLiteral("unknown compression \"%1\": use none, deflate or deflate:LEVEL (1 to %2)")
                    .arg(parser.value(o.compression))
                    .arg(HDF5_DEFLATE_MAX));
            return false;
        }
    }
    // Formats that take each log whole reject any selection option, rather than silently writing
    // the whole log.
    if (args.options.selects() && !format.takes(EXPORT_FORMAT::OPT_SELECTION)) {
        printError(
            QStringLiteral("a %1 file takes each log whole: --from, --to <seconds>, --channels, --every "
                           "and --average apply to txt, csv and hdf5")
                .arg(format.name()));
        return false;
    }
    if ((args.fJoin || args.fStack) && !format.takes(EXPORT_FORMAT::OPT_JOIN)) {
        printError(
            QStringLiteral("a %1 file takes each log whole: --join and --stack apply to txt, csv and hdf5")
                .arg(format.name()));
        return false;
    }
    // Inputs are checked last, so an option error is reported even when no input is given.
    if (args.slInputs.isEmpty()) {
        printError(QStringLiteral("no input file given (see --help)"));
        return false;
    }
    return true;
}

// Runs the work in a pool thread so that this thread can show its progress.
EXPORT_OUTCOME withProgress(const ConversionJob &job, int i, bool fShow, FILE_SAVE_PROGRESS &progress)
{
    // The progress line is labelled with the first input file of output i.
    const QString strInput = QDir::toNativeSeparators(job.outputs().at(i).firstFile());
    // job and progress are captured by reference; they outlive the task because this function
    // waits for its result before returning.
    QFuture<EXPORT_OUTCOME> future
        = QtConcurrent::run([&job, i, &progress]() { return job.run(i, &progress, nullptr); });
    // Polls every 200 ms, redrawing the same line with a carriage return; when fShow is false the
    // loop is skipped and result() simply waits.
    while (fShow && !future.isFinished()) {
        std::fprintf(stderr, "\r%s: %3.0f%%", qPrintable(strInput),
            progress.dbPercent.load(std::memory_order_relaxed));
        std::fflush(stderr);
        QThread::msleep(200);
    }
    const EXPORT_OUTCOME outcome = future.result();
    // The last state replaces the percentage and ends the line, so later messages start on a fresh
    // line.
    if (fShow)
        std::fprintf(stderr, "\r%s: %s\n", qPrintable(strInput),
            outcome.iResult == VexFileHandler::EXPORT_OK ? "done" : "failed");
    return outcome;
}

// What one output came to: an input cut short still gives its output but
// makes the exit code 1, as a truncated input does for gzip.
enum ConvertResult
{
    CONVERT_OK,
    CONVERT_SALVAGED,
    CONVERT_FAILED,
    CONVERT_BAD_SELECTION, // the chosen channels do not fit the log
};

ConvertResult convertOne(const ConversionJob &job, int i)
{
    const CONVERSION_OUTPUT &out = job.outputs().at(i);
    QList<CONVERSION_NOTE> notes;
    QString strError;
    // Probing happens before anything is written; a failed probe reports its error and counts as a
    // failed output.
    if (!ConversionJob::probe(out, notes, &strError)) {
        printError(strError);
        return CONVERT_FAILED;
    }
    bool fCut = false;
    // Every note is printed, and one marked as cut turns a successful output into
    // CONVERT_SALVAGED.
    for (const CONVERSION_NOTE &note : notes) {
        printNote(note.fCut ? "warning" : "note", note.strPath, note.strText);
        fCut = fCut || note.fCut;
    }
    FILE_SAVE_PROGRESS progress { 1, 0, 0.0 };
    // Progress is drawn only when stderr is a terminal, so redirected error output does not fill
    // with carriage-return lines.
    const EXPORT_OUTCOME outcome = withProgress(job, i, isTerminal(stderr), progress);
    if (outcome.iResult == VexFileHandler::EXPORT_OK) {
        if (!outcome.strMessage.isEmpty())
            std::fprintf(stderr, "vexlog-convert: %s: note: %s\n",
                qPrintable(QDir::toNativeSeparators(out.strOutput)), qPrintable(outcome.strMessage));
        // A written output whose input was cut short still makes the exit code 1 through
        // CONVERT_SALVAGED.
        return fCut ? CONVERT_SALVAGED : CONVERT_OK;
    }
    // The message names the path that failed when the job reports one, else the input and output
    // pair.
    if (!outcome.strFailedPath.isEmpty())
        printError(QStringLiteral("%1: %2").arg(
            QDir::toNativeSeparators(outcome.strFailedPath), outcome.strMessage));
    else
        printError(QStringLiteral("%1 -> %2: %3")
                       .arg(QDir::toNativeSeparators(out.firstFile()),
                           QDir::toNativeSeparators(out.strOutput), outcome.strMessage));
    return outcome.iResult == VexFileHandler::EXPORT_BAD_SELECTION ? CONVERT_BAD_SELECTION : CONVERT_FAILED;
}

// Every output in turn; the exit code.
int convertAll(const ARGS &args)
{
    ConversionJob job(*args.pFormat, args.options);
    QString strError;
    QStringList slNotes;
    // Notes from grouping the inputs are printed even when adding fails, before the error itself.
    const bool fAdded = job.addInputs(
        args.slInputs, args.fJoin, args.fStack, args.fAllowGaps, args.strOutput, &strError, &slNotes);
    for (const QString &strNote : slNotes)
        std::fprintf(stderr, "vexlog-convert: note: %s\n", qPrintable(strNote));
    if (!fAdded) {
        printError(strError);
        return EXIT_FAILED;
    }
    // One output may go to any path; several need an existing folder, an empty -o meaning beside
    // each input.
    if (job.outputs().size() > 1 && !args.strOutput.isEmpty() && !QFileInfo(args.strOutput).isDir()) {
        printError(QStringLiteral("with several outputs, -o must name an existing folder"));
        return EXIT_WRONG_USE;
    }
    // Refused as a whole before anything is written.
    if (!job.check(&strError)) {
        printError(strError);
        return EXIT_FAILED;
    }
    // Outputs are converted in turn, and a failure does not stop the rest.
    int iFailed = 0;
    bool fSalvaged = false, fBadSelection = false;
    for (int i = 0; i < job.outputs().size(); ++i) {
        const ConvertResult result = convertOne(job, i);
        iFailed += result == CONVERT_FAILED || result == CONVERT_BAD_SELECTION ? 1 : 0;
        fSalvaged = fSalvaged || result == CONVERT_SALVAGED;
        fBadSelection = fBadSelection || result == CONVERT_BAD_SELECTION;
    }
    // The summary appears only with several outputs, where the individual errors alone would not
    // give the count.
    if (iFailed > 0 && job.outputs().size() > 1)
        printError(QStringLiteral("%1 of %2 outputs failed").arg(iFailed).arg(job.outputs().size()));
    // A bad selection takes precedence: one bad selection and one other failure still give exit
    // code 2.
    if (fBadSelection)
        return EXIT_WRONG_USE;
    // For example, all outputs written but one input cut short gives 1.
    return iFailed > 0 || fSalvaged ? EXIT_FAILED : EXIT_WRITTEN;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("vexlog-convert"));
    QCoreApplication::setApplicationVersion(QStringLiteral(VEX_VERSION));
    // An interrupted conversion leaves no partial file behind.
    AtomicFile::removeOnSignals();

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Converts log files (.LOG) into tab-separated text, comma-separated values, HDF5 files "
        "or waveform files (.VWF).\nWithout -o each output goes beside its input, with the "
        "extension of its type. An output is written under a temporary name and replaces a file "
        "of its name only when complete.\nExit codes: 0 written, 1 a conversion failed, 2 wrong use "
        "(unknown option value, an option given twice, a channel that does not exist)."));
    parser.addHelpOption();
    parser.addVersionOption();
    const OPTION_SET options;
    parser.addOptions(options.all());
    parser.addPositionalArgument(
        QStringLiteral("inputs"), QStringLiteral("Log files to convert."), QStringLiteral("INPUT.LOG..."));

    // Parsing first lets an unknown option be reported with the program's prefix and exit code 2.
    if (!parser.parse(app.arguments())) {
        printError(parser.errorText());
        return EXIT_WRONG_USE;
    }
    // Run after a successful parse, process only acts on help and version.
    parser.process(app); // --help, --help-all and --version end here

    ARGS args;
    if (!parseArgs(parser, options, args))
        return EXIT_WRONG_USE;
    if (args.fRecover) {
        // Checked here because parseArgs returns before its own empty-input check when --recover
        // is set.
        if (args.slInputs.isEmpty()) {
            printError(QStringLiteral("no segment given to recover (see --help)"));
            return EXIT_WRONG_USE;
        }
        return recover(args.slInputs);
    }
    return convertAll(args);
}
