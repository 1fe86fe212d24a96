#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QtGlobal>

struct CtrlPanelParam;
struct CHANNEL_CAL;

// One simulated instrument, as a [DeviceN] group of VexHwSim.ini describes it.
struct SIM_DEVICE
{
    int iModel = 554;
    QString strSerial;
    int iChannels = 4;
    QString strRefFrom; // serial whose REF-OUT feeds this REF-IN; empty = no cable
    QString strTrigFrom; // serial whose TRIG-OUT feeds this TRIG-IN; empty = no cable
    int iDetectDelayMs = 0; // from receiving a stack number until the inputs are evaluated
    bool fCorruptCalibration = false; // key 0x1003 answers 0x1027
    qint64 llLogHeaderValue = 0; // key 0x1004
};

// Everything the library reads from the simulation set-up at enumeration.
struct SIM_SETUP
{
    QList<SIM_DEVICE> lstDevices;
    bool fSkipDrainOnStop = false;
    bool fUnpaced = false;
    qint64 llByteBudget = 0; // unpaced only; <= 0 = no limit
};

// Control and reference model of the simulated instrument library.
//
// Configuration is process-wide and read by VexHwCtrl at enumDevices /
// enumDemoDevices. By default it comes from VexHwSim.ini in the application
// directory, or else in $XDG_CONFIG_HOME/VexLogger/ (~/.config/VexLogger/);
// any setter below replaces the file until useIniFile().
//
// Data model: every channel's signal is a pure function of the absolute
// sample index (counted from 0 at each startAcquisition), so every byte a run
// delivers can be recomputed with expectedBytes().
class VexHwSim
{
public:
    enum : int
    {
        MAX_READY_BLOCKS = 256, // device buffer; reaching it stops the device
        DEMO_CHANNELS = 4,
    };

    // --- configuration (tests; the INI file for users) ---
    static void reset(); // nothing connected, paced, real clock, skip-drain off
    static void setDevices(const QList<SIM_DEVICE> &lstDevices);
    static QList<SIM_DEVICE> devices(); // what enumDevices would report now
    static void setSkipDrainOnStop(bool fSkip);
    static void useIniFile(); // forget in-code devices and settings
    // The description file used: beside the executable when present, else the user's.
    static QString iniFilePath(const QString &strAppDir);
    static QList<SIM_DEVICE> readIniFile(const QString &strPath, bool *pfSkipDrain = nullptr);

    // Unpaced: blocks are always ready (up to MAX_READY_BLOCKS per poll) until
    // at least llByteBudget bytes were delivered in whole blocks; then the device
    // reports itself stopped. llByteBudget <= 0 means no limit.
    static void setUnpaced(qint64 llByteBudget);
    static void setPaced();

    // Manual clock for pacing tests: time stands still except through advanceClock.
    static void useManualClock(bool fManual);
    static void advanceClock(qint64 llMicroseconds);

    // The set-up in force for a library in strAppDir, and the simulation clock.
    static SIM_SETUP currentSetup(const QString &strAppDir);
    static qint64 clockMicroseconds();

    // --- reference model (pure functions) ---
    static int samplesPerBlock(qint64 llSampleRate);
    // Type code of a frame of iChannelsInFrame channels (1..4) at iAdcBits; 0 if none.
    static int typeCode(int iAdcBits, int iChannelsInFrame);
    // Channels whose samples a run records: on every device of the stack the
    // channels that are on, at most FrameFormat::MAX_FRAME_CHANNELS, lowest indices first.
    // Others are on but not recorded. The devices' channel counts are given,
    // or taken as equal shares of the parameters' channels.
    static QList<int> recordedChannels(const CtrlPanelParam &param);
    static QList<int> recordedChannels(const CtrlPanelParam &param, const QList<int> &lstDeviceChannels);
    // Raw code as the sample decoder returns it (12-bit samples shifted left by 4).
    static qint32 sampleCode(int iChannel, qint64 llSampleIndex, int iAdcBits);
    // Conversion record of a channel: volts = ((code - a) * c + b) * e.
    static CHANNEL_CAL channelCal(const CtrlPanelParam &param, int iChannel);
    // The physical value the conversion record gives sampleCode (volts, or
    // amperes with a current probe).
    static double sampleVolts(const CtrlPanelParam &param, int iChannel, qint64 llSampleIndex);
    // Bits of one frame (one sample of every recorded channel); 12-bit frames
    // of 1 or 3 channels pair up into whole bytes.
    static int frameBits(const CtrlPanelParam &param);
    // Exactly the bytes the library delivers for these samples of one device.
    // llFirstSample must be even where frames are not whole bytes (12-bit pairs).
    // iFirstChannel: the stack number of the device's first channel, for the
    // log of one instrument of a stack, whose parameters count its channels
    // from 0.
    static QByteArray expectedBytes(
        const CtrlPanelParam &param, qint64 llFirstSample, qint64 llSampleCount, int iFirstChannel = 0);

    // CPU time spent producing simulated samples since the process started,
    // on whichever thread, and the calling thread's CPU clock (0 where none).
    static qint64 producerCpuNanoseconds();
    static void addProducerCpu(qint64 llNanoseconds);
    static qint64 threadCpuNanoseconds();
};
