// Converts log files to text, comma-separated values or waveform files from
// the command line, with the same code as the Files tab.
#include "core/export/WaveformFile.h"
#include "core/logfile/LogFormat.h"
#include "core/logfile/LogRecovery.h"
#include "core/logfile/VexFileHandler.h"
#include "core/params/ValueFormat.h"
#include "core/platform/DiskIo.h"
#include "core/platform/Terminal.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QThread>
#include <QtConcurrent>

#include <cstdio>

namespace {

struct OPTIONS
{
    int iFileType = 6; // mapFileExtension index: 1 waveform file, 5 text, 6 comma-separated
    bool fTimestamp = false;
    bool fHeader = false;
    bool fUnit = false;
    int iVoltageUnit = 0;
    QString strOutput;
    bool fProgress = false;
};

void printError(const QString &strText)
{
    std::fprintf(stderr, "vexlog-convert: %s\n", qPrintable(strText));
}

// What a conversion came to: a salvaged input still gives its output but
// makes the exit code 1, as a truncated input does for gzip.
enum ConvertResult
{
    CONVERT_OK,
    CONVERT_SALVAGED,
    CONVERT_FAILED,
};

QString outputPath(const QString &strInput, const OPTIONS &options, bool fSeveralInputs)
{
    const QString strSuffix = mapFileExtension.value(options.iFileType);
    const QString strBeside = PathChangeSuffix(strInput, strSuffix);
    if (options.strOutput.isEmpty())
        return strBeside;
    if (fSeveralInputs || QFileInfo(options.strOutput).isDir())
        return QDir(options.strOutput).filePath(QFileInfo(strBeside).fileName());
    return options.strOutput;
}

// Runs the export in a pool thread so that this thread can show its progress.
int exportWithProgress(const QString &strInput, const QString &strOutput, const CONFIG_LOG &config,
    const WAVE_DATA &wave, const OPTIONS &options)
{
    FILE_SAVE_PROGRESS progress { 1, 0, 0.0 };
    FILE_CANCEL_FLAG cancel { false };
    QFuture<int> future = QtConcurrent::run([&]() {
        VexFileHandler handler;
        return options.iFileType == 5 ? handler.exportTxt(strOutput, &config, &wave, &progress, &cancel)
                                      : handler.exportCsv(strOutput, &config, &wave, &progress, &cancel);
    });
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

ConvertResult convert(const QString &strInput, const OPTIONS &options, bool fSeveralInputs)
{
    const QString strInputName = QDir::toNativeSeparators(strInput);
    const QString strOutput = outputPath(strInput, options, fSeveralInputs);
    const QString strOutputName = QDir::toNativeSeparators(strOutput);
    // By identity: a hard or symbolic link is the input under another name.
    if (DiskIo::isSameFile(strOutput, strInput)) {
        printError(QStringLiteral("%1: the output would replace the input itself").arg(strInputName));
        return CONVERT_FAILED;
    }

    HEADER_LOG header;
    CONFIG_LOG config;
    WAVE_DATA wave;
    LOG_SALVAGE salvage;
    const int iLoad = VexFileHandler().loadLogFile(strInput, header, config, wave, &salvage);
    if (iLoad != LOG_LOAD_OK) {
        printError(QStringLiteral("%1: %2").arg(strInputName, VexFileHandler::loadResultText(iLoad)));
        return CONVERT_FAILED;
    }
    const QString strSalvage = VexFileHandler::salvageText(salvage, wave);
    if (salvage.fUnfinished)
        std::fprintf(
            stderr, "vexlog-convert: note: %s: %s\n", qPrintable(strInputName), qPrintable(strSalvage));
    else if (salvage.isCut())
        std::fprintf(
            stderr, "vexlog-convert: warning: %s: %s\n", qPrintable(strInputName), qPrintable(strSalvage));

    bool fOk = true;
    QString strReason;
    if (options.iFileType == 1) {
        // As Save As does: the waveform file gets the samples without their tail.
        if (!wave.listDataLen.isEmpty())
            wave.listDataLen[0] = qMax<qint64>(0, wave.listDataLen[0] - VWF_DROPPED_TAIL_BYTES);
        if (options.fProgress)
            std::fprintf(stderr, "%s: writing\n", qPrintable(strInputName));
        fOk = VexFileHandler().saveWaveformFile(strOutput, HEADER_VWF(header), CONFIG_VWF(config), wave);
        strReason = QStringLiteral("the output cannot be opened or written");
    } else {
        config.ResetExportOptions();
        config.iFileType = options.iFileType;
        config.fIncludeTimestamp = options.fTimestamp;
        config.fIncludeHeader = options.fHeader;
        config.fIncludeUnit = options.fUnit;
        config.iVoltageUnit = options.iVoltageUnit;
        const int iResult = exportWithProgress(strInputName, strOutput, config, wave, options);
        fOk = iResult == VexFileHandler::EXPORT_OK;
        strReason = VexFileHandler::exportResultText(iResult);
    }
    wave.releaseBuffers();

    if (!fOk) {
        QFile::remove(strOutput);
        printError(QStringLiteral("%1 -> %2: %3").arg(strInputName, strOutputName, strReason));
        return CONVERT_FAILED;
    }
    return salvage.isCut() ? CONVERT_SALVAGED : CONVERT_OK;
}

// Finalises segments a logger left behind and names them ".LOG".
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
        std::printf("%s -> %s: %lld samples per channel, %.3f s\n",
            qPrintable(QDir::toNativeSeparators(strInput)),
            qPrintable(QDir::toNativeSeparators(r.strLogPath)), static_cast<long long>(r.iSamples),
            r.dbSeconds);
    }
    return iFailed > 0 ? 1 : 0;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("vexlog-convert"));
    QCoreApplication::setApplicationVersion(QStringLiteral(VEX_VERSION));

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Converts log files (.LOG) into tab-separated text, comma-separated values or "
                       "waveform files (.VWF).\nWithout -o each output goes beside its input, with the "
                       "extension of its type."));
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption optTo(QStringLiteral("to"),
        QStringLiteral("Output type: txt, csv or vwf (default csv)."), QStringLiteral("type"),
        QStringLiteral("csv"));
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
        QStringLiteral("Output file; with several inputs, the folder that receives the outputs."),
        QStringLiteral("path"));
    const QCommandLineOption optRecover(QStringLiteral("recover"),
        QStringLiteral("Recover segments a logger left behind (FILE.tmp...): finalise each in place and "
                       "rename it to .LOG, never over an existing file."));
    parser.addOptions({ optTo, optTimestamp, optHeader, optUnit, optVoltageUnit, optOutput, optRecover });
    parser.addPositionalArgument(
        QStringLiteral("inputs"), QStringLiteral("Log files to convert."), QStringLiteral("INPUT.LOG..."));

    if (!parser.parse(app.arguments())) {
        printError(parser.errorText());
        return 2;
    }
    parser.process(app); // --help, --help-all and --version end here

    OPTIONS options;
    const QString strTo = parser.value(optTo).toLower();
    const QMap<QString, int> mapTypes { { QStringLiteral("txt"), 5 }, { QStringLiteral("csv"), 6 },
        { QStringLiteral("vwf"), 1 } };
    if (!mapTypes.contains(strTo)) {
        printError(
            QStringLiteral("unknown output type \"%1\": use txt, csv or vwf").arg(parser.value(optTo)));
        return 2;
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
    options.fTimestamp = parser.isSet(optTimestamp);
    options.fHeader = parser.isSet(optHeader);
    options.fUnit = parser.isSet(optUnit);
    options.strOutput = parser.value(optOutput);
    options.fProgress = isTerminal(stderr);

    const QStringList slInputs = parser.positionalArguments();
    if (slInputs.isEmpty()) {
        printError(QStringLiteral("no input file given (see --help)"));
        return 2;
    }
    if (slInputs.size() > 1 && !options.strOutput.isEmpty() && !QFileInfo(options.strOutput).isDir()) {
        printError(QStringLiteral("with several inputs, -o must name an existing folder"));
        return 2;
    }

    int iFailed = 0;
    bool fSalvaged = false;
    for (const QString &strInput : slInputs) {
        const ConvertResult result = convert(strInput, options, slInputs.size() > 1);
        iFailed += result == CONVERT_FAILED ? 1 : 0;
        fSalvaged = fSalvaged || result == CONVERT_SALVAGED;
    }
    if (iFailed > 0 && slInputs.size() > 1)
        printError(QStringLiteral("%1 of %2 inputs failed").arg(iFailed).arg(slInputs.size()));
    return iFailed > 0 || fSalvaged ? 1 : 0;
}
