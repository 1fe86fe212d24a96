/*
 * Gives a triggered record's channel samples from its raw device buffer. setType picks the frame
 * layout for a type code from the table, and must run before bind, because bind checks that layout
 * against the frame size and counts the samples the buffer holds. sample and code then read 8-bit
 * codes or little-endian 16-bit codes from byte offsets worked out from that layout. indexToTime
 * is static and needs only the record's header.
 */
#include "core/export/KR9Frame.h"

#include <QtEndian>

namespace {
// One frame layout, shared by every type code from iFirstType to iLastType.
struct TRIGGERED_ROW
{
    qint32 iFirstType;
    qint32 iLastType;
    int iFrameBytes;
    int iSamplesPerFrame;
    int iOffsetUnit; // O = unit * (k or r)
    bool fOffsetByChannel; // true: r, false: k
    int iByteStep;
    quint32 uMask;
};

const TRIGGERED_ROW triggeredRows[] = {
    { 50, 50, 4, 4, 0, false, 1, 255 },
    { 51, 51, 4, 2, 1, false, 2, 255 },
    { 52, 52, 4, 1, 1, true, 4, 255 },
    { 53, 53, 8, 4, 0, false, 2, 65535 },
    { 54, 54, 8, 2, 2, false, 4, 65535 },
    { 55, 55, 8, 1, 2, true, 8, 65535 },
    { 56, 59, 8, 4, 0, false, 1, 255 },
    { 60, 63, 8, 2, 1, false, 2, 255 },
    { 64, 67, 8, 1, 1, true, 4, 255 },
    { 68, 71, 16, 4, 0, false, 2, 65535 },
    { 72, 75, 16, 2, 2, false, 4, 65535 },
    { 76, 79, 16, 1, 2, true, 8, 65535 },
};
} // namespace

bool KR9_FRAME::setType(qint32 iType, int k, int r)
{
    for (const TRIGGERED_ROW &row : triggeredRows) {
        if (iType < row.iFirstType || iType > row.iLastType)
            continue;
        iFrameBytes = row.iFrameBytes;
        iSamplesPerFrame = row.iSamplesPerFrame;
        // Type 52 with r = 3 gives an offset of 1 * 3 = 3. bind accepts it because 3 + 0 * 4 + 1 =
        // 4 fits the 4-byte frame.
        iChannelOffset = row.iOffsetUnit * (row.fOffsetByChannel ? r : k);
        iByteStep = row.iByteStep;
        uMask = row.uMask;
        return true;
    }
    return false;
}

void KR9_FRAME::bind(const WAVE_DATA &wave, int iDevice, const quint8 *pDeviceData, qint64 iDeviceLen)
{
    pData = pDeviceData;
    iDataLen = iDeviceLen;
    iCount = 0;
    if (!pData || iDataLen <= 0 || iDevice < 0 || iDevice >= 64)
        return;
    // A channel offset that reaches into the next frame has no slot of its own.
    if (iChannelOffset + (iSamplesPerFrame - 1) * iByteStep + sampleBytes() > iFrameBytes)
        return;
    // Only the low 32 bits of the start index are kept.
    uStart = quint32(quint64(wave.iStartIndex[iDevice]) & 0xFFFFFFFFu);
    const qint64 iAvailable = samplesInBuffer() - qint64(uStart);
    // If the start lies past the buffer's last sample, the count is 0.
    iCount = qBound<qint64>(0, wave.iRecordLength, qMax<qint64>(0, iAvailable));
}

qint64 KR9_FRAME::samplesInBuffer() const
{
    const qint64 iFrames = iDataLen / iFrameBytes;
    qint64 n = iFrames * iSamplesPerFrame;
    // Whole frames, plus any samples of a trailing partial frame. With F = 4, S = 4, B = 1, O = 0
    // and 10 bytes, that is 8 samples plus 2 more, 10 in all.
    for (int s = 0; s < iSamplesPerFrame; ++s) {
        if (iFrames * iFrameBytes + s * iByteStep + iChannelOffset + sampleBytes() > iDataLen)
            break;
        ++n;
    }
    return n;
}

qint32 KR9_FRAME::code(qint64 n) const
{
    if (n < 0 || !pData)
        return 0;
    const qint64 iOffset
        = (n / iSamplesPerFrame) * iFrameBytes + (n % iSamplesPerFrame) * iByteStep + iChannelOffset;
    if (iOffset + sampleBytes() > iDataLen)
        return 0;
    if (sampleBytes() == 1)
        return pData[iOffset];
    // Two-byte codes are read whole; uMask is not applied.
    return qFromLittleEndian<quint16>(pData + iOffset);
}

double KR9_FRAME::indexToTime(const WAVE_DATA &wave, int iDevice, qint64 i)
{
    // dt is picoseconds per sample, so 1 GHz gives 1000. Times are centred on the record's middle.
    const qint64 dt = wave.iSampleRate > 0 ? qint64(1000000000000LL) / wave.iSampleRate : 0;
    // Rates above 1 THz truncate dt to 0: there is no axis to compute then.
    const qint64 t = dt > 0 ? (i - wave.iTimeOffset / dt - wave.iRecordLength / 2) * dt : 0;
    return double(t) + (iDevice == 0 ? double(wave.iDeviceTimeOffset) : 0.0);
}
