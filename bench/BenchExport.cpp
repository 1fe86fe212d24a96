// vexlog-bench export: one text or CSV export of a log file with every option
// on, then the same number of doubles formatted with std::to_chars into a
// file in the same directory as the baseline.
#include "core/logfile/LogFormat.h"
#include "core/logfile/VexFileHandler.h"
#include "core/params/ValueFormat.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <charconv>
#include <cstdio>
#include <vector>

namespace {

constexpr size_t BASELINE_BUFFER = 4 << 20;

void usage()
{
    std::fprintf(stderr, "usage: vexlog-bench export --log FILE [--format csv|txt] [--keep]\n");
}

// Numbers the table holds: every cell of every line but the header line.
qint64 countValues(const QString &strOutput)
{
    QFile f(strOutput);
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    f.readLine(); // the header line
    qint64 iCells = 0;
    QByteArray ba;
    while (!(ba = f.read(1 << 22)).isEmpty())
        iCells += ba.count('\n') + ba.count(',') + ba.count('\t');
    return iCells;
}

// Formats iValues doubles like the ones an export writes and writes them in
// large chunks; returns the seconds taken, or a negative value on failure.
double baseline(const QString &strPath, qint64 iValues, const CHANNEL_CAL &cal)
{
    std::FILE *pFile = std::fopen(QFile::encodeName(strPath).constData(), "wb");
    if (!pFile)
        return -1.0;
    std::vector<char> buffer(BASELINE_BUFFER);
    const double dbScale = cal.e * cal.c * 1e6;
    const double dbOffset = (cal.c * cal.a - cal.b) * cal.e * 1e6;
    quint32 uState = 12345;
    size_t iUsed = 0;
    bool fOk = true;
    QElapsedTimer timer;
    timer.start();
    for (qint64 i = 0; i < iValues; ++i) {
        if (iUsed + 64 > buffer.size()) {
            fOk = std::fwrite(buffer.data(), 1, iUsed, pFile) == iUsed && fOk;
            iUsed = 0;
        }
        uState = uState * 1664525u + 1013904223u;
        const double v = (double(uState >> 16) * dbScale - dbOffset) * 1e-3;
        char *p = std::to_chars(
            buffer.data() + iUsed, buffer.data() + buffer.size(), v, std::chars_format::general, 9)
                      .ptr;
        *p++ = ',';
        iUsed = size_t(p - buffer.data());
    }
    fOk = std::fwrite(buffer.data(), 1, iUsed, pFile) == iUsed && fOk;
    fOk = std::fclose(pFile) == 0 && fOk;
    const double dbSeconds = double(timer.nsecsElapsed()) / 1e9;
    return fOk ? dbSeconds : -1.0;
}

} // namespace

int benchExport(const QStringList &args)
{
    QString strLog;
    QString strFormat = QStringLiteral("csv");
    bool fKeep = false;
    for (int i = 0; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--log") && i + 1 < args.size())
            strLog = args[++i];
        else if (args[i] == QLatin1String("--format") && i + 1 < args.size())
            strFormat = args[++i];
        else if (args[i] == QLatin1String("--keep"))
            fKeep = true;
        else {
            usage();
            return 2;
        }
    }
    if (strLog.isEmpty() || (strFormat != QLatin1String("csv") && strFormat != QLatin1String("txt"))) {
        usage();
        return 2;
    }

    HEADER_LOG header;
    CONFIG_LOG config;
    WAVE_DATA wave;
    const int iLoad = VexFileHandler().loadLogFile(strLog, header, config, wave);
    if (iLoad != LOG_LOAD_OK) {
        std::fprintf(stderr, "vexlog-bench export: %s: load code %d\n", qPrintable(strLog), iLoad);
        return 1;
    }
    config.ResetExportOptions();
    config.iFileType = strFormat == QLatin1String("txt") ? 5 : 6;
    config.fIncludeTimestamp = true;
    config.fIncludeHeader = true;
    config.fIncludeUnit = true;
    config.iVoltageUnit = 1;

    const QString strOutput = PathChangeSuffix(strLog, QStringLiteral(".bench.") + strFormat);
    const QString strBaseline = PathChangeSuffix(strLog, QStringLiteral(".bench-baseline.txt"));
    FILE_SAVE_PROGRESS progress { 1, 0, 0.0 };
    FILE_CANCEL_FLAG cancel { false };
    VexFileHandler handler;
    QElapsedTimer timer;
    timer.start();
    const int iResult = config.iFileType == 5
        ? handler.exportTxt(strOutput, &config, &wave, &progress, &cancel)
        : handler.exportCsv(strOutput, &config, &wave, &progress, &cancel);
    const double dbSeconds = double(timer.nsecsElapsed()) / 1e9;
    const CHANNEL_CAL cal = wave.listChannelCal.value(0);
    wave.releaseBuffers();
    if (iResult != VexFileHandler::EXPORT_OK) {
        std::fprintf(stderr, "vexlog-bench export: export result %d\n", iResult);
        QFile::remove(strOutput);
        return 1;
    }
    const qint64 iValues = countValues(strOutput);
    if (!fKeep)
        QFile::remove(strOutput);

    const double dbBaseline = baseline(strBaseline, iValues, cal);
    QFile::remove(strBaseline);
    if (dbBaseline < 0.0) {
        std::fprintf(stderr, "vexlog-bench export: baseline could not write %s\n", qPrintable(strBaseline));
        return 1;
    }

    const double dbRate = dbSeconds > 0.0 ? double(iValues) / dbSeconds : 0.0;
    const double dbBaselineRate = dbBaseline > 0.0 ? double(iValues) / dbBaseline : 0.0;
    std::printf("values: %lld\n", iValues);
    std::printf("seconds: %.3f\n", dbSeconds);
    std::printf("values_per_s: %.0f\n", dbRate);
    std::printf("baseline_tochars_values_per_s: %.0f\n", dbBaselineRate);
    std::printf("ratio_vs_tochars: %.3f\n", dbBaselineRate > 0.0 ? dbRate / dbBaselineRate : 0.0);
    return 0;
}
