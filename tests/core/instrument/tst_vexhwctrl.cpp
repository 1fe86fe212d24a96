/*
 * Checks VexHwCtrl against the simulated instrument VexHwSim. It covers device listing from an ini
 * file or an injected device list, capability tables, how roll-mode blocks are packed, conversion
 * records, block buffering and stopping, and stack status records. Before each test, init resets
 * the simulator and selects its manual clock, so blocks appear only when a test calls
 * advanceClock, which counts microseconds. A test opens devices, applies a CONFIG_LOG filled by
 * prepare, starts acquisition, reads the ready count from pollStatus, then takes blocks with
 * fetchBlock. Decoded codes are compared with VexHwSim::sampleCode and raw bytes with
 * VexHwSim::expectedBytes.
 */
#include "core/instrument/VexHwCtrl.h"
#include "core/instrument/VexHwSim.h"
#include "core/logfile/LogFormat.h"
#include "core/logfile/WAVE_DATA.h"
#include "core/params/CtrlPanelParam.h"
#include "core/pipeline/InstrumentStream.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <QtEndian>
#include <QtTest>

#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

namespace {

// Roll-mode frame layouts by type code, written out independently of the library.
struct RollRow
{
    // Width of one sample code in bits.
    int iBits;
    // Bits in one frame, which holds one code for every recorded channel of a device, for example
    // 12 bits times 3 channels gives 36.
    int iFrameBits;
};

// An unknown type code, including 0 for a channel that is not recorded, gives {0, 0}, and
// decodeRoll treats that as nothing to decode.
RollRow rollRow(int iType)
{
    switch (iType) {
    case 50:
        return { 8, 8 };
    case 51:
        return { 8, 16 };
    case 86:
        return { 8, 24 };
    case 52:
        return { 8, 32 };
    case 53:
        return { 12, 12 };
    case 54:
        return { 12, 24 };
    case 87:
        return { 12, 36 };
    case 55:
        return { 12, 48 };
    case 88:
        return { 16, 16 };
    case 89:
        return { 16, 32 };
    case 90:
        return { 16, 48 };
    case 91:
        return { 16, 64 };
    default:
        return { 0, 0 };
    }
}

// Decodes one channel of a roll-mode block the way a reader of log files does:
// the channel's frame position counts the lower channels that have a type
// code, frames that end mid-byte pair up, and each code is read from a
// little-endian 32-bit word.
QVector<qint32> decodeRoll(const WAVE_DATA &w, int iChannel)
{
    // QList::value returns 0 for a channel past the list, so an out-of-range channel decodes to an
    // empty vector.
    const int iType = w.listChannelType.value(iChannel);
    const RollRow row = rollRow(iType);
    // The check on iChannelsPerDevice also keeps the division below from dividing by zero.
    if (row.iBits == 0 || w.iChannelsPerDevice <= 0)
        return {};
    // Each device's buffer holds its own recorded channels.
    const int d = iChannel / w.iChannelsPerDevice;
    // k is the channel's slot in the frame: with channels 1, 4 and 6 recorded and four per device,
    // channel 6 lies on device 1 and only channel 4 precedes it, so k is 1.
    int k = 0;
    for (int c = d * w.iChannelsPerDevice; c < iChannel; ++c)
        k += w.listChannelType[c] > 0 ? 1 : 0;
    QByteArray data(reinterpret_cast<const char *>(w.listDataPtr[d]), int(w.listDataLen[d]));
    // Counted before the padding is added, so the padding never adds a frame; for example, 15
    // bytes of 12-bit frames give 120 / 12 = 10 frames.
    const qint64 llCount = data.size() * 8LL / row.iFrameBits;
    data.append(QByteArray(4, '\0')); // the last word may reach past the data

    const int p = row.iBits * k;
    // Frames of 12 or 36 bits end mid-byte, so they are read in pairs that fill whole bytes. For
    // 36-bit frames with k = 2, p is 24: frame 0 starts at byte 3 with shift 0, and frame 1 at bit
    // 60, so byte 7 with shift 4.
    const int iFrames = row.iFrameBits % 8 == 0 ? 1 : 2;
    const int o[2] = { p / 8, (p + row.iFrameBits) / 8 };
    const int s[2] = { p % 8, (p + row.iFrameBits) % 8 };
    // g is the number of bytes in one group of iFrames frames; for the 36-bit pair that is 72 / 8
    // = 9.
    const int g = row.iFrameBits * iFrames / 8;
    // 12-bit codes are returned shifted up four bits, the scale on which they are compared with
    // VexHwSim::sampleCode.
    const int iShift = row.iBits == 12 ? 4 : 0;
    const quint32 uMask = (1u << row.iBits) - 1;
    QVector<qint32> codes;
    for (qint64 i = 0; i < llCount; ++i) {
        const qint64 q = i / iFrames;
        const int j = int(i % iFrames);
        // A 32-bit read covers a code of up to 16 bits at a shift of up to 7, and the four padding
        // bytes keep the read of the last frame inside the array.
        const quint32 uWord = qFromLittleEndian<quint32>(data.constData() + q * g + o[j]);
        codes.append(qint32(((uWord >> s[j]) & uMask) << iShift));
    }
    return codes;
}

// Fields other than model, serial and channel count keep their defaults, so the device has no REF
// or TRIG source and no detection delay.
SIM_DEVICE simDevice(int iModel, const QString &strSerial, int iChannels = 4)
{
    SIM_DEVICE d;
    d.iModel = iModel;
    d.strSerial = strSerial;
    d.iChannels = iChannels;
    return d;
}

// Parameters as the program prepares them: tables from the library, every
// channel off except lstOn.
void prepare(VexHwCtrl &hw, CONFIG_LOG &config, int iBits, const QList<int> &lstOn, qint64 llRate)
{
    // The acquisition-mode and scale tables come from the opened device, so applyParam is given
    // choices it offers.
    config.lstAcqMode = hw.acqModeTable(0);
    config.lstVoltDiv = hw.voltDivTable(0);
    config.SetChannelCount(hw.deviceCount(), hw.channelCount());
    config.SetRollMode(true);
    // Every channel is switched off first, so lstOn alone decides what is on, even when the same
    // config is prepared again.
    for (int c = 0; c < PARAM_MAX_CHANNELS; ++c)
        config.ullChFlags[c] |= CH_FLAG_OFF;
    for (int c : lstOn)
        config.ullChFlags[c] &= ~CH_FLAG_OFF;
    config.iAdcBits = iBits;
    config.llSampleRate = llRate;
}

// Keeps only the count of ready blocks and drops flag bits such as HW_STATUS_STOPPED.
quint32 readyBlocks(quint32 uStatus)
{
    return uStatus & HW_STATUS_BLOCKS_MASK;
}

} // namespace

