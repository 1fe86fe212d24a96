#pragma once

#include <QtGlobal>

// The signals of libsigrok's demo driver, as a test or a benchmark checks a
// recording of them against: its analog channels cycle through a square
// wave, a sine, a triangle and a sawtooth (then random noise), each of the
// driver's default amplitude, with a period of 10 samples (square) or 20
// samples (the others) at any sample rate, from sample 0 of the acquisition.
class SigrokDemoSignal
{
public:
    enum Pattern : int
    {
        SQUARE = 0,
        SINE = 1,
        TRIANGLE = 2,
        SAWTOOTH = 3,
        RANDOM = 4,
    };
    static constexpr double AMPLITUDE = 10.0; // volts
    static constexpr int SQUARE_PERIOD = 10;
    static constexpr int PERIOD = 20;

    // Pattern of the demo device's analog channel iChannel (0-based).
    static Pattern pattern(int iChannel) { return Pattern(iChannel % 5); }
    // The value of sample llIndex in volts; NaN for the random channel.
    static double volts(Pattern pattern, qint64 llIndex);
    // Whether dbVolts is sample llIndex within dbTolerance. At the sawtooth's
    // jump the driver's rounding gives either end, so both count.
    static bool matches(Pattern pattern, qint64 llIndex, double dbVolts, double dbTolerance);
};
