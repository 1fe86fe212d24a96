/*
 * Keeps the acquisition and display settings of the control panel together with the rules that tie
 * them. Sample rate, time per division and record length are coupled: requiredRate and
 * spannedTimeDiv convert between them, and each setter adjusts the others, then returns a mask of
 * PARAM_CHANGE_ bits naming what changed, or 0 when nothing did. The selectable and display rate
 * lists are rebuilt by RebuildRateLists from lstAcqMode, the ADC width, roll mode and the most
 * channels on in one device, so every change of those rebuilds the lists before rate and length
 * are re-applied. Rate, time-per-division and volts-per-division setters take only values found
 * in, or indexes into, their lists.
 */
#include "core/params/CtrlPanelParam.h"

#include <QtAlgorithms>

#include <cmath>
#include <cstring>
#include <limits>

namespace {

// Roll mode caps the sample rate, display rate and record length at these.
constexpr qint64 ROLL_MAX_RATE = 1000000;
constexpr qint64 ROLL_MAX_LENGTH = 10000000;
// The only rate offered when no acquisition mode has the current ADC width.
constexpr qint64 NO_MODE_RATE = 200000000;
// Times are in picoseconds and a screen spans ten divisions.
constexpr double PS_PER_SECOND = 1e12;
constexpr double DIVISIONS = 10.0;

// Truncation toward zero that saturates instead of overflowing; a time per
// division or rate of 0 from a file must not make the conversion undefined.
qint64 truncToInt64(double v)
{
    // NaN arises e.g. from 0 ps per division with 0 points, where infinity times 0 is taken.
    if (std::isnan(v))
        return 0;
    // 9223372036854775807.0 rounds to 2^63 as a double, so >= catches every value above the qint64
    // range, including the infinity of a division by 0.
    if (v >= 9223372036854775807.0)
        return std::numeric_limits<qint64>::max();
    if (v <= -9223372036854775808.0)
        return std::numeric_limits<qint64>::min();
    return static_cast<qint64>(v);
}

// Points per second needed to fill llLength points over ten divisions of llTime ps.
qint64 requiredRate(qint64 llTime, qint64 llLength)
{
    // e.g. 100000000 ps per division spans 1e9 ps; 1e12 / 1e9 = 1000 times 10000 points gives
    // 10000000 points per second.
    return truncToInt64(PS_PER_SECOND / (double(llTime) * DIVISIONS) * double(llLength));
}

// Time per division that llLength points at llRate span.
qint64 spannedTimeDiv(qint64 llRate, qint64 llLength)
{
    // The /10 follows the truncation: 10000000 points per second and 10000 points span 1000000000
    // ps, so 100000000 ps per division.
    return truncToInt64(PS_PER_SECOND / double(llRate) * double(llLength)) / 10;
}

// The last entry not greater than llLimit, searching from the end; -1 when none.
int lastNotAbove(const QList<qint64> &lst, qint64 llLimit)
{
    // Searching from the end returns the highest matching index; for an ascending list such as
    // lstSampleRate that is the largest value not above llLimit.
    for (int i = lst.size() - 1; i >= 0; --i) {
        if (lst.at(i) <= llLimit)
            return i;
    }
    return -1;
}

void appendUnique(QList<qint64> &lst, qint64 v)
{
    if (!lst.contains(v))
        lst.append(v);
}

// Starting offsets in divisions for channels 0 to 7; later channels repeat them with 0.5 added.
const double kResetOffsets[8] = { 1.0, -2.0, 2.0, -1.0, 3.0, -3.0, 0.0, -4.0 };

} // namespace

DIGITAL_CH DIGITAL_CH::Default(int k)
{
    DIGITAL_CH ch;
    // qsnprintf keeps the name within szName, so k = 12 gives "D12".
    qsnprintf(ch.szName, sizeof(ch.szName), "D%d", k);
    ch.byGreen = 255;
    ch.byFlag = 1;
    ch.byBits[0] = quint8(k);
    return ch;
}

