#pragma once

#include "core/logfile/WAVE_DATA.h"

#include <QtGlobal>

// Minimum and maximum code over a range; empty while iMin > iMax.
struct CODE_RANGE
{
    qint32 iMin = 2147483647;
    qint32 iMax = -2147483647 - 1;

    bool isEmpty() const { return iMin > iMax; }
    void add(qint32 v)
    {
        iMin = v < iMin ? v : iMin;
        iMax = v > iMax ? v : iMax;
    }
    void add(const CODE_RANGE &o)
    {
        iMin = o.iMin < iMin ? o.iMin : iMin;
        iMax = o.iMax > iMax ? o.iMax : iMax;
    }
};

// Where the samples of one channel lie in a device buffer and how to take
// their codes out, by the layouts of FrameFormat: the one decoder of the
// sample format. The export's channel objects (createWave) read a whole
// buffer (codeAt, decode); the viewer reads a buffer piece by piece: bytePos
// tells which bytes a sample needs, code() decodes it from any piece that
// holds them.
struct SAMPLE_DECODER
{
    enum Kind : int
    {
        KIND_EMPTY,
        KIND_ROLL, // continuous stream of bit-packed frames
        KIND_FRAME, // triggered record of whole-byte frames from a start index
        KIND_PLANAR16, // channels one after the other as signed 16-bit values
    };

    // A sample never needs more bytes than this from its byte position on.
    static constexpr int MAX_SAMPLE_BYTES = 4;

    Kind kind = KIND_EMPTY;
    qint64 iCount = 0;
    int iBits = 0; // bits of a code: 8, 12 (stored as 16), 16
    qint64 iBufferLen = 0; // bytes of the device buffer
    qint64 iSafeCount = 0; // samples 0 .. iSafeCount - 1 have MAX_SAMPLE_BYTES bytes in the buffer

    // KIND_ROLL
    int iFramesPerGroup = 1;
    qint64 iGroupBytes = 0;
    qint64 iByteOffset[2] = { 0, 0 };
    int iBitShift[2] = { 0, 0 };
    int iLeftShift = 0;
    quint32 uMask = 0;

    // KIND_FRAME
    int iFrameBytes = 4;
    int iSamplesPerFrame = 4;
    int iChannelOffset = 0;
    int iByteStep = 1;
    qint64 iStart = 0;

    // KIND_PLANAR16
    qint64 iPlanarBase = 0;

    // Channel iChannel of w, whose device buffers hold listBufferLen readable
    // bytes each (a log file holds one buffer, that of device 0).
    static SAMPLE_DECODER forChannel(const WAVE_DATA &w, int iChannel, const QList<qint64> &listBufferLen);
    // The same over the buffers w holds.
    static SAMPLE_DECODER forChannel(const WAVE_DATA &w, int iChannel);

    bool isEmpty() const { return iCount <= 0; }
    bool isSigned() const { return kind == KIND_PLANAR16; }

    // First byte of sample i in the device buffer.
    qint64 bytePos(qint64 i) const
    {
        switch (kind) {
        case KIND_ROLL:
            return iFramesPerGroup == 1 ? i * iGroupBytes + iByteOffset[0]
                                        : (i >> 1) * iGroupBytes + iByteOffset[i & 1];
        case KIND_FRAME: {
            const qint64 n = iStart + i;
            return (n / iSamplesPerFrame) * iFrameBytes + (n % iSamplesPerFrame) * iByteStep + iChannelOffset;
        }
        case KIND_PLANAR16:
            return iPlanarBase + 2 * i;
        default:
            return 0;
        }
    }

    // Code of sample i of the whole device buffer; 0 outside 0 .. count - 1.
    // Never reads past the buffer's end.
    qint32 codeAt(const quint8 *pBuffer, qint64 i) const;
    // codeAt of n samples from iFirst on, into pOut, without a call per sample.
    void decode(const quint8 *pBuffer, qint64 iFirst, qint64 n, qint32 *pOut) const;
    // Code at frame position n counted from the buffer start, without the
    // device's start index of a triggered record; 0 where the buffer holds none.
    qint32 frameCodeAt(const quint8 *pBuffer, qint64 n) const;

    // Code of sample i from a piece of the buffer that starts at byte iPieceStart
    // and holds at least MAX_SAMPLE_BYTES bytes from bytePos(i) on (bytes past
    // the end of the device buffer must read as zero).
    qint32 code(const quint8 *pPiece, qint64 iPieceStart, qint64 i) const;

    // Min, max and sums of the codes of samples i .. j - 1 (j > i), read from
    // a piece as code() reads them, without a call per sample.
    struct RUN
    {
        qint32 iMin, iMax;
        qint64 iSum;
        quint64 uSumSq;
    };
    RUN scan(const quint8 *pPiece, qint64 iPieceStart, qint64 i, qint64 j) const;
    // Only the min and max of the same samples, for drawing.
    CODE_RANGE range(const quint8 *pPiece, qint64 iPieceStart, qint64 i, qint64 j) const;

    // The first sample whose byte position is iByte or more (iCount when none).
    qint64 firstAtOrAfter(qint64 iByte) const;

    // Bytes from bytePos(iFirst) to the end of what samples iFirst .. iLast need.
    qint64 spanBytes(qint64 iFirst, qint64 iLast) const
    {
        return bytePos(iLast) - bytePos(iFirst) + MAX_SAMPLE_BYTES;
    }
};
