#pragma once

#include "core/export/WaveBase.h"

// New channel object for channel iChannel of pWave (owned by the caller), of
// the WaveBase class its type code and the record's roll flag call for.
WaveBase *createWave(const WAVE_DATA *pWave, qint32 iChannel);
