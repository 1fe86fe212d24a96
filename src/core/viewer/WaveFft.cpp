/*
 * Computes Welch spectra with FFTW. compute reads half-overlapping segments through a Reader,
 * multiplies them by the window and transforms them with one plan. It sums the power per bin, then
 * turns the mean into RMS dBV. peaks keeps local maxima that lie outside the main lobe of stronger
 * kept peaks and of the DC bin. Plan creation and destruction are serialised by plannerLock;
 * execution is not.
 */
#include "core/viewer/WaveFft.h"

#include <fftw3.h>

#include <QMutex>
#include <QMutexLocker>

#include <algorithm>
#include <cmath>
#include <memory>

namespace {

// FFTW's planner is not reentrant; its transforms are.
QMutex plannerLock;

struct FftwFree
{
    void operator()(void *p) const { fftw_free(p); }
};

} // namespace

std::vector<double> WaveFft::windowFunction(SpectrumWindow window, qint64 n)
{
    // The step is 2π / n rather than 2π / (n - 1), which makes the window periodic. The
    // rectangular window stays all 1.
    std::vector<double> w(size_t(std::max<qint64>(0, n)), 1.0);
    // Periodic windows: a sine of a whole number of cycles falls on one bin.
    const double dbStep = 2.0 * M_PI / double(std::max<qint64>(1, n));
    for (qint64 i = 0; i < n; ++i) {
        const double x = dbStep * double(i);
        if (window == WINDOW_HANN)
            w[size_t(i)] = 0.5 - 0.5 * std::cos(x);
        else if (window == WINDOW_FLAT_TOP)
            w[size_t(i)] = 0.21557895 - 0.41663158 * std::cos(x) + 0.277263158 * std::cos(2.0 * x)
                - 0.083578947 * std::cos(3.0 * x) + 0.006947368 * std::cos(4.0 * x);
    }
    return w;
}

bool WaveFft::compute(const Reader &fnRead, qint64 n, double dbSampleRate, SpectrumWindow window,
    SPECTRUM &out, std::atomic<double> *pProgress, const std::atomic<bool> *pCancel)
{
    out = SPECTRUM();
    if (n < 2 || !(dbSampleRate > 0.0))
        return false;
    // Example: n 200000 gives L 65536, a hop of 32768 and 5 segments. The last segment ends at
    // sample 196608, and the samples after it are not used.
    const qint64 L = std::min(n, SEGMENT_MAX);
    const qint64 iHop = std::max<qint64>(1, L / 2);
    const int iSegments = n > L ? int((n - L) / iHop) + 1 : 1;
    const qint64 iBins = L / 2 + 1;
    const std::vector<double> w = windowFunction(window, L);
    double dbSum = 0.0;
    for (double x : w)
        dbSum += x;

    // fftw_malloc gives FFTW's alignment; FftwFree releases the buffers on every return.
    std::unique_ptr<double, FftwFree> pIn(static_cast<double *>(fftw_malloc(sizeof(double) * size_t(L))));
    std::unique_ptr<fftw_complex, FftwFree> pOut(
        static_cast<fftw_complex *>(fftw_malloc(sizeof(fftw_complex) * size_t(iBins))));
    fftw_plan plan;
    {
        QMutexLocker lock(&plannerLock);
        plan = fftw_plan_dft_r2c_1d(int(L), pIn.get(), pOut.get(), FFTW_ESTIMATE);
    }
    std::vector<double> power(size_t(iBins), 0.0), samples;
    bool fOk = true;
    for (int s = 0; s < iSegments && fOk; ++s) {
        // A cancel or a short read stops the loop, and the plan is still destroyed before
        // returning false.
        if ((pCancel && pCancel->load()) || !fnRead(qint64(s) * iHop, L, samples)
            || qint64(samples.size()) < L) {
            fOk = false;
            break;
        }
        for (qint64 i = 0; i < L; ++i)
            pIn.get()[i] = samples[size_t(i)] * w[size_t(i)];
        fftw_execute(plan);
        for (qint64 k = 0; k < iBins; ++k) {
            const double re = pOut.get()[k][0], im = pOut.get()[k][1];
            power[size_t(k)] += re * re + im * im;
        }
        if (pProgress)
            pProgress->store(double(s + 1) / double(iSegments));
    }
    {
        QMutexLocker lock(&plannerLock);
        fftw_destroy_plan(plan);
    }
    if (!fOk)
        return false;

    // |X_k| / sum(w) is half a sine's amplitude away from DC and Nyquist:
    // twice that over the square root of two is its RMS level.
    out.dbBinHz = dbSampleRate / double(L);
    out.window = window;
    out.iSegmentLength = L;
    out.iSegments = iSegments;
    out.dbV.resize(size_t(iBins));
    for (qint64 k = 0; k < iBins; ++k) {
        const double dbMean = power[size_t(k)] / double(iSegments);
        // DC and, for an even L, the Nyquist bin are not doubled by √2. Example: a sine of 1 V
        // amplitude on a bin with the rectangular window has |X| = L / 2, which over a sum of L
        // gives 0.5; times √2 that is 0.707 V RMS, or -3 dBV.
        const bool fEdge = k == 0 || (L % 2 == 0 && k == iBins - 1);
        const double dbRms = std::sqrt(dbMean) / dbSum * (fEdge ? 1.0 : std::sqrt(2.0));
        // Empty bins are floored at -300 dBV rather than taking the log of zero.
        out.dbV[size_t(k)] = 20.0 * std::log10(std::max(dbRms, 1e-15));
    }
    return true;
}

