/*
 * Exposes one channel's codes and sample count directly from the shared decoder.
 */
#include "core/export/STD_Wave_16Bit.h"

STD_Wave_16Bit::STD_Wave_16Bit(const WAVE_DATA *pWave, qint32 iChannel)
    : WaveBase(pWave, iChannel)
{
}

qint32 STD_Wave_16Bit::sampleCode(qint64 i) const
{
    return decoder.codeAt(pData, i);
}

qint64 STD_Wave_16Bit::sampleCount() const
{
    return decoder.iCount;
}
