// What a list of logs reads from a file's header: instruments, rate, channels,
// bits and duration, without loading the samples, also while the file grows.
#include "SimLogFile.h"

#include "core/export/WaveFactory.h"
#include "core/logfile/LogSummary.h"

#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

// Creates or truncates the file and succeeds only if every byte is written.
bool writeRaw(const QString &strPath, const QByteArray &ba)
{
    QFile f(strPath);
    return f.open(QIODevice::WriteOnly) && f.write(ba) == ba.size();
}

} // namespace

class TestLogSummary : public QObject
{
    Q_OBJECT

private slots:
    void committedFixture();
    void simulatedLogs_data();
    void simulatedLogs();
    void growingSegmentCountsWhatIsThere();
    void unreadableFiles_data();
    void unreadableFiles();
};

void TestLogSummary::committedFixture()
{
    // VEX_TEST_DATA_DIR is a string literal joined at compile time with the fixture's relative
    // path.
    const LOG_SUMMARY s = readLogSummary(QStringLiteral(VEX_TEST_DATA_DIR "/logging/one_device.LOG"));
    QCOMPARE(s.iCode, int(LOG_LOAD_OK));
    QVERIFY(s.fFinalised);
    QCOMPARE(s.slSerials, QStringList { QStringLiteral("AB12345670") });
    QCOMPARE(s.lstChannels, QList<int>({ 0, 1 }));
    QCOMPARE(s.iChannelSlots, 4);
    QCOMPARE(s.iAdcBits, 8);
    QCOMPARE(s.llSampleBytes, qint64(256));
    // Two 8-bit channels take 2 bytes a frame, so 256 sample bytes are 128 samples. Only the two
    // enabled channels count, although the header has 4 channel slots.
    QCOMPARE(s.llSamples, qint64(128)); // two 8-bit channels a frame
}

void TestLogSummary::simulatedLogs_data()
{
    QTest::addColumn<int>("iBits");
    QTest::addColumn<QList<int>>("lstOn");
    QTest::addColumn<qint64>("llRate");
    QTest::addColumn<qint64>("llSamples");
    // 2500000 samples at 1000000 S/s is 2.5 s of four 8-bit channels.
    QTest::newRow("8 bit, all four") << 8 << QList<int> { 0, 1, 2, 3 } << qint64(1000000) << qint64(2500000);
    QTest::newRow("12 bit, one channel, odd count") << 12 << QList<int> { 2 } << qint64(1000) << qint64(4001);
    QTest::newRow("12 bit, three with a gap")
        << 12 << QList<int> { 0, 2, 3 } << qint64(50000) << qint64(90000);
    // 7200 * 200 samples at 200 S/s is 7200 s.
    QTest::newRow("16 bit, gap") << 16 << QList<int> { 1, 3 } << qint64(200) << qint64(7200 * 200);
}

void TestLogSummary::simulatedLogs()
{
    QFETCH(int, iBits);
    QFETCH(QList<int>, lstOn);
    QFETCH(qint64, llRate);
    QFETCH(qint64, llSamples);
    QTemporaryDir dir;
    const QString strPath = dir.filePath(QStringLiteral("run.LOG"));
    QVERIFY(
        writeSimLog(strPath, simLogConfig(iBits, lstOn, llRate), llSamples, QStringLiteral("XY87654321")));

    const LOG_SUMMARY s = readLogSummary(strPath);
    QCOMPARE(s.iCode, int(LOG_LOAD_OK));
    QCOMPARE(s.llFileSize, QFileInfo(strPath).size());
    QCOMPARE(s.slSerials, QStringList { QStringLiteral("XY87654321") });
    QCOMPARE(s.llSampleRate, llRate);
    QCOMPARE(s.iAdcBits, iBits);
    QCOMPARE(s.lstChannels, lstOn);
    QCOMPARE(s.llSamples, llSamples);
    // The same count as the exports find in the loaded samples.
    HEADER_LOG header;
    CONFIG_LOG config;
    WAVE_DATA wave;
    QCOMPARE(VexFileHandler().loadLogFile(strPath, header, config, wave), int(LOG_LOAD_OK));
    // createWave builds the exporter's view of the first enabled channel over the loaded
    // WAVE_DATA.
    std::unique_ptr<WaveBase> pWave(createWave(&wave, lstOn.first()));
    const qint64 llExported = pWave->sampleCount();
    // The exporter is destroyed before releaseBuffers frees the buffers it was made from.
    pWave.reset();
    wave.releaseBuffers();
    QCOMPARE(s.llSamples, llExported);
    // Duration is samples over rate, for example 4001 / 1000 = 4.001 s.
    QCOMPARE(s.durationSeconds(), double(s.llSamples) / double(llRate));
}

