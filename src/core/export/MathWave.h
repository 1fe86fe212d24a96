#pragma once

#include "core/export/WaveBase.h"

// A computed channel (type 84), addressed like a one-channel triggered record.
class MathWave : public WaveBase
{
public:
    MathWave(const WAVE_DATA *pWave, qint32 iChannel);

    qint32 sampleCode(qint64 i) const override;
    qint64 sampleCount() const override;
    double indexToTime(qint64 i) const override;
    qint32 frameCode(qint64 i) const override;
};
