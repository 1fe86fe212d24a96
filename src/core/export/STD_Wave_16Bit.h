#pragma once

#include "core/export/WaveBase.h"

// Channels stored one after the other as signed 16-bit values.
class STD_Wave_16Bit : public WaveBase
{
public:
    STD_Wave_16Bit(const WAVE_DATA *pWave, qint32 iChannel);

    qint32 sampleCode(qint64 i) const override;
    qint64 sampleCount() const override;
};
