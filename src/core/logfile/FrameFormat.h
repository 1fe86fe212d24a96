#pragma once

#include <QList>
#include <QtGlobal>

struct CtrlPanelParam;

// Continuous (roll) stream of a type code: bit-packed frames that hold one
// sample of every channel present. A frame that is not a whole number of
// bytes pairs with the next one.
struct ROLL_LAYOUT
{
    int iBits = 0; // bits of a sample: 8, 12 or 16
    int iChannels = 0; // channels a frame holds
    int iFrameBits = 0; // bits of a frame, digital bits included; 0 = no roll layout

    bool isValid() const { return iFrameBits > 0; }
};

// Triggered record of a type code: frames of whole bytes, sample n of a
// channel at byte (n / S) * F + (n % S) * B + O.
struct TRIGGERED_LAYOUT
{
    int iFrameBytes = 4; // F
    int iSamplesPerFrame = 4; // S
    int iChannelOffset = 0; // O
    int iByteStep = 1; // B
    quint32 uMask = 255; // M; above 255 a sample is a 16-bit word

    int sampleBytes() const { return uMask > 255 ? 2 : 1; }
};

// The sample format of blocks and logs: what each channel type code says
// about how its samples are packed, and which channels a frame holds.
class FrameFormat
{
public:
    static constexpr int MAX_FRAME_CHANNELS = 4; // channels one frame can hold

    // Type code an instrument writes for roll frames of iChannels (1 to 4)
    // channels at iBits (8, 12, 16); 0 when there is none.
    static qint32 typeCode(int iBits, int iChannels);

    // Codes read as packed frames, roll or triggered (50 to 79 and 86 to 93).
    static bool isFrameType(qint32 iType);
    // Layout of a code in a roll stream; invalid when it has none.
    static ROLL_LAYOUT rollLayout(qint32 iType);
    // Layout of a code in a triggered record for the channel's frame position
    // k and device channel r; false when it has none.
    static bool triggeredLayout(qint32 iType, int k, int r, TRIGGERED_LAYOUT *pLayout);

    // Bits of the roll frame that every channel of a buffer (type code above
    // 0) shares; 0 when a code has no roll layout or the frames differ.
    static int sharedFrameBits(const QList<qint32> &lstTypes);
    // Roll layout of the first channel that has one; invalid when none has.
    static ROLL_LAYOUT firstRollLayout(const QList<qint32> &lstTypes);

    // Channels whose samples a run records: on every device of the stack the
    // channels that are on, at most MAX_FRAME_CHANNELS, lowest first, numbered
    // across the stack. The devices' channel counts are given, or taken from
    // the parameters (deviceChannels).
    static QList<QList<int>> recordedChannels(
        const CtrlPanelParam &param, const QList<int> &lstDeviceChannels);
    static QList<int> recordedChannels(const CtrlPanelParam &param);
    // Channel counts of the devices the parameters describe, as far as they
    // tell: equal shares when the channels divide evenly, else one device.
    static QList<int> deviceChannels(const CtrlPanelParam &param);
};
