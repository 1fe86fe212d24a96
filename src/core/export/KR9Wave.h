#pragma once

#include "core/export/KR9Frame.h"
#include "core/export/WaveBase.h"

// Triggered record made of whole-byte frames, starting at the device's start index.
class KR9Wave : public WaveBase
{
public:
    KR9Wave(const WAVE_DATA *pWave, qint32 iChannel);

    qint32 sampleCode(qint64 i) const override;
    qint64 sampleCount() const override;
    double timeToIndex(double dbTime) const override;
    double indexToTime(qint64 i) const override;
    qint32 frameCode(qint64 i) const override;

private:
    KR9_FRAME frame;
};
