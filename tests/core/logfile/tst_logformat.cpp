/*
 * Tests the log file format end to end: version and serial packing, the configuration block,
 * writing a segment with createLogSegment, appending samples, finishing it with
 * finalizeLogSegment, and then loading, probing, salvaging and recovering it. The free helpers
 * build a header, a configuration and a sample block with their fields set away from the defaults,
 * so each byte check and each round trip shows which fields are written, cleared or kept. goodLog
 * and unfinishedLog write real files through VexFileHandler and return their bytes. The data
 * functions patch or cut those bytes into bad or partial files, and the test slots write them back
 * into the temporary directory and load them.
 */
#include "core/logfile/LogFormat.h"
#include "core/logfile/LogRecovery.h"
#include "core/logfile/VexFileHandler.h"
#include "core/platform/DiskIo.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

#include "ByteFields.h"

#include <cstring>

namespace {

// The rate the segment rows expect a span of 200000000 for: 10^16 / 50000000 = 200000000, the same
// quotient salvage checks for an unfinished segment.
constexpr qint64 SAMPLE_RATE = 50000000;

// Deterministic filler: byte i is (i * 31 + seed) & 0xFF, so seed 7 at i = 1 gives 38. Different
// seeds keep the block's own storage (seed 1) apart from appended samples (seeds 7, 4, 3, 9), so a
// comparison cannot pass by reading the wrong bytes.
QByteArray sampleBytes(int iCount, int iSeed)
{
    QByteArray ba(iCount, '\0');
    for (int i = 0; i < iCount; ++i)
        ba[i] = char((i * 31 + iSeed) & 0xFF);
    return ba;
}

// A block as the instrument library hands it out: one buffer per device.
WAVE_DATA makeBlock(int iDevices, qint64 iRate, QByteArray &storage)
{
    // Every scalar field gets a distinct nonzero marker, so the segment test can tell which fields
    // finalising clears (block1, start index, device arrays, spare4) and which it keeps (time
    // offset, the spare value).
    WAVE_DATA w;
    w.uFlags = WAVE_FLAG_ROLL;
    w.iRecordLength = 4096;
    w.iAuxLength = 7;
    w.iSampleRate = iRate;
    w.iAuxRate = 1000;
    w.iRecordSpan = 123;
    w.iTimeOffset = 777000;
    w.iSpare1 = 0x5A5A1234;
    w.block1[0] = 0xEE;
    w.iStartIndex[0] = 5;
    w.iDeviceArray2[1] = 6;
    w.iDeviceTimeOffset = 99;
    w.iSpare4[2] = 3;
    w.iChannelsPerDevice = 4;
    // The block only holds raw pointers into storage, so the caller's QByteArray must outlive the
    // returned WAVE_DATA. Each device gets its own 512-byte slice.
    storage = sampleBytes(512 * iDevices, 1);
    for (int d = 0; d < iDevices; ++d) {
        w.listDataPtr.append(reinterpret_cast<quint8 *>(storage.data()) + 512 * d);
        w.listDataLen.append(512);
        // Four channels per device: the first two have type 51 and the others 0, and each
        // channel's aux entry is its device index.
        for (int c = 0; c < 4; ++c) {
            w.listChannelCal.append({ 128.0, 0.0, 0.01 * (c + 1), 0.0, 10.0 });
            w.listChannelType.append(c < 2 ? 51 : 0);
            w.listChannelAux.append(d);
        }
    }
    return w;
}

// For d = 0 the serial is "AB12345670", the one committedFixture expects from its stored file;
// device values differ only in the low byte.
HEADER_LOG makeHeader(int iDevices)
{
    HEADER_LOG h;
    h.iVersion = packVersion(QStringLiteral("1.1.1"));
    h.iDeviceCount = iDevices;
    for (int d = 0; d < iDevices; ++d) {
        h.strSerialList.append(QStringLiteral("AB1234567%1").arg(d));
        h.listDeviceValue.append(0x1122334455667700LL + d);
    }
    return h;
}

// Every option is moved off the default that configBlockRejected sees on failure (false, 1, 0), so
// a round trip proves each one is really written. The reserved value has a different byte in each
// position, which makes its byte order visible.
CONFIG_LOG makeConfig()
{
    CONFIG_LOG c;
    c.SetChannelLabel(0, QStringLiteral("Pressure"));
    c.fTimeLimit = true;
    c.iTimeValue = 90;
    c.iTimeUnit = 1;
    c.fStorageLimit = true;
    c.dbStorageValue = 2.5;
    c.iStorageUnit = 2;
    c.fOverwrite = true;
    c.iMaxWaveViewer = 3;
    c.fPreventSleep = true;
    c.fNoDiskWarning = true;
    c.fSkipDrain = true;
    c.iLogReserved = 0x0102030405060708LL;
    return c;
}

QByteArray readAll(const QString &strPath)
{
    QFile f(strPath);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool writeAll(const QString &strPath, const QByteArray &ba)
{
    QFile f(strPath);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(ba) == ba.size();
}

bool append(const QString &strPath, const QByteArray &ba)
{
    QFile f(strPath);
    return f.open(QIODevice::Append) && f.write(ba) == ba.size();
}

// Parses a descriptor from iPos to the end of the bytes. On failure it only warns and returns a
// default WAVE_DATA, so the comparisons that follow fail instead of the test stopping here. pCount
// receives the buffer count read from the descriptor.
WAVE_DATA descriptorAt(const QByteArray &ba, qint64 iPos, quint32 *pCount)
{
    QDataStream ds(ba.mid(int(iPos)));
    WAVE_DATA w;
    if (readWaveDescriptor(w, ds, pCount) != WAVE_READ_OK)
        qWarning("no descriptor at %lld", iPos);
    return w;
}

} // namespace

class TestLogFormat : public QObject
{
    Q_OBJECT

private slots:
    void packVersion_data();
    void packVersion();
    void serial_data();
    void serial();
    void configBlock_data();
    void configBlock();
    void configBlockRejected();
    void segment_data();
    void segment();
    void unfinalisedSegment();
    void finaliseRefusesOtherDescriptorLength();
    void finaliseNeedsLogFile();
    void loadErrors_data();
    void loadErrors();
    void loadMissingFile();
    void salvage_data();
    void salvage();
    void recoverSegment_data();
    void recoverSegment();
    void committedFixture();

private:
    // One directory serves every slot and every data function. segment names its file after the
    // data tag, so its rows never collide, while goodLog, unfinishedLog and the load tests reuse
    // fixed names and overwrite them.
    QTemporaryDir m_dir;
    QString path(const QString &strName) const { return m_dir.filePath(strName); }
    QByteArray goodLog(qint64 *pDescriptor, int iSamples);
    QByteArray unfinishedLog(int iSamples);
};

void TestLogFormat::packVersion_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<qint32>("value");
    // Three dotted parts fill bytes 2, 1 and 0: "1.7.54" gives 0x01, 0x07 and 54 = 0x36. A single
    // part lands in the low byte.
    QTest::newRow("log files") << "1.1.1" << 0x00010101;
    QTest::newRow("waveform files") << "1.7.54" << 0x00010736;
    QTest::newRow("one part") << "2" << 2;
    // A part with no leading digits counts as 0, and letters after a part's leading digits are
    // dropped, so "2a" counts as 2.
    QTest::newRow("part without digits") << "1.x.3" << 0x00010003;
    QTest::newRow("trailing letters") << "1.2a.3" << 0x00010203;
    QTest::newRow("empty") << "" << 0;
}

