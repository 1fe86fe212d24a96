/*
 * Tests the binary form of WAVE_DATA that writeWaveData writes and readWaveData reads through
 * QDataStream. makeRecord fills every stored field with a distinct value so that compareStored can
 * check a round trip, and be32, be64 and little-endian reads check the exact offsets of the
 * descriptor. Further cases cover older forms with shorter device arrays, the rates and spans
 * changed on reading, and streams that are cut short or do not add up. serialise and deserialise
 * wrap the two functions over in-memory byte arrays, and FailingDevice makes a write fail after a
 * set number of bytes. Buffers made by reading belong to the record and are freed with
 * releaseBuffers.
 */
#include "core/logfile/WAVE_DATA.h"

#include <QIODevice>
#include <QtEndian>
#include <QtTest>

#include "ByteFields.h"

#include <cstring>

namespace {

// A record with a distinct value in every stored field.
WAVE_DATA makeRecord()
{
    WAVE_DATA w;
    w.uFlags = WAVE_FLAG_ROLL | 0x3;
    w.iRecordLength = 10001;
    w.iAuxLength = 16385;
    w.iSampleRate = 125000000;
    w.iAuxRate = 2500;
    w.iRecordSpan = 80008000;
    w.iTimeOffset = -123456789012LL;
    w.iSpare1 = -7;
    for (int i = 0; i < 64; ++i) {
        w.block1[i] = quint8(i + 1);
        w.block2[i] = quint8(200 - i);
    }
    w.iSpare2[0] = 11;
    w.iSpare2[1] = -12;
    for (int i = 0; i < 8; ++i)
        w.block3[i] = quint8(0xA0 + i);
    w.iSpare3 = 0x0102030405060708LL;
    for (int i = 0; i < 64; ++i) {
        w.iStartIndex[i] = 1000 + i;
        w.iDeviceArray2[i] = -(i + 1) * 0x100000001LL;
    }
    w.iDeviceTimeOffset = 987654321;
    for (int i = 0; i < 4; ++i)
        w.iSpare4[i] = 40 + i;
    w.iSpare5 = 55;
    for (int i = 0; i < 256; ++i)
        w.block4[i] = quint8(i ^ 0x5A);
    WAVE_AUX_RECORD r;
    for (int i = 0; i < 32; ++i)
        r.bytes[i] = quint8(3 * i);
    // Two aux records: the OFF_CPD offset below counts 2 × 32 bytes, so it holds only for a record
    // of this shape.
    w.listAuxRecord = { r, WAVE_AUX_RECORD() };
    w.iChannelsPerDevice = 4;
    // Two calibration entries of five doubles each make the 80 bytes that descriptorBytes skips
    // after the calibration count.
    w.listChannelCal = { { 128.0, 0.5, 0.25, 9.0, 10.0 }, { -1.5, 2.0, 1e-3, 0.0, 1.0 } };
    w.listChannelType = { 51, 51, 0, 0 };
    w.listChannelAux = { 1, -2, 3, -4 };
    w.iSpare6[0] = 66;
    w.iSpare6[1] = -67;
    w.fSpare1 = true;
    w.fSpare2 = false;
    return w;
}

// Compares only what is stored. listDataPtr and iScratch are left out, and arrays and calibration
// entries are compared byte for byte.
void compareStored(const WAVE_DATA &a, const WAVE_DATA &b)
{
    QCOMPARE(a.uFlags, b.uFlags);
    QCOMPARE(a.iRecordLength, b.iRecordLength);
    QCOMPARE(a.iAuxLength, b.iAuxLength);
    QCOMPARE(a.iSampleRate, b.iSampleRate);
    QCOMPARE(a.iAuxRate, b.iAuxRate);
    QCOMPARE(a.iRecordSpan, b.iRecordSpan);
    QCOMPARE(a.iTimeOffset, b.iTimeOffset);
    QCOMPARE(a.iSpare1, b.iSpare1);
    QVERIFY(std::memcmp(a.block1, b.block1, sizeof a.block1) == 0);
    QVERIFY(std::memcmp(a.block2, b.block2, sizeof a.block2) == 0);
    QCOMPARE(a.iSpare2[0], b.iSpare2[0]);
    QCOMPARE(a.iSpare2[1], b.iSpare2[1]);
    QVERIFY(std::memcmp(a.block3, b.block3, sizeof a.block3) == 0);
    QCOMPARE(a.iSpare3, b.iSpare3);
    QVERIFY(std::memcmp(a.iStartIndex, b.iStartIndex, sizeof a.iStartIndex) == 0);
    QVERIFY(std::memcmp(a.iDeviceArray2, b.iDeviceArray2, sizeof a.iDeviceArray2) == 0);
    QCOMPARE(a.iDeviceTimeOffset, b.iDeviceTimeOffset);
    QVERIFY(std::memcmp(a.iSpare4, b.iSpare4, sizeof a.iSpare4) == 0);
    QCOMPARE(a.iSpare5, b.iSpare5);
    QVERIFY(std::memcmp(a.block4, b.block4, sizeof a.block4) == 0);
    QCOMPARE(a.listAuxRecord.size(), b.listAuxRecord.size());
    for (int i = 0; i < a.listAuxRecord.size(); ++i)
        QVERIFY(std::memcmp(a.listAuxRecord[i].bytes, b.listAuxRecord[i].bytes, 32) == 0);
    QCOMPARE(a.iChannelsPerDevice, b.iChannelsPerDevice);
    QCOMPARE(a.listDataLen, b.listDataLen);
    QCOMPARE(a.listChannelCal.size(), b.listChannelCal.size());
    for (int i = 0; i < a.listChannelCal.size(); ++i)
        QVERIFY(std::memcmp(&a.listChannelCal[i], &b.listChannelCal[i], sizeof(CHANNEL_CAL)) == 0);
    QCOMPARE(a.listChannelType, b.listChannelType);
    QCOMPARE(a.listChannelAux, b.listChannelAux);
    QCOMPARE(a.iSpare6[0], b.iSpare6[0]);
    QCOMPARE(a.iSpare6[1], b.iSpare6[1]);
    QCOMPARE(a.fSpare1, b.fSpare1);
    QCOMPARE(a.fSpare2, b.fSpare2);
}

// fData chooses whether the sample buffers follow the descriptor; without them the stream is
// exactly waveDescriptorSize bytes. A failed write only logs a warning and returns what was
// written, so the test sees it as a mismatch.
QByteArray serialise(const WAVE_DATA &w, bool fData = true)
{
    QByteArray ba;
    QDataStream ds(&ba, QIODevice::WriteOnly);
    if (!writeWaveData(w, ds, true, fData))
        qWarning("writeWaveData failed");
    return ba;
}

int deserialise(const QByteArray &ba, WAVE_DATA &w)
{
    // QDataStream over a const QByteArray is read-only.
    QDataStream ds(ba);
    return readWaveData(w, ds);
}

// Accepts a fixed number of bytes, then fails every write.
class FailingDevice : public QIODevice
{
public:
    explicit FailingDevice(qint64 iLimit)
        : m_iLeft(iLimit)
    {
    }

protected:
    // Reads always fail, because only writing is tested.
    qint64 readData(char *, qint64) override { return -1; }
    qint64 writeData(const char *, qint64 iLen) override
    {
        // A chunk larger than what is left fails as a whole, even if part of it would fit.
        if (iLen > m_iLeft)
            return -1;
        m_iLeft -= iLen;
        return iLen;
    }

private:
    qint64 m_iLeft;
};

// Offsets of the lists behind the fixed part, for a record of makeRecord's shape.
constexpr int OFF_AUX = 1536;
// The aux list starts at 1536 with a 4-byte count and two 32-byte records: 1536 + 68 = 1604, and
// the length list starts 4 bytes later at 1608.
constexpr int OFF_CPD = OFF_AUX + 4 + 2 * 32;
constexpr int OFF_LEN = OFF_CPD + 4;

} // namespace

