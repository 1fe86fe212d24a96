// vexlog-bench log: one logging run with the simulated instrument and the
// real controller, then the same number of bytes written with plain fwrite
// into the same directory as the baseline, then the log read back and
// compared with the simulator's sequence.
#include "core/logfile/LogFormat.h"
#include "core/logfile/VexFileHandler.h"
#include "core/pipeline/VexLoggerHandler.h"
#include "core/params/CtrlPanelParam.h"
#include "core/params/ValueFormat.h"
#include "core/instrument/VexHwCtrl.h"
#include "core/instrument/VexHwSim.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringList>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <vector>

#if defined(__unix__)
#include <sys/resource.h>
#include <unistd.h>
#endif

namespace {

constexpr qint64 BASELINE_WRITE = 409600;
constexpr qint64 COMPARE_SAMPLES = 1 << 18; // even: pieces start on a whole frame pair

struct BenchOptions
{
    QString strDir;
    qint64 llBytes = -1;
    int iChannels = 4;
    int iBits = 16;
    double dbPacedSeconds = 0.0;
    qint64 llRate = 10000000;
};

double cpuSeconds()
{
#if defined(__unix__)
    rusage ru {};
    getrusage(RUSAGE_SELF, &ru);
    return double(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec)
        + double(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
#else
    return double(std::clock()) / CLOCKS_PER_SEC;
#endif
}

// Starts both timed phases with no dirty pages left over from before.
void flushDisks()
{
#if defined(__unix__)
    ::sync();
#endif
}

int usage(const char *pszWhy)
{
    std::fprintf(stderr,
        "vexlog-bench log: %s\n"
        "usage: vexlog-bench log --dir DIR --bytes N [--channels 1..4] [--bits 8|12|16]"
        " [--paced SECONDS --rate SPS]\n"
        "  unpaced (default): logs N bytes as fast as the pipeline goes (--rate sets the block size,"
        " default 10000000)\n"
        "  paced: logs in real time at --rate for --paced seconds; --bytes is ignored\n",
        pszWhy);
    return 2;
}

bool parse(const QStringList &args, BenchOptions *pOpt, QString *pstrError)
{
    bool fRate = false;
    for (int i = 0; i < args.size(); ++i) {
        const QString &strKey = args[i];
        if (i + 1 >= args.size()) {
            *pstrError = QStringLiteral("%1 needs a value").arg(strKey);
            return false;
        }
        const QString strValue = args[++i];
        bool fOk = true;
        if (strKey == QLatin1String("--dir"))
            pOpt->strDir = strValue;
        else if (strKey == QLatin1String("--bytes"))
            pOpt->llBytes = strValue.toLongLong(&fOk);
        else if (strKey == QLatin1String("--channels"))
            pOpt->iChannels = strValue.toInt(&fOk);
        else if (strKey == QLatin1String("--bits"))
            pOpt->iBits = strValue.toInt(&fOk);
        else if (strKey == QLatin1String("--paced"))
            pOpt->dbPacedSeconds = strValue.toDouble(&fOk);
        else if (strKey == QLatin1String("--rate")) {
            pOpt->llRate = strValue.toLongLong(&fOk);
            fRate = true;
        } else {
            *pstrError = QStringLiteral("unknown option %1").arg(strKey);
            return false;
        }
        if (!fOk) {
            *pstrError = QStringLiteral("bad value for %1").arg(strKey);
            return false;
        }
    }
    const bool fPaced = pOpt->dbPacedSeconds > 0.0;
    if (pOpt->strDir.isEmpty() || !QFileInfo(pOpt->strDir).isDir())
        *pstrError = QStringLiteral("--dir must name an existing directory");
    else if (!fPaced && pOpt->llBytes <= 0)
        *pstrError = QStringLiteral("--bytes must be positive when unpaced");
    else if (fPaced && !fRate)
        *pstrError = QStringLiteral("--paced needs --rate");
    else if (pOpt->iChannels < 1 || pOpt->iChannels > 4)
        *pstrError = QStringLiteral("--channels must be 1 to 4");
    else if (pOpt->iBits != 8 && pOpt->iBits != 12 && pOpt->iBits != 16)
        *pstrError = QStringLiteral("--bits must be 8, 12 or 16");
    else if (pOpt->llRate <= 0)
        *pstrError = QStringLiteral("--rate must be positive");
    return pstrError->isEmpty();
}

// Segment files of the run, "<prefix>_<time>_<n>.LOG", in segment order.
QStringList segmentFiles(const QString &strDir, const QString &strPrefix)
{
    const QRegularExpression re(QStringLiteral("^%1_\\d{4}-\\d\\d-\\d\\dT\\d{6}_(\\d+)\\.LOG$")
                                    .arg(QRegularExpression::escape(strPrefix)));
    std::vector<std::pair<int, QString>> lst;
    for (const QString &strName : QDir(strDir).entryList(QDir::Files)) {
        const QRegularExpressionMatch m = re.match(strName);
        if (m.hasMatch())
            lst.emplace_back(m.captured(1).toInt(), QDir(strDir).filePath(strName));
    }
    std::sort(lst.begin(), lst.end());
    QStringList sl;
    for (const auto &p : lst)
        sl.append(p.second);
    return sl;
}

qint64 countMismatches(const char *pData, const char *pExpected, qint64 llLen)
{
    if (std::memcmp(pData, pExpected, size_t(llLen)) == 0)
        return 0;
    qint64 n = 0;
    for (qint64 i = 0; i < llLen; ++i)
        n += pData[i] != pExpected[i];
    return n;
}

// Reads every segment back and compares its samples, in order, with the
// simulator's sequence (one stream across segments, since a segment may end
// inside a frame). Missing or surplus bytes count as mismatched.
qint64 verify(const QStringList &slFiles, const CONFIG_LOG &config, qint64 llLogged)
{
    qint64 llMismatched = 0;
    qint64 llSeen = 0;
    QByteArray baExpected;
    int iExpectedPos = 0;
    qint64 llNextSample = 0;
    for (const QString &strFile : slFiles) {
        HEADER_LOG header;
        CONFIG_LOG cfg;
        WAVE_DATA w;
        if (VexFileHandler().loadLogFile(strFile, header, cfg, w) != LOG_LOAD_OK
            || w.listDataPtr.size() != 1) {
            w.releaseBuffers();
            continue;
        }
        const char *pData = reinterpret_cast<const char *>(w.listDataPtr[0]);
        const qint64 llLen = w.listDataLen[0];
        for (qint64 llPos = 0; llPos < llLen;) {
            if (iExpectedPos >= baExpected.size()) {
                baExpected = VexHwSim::expectedBytes(config, llNextSample, COMPARE_SAMPLES);
                llNextSample += COMPARE_SAMPLES;
                iExpectedPos = 0;
                if (baExpected.isEmpty())
                    return llLogged;
            }
            const qint64 llPiece = qMin<qint64>(baExpected.size() - iExpectedPos, llLen - llPos);
            llMismatched += countMismatches(pData + llPos, baExpected.constData() + iExpectedPos, llPiece);
            llPos += llPiece;
            iExpectedPos += int(llPiece);
        }
        llSeen += llLen;
        w.releaseBuffers();
    }
    return llMismatched + qAbs(llLogged - llSeen);
}

double baselineMBps(const QString &strDir, qint64 llBytes)
{
    const QString strPath = QDir(strDir).filePath(QStringLiteral("vexlog-bench-baseline.bin"));
    QFile::remove(strPath);
    std::vector<char> buf(static_cast<size_t>(BASELINE_WRITE));
    for (size_t i = 0; i < buf.size(); ++i)
        buf[i] = char(i * 131 + 7);

    flushDisks();
    QElapsedTimer timer;
    timer.start();
    std::FILE *pFile = std::fopen(QFile::encodeName(strPath).constData(), "ab");
    if (!pFile)
        return 0.0;
    bool fOk = true;
    for (qint64 llDone = 0; llDone < llBytes && fOk; llDone += BASELINE_WRITE) {
        const size_t n = size_t(qMin(BASELINE_WRITE, llBytes - llDone));
        fOk = std::fwrite(buf.data(), 1, n, pFile) == n;
    }
    fOk = std::fclose(pFile) == 0 && fOk;
    const double dbSeconds = double(timer.nsecsElapsed()) / 1e9;
    QFile::remove(strPath);
    return fOk && dbSeconds > 0.0 ? double(llBytes) / dbSeconds / 1e6 : 0.0;
}

} // namespace

int benchLog(const QStringList &args)
{
    BenchOptions opt;
    QString strError;
    if (!parse(args, &opt, &strError))
        return usage(qPrintable(strError));
    const bool fPaced = opt.dbPacedSeconds > 0.0;

    VexHwSim::reset();
    if (fPaced)
        VexHwSim::setPaced();
    else
        VexHwSim::setUnpaced(opt.llBytes);

    auto *pHw = new VexHwCtrl(QCoreApplication::applicationDirPath() + QLatin1Char('/'));
    const QList<DEV_INFO> lstDemo = pHw->enumDemoDevices();
    if (lstDemo.isEmpty() || !pHw->openDevices({ lstDemo.first().strSerial }, nullptr)) {
        delete pHw;
        std::fprintf(stderr, "vexlog-bench log: the simulated instrument cannot be opened\n");
        return 1;
    }
    VexLoggerHandler handler(pHw);

    CONFIG_LOG config;
    config.SetChannelCount(1, VexHwSim::DEMO_CHANNELS);
    config.iAdcBits = opt.iBits;
    config.llSampleRate = opt.llRate;
    for (int i = 0; i < VexHwSim::DEMO_CHANNELS; ++i) {
        if (i < opt.iChannels)
            config.ullChFlags[i] &= ~CH_FLAG_OFF;
        else
            config.ullChFlags[i] |= CH_FLAG_OFF;
    }
    HEADER_LOG header;
    header.iVersion = packVersion(QStringLiteral("1.1.1"));
    header.iDeviceCount = 1;
    header.strSerialList = QStringList { lstDemo.first().strSerial };
    header.listDeviceValue = QList<qint64> { 0 };

    const QString strPrefix = QStringLiteral("vexbench%1").arg(QCoreApplication::applicationPid());
    LOG_STATUS status;
    status.strBaseName = PathNormalize(QDir(opt.strDir).absolutePath() + QLatin1Char('/') + strPrefix);
    status.iTimeLimit = fPaced ? qint64(opt.dbPacedSeconds * 1000.0) : 0;

    QEventLoop loop;
    handler.setFinishedCallback([&loop] { loop.quit(); });
    handler.applyParam(&config);

    flushDisks();
    const double dbCpuStart = cpuSeconds();
    QElapsedTimer timer;
    timer.start();
    if (!handler.startLogging(&status, &header, &config)) {
        std::fprintf(stderr, "vexlog-bench log: the run could not be started\n");
        return 1;
    }
    loop.exec();
    const double dbSeconds = double(timer.nsecsElapsed()) / 1e9;
    const double dbCpu = cpuSeconds() - dbCpuStart;
    const qint64 llLogged = getTotalBytes();
    const bool fWriteError = handler.testFlags(LOG_FLAG_WRITE_ERROR) != 0;

    const double dbThroughput = dbSeconds > 0.0 ? double(llLogged) / dbSeconds / 1e6 : 0.0;
    std::printf("logged_bytes: %lld\n", llLogged);
    std::printf("seconds: %.3f\n", dbSeconds);
    std::printf("throughput_MBps: %.1f\n", dbThroughput);
    std::printf("cpu_seconds: %.3f\n", dbCpu);
    std::printf("cpu_percent_of_one_core: %.1f\n", dbSeconds > 0.0 ? dbCpu / dbSeconds * 100.0 : 0.0);
    std::fflush(stdout);

    const double dbBaseline = baselineMBps(opt.strDir, llLogged);
    std::printf("baseline_fwrite_MBps: %.1f\n", dbBaseline);
    std::printf("ratio_vs_fwrite: %.3f\n", dbBaseline > 0.0 ? dbThroughput / dbBaseline : 0.0);
    std::fflush(stdout);

    const QStringList slFiles = segmentFiles(opt.strDir, strPrefix);
    qint64 llMismatched = verify(slFiles, config, llLogged);
    if (fWriteError || slFiles.isEmpty())
        llMismatched = qMax<qint64>(llMismatched, qMax<qint64>(1, llLogged));
    std::printf("mismatched_bytes: %lld\n", llMismatched);
    std::printf(
        "log_file: %s\n", slFiles.isEmpty() ? "" : qPrintable(QDir::toNativeSeparators(slFiles.first())));
    if (fWriteError)
        std::fprintf(stderr, "vexlog-bench log: the run ended with a write error\n");
    return llMismatched == 0 ? 0 : 1;
}
