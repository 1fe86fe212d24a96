#include "core/export/MathWave.h"

MathWave::MathWave(const WAVE_DATA *pWave, qint32 iChannel)
    : WaveBase(pWave, iChannel)
{
    if (pData)
        frame.bind(*pWave, iDevice, pData, iDataLen);
}

qint32 MathWave::sampleCode(qint64 i) const
{
    return frame.sample(i);
}

qint64 MathWave::sampleCount() const
{
    return frame.iCount;
}

qint32 MathWave::frameCode(qint64 i) const
{
    return frame.code(i);
}

double MathWave::indexToTime(qint64 i) const
{
    return pWaveData ? KR9_FRAME::indexToTime(*pWaveData, iDevice, i) : 0.0;
}
