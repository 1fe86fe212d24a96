/*
 * Builds, for one channel, a SAMPLE_DECODER that says where each sample's bytes lie in its device
 * buffer and how to turn them into a code, then reads codes one at a time, from pieces, or in
 * bulk. forChannel picks the layout from the channel type: planar signed 16-bit, a bit-packed roll
 * stream, or a triggered record of whole-byte frames. It also sets iCount and iSafeCount. codeAt
 * and frameCodeAt check bounds, and near the buffer's end they decode from a zero-padded copy.
 * scan, range and decode go through withGetter, which picks a layout-specific getter once per call
 * and hands it to a tight per-sample loop.
 */
#include "core/logfile/SampleDecoder.h"

#include "core/logfile/FrameFormat.h"
#include "core/platform/Vectorise.h"

#include <QtEndian>

#include <algorithm>
#include <cstring>

namespace {

// Channels below iChannel that are present in a frame (k of the layouts).
int framePosition(const WAVE_DATA &w, int iChannel)
{
    // Counts the channels below iChannel whose type is above zero, as far as the type list
    // reaches; for types {5,0,5,5} and iChannel 3 the result is 2.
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
    const ROLL_LAYOUT layout = FrameFormat::rollLayout(iType);
    // A channel counted past the frame's capacity has no bits of its own.
    if (!layout.isValid() || k >= layout.iChannels)
        return;
    const int iBits = layout.iBits, iFrameBits = layout.iFrameBits;
    // p is the channel's first bit within a frame. For 12-bit codes in a 36-bit frame with k = 1,
    // p = 12 gives byte 1 and shift 4; the paired frame's sample starts at bit 48, giving byte 6
    // and shift 0, and a group is 9 bytes.
    const int p = iBits * k;
    d.kind = SAMPLE_DECODER::KIND_ROLL;
    d.iBits = iBits;
    d.iFramesPerGroup = (iFrameBits % 8 == 0) ? 1 : 2;
    d.iByteOffset[0] = p / 8;
    d.iBitShift[0] = p % 8;
    d.iByteOffset[1] = (p + iFrameBits) / 8;
    d.iBitShift[1] = (p + iFrameBits) % 8;
    d.iGroupBytes = iFrameBits * d.iFramesPerGroup / 8;
    // Codes that are neither 8 nor 16 bits are shifted up to fill 16 bits, so a 12-bit 0xABC
    // becomes 0xABC0.
    d.iLeftShift = (iBits == 8 || iBits == 16) ? 0 : 16 - iBits;
    d.uMask = (1u << iBits) - 1;
    // Counts every whole frame in the buffer.
    d.iCount = iLen * 8 / iFrameBits;
}

// Samples of the channel in a buffer of iLen bytes, counted from its start:
// whole frames, and the leading samples of a frame cut short.
qint64 framesInBuffer(const TRIGGERED_LAYOUT &f, qint64 iLen)
{
    // Counts samples whose bytes fit. With 4-byte frames of 4 one-byte samples, offset 0 and iLen
    // 10, that is 8 from two whole frames plus samples 0 and 1 of the third, 10 in all; sample 2
    // would need byte 10.
    const qint64 iFrames = iLen / f.iFrameBytes;
    qint64 n = iFrames * f.iSamplesPerFrame;
    for (int s = 0; s < f.iSamplesPerFrame; ++s) {
        if (iFrames * f.iFrameBytes + s * f.iByteStep + f.iChannelOffset + f.sampleBytes() > iLen)
            break;
        ++n;
    }
    return n;
}

// Triggered record: iRecordLength samples from the device's start index, as
// far as the buffer holds them.
void setFrame(SAMPLE_DECODER &d, const TRIGGERED_LAYOUT &f, const WAVE_DATA &w, int iDevice, qint64 iLen)
{
    // Device indices of 64 and up leave d untouched, so forChannel's default empty decoder is
    // returned.
    if (iDevice >= 64)
        return;
    // A channel offset that reaches into the next frame has no slot of its own.
    if (f.iChannelOffset + (f.iSamplesPerFrame - 1) * f.iByteStep + f.sampleBytes() > f.iFrameBytes)
        return;
    d.kind = SAMPLE_DECODER::KIND_FRAME;
    d.iFrameBytes = f.iFrameBytes;
    d.iSamplesPerFrame = f.iSamplesPerFrame;
    d.iChannelOffset = f.iChannelOffset;
    d.iByteStep = f.iByteStep;
    d.uMask = f.uMask;
    d.iBits = f.uMask > 255 ? 16 : 8;
    // Only the low 32 bits of the start index count, read as unsigned, so a stored -1 becomes
    // 4294967295 and leaves no samples.
    d.iStart = qint64(quint64(w.iStartIndex[iDevice]) & 0xFFFFFFFFu);
    const qint64 iAvailable = framesInBuffer(f, iLen) - d.iStart;
    // Caps the record length at the samples left after iStart; a start past the end gives 0.
    d.iCount = qBound<qint64>(0, w.iRecordLength, qMax<qint64>(0, iAvailable));
}

} // namespace