void TestLogFormat::packVersion()
{
    QFETCH(QString, text);
    QTEST(::packVersion(text), "value");
}

void TestLogFormat::serial_data()
{
    QTest::addColumn<QString>("serial");
    QTest::addColumn<QString>("decoded");
    QTest::newRow("two letters") << "AB12345678"
                                 << "AB12345678";
    // The digit tail is stored as a number, so its leading zero is lost: "AB01234567" comes back
    // as "AB1234567".
    QTest::newRow("leading zero of the tail") << "AB01234567"
                                              << "AB1234567";
    QTest::newRow("four letters") << "ABCD12345678"
                                  << "ABCD12345678";
    QTest::newRow("lower case") << "Zz99999999"
                                << "Zz99999999";
    // Rejected serials (five letters, a non-digit, a letter above 127, empty) all decode as "0".
    QTest::newRow("five letters do not fit") << "ABCDE12345678"
                                             << "0";
    QTest::newRow("non-digit") << "AB-2345678"
                               << "0";
    QTest::newRow("letter above 127") << QString::fromUtf8("\xC3\xA9"
                                                           "12345678")
                                      << "0";
    QTest::newRow("empty") << ""
                           << "0";
}

void TestLogFormat::serial()
{
    QFETCH(QString, serial);
    const qint64 iEncoded = encodeSerial(serial);
    QTEST(decodeSerial(iEncoded), "decoded");
    // The number must be scrambled, never the plain digit text.
    QVERIFY(iEncoded != 6506612345678LL);
    // Even the rejected serials must encode to a nonzero value, although they decode to "0".
    QVERIFY(iEncoded != 0);
}

void TestLogFormat::configBlock_data()
{
    QTest::addColumn<bool>("settingsForm");
    QTest::newRow("full form") << false;
    QTest::newRow("settings form") << true;
}

