#include "core/export/KR9WaveRoll.h"

#include <QtEndian>

#include <algorithm>
#include <cmath>

namespace {
struct ROLL_ROW
{
    qint32 iFirstType;
    qint32 iLastType;
    int iBits;
    int iChannels;
    int iFrameBits;
};

const ROLL_ROW rollRows[] = {
    { 50, 50, 8, 1, 8 },
    { 51, 51, 8, 2, 16 },
    { 86, 86, 8, 3, 24 },
    { 52, 52, 8, 4, 32 },
    { 56, 59, 8, 1, 24 },
    { 92, 92, 8, 3, 24 },
    { 60, 63, 8, 2, 32 },
    { 64, 67, 8, 4, 48 },
    { 53, 53, 12, 1, 12 },
    { 54, 54, 12, 2, 24 },
    { 55, 55, 12, 4, 48 },
    { 68, 71, 12, 1, 28 },
    { 72, 75, 12, 2, 40 },
    { 76, 79, 12, 4, 64 },
    { 87, 87, 12, 3, 36 },
    { 93, 93, 12, 3, 52 },
    { 88, 88, 16, 1, 16 },
    { 89, 89, 16, 2, 32 },
    { 90, 90, 16, 3, 48 },
    { 91, 91, 16, 4, 64 },
};
} // namespace

bool KR9WaveRoll::layout(qint32 iType, int &iBits, int &iChannels, int &iFrameBits)
{
    for (const ROLL_ROW &row : rollRows) {
        if (iType >= row.iFirstType && iType <= row.iLastType) {
            iBits = row.iBits;
            iChannels = row.iChannels;
            iFrameBits = row.iFrameBits;
            return true;
        }
    }
    return false;
}

KR9WaveRoll::KR9WaveRoll(const WAVE_DATA *pWave, qint32 iChannel)
    : WaveBase(pWave, iChannel)
{
    int iBits = 0, iChannels = 0, iFrameBits = 0;
    if (!pData || !layout(pWave->listChannelType.value(iChannel), iBits, iChannels, iFrameBits))
        return;
    // A channel counted past the frame's capacity has no bits of its own.
    if (iFramePosition >= iChannels)
        return;
    const int p = iBits * iFramePosition;
    iFramesPerGroup = (iFrameBits % 8 == 0) ? 1 : 2;
    iByteOffset[0] = p / 8;
    iBitShift[0] = p % 8;
    iByteOffset[1] = (p + iFrameBits) / 8;
    iBitShift[1] = (p + iFrameBits) % 8;
    iGroupBytes = iFrameBits * iFramesPerGroup / 8;
    iLeftShift = (iBits == 8 || iBits == 16) ? 0 : 16 - iBits;
    uMask = (1u << iBits) - 1;
    iCount = iDataLen * 8 / iFrameBits;
}

qint32 KR9WaveRoll::sampleCode(qint64 i) const
{
    if (i < 0 || i >= iCount)
        return 0;
    return frameCode(i);
}

void KR9WaveRoll::sampleCodes(qint64 iFirst, qint64 n, qint32 *pOut) const
{
    qint64 k = 0;
    // Frames of whole bytes whose word lies inside the buffer need no checks.
    const qint64 iRoom = iDataLen - 4 - iByteOffset[0]; // bytes after the first frame's word
    if (iFramesPerGroup == 1 && pData && iGroupBytes > 0 && iFirst >= 0 && iRoom >= 0) {
        const qint64 iLastSafe = std::min(iCount - 1, iRoom / iGroupBytes);
        const qint64 iSafe = std::min(n, iLastSafe - iFirst + 1);
        const quint8 *p = iSafe > 0 ? pData + iFirst * iGroupBytes + iByteOffset[0] : nullptr;
        for (; k < iSafe; ++k, p += iGroupBytes)
            pOut[k] = qint32(((qFromLittleEndian<quint32>(p) >> iBitShift[0]) & uMask) << iLeftShift);
    }
    for (; k < n; ++k)
        pOut[k] = KR9WaveRoll::sampleCode(iFirst + k);
}

qint32 KR9WaveRoll::frameCode(qint64 i) const
{
    if (i < 0 || i >= iCount)
        return 0;
    const qint64 q = iFramesPerGroup == 1 ? i : i >> 1;
    const int j = iFramesPerGroup == 1 ? 0 : int(i & 1);
    const quint32 w = wordAt(q * iGroupBytes + iByteOffset[j]);
    return qint32(((w >> iBitShift[j]) & uMask) << iLeftShift);
}

qint64 KR9WaveRoll::sampleCount() const
{
    return iCount;
}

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
    if (!pWaveData || iCount <= 0)
        return 0.0;
    const double dt = sampleTime();
    if (dt <= 0.0)
        return 0.0;
    const double dbIndex = (dbTime + double(pWaveData->iTimeOffset)) / dt;
    if (!(dbIndex > 0.0))
        return 0.0;
    return std::fmin(dbIndex, double(iCount - 1));
}