class tst_VexHwCtrl : public QObject
{
    Q_OBJECT

private:
    // VexHwCtrl is given a folder path with a trailing slash.
    QString appDir() const { return QCoreApplication::applicationDirPath() + QLatin1Char('/'); }

private slots:
    // QtTest calls this before each test function, so no test sees devices, clock time or blocks
    // left by another.
    void init()
    {
        VexHwSim::reset();
        VexHwSim::useManualClock(true);
    }
    // Leaves the simulator in its default state after the last test.
    void cleanupTestCase() { VexHwSim::reset(); }

    void demoDeviceWhenNothingConnected()
    {
        VexHwCtrl hw(appDir());
        QVERIFY(hw.enumDevices().isEmpty());
        const QList<DEV_INFO> demo = hw.enumDemoDevices();
        QCOMPARE(demo.size(), 1);
        QCOMPARE(demo[0].strSerial, QStringLiteral("Demo 1"));

        // openDevices returns non-zero on success and 0 on failure.
        QVERIFY(hw.openDevices({ QStringLiteral("Demo 1") }, nullptr) != 0);
        QCOMPARE(hw.deviceCount(), 1);
        QCOMPARE(hw.channelCount(), 4);
        qint64 llValue = 0;
        QVERIFY(hw.getDeviceValue(0, HW_KEY_MEMORY_SIZE, &llValue) > 0);
        // getDeviceValue also returns the value it stores through the pointer, so the two must
        // match.
        QCOMPARE(llValue, hw.getDeviceValue(0, HW_KEY_MEMORY_SIZE, &llValue));
        llValue = 0;
        hw.getDeviceValue(0, HW_KEY_CALIBRATION, &llValue);
        QVERIFY(llValue != HW_CALIBRATION_CORRUPTED);

        // A serial nobody reported cannot be opened, and closing twice is harmless.
        QCOMPARE(hw.openDevices({ QStringLiteral("NOPE-1") }, nullptr), 0);
        // An empty serial list also fails to open.
        QCOMPARE(hw.openDevices({}, nullptr), 0);
        hw.closeDevices();
        hw.closeDevices();
        QCOMPARE(hw.deviceCount(), 0);
    }

    void iniFileDescribesDevices()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QFile ini(dir.filePath(QStringLiteral("VexHwSim.ini")));
        QVERIFY(ini.open(QIODevice::WriteOnly | QIODevice::Text));
        ini.write("[Library]\nSkipDrainOnStop=true\n"
                  "[Device10]\nModel=504\nSerial=C-10\nChannels=2\n"
                  "[Device2]\nModel=550\nSerial=B-2\nRefFrom=A-1\nTrigFrom=A-1\nDetectDelayMs=250\n"
                  "CorruptCalibration=true\nLogHeaderValue=77\n"
                  "[Device1]\nModel=554\nSerial=A-1\n"
                  "[Device3]\nModel=552\nSerial=A-1\n" // same serial again: ignored
                  "[Other]\nModel=1\nSerial=X\n");
        ini.close();

        VexHwSim::useIniFile();
        VexHwCtrl hw(dir.path() + QLatin1Char('/'));
        const QList<DEV_INFO> lst = hw.enumDevices();
        // Only three devices remain: the Device3 section repeats serial A-1, and the Other section
        // is not a device. The order is not the file's, and a plain text sort of section names
        // would put Device10 before Device2.
        QCOMPARE(lst.size(), 3);
        QCOMPARE(lst[0].strSerial, QStringLiteral("A-1"));
        QCOMPARE(lst[1].strSerial, QStringLiteral("B-2"));
        QCOMPARE(lst[2].strSerial, QStringLiteral("C-10"));
        QCOMPARE(lst[2].iModel, 504);
        QVERIFY(hw.skipDrainOnStop());