void TestLogSummary::growingSegmentCountsWhatIsThere()
{
    QTemporaryDir dir;
    const QString strPath = dir.filePath(QStringLiteral("run.LOG"));
    const CONFIG_LOG config = simLogConfig(16, { 0, 1 }, 1000);
    // The header is not finalised, as for a segment still being written, so the count must come
    // from the file's size.
    QVERIFY(writeSimLog(strPath, config, 1000, QStringLiteral("Demo 1"), false));
    LOG_SUMMARY s = readLogSummary(strPath);
    QCOMPARE(s.iCode, int(LOG_LOAD_OK));
    QVERIFY(!s.fFinalised);
    QCOMPARE(s.llSamples, qint64(1000));

    // More samples appended; a part of a frame does not count yet.
    QFile f(strPath);
    QVERIFY(f.open(QIODevice::Append));
    // At 16 bits and two channels a frame is 4 bytes, so 500 frames are 2000 bytes.
    QCOMPARE(f.write(VexHwSim::expectedBytes(config, 1000, 500)), qint64(2000));
    // Three bytes are less than one 4-byte frame, so the count goes from 1000 to 1500, not 1501,
    // and 1500 at 1000 S/s is 1.5 s.
    QCOMPARE(f.write("xyz", 3), qint64(3));
    f.close();
    s = readLogSummary(strPath);
    QCOMPARE(s.llFileSize, QFileInfo(strPath).size());
    QCOMPARE(s.llSamples, qint64(1500));
    QCOMPARE(s.durationSeconds(), 1.5);
}

void TestLogSummary::unreadableFiles_data()
{
    QTest::addColumn<QString>("strKind");
    QTest::addColumn<int>("iCode");
    QTest::newRow("missing") << "missing" << int(LOG_LOAD_OPEN_FAILED);
    QTest::newRow("empty") << "empty" << int(LOG_LOAD_TRUNCATED);
    QTest::newRow("other file kind") << "kind" << int(LOG_LOAD_NOT_LOG);
    QTest::newRow("newer header format") << "format" << int(LOG_LOAD_NEWER_FORMAT);
    QTest::newRow("cut inside the parameters") << "params" << int(LOG_LOAD_TRUNCATED);
    QTest::newRow("cut inside the descriptor") << "descriptor" << int(LOG_LOAD_TRUNCATED);
}

void TestLogSummary::unreadableFiles()
{
    QFETCH(QString, strKind);
    QFETCH(int, iCode);
    QTemporaryDir dir;
    const QString strPath = dir.filePath(QStringLiteral("bad.LOG"));
    QFile fixture(QStringLiteral(VEX_TEST_DATA_DIR "/logging/one_device.LOG"));
    QVERIFY(fixture.open(QIODevice::ReadOnly));
    QByteArray ba = fixture.readAll();
    // The fixture ends with 256 sample bytes; 900 bytes before them lies inside the descriptor,
    // per the comment.
    const int iDescriptor = int(ba.size() - 256 - 900); // well inside the descriptor
    if (strKind == "empty")
        ba.clear();
    else if (strKind == "kind")
        ba[7] = char(0x13);
    else if (strKind == "format")
        ba[3] = char(16);
    else if (strKind == "params")
        ba.truncate(2000);
    else if (strKind == "descriptor")
        ba.truncate(iDescriptor);
    // For "missing" nothing is written, so opening the file fails.
    if (strKind != "missing")
        QVERIFY(writeRaw(strPath, ba));

    const LOG_SUMMARY s = readLogSummary(strPath);
    QCOMPARE(s.iCode, iCode);
    // On every error row the summary reports no channels and zero samples as well as the error
    // code.
    QVERIFY(!s.isReadable());
    QVERIFY(s.lstChannels.isEmpty());
    QCOMPARE(s.llSamples, qint64(0));
}

QTEST_GUILESS_MAIN(TestLogSummary)
#include "tst_logsummary.moc"