class TestWaveData : public QObject
{
    Q_OBJECT

private slots:
    void roundTrip();
    void descriptorBytes();
    void oldForm();
    void sanityRules_data();
    void sanityRules();
    void zeroLengthBufferKeepsIndex();
    void hostileStream_data();
    void hostileStream();
    void writerGuards();
    void channelMapping_data();
    void channelMapping();
};

void TestWaveData::roundTrip()
{
    WAVE_DATA w = makeRecord();
    // b's bytes follow i * 7 cut to a char, so any offset error in a large buffer shows up.
    QByteArray a(3, 'a'), b(100000, '\0');
    for (int i = 0; i < b.size(); ++i)
        b[i] = char(i * 7);
    w.listDataPtr = { reinterpret_cast<quint8 *>(a.data()), reinterpret_cast<quint8 *>(b.data()) };
    w.listDataLen = { a.size(), b.size() };
    w.iScratch = 111;

    const QByteArray ba = serialise(w);
    // The stream is the descriptor plus the 3 and 100000 sample bytes, with nothing between them.
    QCOMPARE(ba.size(), int(waveDescriptorSize(w)) + a.size() + b.size());

    WAVE_DATA r;
    // iScratch is set beforehand to show that reading leaves it alone.
    r.iScratch = 222;
    QCOMPARE(deserialise(ba, r), int(WAVE_READ_OK));
    compareStored(w, r);
    QCOMPARE(r.iScratch, qint64(222)); // never stored
    QCOMPARE(r.listDataPtr.size(), 2);
    QCOMPARE(QByteArray(reinterpret_cast<const char *>(r.listDataPtr[0]), 3), a);
    QCOMPARE(QByteArray(reinterpret_cast<const char *>(r.listDataPtr[1]), b.size()), b);

    // Reading again releases the first buffers and replaces them.
    QCOMPARE(deserialise(ba, r), int(WAVE_READ_OK));
    QCOMPARE(r.listDataPtr.size(), 2);
    r.releaseBuffers();
    QVERIFY(r.listDataPtr.isEmpty());
}

