#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QtGlobal>

#include <cstddef>

// Change mask returned by the parameter operations and passed to the refresh.
constexpr int PARAM_CHANGE_TIMEDIV = 0x1;
constexpr int PARAM_CHANGE_SAMPLERATE = 0x2;
constexpr int PARAM_CHANGE_RECORDLENGTH = 0x4;
constexpr int PARAM_CHANGE_VOLTDIV = 0x10;
constexpr int PARAM_CHANGE_OFFSET = 0x20;
constexpr int PARAM_CHANGE_ADCBITS = 0x80;
constexpr int PARAM_CHANGE_CHANNEL = 0x100;
constexpr int PARAM_CHANGE_LABEL = 0x200;
constexpr int PARAM_CHANGE_EXTRA = 0x800;
// Carried to the refresh for the instrument library's sake; the refresh ignores it.
constexpr int PARAM_CHANGE_APPLY = -0x7FFFFFFF - 1; // 0x80000000
constexpr int PARAM_CHANGE_ALL = -1;

// uModeFlags bits.
constexpr quint32 PARAM_MODE_ROLL = 0x6; // both bits set and cleared together
constexpr quint32 PARAM_MODE_NO_APPLY = 0x30; // any set: operations leave PARAM_CHANGE_APPLY out
constexpr quint32 PARAM_MODE_CHANNEL_LOCK = 0xB0; // any set: a channel's on/off state is not editable

// ullChFlags bits, one word per channel.
constexpr quint64 CH_FLAG_BANDWIDTH_MASK = 0xF; // 0 full, 1 "100 MHz", 2 "20 MHz"
constexpr quint64 CH_FLAG_COUPLING_MASK = 0xF0;
constexpr quint64 CH_FLAG_AC = 0x10;
constexpr quint64 CH_FLAG_OFF = 0x100;
constexpr quint64 CH_FLAG_DEFAULT = 0x1000;

constexpr int PARAM_MAX_CHANNELS = 256;
constexpr int PARAM_LABEL_SIZE = 64; // 63 bytes of UTF-8 and a NUL

// One acquisition mode as the instrument library reports it (24 raw bytes in the stream).
struct ACQ_MODE
{
    qint64 llMaxRate = 0; // highest real sample rate, S/s
    qint64 llMaxDispRate = 0; // highest display sample rate
    qint32 iBits = 0; // ADC resolution
    qint16 sMaxChannels = 0; // most channels per device that may be on
    quint8 byFlags = 0; // bit 0: 2 x llMaxRate offered; bit 1: 4 x llMaxRate offered
    quint8 byPad = 0;
};
static_assert(sizeof(ACQ_MODE) == 24, "ACQ_MODE is a 24-byte raw record");
static_assert(offsetof(ACQ_MODE, llMaxDispRate) == 8, "ACQ_MODE layout");
static_assert(offsetof(ACQ_MODE, iBits) == 16, "ACQ_MODE layout");
static_assert(offsetof(ACQ_MODE, sMaxChannels) == 20, "ACQ_MODE layout");
static_assert(offsetof(ACQ_MODE, byFlags) == 22, "ACQ_MODE layout");

// Per-channel values kept in memory only; carried for the instrument library.
struct CH_AUX
{
    quint8 byAux = 1;
    qint32 iAux = 0;
    qint64 llAuxA = 1000;
    qint64 llAuxB = 1000000;
    qint64 llAuxC = 0;
};

// One digital channel entry (69 bytes, byte-packed).
struct DIGITAL_CH
{
    char szName[32] = {};
    quint8 byRed = 0;
    quint8 byGreen = 0;
    quint8 byBlue = 0;
    quint8 byAux = 0;
    quint8 byFlag = 1;
    quint8 byBits[32] = {};

    // Entry k of the eight the record starts with: "D<k>", green, bit k.
    static DIGITAL_CH Default(int k);
};
static_assert(sizeof(DIGITAL_CH) == 69, "DIGITAL_CH is a 69-byte packed record");

