#pragma once

#include <QtGlobal>

#include <cmath>
#include <limits>

// Level and hysteresis of the edge measurements, as parts of the range's
// peak-to-peak (0.5 is the middle of the range).
struct MEASURE_LEVELS
{
    double dbLevel = 0.5;
    double dbHysteresis = 0.1;
};

// Measurements of one channel over a range of samples, in volts and seconds;
// NaN where the range has too few edges to say.
struct MEASUREMENTS
{
    static constexpr double NONE = std::numeric_limits<double>::quiet_NaN();
    qint64 iCount = 0;
    double dbMin = NONE, dbMax = NONE, dbMean = NONE, dbRms = NONE;
    qint64 iRising = 0, iFalling = 0;
    double dbPeriod = NONE, dbFrequency = NONE, dbDuty = NONE;
    double dbRise = NONE, dbFall = NONE;

    double peakToPeak() const { return dbMax - dbMin; }
    qint64 edges() const { return iRising + iFalling; }
};

// Edge, timing and amplitude measurements of a stream of samples, fed in
// pieces in order. The range's minimum and maximum must be known beforehand:
// they place the level, the hysteresis band and the 10 % and 90 % levels.
//
// A sample at or above level + hysteresis / 2 makes the signal high, one at
// or below level - hysteresis / 2 low; each change from low to high is a
// rising edge, from high to low a falling one (the first sample that is
// neither leaves the state unknown). An edge's time is the last crossing of
// the level itself before the change, interpolated linearly between the two
// samples around it. The period is the mean distance of successive rising
// edges (of falling edges when there are fewer than two rising ones), the
// frequency its inverse; the duty cycle the part of the whole periods from
// the first to the last rising edge that the signal is high. The rise time
// of a rising edge runs from the last upward crossing of the 10 % level
// before the edge to the first upward crossing of the 90 % level after that;
// the fall time from the last downward crossing of 90 % to the first
// downward crossing of 10 % after it. Both are the means over the edges that
// have them.
class WaveMeasure
{
public:
    WaveMeasure(
        double dbMin, double dbMax, double dbSampleRate, const MEASURE_LEVELS &levels = MEASURE_LEVELS());

    void add(const double *pSamples, qint64 n);
    template <class T, class F> void addMapped(const T *pValues, qint64 n, F toVolts)
    {
        for (qint64 i = 0; i < n; ++i)
            addOne(toVolts(pValues[i]));
    }
    MEASUREMENTS result() const;

    // The whole computation over samples in memory.
    static MEASUREMENTS measure(const double *pSamples, qint64 n, double dbSampleRate,
        const MEASURE_LEVELS &levels = MEASURE_LEVELS());

private:
    // Rise or fall times: each edge starts one at its reference crossing
    // before it, ended by the first crossing of the other reference after that.
    struct TRANSITION_TIMES
    {
        double dbSum = 0.0;
        qint64 iCount = 0;
        bool fPending = false;
        double tFrom = 0.0;

        void edge(double tStart, double tEnd)
        {
            fPending = false;
            if (std::isnan(tStart))
                return;
            if (std::isnan(tEnd)) {
                fPending = true;
                tFrom = tStart;
            } else {
                dbSum += tEnd - tStart;
                ++iCount;
            }
        }
        void reached(double t)
        {
            if (fPending)
                edge(tFrom, t);
        }
        double mean() const { return iCount > 0 ? dbSum / double(iCount) : MEASUREMENTS::NONE; }
    };
    enum State
    {
        UNKNOWN,
        LOW,
        HIGH
    };
    void addOne(double x);
    // Time of the crossing of y between the previous sample and this one.
    double crossing(double y, double x) const;

    double dbMin, dbMax, dbDt;
    double dbLevel, dbHigh, dbLow, dbRef10, dbRef90;
    qint64 iIndex = 0;
    double dbPrev = 0.0;
    double dbSum = 0.0, dbSumSq = 0.0;
    State state = UNKNOWN;
    double tLevelUp = MEASUREMENTS::NONE, tLevelDown = MEASUREMENTS::NONE;
    double t10Up = MEASUREMENTS::NONE, t90UpAfter = MEASUREMENTS::NONE;
    double t90Down = MEASUREMENTS::NONE, t10DownAfter = MEASUREMENTS::NONE;
    double tFirstRise = MEASUREMENTS::NONE, tLastRise = MEASUREMENTS::NONE;
    double tFirstFall = MEASUREMENTS::NONE, tLastFall = MEASUREMENTS::NONE;
    double dbHighTime = 0.0; // inside whole periods: rising edge to the next falling one
    double tOpenRise = MEASUREMENTS::NONE;
    qint64 iRising = 0, iFalling = 0;
    TRANSITION_TIMES rise, fall;
};
