// vexlog-bench log --source sigrok:DRIVER...: one paced logging run of a
// libsigrok instrument through the real controller. The logger's own CPU
// time is the process's minus what the session threads spent inside
// libsigrok (for the demo driver: generating its signals), both from the
// threads' CPU clocks; every thread's figure from /proc/self/task is printed
// too. A recording of the demo driver is checked against its patterns.
#include "core/instrument/VexHwCtrl.h"
#include "core/logfile/LogFormat.h"
#include "core/logfile/LogRun.h"
#include "core/logfile/VexFileHandler.h"
#include "core/params/CtrlPanelParam.h"
#include "core/params/ValueFormat.h"
#include "core/pipeline/VexLoggerHandler.h"

#ifdef VEX_HAVE_SIGROK
#include "core/instrument/SigrokBackend.h"
#include "core/instrument/SigrokDemoSignal.h"
#include "core/instrument/SigrokDeviceAddress.h"
#endif

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QMap>
#include <QTimer>

#include <cmath>
#include <cstdio>
#include <vector>

#if defined(__unix__)
#include <sys/resource.h>
#include <unistd.h>
#endif

#ifdef VEX_HAVE_SIGROK

namespace {

// Read size for checking a log; checkDemoLog rounds it down to whole frames so that no piece
// splits a frame.
constexpr qint64 READ_PIECE = 4 << 20;

struct SigrokBenchOptions
{
    QString strDir;
    QString strSource;
    // Zero means not given; parse rejects a value of zero or less for both this and the rate.
    double dbSeconds = 0.0;
    qint64 llRate = 0;
    // Defaults to four channels; parse accepts only 1 to 4.
    int iChannels = 4;
};

// User plus system time of all the process's threads, with seconds and microseconds summed
// separately before the microseconds are scaled.
double processCpuSeconds()
{
    rusage ru {};
    getrusage(RUSAGE_SELF, &ru);
    return double(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec)
        + double(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

// CPU seconds of every thread of the process by thread id, with its name.
struct THREAD_CPU
{
    QString strName;
    double dbSeconds = 0.0;
};

// Updates only the threads alive at this call, so a thread that has exited keeps the figure from
// its last sample; the caller samples periodically for that reason.
void sampleThreads(QMap<qint64, THREAD_CPU> *pMap)
{
    // The stat figures count clock ticks; the tick rate is looked up once and kept for every later
    // call.
    static const double s_dbTick = double(sysconf(_SC_CLK_TCK));
    for (const QString &strTid :
        QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile f(QStringLiteral("/proc/self/task/%1/stat").arg(strTid));
        if (!f.open(QIODevice::ReadOnly))
            continue;
        const QByteArray ba = f.readAll();
        // "tid (name) state ..." where the name may hold spaces and brackets.
        const int iOpen = ba.indexOf('(');
        // The last ')' is used because the thread name may itself contain ')'.
        const int iClose = ba.lastIndexOf(')');
        if (iOpen < 0 || iClose < iOpen)
            continue;
        // Skipping ") " makes the state the first field, so utime and stime land at indexes 11 and
        // 12. For "123 (a b) S 1 ...", the split starts at "S".
        const QList<QByteArray> fields = ba.mid(iClose + 2).split(' ');
        if (fields.size() < 13)
            continue;
        // utime and stime are fields 14 and 15 of the line, 12 and 13 after the name.
        THREAD_CPU &t = (*pMap)[strTid.toLongLong()];
        t.strName = QString::fromUtf8(ba.mid(iOpen + 1, iClose - iOpen - 1));
        // For example, with 100 ticks per second, utime 250 and stime 50 give 3.0 seconds.
        t.dbSeconds = (fields[11].toDouble() + fields[12].toDouble()) / s_dbTick;
    }
}

int usage(const QString &strWhy)
{
    std::fprintf(stderr,
        "vexlog-bench log: %s\n"
        "usage: vexlog-bench log --source sigrok:DRIVER[:key=value...] --dir DIR --paced SECONDS --rate SPS"
        " [--channels N]\n",
        qPrintable(strWhy));
    // Exit code 2 marks a usage error, apart from the 1 used for a failed run.
    return 2;
}

bool parse(const QStringList &args, SigrokBenchOptions *pOpt, QString *pstrError)
{
    // Arguments are taken as key and value pairs; an odd last key is never visited here and is
    // reported after the loop.
    for (int i = 0; i + 1 < args.size(); i += 2) {
        const QString &strKey = args[i];
        const QString &strValue = args[i + 1];
        bool fOk = true;
        if (strKey == QLatin1String("--dir"))
            pOpt->strDir = strValue;
        else if (strKey == QLatin1String("--source"))
            pOpt->strSource = strValue;
        else if (strKey == QLatin1String("--paced"))
            pOpt->dbSeconds = strValue.toDouble(&fOk);
        else if (strKey == QLatin1String("--rate"))
            pOpt->llRate = strValue.toLongLong(&fOk);
        else if (strKey == QLatin1String("--channels"))
            pOpt->iChannels = strValue.toInt(&fOk);
        else
            fOk = false;
        // Stops at the first unknown key or unparsable number.
        if (!fOk) {
            *pstrError = QStringLiteral("bad option %1 %2").arg(strKey, strValue);
            return false;
        }
    }
    // Only the first failing check is reported; the result is true only when no message was set,
    // so the caller must pass an empty string.
    if (args.size() % 2 != 0)
        *pstrError = QStringLiteral("%1 needs a value").arg(args.last());
    else if (pOpt->strDir.isEmpty() || !QFileInfo(pOpt->strDir).isDir())
        *pstrError = QStringLiteral("--dir must name an existing directory");
    else if (pOpt->dbSeconds <= 0.0 || pOpt->llRate <= 0)
        *pstrError = QStringLiteral("a libsigrok source needs --paced SECONDS and --rate SPS");
    else if (pOpt->iChannels < 1 || pOpt->iChannels > 4)
        *pstrError = QStringLiteral("--channels must be 1 to 4");
    return pstrError->isEmpty();
}

// Checks the samples of a log of the demo driver against its patterns from
// sample llFirst on; adds to *pllSamples and *pllMismatched.
bool checkDemoLog(const QString &strPath, qint64 *pllSamples, qint64 *pllMismatched)
{
    QFile f(strPath);
    HEADER_LOG header;
    CONFIG_LOG config;
    WAVE_DATA w;
    quint32 uBuffers = 0;
    // The samples are read from wherever readLogLayout leaves the file, so that call must leave it
    // at the data.
    if (!f.open(QIODevice::ReadOnly)
        || VexFileHandler().readLogLayout(f, header, config, w, &uBuffers) != LOG_LOAD_OK
        || w.listDataLen.isEmpty())
        return false;
    // Only channels whose type is not 0 count; their index order is the order of the values within
    // each frame.
    QList<int> lstChannels;
    for (int c = 0; c < w.listChannelType.size(); ++c) {
        if (w.listChannelType[c] != 0)
            lstChannels << c;
    }
    const int n = lstChannels.size();
    if (n == 0)
        return false;
    // A frame is 2 bytes per channel. With 3 channels, 4194304 / 6 = 699050 frames, so the buffer
    // holds 4194300 bytes.
    std::vector<char> buf(size_t(READ_PIECE / (2 * n) * (2 * n)));
    // Only the first data length in the list is checked.
    qint64 llLeft = w.listDataLen.first();
    while (llLeft > 0) {
        const qint64 llPiece = qMin<qint64>(llLeft, qint64(buf.size()));
        // A short read fails the whole file.
        if (f.read(buf.data(), llPiece) != llPiece)
            return false;
        const uchar *p = reinterpret_cast<const uchar *>(buf.data());
        for (qint64 j = 0; j < llPiece / (2 * n); ++j) {
            // The index continues from the samples already counted, so each later file carries on
            // the pattern where the earlier ones stopped.
            const qint64 llIndex = *pllSamples + j;
            for (int k = 0; k < n; ++k) {
                const CHANNEL_CAL &cal = w.listChannelCal[lstChannels[k]];

                // The raw little-endian code becomes a value as ((raw - a) * c + b) * e with that
                // channel's calibration.
                const double db
                    = ((qFromLittleEndian<quint16>(p + 2 * (j * n + k)) - cal.a) * cal.c + cal.b) * cal.e;
                if (!SigrokDemoSignal::matches(SigrokDemoSignal::pattern(lstChannels[k]), llIndex, db, cal.c))
                    ++*pllMismatched;
            }
        }
        *pllSamples += llPiece / (2 * n);
        llLeft -= llPiece;
    }
    return true;
}

} // namespace

// Runs one logging session and returns 0 when every check at the end passes, 1 when the device
// cannot be opened, the run cannot start or a check fails, and 2 for bad arguments.
int benchSigrokLog(const QStringList &args)
{
    SigrokBenchOptions opt;
    QString strError;
    if (!parse(args, &opt, &strError))
        return usage(strError);
    SigrokDeviceAddress address;
    if (!SigrokDeviceAddress::parse(opt.strSource, &address))
        return usage(
            QStringLiteral("--source: \"%1\" is not sigrok:DRIVER[:key=value...]").arg(opt.strSource));

    auto *pHw = new VexHwCtrl(QCoreApplication::applicationDirPath() + QLatin1Char('/'));
    // Fails when the device offers fewer channels than --channels asks for; the controller is
    // deleted only on this path.
    if (!pHw->openDevices({ address.text() }, nullptr) || pHw->channelCount() < opt.iChannels) {
        delete pHw;
        std::fprintf(stderr, "vexlog-bench log: %s cannot be opened with %d analog channels\n",
            qPrintable(address.text()), opt.iChannels);
        return 1;
    }
    VexLoggerHandler handler(pHw);
    CONFIG_LOG config;
    // Every channel of the device is configured, but only the first iChannels are switched on.
    config.SetChannelCount(1, pHw->channelCount());
    config.iAdcBits = 16;
    config.llSampleRate = opt.llRate;
    for (int c = 0; c < pHw->channelCount(); ++c)
        config.SetChannelOn(c, c < opt.iChannels);
    HEADER_LOG header;
    header.iVersion = packVersion(QStringLiteral("1.1.1"));
    header.iDeviceCount = 1;
    header.strSerialList = QStringList { address.text() };
    header.listDeviceValue = QList<qint64> { 0 };

    // The process id in the prefix keeps the file pattern used afterwards to this run's files,
    // even with other runs in the same directory.
    const QString strPrefix = QStringLiteral("vexbench%1").arg(QCoreApplication::applicationPid());
    LOG_STATUS status;
    status.strBaseName = PathNormalize(QDir(opt.strDir).absolutePath() + QLatin1Char('/') + strPrefix);
    // The limit is in milliseconds, so 2.5 seconds gives 2500.
    status.iTimeLimit = qint64(opt.dbSeconds * 1000.0);

    QEventLoop loop;
    // loop.exec below returns only once this callback has fired.
    handler.setFinishedCallback([&loop] { loop.quit(); });
    handler.applyParam(&config);
    QMap<qint64, THREAD_CPU> threads;
    QTimer sampler;
    QObject::connect(&sampler, &QTimer::timeout, [&threads] { sampleThreads(&threads); });
    // A 250 ms sample period catches threads that end before the run does.
    sampler.start(250);

    // Each counter's starting value is taken before the run, so only this run's use is reported.
    const double dbCpuStart = processCpuSeconds();
    const qint64 llLibStart = SigrokBackend::libraryCpuNanoseconds();
    const qint64 llConvStart = SigrokBackend::conversionCpuNanoseconds();
    const qint64 llFramesStart = SigrokBackend::framesReceived();
    QElapsedTimer timer;
    timer.start();
    if (!handler.startLogging(&status, &header, &config)) {
        std::fprintf(stderr, "vexlog-bench log: the run could not be started\n");
        return 1;
    }
    loop.exec();
    sampler.stop();
    // A last sample after the run, so every thread still alive has its final figure.
    sampleThreads(&threads);
    qint64 llClipped = 0, llCause = 0;
    pHw->getDeviceValue(0, HW_KEY_CLIPPED_SAMPLES, &llClipped);
    pHw->getDeviceValue(0, HW_KEY_STOP_CAUSE, &llCause);
    const double dbSeconds = double(timer.nsecsElapsed()) / 1e9;
    const double dbCpu = processCpuSeconds() - dbCpuStart;
    const double dbLib = double(SigrokBackend::libraryCpuNanoseconds() - llLibStart) / 1e9;
    const double dbConv = double(SigrokBackend::conversionCpuNanoseconds() - llConvStart) / 1e9;
    const qint64 llLogged = handler.total();
    // The session ends (and counts its frames) when the devices close.
    pHw->closeDevices();
    // Read only after closeDevices, since the session counts its frames when it ends.
    const qint64 llReceived = SigrokBackend::framesReceived() - llFramesStart;
    const double dbMB = double(llLogged) / 1e6;

    QStringList slAll;
    for (const QString &strName :
        QDir(opt.strDir).entryList({ strPrefix + QStringLiteral("_*.LOG") }, QDir::Files))
        slAll.append(QDir(opt.strDir).filePath(strName));
    qint64 llSamples = 0, llMismatched = 0;
    // checkDemoLog is called before the && so that it still runs for every file after one has
    // failed; no files at all also counts as a failure.
    bool fRead = !slAll.isEmpty();
    for (const QString &strFile : slAll)
        fRead = checkDemoLog(strFile, &llSamples, &llMismatched) && fRead;
    // The patterns only hold for the demo driver; mismatches are counted for any driver but only
    // reported and judged for demo.
    const bool fDemo = address.strDriver == QLatin1String("demo");

    std::printf("logged_bytes: %lld\n", llLogged);
    std::printf("log_files: %d\n", int(slAll.size()));
    std::printf("seconds: %.3f\n", dbSeconds);
    std::printf("samples: %lld\n", llSamples);
    // The rate times the wall-clock seconds, for example 1000000 × 2.0 = 2000000.
    std::printf("expected_samples: %lld\n", qint64(std::llround(double(opt.llRate) * dbSeconds)));
    std::printf("samples_received: %lld\n", llReceived);
    // -1 marks that the logs could not be read in full.
    std::printf("samples_lost: %lld\n", fRead ? llReceived - llSamples : -1);
    std::printf("clipped_samples: %lld\n", llClipped);
    std::printf("stop_cause: %lld\n", llCause);
    std::printf("cpu_seconds: %.3f\n", dbCpu);
    std::printf("library_cpu_seconds: %.3f\n", dbLib);
    std::printf("conversion_cpu_seconds: %.3f\n", dbConv);
    // CPU time minus the library's, per megabyte logged; for example, 1.5 s minus 1.0 s over 50 MB
    // gives 10 ms per MB.
    std::printf("logger_cpu_ms_per_MB: %.2f\n", dbMB > 0.0 ? (dbCpu - dbLib) * 1000.0 / dbMB : 0.0);
    for (auto it = threads.cbegin(); it != threads.cend(); ++it)
        std::printf("thread_cpu_seconds[%lld %s]: %.2f\n", it.key(), qPrintable(it.value().strName),
            it.value().dbSeconds);
    if (fDemo)
        std::printf("mismatched_samples: %lld\n", llMismatched);
    std::printf("ended_by: %s\n", logEndReason(handler.testFlags(~0u)));
    // Each sample stores 2 bytes per channel, so 1000 samples on 4 channels must give 8000 logged
    // bytes.
    const bool fOk = fRead && llCause == 0 && llReceived == llSamples
        && llLogged == llSamples * 2 * opt.iChannels && (!fDemo || llMismatched == 0)
        && !handler.testFlags(LOG_FLAG_WRITE_ERROR | LOG_FLAG_DISK_FULL);
    // The logs are removed whatever the outcome.
    for (const QString &strFile : slAll)
        QFile::remove(strFile);
    return fOk ? 0 : 1;
}

#else

// Without libsigrok support, every call fails with the usage exit code 2.
int benchSigrokLog(const QStringList &)
{
    std::fprintf(stderr, "vexlog-bench log: built without libsigrok\n");
    return 2;
}

#endif