// Carried as an uninterpreted byte block.
struct AUX_BLOCK
{
    quint8 data[1336] = {};
};
static_assert(sizeof(AUX_BLOCK) == 1336, "AUX_BLOCK is a 1336-byte raw record");

struct AUX_ITEM_A
{
    QString strName = QLatin1String("");
    qint32 iAuxA = -1;
    qint32 iAuxB = -1;
    qint32 iAuxC = 0;
    bool fAux = false;
    qint32 iAuxD = 1;
    qint64 llAuxA = 1000000;
    double dbAux = 0.0;
    qint64 llAuxB = -1;
    qint64 llAuxC = -1;
};

struct AUX_ITEM_B
{
    QString strName = QLatin1String("");
    qint32 iAuxA = -1;
    qint32 iAuxB = 0;
    qint32 iAuxC = 0;
    bool fAuxA = false;
    qint64 llAuxA = -1;
    qint64 llAuxB = -1;
    qint64 llPairA[4] = { 1500000, 1000000, 1000000, 180 };
    qint64 llPairB[4] = { 250000, 20000000, 20000000, 45 };
    qint64 llAuxC = 0;
    qint64 llAuxD = 500000000;
    qint64 llAuxE = -1;
    qint64 llAuxF = -1;
    qint64 llAuxG = 50000000;
    bool fAuxB = false;
    qint32 iAuxD = 5;
    qint32 iAuxE = 2;
};

struct AUX_ITEM_C
{
    QString strName = QLatin1String("");
    bool fAuxA = false;
    qint64 llAuxA = -1;
    qint64 llAuxB = -1;
    bool fAuxB = false;
    qint64 llAuxC = 0;
    qint32 iAuxA = -1;
    qint32 iAuxB = -1;
    bool fAuxC = false;
    qint32 iAuxC = -1;
    double dbLevel[2][3] = { { 0.9, 0.1, 0.5 }, { 0.9, 0.1, 0.5 } };
    qint32 iLevel[2][3] = {};
    qint32 iAuxD = 2;
    qint32 iAuxE = 2;
    qint32 iAuxF = -1;
    qint32 iAuxG = 0;
    qint32 iAuxH = 0;
    qint32 iAuxI = 0;
    qint32 iAuxJ = 2;
};

// 40 bytes inside CtrlPanelParam; lstState runs parallel to lstItems.
struct AUX_SET
{
    QList<qint32> lstState;
    QList<AUX_ITEM_C> lstItems;
    quint8 fAux1064 = 0;
    qint64 llAux1065 = 1;
    qint64 llAux1066 = 0;
};
static_assert(sizeof(AUX_SET) == 40, "AUX_SET is 40 bytes inside CtrlPanelParam");

// The complete settings of the opened instrument or stack. The instrument
// library receives it by address, so the layout below is a binary interface:
// every QList and the QByteArray are one 8-byte handle, all else is at its
// natural alignment. A copy shares nothing observable with its source (the
// lists are copy-on-write).
struct CtrlPanelParam
{
    CtrlPanelParam();

    int ResetDefault();
    void SetChannelCount(int iDevices, int iChannels);
    void SetWindow(qint64 llStart, qint64 llEnd);
    void RebuildRateLists();
    // For an instrument with a fixed list of rates: the selectable rates become
    // those of lstOffered up to the highest the modes allow, and the sample
    // rate one of them. Nothing changes when none of them fits.
    int KeepRates(const QList<qint64> &lstOffered);
    void UpdateDispSampleRate();
    QList<qint64> RecordLengthList() const;

    int SetAdcBits(int iBits);
    int SetChannelOn(int iChannel, bool fOn);
    int SetRollMode(bool fOn);
    int SetSampleRate(qint64 llRate);
    int SetTimeDiv(qint64 llTime);
    int SetRecordLength(qint64 llLength);

    // Here and in SetChannelOn a channel of -1 means iCurrentChannel; a
    // channel outside 0..255 (also through iCurrentChannel) changes nothing.
    int SetVoltDivIndex(int iIndex, int iChannel);
    int StepVoltDiv(int iDirection, int iChannel);
    int SetOffsetDiv(double dbDiv, int iChannel);
    int StepOffset(int iDirection, int iChannel);
    int SetProbe(int iChannel, int iProbeType, double dbFactor);
    qint64 VoltDivBase(int iChannel) const;

