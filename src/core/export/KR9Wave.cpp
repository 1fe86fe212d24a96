/*
 * Exposes one channel of a triggered record. Codes, frame codes and counts come from the shared
 * decoder, and times come from the inherited triggered time base, which timeToIndex inverts
 * linearly.
 */
#include "core/export/KR9Wave.h"

#include <cmath>

KR9Wave::KR9Wave(const WAVE_DATA *pWave, qint32 iChannel)
    : WaveBase(pWave, iChannel)
{
}

qint32 KR9Wave::sampleCode(qint64 i) const
{
    return decoder.codeAt(pData, i);
}

qint64 KR9Wave::sampleCount() const
{
    return decoder.iCount;
}

qint32 KR9Wave::frameCode(qint64 i) const
{
    return decoder.frameCodeAt(pData, i);
}

double KR9Wave::indexToTime(qint64 i) const
{
    return triggeredTime(i);
}

double KR9Wave::timeToIndex(double dbTime) const
{
    if (!pWaveData || decoder.iCount <= 0)
        return 0.0;
    const double t0 = indexToTime(0);
    // The spacing comes from the first two sample times. The result is a fractional index, clamped
    // to 0 .. iCount - 1.
    const double dt = indexToTime(1) - t0;
    if (!(dt > 0.0))
        return 0.0;
    const double dbIndex = (dbTime - t0) / dt;
    if (!(dbIndex > 0.0))
        return 0.0;
    return std::fmin(dbIndex, double(decoder.iCount - 1));
}
