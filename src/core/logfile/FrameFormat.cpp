/*
 * Maps each channel type code to how its samples are packed, and works out which channels a run
 * records. One static table holds every code range; rowOf finds the row for a code, and rollLayout
 * and triggeredLayout read their layout from that row. typeCode searches the same table the other
 * way, from bits and channel count, but only among rows marked as written. recordedChannels splits
 * the parameters' channel count into devices, using deviceChannels when no counts are given, and
 * keeps each device's channels that are on.
 */
#include "core/logfile/FrameFormat.h"

#include "core/params/CtrlPanelParam.h"

#include <QVector>

namespace {

// Where the channel byte offset O of a triggered frame comes from.
enum OffsetBy : int
{
    BY_K, // the channel's position among the channels present
    BY_R, // the channel's index on its device
};

// One row covers an inclusive range of type codes that share both layouts; iFrameBytes 0 means the
// codes have no triggered layout, as in the rows for 86 to 93.
struct TYPE_ROW
{
    qint32 iFirstType;
    qint32 iLastType;
    bool fWritten; // the code instruments write for these bits and channels
    ROLL_LAYOUT roll;
    int iFrameBytes; // triggered layout; 0 = none
    int iSamplesPerFrame;
    int iOffsetUnit; // O = unit * k or unit * r
    OffsetBy offsetBy;
    int iByteStep;
    quint32 uMask;
};

// Every type code of packed frames. Codes 56 to 79 carry digital bits beside
// the analog samples; 86 to 93 exist only as roll streams.
const TYPE_ROW typeRows[] = {
    // first, last code, written, roll { bits, channels, frame bits }, triggered F, S, O unit, O by, B, M
    { 50, 50, true, { 8, 1, 8 }, 4, 4, 0, BY_K, 1, 255 },
    { 51, 51, true, { 8, 2, 16 }, 4, 2, 1, BY_K, 2, 255 },
    { 52, 52, true, { 8, 4, 32 }, 4, 1, 1, BY_R, 4, 255 },
    { 53, 53, true, { 12, 1, 12 }, 8, 4, 0, BY_K, 2, 65535 },
    { 54, 54, true, { 12, 2, 24 }, 8, 2, 2, BY_K, 4, 65535 },
    { 55, 55, true, { 12, 4, 48 }, 8, 1, 2, BY_R, 8, 65535 },
    { 56, 59, false, { 8, 1, 24 }, 8, 4, 0, BY_K, 1, 255 },
    { 60, 63, false, { 8, 2, 32 }, 8, 2, 1, BY_K, 2, 255 },
    { 64, 67, false, { 8, 4, 48 }, 8, 1, 1, BY_R, 4, 255 },
    { 68, 71, false, { 12, 1, 28 }, 16, 4, 0, BY_K, 2, 65535 },
    { 72, 75, false, { 12, 2, 40 }, 16, 2, 2, BY_K, 4, 65535 },
    { 76, 79, false, { 12, 4, 64 }, 16, 1, 2, BY_R, 8, 65535 },
    { 86, 86, true, { 8, 3, 24 }, 0, 0, 0, BY_K, 0, 0 },
    { 87, 87, true, { 12, 3, 36 }, 0, 0, 0, BY_K, 0, 0 },
    { 88, 88, true, { 16, 1, 16 }, 0, 0, 0, BY_K, 0, 0 },
    { 89, 89, true, { 16, 2, 32 }, 0, 0, 0, BY_K, 0, 0 },
    { 90, 90, true, { 16, 3, 48 }, 0, 0, 0, BY_K, 0, 0 },
    { 91, 91, true, { 16, 4, 64 }, 0, 0, 0, BY_K, 0, 0 },
    { 92, 92, false, { 8, 3, 24 }, 0, 0, 0, BY_K, 0, 0 },
    { 93, 93, false, { 12, 3, 52 }, 0, 0, 0, BY_K, 0, 0 },
};

// Linear scan that returns the first row whose range holds the code; codes outside every range,
// such as 0 or 80 to 85, give nullptr.
const TYPE_ROW *rowOf(qint32 iType)
{
    for (const TYPE_ROW &row : typeRows) {
        if (iType >= row.iFirstType && iType <= row.iLastType)
            return &row;
    }
    return nullptr;
}

bool isChannelOn(const CtrlPanelParam &param, int iChannel)
{
    // A channel counts as on while its CH_FLAG_OFF bit is clear; recordedChannels only passes
    // indexes below its bounded channel count.
    return (param.ullChFlags[iChannel] & CH_FLAG_OFF) == 0;
}

} // namespace

