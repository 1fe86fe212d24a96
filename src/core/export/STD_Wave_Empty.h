#pragma once

#include "core/export/WaveBase.h"

// A channel without decodable samples: every slot answers 0.
class STD_Wave_Empty : public WaveBase
{
public:
    STD_Wave_Empty();

    qint32 sampleCode(qint64 i) const override;
    qint64 sampleCount() const override;
};