        // Opened in the order asked for; device indexes follow that order.
        QVERIFY(hw.openDevices({ QStringLiteral("C-10"), QStringLiteral("B-2") }, nullptr));
        QCOMPARE(hw.deviceCount(), 2);
        // 2 channels from C-10 and 4, the default, from B-2.
        QCOMPARE(hw.channelCount(), 6);
        qint64 llValue = 0;
        // Index 1 is B-2, the second serial asked for, which carries LogHeaderValue 77 and the
        // corrupted calibration.
        QCOMPARE(hw.getDeviceValue(1, HW_KEY_LOG_HEADER, &llValue), 77);
        QCOMPARE(hw.getDeviceValue(1, HW_KEY_CALIBRATION, &llValue), qint64(HW_CALIBRATION_CORRUPTED));
        QVERIFY(hw.getDeviceValue(0, HW_KEY_CALIBRATION, &llValue) != HW_CALIBRATION_CORRUPTED);
        llValue = 5;
        QCOMPARE(hw.getDeviceValue(2, HW_KEY_LOG_HEADER, &llValue), 0);
        QCOMPARE(llValue, 5); // out of range: left alone

        // Without the file beside the executable, the user's configuration folder is read.
        QTemporaryDir config;
        QVERIFY(config.isValid());
        QVERIFY(QDir(config.path()).mkpath(QStringLiteral("VexLogger")));
        QVERIFY(ini.copy(config.filePath(QStringLiteral("VexLogger/VexHwSim.ini"))));
        QVERIFY(QFile::remove(ini.fileName()));
        // Saved so the variable can be restored, since the simulator then looks under this folder
        // for VexLogger/VexHwSim.ini.
        const QByteArray oldConfig = qgetenv("XDG_CONFIG_HOME");
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
        // enumDevices reads the file again on each call, so moving it takes effect at once.
        QCOMPARE(hw.enumDevices().size(), 3);

