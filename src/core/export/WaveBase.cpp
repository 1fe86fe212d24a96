#include "core/export/WaveBase.h"

#include "core/export/FFTWave.h"
#include "core/export/KR9Wave.h"
#include "core/export/KR9WaveRoll.h"
#include "core/export/MathWave.h"
#include "core/export/STD_Wave_16Bit.h"
#include "core/export/STD_Wave_Empty.h"

#include <QtEndian>

WaveBase::WaveBase(const WAVE_DATA *pWave, qint32 iChannel)
    : pWaveData(pWave)
    , iChannel(iChannel)
{
    if (!pWave || pWave->iChannelsPerDevice <= 0 || iChannel < 0)
        return;
    iDevice = iChannel / pWave->iChannelsPerDevice;
    iDeviceChannel = iChannel % pWave->iChannelsPerDevice;
    const int iLower = qMin(iChannel, pWave->listChannelType.size());
    for (int c = 0; c < iLower; ++c) {
        if (pWave->listChannelType.at(c) > 0)
            ++iFramePosition;
    }
    pData = pWave->buffer(iDevice, &iDataLen);
}

WaveBase::~WaveBase() = default;

qint32 WaveBase::invertedCode(qint64 i) const
{
    return 255 - sampleCode(i);
}

double WaveBase::timeToIndex(double) const
{
    return 0.0;
}

void WaveBase::sampleCodes(qint64 iFirst, qint64 n, qint32 *pOut) const
{
    for (qint64 k = 0; k < n; ++k)
        pOut[k] = sampleCode(iFirst + k);
}

double WaveBase::indexToTime(qint64) const
{
    return 0.0;
}

double WaveBase::screenToIndex(const WAVE_DISPLAY *, double, int) const
{
    return 0.0;
}

double WaveBase::indexToScreen(const WAVE_DISPLAY *, double, int) const
{
    return 0.0;
}

qint32 WaveBase::frameCode(qint64) const
{
    return 0;
}

quint32 WaveBase::wordAt(qint64 iOffset) const
{
    if (iOffset < 0 || iOffset >= iDataLen)
        return 0;
    const quint8 *p = pData + iOffset;
    if (iDataLen - iOffset >= 4)
        return qFromLittleEndian<quint32>(p);
    quint32 w = 0;
    for (qint64 b = 0; b < iDataLen - iOffset; ++b)
        w |= quint32(p[b]) << (8 * b);
    return w;
}

static bool isRollType(qint32 iType)
{
    return (iType >= 50 && iType <= 79) || (iType >= 86 && iType <= 93);
}

WaveBase *createWave(const WAVE_DATA *pWave, qint32 iChannel)
{
    if (!pWave || iChannel < 0 || iChannel >= pWave->listChannelType.size())
        return new STD_Wave_Empty();
    const qint32 iType = pWave->listChannelType.at(iChannel);
    if (iType == 1 || iType == 2)
        return new STD_Wave_16Bit(pWave, iChannel);
    if (iType == 84)
        return new MathWave(pWave, iChannel);
    if (iType == 85)
        return new FFTWave(pWave, iChannel);
    if (isRollType(iType)) {
        if (pWave->uFlags & WAVE_FLAG_ROLL)
            return new KR9WaveRoll(pWave, iChannel);
        // Triggered records of 86 to 93 have no frame layout: KR9Wave makes them empty.
        return new KR9Wave(pWave, iChannel);
    }
    return new STD_Wave_Empty();
}