void TestLogFormat::configBlock()
{
    QFETCH(bool, settingsForm);
    const CONFIG_LOG c = makeConfig();
    // The block is a 4-byte big-endian length, iL parameter bytes, then the options. The options
    // take 33 bytes in the settings form and 42 in the full form, hence iL + 37 or iL + 46.
    const int iL = c.WriteStream().size();
    QByteArray ba;
    {
        QDataStream ds(&ba, QIODevice::WriteOnly);
        QVERIFY(writeLogConfig(c, ds, settingsForm));
    }
    QCOMPARE(ba.size(), iL + (settingsForm ? 37 : 46));
    QCOMPARE(be32(ba, 0), quint32(iL));
    // Option layout from o: time-limit flag, big-endian time value at +1, time unit at +9, storage
    // flag at +13, storage value as a big-endian double at +14, storage unit at +22, overwrite at
    // +26, viewer count at +27, then two flags at +31 and +32.
    const int o = 4 + iL;
    QCOMPARE(ba.at(o), char(1));
    QCOMPARE(be64(ba, o + 1), qint64(90));
    QCOMPARE(be32(ba, o + 9), quint32(1));
    QCOMPARE(ba.at(o + 13), char(1));
    double db;
    const quint64 u = qFromBigEndian<quint64>(ba.constData() + o + 14);
    // memcpy moves the big-endian bit pattern into the double without breaking aliasing rules.
    std::memcpy(&db, &u, 8);
    QCOMPARE(db, 2.5);
    QCOMPARE(be32(ba, o + 22), quint32(2));
    QCOMPARE(ba.at(o + 26), char(1));
    QCOMPARE(be32(ba, o + 27), quint32(3));
    QCOMPARE(ba.at(o + 31), char(1));
    QCOMPARE(ba.at(o + 32), char(1));
    if (!settingsForm) {
        // Only the full form carries the skip-drain flag at +33 and the reserved value at +34, and
        // that value is little-endian, unlike the other fields.
        QCOMPARE(ba.at(o + 33), char(1));
        QCOMPARE(le64(ba, o + 34), c.iLogReserved);
    }

    CONFIG_LOG r;
    // The -1 sentinel shows that the settings form leaves the reserved field untouched instead of
    // zeroing it.
    r.iLogReserved = -1;
    QDataStream in(ba);
    QCOMPARE(readLogConfig(r, in, settingsForm), int(LOG_LOAD_OK));
    QVERIFY(in.atEnd());
    QCOMPARE(r.ChannelLabel(0), QStringLiteral("Pressure"));
    QCOMPARE(r.fTimeLimit, true);
    QCOMPARE(r.iTimeValue, qint64(90));
    QCOMPARE(r.iTimeUnit, 1);
    QCOMPARE(r.fStorageLimit, true);
    QCOMPARE(r.dbStorageValue, 2.5);
    QCOMPARE(r.iStorageUnit, 2);
    QCOMPARE(r.fOverwrite, true);
    QCOMPARE(r.iMaxWaveViewer, 3);
    QCOMPARE(r.fPreventSleep, true);
    QCOMPARE(r.fNoDiskWarning, true);
    // The settings form has no skip-drain byte, so the field keeps its default false.
    QCOMPARE(r.fSkipDrain, !settingsForm);
    QCOMPARE(r.iLogReserved, settingsForm ? qint64(-1) : c.iLogReserved);
}

void TestLogFormat::configBlockRejected()
{
    const CONFIG_LOG c = makeConfig();
    QByteArray good;
    {
        QDataStream ds(&good, QIODevice::WriteOnly);
        QVERIFY(writeLogConfig(c, ds, false));
    }
    // Offset of the options: the 4-byte length word plus the parameter bytes.
    const int iOptions = 4 + c.WriteStream().size();

    // An empty parameter block is rejected; nothing after it is read.
    QByteArray empty;
    {
        QDataStream ds(&empty, QIODevice::WriteOnly);
        // Streaming an empty QByteArray writes only a zero length word, and the good options are
        // appended after it.
        ds << QByteArray("");
    }
    empty += good.mid(iOptions);
    // The options end early, or the parameter length runs past the end.
    const QByteArray cut = good.left(good.size() - 3);
    QByteArray longParams = good;
    // The length word now claims the whole block, so the parameters would run past the end of the
    // bytes.
    patchBE32(longParams, 0, quint32(good.size()));

    const QList<QPair<QByteArray, int>> cases = { { empty, int(LOG_LOAD_BAD_PARAMS) },
        { cut, int(LOG_LOAD_TRUNCATED) }, { longParams, int(LOG_LOAD_TRUNCATED) } };
    for (const auto &item : cases) {
        CONFIG_LOG r;
        QDataStream ds(item.first);
        // On each failure the options must keep their defaults, so no field is applied from a
        // block that fails to read.
        QCOMPARE(readLogConfig(r, ds, false), item.second);
        // The logger options keep their defaults.
        QCOMPARE(r.fTimeLimit, false);
        QCOMPARE(r.iMaxWaveViewer, 1);
        QCOMPARE(r.iLogReserved, qint64(0));
    }
}

void TestLogFormat::segment_data()
{
    QTest::addColumn<int>("devices");
    QTest::addColumn<qint64>("rate");
    QTest::addColumn<int>("samples");
    QTest::addColumn<qint64>("span");
    QTest::newRow("one instrument") << 1 << SAMPLE_RATE << 4000 << qint64(200000000);
    QTest::newRow("stack of two, two buffers in the block") << 2 << SAMPLE_RATE << 3000 << qint64(200000000);
    // Zero instruments still gets a one-device block through qMax, so only the header's count and
    // serial list are empty.
    QTest::newRow("no instrument count") << 0 << SAMPLE_RATE << 10 << qint64(200000000);
    QTest::newRow("no samples") << 1 << SAMPLE_RATE << 0 << qint64(200000000);
    // Spans follow 10^16 / rate, and a rate of 0 or below is replaced by 10^7: 10^16 / 10^7 =
    // 10^9, and rate 3 gives 3333333333333333 after truncation.
    QTest::newRow("rate 0") << 1 << qint64(0) << 100 << qint64(1000000000);
    QTest::newRow("negative rate") << 1 << qint64(-5) << 100 << qint64(1000000000);
    QTest::newRow("rate 3") << 1 << qint64(3) << 100 << qint64(3333333333333333LL);
}

