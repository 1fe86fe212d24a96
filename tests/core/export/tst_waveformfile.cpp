/*
 * Tests the VWF file written by VexFileHandler::saveWaveformFile. initTestCase builds one
 * roll-mode channel over 1000 patterned sample bytes and a log header for two devices. layout
 * saves the file and walks its bytes with a running offset: the header words, the size field, the
 * serial and value pairs, the parameter section, the descriptor and the samples. It then reads the
 * descriptor back and checks that the log loader rejects the file. unwritable checks that a file
 * that cannot be created, or cannot be written, makes the save return false.
 */
#include "core/export/WaveformFile.h"
#include "core/logfile/VexFileHandler.h"

#include <QTemporaryDir>
#include <QtTest>

namespace {

QByteArray readAll(const QString &strPath)
{
    QFile f(strPath);
    // An unopenable file gives an empty array, so the comparisons that follow fail instead of
    // reading past the end.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QByteArray bigEndian32(quint32 u)
{
    QByteArray b;
    // QDataStream writes big-endian by default, so this gives the four bytes the file holds for u.
    QDataStream(&b, QIODevice::WriteOnly) << u;
    return b;
}

} // namespace

class TestWaveformFile : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void layout();
    void unwritable();

private:
    // Removed with its contents when the test object is destroyed, so every file written under it
    // goes too.
    QTemporaryDir dir;
    // i * 7 truncated to a char makes neighbouring bytes differ, so a shift of even one byte in
    // the saved samples shows up in the comparison.
    QByteArray samples;
    WAVE_DATA wave;
    HEADER_LOG logHeader;
};

void TestWaveformFile::initTestCase()
{
    samples.resize(1000);
    for (int i = 0; i < samples.size(); ++i)
        samples[i] = char(i * 7);
    wave.uFlags = WAVE_FLAG_ROLL;
    wave.iChannelsPerDevice = 1;
    wave.iSampleRate = 1000000;
    wave.listChannelType << 50;
    wave.listChannelCal << CHANNEL_CAL();
    // The pointer refers to samples' own buffer, so samples must not be resized or freed while
    // wave is in use.
    wave.listDataPtr << reinterpret_cast<quint8 *>(samples.data());
    // The Save As caller passes the samples without their last 184 bytes.
    wave.listDataLen << samples.size() - 184;

    // Two instruments, one serial, one device value.
    logHeader.iVersion = 0x00010101;
    // Two devices but only one serial and one value, so the writer has to fill in the second pair
    // itself; layout expects "N/A" and 0 there.
    logHeader.iDeviceCount = 2;
    logHeader.strSerialList << QStringLiteral("AB12345678");
    logHeader.listDeviceValue << 0x1122334455667788LL;
}

void TestWaveformFile::layout()
{
    const QString strPath = dir.filePath(QStringLiteral("run.VWF"));
    const HEADER_VWF header(logHeader);
    CtrlPanelParam param;
    const CONFIG_VWF config(param);
    QVERIFY(VexFileHandler().saveWaveformFile(strPath, header, config, wave));
    const QByteArray file = readAll(strPath);

    // Header words, then the size field patched little-endian.
    QCOMPARE(file.left(8).toHex(), QByteArray("0000000f16178b13"));
    // Bytes 8 to 15 hold the length of the whole file, little-endian, unlike the big-endian stream
    // around them.
    QCOMPARE(qFromLittleEndian<qint64>(file.constData() + 8), qint64(file.size()));
    QCOMPARE(file.mid(16, 8).toHex(), QByteArray("0001073600000002"));

    QDataStream ds(file);
    ds.skipRawData(24);
    QString strSerial1, strSerial2;
    qint64 iValue1 = 0, iValue2 = -1;
    ds >> strSerial1 >> iValue1 >> strSerial2 >> iValue2;
    QCOMPARE(strSerial1, QStringLiteral("AB12345678"));
    QCOMPARE(iValue1, 0x1122334455667788LL);
    QCOMPARE(strSerial2, QStringLiteral("N/A"));
    QCOMPARE(iValue2, 0LL); // no device value for the second instrument
    // 24 header bytes, then each QString as a 4-byte length plus two bytes per character, and each
    // qint64 as 8 bytes: "AB12345678" is 4 + 20 + 8 and "N/A" is 4 + 6 + 8, giving 74.
    qint64 iOffset = 24 + (4 + 20 + 8) + (4 + 6 + 8);

    // Parameter section framed by 1, the parameter bytes, a null byte array, 0, false, true.
    const QByteArray params = config.WriteStream();
    QCOMPARE(file.mid(iOffset, 4), bigEndian32(1));
    QCOMPARE(file.mid(iOffset + 4, 4), bigEndian32(quint32(params.size())));
    QCOMPARE(file.mid(iOffset + 8, params.size()), params);
    iOffset += 8 + params.size();
    QCOMPARE(file.mid(iOffset, 10).toHex(), QByteArray("ffffffff000000000001"));
    // A null array's 4-byte length, a 4-byte 0 and two 1-byte bools make 10.
    iOffset += 10;

    // Descriptor in its stream form (roll flag 0x100 stored as 0x8100), then the samples.
    QCOMPARE(file.mid(iOffset, 8).toHex(), QByteArray("0000810020230831"));
    const qint64 iData = iOffset + waveDescriptorSize(wave);
    // 816 is the 1000 sample bytes minus the 184 the caller leaves out.
    QCOMPARE(file.size() - iData, qint64(816));
    QCOMPARE(file.mid(int(iData)), samples.left(816));

    QDataStream descriptor(file);
    descriptor.skipRawData(int(iOffset));
    WAVE_DATA back;
    QCOMPARE(readWaveData(back, descriptor), 0);
    QCOMPARE(back.uFlags, quint32(WAVE_FLAG_ROLL));
    QCOMPARE(back.listDataLen, QList<qint64> { 816 });
    back.releaseBuffers();

    // Not a log file: the loader turns it away with code 1.
    HEADER_LOG h;
    CONFIG_LOG c;
    WAVE_DATA w;
    QCOMPARE(VexFileHandler().loadLogFile(strPath, h, c, w), int(LOG_LOAD_NOT_LOG));
}

void TestWaveformFile::unwritable()
{
    const QString strPath = dir.filePath(QStringLiteral("missing/run.VWF"));
    QVERIFY(!VexFileHandler().saveWaveformFile(strPath, HEADER_VWF(logHeader), CONFIG_VWF(), wave));
    QVERIFY(!QFileInfo::exists(strPath));
    // /dev/full opens but fails every write, so this checks that a failed write is reported, not
    // only a failed open; it runs only where that device exists.
    if (QFileInfo::exists(QStringLiteral("/dev/full")))
        QVERIFY(!VexFileHandler().saveWaveformFile(
            QStringLiteral("/dev/full"), HEADER_VWF(logHeader), CONFIG_VWF(), wave));
}

QTEST_GUILESS_MAIN(TestWaveformFile)
#include "tst_waveformfile.moc"