SAMPLE_DECODER SAMPLE_DECODER::forChannel(
    const WAVE_DATA &w, int iChannel, const QList<qint64> &listBufferLen)
{
    SAMPLE_DECODER d;
    if (iChannel < 0 || iChannel >= w.listChannelType.size() || w.iChannelsPerDevice <= 0)
        return d;
    // r is the channel's place among its device's channels, while k counts only channels that are
    // on.
    const int iDevice = iChannel / w.iChannelsPerDevice;
    const qint64 iDeviceLen = listBufferLen.value(iDevice);
    if (iDeviceLen <= 0)
        return d;
    const qint32 iType = w.listChannelType.at(iChannel);
    const int r = iChannel % w.iChannelsPerDevice;
    const int k = framePosition(w, iChannel);
    d.iBufferLen = iDeviceLen;

    TRIGGERED_LAYOUT frame; // math (84) and spectrum (85) channels keep its defaults
    if (iType == 1 || iType == 2) {
        d.kind = KIND_PLANAR16;
        d.iBits = 16;
        // Each channel of a device gets an equal share of the 16-bit values, one block after
        // another. For 1000 bytes and 2 channels per device, each has 250 samples and channel r =
        // 1 starts at byte 500.
        d.iCount = (iDeviceLen / 2) / w.iChannelsPerDevice;
        d.iPlanarBase = 2 * r * d.iCount;
        if (d.iCount <= 0)
            d.kind = KIND_EMPTY;
    } else if (iType == 84 || iType == 85) {
        setFrame(d, frame, w, iDevice, iDeviceLen);
    } else if (FrameFormat::isFrameType(iType)) {
        // The roll flag selects the continuous stream layout. A triggered layout that FrameFormat
        // cannot give leaves the decoder empty.
        if (w.uFlags & WAVE_FLAG_ROLL)
            setRoll(d, iType, k, iDeviceLen);
        else if (FrameFormat::triggeredLayout(iType, k, r, &frame))
            setFrame(d, frame, w, iDevice, iDeviceLen);
    }
    // Samples before the first one whose position is at least iDeviceLen - 3 have all 4 bytes
    // inside the buffer: for 100 bytes, positions up to 96. firstAtOrAfter's binary search relies
    // on bytePos growing with i.
    d.iSafeCount = d.iCount > 0 ? std::min(d.iCount, d.firstAtOrAfter(iDeviceLen - MAX_SAMPLE_BYTES + 1)) : 0;
    return d;
}

SAMPLE_DECODER SAMPLE_DECODER::forChannel(const WAVE_DATA &w, int iChannel)
{
    QList<qint64> listLen;
    for (int i = 0; i < w.listDataLen.size(); ++i) {
        qint64 iLen = 0;
        // Only the buffer's length is used here; the pointer is not.
        w.buffer(i, &iLen);
        listLen << iLen;
    }
    return forChannel(w, iChannel, listLen);
}

qint32 SAMPLE_DECODER::codeAt(const quint8 *pBuffer, qint64 i) const
{
    if (i < 0 || i >= iCount)
        return 0;
    if (i < iSafeCount)
        return code(pBuffer, 0, i);
    // Near the end a sample's word is read from a zero-padded copy.
    const qint64 iPos = bytePos(i);
    if (iPos < 0 || iPos >= iBufferLen)
        return 0;
    quint8 word[MAX_SAMPLE_BYTES] = {};
    std::memcpy(word, pBuffer + iPos, size_t(std::min<qint64>(MAX_SAMPLE_BYTES, iBufferLen - iPos)));
    return code(word, iPos, i);
}

qint32 SAMPLE_DECODER::frameCodeAt(const quint8 *pBuffer, qint64 n) const
{
    if (kind != KIND_FRAME)
        return codeAt(pBuffer, n);
    // bytePos adds iStart back, so n - iStart addresses frame position n itself. Only the bytes of
    // one code are checked against the buffer, not iCount.
    const qint64 iPos = bytePos(n - iStart);
    if (n < 0 || iPos + (uMask > 255 ? 2 : 1) > iBufferLen)
        return 0;
    return code(pBuffer, 0, n - iStart);
}