CtrlPanelParam::CtrlPanelParam()
{
    // ResetDefault runs first and its mask is dropped; auxSet is then replaced by a default
    // AUX_SET, so the states ResetDefault just set do not survive construction.
    ResetDefault();
    fExtraChange = 0;
    // One CH_AUX per possible channel; the list is appended to only here, so ResetDefault does not
    // reset it.
    for (int i = 0; i < PARAM_MAX_CHANNELS; ++i)
        lstChAux.append(CH_AUX());
    bySlotVersion = 0;
    iSlotAux = -1;
    std::memset(szChLabel, 0, sizeof(szChLabel));
    auxSet = AUX_SET();
    iAuxItemCVersion = 0;
    iAuxItemA = 0;
    iAuxItemB = 0;
}

int CtrlPanelParam::ResetDefault()
{
    iDisplayLayout = 0;
    iAux1016 = 1;
    iAux1017 = 0;
    iCurrentChannel = 0;
    iLengthMode = 1;
    iAux1078 = 1;
    iAux1021 = -1;
    uModeFlags = 0;
    uAux1077 = 0;
    llSampleRate = 10000000;
    llTimeDiv = 100000000;
    llRecordLength = 10000;
    llAux1026 = 0;
    fAux1027 = 0;
    iAux1028 = 0;
    iAux1031 = 0;
    llAux1032 = 0;
    iAux1033 = 0;
    iAux1073 = 256;
    iAux1074 = 2;
    iAux1075 = 1;
    iAdcBits = 8;

    for (int i = 0; i < PARAM_MAX_CHANNELS; ++i) {
        llChVoltDiv[i] = 1000000;
        // e.g. channel 9 starts at kResetOffsets[1] + 0.5 = -1.5 divisions.
        dbChOffset[i] = kResetOffsets[i % 8] + (i >= 8 ? 0.5 : 0.0);
        ullChFlags[i] = CH_FLAG_DEFAULT;
        iChProbeType[i] = 0;
        dbChProbe[i] = 10.0;
        // All bits set; SetChannelCount later clears it for channels beyond iChannelNum.
        uChPane[i] = 0xFFFFFFFFu;
    }

    for (int k = 0; k < 4; ++k) {
        wSlotAux[k] = 0;
        bySlotAuxA[k] = 0;
        bySlotAuxB[k] = 0;
        fltSlotLow[k] = -0.5f;
        fltSlotHigh[k] = 0.5f;
        llSlotLow[k] = -50000000;
        llSlotHigh[k] = 50000000;
    }

    iAux1046 = 0;
    dbAux1047 = 0.0;
    iAux1047 = 0;
    llDispSampleRate = 10000000;
    fAux1049 = 0;
    fHalfMemory = 0;
    fAux1063 = 0;
    dbAux1051 = 0.25;
    dbAux1052 = 2.0;
    llAux1053[0] = 1600000;
    llAux1053[1] = 1600000;
    fAux1055 = 0;
    dbAux1056 = 0.25;
    dbAux1057 = -2.0;
    llMaxDispSampleRate = 2000000000;

    lstDigitalCh.clear();
    for (int k = 0; k < 8; ++k)
        lstDigitalCh.append(DIGITAL_CH::Default(k));
    lstAuxBlock.clear();
    for (qint32 &iState : auxSet.lstState)
        iState = 2;
    iSpare2 = 0;
    iSpare3 = 1;
    iSpare4 = 1;
    lstAuxItemA.clear();
    lstAuxItemA.append(AUX_ITEM_A());
    lstAuxItemB.clear();
    lstAuxItemB.append(AUX_ITEM_B());

    fSnapValid = 0;
    // The snapshot starts equal to the live settings and marked not valid.
    llSnapSampleRate = llSampleRate;
    llSnapRecordLength = llRecordLength;
    fSnapAux1027 = fAux1027;
    iSnapAux1028 = iAux1028;
    iSnapAdcBits = iAdcBits;
    fSnapHalfMemory = fHalfMemory;
    iSnapSpare = 0;

    // Rebuilt last because the lists depend on iAdcBits and roll mode, both reset above; the mask
    // asks the caller to refresh everything.
    RebuildRateLists();
    return PARAM_CHANGE_ALL;
}

