#pragma once

#include "core/export/WaveBase.h"

// Triggered record made of whole-byte frames, starting at the device's start
// index. Codes without a triggered layout (86 to 93) stay empty rather than
// being read with a layout that does not match their bytes.
class KR9Wave : public WaveBase
{
public:
    KR9Wave(const WAVE_DATA *pWave, qint32 iChannel);

    qint32 sampleCode(qint64 i) const override;
    qint64 sampleCount() const override;
    double timeToIndex(double dbTime) const override;
    double indexToTime(qint64 i) const override;
    qint32 frameCode(qint64 i) const override;
};
