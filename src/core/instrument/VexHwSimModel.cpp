#include "core/instrument/VexHwSimModel.h"

#include "core/logfile/FrameFormat.h"
#include "core/logfile/WAVE_DATA.h"
#include "core/params/CtrlPanelParam.h"

#include <QtEndian>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

constexpr int MAX_FRAME_CHANNELS = FrameFormat::MAX_FRAME_CHANNELS;
constexpr double SCREEN_DIVISIONS = 10.0;
// Blocks hold 10 ms of samples, at least min(rate, 256) and at most this many.
constexpr qint64 MAX_BLOCK_SAMPLES = 1 << 20;

quint64 mix(quint64 x)
{
    x += 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

double stepsPerDivision(int iBits)
{
    return double(1 << iBits) / SCREEN_DIVISIONS;
}

// Two bits of noise per channel from one hash of the sample index make every
// stretch of samples tell its position apart.
quint32 rawFromNoise(int iChannel, quint64 uHash, int iBits, qint32 iSine)
{
    const qint32 iNoise = qint32((uHash >> (2 * (iChannel % 32))) & 3u) - 1;
    const qint32 iMax = (1 << iBits) - 1;
    return quint32(qBound(0, (1 << (iBits - 1)) + iSine + iNoise, iMax));
}

} // namespace

SIM_FORM VexHwSimModel::form(const CtrlPanelParam &param)
{
    return form(param, FrameFormat::recordedChannels(param));
}

SIM_FORM VexHwSimModel::form(const CtrlPanelParam &param, const QList<int> &lstChannels)
{
    SIM_FORM f;
    f.iBits = isValidBits(param.iAdcBits) ? int(param.iAdcBits) : 8;
    f.lstChannels = lstChannels;
    f.iTypeCode = FrameFormat::typeCode(f.iBits, f.lstChannels.size());
    f.iFrameBits = FrameFormat::rollLayout(f.iTypeCode).iFrameBits;
    f.llSampleRate = qMax<qint64>(1, param.llSampleRate);
    return f;
}

int VexHwSimModel::samplesPerBlock(qint64 llSampleRate)
{
    const qint64 llRate = qMax<qint64>(1, llSampleRate);
    qint64 n = qMax(llRate / 100, qMin<qint64>(llRate, 256));
    n = qMin(n, MAX_BLOCK_SAMPLES);
    // Even, so that 12-bit frames of 1 or 3 channels end on a whole byte.
    return int((n + 1) & ~qint64(1));
}

qint64 VexHwSimModel::packedBytes(const SIM_FORM &form, qint64 llCount)
{
    return (llCount * form.iFrameBits + 7) / 8;
}

qint64 VexHwSimModel::blockBytes(const SIM_FORM &form)
{
    return packedBytes(form, samplesPerBlock(form.llSampleRate));
}

int VexHwSimModel::period(int iChannel)
{
    return 500 + 250 * (iChannel % 8) + 7 * (iChannel / 8);
}

qint32 VexHwSimModel::sineSteps(int iChannel, qint64 llPhase, int iBits)
{
    const double dbAmplitudeDiv = 3.0 - 0.5 * (iChannel % 4);
    const double dbPhase0 = 0.7 * iChannel;
    const double dbAngle = 2.0 * M_PI * double(llPhase % period(iChannel)) / period(iChannel) + dbPhase0;
    return qint32(std::lround(dbAmplitudeDiv * stepsPerDivision(iBits) * std::sin(dbAngle)));
}

QVector<qint32> VexHwSimModel::sineTable(int iChannel, int iBits)
{
    QVector<qint32> table(period(iChannel));
    for (int i = 0; i < table.size(); ++i)
        table[i] = sineSteps(iChannel, i, iBits);
    return table;
}

quint32 VexHwSimModel::rawValue(int iChannel, qint64 llSampleIndex, int iBits, qint32 iSine)
{
    return rawFromNoise(iChannel, mix(quint64(llSampleIndex)), iBits, iSine);
}

quint32 VexHwSimModel::rawValue(int iChannel, qint64 llSampleIndex, int iBits)
{
    return rawValue(iChannel, llSampleIndex, iBits, sineSteps(iChannel, llSampleIndex, iBits));
}

qint32 VexHwSimModel::decodedCode(quint32 uRaw, int iBits)
{
    return qint32(iBits == 12 ? uRaw << 4 : uRaw);
}

CHANNEL_CAL VexHwSimModel::channelCal(const CtrlPanelParam &param, int iChannel)
{
    CHANNEL_CAL cal;
    if (iChannel < 0 || iChannel >= PARAM_MAX_CHANNELS)
        return cal;
    // Decoded codes span 8 bits at 8-bit resolution, else 16 bits (12-bit codes
    // are shifted up), over ten divisions centred on mid scale.
    const int iBits = isValidBits(param.iAdcBits) ? param.iAdcBits : 8;
    const double dbCodeSpan = iBits == 8 ? 256.0 : 65536.0;
    const double dbProbe = param.dbChProbe[iChannel] > 0.0 ? param.dbChProbe[iChannel] : 1.0;
    const qint64 llScaleUv = qint64(param.llChVoltDiv[iChannel] / dbProbe);
    const double dbScaleV = double(llScaleUv) * 1e-6;
    cal.a = dbCodeSpan / 2.0;
    cal.b = -param.dbChOffset[iChannel] * dbScaleV;
    cal.c = dbScaleV * SCREEN_DIVISIONS / dbCodeSpan;
    cal.d = 0.0;
    cal.e = dbProbe;
    return cal;
}

