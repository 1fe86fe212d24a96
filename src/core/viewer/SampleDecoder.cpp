/*
 * Finds where a channel's samples sit in its device's buffer and reads them back as codes.
 * forChannel picks a layout from the channel's type code: 16-bit planar blocks, packed roll
 * frames, or frames laid out by KR9_FRAME. It then fills in the offsets, shifts and masks. code,
 * scan and range read samples from a piece of that buffer whose first byte is iPieceStart, and
 * bytePos locates each sample in it. Type codes that none of the branches handles leave the
 * decoder default-constructed.
 */
#include "core/viewer/SampleDecoder.h"

#include "core/export/KR9Frame.h"
#include "core/export/KR9WaveRoll.h"

#include <QtEndian>

#include <algorithm>

namespace {

bool isRollType(qint32 iType)
{
    return (iType >= 50 && iType <= 79) || (iType >= 86 && iType <= 93);
}

// Channels below iChannel that are present in a frame (k of the export's rules).
int framePosition(const WAVE_DATA &w, int iChannel)
{
    // Example: types {1, 0, 3, 5} and iChannel 3 give k = 2, because channels 0 and 2 have a type
    // above 0. iLower stops the count at the end of the list.
    int k = 0;
    const int iLower = qMin(iChannel, w.listChannelType.size());
    for (int c = 0; c < iLower; ++c) {
        if (w.listChannelType.at(c) > 0)
            ++k;
    }
    return k;
}

void setRoll(SAMPLE_DECODER &d, qint32 iType, int k, qint64 iLen)
{
    int iBits = 0, iChannels = 0, iFrameBits = 0;
    // An unknown layout, or a k past the frame's channels, leaves the decoder unchanged.
    if (!KR9WaveRoll::layout(iType, iBits, iChannels, iFrameBits) || k >= iChannels)
        return;
    // p is the bit at which channel k's sample starts within one frame.
    const int p = iBits * k;
    d.kind = SAMPLE_DECODER::KIND_ROLL;
    d.iBits = iBits;
    // When a frame is not a whole number of bytes, two frames make a group of whole bytes, and the
    // second frame's sample is iFrameBits further on. Example: iBits 12, k 1, iFrameBits 36 give p
    // 12, which is byte 1 shift 4. The second frame's sample is at bit 48, which is byte 6 shift
    // 0, and a group is 9 bytes.
    d.iFramesPerGroup = (iFrameBits % 8 == 0) ? 1 : 2;
    d.iByteOffset[0] = p / 8;
    d.iBitShift[0] = p % 8;
    d.iByteOffset[1] = (p + iFrameBits) / 8;
    d.iBitShift[1] = (p + iFrameBits) % 8;
    d.iGroupBytes = iFrameBits * d.iFramesPerGroup / 8;
    // Other widths are moved up to the top of 16 bits; for example, 12-bit codes are shifted left
    // by 4.
    d.iLeftShift = (iBits == 8 || iBits == 16) ? 0 : 16 - iBits;
    d.uMask = (1u << iBits) - 1;
    // Whole frames in the buffer: 9 bytes of 36-bit frames hold 2.
    d.iCount = iLen * 8 / iFrameBits;
}

void setFrame(SAMPLE_DECODER &d, const KR9_FRAME &f)
{
    // A frame with no samples leaves the decoder as it was.
    if (f.iCount <= 0)
        return;
    d.kind = SAMPLE_DECODER::KIND_FRAME;
    d.iFrameBytes = f.iFrameBytes;
    d.iSamplesPerFrame = f.iSamplesPerFrame;
    d.iChannelOffset = f.iChannelOffset;
    d.iByteStep = f.iByteStep;
    d.uMask = f.uMask;
    d.iBits = f.uMask > 255 ? 16 : 8;
    d.iStart = qint64(f.uStart);
    d.iCount = f.iCount;
}

} // namespace

SAMPLE_DECODER SAMPLE_DECODER::forChannel(
    const WAVE_DATA &w, int iChannel, const QList<qint64> &listBufferLen)
{
    SAMPLE_DECODER d;
    if (iChannel < 0 || iChannel >= w.listChannelType.size() || w.iChannelsPerDevice <= 0)
        return d;
    // Buffer lengths are per device; r is the channel's place within its device.
    const int iDevice = iChannel / w.iChannelsPerDevice;
    const qint64 iDeviceLen = listBufferLen.value(iDevice);
    if (iDeviceLen <= 0)
        return d;
    const qint32 iType = w.listChannelType.at(iChannel);
    const int r = iChannel % w.iChannelsPerDevice;
    const int k = framePosition(w, iChannel);

    if (iType == 1 || iType == 2) {
        d.kind = KIND_PLANAR16;
        d.iBits = 16;
        // The device buffer is cut into iChannelsPerDevice equal blocks of 16-bit codes. Example:
        // 4000 bytes and 2 channels per device give 1000 samples each, and r = 1 starts at byte
        // 2000.
        d.iCount = (iDeviceLen / 2) / w.iChannelsPerDevice;
        d.iPlanarBase = 2 * r * d.iCount;
        if (d.iCount <= 0)
            d.kind = KIND_EMPTY;
        return d;
    }
    KR9_FRAME frame;
    // A placeholder pointer: only the layout is wanted, never the bytes.
    static const quint8 placeholder = 0;
    if (iType == 84 || iType == 85) {
        frame.bind(w, iDevice, &placeholder, iDeviceLen);
        setFrame(d, frame);
    } else if (isRollType(iType)) {
        if (w.uFlags & WAVE_FLAG_ROLL)
            setRoll(d, iType, k, iDeviceLen);
        else if (frame.setType(iType, k, r)) {
            frame.bind(w, iDevice, &placeholder, iDeviceLen);
            setFrame(d, frame);
        }
    }
    return d;
}

