/*
 * A channel with no data: it has no samples, and every code is 0.
 */
#include "core/export/STD_Wave_Empty.h"

STD_Wave_Empty::STD_Wave_Empty()
    : WaveBase(nullptr, -1)
{
}

qint32 STD_Wave_Empty::sampleCode(qint64) const
{
    return 0;
}

qint64 STD_Wave_Empty::sampleCount() const
{
    return 0;
}