void TestWaveData::descriptorBytes()
{
    WAVE_DATA w = makeRecord();
    // The length has a different value in each byte to show its byte order. The pointer is null,
    // and with fData false it is never read.
    w.listDataLen = { 0x0102030405060708LL };
    w.listDataPtr = { nullptr };
    const QByteArray ba = serialise(w, false);
    QCOMPARE(ba.size(), int(waveDescriptorSize(w)));

    // The two header words of the current form; oldForm builds streams with other values in these
    // places.
    QCOMPARE(be32(ba, 0), quint32(0x8103));
    QCOMPARE(be32(ba, 4), quint32(0x20230831));
    QCOMPARE(be64(ba, 8), w.iRecordLength);
    QCOMPARE(be64(ba, 24), w.iSampleRate);
    QCOMPARE(be64(ba, 48), w.iTimeOffset);
    // Block 1 starts at 60 and is copied raw, so its first byte is makeRecord's 1.
    QCOMPARE(quint8(ba[60]), quint8(1)); // block 1, raw
    // iSpare2[1] = -12 is stored as a big-endian 32-bit value at 192.
    QCOMPARE(be32(ba, 192), quint32(-12));
    QCOMPARE(be64(ba, 204), w.iSpare3);
    // Device arrays are raw little-endian, the values around them big-endian.
    QCOMPARE(qFromLittleEndian<qint64>(ba.constData() + 212 + 8 * 5), qint64(1005));
    QCOMPARE(qFromLittleEndian<qint64>(ba.constData() + 724), -0x100000001LL);
    // 724 + 512 = 1236 is the device time offset. iSpare4 starts at 1244, so entry 3 is at +24 and
    // holds 43.
    QCOMPARE(be64(ba, 1236), w.iDeviceTimeOffset);
    QCOMPARE(be64(ba, 1244 + 24), qint64(43));
    // Block 4 starts at 1280, and its byte 0 is 0 ^ 0x5A; it ends at 1280 + 256 = 1536 = OFF_AUX.
    QCOMPARE(quint8(ba[1280]), quint8(0x5A));
    QCOMPARE(be32(ba, OFF_AUX), quint32(2));
    // The first aux record's byte 1 is 3 * 1 = 3.
    QCOMPARE(quint8(ba[OFF_AUX + 4 + 1]), quint8(3));
    QCOMPARE(be32(ba, OFF_CPD), quint32(4));
    QCOMPARE(be32(ba, OFF_LEN), quint32(1));
    // Entries of the length list are little-endian 64-bit values, after a big-endian count.
    QCOMPARE(qFromLittleEndian<qint64>(ba.constData() + OFF_LEN + 4), w.listDataLen[0]);
    // Calibration list: big-endian count, then little-endian doubles.
    const int iCal = OFF_LEN + 4 + 8;
    QCOMPARE(be32(ba, iCal), quint32(2));
    double dbA;
    const quint64 uA = qFromLittleEndian<quint64>(ba.constData() + iCal + 4);
    std::memcpy(&dbA, &uA, 8);
    QCOMPARE(dbA, 128.0);
    // The type list starts after the 4-byte count and 80 bytes of calibration.
    const int iType = iCal + 4 + 80;
    QCOMPARE(be32(ba, iType), quint32(4));
    QCOMPARE(qFromLittleEndian<qint32>(ba.constData() + iType + 4), 51);
    // The offset skips the 4-byte type count and four 4-byte types, then the aux count and the
    // first aux value (1), which lands on the second aux value, -2.
    QCOMPARE(qFromLittleEndian<qint32>(ba.constData() + iType + 4 + 16 + 4 + 4), -2);
    // Ends with the spare values, the two flags and the buffer count.
    QCOMPARE(be64(ba, ba.size() - 22), qint64(66));
    QCOMPARE(quint8(ba[ba.size() - 6]), quint8(1));
    QCOMPARE(quint8(ba[ba.size() - 5]), quint8(0));
    QCOMPARE(be32(ba, ba.size() - 4), quint32(1));
}