void CtrlPanelParam::SetChannelCount(int iDevices, int iChannels)
{
    iChannelNum = iChannels;
    iDeviceNum = iDevices;
    for (int i = 0; i < PARAM_MAX_CHANNELS; ++i)
        uChPane[i] = i < iChannelNum ? 0xFFFFFFFFu : 0u;
    RebuildRateLists();
}

void CtrlPanelParam::SetWindow(qint64 llStart, qint64 llEnd)
{
    llWindowStart = llStart;
    llWindowEnd = llEnd;
}

bool CtrlPanelParam::IsChannelOn(int iChannel) const
{
    // Indexes out of range count as off.
    return iChannel >= 0 && iChannel < PARAM_MAX_CHANNELS && (ullChFlags[iChannel] & CH_FLAG_OFF) == 0;
}

int CtrlPanelParam::ActiveChannelCount() const
{
    // Only channels below iChannelNum count, capped at PARAM_MAX_CHANNELS.
    const int iLast = qBound(0, iChannelNum, PARAM_MAX_CHANNELS);
    int iCount = 0;
    for (int i = 0; i < iLast; ++i) {
        if (IsChannelOn(i))
            ++iCount;
    }
    return iCount;
}

// Largest number of channels on within one device. Counts outside the
// expected range (no device, fewer channels than devices, more than 256)
// are treated as one channel per device slot so that nothing divides by 0.
static int maxOnPerDevice(const CtrlPanelParam &p)
{
    // e.g. 8 channels on 2 devices gives 4 per device; with channels 0, 1 and 5 on, device 0 has 2
    // and device 1 has 1, so 2 is returned.
    int iPerDevice = p.iDeviceNum > 0 ? p.iChannelNum / p.iDeviceNum : p.iChannelNum;
    if (iPerDevice < 1)
        iPerDevice = 1;
    const int iLast = qBound(0, p.iChannelNum, PARAM_MAX_CHANNELS);
    int iOnInDevice[PARAM_MAX_CHANNELS] = {};
    int iMax = 0;
    for (int i = 0; i < iLast; ++i) {
        if (p.IsChannelOn(i))
            iMax = qMax(iMax, ++iOnInDevice[i / iPerDevice]);
    }
    return iMax;
}

