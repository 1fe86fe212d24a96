/*
 * Shared part of the channel objects. The constructor finds the channel's device, its buffer and
 * the decoder for its samples. The default virtual methods answer 0 wherever a subclass has no
 * time or display axis.
 */
#include "core/export/WaveBase.h"

WaveBase::WaveBase(const WAVE_DATA *pWave, qint32 iChannel)
    : pWaveData(pWave)
    , iChannel(iChannel)
{
    // In this case iDevice stays 0 and pData stays null, so hasDeviceBuffer() is false.
    if (!pWave || pWave->iChannelsPerDevice <= 0 || iChannel < 0)
        return;
    // With 4 channels per device, channel 6 lies on device 1.
    iDevice = iChannel / pWave->iChannelsPerDevice;
    qint64 iDataLen = 0;
    pData = pWave->buffer(iDevice, &iDataLen);
    decoder = SAMPLE_DECODER::forChannel(*pWave, iChannel);
}

WaveBase::~WaveBase() = default;

qint32 WaveBase::invertedCode(qint64 i) const
{
    // Mirrors an 8-bit code: 0 gives 255.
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

double WaveBase::triggeredTime(qint64 i) const
{
    if (!pWaveData)
        return 0.0;
    const WAVE_DATA &wave = *pWaveData;
    // dt is the sample period in picoseconds: at 1e9 samples/s it is 1000.
    const qint64 dt = wave.iSampleRate > 0 ? qint64(1000000000000LL) / wave.iSampleRate : 0;
    // Rates above 1 THz truncate dt to 0: there is no axis to compute then.
    const qint64 t = dt > 0 ? (i - wave.iTimeOffset / dt - wave.iRecordLength / 2) * dt : 0;
    // Only device 0 adds the record's device time offset.
    return double(t) + (iDevice == 0 ? double(wave.iDeviceTimeOffset) : 0.0);
}