qint32 SAMPLE_DECODER::code(const quint8 *pPiece, qint64 iPieceStart, qint64 i) const
{
    // bytePos counts from the start of the device buffer, so the piece must hold the sample's
    // bytes.
    const quint8 *p = pPiece + (bytePos(i) - iPieceStart);
    switch (kind) {
    case KIND_ROLL: {
        // In a two-frame group, odd samples take the second frame's shift.
        const int j = iFramesPerGroup == 1 ? 0 : int(i & 1);
        // Four bytes are loaded whatever the width, so the piece must reach four bytes past the
        // sample's offset.
        const quint32 w = qFromLittleEndian<quint32>(p);
        return qint32(((w >> iBitShift[j]) & uMask) << iLeftShift);
    }
    case KIND_FRAME:
        // Frame codes are unsigned 8- or 16-bit; planar codes are signed 16-bit.
        return uMask > 255 ? qint32(qFromLittleEndian<quint16>(p)) : qint32(p[0]);
    case KIND_PLANAR16:
        return qFromLittleEndian<qint16>(p);
    default:
        return 0;
    }
}

qint64 SAMPLE_DECODER::firstAtOrAfter(qint64 iByte) const
{
    // Binary search, which relies on bytePos growing with the index. It returns iCount when no
    // sample starts at or after iByte.
    qint64 lo = 0, hi = iCount;
    while (lo < hi) {
        const qint64 mid = lo + (hi - lo) / 2;
        if (bytePos(mid) >= iByte)
            hi = mid;
        else
            lo = mid + 1;
    }
    return lo;
}

namespace {

// Gives the min, max, sum and sum of squares of samples i .. j - 1. It is seeded from get(i), so i
// must be below j.
template <class Get> inline SAMPLE_DECODER::RUN scanRun(qint64 i, qint64 j, Get get)
{
    // Two samples per step into two sets of running values, which the
    // processor can update side by side.
    qint32 iMin = get(i), iMax = iMin, iMin2 = iMin, iMax2 = iMin;
    qint64 iSum = 0, iSum2 = 0;
    quint64 uSq = 0, uSq2 = 0;
    qint64 k = i;
    for (; k + 1 < j; k += 2) {
        const qint32 v = get(k), w = get(k + 1);
        iMin = v < iMin ? v : iMin;
        iMax = v > iMax ? v : iMax;
        iSum += v;
        uSq += quint64(qint64(v) * v);
        iMin2 = w < iMin2 ? w : iMin2;
        iMax2 = w > iMax2 ? w : iMax2;
        iSum2 += w;
        uSq2 += quint64(qint64(w) * w);
    }
    // An odd count leaves one last sample for the first set.
    if (k < j) {
        const qint32 v = get(k);
        iMin = v < iMin ? v : iMin;
        iMax = v > iMax ? v : iMax;
        iSum += v;
        uSq += quint64(qint64(v) * v);
    }
    return { std::min(iMin, iMin2), std::max(iMax, iMax2), iSum + iSum2, uSq + uSq2 };
}

template <class Get> inline CODE_RANGE rangeRun(qint64 i, qint64 j, Get get)
{
    // Seeded from get(i), so i must be below j; the loop reads sample i again, which changes
    // nothing.
    qint32 iMin = get(i), iMax = iMin;
    for (qint64 k = i; k < j; ++k) {
        const qint32 v = get(k);
        iMin = v < iMin ? v : iMin;
        iMax = v > iMax ? v : iMax;
    }
    return { iMin, iMax };
}

// Runs fn over samples i .. j - 1 with a getter that the compiler can keep
// tight for the common stream layouts.
template <class Fn>
inline auto withGetter(const SAMPLE_DECODER &d, const quint8 *pPiece, qint64 iPieceStart, Fn fn)
{
    // With one frame per group, sample k is read at iByteOffset[0] + k * iGroupBytes of the
    // buffer. 8- and 16-bit samples start on a byte, since their bit offset iBits * k is a
    // multiple of 8, and they have no left shift, so one load per sample is enough.
    if (d.kind == SAMPLE_DECODER::KIND_ROLL && d.iFramesPerGroup == 1) {
        const quint8 *p = pPiece + (d.iByteOffset[0] - iPieceStart);
        const qint64 g = d.iGroupBytes;
        if (d.iBits == 8)
            return fn([p, g](qint64 k) { return qint32(p[k * g]); });
        if (d.iBits == 16)
            return fn([p, g](qint64 k) { return qint32(qFromLittleEndian<quint16>(p + k * g)); });
        const int s = d.iBitShift[0], L = d.iLeftShift;
        const quint32 m = d.uMask;
        return fn([p, g, s, L, m](
                      qint64 k) { return qint32(((qFromLittleEndian<quint32>(p + k * g) >> s) & m) << L); });
    }
    // Two-frame groups and other kinds go through code() for each sample.
    return fn([&d, pPiece, iPieceStart](qint64 k) { return d.code(pPiece, iPieceStart, k); });
}

} // namespace

SAMPLE_DECODER::RUN SAMPLE_DECODER::scan(const quint8 *pPiece, qint64 iPieceStart, qint64 i, qint64 j) const
{
    return withGetter(*this, pPiece, iPieceStart, [i, j](auto get) { return scanRun(i, j, get); });
}

CODE_RANGE SAMPLE_DECODER::range(const quint8 *pPiece, qint64 iPieceStart, qint64 i, qint64 j) const
{
    return withGetter(*this, pPiece, iPieceStart, [i, j](auto get) { return rangeRun(i, j, get); });
}