void CtrlPanelParam::RebuildRateLists()
{
    // With no device the lists keep their old contents rather than being cleared.
    if (iDeviceNum == 0)
        return;
    lstSampleRate.clear();
    lstDispSampleRate.clear();

    const int iMaxOn = maxOnPerDevice(*this);
    const ACQ_MODE *pMode = nullptr;
    // The first mode of the current width that allows as many channels as the busiest device has
    // on wins; otherwise the first mode of that width, whatever its channel limit.
    for (const ACQ_MODE &mode : qAsConst(lstAcqMode)) {
        if (mode.iBits == iAdcBits && mode.sMaxChannels >= iMaxOn) {
            pMode = &mode;
            break;
        }
    }
    if (!pMode) {
        for (const ACQ_MODE &mode : qAsConst(lstAcqMode)) {
            if (mode.iBits == iAdcBits) {
                pMode = &mode;
                break;
            }
        }
    }
    if (!pMode) {
        // lstDispSampleRate stays empty in this case.
        lstSampleRate.append(NO_MODE_RATE);
        return;
    }

    const bool fRoll = IsRollMode();
    const qint64 llTop = fRoll ? ROLL_MAX_RATE : pMode->llMaxRate;
    const qint64 llLimit = fRoll ? ROLL_MAX_RATE : qMin(llMaxDispSampleRate, pMode->llMaxDispRate);
    // Outside roll mode, bits 0x1 and 0x2 of the mode's byFlags add twice and four times the top
    // rate.
    const bool fTwice = !fRoll && (pMode->byFlags & 0x1);
    const bool fFour = !fRoll && (pMode->byFlags & 0x2);

    // 1-2.5-5 steps that divide the top rate; the guards keep every product in range.
    if (llTop > 10) {
        const qint64 llFactors[3] = { 10, 25, 50 };
        qint64 m = 1;
        for (;;) {
            for (qint64 f : llFactors) {
                if (m <= llTop / f && llTop % (f * m) == 0)
                    lstSampleRate.append(f * m);
            }
            if (m > (llTop - 1) / 100)
                break; // 10 * (next m) would not be below the top rate
            m *= 10;
        }
    }
    // The top rate and its half are always offered, even when the steps miss them, e.g. 1250000000
    // and 625000000.
    appendUnique(lstSampleRate, llTop);
    appendUnique(lstSampleRate, llTop / 2);
    const qint64 llMax = std::numeric_limits<qint64>::max();
    if (fTwice && llTop <= llMax / 2)
        appendUnique(lstSampleRate, 2 * llTop);
    if (fFour && llTop <= llMax / 4)
        appendUnique(lstSampleRate, 4 * llTop);
    // Sorted because the extra rates are appended after the steps.
    std::sort(lstSampleRate.begin(), lstSampleRate.end());

    lstDispSampleRate = lstSampleRate;
    const qint64 llLargest = lstSampleRate.last();
    // Display rates continue past the largest selectable one by factors 2 to 16, then all above
    // llLimit are dropped; in roll mode llLimit equals the top rate, so none stay.
    for (qint64 k : { 2, 4, 8, 16 }) {
        // A product that would overflow is above any limit and would be removed below.
        if (llLargest <= llMax / k)
            lstDispSampleRate.append(llLargest * k);
    }
    while (!lstDispSampleRate.isEmpty() && lstDispSampleRate.last() > llLimit)
        lstDispSampleRate.removeLast();
}

int CtrlPanelParam::KeepRates(const QList<qint64> &lstOffered)
{
    // Without rate lists the offer is ignored.
    if (lstSampleRate.isEmpty())
        return 0;
    const qint64 llTop = lstSampleRate.last();
    QList<qint64> lstKept;
    for (qint64 llRate : lstOffered) {
        // Rates not positive or above the current top are dropped, so KeepRates can only narrow
        // the list.
        if (llRate > 0 && llRate <= llTop)
            appendUnique(lstKept, llRate);
    }
    if (lstKept.isEmpty())
        return 0;
    std::sort(lstKept.begin(), lstKept.end());
    // Display rates above the selectable ones stay as the modes gave them.
    QList<qint64> lstDisp = lstKept;
    for (qint64 llRate : qAsConst(lstDispSampleRate)) {
        if (llRate > lstKept.last())
            lstDisp.append(llRate);
    }
    lstSampleRate = lstKept;
    lstDispSampleRate = lstDisp;
    // The rate moves to the largest kept rate not above it, or to the smallest when all are above:
    // kept {1000, 5000} turns 2000 into 1000 and 500 into 1000.
    const qint64 llRate = lstKept.at(qMax(0, lastNotAbove(lstKept, llSampleRate)));
    // SetSampleRate accepts llRate because lstSampleRate now holds the kept list.
    return llRate == llSampleRate ? 0 : SetSampleRate(llRate);
}

void CtrlPanelParam::UpdateDispSampleRate()
{
    // Only at the highest selectable rate may the display rate exceed the sample rate: it becomes
    // the largest display rate not above the rate the time per division needs, or that needed rate
    // itself when none is below it.
    if (!lstSampleRate.isEmpty() && llSampleRate == lstSampleRate.last()) {
        const qint64 llReq = requiredRate(llTimeDiv, llRecordLength);
        const int i = lastNotAbove(lstDispSampleRate, llReq);
        llDispSampleRate = i >= 0 ? lstDispSampleRate.at(i) : llReq;
    } else {
        llDispSampleRate = llSampleRate;
    }
    if (IsRollMode() && llDispSampleRate > ROLL_MAX_RATE)
        llDispSampleRate = ROLL_MAX_RATE;
}

