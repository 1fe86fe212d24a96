#pragma once

#include <QVector>

#include <atomic>
#include <functional>
#include <vector>

enum SpectrumWindow : int
{
    WINDOW_HANN = 0,
    WINDOW_FLAT_TOP = 1,
    WINDOW_RECTANGULAR = 2,
};

// Magnitude spectrum of a range of samples: per bin 0 .. L / 2 the RMS
// level of a sine at the bin's frequency, in dBV (0 dBV = 1 V RMS).
struct SPECTRUM
{
    double dbBinHz = 0.0;
    qint64 iSegmentLength = 0; // L, samples per transform
    int iSegments = 0; // averaged (Welch), half overlapping
    SpectrumWindow window = WINDOW_HANN;
    std::vector<double> dbV;

    double frequency(qint64 k) const { return double(k) * dbBinHz; }
};

struct SPECTRUM_PEAK
{
    double dbHz = 0.0;
    double dbDbV = 0.0;
    qint64 iBin = 0;
};

// Frequency content with FFTW. A range up to SEGMENT_MAX samples is one transform of
// all of it; a longer one is cut into segments of SEGMENT_MAX samples that
// overlap by half, whose powers are averaged (Welch). Each segment is
// multiplied by the window and the levels corrected by the window's sum, so
// that a sine reads its RMS level at its bin whatever the window.
class WaveFft
{
public:
    static constexpr qint64 SEGMENT_MAX = qint64(1) << 16;

    // Samples iFirst .. iFirst + n - 1 of the range, in volts; false on a read failure.
    using Reader = std::function<bool(qint64 iFirst, qint64 n, std::vector<double> &out)>;

    // n samples at dbSampleRate. False when the reader fails, the range is
    // shorter than 2 samples or *pCancel is raised; *pProgress hears 0 to 1.
    static bool compute(const Reader &fnRead, qint64 n, double dbSampleRate, SpectrumWindow window,
        SPECTRUM &out, std::atomic<double> *pProgress = nullptr, const std::atomic<bool> *pCancel = nullptr);
    static bool compute(
        const double *pSamples, qint64 n, double dbSampleRate, SpectrumWindow window, SPECTRUM &out);

    // The strongest local maxima above the DC bin, strongest first; of two
    // within a main lobe of the window the weaker is left out.
    static QVector<SPECTRUM_PEAK> peaks(const SPECTRUM &spectrum, int iMax);
    static std::vector<double> windowFunction(SpectrumWindow window, qint64 n);
    // Bins from the middle of the window's main lobe to its first zero.
    static int mainLobeBins(SpectrumWindow window);
};
