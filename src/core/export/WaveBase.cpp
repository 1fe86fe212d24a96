#include "core/export/WaveBase.h"

#include "core/export/FFTWave.h"
#include "core/export/KR9Wave.h"
#include "core/export/KR9WaveRoll.h"
#include "core/export/MathWave.h"
#include "core/export/STD_Wave_16Bit.h"
#include "core/export/STD_Wave_Empty.h"
#include "core/logfile/FrameFormat.h"

WaveBase::WaveBase(const WAVE_DATA *pWave, qint32 iChannel)
    : pWaveData(pWave)
    , iChannel(iChannel)
{
    if (!pWave || pWave->iChannelsPerDevice <= 0 || iChannel < 0)
        return;
    iDevice = iChannel / pWave->iChannelsPerDevice;
    qint64 iDataLen = 0;
    pData = pWave->buffer(iDevice, &iDataLen);
    decoder = SAMPLE_DECODER::forChannel(*pWave, iChannel);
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
    decoder.decode(pData, iFirst, n, pOut);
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
    if (FrameFormat::isFrameType(iType)) {
        if (pWave->uFlags & WAVE_FLAG_ROLL)
            return new KR9WaveRoll(pWave, iChannel);
        // Triggered records of 86 to 93 have no frame layout: KR9Wave makes them empty.
        return new KR9Wave(pWave, iChannel);
    }
    return new STD_Wave_Empty();
}