QList<qint64> CtrlPanelParam::RecordLengthList() const
{
    QList<qint64> lst = lstRecordLength;
    const int iMaxOn = maxOnPerDevice(*this);
    // Memory is shared between the channels on in one device, but more than 12 bits, or 12 bits
    // below 125000000 points per second, always divides it by 4.
    int iShare = 1;
    if (iMaxOn == 2)
        iShare = 2;
    else if (iMaxOn == 3 || iMaxOn == 4)
        iShare = 4;
    if (iAdcBits > 12)
        iShare = 4;
    else if (iAdcBits == 12 && llSampleRate < 125000000)
        iShare = 4;
    const int iBitsPerPoint = iAdcBits == 8 ? 8 : 16;

    // e.g. 1073741824 with 8 bits and two channels on in one device gives 1073741824 / 8 / 2 =
    // 67108864 points, 33554432 with half memory, and 10000000 in roll mode.
    qint64 llLongest = llMemorySize / iBitsPerPoint / iShare;
    if (fHalfMemory)
        llLongest /= 2;
    if (IsRollMode() && llLongest > ROLL_MAX_LENGTH)
        llLongest = ROLL_MAX_LENGTH;
    while (!lst.isEmpty() && lst.last() > llLongest)
        lst.removeLast();
    return lst;
}

static int applyBit(quint32 uModeFlags)
{
    // PARAM_MODE_NO_APPLY keeps the apply bit out of every setter's mask.
    return (uModeFlags & PARAM_MODE_NO_APPLY) ? 0 : PARAM_CHANGE_APPLY;
}

int CtrlPanelParam::SetAdcBits(int iBits)
{
    if (iBits == iAdcBits)
        return 0;
    iAdcBits = iBits;
    // Order matters: the new width changes the rate list and allowed lengths, so the length is
    // clamped first and SetTimeDiv then picks a rate from the new list.
    RebuildRateLists();
    SetRecordLength(llRecordLength);
    return SetTimeDiv(llTimeDiv) | PARAM_CHANGE_SAMPLERATE | PARAM_CHANGE_RECORDLENGTH | PARAM_CHANGE_ADCBITS
        | applyBit(uModeFlags);
}

int CtrlPanelParam::SetChannelOn(int iChannel, bool fOn)
{
    // -1 stands for the current channel, as in the other per-channel setters.
    if (iChannel == -1)
        iChannel = iCurrentChannel;
    if (iChannel < 0 || iChannel >= PARAM_MAX_CHANNELS)
        return 0;

    // Counting at least 1 means turning on the first channel (0 to 1) or off the last is not a
    // change of share and rebuilds nothing.
    const int iBefore = qMax(1, ActiveChannelCount());
    if (fOn) {
        ullChFlags[iChannel] &= ~CH_FLAG_OFF;
        uChPane[iChannel] = 1;
    } else {
        ullChFlags[iChannel] |= CH_FLAG_OFF;
        uChPane[iChannel] = 0;
    }
    const int iAfter = qMax(1, ActiveChannelCount());

    int iMask = PARAM_CHANGE_CHANNEL;
    if (iBefore != iAfter) {
        RebuildRateLists();
        SetRecordLength(llRecordLength);
        iMask = SetTimeDiv(llTimeDiv) | PARAM_CHANGE_CHANNEL | PARAM_CHANGE_SAMPLERATE
            | PARAM_CHANGE_RECORDLENGTH;
        if (uModeFlags & 0x2)
            iMask |= PARAM_CHANGE_APPLY;
    }
    // fExtraChange adds its bit to every result, even when nothing else changed.
    if (fExtraChange)
        iMask |= PARAM_CHANGE_EXTRA;
    return iMask;
}

