/*
 * Computes the demo driver's pattern values from the sample index alone and checks recorded
 * samples against them within a tolerance.
 */
#include "core/instrument/SigrokDemoSignal.h"

#include <cmath>
#include <limits>

double SigrokDemoSignal::volts(Pattern pattern, qint64 llIndex)
{
    const double dbPhase = double(llIndex % PERIOD) / PERIOD;
    switch (pattern) {
    case SQUARE:
        // The first half of each 10-sample period is -AMPLITUDE.
        return llIndex % SQUARE_PERIOD < SQUARE_PERIOD / 2 ? -AMPLITUDE : AMPLITUDE;
    case SINE:
        return AMPLITUDE * std::sin(2.0 * M_PI * dbPhase);
    case TRIANGLE:
        return AMPLITUDE * (2.0 / M_PI) * std::asin(std::sin(2.0 * M_PI * dbPhase));
    case SAWTOOTH:
        // Rises from 0 at sample 0 to 0.9 A at sample 9, then jumps to -A at sample 10, where
        // floor(0.5 + 0.5) is 1.
        return AMPLITUDE * 2.0 * (dbPhase - std::floor(0.5 + dbPhase));
    default:
        return std::numeric_limits<double>::quiet_NaN();
    }
}

bool SigrokDemoSignal::matches(Pattern pattern, qint64 llIndex, double dbVolts, double dbTolerance)
{
    if (pattern == RANDOM)
        return true;
    if (pattern == SAWTOOTH && llIndex % PERIOD == PERIOD / 2)
        return std::fabs(std::fabs(dbVolts) - AMPLITUDE) <= dbTolerance;
    return std::fabs(dbVolts - volts(pattern, llIndex)) <= dbTolerance;
}
