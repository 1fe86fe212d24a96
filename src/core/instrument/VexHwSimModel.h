#pragma once

#include <QList>
#include <QVector>
#include <QtGlobal>

struct CtrlPanelParam;
struct CHANNEL_CAL;

// How one acquisition packs its samples: which channels share the frame, at
// what resolution and with which type code.
struct SIM_FORM
{
    int iBits = 8; // 8, 12 or 16
    int iTypeCode = 0; // 0 when no channel is recorded
    int iFrameBits = 0; // iBits per recorded channel
    qint64 llSampleRate = 1;
    QList<int> lstChannels; // recorded channels in frame order
};

// The simulated signal and its packing. Everything here is a pure function of
// the channel, the absolute sample index and the settings, so a reader of the
// delivered bytes can recompute each of them.
class VexHwSimModel
{
public:
    static bool isValidBits(int iBits) { return iBits == 8 || iBits == 12 || iBits == 16; }
    static SIM_FORM form(const CtrlPanelParam &param);
    // The form of one device recording lstChannels (stack numbering).
    static SIM_FORM form(const CtrlPanelParam &param, const QList<int> &lstChannels);
    static int samplesPerBlock(qint64 llSampleRate);
    static qint64 blockBytes(const SIM_FORM &form);

    static int period(int iChannel);
    // Sine part of a sample in ADC steps around mid scale; tables cache it per phase.
    static qint32 sineSteps(int iChannel, qint64 llPhase, int iBits);
    static QVector<qint32> sineTable(int iChannel, int iBits);
    // Raw ADC value (not shifted) from the sine part.
    static quint32 rawValue(int iChannel, qint64 llSampleIndex, int iBits, qint32 iSine);
    static quint32 rawValue(int iChannel, qint64 llSampleIndex, int iBits);
    // The code a sample decoder reads back (12-bit values land in the top bits).
    static qint32 decodedCode(quint32 uRaw, int iBits);

    static CHANNEL_CAL channelCal(const CtrlPanelParam &param, int iChannel);

    // Packs llCount frames starting at llFirst into pDst (blockBytes-sized for
    // one block). tables[k] is sineTable of form.lstChannels[k]. Specialised
    // per resolution and channel count.
    static void pack(const SIM_FORM &form, const QVector<QVector<qint32>> &tables, qint64 llFirst,
        qint64 llCount, uchar *pDst);
    static qint64 packedBytes(const SIM_FORM &form, qint64 llCount);
};
