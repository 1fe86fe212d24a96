// vexlog-bench export: one export of a log file, read in pieces as the Files
// tab and vexlog-convert do, with peak resident memory. Text and CSV (every
// option on) compare with the same number of doubles formatted with
// std::to_chars into a file in the same directory; the waveform file and HDF5
// compare with a plain copy of the log file. HDF5 with deflate compares with
// h5py writing the same codes with gzip level 1 and shuffle as well
// (h5py_gzip_baseline.py beside this file, where python3 has h5py).
#include "core/export/ConversionJob.h"
#include "core/export/Hdf5Export.h"
#include "core/logfile/LogFormat.h"
#include "core/logfile/VexFileHandler.h"
#include "core/params/ValueFormat.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStringList>

#include <charconv>
#include <cstdio>
#include <vector>

// --help or -h among the arguments (main.cpp).
bool wantsHelp(const QStringList &args);

namespace {

constexpr size_t BASELINE_BUFFER = 4 << 20;

void usage(std::FILE *pOut)
{
    std::fprintf(pOut,
        "usage: vexlog-bench export --log FILE [--format %s] [--compression none|deflate[:LEVEL]] [--keep]\n",
        qPrintable(ExportRegistry::nameList()));
}

// One export of the log to strOutput through the conversion job, timed.
int runExport(const EXPORT_FORMAT &format, const QString &strLog, const QString &strOutput, double *pSeconds,
    int iDeflate = HDF5_DEFLATE_DEFAULT)
{
    EXPORT_OPTIONS options;
    options.iHdf5Deflate = iDeflate;
    if (format.takes(EXPORT_FORMAT::OPT_TEXT)) {
        // Every text option on.
        options.text.fTimestamp = true;
        options.text.fHeader = true;
        options.text.fUnit = true;
        options.text.iVoltageUnit = 1;
    }
    ConversionJob job(format, options);
    job.addOutput({ { QStringList(strLog) }, strOutput });
    FILE_SAVE_PROGRESS progress { 1, 0, 0.0 };
    FILE_CANCEL_FLAG cancel { false };
    QElapsedTimer timer;
    timer.start();
    const EXPORT_OUTCOME outcome = job.run(0, &progress, &cancel);
    *pSeconds = double(timer.nsecsElapsed()) / 1e9;
    if (outcome.iResult != VexFileHandler::EXPORT_OK)
        std::fprintf(stderr, "vexlog-bench export: %s\n", qPrintable(outcome.strMessage));
    return outcome.iResult;
}

// Peak resident memory since the last reset, from the kernel's account.
double peakRssMB()
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1.0;
    for (const QByteArray &line : f.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
    }
    return -1.0;
}

// Starts the peak count again from what is resident now (Linux 4.0 and later).
void resetPeakRss()
{
    QFile f(QStringLiteral("/proc/self/clear_refs"));
    if (f.open(QIODevice::WriteOnly))
        f.write("5");
}