void TestLogFormat::segment()
{
    QFETCH(int, devices);
    QFETCH(qint64, rate);
    QFETCH(int, samples);
    QFETCH(qint64, span);
    const QString strPath = path(QStringLiteral("seg_%1.tmp").arg(QTest::currentDataTag()));
    const HEADER_LOG h = makeHeader(devices);
    const CONFIG_LOG c = makeConfig();
    QByteArray storage;
    WAVE_DATA block = makeBlock(qMax(devices, 1), rate, storage);
    VexFileHandler fh;

    // The order the logger uses: create writes the header, configuration and descriptor, the
    // samples are appended outside the handler, and finalising rewrites the header and descriptor
    // with the real lengths.
    QVERIFY(fh.createLogSegment(strPath, h, c, block));
    const QByteArray samplesWritten = sampleBytes(samples, 7);
    QVERIFY(append(strPath, samplesWritten));
    // The finished descriptor records one sample length even when the block had a buffer per
    // device.
    block.listDataLen = { samples };
    QVERIFY(fh.finalizeLogSegment(strPath, h, c, block));

    // Byte layout: header, configuration block, descriptor, samples.
    const QByteArray file = readAll(strPath);
    const qint64 iL = c.WriteStream().size();
    // The header is 24 fixed bytes plus 16 per device (serial, then device value), so two devices
    // put the configuration block at 56. The descriptor starts after its 4-byte length, iL
    // parameter bytes and 42 option bytes.
    const qint64 iConfig = 24 + 16 * devices;
    const qint64 iD = iConfig + iL + 46;
    QCOMPARE(be32(file, 0), quint32(15));
    QCOMPARE(be32(file, 4), quint32(0x16178B23));
    // The size field at offset 8 is little-endian and, once finalised, equals the real file
    // length.
    QCOMPARE(le64(file, 8), qint64(file.size()));
    QCOMPARE(be32(file, 16), quint32(0x00010101));
    QCOMPARE(be32(file, 20), quint32(devices));
    for (int d = 0; d < devices; ++d) {
        QCOMPARE(be64(file, 24 + 16 * d), encodeSerial(h.strSerialList[d]));
        QCOMPARE(be64(file, 32 + 16 * d), h.listDeviceValue[d]);
    }
    QCOMPARE(be32(file, iConfig), quint32(iL));
    // The last 8 option bytes, just before the descriptor, are the reserved value.
    QCOMPARE(le64(file, iD - 8), c.iLogReserved);
    QCOMPARE(be32(file, iD), quint32(0x8100));
    quint32 uCount = 0;
    const WAVE_DATA d = descriptorAt(file, iD, &uCount);
    QCOMPARE(uCount, quint32(1));
    QCOMPARE(d.listDataLen, QList<qint64>({ samples }));
    // Samples begin right after the descriptor, whose length waveDescriptorSize computes from its
    // lists.
    const qint64 iFirstSample = iD + waveDescriptorSize(d);
    QCOMPARE(file.mid(int(iFirstSample)), samplesWritten);

    // The finalised descriptor: roll mode, fixed lengths, cleared blocks and device arrays.
    QCOMPARE(d.iRecordLength, qint64(10000));
    QCOMPARE(d.iAuxLength, qint64(16384));
    QCOMPARE(d.iRecordSpan, span);
    QCOMPARE(d.block1[0], quint8(0));
    QCOMPARE(d.iStartIndex[0], qint64(0));
    QCOMPARE(d.iDeviceArray2[1], qint64(0));
    QCOMPARE(d.iDeviceTimeOffset, qint64(0));
    QCOMPARE(d.iSpare4[2], qint64(0));
    QCOMPARE(d.iTimeOffset, qint64(777000));
    QCOMPARE(be32(file, iD + 56), quint32(0x5A5A1234)); // the spare value before block 1 stays
    QCOMPARE(d.listChannelType, block.listChannelType);
    // finalizeLogSegment takes the block by reference and writes the new span back into it.
    QCOMPARE(block.iRecordSpan, span); // the caller's record is changed too

    // Reading it back.
    HEADER_LOG rh;
    CONFIG_LOG rc;
    WAVE_DATA rw;
    QCOMPARE(fh.loadLogFile(strPath, rh, rc, rw), int(LOG_LOAD_OK));
    QCOMPARE(rh.iVersion, h.iVersion);
    QCOMPARE(rh.iDeviceCount, devices);
    QCOMPARE(rh.iFileSize, qint64(file.size()));
    QCOMPARE(rh.strSerialList, h.strSerialList);
    QCOMPARE(rh.listDeviceValue, h.listDeviceValue);
    QCOMPARE(rc.ChannelLabel(0), QStringLiteral("Pressure"));
    QCOMPARE(rc.iMaxWaveViewer, 3);
    QCOMPARE(rc.fSkipDrain, true);
    QCOMPARE(rc.iLogReserved, c.iLogReserved);
    QCOMPARE(rw.listDataLen, QList<qint64>({ samples }));
    QCOMPARE(rw.listDataPtr.size(), 1);
    qint64 iLen = 0;
    // buffer() returns the loaded sample bytes and their length. releaseBuffers frees them at the
    // end.
    const quint8 *p = rw.buffer(0, &iLen);
    QCOMPARE(QByteArray(reinterpret_cast<const char *>(p), int(iLen)), samplesWritten);
    // A stored rate of 0 or below reads back as 10000000.
    QCOMPARE(rw.iSampleRate, rate > 0 ? rate : qint64(10000000));
    rw.releaseBuffers();
}