void TestWaveData::oldForm()
{
    // Files of the old form: no bit 15, no date, 32-byte device arrays.
    const WAVE_DATA w = makeRecord();
    // The old stream is built from the current one: a first word of 0x100 with no second word,
    // bytes 8 to 211, the first 32 bytes (four entries) of each device array, and everything from
    // 1236 on.
    const QByteArray cur = serialise(w, false);
    QByteArray old;
    {
        QDataStream ds(&old, QIODevice::WriteOnly);
        ds << quint32(0x100);
    }
    old += cur.mid(8, 212 - 8); // fields 2 to 13
    old += cur.mid(212, 32);
    old += cur.mid(724, 32);
    old += cur.mid(1236);

    WAVE_DATA r;
    for (int i = 0; i < 64; ++i)
        r.iStartIndex[i] = r.iDeviceArray2[i] = 77;
    QCOMPARE(deserialise(old, r), int(WAVE_READ_OK));
    // The first word is kept as uFlags exactly as read.
    QCOMPARE(r.uFlags, quint32(0x100));
    QCOMPARE(r.iRecordLength, w.iRecordLength);
    QCOMPARE(r.iStartIndex[3], w.iStartIndex[3]);
    QCOMPARE(r.iStartIndex[4], qint64(77)); // beyond the old array: left as it was
    QCOMPARE(r.iDeviceArray2[3], w.iDeviceArray2[3]);
    QCOMPARE(r.iDeviceArray2[63], qint64(77));
    QCOMPARE(r.iDeviceTimeOffset, w.iDeviceTimeOffset);
    QCOMPARE(r.listChannelType, w.listChannelType);
    QCOMPARE(r.fSpare1, w.fSpare1);

    // Bit 15 with a date before the current form reads the same short arrays.
    QByteArray dated = cur;
    // The second word is one below the current one. The later array's tail is removed first, so
    // the earlier removal does not move its offset.
    patchBE32(dated, 4, 0x20230830);
    dated.remove(724 + 32, 512 - 32);
    dated.remove(212 + 32, 512 - 32);
    WAVE_DATA d;
    QCOMPARE(deserialise(dated, d), int(WAVE_READ_OK));
    QCOMPARE(d.iStartIndex[3], w.iStartIndex[3]);
    // d was not filled beforehand, so entry 4 shows its default 0.
    QCOMPARE(d.iStartIndex[4], qint64(0));
    QCOMPARE(d.listChannelAux, w.listChannelAux);
}

void TestWaveData::sanityRules_data()
{
    QTest::addColumn<qint64>("rate");
    QTest::addColumn<qint64>("span");
    QTest::addColumn<qint64>("expectedRate");
    QTest::addColumn<qint64>("expectedSpan");
    // A rate of 0 or less, or above 10000000000, reads back as 10000000, and both bounds are
    // inclusive. A span of 0 or less reads back as 1000.
    QTest::newRow("rate 0") << qint64(0) << qint64(5) << qint64(10000000) << qint64(5);
    QTest::newRow("rate negative") << qint64(-3) << qint64(5) << qint64(10000000) << qint64(5);
    QTest::newRow("rate at upper bound")
        << qint64(10000000000LL) << qint64(5) << qint64(10000000000LL) << qint64(5);
    QTest::newRow("rate above bound") << qint64(10000000001LL) << qint64(5) << qint64(10000000) << qint64(5);
    QTest::newRow("rate 1") << qint64(1) << qint64(1) << qint64(1) << qint64(1);
    QTest::newRow("span -5") << qint64(100) << qint64(-5) << qint64(100) << qint64(1000);
    QTest::newRow("span 0") << qint64(100) << qint64(0) << qint64(100) << qint64(1000);
}

