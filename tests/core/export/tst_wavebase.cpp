/*
 * Tests the factory that turns a WAVE_DATA record and a channel index into a WaveBase decoder,
 * checking what the resulting objects return. Fixture holds one exactly sized buffer per device
 * and builds a fresh decoder on each request, so fields set after construction still take effect.
 * decode runs data-driven rows through sampleCount, sampleCode, invertedCode and the block form
 * sampleCodes, and requires all four to agree. factory checks which concrete class each type code
 * and roll flag produce. timeAxes checks the conversions between index and time for roll,
 * triggered and spectrum channels.
 */
#include "core/export/FFTWave.h"
#include "core/export/KR9Wave.h"
#include "core/export/KR9WaveRoll.h"
#include "core/export/MathWave.h"
#include "core/export/STD_Wave_16Bit.h"
#include "core/export/STD_Wave_Empty.h"
#include "core/export/WaveFactory.h"

#include <QtTest>

#include <cstring>
#include <memory>
#include <typeinfo>
#include <vector>

namespace {

// A record over one buffer per device, each allocated to its exact size so
// that a read past its end is caught by the address sanitizer.
struct Fixture
{
    WAVE_DATA wave;
    std::vector<std::unique_ptr<quint8[]>> buffers;

    // Each QByteArray becomes one device buffer, in order; types gives one channel type per
    // channel index across all devices.
    Fixture(bool fRoll, int iChannelsPerDevice, const QList<int> &types, const QList<QByteArray> &data)
    {
        wave.uFlags = fRoll ? quint32(WAVE_FLAG_ROLL) : 0u;
        wave.iChannelsPerDevice = iChannelsPerDevice;
        wave.iSampleRate = 1000000;
        for (int t : types)
            wave.listChannelType << t;
        for (const QByteArray &b : data) {
            buffers.emplace_back(new quint8[size_t(b.size())]);
            std::memcpy(buffers.back().get(), b.constData(), size_t(b.size()));
            wave.listDataPtr << buffers.back().get();
            wave.listDataLen << b.size();
        }
    }
    // Each call creates a new decoder owned by the caller, reading the wave as it stands at the
    // time of the call.
    std::unique_ptr<WaveBase> channel(int i) const { return std::unique_ptr<WaveBase>(createWave(&wave, i)); }
};

// Each value is truncated to a char, so callers can write bytes as 0x00 to 0xFF.
QByteArray bytes(std::initializer_list<int> values)
{
    QByteArray b;
    for (int v : values)
        b.append(char(v));
    return b;
}

// Bytes 0x00, 0x01, ... so that every offset names its own value.
QByteArray ramp(int iSize)
{
    QByteArray b(iSize, 0);
    for (int i = 0; i < iSize; ++i)
        b[i] = char(i);
    return b;
}

} // namespace

// Each test method is a private slot, and each *_data slot feeds the test of the same name.
class TestWaveBase : public QObject
{
    Q_OBJECT

private slots:
    void decode_data();
    void decode();
    void factory_data();
    void factory();
    void timeAxes();
};

