// The sample format's home: the codes instruments write agree with their
// layouts, and every way of reading a channel (sample by sample, as a block,
// as the viewer's min/max runs over pieces) gives the same codes.
#include "core/logfile/FrameFormat.h"
#include "core/logfile/SampleDecoder.h"

#include <QtTest>

#include <memory>
#include <vector>

class TestFrameFormat : public QObject
{
    Q_OBJECT

private slots:
    void writtenCodes();
    void readersAgree_data();
    void readersAgree();
};

void TestFrameFormat::writtenCodes()
{
    for (int iBits : { 8, 12, 16 }) {
        for (int n = 1; n <= FrameFormat::MAX_FRAME_CHANNELS; ++n) {
            const qint32 iType = FrameFormat::typeCode(iBits, n);
            const ROLL_LAYOUT layout = FrameFormat::rollLayout(iType);
            QVERIFY2(iType > 0, qPrintable(QStringLiteral("%1 bits x %2").arg(iBits).arg(n)));
            QCOMPARE(layout.iBits, iBits);
            QCOMPARE(layout.iChannels, n);
            // Written frames carry no digital bits: one sample of each channel.
            QCOMPARE(layout.iFrameBits, iBits * n);
            QCOMPARE(FrameFormat::sharedFrameBits(QVector<qint32>(n, iType).toList() << 0), iBits * n);
        }
    }
    QCOMPARE(FrameFormat::typeCode(10, 1), 0);
    QCOMPARE(FrameFormat::typeCode(8, 0), 0);
    QCOMPARE(FrameFormat::typeCode(8, FrameFormat::MAX_FRAME_CHANNELS + 1), 0);
    QCOMPARE(FrameFormat::sharedFrameBits({ 50, 53 }), 0);
    QCOMPARE(FrameFormat::firstRollLayout({ 0, 3, 68, 50 }).iFrameBits, 28);
}

void TestFrameFormat::readersAgree_data()
{
    QTest::addColumn<bool>("fRoll");
    QTest::addColumn<int>("iBytes");
    // Buffer lengths that end inside a frame, so that the last words are cut.
    for (bool fRoll : { true, false }) {
        for (int iBytes : { 1, 7, 1001 }) {
            QTest::addRow("%s, %d bytes", fRoll ? "roll" : "triggered", iBytes) << fRoll << iBytes;
        }
    }
}

// Every code of the table, every channel position of a four-channel device
// (a channel below absent or present): the block decoder, the checked
// per-sample decoder and the viewer's runs over pieces read the same codes,
// and nothing reads past the buffer (the address sanitizer watches it).
void TestFrameFormat::readersAgree()
{
    QFETCH(bool, fRoll);
    QFETCH(int, iBytes);
    std::unique_ptr<quint8[]> buffer(new quint8[size_t(iBytes)]);
    for (int i = 0; i < iBytes; ++i)
        buffer[size_t(i)] = quint8(i * 37 + 11);

    int iChecked = 0;
    for (qint32 iType :
        { 1, 50, 51, 52, 53, 54, 55, 56, 61, 66, 68, 73, 78, 84, 85, 86, 87, 88, 89, 90, 91, 92, 93 }) {
        for (int iGap = 0; iGap < 2; ++iGap) {
            WAVE_DATA w;
            w.uFlags = fRoll ? quint32(WAVE_FLAG_ROLL) : 0u;
            w.iChannelsPerDevice = 4;
            w.iRecordLength = 100000;
            w.iStartIndex[0] = 3;
            w.listChannelType = { iGap ? 0 : iType, iType, iType, iType };
            w.listDataPtr << buffer.get();
            w.listDataLen << iBytes;
            for (int c = 0; c < 4; ++c) {
                const SAMPLE_DECODER d = SAMPLE_DECODER::forChannel(w, c);
                const qint64 n = d.iCount;
                std::vector<qint32> block(size_t(n + 4), -7);
                d.decode(buffer.get(), -2, n + 4, block.data());
                for (qint64 i = -2; i < n + 2; ++i)
                    QCOMPARE(block[size_t(i + 2)], d.codeAt(buffer.get(), i));
                if (n <= 0)
                    continue;
                ++iChecked;
                // The viewer reads pieces padded past the buffer's end.
                std::vector<quint8> padded(buffer.get(), buffer.get() + iBytes);
                padded.resize(padded.size() + SAMPLE_DECODER::MAX_SAMPLE_BYTES, 0);
                for (qint64 a = 0; a < n; a += 1 + n / 3) {
                    const qint64 b = std::min(n, a + 1 + n / 2);
                    const SAMPLE_DECODER::RUN run = d.scan(padded.data(), 0, a, b);
                    CODE_RANGE want;
                    qint64 iSum = 0;
                    for (qint64 i = a; i < b; ++i) {
                        want.add(block[size_t(i + 2)]);
                        iSum += block[size_t(i + 2)];
                    }
                    QCOMPARE(run.iMin, want.iMin);
                    QCOMPARE(run.iMax, want.iMax);
                    QCOMPARE(run.iSum, iSum);
                    const CODE_RANGE range = d.range(padded.data(), 0, a, b);
                    QCOMPARE(range.iMin, want.iMin);
                    QCOMPARE(range.iMax, want.iMax);
                }
            }
        }
    }
    QVERIFY(iBytes < 8 || iChecked > 0);
}

QTEST_APPLESS_MAIN(TestFrameFormat)
#include "tst_frameformat.moc"
