#pragma once

#include "core/viewer/WaveMeasure.h"

#include <QString>
#include <QStringList>
#include <QVector>

#include <atomic>

class LogTimeline;

// The measurements of a viewer's range, per channel, apart from the window:
// a worker thread opens the recording's files afresh and reads the samples
// of the range once, in pieces.
struct MEASURE_JOB
{
    static constexpr qint64 READ_PIECE = qint64(1) << 20; // samples

    QStringList listFiles; // the recording's segments
    QVector<int> listViews; // view channels to measure
    QVector<double> listMin, listMax; // each one's volts over the range, known beforehand
    qint64 iFirst = 0, iEnd = 0; // samples iFirst .. iEnd - 1
    MEASURE_LEVELS levels;
    std::atomic<bool> cancel { false };
    std::atomic<double> progress { 0.0 };

    QVector<MEASUREMENTS> result; // per entry of listViews
    bool fOk = false;

    void run();
    // The same over a time line already open (tests, benchmarks).
    bool measure(LogTimeline &tl);
};