qint32 SAMPLE_DECODER::code(const quint8 *pPiece, qint64 iPieceStart, qint64 i) const
{
    const quint8 *p = pPiece + (bytePos(i) - iPieceStart);
    switch (kind) {
    case KIND_ROLL: {
        // In paired groups, odd samples use the second frame's offset and shift.
        const int j = iFramesPerGroup == 1 ? 0 : int(i & 1);
        // A 32-bit little-endian word covers any code that crosses a byte boundary after shifting.
        const quint32 w = qFromLittleEndian<quint32>(p);
        return qint32(((w >> iBitShift[j]) & uMask) << iLeftShift);
    }
    case KIND_FRAME:
        return uMask > 255 ? qint32(qFromLittleEndian<quint16>(p)) : qint32(p[0]);
    case KIND_PLANAR16:
        return qFromLittleEndian<qint16>(p);
    default:
        return 0;
    }
}

qint64 SAMPLE_DECODER::firstAtOrAfter(qint64 iByte) const
{
    // Finds the lowest i with bytePos(i) >= iByte over 0 .. iCount.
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
    // With an odd count, the last sample goes into the first set.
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
    // One frame per group: sample k starts at a fixed stride g from the channel's first byte.
    // Eight- and 16-bit codes need no mask or shift.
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
    if (d.kind == SAMPLE_DECODER::KIND_ROLL) {
        // Frames in pairs (12-bit samples, 1 or 3 channels): even and odd
        // samples each have their own byte offset and shift.
        const quint8 *p0 = pPiece + (d.iByteOffset[0] - iPieceStart);
        const quint8 *p1 = pPiece + (d.iByteOffset[1] - iPieceStart);
        const qint64 g = d.iGroupBytes;
        const int s0 = d.iBitShift[0], s1 = d.iBitShift[1], L = d.iLeftShift;
        const quint32 m = d.uMask;
        return fn([p0, p1, g, s0, s1, L, m](qint64 k) {
            // k >> 1 selects the group, and k & 1 selects which frame of the pair.
            const qint64 o = (k >> 1) * g;
            const quint32 w = (k & 1) ? qFromLittleEndian<quint32>(p1 + o) >> s1
                                      : qFromLittleEndian<quint32>(p0 + o) >> s0;
            return qint32((w & m) << L);
        });
    }
    // Frame and planar layouts, and empty decoders, decode each sample through code().
    return fn([&d, pPiece, iPieceStart](qint64 k) { return d.code(pPiece, iPieceStart, k); });
}

template <class Get> inline void fillRun(qint64 i, qint64 j, qint32 *pOut, Get get)
{
    for (qint64 k = i; k < j; ++k)
        *pOut++ = get(k);
}

} // namespace

VEX_VECTOR_CLONES SAMPLE_DECODER::RUN SAMPLE_DECODER::scan(
    const quint8 *pPiece, qint64 iPieceStart, qint64 i, qint64 j) const
{
    return withGetter(*this, pPiece, iPieceStart, [i, j](auto get) { return scanRun(i, j, get); });
}

VEX_VECTOR_CLONES CODE_RANGE SAMPLE_DECODER::range(
    const quint8 *pPiece, qint64 iPieceStart, qint64 i, qint64 j) const
{
    return withGetter(*this, pPiece, iPieceStart, [i, j](auto get) { return rangeRun(i, j, get); });
}

VEX_VECTOR_CLONES void SAMPLE_DECODER::decode(
    const quint8 *pBuffer, qint64 iFirst, qint64 n, qint32 *pOut) const
{
    qint64 k = 0;
    // Negative indices come before sample 0 and give 0.
    for (; k < n && iFirst + k < 0; ++k)
        pOut[k] = 0;
    // Samples whose bytes all lie inside the buffer need no checks.
    const qint64 iFast = qBound(k, iSafeCount - iFirst, qMax<qint64>(k, n));
    if (iFast > k) {
        withGetter(*this, pBuffer, 0,
            [iFirst, k, iFast, pOut](auto get) { fillRun(iFirst + k, iFirst + iFast, pOut + k, get); });
        k = iFast;
    }
    for (; k < n; ++k)
        pOut[k] = codeAt(pBuffer, iFirst + k);
}