void TestWaveData::sanityRules()
{
    QFETCH(qint64, rate);
    QFETCH(qint64, span);
    WAVE_DATA w = makeRecord();
    w.iSampleRate = rate;
    w.iAuxRate = rate;
    w.iRecordSpan = span;
    WAVE_DATA r;
    // The change is seen after a full round trip; iAuxRate follows the same rule as iSampleRate.
    QCOMPARE(deserialise(serialise(w), r), int(WAVE_READ_OK));
    QTEST(r.iSampleRate, "expectedRate");
    QTEST(r.iAuxRate, "expectedRate");
    QTEST(r.iRecordSpan, "expectedSpan");
}

void TestWaveData::zeroLengthBufferKeepsIndex()
{
    WAVE_DATA w = makeRecord();
    QByteArray b(100, '\0');
    for (int i = 0; i < b.size(); ++i)
        b[i] = char(i + 1);
    // An empty first buffer is a null pointer with length 0, and keeping it holds the second
    // buffer at index 1.
    w.listDataPtr = { nullptr, reinterpret_cast<quint8 *>(b.data()) };
    w.listDataLen = { 0, 100 };
    const QByteArray ba = serialise(w);
    QCOMPARE(ba.size(), int(waveDescriptorSize(w)) + 100);

    WAVE_DATA r;
    QCOMPARE(deserialise(ba, r), int(WAVE_READ_OK));
    QCOMPARE(r.listDataLen, QList<qint64>({ 0, 100 }));
    QCOMPARE(r.listDataPtr.size(), 2);
    QVERIFY(!r.listDataPtr[0]);
    qint64 iLen = -1;
    // An empty buffer gives a null pointer and a length of 0. Indexes 2 and -1 are out of range
    // and also give null.
    QVERIFY(!r.buffer(0, &iLen));
    QCOMPARE(iLen, qint64(0));
    const quint8 *p = r.buffer(1, &iLen);
    QCOMPARE(iLen, qint64(100));
    QCOMPARE(QByteArray(reinterpret_cast<const char *>(p), 100), b);
    QVERIFY(!r.buffer(2, &iLen));
    QVERIFY(!r.buffer(-1, &iLen));

    // Writing the read record again reproduces the stream.
    QCOMPARE(serialise(r), ba);
    r.releaseBuffers();
}

void TestWaveData::hostileStream_data()
{
    QTest::addColumn<QByteArray>("stream");
    QTest::addColumn<int>("code");

    WAVE_DATA w = makeRecord();
    // The good stream carries one 64-byte buffer, and each row below cuts or patches a copy of it.
    QByteArray payload(64, 'x');
    w.listDataPtr = { reinterpret_cast<quint8 *>(payload.data()) };
    w.listDataLen = { payload.size() };
    const QByteArray good = serialise(w);
    const int iDesc = int(waveDescriptorSize(w));

    QTest::newRow("empty") << QByteArray() << int(WAVE_READ_SHORT);
    // 700 bytes is inside the fixed part, which runs to 1536.
    QTest::newRow("cut in fixed part") << good.left(700) << int(WAVE_READ_SHORT);
    // Two bytes short of the descriptor leaves the 4-byte buffer count incomplete.
    QTest::newRow("cut before buffer count") << good.left(iDesc - 2) << int(WAVE_READ_SHORT);
    QTest::newRow("samples one byte short") << good.left(good.size() - 1) << int(WAVE_READ_SHORT);

    QByteArray ba = good;
    // A count that needs more bytes than remain is reported as short, not as bad.
    patchBE32(ba, OFF_AUX, 0xFFFFFFF0u);
    QTest::newRow("aux count beyond stream") << ba << int(WAVE_READ_SHORT);

    ba = good;
    patchBE32(ba, OFF_LEN, 0x7FFFFFFF);
    QTest::newRow("length count beyond stream") << ba << int(WAVE_READ_SHORT);

    ba = good;
    patchLE64(ba, OFF_LEN + 4, 0x7FFFFFFFFFFFLL);
    QTest::newRow("buffer length beyond stream") << ba << int(WAVE_READ_SHORT);

    ba = good;
    // A negative length is reported as bad, while a length beyond the stream (row above) is
    // reported as short.
    patchLE64(ba, OFF_LEN + 4, -64);
    QTest::newRow("negative buffer length") << ba << int(WAVE_READ_BAD);

    ba = good;
    // The buffer count is 2, but there is only one length.
    patchBE32(ba, iDesc - 4, 2);
    QTest::newRow("more buffers than lengths") << ba << int(WAVE_READ_BAD);

    ba = good;
    patchBE32(ba, iDesc - 4, 0xFFFFFFFFu);
    QTest::newRow("huge buffer count") << ba << int(WAVE_READ_BAD);
}