void TestWaveBase::decode_data()
{
    QTest::addColumn<bool>("fRoll");
    QTest::addColumn<int>("iChannelsPerDevice");
    QTest::addColumn<QList<int>>("types");
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<qint64>("iRecordLength");
    QTest::addColumn<qint64>("iStart");
    QTest::addColumn<int>("iChannel");
    QTest::addColumn<qint64>("iCount");
    QTest::addColumn<qint64>("iSample");
    QTest::addColumn<int>("iCode");

    // The six bytes make two 24-bit frames of two 12-bit channels each.
    const QByteArray three = bytes({ 0x21, 0x43, 0x65, 0x87, 0xA9, 0xCB });
    // Roll type 54: 12 bits, 2 channels, 24-bit frames. Second channel: k = 1,
    // bit 12 = byte 1, shift 4: ((0x6543 >> 4) & 0xFFF) << 4.
    QTest::newRow("54 second channel")
        << true << 2 << QList<int> { 54, 54 } << three << 0LL << 0LL << 1 << 2LL << 0LL << 0x6540;
    // Frame 2 starts at bit 24, byte 3: word 0xA987, low 12 bits 0x987, shifted left 4 gives
    // 0x9870.
    QTest::newRow("54 first channel, frame 2")
        << true << 2 << QList<int> { 54, 54 } << three << 0LL << 0LL << 0 << 2LL << 1LL << 0x9870;
    // Type 68: 28-bit frames, two per 7-byte group; sample 1 at byte 3, bit 4.
    const QByteArray group = bytes({ 0x21, 0x43, 0x65, 0x87, 0xA9, 0xCB, 0xED });
    // Sample 0 is the low 12 bits of 0x4321, shifted left 4.
    QTest::newRow("68 sample 0") << true << 1 << QList<int> { 68 } << group << 0LL << 0LL << 0 << 2LL << 0LL
                                 << 0x3210;
    // From byte 3 the word is 0xA987; shifting right by 4 keeps 0xA98, which gives 0xA980.
    QTest::newRow("68 sample 1") << true << 1 << QList<int> { 68 } << group << 0LL << 0LL << 0 << 2LL << 1LL
                                 << 0xA980;
    // 8000 bits at 12 bits per sample give 666 whole samples; the leftover bits form no sample.
    QTest::newRow("53 in 1000 bytes")
        << true << 1 << QList<int> { 53 } << QByteArray(1000, 0) << 0LL << 0LL << 0 << 666LL << 0LL << 0;
    // The last sample's word starts one byte before the end: only that byte exists.
    QTest::newRow("53 word at the buffer end")
        << true << 1 << QList<int> { 53 } << bytes({ 0x21, 0x43, 0x65 }) << 0LL << 0LL << 0 << 2LL << 1LL
        << 0x6540;
    // Channel 0 absent: k of channel 2 counts only channel 1.
    QTest::newRow("51 gap below") << true << 3 << QList<int> { 0, 51, 51 }
                                  << bytes({ 0x11, 0x22, 0x33, 0x44 }) << 0LL << 0LL << 2 << 2LL << 1LL
                                  << 0x44;
    // Four interleaved 2-byte channels make 8-byte frames, so channel 3 of frame 1 is bytes 14 and
    // 15.
    QTest::newRow("91 fourth channel")
        << true << 4 << QList<int> { 91, 91, 91, 91 } << ramp(16) << 0LL << 0LL << 3 << 2LL << 1LL << 0x0F0E;
    // Three 12-bit channels make 36-bit frames, so the 72 bits of ramp(9) hold 2 frames; channel 2
    // of frame 1 starts at bit 60, byte 7, bit 4.
    QTest::newRow("87 third channel") << true << 3 << QList<int> { 87, 87, 87 } << ramp(9) << 0LL << 0LL << 2
                                      << 2LL << 1LL << ((0x0807 >> 4) << 4);
    QTest::newRow("roll channel past the frame")
        << true << 3 << QList<int> { 51, 51, 51 } << ramp(8) << 0LL << 0LL << 2 << 0LL << 0LL << 0;

    // Triggered type 51, channel 1 with channel 0 present: O = 1, sample 3 at byte 7.
    QTest::newRow("51 triggered offset")
        << false << 2 << QList<int> { 51, 51 } << ramp(16) << 8LL << 0LL << 1 << 8LL << 3LL << 7;
    QTest::newRow("55 triggered channel 1")
        << false << 4 << QList<int> { 55, 55, 55, 55 } << ramp(16) << 2LL << 0LL << 1 << 2LL << 1LL << 0x0B0A;
    // The start index shifts the read: sample 2 from start 10 reads byte 12.
    QTest::newRow("triggered start index")
        << false << 1 << QList<int> { 50 } << ramp(16) << 4LL << 10LL << 0 << 4LL << 2LL << 12;
    // The count follows the available data, not the larger record length.
    QTest::newRow("record longer than data")
        << false << 1 << QList<int> { 53 } << ramp(15) << 100LL << 0LL << 0 << 7LL << 6LL << 0x0D0C;
    // A start beyond the 16 bytes yields no samples and code 0.
    QTest::newRow("start past data") << false << 1 << QList<int> { 50 } << ramp(16) << 4LL << 17LL << 0 << 0LL
                                     << 0LL << 0;
    QTest::newRow("triggered 86 has no layout")
        << false << 1 << QList<int> { 86 } << ramp(16) << 4LL << 0LL << 0 << 0LL << 0LL << 0;

    // Channels stored one after the other: 4 channels in 800 bytes, channel 2 at byte 400.
    QByteArray planar(800, 0);
    // Channel 2 of four planar 200-byte channels begins at 800 / 4 * 2 = 400, and the samples read
    // little-endian.
    planar[400] = char(0xFF);
    planar[401] = char(0xFF);
    planar[402] = char(0x34);
    planar[403] = char(0x12);
    // Bytes FF FF read as a signed 16-bit value give -1, not 65535.
    QTest::newRow("16-bit sign") << true << 4 << QList<int> { 1, 1, 1, 1 } << planar << 0LL << 0LL << 2
                                 << 100LL << 0LL << -1;
    QTest::newRow("16-bit next") << true << 4 << QList<int> { 2, 2, 2, 2 } << planar << 0LL << 0LL << 2
                                 << 100LL << 1LL << 0x1234;

    // An unrecognised type yields no samples and code 0, even with a full record.
    QTest::newRow("unknown code") << true << 1 << QList<int> { 3 } << ramp(16) << 16LL << 0LL << 0 << 0LL
                                  << 0LL << 0;
    QTest::newRow("no channels per device")
        << true << 0 << QList<int> { 50 } << ramp(16) << 16LL << 0LL << 0 << 0LL << 0LL << 0;
    QTest::newRow("negative channels per device")
        << false << -2 << QList<int> { 1 } << ramp(16) << 16LL << 0LL << 0 << 0LL << 0LL << 0;
    // With one channel per device, channel 1 belongs to a second device that has no buffer.
    QTest::newRow("device buffer missing")
        << true << 1 << QList<int> { 50, 50 } << ramp(16) << 0LL << 0LL << 1 << 0LL << 0LL << 0;
    // An index equal to the count reads as 0 rather than past the buffer.
    QTest::newRow("index past the count")
        << true << 1 << QList<int> { 50 } << ramp(4) << 0LL << 0LL << 0 << 4LL << 4LL << 0;
}

