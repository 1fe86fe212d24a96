#include "core/export/KR9Wave.h"

#include <cmath>

KR9Wave::KR9Wave(const WAVE_DATA *pWave, qint32 iChannel)
    : WaveBase(pWave, iChannel)
{
    // Codes without a triggered frame layout (86 to 93) stay empty rather than
    // being read with a layout that does not match their bytes.
    if (pData && frame.setType(pWave->listChannelType.value(iChannel), iFramePosition, iDeviceChannel))
        frame.bind(*pWave, iDevice, pData, iDataLen);
}

qint32 KR9Wave::sampleCode(qint64 i) const
{
    return frame.sample(i);
}

qint64 KR9Wave::sampleCount() const
{
    return frame.iCount;
}

qint32 KR9Wave::frameCode(qint64 i) const
{
    return frame.code(i);
}

double KR9Wave::indexToTime(qint64 i) const
{
    return pWaveData ? KR9_FRAME::indexToTime(*pWaveData, iDevice, i) : 0.0;
}

double KR9Wave::timeToIndex(double dbTime) const
{
    if (!pWaveData || frame.iCount <= 0)
        return 0.0;
    const double t0 = indexToTime(0);
    const double dt = indexToTime(1) - t0;
    if (!(dt > 0.0))
        return 0.0;
    const double dbIndex = (dbTime - t0) / dt;
    if (!(dbIndex > 0.0))
        return 0.0;
    return std::fmin(dbIndex, double(frame.iCount - 1));
}