    // Tagged stream form carried by log, waveform and settings files.
    QByteArray WriteStream() const;
    bool ReadStream(const QByteArray &block);

    // Label slot helpers: UTF-8, cut to 63 bytes on a character boundary.
    QString ChannelLabel(int iChannel) const;
    int SetChannelLabel(int iChannel, const QString &strLabel); // 0x200 when it changed

    bool IsRollMode() const { return (uModeFlags & PARAM_MODE_ROLL) != 0; }
    bool IsChannelOn(int iChannel) const;
    int ActiveChannelCount() const; // channels below iChannelNum that are on

    // Pane layouts: 0 "1x1", 1 "2x1", 2 "1x2", 3 "2x2", 4 "3x1", 5 "1x3", 6 "4x1", 7 "1x4".
    static int DisplayPaneCount(int iLayout);
    static QString DisplayLayoutName(int iLayout);

    qint32 iChannelNum = 0;
    qint32 iDeviceNum = 0;
    qint64 llMemorySize = 0;
    QList<ACQ_MODE> lstAcqMode;
    QList<qint64> lstTimebase;
    QList<qint64> lstRecordLength;
    QList<qint64> lstVoltDiv;
    QList<qint64> lstOffsetMax;
    QList<qint64> lstOffsetMin;
    QList<qint64> lstOffsetAux;
    QList<qint64> lstSampleRate;
    QList<qint64> lstDispSampleRate;
    qint64 llMaxDispSampleRate = 0;
    qint64 llWindowStart = 0;
    qint64 llWindowEnd = 0;
    qint32 iSpare1 = 0;
    qint32 iDisplayLayout = 0;
    qint32 iAux1016 = 0;
    qint32 iAux1017 = 0;
    qint32 iCurrentChannel = 0;
    qint32 iLengthMode = 0;
    qint32 iAux1020 = 0;
    qint32 iSpare2 = 0;
    qint32 iAux1078 = 0;
    qint32 iAux1021 = 0;
    quint32 uModeFlags = 0;
    quint32 uAux1077 = 0;
    qint64 llSampleRate = 0;
    qint64 llTimeDiv = 0;
    qint64 llRecordLength = 0;
    qint64 llAux1026 = 0;
    quint8 fAux1027 = 0;
    qint32 iAux1028 = 0;
    QList<qint32> lstAux1029;
    QList<qint64> lstAuxB;
    qint32 iAux1031 = 0;
    qint64 llAux1032 = 0;
    qint32 iAux1033 = 0;
    qint32 iAux1073 = 0;
    qint32 iAux1074 = 0;
    qint32 iAux1075 = 0;
    qint32 iAdcBits = 0;
    char szChLabel[PARAM_MAX_CHANNELS][PARAM_LABEL_SIZE] = {};
    qint64 llChVoltDiv[PARAM_MAX_CHANNELS] = {};
    double dbChOffset[PARAM_MAX_CHANNELS] = {};
    quint64 ullChFlags[PARAM_MAX_CHANNELS] = {};
    qint32 iChProbeType[PARAM_MAX_CHANNELS] = {};
    double dbChProbe[PARAM_MAX_CHANNELS] = {};
    quint8 fExtraChange = 0;
    QList<CH_AUX> lstChAux;
    quint32 uChPane[PARAM_MAX_CHANNELS] = {};
    qint32 iSpare3 = 0;
    qint32 iSpare4 = 0;
    quint8 bySlotVersion = 0;
    quint16 wSlotAux[4] = {};
    quint8 bySlotAuxA[4] = {};
    quint8 bySlotAuxB[4] = {};
    float fltSlotLow[4] = {};
    float fltSlotHigh[4] = {};
    qint64 llSlotLow[4] = {};
    qint64 llSlotHigh[4] = {};
    qint32 iSlotAux = 0;
    qint32 iAux1046 = 0;
    // Stream tag 1047 copies these 12 bytes as one block; 4 bytes of padding follow.
    double dbAux1047 = 0.0;
    qint32 iAux1047 = 0;
    qint64 llDispSampleRate = 0;
    quint8 fAux1049 = 0;
    quint8 fHalfMemory = 0;
    quint8 fAux1063 = 0;
    quint8 fSpare5 = 0;
    double dbAux1051 = 0.0;
    double dbAux1052 = 0.0;
    qint64 llAux1053[2] = {};
    QList<DIGITAL_CH> lstDigitalCh;
    quint8 fAux1055 = 0;
    quint8 bySpare6[3] = {};
    double dbAux1056 = 0.0;
    double dbAux1057 = 0.0;
    QList<AUX_BLOCK> lstAuxBlock;
    qint64 llSpare7[3] = {};
    QList<AUX_ITEM_A> lstAuxItemA;
    qint32 iAuxItemA = 0;
    QList<AUX_ITEM_B> lstAuxItemB;
    qint32 iAuxItemB = 0;
    AUX_SET auxSet;
    QByteArray baSpare8;
    qint32 iAuxItemCVersion = 0;
    // Snapshot group: written by ResetDefault, otherwise only copied.
    quint8 fSnapValid = 0;
    qint64 llSnapSampleRate = 0;
    qint64 llSnapRecordLength = 0;
    quint8 fSnapAux1027 = 0;
    qint32 iSnapAux1028 = 0;
    qint32 iSnapAdcBits = 0;
    quint8 fSnapHalfMemory = 0;
    qint32 iSnapSpare = 0;
    qint64 llSpare9 = 0;
};

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
#define VEX_PARAM_AT(field, off) static_assert(offsetof(CtrlPanelParam, field) == off, #field " offset")
VEX_PARAM_AT(iChannelNum, 0);
VEX_PARAM_AT(iDeviceNum, 4);
VEX_PARAM_AT(llMemorySize, 8);
VEX_PARAM_AT(lstAcqMode, 16);
VEX_PARAM_AT(lstTimebase, 24);
VEX_PARAM_AT(lstRecordLength, 32);
VEX_PARAM_AT(lstVoltDiv, 40);
VEX_PARAM_AT(lstOffsetMax, 48);
VEX_PARAM_AT(lstOffsetMin, 56);
VEX_PARAM_AT(lstOffsetAux, 64);
VEX_PARAM_AT(lstSampleRate, 72);
VEX_PARAM_AT(lstDispSampleRate, 80);
VEX_PARAM_AT(llMaxDispSampleRate, 88);
VEX_PARAM_AT(llWindowStart, 96);
VEX_PARAM_AT(llWindowEnd, 104);
VEX_PARAM_AT(iSpare1, 112);
VEX_PARAM_AT(iDisplayLayout, 116);
VEX_PARAM_AT(iAux1016, 120);
VEX_PARAM_AT(iAux1017, 124);
VEX_PARAM_AT(iCurrentChannel, 128);
VEX_PARAM_AT(iLengthMode, 132);
VEX_PARAM_AT(iAux1020, 136);
VEX_PARAM_AT(iSpare2, 140);
VEX_PARAM_AT(iAux1078, 144);
VEX_PARAM_AT(iAux1021, 148);
VEX_PARAM_AT(uModeFlags, 152);
VEX_PARAM_AT(uAux1077, 156);
VEX_PARAM_AT(llSampleRate, 160);
VEX_PARAM_AT(llTimeDiv, 168);
VEX_PARAM_AT(llRecordLength, 176);
VEX_PARAM_AT(llAux1026, 184);
VEX_PARAM_AT(fAux1027, 192);
VEX_PARAM_AT(iAux1028, 196);
VEX_PARAM_AT(lstAux1029, 200);
VEX_PARAM_AT(lstAuxB, 208);
VEX_PARAM_AT(iAux1031, 216);
VEX_PARAM_AT(llAux1032, 224);
VEX_PARAM_AT(iAux1033, 232);
VEX_PARAM_AT(iAux1073, 236);
VEX_PARAM_AT(iAux1074, 240);
VEX_PARAM_AT(iAux1075, 244);
VEX_PARAM_AT(iAdcBits, 248);
VEX_PARAM_AT(szChLabel, 252);
VEX_PARAM_AT(llChVoltDiv, 16640);
VEX_PARAM_AT(dbChOffset, 18688);
VEX_PARAM_AT(ullChFlags, 20736);
VEX_PARAM_AT(iChProbeType, 22784);
VEX_PARAM_AT(dbChProbe, 23808);
VEX_PARAM_AT(fExtraChange, 25856);
VEX_PARAM_AT(lstChAux, 25864);
VEX_PARAM_AT(uChPane, 25872);
VEX_PARAM_AT(iSpare3, 26896);
VEX_PARAM_AT(iSpare4, 26900);
VEX_PARAM_AT(bySlotVersion, 26904);
VEX_PARAM_AT(wSlotAux, 26906);
VEX_PARAM_AT(bySlotAuxA, 26914);
VEX_PARAM_AT(bySlotAuxB, 26918);
VEX_PARAM_AT(fltSlotLow, 26924);
VEX_PARAM_AT(fltSlotHigh, 26940);
VEX_PARAM_AT(llSlotLow, 26960);
VEX_PARAM_AT(llSlotHigh, 26992);
VEX_PARAM_AT(iSlotAux, 27024);
VEX_PARAM_AT(iAux1046, 27028);
VEX_PARAM_AT(dbAux1047, 27032);
VEX_PARAM_AT(iAux1047, 27040);
VEX_PARAM_AT(llDispSampleRate, 27048);
VEX_PARAM_AT(fAux1049, 27056);
VEX_PARAM_AT(fHalfMemory, 27057);
VEX_PARAM_AT(fAux1063, 27058);
VEX_PARAM_AT(fSpare5, 27059);
VEX_PARAM_AT(dbAux1051, 27064);
VEX_PARAM_AT(dbAux1052, 27072);
VEX_PARAM_AT(llAux1053, 27080);
VEX_PARAM_AT(lstDigitalCh, 27096);
VEX_PARAM_AT(fAux1055, 27104);
VEX_PARAM_AT(bySpare6, 27105);
VEX_PARAM_AT(dbAux1056, 27112);
VEX_PARAM_AT(dbAux1057, 27120);
VEX_PARAM_AT(lstAuxBlock, 27128);
VEX_PARAM_AT(llSpare7, 27136);
VEX_PARAM_AT(lstAuxItemA, 27160);
VEX_PARAM_AT(iAuxItemA, 27168);
VEX_PARAM_AT(lstAuxItemB, 27176);
VEX_PARAM_AT(iAuxItemB, 27184);
VEX_PARAM_AT(auxSet, 27192);
VEX_PARAM_AT(auxSet.lstState, 27192);
VEX_PARAM_AT(auxSet.lstItems, 27200);
VEX_PARAM_AT(auxSet.fAux1064, 27208);
VEX_PARAM_AT(auxSet.llAux1065, 27216);
VEX_PARAM_AT(auxSet.llAux1066, 27224);
VEX_PARAM_AT(baSpare8, 27232);
VEX_PARAM_AT(iAuxItemCVersion, 27240);
VEX_PARAM_AT(fSnapValid, 27244);
VEX_PARAM_AT(llSnapSampleRate, 27248);
VEX_PARAM_AT(llSnapRecordLength, 27256);
VEX_PARAM_AT(fSnapAux1027, 27264);
VEX_PARAM_AT(iSnapAux1028, 27268);
VEX_PARAM_AT(iSnapAdcBits, 27272);
VEX_PARAM_AT(fSnapHalfMemory, 27276);
VEX_PARAM_AT(iSnapSpare, 27280);
VEX_PARAM_AT(llSpare9, 27288);
#undef VEX_PARAM_AT
#pragma GCC diagnostic pop
static_assert(sizeof(CtrlPanelParam) == 27296, "CtrlPanelParam is a 27,296-byte binary interface");
static_assert(
    sizeof(QList<qint64>) == 8 && sizeof(QByteArray) == 8, "list and byte-array handles are 8 bytes");