void TestWaveBase::decode()
{
    QFETCH(bool, fRoll);
    QFETCH(int, iChannelsPerDevice);
    QFETCH(QList<int>, types);
    QFETCH(QByteArray, data);
    QFETCH(qint64, iRecordLength);
    QFETCH(qint64, iStart);
    QFETCH(int, iChannel);
    QFETCH(qint64, iCount);
    QFETCH(qint64, iSample);
    QFETCH(int, iCode);

    // decode always supplies one device buffer; record length and start index are set afterwards
    // because Fixture takes neither.
    Fixture f(fRoll, iChannelsPerDevice, types, { data });
    f.wave.iRecordLength = iRecordLength;
    f.wave.iStartIndex[0] = iStart;
    const auto pWave = f.channel(iChannel);
    QCOMPARE(pWave->sampleCount(), iCount);
    QCOMPARE(pWave->sampleCode(iSample), iCode);
    // Every row, including the negative and 16-bit codes, requires the inverted code to be exactly
    // 255 minus the code.
    QCOMPARE(pWave->invertedCode(iSample), 255 - iCode);
    // Decoded as a block: every sample's code, words at the buffer's end and
    // indexes past the count included.
    std::vector<qint32> block(size_t(iCount + 2), -7);
    // The block is two entries longer than the count and prefilled with -7, so any slot that
    // sampleCodes leaves unwritten fails the comparison with sampleCode.
    pWave->sampleCodes(0, iCount + 2, block.data());
    for (qint64 i = 0; i < iCount + 2; ++i)
        QCOMPARE(block[size_t(i)], pWave->sampleCode(i));
}

void TestWaveBase::factory_data()
{
    QTest::addColumn<int>("iType");
    QTest::addColumn<bool>("fRoll");
    QTest::addColumn<QString>("strClass");

    QTest::newRow("1") << 1 << true << "STD_Wave_16Bit";
    QTest::newRow("2 triggered") << 2 << false << "STD_Wave_16Bit";
    QTest::newRow("50 roll") << 50 << true << "KR9WaveRoll";
    QTest::newRow("79 triggered") << 79 << false << "KR9Wave";
    QTest::newRow("86 roll") << 86 << true << "KR9WaveRoll";
    QTest::newRow("87 roll") << 87 << true << "KR9WaveRoll";
    QTest::newRow("91 triggered") << 91 << false << "KR9Wave";
    QTest::newRow("84") << 84 << true << "MathWave";
    QTest::newRow("85") << 85 << false << "FFTWave";
    QTest::newRow("80") << 80 << true << "STD_Wave_Empty";
    QTest::newRow("0") << 0 << true << "STD_Wave_Empty";
    QTest::newRow("-1") << -1 << true << "STD_Wave_Empty";
}