int CtrlPanelParam::SetRollMode(bool fOn)
{
    if (fOn)
        uModeFlags |= PARAM_MODE_ROLL;
    else
        uModeFlags &= ~PARAM_MODE_ROLL;
    // The lists are rebuilt before clamping, so in roll mode the rates are already capped at
    // 1000000.
    RebuildRateLists();
    if (fOn) {
        llSampleRate = qMin(llSampleRate, ROLL_MAX_RATE);
        llDispSampleRate = qMin(llDispSampleRate, ROLL_MAX_RATE);
        llRecordLength = qMin(llRecordLength, ROLL_MAX_LENGTH);
        llAux1026 = 0;
        // Time per division follows the clamped values without checking lstTimebase: 1000000
        // points per second and 10000 points give 1e9 ps.
        llTimeDiv = truncToInt64(PS_PER_SECOND / double(llSampleRate) * double(llRecordLength) / DIVISIONS);
    }
    return PARAM_CHANGE_ALL;
}

int CtrlPanelParam::SetSampleRate(qint64 llRate)
{
    // A rate not in lstSampleRate, or 0, is refused with mask 0.
    if (llRate == 0 || !lstSampleRate.contains(llRate))
        return 0;
    llSampleRate = llRate;
    int iMask = PARAM_CHANGE_SAMPLERATE | applyBit(uModeFlags);

    // e.g. a rate of 10000000 with 10000 points gives 100000000 ps per division; at the top rate a
    // current 50000000 stays and the display rate rises instead.
    const qint64 llTime = spannedTimeDiv(llRate, llRecordLength);
    // At the highest rate a shorter time per division may stay.
    if (llTime != llTimeDiv && (llRate != lstSampleRate.last() || llTimeDiv >= llTime)) {
        llTimeDiv = llTime;
        iMask |= PARAM_CHANGE_TIMEDIV;
    }
    // Run last so the display rate sees the final rate and time per division.
    UpdateDispSampleRate();
    return iMask;
}

int CtrlPanelParam::SetTimeDiv(qint64 llTime)
{
    // Only entries of lstTimebase are accepted.
    if (llTime == 0 || !lstTimebase.contains(llTime))
        return 0;
    llTimeDiv = llTime;

    // The rate becomes the largest list rate not above the one the new time needs; when all rates
    // are above it the current rate stays. Defaults with 1e9 ps need 1000000.
    const int i = lastNotAbove(lstSampleRate, requiredRate(llTime, llRecordLength));
    const qint64 llRate = i >= 0 ? lstSampleRate.at(i) : llSampleRate;
    if (llRate == llSampleRate) {
        UpdateDispSampleRate();
        return PARAM_CHANGE_TIMEDIV;
    }
    llSampleRate = llRate;
    UpdateDispSampleRate();
    return PARAM_CHANGE_TIMEDIV | PARAM_CHANGE_SAMPLERATE | applyBit(uModeFlags);
}

int CtrlPanelParam::SetRecordLength(qint64 llLength)
{
    // The length is clamped into the allowed range rather than refused; a clamp that lands on the
    // current length returns 0.
    const QList<qint64> lstAllowed = RecordLengthList();
    if (lstAllowed.isEmpty())
        return 0;
    llLength = qBound(lstAllowed.first(), llLength, lstAllowed.last());
    if (llLength == llRecordLength)
        return 0;
    llRecordLength = llLength;
    int iMask = PARAM_CHANGE_RECORDLENGTH | applyBit(uModeFlags);

    // iLengthMode 1 keeps the time per division and moves the rate; any other mode keeps the rate
    // and moves the time per division down to the largest timebase not above the new span.
    if (iLengthMode == 1) {
        const int i = lastNotAbove(lstSampleRate, requiredRate(llTimeDiv, llLength));
        const qint64 llRate = i >= 0 ? lstSampleRate.at(i) : llSampleRate;
        if (llRate != llSampleRate)
            iMask |= SetSampleRate(llRate);
    } else {
        const int i = lastNotAbove(lstTimebase, spannedTimeDiv(llSampleRate, llLength));
        const qint64 llTime = i >= 0 ? lstTimebase.at(i) : llTimeDiv;
        if (llTime != llTimeDiv)
            iMask |= SetTimeDiv(llTime);
    }
    return iMask;
}

