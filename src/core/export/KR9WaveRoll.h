#pragma once

#include "core/export/WaveBase.h"

// Continuous (roll) stream: bit-packed frames holding every present channel.
class KR9WaveRoll : public WaveBase
{
public:
    KR9WaveRoll(const WAVE_DATA *pWave, qint32 iChannel);

    qint32 sampleCode(qint64 i) const override;
    void sampleCodes(qint64 iFirst, qint64 n, qint32 *pOut) const override;
    qint64 sampleCount() const override;
    double timeToIndex(double dbTime) const override;
    double indexToTime(qint64 i) const override;
    qint32 frameCode(qint64 i) const override;

    // Bits per sample, channels per frame and bits per frame of a type code;
    // false when the code has no roll layout.
    static bool layout(qint32 iType, int &iBits, int &iChannels, int &iFrameBits);

private:
    double sampleTime() const;

    qint64 iCount = 0;
    int iFramesPerGroup = 1;
    qint64 iGroupBytes = 0;
    qint64 iByteOffset[2] = { 0, 0 };
    int iBitShift[2] = { 0, 0 };
    int iLeftShift = 0;
    quint32 uMask = 0;
};
