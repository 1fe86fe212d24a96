/*
 * Declares the roll-stream channel reader. sampleTime gives the picosecond period that indexToTime
 * and timeToIndex both use.
 */
#pragma once

#include "core/export/WaveBase.h"

// Continuous (roll) stream: bit-packed frames holding every present channel.
class KR9WaveRoll : public WaveBase
{
public:
    KR9WaveRoll(const WAVE_DATA *pWave, qint32 iChannel);

    qint32 sampleCode(qint64 i) const override;
    qint64 sampleCount() const override;
    double timeToIndex(double dbTime) const override;
    double indexToTime(qint64 i) const override;
    qint32 frameCode(qint64 i) const override;

private:
    double sampleTime() const;
};