void TestLogFormat::unfinalisedSegment()
{
    const QString strPath = path(QStringLiteral("open.tmp"));
    HEADER_LOG h = makeHeader(1);
    // The size field must still read 0 after creation, whatever the header says.
    h.iFileSize = 999; // a stale size is never written before finalising
    const CONFIG_LOG c = makeConfig();
    QByteArray storage;
    const WAVE_DATA block = makeBlock(1, SAMPLE_RATE, storage);
    VexFileHandler fh;
    QVERIFY(fh.createLogSegment(strPath, h, c, block));
    QVERIFY(append(strPath, sampleBytes(512, 3)));

    const QByteArray file = readAll(strPath);
    QCOMPARE(le64(file, 8), qint64(0));
    // With one device the configuration block starts at 40 = 24 + 16.
    const qint64 iD = 40 + c.WriteStream().size() + 46;
    QCOMPARE(le64(file, iD - 8), c.iLogReserved);
    quint32 uCount = 0;
    const WAVE_DATA d = descriptorAt(file, iD, &uCount);
    // Before finalising, the descriptor is the caller's block as given: start index 5 and block1
    // 0xEE are still there.
    QCOMPARE(d.iRecordLength, block.iRecordLength);
    QCOMPARE(d.iRecordSpan, block.iRecordSpan);
    QCOMPARE(d.iStartIndex[0], qint64(5));
    QCOMPARE(d.block1[0], quint8(0xEE));
    QCOMPARE(d.listDataLen, block.listDataLen);
    QCOMPARE(uCount, quint32(1));
    QCOMPARE(file.size(), int(iD + waveDescriptorSize(d) + 512));

    // Creating again over an existing file starts it afresh.
    QVERIFY(fh.createLogSegment(strPath, h, c, block));
    QCOMPARE(readAll(strPath).size(), int(iD + waveDescriptorSize(d)));
}

void TestLogFormat::finaliseRefusesOtherDescriptorLength()
{
    // A segment created before any block carries empty channel lists; the
    // finished block's descriptor is longer and would overwrite samples.
    const QString strPath = path(QStringLiteral("early.tmp"));
    const HEADER_LOG h = makeHeader(1);
    const CONFIG_LOG c = makeConfig();
    VexFileHandler fh;
    // A default WAVE_DATA has empty lists, so its descriptor is shorter than the one finalising
    // would write.
    QVERIFY(fh.createLogSegment(strPath, h, c, WAVE_DATA()));
    QVERIFY(append(strPath, sampleBytes(2000, 9)));
    const QByteArray before = readAll(strPath);

    QByteArray storage;
    WAVE_DATA block = makeBlock(1, SAMPLE_RATE, storage);
    block.listDataLen = { 2000 };
    // Finalising rewrites the descriptor in place, so a length mismatch must be refused with the
    // file left byte for byte as it was.
    QVERIFY(!fh.finalizeLogSegment(strPath, h, c, block));
    QCOMPARE(readAll(strPath), before);

    // And the other way round: a shorter descriptor would leave stale bytes.
    const QString strShort = path(QStringLiteral("late.tmp"));
    QVERIFY(fh.createLogSegment(strShort, h, c, makeBlock(1, SAMPLE_RATE, storage)));
    QVERIFY(append(strShort, sampleBytes(2000, 9)));
    const QByteArray shortBefore = readAll(strShort);
    WAVE_DATA fewer = makeBlock(1, SAMPLE_RATE, storage);
    // One channel type fewer makes the finished descriptor shorter than the one on disk.
    fewer.listChannelType.removeLast();
    fewer.listDataLen = { 2000 };
    QVERIFY(!fh.finalizeLogSegment(strShort, h, c, fewer));
    QCOMPARE(readAll(strShort), shortBefore);
}

void TestLogFormat::finaliseNeedsLogFile()
{
    const HEADER_LOG h = makeHeader(1);
    const CONFIG_LOG c = makeConfig();
    QByteArray storage;
    WAVE_DATA block = makeBlock(1, SAMPLE_RATE, storage);
    VexFileHandler fh;

    const QString strMissing = path(QStringLiteral("missing.tmp"));
    QVERIFY(!fh.finalizeLogSegment(strMissing, h, c, block));
    // Finalising never creates a missing file.
    QVERIFY(!QFile::exists(strMissing));

    const QString strOther = path(QStringLiteral("other.bin"));
    const QByteArray junk = sampleBytes(5000, 2);
    QVERIFY(writeAll(strOther, junk));
    QVERIFY(!fh.finalizeLogSegment(strOther, h, c, block));
    // A file that is not a log segment is refused without any byte being changed.
    QCOMPARE(readAll(strOther), junk);

    // Creation fails, and does not create directories, when the parent directory does not exist.
    QVERIFY(!fh.createLogSegment(path(QStringLiteral("no/such/dir/x.tmp")), h, c, block));
}

