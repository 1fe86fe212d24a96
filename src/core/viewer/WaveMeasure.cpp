/*
 * Streams samples, in order, past detectors for crossings of the level and of the 10 % and 90 %
 * references, and past a state that has hysteresis. The min and max, known beforehand, set every
 * level. add can be called again and again, and the sample index carries on across calls. result
 * derives edge counts, period, frequency, duty and the mean rise and fall times from the
 * accumulated values.
 */
#include "core/viewer/WaveMeasure.h"

#include <algorithm>

WaveMeasure::WaveMeasure(double dbMin, double dbMax, double dbSampleRate, const MEASURE_LEVELS &levels)
    : dbMin(dbMin)
    , dbMax(dbMax)
    , dbDt(dbSampleRate > 0.0 ? 1.0 / dbSampleRate : 1.0)
{
    const double dbSpan = std::max(0.0, dbMax - dbMin);
    // Example: min 0, max 5, level 0.5 and hysteresis 0.1 give a level of 2.5, high 2.75, low
    // 2.25, ref10 0.5 and ref90 4.5.
    dbLevel = dbMin + levels.dbLevel * dbSpan;
    dbHigh = dbLevel + 0.5 * std::max(0.0, levels.dbHysteresis) * dbSpan;
    dbLow = dbLevel - 0.5 * std::max(0.0, levels.dbHysteresis) * dbSpan;
    dbRef10 = dbMin + 0.1 * dbSpan;
    dbRef90 = dbMin + 0.9 * dbSpan;
}

double WaveMeasure::crossing(double y, double x) const
{
    // Linear interpolation from the previous sample (index iIndex - 1): prev 2, x 3 and y 2.5 give
    // f 0.5.
    const double f = x != dbPrev ? (y - dbPrev) / (x - dbPrev) : 1.0;
    return (double(iIndex - 1) + f) * dbDt;
}

void WaveMeasure::addOne(double x)
{
    dbSum += x;
    dbSumSq += x * x;
    if (iIndex > 0) {
        // Crossings between the previous sample and this one.
        if (dbPrev < dbLevel && x >= dbLevel)
            tLevelUp = crossing(dbLevel, x);
        if (dbPrev > dbLevel && x <= dbLevel)
            tLevelDown = crossing(dbLevel, x);
        if (dbPrev < dbRef10 && x >= dbRef10) {
            t10Up = crossing(dbRef10, x);
            // A new 10 % up-crossing restarts the search for the 90 % crossing after it.
            t90UpAfter = MEASUREMENTS::NONE;
        }
        if (dbPrev < dbRef90 && x >= dbRef90) {
            const double t = crossing(dbRef90, x);
            if (std::isnan(t90UpAfter) && !std::isnan(t10Up))
                t90UpAfter = t;
            rise.reached(t);
        }
        if (dbPrev > dbRef90 && x <= dbRef90) {
            t90Down = crossing(dbRef90, x);
            t10DownAfter = MEASUREMENTS::NONE;
        }
        if (dbPrev > dbRef10 && x <= dbRef10) {
            const double t = crossing(dbRef10, x);
            if (std::isnan(t10DownAfter) && !std::isnan(t90Down))
                t10DownAfter = t;
            fall.reached(t);
        }
    }

    // Between dbLow and dbHigh the state holds. An edge is timed at its last crossing of the
    // level, not at the band's edge.
    const State next = x >= dbHigh ? HIGH : (x <= dbLow ? LOW : state);
    if (state == LOW && next == HIGH) {
        const double t = tLevelUp;
        ++iRising;
        if (std::isnan(tFirstRise))
            tFirstRise = t;
        // The high time of the period that this edge closes.
        if (!std::isnan(tOpenRise) && !std::isnan(tLastFall) && tLastFall > tOpenRise)
            dbHighTime += tLastFall - tOpenRise;
        tLastRise = t;
        tOpenRise = t;
        fall.fPending = false;
        rise.edge(t10Up, t90UpAfter);
    } else if (state == HIGH && next == LOW) {
        const double t = tLevelDown;
        ++iFalling;
        if (std::isnan(tFirstFall))
            tFirstFall = t;
        tLastFall = t;
        rise.fPending = false;
        fall.edge(t90Down, t10DownAfter);
    }
    state = next;
    dbPrev = x;
    ++iIndex;
}

void WaveMeasure::add(const double *pSamples, qint64 n)
{
    for (qint64 i = 0; i < n; ++i)
        addOne(pSamples[i]);
}

MEASUREMENTS WaveMeasure::result() const
{
    MEASUREMENTS m;
    m.iCount = iIndex;
    if (iIndex == 0)
        return m;
    // The min and max are those given to the constructor, not measured here.
    m.dbMin = dbMin;
    m.dbMax = dbMax;
    m.dbMean = dbSum / double(iIndex);
    m.dbRms = std::sqrt(dbSumSq / double(iIndex));
    m.iRising = iRising;
    m.iFalling = iFalling;
    if (iRising >= 2) {
        // Example: rises at 1, 3 and 5 ms give a period of 2 ms, and the duty is the summed high
        // time over those 4 ms.
        m.dbPeriod = (tLastRise - tFirstRise) / double(iRising - 1);
        m.dbDuty = dbHighTime / (tLastRise - tFirstRise);
    } else if (iFalling >= 2) {
        m.dbPeriod = (tLastFall - tFirstFall) / double(iFalling - 1);
    }
    if (m.dbPeriod > 0.0)
        m.dbFrequency = 1.0 / m.dbPeriod;
    m.dbRise = rise.mean();
    m.dbFall = fall.mean();
    return m;
}

MEASUREMENTS WaveMeasure::measure(
    const double *pSamples, qint64 n, double dbSampleRate, const MEASURE_LEVELS &levels)
{
    if (n <= 0)
        return MEASUREMENTS();
    // Here the min and max come from the samples themselves.
    const auto mm = std::minmax_element(pSamples, pSamples + n);
    WaveMeasure meter(*mm.first, *mm.second, dbSampleRate, levels);
    meter.add(pSamples, n);
    return meter.result();
}