int CtrlPanelParam::SetVoltDivIndex(int iIndex, int iChannel)
{
    if (iChannel == -1)
        iChannel = iCurrentChannel;
    if (iIndex < 0 || iIndex >= lstVoltDiv.size() || iChannel < 0 || iChannel >= PARAM_MAX_CHANNELS)
        return 0;

    // The stored scale includes the probe factor: a base step of 1000000 with probe 10 stores
    // 10000000.
    const qint64 llScale = truncToInt64(double(lstVoltDiv.at(iIndex)) * dbChProbe[iChannel]);
    if (llScale == llChVoltDiv[iChannel])
        return 0;
    llChVoltDiv[iChannel] = llScale;
    const int iMask = PARAM_CHANGE_VOLTDIV | applyBit(uModeFlags);

    // A scale of 0 has no offset range to keep the offset in.
    if (iIndex >= lstOffsetMax.size() || iIndex >= lstOffsetMin.size() || llScale == 0)
        return iMask;
    // The offset in divisions is checked against the step's limits scaled by the probe: 2
    // divisions at 10000000 is 20000000, and a limit of 1500000 times 10 pulls it back to 1.5.
    const qint64 llOffset = truncToInt64(double(llScale) * dbChOffset[iChannel]);
    const double dbHigh = double(lstOffsetMax.at(iIndex)) * dbChProbe[iChannel];
    const double dbLow = double(lstOffsetMin.at(iIndex)) * dbChProbe[iChannel];
    if (llOffset > dbHigh) {
        dbChOffset[iChannel] = dbHigh / double(llScale);
        return iMask | PARAM_CHANGE_OFFSET;
    }
    if (llOffset < dbLow) {
        dbChOffset[iChannel] = dbLow / double(llScale);
        return iMask | PARAM_CHANGE_OFFSET;
    }
    return iMask;
}

int CtrlPanelParam::StepVoltDiv(int iDirection, int iChannel)
{
    // The current base step must be in lstVoltDiv; a step past either end is refused by
    // SetVoltDivIndex.
    const int iIndex = lstVoltDiv.indexOf(VoltDivBase(iChannel));
    if (iIndex < 0)
        return 0;
    return SetVoltDivIndex(iDirection >= 1 ? iIndex + 1 : iIndex - 1, iChannel);
}

int CtrlPanelParam::SetOffsetDiv(double dbDiv, int iChannel)
{
    if (iChannel == -1)
        iChannel = iCurrentChannel;
    if (iChannel < 0 || iChannel >= PARAM_MAX_CHANNELS)
        return 0;

    // Here the limits are compared with the base step alone, without the probe factor.
    const int iIndex = lstVoltDiv.indexOf(VoltDivBase(iChannel));
    if (iIndex >= 0 && lstVoltDiv.at(iIndex) != 0) {
        const double dbScale = double(lstVoltDiv.at(iIndex));
        const qint64 llOffset = truncToInt64(dbScale * dbDiv);
        if (iIndex < lstOffsetMax.size() && llOffset > lstOffsetMax.at(iIndex))
            dbDiv = double(lstOffsetMax.at(iIndex)) / dbScale;
        else if (iIndex < lstOffsetMin.size() && llOffset < lstOffsetMin.at(iIndex))
            dbDiv = double(lstOffsetMin.at(iIndex)) / dbScale;
    }
    if (dbDiv == dbChOffset[iChannel])
        return 0;
    dbChOffset[iChannel] = dbDiv;
    return PARAM_CHANGE_OFFSET;
}

int CtrlPanelParam::StepOffset(int iDirection, int iChannel)
{
    if (iChannel == -1)
        iChannel = iCurrentChannel;
    if (iChannel < 0 || iChannel >= PARAM_MAX_CHANNELS)
        return 0;
    // In double: an offset read from a file may be far outside any integer.
    const double dbTenths = std::trunc(dbChOffset[iChannel] * 10.0);
    // e.g. 0.37 truncates to 3 tenths and steps to 0.4; -0.37 truncates to -3 and steps down to
    // -0.4.
    const double dbNext = iDirection >= 1 ? dbTenths + 1.0 : dbTenths - 1.0;
    return SetOffsetDiv(dbNext / 10.0, iChannel);
}