void TestWaveBase::factory()
{
    QFETCH(int, iType);
    QFETCH(bool, fRoll);
    QFETCH(QString, strClass);

    // A single one-channel device with 64 bytes is enough for every type in the table to
    // construct.
    Fixture f(fRoll, 1, { iType }, { ramp(64) });
    const auto pWave = f.channel(0);
    // Exactly one listed cast has to succeed, so is.keys(true) must hold only the expected class
    // name.
    const QHash<QString, bool> is {
        { "STD_Wave_16Bit", bool(dynamic_cast<STD_Wave_16Bit *>(pWave.get())) },
        { "STD_Wave_Empty", bool(dynamic_cast<STD_Wave_Empty *>(pWave.get())) },
        { "KR9Wave", bool(dynamic_cast<KR9Wave *>(pWave.get())) },
        { "KR9WaveRoll", bool(dynamic_cast<KR9WaveRoll *>(pWave.get())) },
        { "MathWave", bool(dynamic_cast<MathWave *>(pWave.get())) },
        { "FFTWave", bool(dynamic_cast<FFTWave *>(pWave.get())) },
    };
    QCOMPARE(is.keys(true), QStringList { strClass });

    // Outside the type list there is nothing to decode.
    QVERIFY(dynamic_cast<STD_Wave_Empty *>(f.channel(1).get()));
    // A default record, with no types and no buffers, still yields an empty decoder.
    WAVE_DATA empty;
    QVERIFY(dynamic_cast<STD_Wave_Empty *>(std::unique_ptr<WaveBase>(createWave(&empty, 0)).get()));
}

void TestWaveBase::timeAxes()
{
    // Roll: (10^12 / rate) * i - iTimeOffset.
    Fixture roll(true, 1, { 50 }, { ramp(16) });
    // At 1,000,000 samples per second a step is 10^12 / 10^6 = 10^6 ps, so index 3 is 3e6 ps
    // before the offset is taken away.
    roll.wave.iSampleRate = 1000000;
    roll.wave.iTimeOffset = 5000;
    QCOMPARE(roll.channel(0)->indexToTime(3), 3e6 - 5000);
    QCOMPARE(roll.channel(0)->timeToIndex(3e6 - 5000), 3.0);
    // 1e15 lies far past the 16 one-byte samples, and the expected 15 is the last index, so the
    // result is clamped.
    QCOMPARE(roll.channel(0)->timeToIndex(1e15), 15.0);

    // Triggered: dt = 1000 ps, iTimeOffset / dt = 2, length / 2 = 5; the device
    // time offset applies to the first device only.
    Fixture trig(false, 1, { 50, 50 }, { ramp(16), ramp(16) });
    // dt is 10^12 / 10^9 = 1000 ps, and 2500 / 1000 truncates to 2.
    trig.wave.iSampleRate = 1000000000;
    trig.wave.iTimeOffset = 2500;
    trig.wave.iRecordLength = 10;
    trig.wave.iDeviceTimeOffset = 300;
    // Index 0 gives (0 - 5 - 2) * 1000 = -7000, plus the device offset of 300.
    QCOMPARE(trig.channel(0)->indexToTime(0), -7000.0 + 300);
    // Channel 1 is on the second device, so no device offset: (9 - 5 - 2) * 1000 = 2000.
    QCOMPARE(trig.channel(1)->indexToTime(9), 2000.0);

    // A rate that truncates dt to 0, or no rate at all, gives no axis rather than a fault.
    trig.wave.iSampleRate = 2000000000000LL;
    QCOMPARE(trig.channel(1)->indexToTime(9), 0.0);
    roll.wave.iSampleRate = 0;
    // With a rate of 0 the step term drops out and only the subtracted offset of 5000 remains.
    QCOMPARE(roll.channel(0)->indexToTime(3), -5000.0);

    // Without a calibration entry the spectrum has a zero frequency axis.
    Fixture fft(false, 1, { 85 }, { ramp(16) });
    fft.wave.iRecordLength = 16;
    // The spectrum channel's count equals the record length of 16.
    QCOMPARE(fft.channel(0)->sampleCount(), 16LL);
    QCOMPARE(fft.channel(0)->indexToTime(5), 0.0);
}

// The tests create no QApplication, since none of them needs an event loop.
QTEST_APPLESS_MAIN(TestWaveBase)
#include "tst_wavebase.moc"
