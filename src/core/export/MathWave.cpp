/*
 * Exposes a computed channel. Codes, frame codes and counts come from the shared decoder, and
 * times from the inherited triggered time base.
 */
#include "core/export/MathWave.h"

MathWave::MathWave(const WAVE_DATA *pWave, qint32 iChannel)
    : WaveBase(pWave, iChannel)
{
}

qint32 MathWave::sampleCode(qint64 i) const
{
    return decoder.codeAt(pData, i);
}

qint64 MathWave::sampleCount() const
{
    return decoder.iCount;
}

qint32 MathWave::frameCode(qint64 i) const
{
    return decoder.frameCodeAt(pData, i);
}

double MathWave::indexToTime(qint64 i) const
{
    return triggeredTime(i);
}
