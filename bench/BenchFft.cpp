// vexlog-bench fft: the FFT window's computation over the first N samples of
// one channel of a log (read in pieces, Welch segments, histogram), then the
// transform alone over the same samples in memory, then the baseline: reading
// those samples from the log without transforming them.
#include "core/viewer/FftJob.h"
#include "core/viewer/LogTimeline.h"

#include <QElapsedTimer>
#include <QStringList>

#include <algorithm>
#include <cstdio>
#include <vector>

// True when the arguments ask for help; benchFft then shows the usage on stdout and returns 0
// before any option is checked.
bool wantsHelp(const QStringList &args);

namespace {

// With a reason, prints it and the usage on stderr and yields exit code 2; with null (help), the
// usage on stdout and 0, so callers can return its value directly.
int usage(const char *pszWhy)
{
    if (pszWhy)
        std::fprintf(stderr, "vexlog-bench fft: %s\n", pszWhy);
    std::fprintf(pszWhy ? stderr : stdout,
        "usage: vexlog-bench fft --log FILE [--samples N] [--channel N] [--window hann|flattop|rectangular]\n"
        "  N samples (default 10000000) of view channel N (default 1) from the start of the recording;\n"
        "  the files are read once beforehand, so every timed pass finds them in memory\n");
    return pszWhy ? 2 : 0;
}

// Reads samples [0, n) of channel v in the pieces the viewer uses; the sum keeps the reads from being
// optimised away.
bool readAll(LogTimeline &tl, int v, qint64 n, qint64 *pSum)
{
    std::vector<qint32> codes;
    *pSum = 0;
    // Pieces of at most WaveFft::SEGMENT_MAX samples, the last one cut to n - i: for n = 10 and a
    // maximum of 4 the pieces are 4, 4 and 2.
    for (qint64 i = 0; i < n; i += WaveFft::SEGMENT_MAX) {
        // A failed piece fails the whole read, leaving *pSum with only the pieces read so far.
        if (!tl.readCodes(v, i, std::min(WaveFft::SEGMENT_MAX, n - i), codes))
            return false;
        for (qint32 c : codes)
            *pSum += c;
    }
    return true;
}

} // namespace

int benchFft(const QStringList &args)
{
    if (wantsHelp(args))
        return usage(nullptr);
    QString strLog, strWindow = QStringLiteral("hann");
    qint64 iSamples = 10000000;
    int iChannel = 1;
    // Options come as key and value pairs; a trailing key without value is not looked at here but
    // makes the count odd, which the check after the loop rejects.
    for (int i = 0; i + 1 < args.size(); i += 2) {
        const QString &strKey = args[i], &strValue = args[i + 1];
        if (strKey == QLatin1String("--log"))
            strLog = strValue;
        else if (strKey == QLatin1String("--samples"))
            iSamples = strValue.toLongLong();
        else if (strKey == QLatin1String("--channel"))
            iChannel = strValue.toInt();
        else if (strKey == QLatin1String("--window"))
            strWindow = strValue;
        else
            return usage("unknown option");
    }
    if (args.size() % 2 != 0 || strLog.isEmpty())
        return usage("--log is needed");
    SpectrumWindow window = WINDOW_HANN;
    if (strWindow == QLatin1String("flattop"))
        window = WINDOW_FLAT_TOP;
    else if (strWindow == QLatin1String("rectangular"))
        window = WINDOW_RECTANGULAR;
    else if (strWindow != QLatin1String("hann"))
        return usage("--window must be hann, flattop or rectangular");

    LogTimeline tl;
    QString strWhy;
    const QStringList slFiles = LogTimeline::runSegments(strLog);
    if (tl.open(slFiles, &strWhy) != LOG_LOAD_OK) {
        std::fprintf(stderr, "vexlog-bench fft: %s\n", qPrintable(strWhy));
        return 1;
    }
    // --channel counts from 1 on the command line; v is the 0-based view index.
    const int v = iChannel - 1;
    if (v < 0 || v >= tl.channels().size())
        return usage("no such channel");
    // The run is capped at the channel's length; a --samples that does not parse becomes 0 and is
    // rejected by the check below.
    const qint64 n = std::min(iSamples, tl.sampleCount(v));
    if (n < 2)
        return usage("the channel has fewer than 2 samples");

    // Warm-up: the pages in memory, and the range's volts as the viewer's summary would give them.
    std::vector<qint32> codes;
    qint32 iMin = 0, iMax = 0;
    // Holds all n samples as doubles, 80 MB for the default 10,000,000, for the in-memory
    // transform below.
    std::vector<double> volts(static_cast<size_t>(n));
    for (qint64 i = 0; i < n; i += WaveFft::SEGMENT_MAX) {
        if (!tl.readCodes(v, i, std::min(WaveFft::SEGMENT_MAX, n - i), codes))
            return usage("the log cannot be read");
        for (size_t k = 0; k < codes.size(); ++k) {
            // At the very first sample the range is seeded from it instead of from the initial 0,
            // so codes that are all positive do not report a minimum of 0.
            iMin = i + qint64(k) == 0 ? codes[k] : std::min(iMin, codes[k]);
            iMax = i + qint64(k) == 0 ? codes[k] : std::max(iMax, codes[k]);
            volts[size_t(i) + k] = tl.channels().at(v).toVolts(codes[k]);
        }
    }

    QElapsedTimer timer;
    FFT_JOB job;
    job.iView = v;
    job.iFirst = 0;
    job.iEnd = n;
    job.window = window;
    // The converted ends are ordered again, so dbMin never exceeds dbMax even if the conversion
    // reverses the order of codes.
    const double v1 = tl.channels().at(v).toVolts(iMin), v2 = tl.channels().at(v).toVolts(iMax);
    job.dbMin = std::min(v1, v2);
    job.dbMax = std::max(v1, v2);
    // Times the whole job, which reads its samples from tl itself rather than from volts.
    timer.start();
    if (!job.compute(tl))
        return usage("the FFT failed");
    const double dbFftMs = double(timer.nsecsElapsed()) / 1e6;

    SPECTRUM memory;
    timer.start();
    // Same samples and window taken from memory, without the job's reads; only the time of this
    // result is used.
    WaveFft::compute(volts.data(), n, tl.sampleRate(), window, memory);
    const double dbTransformMs = double(timer.nsecsElapsed()) / 1e6;

    qint64 iSum = 0;
    timer.start();
    // The baseline reads the same pieces; the sum is printed as the checksum so the reads cannot
    // be discarded.
    if (!readAll(tl, v, n, &iSum))
        return usage("the log cannot be read");
    const double dbReadMs = double(timer.nsecsElapsed()) / 1e6;

    std::printf("samples: %lld\n", static_cast<long long>(n));
    std::printf("window: %s\n", qPrintable(strWindow));
    std::printf("segment_length: %lld\n", static_cast<long long>(job.result.iSegmentLength));
    std::printf("segments: %d\n", job.result.iSegments);
    // The first of the job's peaks, or 0 when it found none.
    std::printf("peak_Hz: %.3f\n", job.peaks.isEmpty() ? 0.0 : job.peaks.first().dbHz);
    std::printf("fft_ms: %.1f\n", dbFftMs);
    std::printf("transform_only_ms: %.1f\n", dbTransformMs);
    std::printf("baseline_read_ms: %.1f\n", dbReadMs);
    // The read time is floored at 1 microsecond (1e-3 ms), so a very fast read does not divide by
    // zero.
    std::printf("ratio_vs_read: %.2f\n", dbFftMs / std::max(1e-3, dbReadMs));
    std::printf("checksum: %lld\n", static_cast<long long>(iSum));
    return 0;
}