QByteArray TestLogFormat::goodLog(qint64 *pDescriptor, int iSamples)
{
    const QString strPath = path(QStringLiteral("good.tmp"));
    const HEADER_LOG h = makeHeader(1);
    const CONFIG_LOG c = makeConfig();
    QByteArray storage;
    WAVE_DATA block = makeBlock(1, SAMPLE_RATE, storage);
    VexFileHandler fh;
    if (!fh.createLogSegment(strPath, h, c, block) || !append(strPath, sampleBytes(iSamples, 4)))
        return QByteArray();
    block.listDataLen = { iSamples };
    if (!fh.finalizeLogSegment(strPath, h, c, block))
        return QByteArray();
    *pDescriptor = 40 + c.WriteStream().size() + 46;
    return readAll(strPath);
}

void TestLogFormat::loadErrors_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<int>("code");

    qint64 iD = 0;
    const QByteArray good = goodLog(&iD, 300);
    QVERIFY(!good.isEmpty());
    // Offset of the first sample-length entry inside the descriptor, as the trailing note says.
    const qint64 iLenList = iD + 1536 + 4 + 4 + 4; // first entry of listDataLen
    // The buffer count is the 4 bytes right before the 300 sample bytes.
    const qint64 iCount = good.size() - 300 - 4; // buffer count

    QByteArray ba = good;
    patchBE32(ba, 0, 16);
    QTest::newRow("header format 16") << ba << int(LOG_LOAD_NEWER_FORMAT);
    // All bits set must still count as newer, including when the word is read as signed.
    patchBE32(ba, 0, 0xFFFFFFFFu);
    QTest::newRow("header format negative as signed") << ba << int(LOG_LOAD_NEWER_FORMAT);
    ba = good;
    patchBE32(ba, 4, 0x16178B13);
    QTest::newRow("waveform file") << ba << int(LOG_LOAD_NOT_LOG);
    patchBE32(ba, 4, 0x16118B03);
    QTest::newRow("other file kind") << ba << int(LOG_LOAD_NOT_LOG);
    QTest::newRow("empty file") << QByteArray() << int(LOG_LOAD_TRUNCATED);
    QTest::newRow("cut in header") << good.left(30) << int(LOG_LOAD_TRUNCATED);
    ba = good;
    // A device count far beyond the file must report truncation, not read entries past the end.
    patchBE32(ba, 20, 0x7FFFFFFF);
    QTest::newRow("instrument count beyond file") << ba << int(LOG_LOAD_TRUNCATED);
    ba = good;
    patchBE32(ba, 40, 0);
    // The parameter length at offset 40 becomes 0 and the iL parameter bytes (iD - 46 - 40) are
    // removed, so the options follow the empty block directly.
    ba.remove(44, int(iD - 46 - 40)); // parameter bytes gone: an empty block
    QTest::newRow("parameters rejected") << ba << int(LOG_LOAD_BAD_PARAMS);
    // Five bytes short of the descriptor cuts inside the options.
    QTest::newRow("cut in configuration") << good.left(int(iD) - 5) << int(LOG_LOAD_TRUNCATED);
    QTest::newRow("cut in descriptor") << good.left(int(iD) + 900) << int(LOG_LOAD_TRUNCATED);
    // Random bytes and short text count as not a log, while an empty file and a 30-byte prefix of
    // a real log count as truncated.
    QTest::newRow("random bytes") << sampleBytes(4000, 77) << int(LOG_LOAD_NOT_LOG);
    QTest::newRow("text") << QByteArray("time,CH1,CH2\n0,1.5,2.5\n1,1.6,2.4\n") << int(LOG_LOAD_NOT_LOG);
    QTest::newRow("short text") << QByteArray("hello") << int(LOG_LOAD_NOT_LOG);
    ba = good;
    patchLE64(ba, iLenList, -300);
    QTest::newRow("negative sample length") << ba << int(LOG_LOAD_BAD_DESCRIPTOR);
    ba = good;
    // One length but two buffers: the descriptor contradicts itself.
    patchBE32(ba, iCount, 2);
    QTest::newRow("more buffers than lengths") << ba << int(LOG_LOAD_BAD_DESCRIPTOR);
}

void TestLogFormat::loadErrors()
{
    QFETCH(QByteArray, file);
    const QString strPath = path(QStringLiteral("bad.LOG"));
    QVERIFY(writeAll(strPath, file));
    HEADER_LOG h;
    CONFIG_LOG c;
    WAVE_DATA w;
    VexFileHandler fh;
    QTEST(fh.loadLogFile(strPath, h, c, w), "code");
    // No failure may leave sample buffers behind in the block.
    QVERIFY(w.listDataPtr.isEmpty());
}