bool WaveFft::compute(
    const double *pSamples, qint64 n, double dbSampleRate, SpectrumWindow window, SPECTRUM &out)
{
    return compute(
        [pSamples](qint64 iFirst, qint64 iCount, std::vector<double> &v) {
            // pSamples must hold n samples.
            v.assign(pSamples + iFirst, pSamples + iFirst + iCount);
            return true;
        },
        n, dbSampleRate, window, out);
}

QVector<SPECTRUM_PEAK> WaveFft::peaks(const SPECTRUM &spectrum, int iMax)
{
    QVector<SPECTRUM_PEAK> list;
    const std::vector<double> &v = spectrum.dbV;
    // The DC bin is skipped. The last bin is compared only with its left neighbour. Of two equal
    // neighbours, the left one counts.
    for (size_t k = 1; k < v.size(); ++k) {
        const bool fAboveLeft = v[k] > v[k - 1];
        const bool fAboveRight = k + 1 >= v.size() || v[k] >= v[k + 1];
        if (fAboveLeft && fAboveRight)
            list.append({ spectrum.frequency(qint64(k)), v[k], qint64(k) });
    }
    std::sort(list.begin(), list.end(),
        [](const SPECTRUM_PEAK &a, const SPECTRUM_PEAK &b) { return a.dbDbV > b.dbDbV; });
    QVector<SPECTRUM_PEAK> kept;
    const int iLobe = mainLobeBins(spectrum.window);
    for (const SPECTRUM_PEAK &peak : qAsConst(list)) {
        if (kept.size() >= iMax)
            break;
        // The offset's lobe (its bin is not doubled as the others are), and
        // those of stronger peaks.
        const double dbDcAsSine = spectrum.dbV.front() + 20.0 * std::log10(std::sqrt(2.0));
        const bool fNear = (peak.iBin <= iLobe && dbDcAsSine >= peak.dbDbV - 0.01)
            || std::any_of(kept.begin(), kept.end(),
                [&](const SPECTRUM_PEAK &k) { return std::abs(k.iBin - peak.iBin) <= iLobe; });
        if (!fNear)
            kept.append(peak);
    }
    return kept;
}

int WaveFft::mainLobeBins(SpectrumWindow window)
{
    switch (window) {
    case WINDOW_FLAT_TOP:
        return 5;
    case WINDOW_HANN:
        return 2;
    default:
        return 1;
    }
}