        // Without either file nothing is connected.
        QVERIFY(QFile::remove(config.filePath(QStringLiteral("VexLogger/VexHwSim.ini"))));
        QVERIFY(hw.enumDevices().isEmpty());
        // With no file found, the SkipDrainOnStop setting falls back to false.
        QVERIFY(!hw.skipDrainOnStop());
        if (oldConfig.isNull())
            qunsetenv("XDG_CONFIG_HOME");
        else
            qputenv("XDG_CONFIG_HOME", oldConfig);
    }

    void shippedExampleIsValid()
    {
        bool fSkip = true;
        const QList<SIM_DEVICE> lst
            = VexHwSim::readIniFile(QStringLiteral(VEX_TEST_DATA_DIR "/../../examples/VexHwSim.ini"), &fSkip);
        QCOMPARE(lst.size(), 3);
        QVERIFY(!fSkip);
        // A chain: the head has no inputs, every other device is fed by the one before it.
        QVERIFY(lst[0].strRefFrom.isEmpty() && lst[0].strTrigFrom.isEmpty());
        for (int i = 1; i < lst.size(); ++i) {
            QCOMPARE(lst[i].strRefFrom, lst[i - 1].strSerial);
            QCOMPARE(lst[i].strTrigFrom, lst[i - 1].strSerial);
            QVERIFY(VexHwCtrl::isStackableModel(lst[i].iModel));
        }
    }

    void capabilityTables()
    {
        VexHwCtrl hw(appDir());
        const QList<QList<qint64>> tables
            = { hw.voltDivTable(0), hw.timebaseTable(0), hw.recordLengthTable(0) };
        for (const QList<qint64> &t : tables) {
            QVERIFY(t.size() >= 9);
            for (int i = 1; i < t.size(); ++i) {
                // 1-2-5: each step is x2, x2.5 or x2.
                const double dbRatio = double(t[i]) / double(t[i - 1]);
                // The exact comparison holds because IEEE division is correctly rounded and 2.0
                // and 2.5 are exact doubles, for example 50000 / 20000.
                QVERIFY2(dbRatio == 2.0 || dbRatio == 2.5, qPrintable(QString::number(t[i])));
            }
        }
        // The default channel scale (1 V/div at 10x) must be a scale choice.
        QVERIFY(hw.voltDivTable(0).contains(100000));

        const QList<qint64> limits = hw.offsetLimitTable(0);
        // Four values per scale choice: the scale, a positive limit, the matching negative limit,
        // and a fourth value not checked here.
        QCOMPARE(limits.size(), 4 * hw.voltDivTable(0).size());
        for (int i = 0; i < limits.size(); i += 4) {
            QCOMPARE(limits[i], hw.voltDivTable(0)[i / 4]);
            QVERIFY(limits[i + 1] > 0 && limits[i + 2] == -limits[i + 1]);
        }

        QSet<int> bits;
        for (const ACQ_MODE &m : hw.acqModeTable(0)) {
            bits.insert(m.iBits);
            QVERIFY(m.llMaxRate > 0 && m.sMaxChannels >= 1);
        }
        // The acquisition modes together offer exactly the three widths that decodeRoll can read.
        QCOMPARE(bits, (QSet<int> { 8, 12, 16 }));
    }

    void modelNames()
    {
        QSet<QString> names;
        for (int iModel : { 554, 550, 551, 552, 504, 500, 503, 502 })
            names.insert(VexHwCtrl::modelName(iModel));
        // Eight models give eight distinct, non-empty names.
        QCOMPARE(names.size(), 8);
        QVERIFY(!names.contains(QString()));
        for (int iModel : { 500, 504, 550, 553, 554 })
            QVERIFY(VexHwCtrl::isStackableModel(iModel));
        for (int iModel : { 502, 503, 551, 552, 0 })
            QVERIFY(!VexHwCtrl::isStackableModel(iModel));
    }

    void recordedChannels_data()
    {
        QTest::addColumn<int>("channels");
        QTest::addColumn<QList<int>>("on");
        QTest::addColumn<QList<int>>("recorded");
        QTest::newRow("none") << 4 << QList<int>() << QList<int>();
        QTest::newRow("gaps") << 4 << QList<int> { 1, 3 } << QList<int> { 1, 3 };
        // Each device of a stack records up to four of its own channels.
        QTest::newRow("stack of two, six on")
            << 8 << QList<int> { 0, 2, 3, 4, 6, 7 } << QList<int> { 0, 2, 3, 4, 6, 7 };
        // Channel 5 is on, but with four channels it does not exist and is not recorded.
        QTest::newRow("beyond the channel count") << 4 << QList<int> { 2, 5 } << QList<int> { 2 };
    }

    void recordedChannels()
    {
        QFETCH(int, channels);
        QFETCH(QList<int>, on);
        QFETCH(QList<int>, recorded);
        CtrlPanelParam param;
        param.SetChannelCount(channels / 4, channels);
        for (int c = 0; c < PARAM_MAX_CHANNELS; ++c)
            param.ullChFlags[c] |= CH_FLAG_OFF;
        for (int c : on)
            param.ullChFlags[c] &= ~CH_FLAG_OFF;
        QCOMPARE(VexHwSim::recordedChannels(param), recorded);
    }

    void blockPacking_data()
    {
        QTest::addColumn<int>("bits");
        QTest::addColumn<int>("devices");
        QTest::addColumn<QList<int>>("on");
        QTest::addColumn<int>("type");
        QTest::addColumn<qint64>("rate");

        const int aTypes[3][4] = { { 50, 51, 86, 52 }, { 53, 54, 87, 55 }, { 88, 89, 90, 91 } };
        const int aBits[3] = { 8, 12, 16 };
        for (int b = 0; b < 3; ++b) {
            for (int n = 1; n <= 4; ++n) {
                QList<int> on;
                for (int c = 0; c < n; ++c)
                    on.append(4 - n + c); // highest channels, so frame positions differ from indices
                QTest::addRow("%d bits, %d channels", aBits[b], n)
                    << aBits[b] << 1 << on << aTypes[b][n - 1] << qint64(1000000);
            }
        }
        // At 25 S/s a 12-bit single-channel block still has an even sample count, which
        // blockPacking checks.
        QTest::newRow("12 bits, odd block at a low rate") << 12 << 1 << QList<int> { 2 } << 53 << qint64(25);
        // Stacks: one buffer per device, each in the frame type of its own
        // recorded channels (the type column is not used).
        QTest::newRow("stack, 3 across two devices")
            << 12 << 2 << QList<int> { 1, 4, 6 } << 0 << qint64(500000);
        QTest::newRow("stack, 6 on: all kept")
            << 16 << 2 << QList<int> { 0, 3, 4, 5, 6, 7 } << 0 << qint64(100000);
        QTest::newRow("stack of three, gaps, 8 bits")
            << 8 << 3 << QList<int> { 0, 5, 6, 11 } << 0 << qint64(200000);
    }

    // Every sample of every recorded channel decodes to the generator's value,
    // and the bytes equal the reference model's.
    void blockPacking()
    {
        QFETCH(int, bits);
        QFETCH(int, devices);
        QFETCH(QList<int>, on);
        QFETCH(int, type);
        QFETCH(qint64, rate);

        QList<SIM_DEVICE> lst;
        QStringList serials;
        for (int d = 0; d < devices; ++d) {
            lst.append(simDevice(554, QStringLiteral("S%1").arg(d)));
            serials.append(lst.last().strSerial);
        }
        VexHwSim::setDevices(lst);
        VexHwCtrl hw(appDir());
        // Enumeration comes first because openDevices accepts only serials that have been
        // reported.
        hw.enumDevices();
        QVERIFY(hw.openDevices(serials, nullptr));
        CONFIG_LOG config;
        prepare(hw, config, bits, on, rate);
        QVERIFY(hw.applyParam(&config));
        QVERIFY(hw.startAcquisition(0));

        const QList<int> recorded = VexHwSim::recordedChannels(config);
        QCOMPARE(recorded, on);
        const qint64 llSamples = VexHwSim::samplesPerBlock(rate);
        // An even count means 12- and 36-bit frames always come in whole pairs, so each block ends
        // on a byte boundary.
        QCOMPARE(llSamples % 2, 0);
        // One block lasts llSamples * 1000000 / rate microseconds; the extra microsecond moves
        // past the end of the second block.
        VexHwSim::advanceClock(2 * llSamples * 1000000 / rate + 1);
        QCOMPARE(readyBlocks(hw.pollStatus()), 2u);

        for (int iBlock = 0; iBlock < 2; ++iBlock) {
            const WAVE_DATA *pw = hw.fetchBlock(1);
            QVERIFY(pw);
            QCOMPARE(pw->uFlags, quint32(WAVE_FLAG_ROLL));
            QCOMPARE(pw->iSampleRate, rate);
            QCOMPARE(pw->listDataPtr.size(), devices);
            QCOMPARE(pw->listDataLen.size(), devices);
            QCOMPARE(pw->iChannelsPerDevice, 4);
            QCOMPARE(pw->listChannelType.size(), hw.channelCount());
            QCOMPARE(pw->listChannelCal.size(), hw.channelCount());
            const qint64 llFirst = iBlock * llSamples;
            for (int d = 0; d < devices; ++d) {
                int n = 0;
                for (int c : recorded)
                    n += c / 4 == d ? 1 : 0;
                // A single device uses the type from the data row. In a stack, each device's type
                // follows its own recorded count, for example 12 bits with one channel on device 0
                // of the first stack row.
                const int iType = devices == 1 ? type : VexHwSim::typeCode(bits, n);
                for (int c = 4 * d; c < 4 * d + 4; ++c)
                    QCOMPARE(pw->listChannelType[c], recorded.contains(c) ? iType : 0);
                // Device d's bytes are those of its own log's parameters.
                const QByteArray expected
                    = VexHwSim::expectedBytes(instrumentConfig(config, 4 * d, 4), llFirst, llSamples, 4 * d);
                QCOMPARE(pw->listDataLen[d], qint64(expected.size()));
                QCOMPARE(QByteArray(reinterpret_cast<const char *>(pw->listDataPtr[d]), expected.size()),
                    expected);
            }

            for (int c : recorded) {
                const QVector<qint32> codes = decodeRoll(*pw, c);
                // Each block of each recorded channel holds exactly llSamples codes.
                QCOMPARE(codes.size(), int(llSamples));
                for (int i = 0; i < codes.size(); ++i) {
                    // Samples are numbered from llFirst, so the second block must continue where
                    // the first ended.
                    if (codes[i] != VexHwSim::sampleCode(c, llFirst + i, bits))
                        QFAIL(qPrintable(QStringLiteral("channel %1 sample %2").arg(c).arg(llFirst + i)));
                }
            }
        }
    }

    void conversionRecords_data()
    {
        QTest::addColumn<int>("bits");
        QTest::addColumn<int>("probeType");
        QTest::addColumn<double>("probe");
        QTest::addColumn<qint64>("scaleChoice"); // uV/div at probe 1
        QTest::addColumn<double>("offsetDiv");
        QTest::addColumn<int>("codesPerDiv10"); // ten times the codes of one division

        // For 8 bits, ten divisions span 256 codes and one division is 25.6. For 12 and 16 bits
        // the span is 65536, because 12-bit codes sit on the 16-bit scale.
        QTest::newRow("8 bits, 10x, 100 mV, +1 div") << 8 << 0 << 10.0 << qint64(100000) << 1.0 << 256;
        QTest::newRow("12 bits, 1x, 2 mV, -2.5 div") << 12 << 0 << 1.0 << qint64(2000) << -2.5 << 65536;
        QTest::newRow("16 bits, 100x, 5 V, 0 div") << 16 << 0 << 100.0 << qint64(5000000) << 0.0 << 65536;
        QTest::newRow("current probe 100 mV/A") << 16 << 1 << 10.0 << qint64(50000) << 0.5 << 65536;
    }

    // Mid scale reads minus the offset; one division up reads one scale more.
    void conversionRecords()
    {
        QFETCH(int, bits);
        QFETCH(int, probeType);
        QFETCH(double, probe);
        QFETCH(qint64, scaleChoice);
        QFETCH(double, offsetDiv);
        QFETCH(int, codesPerDiv10);

        CtrlPanelParam param;
        param.SetChannelCount(1, 4);
        param.iAdcBits = bits;
        const int c = 2;
        param.iChProbeType[c] = probeType;
        param.dbChProbe[c] = probe;
        // The channel scale includes the probe: 100000 uV times 10 gives 1000000 uV, which is 1
        // V/div.
        param.llChVoltDiv[c] = qint64(scaleChoice * probe);
        param.dbChOffset[c] = offsetDiv;
        const CHANNEL_CAL cal = VexHwSim::channelCal(param, c);
        // The CHANNEL_CAL record turns a code into volts as ((code - a) * c + b) * e.
        auto volts = [&](double dbCode) { return ((dbCode - cal.a) * cal.c + cal.b) * cal.e; };

        const double dbScale = scaleChoice * 1e-6 * probe;
        // Worked for the first row: the scale is 1 V, the mid code is 128 and reads -1 V for a +1
        // div offset, and 153.6 reads 0 V.
        const double dbMid = codesPerDiv10 / 2.0;
        const double dbOneDiv = codesPerDiv10 / 10.0;
        // The tolerance is relative to the scale but never smaller than 1e-9.
        QVERIFY(qAbs(volts(dbMid) - (-offsetDiv * dbScale)) < 1e-9 * qMax(1.0, dbScale));
        QVERIFY(qAbs(volts(dbMid + dbOneDiv) - (1.0 - offsetDiv) * dbScale) < 1e-9 * qMax(1.0, dbScale));

        // sampleVolts is the record applied to the generated code.
        for (qint64 i : { 0LL, 777LL, 123456789LL })
            QCOMPARE(VexHwSim::sampleVolts(param, c, i), volts(VexHwSim::sampleCode(c, i, bits)));
    }

    void reproducibleFromSampleIndex()
    {
        VexHwCtrl hw(appDir());
        QVERIFY(hw.openDevices({ QStringLiteral("Demo 1") }, nullptr));
        CONFIG_LOG config;
        prepare(hw, config, 12, { 0, 1, 3 }, 100000);
        QVERIFY(hw.applyParam(&config));
        const qint64 llSamples = VexHwSim::samplesPerBlock(100000);

        QByteArray runs[2];
        for (QByteArray &run : runs) {
            // Each start counts samples from 0 again.
            QVERIFY(hw.startAcquisition(0));
            // At 100 kS/s one sample lasts 10 us, so this reaches just past the end of three
            // blocks.
            VexHwSim::advanceClock(3 * llSamples * 10 + 1);
            QCOMPARE(readyBlocks(hw.pollStatus()), 3u);
            for (int i = 0; i < 3; ++i) {
                const WAVE_DATA *pw = hw.fetchBlock(1);
                QVERIFY(pw);
                run.append(reinterpret_cast<const char *>(pw->listDataPtr[0]), int(pw->listDataLen[0]));
            }
            hw.stopAcquisition();
        }
        QCOMPARE(runs[0], runs[1]);
        // Both runs equal the stream generated from sample 0, so a restart does not continue the
        // earlier count.
        QCOMPARE(runs[0], VexHwSim::expectedBytes(config, 0, 3 * llSamples));
        // Samples tell their positions apart: no stretch repeats a block later.
        QVERIFY(VexHwSim::expectedBytes(config, 0, llSamples)
            != VexHwSim::expectedBytes(config, 2000, llSamples));
    }

    // The device buffer holds 256 blocks; one more and the device stops
    // instead of overwriting, and every block it holds is still delivered.
    void deviceStopsWhenHostFallsBehind()
    {
        VexHwCtrl hw(appDir());
        QVERIFY(hw.openDevices({ QStringLiteral("Demo 1") }, nullptr));
        CONFIG_LOG config;
        prepare(hw, config, 8, { 0 }, 1000000);
        QVERIFY(hw.applyParam(&config));
        QVERIFY(hw.startAcquisition(0));
        const qint64 llSamples = VexHwSim::samplesPerBlock(1000000);
        const qint64 llBlockUs = llSamples; // at 1 MS/s one sample lasts 1 us

        QCOMPARE(hw.pollStatus(), 0u);
        QVERIFY(!hw.fetchBlock(1));
        VexHwSim::advanceClock(llBlockUs);
        // Before the buffer fills, the status is the bare count with no flag bits.
        QCOMPARE(hw.pollStatus(), 1u);
        VexHwSim::advanceClock(254 * llBlockUs);
        QCOMPARE(hw.pollStatus(), 255u);
        VexHwSim::advanceClock(llBlockUs);
        // The 256th block fills the buffer, and the device stops at that moment.
        QCOMPARE(hw.pollStatus(), 256u | HW_STATUS_STOPPED);
        VexHwSim::advanceClock(100 * llBlockUs);
        // Once stopped, later clock time adds no block and changes no flag.
        QCOMPARE(hw.pollStatus(), 256u | HW_STATUS_STOPPED);

        for (int i = 0; i < 256; ++i) {
            const WAVE_DATA *pw = hw.fetchBlock(1);
            QVERIFY(pw);
            // The last block still holds samples from 255 * llSamples on, so nothing was
            // overwritten.
            if (i == 255) {
                const QByteArray expected = VexHwSim::expectedBytes(config, i * llSamples, llSamples);
                QCOMPARE(QByteArray(reinterpret_cast<const char *>(pw->listDataPtr[0]), expected.size()),
                    expected);
            }
        }
        QVERIFY(!hw.fetchBlock(1));
        // The stop flag stays set after the buffer is drained, with a count of 0.
        QCOMPARE(hw.pollStatus(), quint32(HW_STATUS_STOPPED));
    }

    void hostStopLeavesReadyBlocksToDrain()
    {
        VexHwCtrl hw(appDir());
        QVERIFY(hw.openDevices({ QStringLiteral("Demo 1") }, nullptr));
        CONFIG_LOG config;
        prepare(hw, config, 16, { 0, 1 }, 10);
        QVERIFY(hw.applyParam(&config));
        QVERIFY(hw.startAcquisition(0));
        QCOMPARE(VexHwSim::samplesPerBlock(10), 10); // one block a second at 10 S/s

        // 5.5 seconds gives five whole blocks; the half-finished sixth is not counted.
        VexHwSim::advanceClock(5 * 1000000 + 500000);
        QCOMPARE(hw.pollStatus(), 5u);
        hw.stopAcquisition();
        VexHwSim::advanceClock(10 * 1000000);
        QCOMPARE(hw.pollStatus(), 5u); // no bit 17: the host stopped it
        for (int i = 0; i < 5; ++i)
            QVERIFY(hw.fetchBlock(1));
        // Once drained, a host-stopped device reports plain 0.
        QCOMPARE(hw.pollStatus(), 0u);
        QVERIFY(!hw.fetchBlock(1));
    }

    void unpacedByteBudget()
    {
        VexHwCtrl hw(appDir());
        QVERIFY(hw.openDevices({ QStringLiteral("Demo 1") }, nullptr));
        CONFIG_LOG config;
        prepare(hw, config, 8, { 0, 1, 2, 3 }, 1000000);
        QVERIFY(hw.applyParam(&config));
        // 8 bits times four channels is one byte per channel per sample, so four bytes per sample.
        const qint64 llBlockBytes = VexHwSim::samplesPerBlock(1000000) * 4;

        // Whole blocks until the budget is reached, then the device stops.
        VexHwSim::setUnpaced(2 * llBlockBytes + 1);
        // With pacing off, blocks are ready at once without advancing the clock. A budget one byte
        // over two blocks yields a third block, because a block is still made while the budget has
        // not been reached.
        QVERIFY(hw.startAcquisition(0));
        QCOMPARE(hw.pollStatus(), 3u);
        for (int i = 0; i < 3; ++i)
            QVERIFY(hw.fetchBlock(1));
        QCOMPARE(hw.pollStatus(), quint32(HW_STATUS_STOPPED));
        QVERIFY(!hw.fetchBlock(1));

        // Without a budget the device always has a full buffer ready and never stops.
        VexHwSim::setUnpaced(0);
        QVERIFY(hw.startAcquisition(0));
        // 600 fetches outrun the 256-block buffer, yet the count stays at 256.
        for (int i = 0; i < 600; ++i) {
            QCOMPARE(hw.pollStatus(), 256u);
            QVERIFY(hw.fetchBlock(1));
        }
    }

    void rejectsBadSettings()
    {
        VexHwCtrl hw(appDir());
        CONFIG_LOG config;
        QVERIFY(!hw.applyParam(&config)); // nothing open
        QVERIFY(!hw.startAcquisition(0));
        QVERIFY(hw.openDevices({ QStringLiteral("Demo 1") }, nullptr));
        QVERIFY(!hw.applyParam(nullptr));
        prepare(hw, config, 10, { 0 }, 1000);
        // 10 bits matches no acquisition mode, since only 8, 12 and 16 exist.
        QVERIFY(!hw.applyParam(&config));
        prepare(hw, config, 8, { 0 }, 0);
        // A sample rate of 0 is rejected as well.
        QVERIFY(!hw.applyParam(&config));
        QVERIFY(!hw.startAcquisition(0)); // nothing applied since opening
    }

    // Real clock, a reader on its own thread: blocks arrive in real time,
    // each one once, in order.
    void readerThreadReceivesContiguousBlocks()
    {
        VexHwSim::useManualClock(false);
        VexHwCtrl hw(appDir());
        QVERIFY(hw.openDevices({ QStringLiteral("Demo 1") }, nullptr));
        CONFIG_LOG config;
        prepare(hw, config, 12, { 0, 2 }, 1000000);
        QVERIFY(hw.applyParam(&config));
        QVERIFY(hw.startAcquisition(0));

        std::atomic<bool> fStop { false };
        std::atomic<int> iBlocks { 0 };
        QByteArray received;
        // After fStop is seen, the reader calls stopAcquisition on each pass and keeps fetching
        // until none are ready, so every block made before the stop is collected. The main thread
        // reads only the atomic counter until the reader has finished.
        QThread *pReader = QThread::create([&] {
            for (;;) {
                const bool fStopping = fStop.load();
                if (fStopping)
                    hw.stopAcquisition();
                const quint32 n = readyBlocks(hw.pollStatus());
                if (fStopping && n == 0)
                    break;
                for (quint32 i = 0; i < n; ++i) {
                    const WAVE_DATA *pw = hw.fetchBlock(1);
                    received.append(
                        reinterpret_cast<const char *>(pw->listDataPtr[0]), int(pw->listDataLen[0]));
                    ++iBlocks;
                }
            }
        });
        pReader->start();
        // QTRY polls for up to 20 s while the real clock produces blocks.
        QTRY_VERIFY_WITH_TIMEOUT(iBlocks.load() >= 20, 20000);
        fStop = true;
        QVERIFY(pReader->wait(20000));
        delete pReader;

        // 12 bits times two channels is 24 bits, so 3 bytes per sample.
        const qint64 llBlockBytes = VexHwSim::samplesPerBlock(1000000) * 3;
        QVERIFY(received.size() >= llBlockBytes);
        QCOMPARE(received.size() % llBlockBytes, 0);
        // Dividing by 3 gives the sample count, and the bytes must equal an unbroken stream from
        // sample 0 with no block lost or repeated.
        QCOMPARE(received, VexHwSim::expectedBytes(config, 0, received.size() / 3));
    }

    void stackRecords()
    {
        // A -> B correctly; C gets REF from B but TRIG from A; D cannot stack;
        // E takes a second to evaluate its inputs; F is fed by a device not present.
        QList<SIM_DEVICE> lst = { simDevice(550, "A"), simDevice(554, "B"), simDevice(504, "C"),
            simDevice(551, "D"), simDevice(500, "E"), simDevice(553, "F") };
        lst[1].strRefFrom = lst[1].strTrigFrom = "A";
        lst[2].strRefFrom = "B";
        lst[2].strTrigFrom = "A";
        lst[4].strRefFrom = lst[4].strTrigFrom = "C";
        lst[4].iDetectDelayMs = 1000;
        lst[5].strRefFrom = lst[5].strTrigFrom = "GONE";
        VexHwSim::setDevices(lst);
        VexHwCtrl hw(appDir());
        QCOMPARE(hw.enumDevices().size(), 6);

        auto record = [&](int iDevice) {
            STACK_STATUS s;
            hw.getDeviceRecord(iDevice, HW_CODE_STACK_STATUS, &s);
            return s;
        };
        // Before a device has a stack number, nothing is detected.
        QCOMPARE(quint32(record(1).uDetected), 0u); // no stack number yet

        // Stack numbers arrive from parallel tasks, as the detection worker sends them.
        const QList<int> stackable = { 0, 1, 2, 4, 5 };
        std::atomic<int> iAccepted { 0 };
        std::vector<std::thread> tasks;
        // Task k gives stack number k, so A = 0, B = 1, C = 2, E = 3 and F = 4. D, index 3, is not
        // among them.
        for (int k = 0; k < stackable.size(); ++k) {
            tasks.emplace_back([&, k] {
                const unsigned uNumber = unsigned(k);
                iAccepted += hw.setDeviceValue(stackable[k], HW_CODE_STACK_NUMBER, &uNumber) ? 1 : 0;
            });
        }
        for (std::thread &t : tasks)
            t.join();
        QCOMPARE(iAccepted.load(), stackable.size());
        const unsigned uOne = 1;
        // D's model cannot stack, so it takes no stack number.
        QVERIFY(!hw.setDeviceValue(3, HW_CODE_STACK_NUMBER, &uOne));
        // The stack status can be read but not set, and the stack number can be set but not read
        // as a record.
        QVERIFY(!hw.setDeviceValue(0, HW_CODE_STACK_STATUS, &uOne));
        STACK_STATUS s;
        QVERIFY(!hw.getDeviceRecord(3, HW_CODE_STACK_STATUS, &s));
        QVERIFY(!hw.getDeviceRecord(0, HW_CODE_STACK_NUMBER, &s));
        // Index 6 is past the six listed devices.
        QVERIFY(!hw.getDeviceRecord(6, HW_CODE_STACK_STATUS, &s));

        STACK_STATUS a = record(0), b = record(1), c = record(2), e = record(4), f = record(5);
        QVERIFY(a.uDetected != 0u && a.uRefIn == 0u && a.uTrigIn == 0u);
        QVERIFY(b.uDetected != 0u);
        // An input records the stack number of the device feeding it plus a marker, so B's inputs
        // both name A, number 0.
        QCOMPARE(quint32(b.uRefIn), 0u + STACK_REF_MARKER);
        QCOMPARE(quint32(b.uTrigIn), 0u + STACK_TRIG_MARKER);
        // C's REF comes from B, number 1, and its TRIG from A, number 0.
        QCOMPARE(quint32(c.uRefIn), 1u + STACK_REF_MARKER);
        QCOMPARE(quint32(c.uTrigIn), 0u + STACK_TRIG_MARKER);
        // E has a detection delay, so it reports nothing until its second has passed.
        QCOMPARE(quint32(e.uDetected), 0u);
        QVERIFY(f.uDetected != 0u && f.uRefIn == 0u && f.uTrigIn == 0u);

        // The delay is 1000 ms, which is 1000000 us; one microsecond short, E is still undetected.
        VexHwSim::advanceClock(999999);
        QCOMPARE(quint32(record(4).uDetected), 0u);
        VexHwSim::advanceClock(1);
        e = record(4);
        QVERIFY(e.uDetected != 0u);
        // E is fed by C, number 2.
        QCOMPARE(quint32(e.uRefIn), 2u + STACK_REF_MARKER);

        // The final round takes A out of the stack: B no longer sees it.
        const unsigned uNone = STACK_NUMBER_NONE;
        // STACK_NUMBER_NONE takes a device out, which clears both its own detection and the inputs
        // of devices it fed.
        QVERIFY(hw.setDeviceValue(0, HW_CODE_STACK_NUMBER, &uNone));
        QVERIFY(record(0).uDetected == 0u);
        QVERIFY(record(1).uRefIn == 0u && record(1).uTrigIn == 0u);

        // The record is little-endian in memory whatever the host.
        const STACK_STATUS c2 = record(2);
        const uchar *p = reinterpret_cast<const uchar *>(&c2);
        // Bytes 8 to 11 of the record hold uRefIn.
        QCOMPARE(qFromLittleEndian<quint32>(p + 8), 1u + STACK_REF_MARKER);
    }
};

// Runs with a QCoreApplication, which appDir needs for applicationDirPath.
QTEST_GUILESS_MAIN(tst_VexHwCtrl)
#include "tst_vexhwctrl.moc"