namespace {

// Frame by frame for N channels at BITS; the sine tables are walked by phase
// instead of dividing per sample, in stretches in which no channel's phase
// wraps, so that the loop body is fixed at compile time and branch-free.
// aBase[k] holds mid scale plus the sine part minus 1 per phase: the noise of
// -1 to +2 steps then never leaves the converter's range (the sine part
// stays within 3 divisions of mid scale), so no clamping is needed and the
// values equal rawFromNoise's.
template <int N, int BITS>
void packFrames(const qint32 *const *apBase, const int *aPeriod, const int *aChannel, int *aPhase,
    qint64 llFirst, qint64 llCount, uchar *pDst)
{
    int aShift[N];
    for (int k = 0; k < N; ++k)
        aShift[k] = 2 * (aChannel[k] % 32);
    qint64 i = 0;
    while (i < llCount) {
        qint64 llRun = llCount - i;
        for (int k = 0; k < N; ++k)
            llRun = qMin<qint64>(llRun, aPeriod[k] - aPhase[k]);
        const qint32 *ap[N];
        for (int k = 0; k < N; ++k)
            ap[k] = apBase[k] + aPhase[k];
        for (qint64 j = 0; j < llRun; ++j, ++i) {
            const quint64 uHash = mix(quint64(llFirst + i));
            quint32 aRaw[N];
            for (int k = 0; k < N; ++k)
                aRaw[k] = quint32(ap[k][j] + qint32((uHash >> aShift[k]) & 3u));
            if (BITS == 8) {
                for (int k = 0; k < N; ++k)
                    pDst[i * N + k] = uchar(aRaw[k]);
            } else if (BITS == 16) {
                for (int k = 0; k < N; ++k)
                    qToLittleEndian<quint16>(quint16(aRaw[k]), pDst + 2 * (i * N + k));
            } else {
                // 12-bit values in a little-endian bit stream, each at a nibble
                // boundary; pDst was cleared.
                for (int k = 0; k < N; ++k) {
                    const qint64 llBit = (i * N + k) * 12;
                    const quint32 v = aRaw[k] << (llBit & 7);
                    uchar *p = pDst + (llBit >> 3);
                    p[0] |= uchar(v);
                    p[1] |= uchar(v >> 8);
                }
            }
        }
        for (int k = 0; k < N; ++k) {
            aPhase[k] += int(llRun);
            if (aPhase[k] == aPeriod[k])
                aPhase[k] = 0;
        }
    }
}

template <int BITS>
void packBits(int n, const qint32 *const *apTable, const int *aPeriod, const int *aChannel, int *aPhase,
    qint64 llFirst, qint64 llCount, uchar *pDst)
{
    switch (n) {
    case 1:
        return packFrames<1, BITS>(apTable, aPeriod, aChannel, aPhase, llFirst, llCount, pDst);
    case 2:
        return packFrames<2, BITS>(apTable, aPeriod, aChannel, aPhase, llFirst, llCount, pDst);
    case 3:
        return packFrames<3, BITS>(apTable, aPeriod, aChannel, aPhase, llFirst, llCount, pDst);
    default:
        return packFrames<4, BITS>(apTable, aPeriod, aChannel, aPhase, llFirst, llCount, pDst);
    }
}

} // namespace

void VexHwSimModel::pack(
    const SIM_FORM &form, const QVector<QVector<qint32>> &tables, qint64 llFirst, qint64 llCount, uchar *pDst)
{
    const int n = form.lstChannels.size();
    if (n == 0 || n > MAX_FRAME_CHANNELS || llCount <= 0)
        return;
    int aPhase[MAX_FRAME_CHANNELS] = {};
    int aPeriod[MAX_FRAME_CHANNELS] = {};
    int aChannel[MAX_FRAME_CHANNELS] = {};
    QVector<qint32> aBase[MAX_FRAME_CHANNELS];
    const qint32 *apTable[MAX_FRAME_CHANNELS] = {};
    const qint32 iMid = 1 << (form.iBits - 1);
    const qint32 iMax = (1 << form.iBits) - 1;
    for (int k = 0; k < n; ++k) {
        aBase[k] = tables[k];
        for (qint32 &v : aBase[k])
            v = qBound(1, iMid + v, iMax - 2) - 1;
        apTable[k] = aBase[k].constData();
        aPeriod[k] = tables[k].size();
        aPhase[k] = int(llFirst % aPeriod[k]);
        aChannel[k] = form.lstChannels[k];
    }
    if (form.iBits == 8) {
        packBits<8>(n, apTable, aPeriod, aChannel, aPhase, llFirst, llCount, pDst);
    } else if (form.iBits == 16) {
        packBits<16>(n, apTable, aPeriod, aChannel, aPhase, llFirst, llCount, pDst);
    } else {
        std::memset(pDst, 0, size_t(packedBytes(form, llCount)));
        packBits<12>(n, apTable, aPeriod, aChannel, aPhase, llFirst, llCount, pDst);
    }
}
