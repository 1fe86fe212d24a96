/*
 * Exposes one channel of a roll stream. Codes and counts come from the shared decoder. Time is
 * linear in the index: one sample period per step, minus the record's time offset.
 */
#include "core/export/KR9WaveRoll.h"

#include <cmath>

KR9WaveRoll::KR9WaveRoll(const WAVE_DATA *pWave, qint32 iChannel)
    : WaveBase(pWave, iChannel)
{
}

qint32 KR9WaveRoll::sampleCode(qint64 i) const
{
    return decoder.codeAt(pData, i);
}

qint32 KR9WaveRoll::frameCode(qint64 i) const
{
    return decoder.frameCodeAt(pData, i);
}

qint64 KR9WaveRoll::sampleCount() const
{
    return decoder.iCount;
}

// The sample period is in picoseconds, 1e12 / rate; for example, 1000 Hz gives 1e9 ps per sample.
double KR9WaveRoll::sampleTime() const
{
    // A record without a usable rate has no time axis to spread samples on.
    return pWaveData->iSampleRate > 0 ? 1e12 / double(pWaveData->iSampleRate) : 0.0;
}

double KR9WaveRoll::indexToTime(qint64 i) const
{
    if (!pWaveData)
        return 0.0;
    return sampleTime() * double(i) - double(pWaveData->iTimeOffset);
}

double KR9WaveRoll::timeToIndex(double dbTime) const
{
    if (!pWaveData || decoder.iCount <= 0)
        return 0.0;
    const double dt = sampleTime();
    if (dt <= 0.0)
        return 0.0;
    // Inverts indexToTime by adding the offset back before dividing by the period, so the result
    // is a fractional index.
    const double dbIndex = (dbTime + double(pWaveData->iTimeOffset)) / dt;
    if (!(dbIndex > 0.0))
        return 0.0;
    return std::fmin(dbIndex, double(decoder.iCount - 1));
}
