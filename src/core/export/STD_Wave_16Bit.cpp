#include "core/export/STD_Wave_16Bit.h"

#include <QtEndian>

STD_Wave_16Bit::STD_Wave_16Bit(const WAVE_DATA *pWave, qint32 iChannel)
    : WaveBase(pWave, iChannel)
{
    if (!pData)
        return;
    iCount = (iDataLen / 2) / pWave->iChannelsPerDevice;
    pFirst = pData + 2 * iDeviceChannel * iCount;
}

qint32 STD_Wave_16Bit::sampleCode(qint64 i) const
{
    if (i < 0 || i >= iCount)
        return 0;
    return qFromLittleEndian<qint16>(pFirst + 2 * i);
}

qint64 STD_Wave_16Bit::sampleCount() const
{
    return iCount;
}