void TestWaveData::hostileStream()
{
    QFETCH(QByteArray, stream);
    QFETCH(int, code);
    WAVE_DATA r;
    // The fields are set first to show that a rejected stream frees the old buffers and changes no
    // other field.
    r.iRecordLength = 4242;
    r.listDataLen = { 1 };
    r.listDataPtr = { new quint8[1] }; // released by the reader before it starts
    QCOMPARE(deserialise(stream, r), code);
    QVERIFY(r.listDataPtr.isEmpty());
    QCOMPARE(r.iRecordLength, qint64(4242)); // a rejected stream changes nothing else
    QCOMPARE(r.listDataLen, QList<qint64>({ 1 }));
}

void TestWaveData::writerGuards()
{
    WAVE_DATA w = makeRecord();
    QByteArray payload(16, 'p');
    // Two pointers but one length: only the buffer with a known length is stored.
    w.listDataPtr
        = { reinterpret_cast<quint8 *>(payload.data()), reinterpret_cast<quint8 *>(payload.data()) };
    w.listDataLen = { 16 };
    const QByteArray ba = serialise(w);
    QCOMPARE(be32(ba, int(waveDescriptorSize(w)) - 4), quint32(1));
    WAVE_DATA r;
    QCOMPARE(deserialise(ba, r), int(WAVE_READ_OK));
    QCOMPARE(r.listDataPtr.size(), 1);
    r.releaseBuffers();

    // A buffer that is missing or has a negative length cannot be written.
    for (qint64 iLen : { qint64(16), qint64(-1) }) {
        WAVE_DATA bad = makeRecord();
        bad.listDataPtr = { iLen > 0 ? nullptr : reinterpret_cast<quint8 *>(payload.data()) };
        bad.listDataLen = { iLen };
        QByteArray out;
        QDataStream ds(&out, QIODevice::WriteOnly);
        QVERIFY(!writeWaveData(bad, ds, true, true));
    }

    // A device that fails in the middle of the samples is reported.
    FailingDevice dev(int(waveDescriptorSize(w)) + 8);
    // The device must be opened for writing, or QIODevice refuses every write.
    dev.open(QIODevice::WriteOnly);
    QDataStream ds(&dev);
    QVERIFY(!writeWaveData(w, ds, true, true));
}

void TestWaveData::channelMapping_data()
{
    QTest::addColumn<int>("perDevice");
    QTest::addColumn<int>("channel");
    QTest::addColumn<int>("device");
    QTest::addColumn<int>("inDevice");
    QTest::newRow("4 per device, ch 0") << 4 << 0 << 0 << 0;
    // Channel 6 at 4 per device is device 6 / 4 = 1, channel 6 % 4 = 2.
    QTest::newRow("4 per device, ch 6") << 4 << 6 << 1 << 2;
    // With 0 or fewer channels per device, every channel is on device 0 and keeps its own number;
    // a negative channel gives -1 for both.
    QTest::newRow("0 per device") << 0 << 6 << 0 << 6;
    QTest::newRow("negative per device") << -2 << 5 << 0 << 5;
    QTest::newRow("negative channel") << 4 << -1 << -1 << -1;
}

void TestWaveData::channelMapping()
{
    QFETCH(int, perDevice);
    QFETCH(int, channel);
    WAVE_DATA w;
    w.iChannelsPerDevice = perDevice;
    QTEST(w.channelDevice(channel), "device");
    QTEST(w.channelInDevice(channel), "inDevice");
}

QTEST_GUILESS_MAIN(TestWaveData)
#include "tst_wavedata.moc"
