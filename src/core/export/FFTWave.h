#pragma once

#include "core/export/WaveBase.h"

// A spectrum channel (type 85): samples addressed like a one-channel triggered
// record, on a frequency axis instead of a time axis.
class FFTWave : public WaveBase
{
public:
    FFTWave(const WAVE_DATA *pWave, qint32 iChannel);

    qint32 sampleCode(qint64 i) const override;
    qint64 sampleCount() const override;
    double indexToTime(qint64 i) const override; // frequency of bin i
    qint32 frameCode(qint64 i) const override;
};