// Copies the log in pieces of the size the exports read; seconds, negative on failure.
double copyBaseline(const QString &strFrom, const QString &strTo)
{
    QFile from(strFrom), to(strTo);
    if (!from.open(QIODevice::ReadOnly) || !to.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return -1.0;
    std::vector<char> piece(4 << 20);
    QElapsedTimer timer;
    timer.start();
    for (;;) {
        const qint64 n = from.read(piece.data(), qint64(piece.size()));
        if (n < 0 || (n > 0 && to.write(piece.data(), n) != n))
            return -1.0;
        if (n == 0)
            break;
    }
    if (!to.flush())
        return -1.0;
    to.close();
    return double(timer.nsecsElapsed()) / 1e9;
}

// Seconds h5py takes to write the codes of the export strOutput with gzip
// level 1 and shuffle; negative when it cannot be measured here.
double h5pyBaseline(const QString &strOutput)
{
    QProcess python;
    python.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // By its own first line: the system's Python, whose h5py comes with the system.
    python.start(QStringLiteral(VEX_BENCH_SOURCE_DIR "/h5py_gzip_baseline.py"),
        { strOutput, PathChangeSuffix(strOutput, QStringLiteral(".h5py.h5")) });
    if (!python.waitForFinished(-1) || python.exitCode() != 0)
        return -1.0;
    for (const QByteArray &line : python.readAllStandardOutput().split('\n')) {
        if (line.startsWith("h5py_seconds:"))
            return line.mid(13).trimmed().toDouble();
    }
    return -1.0;
}

// Waveform file or HDF5: the log's bytes per second against a plain copy.
int benchBinary(const EXPORT_FORMAT &format, const QString &strLog, bool fKeep, int iDeflate)
{
    const QString strOutput = PathChangeSuffix(strLog, QStringLiteral(".bench") + format.extension());
    const bool fHdf5 = format.name() == QLatin1String("hdf5");
    resetPeakRss();
    double dbSeconds = 0.0;
    const int iResult = runExport(format, strLog, strOutput, &dbSeconds, iDeflate);
    const double dbPeak = peakRssMB();
    const qint64 iOutBytes = QFileInfo(strOutput).size();
    const double dbH5py
        = fHdf5 && iDeflate > 0 && iResult == VexFileHandler::EXPORT_OK ? h5pyBaseline(strOutput) : -1.0;
    if (!fKeep || iResult != VexFileHandler::EXPORT_OK)
        QFile::remove(strOutput);
    if (iResult != VexFileHandler::EXPORT_OK)
        return 1;
    const QString strCopy = PathChangeSuffix(strLog, QStringLiteral(".bench-copy.LOG"));
    const double dbCopy = copyBaseline(strLog, strCopy);
    QFile::remove(strCopy);
    if (dbCopy < 0.0) {
        std::fprintf(stderr, "vexlog-bench export: baseline could not copy to %s\n", qPrintable(strCopy));
        return 1;
    }
    const double dbMB = double(QFileInfo(strLog).size()) / (1 << 20);
    std::printf("log_MB: %.1f\n", dbMB);
    if (fHdf5)
        std::printf("compression: %s\n", qPrintable(hdf5CompressionName(iDeflate)));
    std::printf("output_MB: %.1f\n", double(iOutBytes) / (1 << 20));
    std::printf("seconds: %.3f\n", dbSeconds);
    std::printf("MB_per_s: %.1f\n", dbSeconds > 0.0 ? dbMB / dbSeconds : 0.0);
    std::printf("peak_rss_MB: %.1f\n", dbPeak);
    std::printf("baseline_copy_MB_per_s: %.1f\n", dbCopy > 0.0 ? dbMB / dbCopy : 0.0);
    std::printf("ratio_vs_copy: %.3f\n", dbSeconds > 0.0 && dbCopy > 0.0 ? dbCopy / dbSeconds : 0.0);
    if (dbH5py > 0.0) {
        std::printf("baseline_h5py_gzip1_seconds: %.3f\n", dbH5py);
        std::printf("ratio_vs_h5py_gzip1: %.3f\n", dbSeconds > 0.0 ? dbH5py / dbSeconds : 0.0);
    } else if (fHdf5 && iDeflate > 0) {
        std::printf("note: no h5py baseline (python3 with h5py is needed)\n");
    }
    return 0;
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
    int iDeflate = HDF5_DEFLATE_DEFAULT;
    if (wantsHelp(args)) {
        usage(stdout);
        return 0;
    }
    for (int i = 0; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--log") && i + 1 < args.size())
            strLog = args[++i];
        else if (args[i] == QLatin1String("--format") && i + 1 < args.size())
            strFormat = args[++i];
        else if (args[i] == QLatin1String("--keep"))
            fKeep = true;
        else if (args[i] == QLatin1String("--compression") && i + 1 < args.size()
            && parseHdf5Compression(args[i + 1], &iDeflate))
            ++i;
        else {
            usage(stderr);
            return 2;
        }
    }
    const EXPORT_FORMAT *pFormat = ExportRegistry::byName(strFormat);
    if (strLog.isEmpty() || !pFormat) {
        usage(stderr);
        return 2;
    }
    if (!pFormat->takes(EXPORT_FORMAT::OPT_TEXT))
        return benchBinary(*pFormat, strLog, fKeep, iDeflate);

    const QString strOutput = PathChangeSuffix(strLog, QStringLiteral(".bench") + pFormat->extension());
    const QString strBaseline = PathChangeSuffix(strLog, QStringLiteral(".bench-baseline.txt"));
    resetPeakRss();
    double dbSeconds = 0.0;
    const int iResult = runExport(*pFormat, strLog, strOutput, &dbSeconds);
    const double dbPeak = peakRssMB();
    if (iResult != VexFileHandler::EXPORT_OK)
        return 1;
    TableExport table;
    if (table.open({ { strLog } }) != LOG_LOAD_OK)
        return 1;
    const CHANNEL_CAL cal = table.stream(0).descriptor().listChannelCal.value(0);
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
    std::printf("log_MB: %.1f\n", double(QFileInfo(strLog).size()) / (1 << 20));
    std::printf("peak_rss_MB: %.1f\n", dbPeak);
    std::printf("baseline_tochars_values_per_s: %.0f\n", dbBaselineRate);
    std::printf("ratio_vs_tochars: %.3f\n", dbBaselineRate > 0.0 ? dbRate / dbBaselineRate : 0.0);
    return 0;
}