QByteArray TestLogFormat::unfinishedLog(int iSamples)
{
    // As a killed writer leaves it: created, samples appended, never finalised.
    const QString strPath = path(QStringLiteral("unfinished.tmp"));
    QByteArray storage;
    VexFileHandler fh;
    if (!fh.createLogSegment(strPath, makeHeader(1), makeConfig(), makeBlock(1, SAMPLE_RATE, storage))
        || !append(strPath, sampleBytes(iSamples, 4)))
        return QByteArray();
    return readAll(strPath);
}

// Logs that were never finalised or were cut inside their samples load their
// whole frames (2 bytes each here) and say what is missing.
void TestLogFormat::salvage_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<bool>("unfinished");
    QTest::addColumn<qint64>("samples");
    QTest::addColumn<qint64>("missing");

    qint64 iD = 0;
    const QByteArray good = goodLog(&iD, 300);
    QVERIFY(!good.isEmpty());
    const qint64 iLenList = iD + 1536 + 4 + 4 + 4;
    // Salvage reports whole-frame bytes kept and bytes missing from the declared length. Cut by
    // 101, the good log keeps 199 bytes, whole frames give 198, and 300 - 198 = 102 are missing.
    QTest::newRow("whole log") << good << false << qint64(300) << qint64(0);
    // An unfinished segment keeps 300 of 301 bytes; the half frame is dropped but is not counted
    // as missing, because no length was declared.
    QTest::newRow("unfinished, half a frame at the end")
        << unfinishedLog(301) << true << qint64(300) << qint64(0);
    QTest::newRow("unfinished, no samples yet") << unfinishedLog(0) << true << qint64(0) << qint64(0);
    QTest::newRow("cut 101 bytes inside the samples")
        << good.left(good.size() - 101) << false << qint64(198) << qint64(102);
    QTest::newRow("samples one byte short")
        << good.left(good.size() - 1) << false << qint64(298) << qint64(2);
    QByteArray ba = good;
    // Declared length at its largest: only the 300 bytes present load, and the rest of the
    // declared length is reported missing.
    patchLE64(ba, iLenList, 0x7FFFFFFFFFFFFFFFLL);
    QTest::newRow("sample length beyond file")
        << ba << false << qint64(300) << qint64(0x7FFFFFFFFFFFFFFFLL - 300);
}

void TestLogFormat::salvage()
{
    QFETCH(QByteArray, file);
    QFETCH(bool, unfinished);
    QFETCH(qint64, samples);
    QFETCH(qint64, missing);
    QVERIFY(!file.isEmpty());
    const QString strPath = path(QStringLiteral("salvage.LOG"));
    QVERIFY(writeAll(strPath, file));

    HEADER_LOG h;
    CONFIG_LOG c;
    WAVE_DATA w;
    LOG_SALVAGE salvage;
    VexFileHandler fh;
    // Partial files still load with LOG_LOAD_OK; the damage is reported only through the salvage
    // record.
    QCOMPARE(fh.loadLogFile(strPath, h, c, w, &salvage), int(LOG_LOAD_OK));
    QCOMPARE(salvage.fUnfinished, unfinished);
    QCOMPARE(salvage.iMissingBytes, missing);
    QCOMPARE(salvage.iSampleBytes, samples);
    QCOMPARE(w.listDataLen, QList<qint64> { samples });
    qint64 iLen = 0;
    const quint8 *p = w.buffer(0, &iLen);
    QCOMPARE(iLen, samples);
    QCOMPARE(QByteArray(reinterpret_cast<const char *>(p), int(iLen)), sampleBytes(int(samples), 4));
    // An unfinished segment gets the descriptor finalising would give it.
    QCOMPARE(w.iRecordLength, 10000);
    QCOMPARE(w.iRecordSpan, qint64(10000000000000000LL / SAMPLE_RATE));
    // The salvage text is empty only when the log was finished and nothing is missing.
    QCOMPARE(fh.salvageText(salvage, w).isEmpty(), !unfinished && missing == 0);
    w.releaseBuffers();

    WAVE_DATA probe;
    LOG_SALVAGE probed;
    // Probing reads the same lengths and salvage figures without allocating sample buffers.
    QCOMPARE(fh.probeLogFile(strPath, h, c, probe, &probed), int(LOG_LOAD_OK));
    QVERIFY(probe.listDataPtr.isEmpty());
    QCOMPARE(probe.listDataLen, QList<qint64> { samples });
    QCOMPARE(probed.iMissingBytes, missing);
}

void TestLogFormat::recoverSegment_data()
{
    QTest::addColumn<bool>("nameTaken");
    QTest::newRow("free name") << false;
    QTest::newRow(".LOG name taken") << true;
}

