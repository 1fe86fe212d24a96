#include "core/export/FFTWave.h"

FFTWave::FFTWave(const WAVE_DATA *pWave, qint32 iChannel)
    : WaveBase(pWave, iChannel)
{
}

qint32 FFTWave::sampleCode(qint64 i) const
{
    return decoder.codeAt(pData, i);
}

qint64 FFTWave::sampleCount() const
{
    return decoder.iCount;
}

qint32 FFTWave::frameCode(qint64 i) const
{
    return decoder.frameCodeAt(pData, i);
}

double FFTWave::indexToTime(qint64 i) const
{
    // The bin width comes from the calibration entry's point count; without
    // one there is no axis, and every bin sits at 0.
    if (!pWaveData || listCalEntry.isEmpty() || !listCalEntry.first()
        || listCalEntry.first()->iPointCount <= 0)
        return 0.0;
    return double(pWaveData->iSampleRate) / 2.0 / double(listCalEntry.first()->iPointCount) * double(i);
}
