#pragma once

#include "core/export/SinX_Helper.h"
#include "core/export/WaveCal.h"
#include "core/logfile/SampleDecoder.h"
#include "core/logfile/WAVE_DATA.h"

// Scale and position of a waveform view; no view of this program provides one,
// so the display mapping slots answer 0.
struct WAVE_DISPLAY;

// One channel of a WAVE_DATA record: knows how its samples are packed in the
// device buffer (through the sample format's decoder) and their time axis.
// The record must outlive the object. Create with createWave() (WaveFactory.h).
class WaveBase : public SinX_Helper, public WaveCal
{
public:
    WaveBase(const WAVE_DATA *pWave, qint32 iChannel);
    ~WaveBase() override;

    virtual qint32 sampleCode(qint64 i) const = 0; // 0 outside 0 .. count - 1
    // sampleCode of n samples from iFirst on, into pOut, decoded as a block.
    virtual void sampleCodes(qint64 iFirst, qint64 n, qint32 *pOut) const;
    virtual qint64 sampleCount() const = 0;
    virtual qint32 invertedCode(qint64 i) const;
    virtual double timeToIndex(double dbTime) const;
    virtual double indexToTime(qint64 i) const; // picoseconds
    virtual double screenToIndex(const WAVE_DISPLAY *pDisplay, double dbX, int iWidth) const;
    virtual double indexToScreen(const WAVE_DISPLAY *pDisplay, double dbIndex, int iWidth) const;
    virtual qint32 frameCode(qint64 i) const;

    // The channel's device buffer is in the record (a channel without it has no data).
    bool hasDeviceBuffer() const { return pData != nullptr; }

protected:
    // Time in picoseconds of sample i on a triggered record's axis (KR9Wave, MathWave).
    double triggeredTime(qint64 i) const;

    const WAVE_DATA *pWaveData;
    qint32 iChannel;

    // Common values, valid when iChannelsPerDevice > 0.
    qint32 iDevice = 0; // d
    const quint8 *pData = nullptr; // the device buffer
    // Where the channel's samples lie in the device buffer; empty without them.
    SAMPLE_DECODER decoder;
};