// Recovery finalises an abandoned segment in place and renames it, never
// over an existing file; the bytes after the last whole frame stay.
void TestLogFormat::recoverSegment()
{
    QFETCH(bool, nameTaken);
    const QByteArray file = unfinishedLog(301);
    QVERIFY(!file.isEmpty());
    QTemporaryDir dir;
    // The .LOG name is this stem with its extension swapped, and a "-1" is added before the
    // extension when that name is taken.
    const QString strTmp = dir.filePath(QStringLiteral("run_2026-01-02T030405_0.tmp"));
    const QString strLog = dir.filePath(QStringLiteral("run_2026-01-02T030405_0.LOG"));
    QVERIFY(writeAll(strTmp, file));
    if (nameTaken)
        QVERIFY(writeAll(strLog, "earlier run"));
    QCOMPARE(LogRecovery::findAbandonedSegments(dir.path()), QStringList { strTmp });

    {
        // A segment a writer holds is neither offered nor recovered.
        QFile held(strTmp);
        QVERIFY(held.open(QIODevice::ReadOnly));
        // While this QFile holds the exclusive lock the segment counts as being written. Leaving
        // the block closes the file and releases the lock for the recovery below.
        QVERIFY(DiskIo::lockExclusive(held.handle()));
        QVERIFY(LogRecovery::findAbandonedSegments(dir.path()).isEmpty());
        QVERIFY(!LogRecovery::recoverSegment(strTmp).fOk);
    }

    const LogRecovery::RESULT r = LogRecovery::recoverSegment(strTmp);
    QVERIFY2(r.fOk, qPrintable(r.strError));
    const QString strExpected
        = nameTaken ? dir.filePath(QStringLiteral("run_2026-01-02T030405_0-1.LOG")) : strLog;
    QCOMPARE(r.strLogPath, strExpected);
    QCOMPARE(r.iSampleBytes, qint64(300));
    // 300 whole-frame bytes at 2 bytes per frame give 150 samples.
    QCOMPARE(r.iSamples, qint64(150));
    QVERIFY(!QFile::exists(strTmp));
    if (nameTaken)
        QCOMPARE(readAll(strLog), QByteArray("earlier run"));

    const QByteArray recovered = readAll(r.strLogPath);
    QCOMPARE(recovered.size(), file.size());
    // Recovery keeps the file length and writes it into the size field, so the descriptor is
    // rewritten in place at the same size.
    QCOMPARE(le64(recovered, 8), qint64(file.size()));
    QCOMPARE(recovered.right(301), file.right(301)); // samples and the half frame untouched
    HEADER_LOG h;
    CONFIG_LOG c;
    WAVE_DATA w;
    LOG_SALVAGE salvage;
    QCOMPARE(VexFileHandler().loadLogFile(r.strLogPath, h, c, w, &salvage), int(LOG_LOAD_OK));
    QVERIFY(!salvage.fUnfinished && !salvage.isCut());
    QCOMPARE(w.listDataLen, QList<qint64> { 300 });
    w.releaseBuffers();
    // After the rename, no .tmp segment remains to offer.
    QVERIFY(LogRecovery::findAbandonedSegments(dir.path()).isEmpty());
}

void TestLogFormat::loadMissingFile()
{
    HEADER_LOG h;
    CONFIG_LOG c;
    WAVE_DATA w;
    VexFileHandler fh;
    // A missing file has its own code, apart from the truncation an empty file gets.
    QCOMPARE(fh.loadLogFile(path(QStringLiteral("nothing.LOG")), h, c, w), int(LOG_LOAD_OPEN_FAILED));
}

void TestLogFormat::committedFixture()
{
    // A small finished log kept in the tree: files already written must stay readable.
    const QString strPath = QStringLiteral(VEX_TEST_DATA_DIR "/logging/one_device.LOG");
    const QByteArray file = readAll(strPath);
    QVERIFY(!file.isEmpty());
    HEADER_LOG h;
    CONFIG_LOG c;
    WAVE_DATA w;
    VexFileHandler fh;
    QCOMPARE(fh.loadLogFile(strPath, h, c, w), int(LOG_LOAD_OK));
    QCOMPARE(h.iFileSize, qint64(file.size()));
    QCOMPARE(h.iVersion, 0x00010101);
    QCOMPARE(h.strSerialList, QStringList { QStringLiteral("AB12345670") });
    QCOMPARE(h.listDeviceValue, QList<qint64> { 0x1122334455667700LL });
    QCOMPARE(c.ChannelLabel(0), QStringLiteral("Pressure"));
    QCOMPARE(c.iTimeValue, qint64(90));
    QCOMPARE(c.iLogReserved, 0x0102030405060708LL);
    QCOMPARE(w.iSampleRate, SAMPLE_RATE);
    QCOMPARE(w.iRecordSpan, qint64(200000000));
    QCOMPARE(w.listChannelType, QList<qint32>({ 51, 51, 0, 0 }));
    QCOMPARE(w.listDataLen, QList<qint64> { 256 });
    qint64 iLen = 0;
    const quint8 *p = w.buffer(0, &iLen);
    QCOMPARE(QByteArray(reinterpret_cast<const char *>(p), int(iLen)), sampleBytes(256, 7));
    // The descriptor offset comes from the stored parameter length at offset 40, not from
    // makeConfig, so the check also holds if the current parameter stream changes length.
    const qint64 iD = 40 + be32(file, 40) + 46;
    QCOMPARE(be32(file, iD), quint32(0x8100));
    QCOMPARE(file.right(256), sampleBytes(256, 7));
    w.releaseBuffers();
}

// Runs the slots under a QCoreApplication, without a GUI.
QTEST_GUILESS_MAIN(TestLogFormat)
#include "tst_logformat.moc"
