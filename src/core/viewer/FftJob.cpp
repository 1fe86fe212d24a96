/*
 * Computes one channel's spectrum and code histogram over a sample range. run opens a fresh
 * LogTimeline on the job's files and passes it to compute. compute gives WaveFft::compute a reader
 * that fetches codes piece by piece, converts them to volts for the transform and feeds each
 * sample once into the histogram. Samples that no transform segment reaches are read afterwards
 * for the histogram alone. fOk, peaks and pHistogram are reset at the start of compute and set
 * only when it gets to the end.
 */
#include "core/viewer/FftJob.h"

#include "core/viewer/LogTimeline.h"

#include <algorithm>
#include <cmath>
#include <vector>

void FFT_JOB::run()
{
    LogTimeline tl;
    // When the files do not open, compute is never called and fOk stays false.
    fOk = tl.open(listFiles, nullptr) == LOG_LOAD_OK && compute(tl);
}

bool FFT_JOB::compute(LogTimeline &tl)
{
    fOk = false;
    peaks.clear();
    pHistogram.reset();
    // iView indexes the time line's view channels, the exported ones, not the file's channel
    // numbers.
    if (iView < 0 || iView >= tl.channels().size())
        return false;
    const VIEW_CHANNEL ch = tl.channels().at(iView);
    dbScale = ch.dbScale;
    dbOffset = ch.dbOffset;
    const qint64 a = std::max<qint64>(0, iFirst);
    // n counts samples from a, clipped at the channel's end. A negative iFirst starts at sample 0,
    // and fewer than two samples give no transform.
    const qint64 n = std::min(iEnd, tl.sampleCount(iView)) - a;
    if (n < 2)
        return false;

    // The codes of the range's volts: the histogram's first and last bins.
    auto toCode = [&ch](double dbVolts) {
        // This is the inverse of binVolts: volts go to microvolts, the offset is added, the sum is
        // divided by the scale and rounded. A zero scale maps every value to code 0.
        return ch.dbScale != 0.0 ? qint32(std::lround((dbVolts * 1e6 + ch.dbOffset) / ch.dbScale)) : 0;
    };
    pHistogram = std::make_unique<WaveHistogram>(toCode(dbMin), toCode(dbMax));

    // Welch's segments overlap by half: each sample is counted once, the
    // first time a segment reaches it.
    std::vector<qint32> codes;
    qint64 iCounted = 0;
    auto take = [&](qint64 i, qint64 iCount) {
        // Example: with iCounted 1000 and a piece at i=512 of 1024 codes, iNew is 1536 - 1000 =
        // 536. The histogram gets the piece's last 536 codes, samples 1000 to 1535. A piece lying
        // wholly before iCounted adds nothing.
        const qint64 iNew = std::max<qint64>(0, i + iCount - std::max(i, iCounted));
        if (iNew > 0)
            pHistogram->add(codes.data() + (iCount - iNew), iNew);
        iCounted = std::max(iCounted, i + iCount);
    };
    const WaveFft::Reader fnRead = [&](qint64 i, qint64 iCount, std::vector<double> &out) {
        // A short read fails the transform instead of padding it.
        if (!tl.readCodes(iView, a + i, iCount, codes) || qint64(codes.size()) != iCount)
            return false;
        out.resize(codes.size());
        std::transform(codes.begin(), codes.end(), out.begin(), [&ch](qint32 c) { return ch.toVolts(c); });
        take(i, iCount);
        return true;
    };
    if (!WaveFft::compute(fnRead, n, tl.sampleRate(), window, result, &progress, &cancel))
        return false;
    // The tail after the last whole segment.
    for (qint64 i = iCounted; i < n; i += WaveFft::SEGMENT_MAX) {
        const qint64 iCount = std::min(WaveFft::SEGMENT_MAX, n - i);
        if (cancel.load() || !tl.readCodes(iView, a + i, iCount, codes) || qint64(codes.size()) != iCount)
            return false;
        take(i, iCount);
    }
    peaks = WaveFft::peaks(result, PEAKS);
    progress.store(1.0);
    fOk = true;
    return true;
}

double FFT_JOB::binVolts(int b) const
{
    if (!pHistogram)
        return 0.0;
    // The middle of the bin's codes.
    const double dbCode = double(pHistogram->binCode(b)) + double(pHistogram->codesPerBin() - 1) / 2.0;
    return (dbCode * dbScale - dbOffset) * 1e-6;
}