qint32 FrameFormat::typeCode(int iBits, int iChannels)
{
    // Only written rows are searched, and a range's first code is returned: typeCode(12, 2) gives
    // 54, typeCode(8, 3) gives 86 rather than 92, and typeCode(10, 1) gives 0.
    for (const TYPE_ROW &row : typeRows) {
        if (row.fWritten && row.roll.iBits == iBits && row.roll.iChannels == iChannels)
            return row.iFirstType;
    }
    return 0;
}

bool FrameFormat::isFrameType(qint32 iType)
{
    return rowOf(iType) != nullptr;
}

ROLL_LAYOUT FrameFormat::rollLayout(qint32 iType)
{
    const TYPE_ROW *pRow = rowOf(iType);
    // A default ROLL_LAYOUT has iFrameBits 0, so unknown codes come back invalid.
    return pRow ? pRow->roll : ROLL_LAYOUT();
}

bool FrameFormat::triggeredLayout(qint32 iType, int k, int r, TRIGGERED_LAYOUT *pLayout)
{
    const TYPE_ROW *pRow = rowOf(iType);
    if (!pRow || pRow->iFrameBytes == 0)
        return false;
    pLayout->iFrameBytes = pRow->iFrameBytes;
    pLayout->iSamplesPerFrame = pRow->iSamplesPerFrame;
    // For code 54 at frame position k = 1, O = 2 * 1 = 2. Sample n = 3 then lies at byte (3 / 2) *
    // 8 + (3 % 2) * 4 + 2 = 14.
    pLayout->iChannelOffset = pRow->iOffsetUnit * (pRow->offsetBy == BY_R ? r : k);
    pLayout->iByteStep = pRow->iByteStep;
    pLayout->uMask = pRow->uMask;
    return true;
}

int FrameFormat::sharedFrameBits(const QList<qint32> &lstTypes)
{
    int iFrameBits = 0;
    for (qint32 iType : lstTypes) {
        // Code 0 marks a channel without samples, so it neither sets nor breaks the shared frame
        // size.
        if (iType == 0)
            continue;
        const ROLL_LAYOUT layout = rollLayout(iType);
        // Codes 51 and 86 give 16 and 24 frame bits, so the result is 0; an empty list or a list
        // of zeros also gives 0.
        if (!layout.isValid() || (iFrameBits != 0 && layout.iFrameBits != iFrameBits))
            return 0;
        iFrameBits = layout.iFrameBits;
    }
    return iFrameBits;
}

ROLL_LAYOUT FrameFormat::firstRollLayout(const QList<qint32> &lstTypes)
{
    for (qint32 iType : lstTypes) {
        // Code 0 has no row, so its layout is invalid and it is passed over.
        const ROLL_LAYOUT layout = rollLayout(iType);
        if (layout.isValid())
            return layout;
    }
    return ROLL_LAYOUT();
}

QList<QList<int>> FrameFormat::recordedChannels(
    const CtrlPanelParam &param, const QList<int> &lstDeviceChannels)
{
    QList<QList<int>> lst;
    // Clamped to 0..PARAM_MAX_CHANNELS so a bad count in the parameters cannot index past the flag
    // array.
    const int iCount = qBound(0, int(param.iChannelNum), PARAM_MAX_CHANNELS);
    int iFirst = 0;
    for (int n : lstDeviceChannels) {
        QList<int> lstDevice;
        // With device counts {8, 8} and channels 0, 2 and 9 on, the result is {{0, 2}, {9}}.
        // Numbers run across the stack, and a device keeps at most four channels.
        for (int i = iFirst; i < iFirst + n && i < iCount && lstDevice.size() < MAX_FRAME_CHANNELS; ++i) {
            if (isChannelOn(param, i))
                lstDevice.append(i);
        }
        lst.append(lstDevice);
        // A negative device count advances by 0, so later devices do not start below the ones
        // before them.
        iFirst += qMax(0, n);
    }
    return lst;
}

QList<int> FrameFormat::recordedChannels(const CtrlPanelParam &param)
{
    QList<int> lst;
    for (const QList<int> &lstDevice : recordedChannels(param, deviceChannels(param)))
        lst += lstDevice;
    return lst;
}

QList<int> FrameFormat::deviceChannels(const CtrlPanelParam &param)
{
    const int iCount = qBound(0, int(param.iChannelNum), PARAM_MAX_CHANNELS);
    const int iDevices = int(param.iDeviceNum);
    // 16 channels on 2 devices give {8, 8}; 10 channels on 3 devices, or a device count of 0 or 1,
    // give {10}, a single device.
    if (iDevices <= 1 || iCount % iDevices != 0)
        return { iCount };
    return QVector<int>(iDevices, iCount / iDevices).toList();
}
