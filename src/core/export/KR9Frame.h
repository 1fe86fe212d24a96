#pragma once

#include "core/logfile/WAVE_DATA.h"

// Sample addressing of a triggered record made of whole-byte frames, shared by
// KR9Wave, MathWave and FFTWave. Sample n of the channel lies at byte
// (n / S) * F + (n % S) * B + O of the device buffer.
struct KR9_FRAME
{
    int iFrameBytes = 4; // F
    int iSamplesPerFrame = 4; // S
    int iChannelOffset = 0; // O
    int iByteStep = 1; // B
    quint32 uMask = 255; // M
    quint32 uStart = 0; // first sample index of the device
    qint64 iCount = 0;
    const quint8 *pData = nullptr;
    qint64 iDataLen = 0;

    // Frame values of a type code with the channel's frame position k and
    // device channel r; false when the code has no triggered layout.
    bool setType(qint32 iType, int k, int r);

    // Binds the device buffer and limits the count to the samples it holds.
    void bind(const WAVE_DATA &wave, int iDevice, const quint8 *pDeviceData, qint64 iDeviceLen);

    qint32 code(qint64 n) const; // n counted from the buffer start; 0 outside it
    // Sample i of the channel, counted from the device's start index; 0 outside 0 .. count - 1.
    qint32 sample(qint64 i) const { return (i < 0 || i >= iCount) ? 0 : code(qint64(uStart) + i); }

    // Triggered time axis in picoseconds for sample i of device iDevice.
    static double indexToTime(const WAVE_DATA &wave, int iDevice, qint64 i);

private:
    qint64 samplesInBuffer() const;
    int sampleBytes() const { return uMask > 255 ? 2 : 1; }
};