int CtrlPanelParam::SetProbe(int iChannel, int iProbeType, double dbFactor)
{
    if (iChannel == -1)
        iChannel = iCurrentChannel;
    if (iChannel < 0 || iChannel >= PARAM_MAX_CHANNELS)
        return 0;
    // The base step is looked up with the old probe factor, so this must come before dbChProbe
    // changes; the offset in divisions is kept as it was.
    const int iIndex = lstVoltDiv.indexOf(VoltDivBase(iChannel));
    if (iIndex < 0)
        return 0;
    dbChProbe[iChannel] = dbFactor;
    iChProbeType[iChannel] = iProbeType;
    llChVoltDiv[iChannel] = truncToInt64(double(lstVoltDiv.at(iIndex)) * dbFactor);
    return PARAM_CHANGE_VOLTDIV | PARAM_CHANGE_CHANNEL;
}

qint64 CtrlPanelParam::VoltDivBase(int iChannel) const
{
    if (iChannel == -1)
        iChannel = iCurrentChannel;
    if (iChannel < 0 || iChannel >= PARAM_MAX_CHANNELS)
        return 0;
    // Dividing by a probe factor of 0 gives infinity, which truncToInt64 saturates.
    return truncToInt64(double(llChVoltDiv[iChannel]) / dbChProbe[iChannel]);
}

QString CtrlPanelParam::ChannelLabel(int iChannel) const
{
    if (iChannel < 0 || iChannel >= PARAM_MAX_CHANNELS)
        return QString();
    const char *pSlot = szChLabel[iChannel];
    // A slot may fill all PARAM_LABEL_SIZE bytes without a terminator, so its length is bounded.
    return QString::fromUtf8(pSlot, int(qstrnlen(pSlot, PARAM_LABEL_SIZE)));
}

int CtrlPanelParam::SetChannelLabel(int iChannel, const QString &strLabel)
{
    if (iChannel < 0 || iChannel >= PARAM_MAX_CHANNELS)
        return 0;
    QByteArray baText = strLabel.toUtf8();
    // qstrnlen stops at an embedded NUL, so text after one is dropped.
    int iLength = qstrnlen(baText.constData(), baText.size());
    if (iLength > PARAM_LABEL_SIZE - 1) {
        // Cut before the character that would not fit whole.
        iLength = PARAM_LABEL_SIZE - 1;
        // at(iLength) is the first byte left out; while it is a continuation byte the character
        // straddles the cut, so the cut moves back to that character's lead byte.
        while (iLength > 0 && (quint8(baText.at(iLength)) & 0xC0) == 0x80)
            --iLength;
    }
    char szNew[PARAM_LABEL_SIZE] = {};
    std::memcpy(szNew, baText.constData(), size_t(iLength));
    // Comparing whole zero-padded slots makes an unchanged label return 0.
    if (std::memcmp(szNew, szChLabel[iChannel], PARAM_LABEL_SIZE) == 0)
        return 0;
    std::memcpy(szChLabel[iChannel], szNew, PARAM_LABEL_SIZE);
    return PARAM_CHANGE_LABEL;
}

int CtrlPanelParam::DisplayPaneCount(int iLayout)
{
    static const int kPanes[8] = { 1, 2, 2, 4, 3, 3, 4, 4 };
    // A layout index outside 0..7 counts as one pane, and DisplayLayoutName names it "1x1".
    return iLayout >= 0 && iLayout < 8 ? kPanes[iLayout] : 1;
}

QString CtrlPanelParam::DisplayLayoutName(int iLayout)
{
    static const char *const kNames[8] = { "1x1", "2x1", "1x2", "2x2", "3x1", "1x3", "4x1", "1x4" };
    return QString::fromLatin1(iLayout >= 0 && iLayout < 8 ? kNames[iLayout] : kNames[0]);
}
