#pragma once

#include "core/viewer/WaveFft.h"
#include "core/viewer/WaveHistogram.h"

#include <QString>
#include <QStringList>
#include <QVector>

#include <atomic>
#include <memory>

class LogTimeline;

// The FFT and the histogram of one channel over a range of samples, apart
// from the window: a worker thread opens the recording's files afresh and
// reads the range in pieces (one transform's worth at a time), so that a
// range of any length costs no more memory than a short one.
struct FFT_JOB
{
    static constexpr int PEAKS = 8;

    QStringList listFiles; // the recording's segments
    int iView = 0; // view channel
    qint64 iFirst = 0, iEnd = 0; // samples iFirst .. iEnd - 1
    double dbMin = 0.0, dbMax = 0.0; // the channel's volts over the range, known beforehand
    SpectrumWindow window = WINDOW_HANN;
    std::atomic<bool> cancel { false };
    std::atomic<double> progress { 0.0 };

    SPECTRUM result;
    QVector<SPECTRUM_PEAK> peaks;
    std::unique_ptr<WaveHistogram> pHistogram; // codes, each bin from binVolts()
    double dbScale = 0.0, dbOffset = 0.0; // the channel's code to volts, as VIEW_CHANNEL
    bool fOk = false;

    void run();
    // The same over a time line already open (tests, benchmarks).
    bool compute(LogTimeline &tl);
    double binVolts(int b) const;
};
