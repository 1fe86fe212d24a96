// Exports read from log files in pieces: the same bytes as the whole-file
// export, joined segments and stacked instruments, ranges and channel choice,
// ISO times, the waveform file and HDF5.
#include "../logfile/LogSegmentFile.h"
#include "core/export/ConversionJob.h"
#include "core/export/EventsExport.h"
#include "core/export/Hdf5Export.h"
#include "core/export/TableExport.h"
#include "core/export/WaveformFile.h"
#include "core/logfile/FrameFormat.h"
#include "core/logfile/LogEvents.h"
#include "core/logfile/LogRun.h"
#include "core/logfile/VexFileHandler.h"

#include <QTemporaryDir>
#include <QtTest>

#include <hdf5.h>

#include <cstdlib>
#include <ctime>

namespace {

// 1 mV per code: a cell in microvolts is the code times 1000.
CHANNEL_CAL millivolts()
{
    CHANNEL_CAL cal;
    cal.c = 0.001;
    cal.e = 1;
    return cal;
}

// 8-bit offset binary around 128, 1/256 V per code, 0.5 V added.
CHANNEL_CAL offsetBinary()
{
    // Code 128 reads 0.5 V, and each code away from it adds or takes 3.90625 mV.
    CHANNEL_CAL cal;
    cal.a = 128;
    cal.b = 0.5;
    cal.c = 1.0 / 256;
    cal.e = 1;
    return cal;
}

// A finished single-instrument log holding data under the given channel types.
bool writeLog(const QString &strPath, const QList<int> &types, const QByteArray &data, qint64 iRate = 1000,
    const CHANNEL_CAL &cal = millivolts(), const QString &strSerial = QStringLiteral("SN1"))
{
    // All slots lie on one device, so the types.size() slots share a single buffer holding all the
    // data. Type-0 slots take no bytes in a frame, as the layouts of the stacked tests show.
    WAVE_DATA w;
    w.uFlags = WAVE_FLAG_ROLL;
    w.iChannelsPerDevice = types.size();
    w.iSampleRate = iRate;
    for (int t : types) {
        w.listChannelType << t;
        w.listChannelCal << cal;
        w.listChannelAux << 0;
    }
    // data() on this local copy detaches, so the pointer stays valid until writeLogSegment
    // returns; the same bytes are also passed to it directly.
    QByteArray bytes = data;
    w.listDataPtr << reinterpret_cast<quint8 *>(bytes.data());
    w.listDataLen << bytes.size();
    // A one-device header with the given serial; the stacked tests give each instrument its own.
    HEADER_LOG header;
    header.iDeviceCount = 1;
    header.strSerialList << strSerial;
    header.listDeviceValue << 0;
    return writeLogSegment(strPath, header, CONFIG_LOG(), w, bytes);
}

// Deterministic bytes that are not periodic at any small stride.
QByteArray pattern(int iBytes, int iSeed)
{
    // A 32-bit xorshift with shifts 13, 17 and 5, whose low byte fills each byte. The seed is
    // offset by iSeed, so different seeds give different but repeatable data.
    QByteArray ba(iBytes, 0);
    quint32 x = 2463534242u + quint32(iSeed);
    for (char &c : ba) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        c = char(x);
    }
    return ba;
}

QByteArray readAll(const QString &strPath)
{
    QFile f(strPath);
    // A file that cannot be opened reads as <missing>, which no expected text matches.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

CONFIG_LOG textOptions(bool fTime, bool fHeader, int iTimeFormat = EXPORT_TIME_MS)
{
    // Only the time column, header and time format are set; every other option, the unit included,
    // stays at its default.
    CONFIG_LOG options;
    options.fIncludeTimestamp = fTime;
    options.fIncludeHeader = fHeader;
    options.iTimeFormat = iTimeFormat;
    return options;
}

// The streamed CSV of some streams; empty on any failure.
QByteArray streamedCsv(const QList<QStringList> &streams, const QString &strOut, const CONFIG_LOG &options,
    const EXPORT_SELECTION &sel = EXPORT_SELECTION(), qint64 iPiece = TableExport::PIECE_SAMPLES,
    int *pResult = nullptr, QString *pMessage = nullptr)
{
    TableExport table;
    // If open fails, the function returns before *pResult is written, so the caller's initial
    // value, such as -1, stays.
    if (table.open(streams) != LOG_LOAD_OK)
        return QByteArray();
    // Samples read per piece. Small odd values make pieces start inside frames.
    table.setPieceSamples(iPiece);
    const int iResult
        = table.writeText(strOut, ',', EXPORT_TEXT_OPTIONS(options), sel, nullptr, nullptr, pMessage);
    if (pResult)
        *pResult = iResult;
    // Any non-OK result yields an empty array, so only pResult tells a failure from an empty
    // table.
    return iResult == VexFileHandler::EXPORT_OK ? readAll(strOut) : QByteArray();
}

QString cell(double v, int iPrecision = 9)
{
    // The same 'g' formatting that NumberText is tested against. Values use 9 digits; the time
    // column is built with 12.
    return QString::number(v, 'g', iPrecision);
}

} // namespace

class TestStreamExport : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void streamedEqualsWhole_data();
    void streamedEqualsWhole();
    void selection_data();
    void selection();
    void eventsGoWithTheExport_data();
    void eventsGoWithTheExport();
    void joinedSegments();
    void stackedRun();
    void stackWithSilentInstrument();
    void isoTimes();
    void waveformFile();
    void salvagedLogs_data();
    void salvagedLogs();
    void hdf5ReadBack_data();
    void hdf5ReadBack();
    void compressionNames_data();
    void compressionNames();

private:
    QTemporaryDir dir;
};

void TestStreamExport::initTestCase()
{
    // Every test that writes into dir depends on it, so an invalid directory stops the run here.
    QVERIFY(dir.isValid());
}

void TestStreamExport::streamedEqualsWhole_data()
{
    QTest::addColumn<QList<int>>("types");
    QTest::addColumn<int>("iBytes");
    QTest::addColumn<qint64>("iPiece");

    // Past one window of 4 MiB, with a tail that is not a whole frame.
    QTest::newRow("8 bits x 3: 3-byte frames") << QList<int> { 86, 86, 0, 86 } << 5000003 << qint64(65536);
    // 4194311 bytes leave 2 bytes after the last whole 3-byte pair.
    QTest::newRow("12 bits x 1: two frames in 3 bytes")
        << QList<int> { 0, 53, 0, 0 } << 4194304 + 7 << qint64(65536);
    // 4718600 is 9 × 524288 + 8.
    QTest::newRow("12 bits x 3: two frames in 9 bytes")
        << QList<int> { 87, 87, 87, 0 } << 4718600 << qint64(65536);
    // Odd pieces start inside packed frame pairs.
    QTest::newRow("12 bits x 1, odd pieces") << QList<int> { 53 } << 30001 << qint64(7);
    QTest::newRow("12 bits x 3, odd pieces") << QList<int> { 87, 87, 0, 87 } << 30001 << qint64(333);
    QTest::newRow("16 bits x 2, odd pieces") << QList<int> { 89, 0, 89, 0 } << 30001 << qint64(5);
}

void TestStreamExport::streamedEqualsWhole()
{
    QFETCH(QList<int>, types);
    QFETCH(int, iBytes);
    QFETCH(qint64, iPiece);

    const QString strLog = dir.filePath(QStringLiteral("whole.LOG"));
    // The data seed is the byte count, so each row exports different bytes.
    QVERIFY(writeLog(strLog, types, pattern(iBytes, iBytes), 1000, offsetBinary()));
    CONFIG_LOG options = textOptions(true, true);
    options.fIncludeUnit = true;
    options.iVoltageUnit = 1;

    HEADER_LOG header;
    CONFIG_LOG config;
    WAVE_DATA wave;
    // The reference: the log loaded whole and written by the record exporter.
    QCOMPARE(VexFileHandler().loadLogFile(strLog, header, config, wave), int(LOG_LOAD_OK));
    // The loaded config carries the log's own options. The four that the streamed export uses are
    // copied over, so both runs format alike.
    config.fIncludeTimestamp = options.fIncludeTimestamp;
    config.fIncludeHeader = options.fIncludeHeader;
    config.fIncludeUnit = options.fIncludeUnit;
    config.iVoltageUnit = options.iVoltageUnit;
    const QString strWhole = dir.filePath(QStringLiteral("whole.csv"));
    QCOMPARE(VexFileHandler().exportCsv(strWhole, &config, &wave, nullptr, nullptr),
        int(VexFileHandler::EXPORT_OK));
    wave.releaseBuffers();

    const QByteArray streamed = streamedCsv(
        { { strLog } }, dir.filePath(QStringLiteral("streamed.csv")), options, EXPORT_SELECTION(), iPiece);
    const QByteArray whole = readAll(strWhole);
    // More than 1000 lines, so the two files cannot match merely by being empty or nearly so.
    QVERIFY(whole.count(QByteArrayLiteral("\n")) > 1000);
    // Sizes are compared first, so a difference reports two numbers before the byte comparison.
    QCOMPARE(streamed.size(), whole.size());
    QVERIFY(streamed == whole);
}

// Two 8-bit channels at 1 kHz, 100 samples: channel 1 holds code i, channel 2
// code 255 - i. Expected rows are computed here from those codes.
void TestStreamExport::selection_data()
{
    QTest::addColumn<double>("dbFrom");
    QTest::addColumn<double>("dbTo");
    QTest::addColumn<QList<int>>("channels");
    QTest::addColumn<int>("iEvery");
    QTest::addColumn<int>("iAverage");
    QTest::addColumn<QList<int>>("firstSamples"); // of each row
    QTest::addColumn<int>("iGroup"); // samples averaged per row (1: none)
    QTest::addColumn<int>("iResult");

    // Returns iFrom, iFrom + iStep and so on below iEnd: the first samples of the expected rows.
    auto range = [](int iFrom, int iEnd, int iStep) {
        QList<int> l;
        for (int i = iFrom; i < iEnd; i += iStep)
            l << i;
        return l;
    };
    const int ok = VexFileHandler::EXPORT_OK;
    QTest::newRow("everything") << 0.0 << qInf() << QList<int>() << 1 << 1 << range(0, 100, 1) << 1 << ok;
    // At 1 kHz, sample 10 lies at 0.010 s, before 0.0105, and sample 20 at 0.02 s is excluded,
    // which leaves samples 11 to 19.
    QTest::newRow("from <= t < to") << 0.0105 << 0.02 << QList<int>() << 1 << 1 << range(11, 20, 1) << 1
                                    << ok;
    // Sample 60, at exactly 0.06 s, is left out.
    QTest::newRow("to on a sample") << 0.05 << 0.06 << QList<int>() << 1 << 1 << range(50, 60, 1) << 1 << ok;
    QTest::newRow("channels in the given order")
        << 0.0 << 0.01 << QList<int> { 2, 1 } << 1 << 1 << range(0, 10, 1) << 1 << ok;
    QTest::newRow("one channel") << 0.0 << qInf() << QList<int> { 2 } << 1 << 1 << range(0, 100, 1) << 1
                                 << ok;
    // Samples 3, 10 and so on to 45: every seventh, starting at the first in range, since 52 would
    // pass 0.05.
    QTest::newRow("every 7 of a range")
        << 0.003 << 0.05 << QList<int>() << 7 << 1 << range(3, 50, 7) << 1 << ok;
    // Rows start at 0, 4, ..., 96. The first row's channel 1 is the mean of codes 0 to 3, 1.5, so
    // 1500 uV.
    QTest::newRow("average 4") << 0.0 << qInf() << QList<int>() << 1 << 4 << range(0, 100, 4) << 4 << ok;
    // 100 samples make 12 full groups of 8 and a last group of samples 96 to 99, averaged over
    // those 4.
    QTest::newRow("average 8, short last group")
        << 0.0 << qInf() << QList<int> { 1 } << 1 << 8 << range(0, 100, 8) << 8 << ok;
    // Ranges that miss the log still succeed, with no rows and a message, as the last check of
    // selection() requires.
    QTest::newRow("range after the end") << 5.0 << 6.0 << QList<int>() << 1 << 1 << QList<int>() << 1 << ok;
    QTest::newRow("range before the start")
        << -2.0 << -1.0 << QList<int>() << 1 << 1 << QList<int>() << 1 << ok;
    // Channel 5 lies past the four slots, and the message must name it.
    QTest::newRow("no such channel") << 0.0 << qInf() << QList<int> { 1, 5 } << 1 << 1 << QList<int>() << 1
                                     << int(VexFileHandler::EXPORT_BAD_SELECTION);
    // Slot 3 exists but has type 0.
    QTest::newRow("channel not recorded") << 0.0 << qInf() << QList<int> { 3 } << 1 << 1 << QList<int>() << 1
                                          << int(VexFileHandler::EXPORT_BAD_SELECTION);
}

void TestStreamExport::selection()
{
    QFETCH(double, dbFrom);
    QFETCH(double, dbTo);
    QFETCH(QList<int>, channels);
    QFETCH(int, iEvery);
    QFETCH(int, iAverage);
    QFETCH(QList<int>, firstSamples);
    QFETCH(int, iGroup);
    QFETCH(int, iResult);

    QByteArray data;
    // Frame i holds code i, then 255 - i, so channel 1 rises while channel 2 falls.
    for (int i = 0; i < 100; ++i)
        data.append(char(i)).append(char(255 - i));
    const QString strLog = dir.filePath(QStringLiteral("sel.LOG"));
    QVERIFY(writeLog(strLog, { 51, 51, 0, 0 }, data));

    EXPORT_SELECTION sel;
    sel.dbFrom = dbFrom;
    sel.dbTo = dbTo;
    sel.listChannels = channels;
    sel.iEvery = iEvery;
    sel.iAverage = iAverage;
    int iGot = -1;
    QString strMessage;
    // Pieces of 16 samples, so ranges, steps and groups cross piece boundaries.
    const QByteArray text = streamedCsv({ { strLog } }, dir.filePath(QStringLiteral("sel.csv")),
        textOptions(true, true), sel, 16, &iGot, &strMessage);
    QCOMPARE(iGot, iResult);
    if (iResult != VexFileHandler::EXPORT_OK) {
        // A refusal names the offending channel, which is the last one in each refused list.
        QVERIFY2(strMessage.contains(QString::number(channels.last())), qPrintable(strMessage));
        return;
    }

    // No list means every recorded channel, in slot order.
    const QList<int> cols = channels.isEmpty() ? QList<int> { 1, 2 } : channels;
    QStringList rows;
    QStringList header { QStringLiteral("Timestamp") };
    for (int c : cols)
        header << QStringLiteral("CH %1 (uV)").arg(c);
    rows << header.join(',');
    for (int i : firstSamples) {
        // The time cell is the group's first sample in ms, which at 1 kHz equals its index.
        QStringList cells { cell(i, 12) };
        for (int c : cols) {
            double dbSum = 0;
            int n = 0;
            // n counts only the samples present, so the shorter last group is averaged over what
            // it has.
            for (int j = i; j < qMin(i + iGroup, 100); ++j, ++n)
                dbSum += c == 1 ? j : 255 - j;
            // Mean code times 1000: microvolts at 1 mV per code.
            cells << cell(dbSum / n * 1000);
        }
        rows << cells.join(',');
    }
    QCOMPARE(QString::fromLatin1(text), rows.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n"));
    // A message comes exactly when no row is written.
    QCOMPARE(strMessage.isEmpty(), !firstSamples.isEmpty());
}

// Three segments found from the middle one: the rows are those of the three
// files one after another, the time column continuing.
void TestStreamExport::joinedSegments()
{
    QTemporaryDir runDir;
    // Stamped as a run's segments are: each where the samples before it end.
    const QStringList names { "R_2026-01-01T100000_0.LOG", "R_2026-01-01T100001_1.LOG",
        "R_2026-01-01T100001_2.LOG" };
    const QList<int> sizes { 1001, 64, 2003 }; // odd sample counts of packed 12-bit frames
    for (int s = 0; s < 3; ++s)
        QVERIFY(writeLog(runDir.filePath(names[s]), { 53 }, pattern((sizes[s] * 3 + 1) / 2, s)));

    // Found from the middle segment, the run must still yield all three files in order.
    const LogRun run = LogRun::find(runDir.filePath(names[1]));
    QCOMPARE(run.segments().size(), 3);
    QStringList joinedRows;
    const QByteArray joined = streamedCsv(
        { run.segments() }, runDir.filePath("joined.csv"), textOptions(true, false), EXPORT_SELECTION(), 100);
    // Splitting on '\n' keeps each row's '\r', as the expected rows do, and leaves an empty piece
    // at the end.
    for (const QByteArray &row : joined.split('\n'))
        joinedRows << QString::fromLatin1(row);

    QStringList expected;
    qint64 iSample = 0;
    for (int s = 0; s < 3; ++s) {
        const QByteArray one = streamedCsv(
            { { runDir.filePath(names[s]) } }, runDir.filePath("one.csv"), textOptions(false, false));
        QVERIFY(!one.isEmpty());
        QList<QByteArray> rows = one.split('\n');
        // Drops each file's empty last piece; one is added back once, at the end.
        rows.removeLast();
        for (const QByteArray &row : rows)
            expected << cell(double(iSample++), 12) + QLatin1Char(',') + QString::fromLatin1(row);
    }
    expected << QString();
    // All 3068 samples are accounted for.
    QCOMPARE(iSample, qint64(1001 + 64 + 2003));
    QCOMPARE(joinedRows, expected);
}

// A stack of a 2-channel 8-bit head and a 3-channel 16-bit second instrument,
// two segments each: one table, channels numbered over the stack, aligned by
// sample; the second instrument's shorter recording leaves its cells empty.
void TestStreamExport::stackedRun()
{
    QTemporaryDir runDir;
    const QString t0 = QStringLiteral("2026-01-01T100000"), t1 = QStringLiteral("2026-01-01T100001");
    auto name = [&](const QString &t, int k, int n) {
        // S_<time>_dev<k>_<n> names instrument k's segment n.
        return runDir.filePath(QStringLiteral("S_%1_dev%2_%3.LOG").arg(t).arg(k).arg(n));
    };
    // Head: 10 + 6 samples; second: 10 + 4 samples.
    QByteArray head0, head1, second0, second1;
    for (int i = 0; i < 16; ++i)
        (i < 10 ? head0 : head1).append(char(i)).append(char(100 + i));
    for (int i = 0; i < 14; ++i) {
        QByteArray &b = i < 10 ? second0 : second1;
        for (int c = 0; c < 3; ++c) {
            // The second instrument's channel c at sample i holds 1000 × (c + 1) + i, stored low
            // byte first.
            const quint16 v = quint16(1000 * (c + 1) + i);
            b.append(char(v & 0xFF)).append(char(v >> 8));
        }
    }
    QVERIFY(writeLog(name(t0, 1, 0), { 51, 0, 51, 0 }, head0));
    QVERIFY(writeLog(name(t1, 1, 1), { 51, 0, 51, 0 }, head1));
    QVERIFY(writeLog(name(t0, 2, 0), { 90, 90, 0, 90 }, second0, 1000, millivolts(), "SN2"));
    QVERIFY(writeLog(name(t1, 2, 1), { 90, 90, 0, 90 }, second1, 1000, millivolts(), "SN2"));

    // Found from the second instrument's last segment, the run still has both instruments.
    const LogRun run = LogRun::find(name(t1, 2, 1));
    QCOMPARE(run.deviceCount(), 2);
    QList<QStringList> streams { run.stream(1), run.stream(2) };
    const QByteArray text = streamedCsv(streams, runDir.filePath("stack.csv"), textOptions(false, true));

    // Four slots per instrument: the head's slots 1 and 3, then the second's slots 1, 2 and 4 as
    // 5, 6 and 8.
    QStringList expected { "CH 1 (uV),CH 3 (uV),CH 5 (uV),CH 6 (uV),CH 8 (uV)" };
    for (int i = 0; i < 16; ++i) {
        QStringList cells { cell(i * 1000.0), cell((100 + i) * 1000.0) };
        for (int c = 0; c < 3; ++c)
            cells << (i < 14 ? cell((1000 * (c + 1) + i) * 1000.0) : QString());
        expected << cells.join(',');
    }
    expected << QString();
    QCOMPARE(QString::fromLatin1(text).split("\r\n"), expected);

    // A chosen channel of the second instrument, by its stack number.
    EXPORT_SELECTION sel;
    sel.listChannels = { 8, 1 };
    // From 0.012 s means samples 12 to 15. Channel 8 comes first as listed, its code 3000 + 12
    // giving 3012000 uV, then channel 1 with 12000.
    sel.dbFrom = 0.012;
    const QByteArray chosen
        = streamedCsv(streams, runDir.filePath("chosen.csv"), textOptions(false, false), sel);
    QCOMPARE(chosen, QByteArray("3012000,12000\r\n3013000,13000\r\n,14000\r\n,15000\r\n"));
}

// The start time comes from the first file's name, in local time; here the
// local zone is UTC. At 3 samples per second the stamps round to microseconds.
// An instrument of a stack with no channel on has no file: the stack still
// exports, the later instruments keeping their stack numbers; an instrument
// missing only some segments' files is refused.
void TestStreamExport::stackWithSilentInstrument()
{
    QTemporaryDir runDir;
    auto name = [&](int k, int n) {
        // Q_<time>_dev<k>_<n>; the stamp's last digit is the segment number.
        return runDir.filePath(QStringLiteral("Q_2026-01-01T10000%1_dev%2_%3.LOG").arg(n).arg(k).arg(n));
    };
    const QByteArray samples = pattern(20, 5); // 10 frames of two 8-bit channels
    QVERIFY(writeLog(name(1, 0), { 51, 0, 51, 0 }, samples));
    // Instrument 3 records its slots 2 and 4; instrument 2 has no file.
    QVERIFY(writeLog(name(3, 0), { 0, 51, 0, 51 }, samples, 1000, millivolts(), "SN3"));

    QList<QStringList> streams;
    QVERIFY(TableExport::stackStreams(LogRun::find(name(3, 0)), 0, streams));
    // The empty middle list keeps instrument 3's channels numbered from 9, hence CH 10 and CH 12
    // below.
    QCOMPARE(streams, QList<QStringList>({ { name(1, 0) }, {}, { name(3, 0) } }));
    const QByteArray text = streamedCsv(streams, runDir.filePath("silent.csv"), textOptions(false, true));
    QVERIFY(text.startsWith("CH 1 (uV),CH 3 (uV),CH 10 (uV),CH 12 (uV)\r\n"));
    // The header plus 10 rows.
    QCOMPARE(text.count('\n'), 11);

    // A second segment with the head's file alone: the third instrument lacks one.
    QVERIFY(writeLog(name(1, 1), { 51, 0, 51, 0 }, samples));
    streams.clear();
    int iDevice = 0, iSegment = 0;
    // In the run's second segment, instrument 3 has no file. stackStreams fails and reports that
    // instrument and segment.
    QVERIFY(!TableExport::stackStreams(LogRun::find(name(1, 1)), -1, streams, &iDevice, &iSegment));
    QCOMPARE(iDevice, 3);
    QCOMPARE(iSegment, 1);
}

void TestStreamExport::isoTimes()
{
    QTemporaryDir runDir;
    const QString strLog = runDir.filePath(QStringLiteral("T_2026-03-04T050607_0.LOG"));
    // 8 one-byte samples at 3 samples per second.
    QVERIFY(writeLog(strLog, { 50 }, pattern(8, 1), 3));
    const QList<QByteArray> rows
        = streamedCsv({ { strLog } }, runDir.filePath("t.csv"), textOptions(true, false, EXPORT_TIME_ISO))
              .split('\n');
    // 8 rows plus the empty piece after the last newline.
    QCOMPARE(rows.size(), 9);
    QVERIFY(rows.first().startsWith("2026-03-04T05:06:07.000000Z,"));
    // Sample 1 lies 1/3 s after the stamp, rounded to .333333; sample 2 rounds up to .666667.
    QVERIFY(rows.at(1).startsWith("2026-03-04T05:06:07.333333Z,"));
    QVERIFY(rows.at(2).startsWith("2026-03-04T05:06:07.666667Z,"));
    // Sample 7 lies 7/3 s on: two seconds plus .333333.
    QVERIFY(rows.at(7).startsWith("2026-03-04T05:06:09.333333Z,"));

    const QList<QByteArray> seconds
        = streamedCsv({ { strLog } }, runDir.filePath("s.csv"), textOptions(true, false, EXPORT_TIME_S))
              .split('\n');
    // The seconds column gives the same 7/3 s to 12 significant digits.
    QVERIFY(seconds.at(7).startsWith("2.33333333333,"));

    // No time stamp in the name: no start to count from.
    const QString strPlain = runDir.filePath(QStringLiteral("plain.LOG"));
    QVERIFY(writeLog(strPlain, { 50 }, pattern(8, 1), 3));
    int iResult = -1;
    // The output bytes are ignored here; only the result code counts.
    streamedCsv({ { strPlain } }, runDir.filePath("p.csv"), textOptions(true, false, EXPORT_TIME_ISO),
        EXPORT_SELECTION(), TableExport::PIECE_SAMPLES, &iResult);
    QCOMPARE(iResult, int(VexFileHandler::EXPORT_BAD_SELECTION));
}

// The waveform file copied from the log in pieces equals the one written from
// the whole record, the 184-byte cut included.
void TestStreamExport::waveformFile()
{
    const QString strLog = dir.filePath(QStringLiteral("vwf.LOG"));
    // 9000005 bytes: one million 9-byte pairs and 5 bytes more.
    QVERIFY(writeLog(strLog, { 87, 87, 87, 0 }, pattern(9 * 1000000 + 5, 3)));
    HEADER_LOG header;
    CONFIG_LOG config;
    WAVE_DATA wave;
    QCOMPARE(VexFileHandler().loadLogFile(strLog, header, config, wave), int(LOG_LOAD_OK));
    // The reference drops the same tail bytes before saving the whole record.
    wave.listDataLen[0] -= VWF_DROPPED_TAIL_BYTES;
    const QString strWhole = dir.filePath(QStringLiteral("whole.VWF"));
    QVERIFY(VexFileHandler().saveWaveformFile(strWhole, HEADER_VWF(header), CONFIG_VWF(config), wave));
    wave.releaseBuffers();

    const QString strStreamed = dir.filePath(QStringLiteral("streamed.VWF"));
    // The index starts at 0 here and must read 1 after the streamed save.
    FILE_SAVE_PROGRESS progress { 0, 0, 0.0 };
    QCOMPARE(VexFileHandler().saveWaveformFromLog(strStreamed, strLog, &progress, nullptr),
        int(VexFileHandler::EXPORT_OK));
    QVERIFY(readAll(strStreamed) == readAll(strWhole));
    QCOMPARE(progress.iFileIndex.load(), 1);
}

void TestStreamExport::salvagedLogs_data()
{
    QTest::addColumn<QList<int>>("types");
    QTest::addColumn<bool>("unfinished");
    QTest::addColumn<int>("cutBytes");
    // 12-bit frames of three channels are 4.5 bytes: a cut can end inside one.
    QTest::newRow("cut inside a packed frame") << QList<int> { 87, 87, 87, 0 } << false << 7;
    QTest::newRow("cut, 16 bits") << QList<int> { 91, 91, 91, 91 } << false << 1000;
    QTest::newRow("unfinished, packed") << QList<int> { 87, 87, 0, 87 } << true << 0;
    QTest::newRow("unfinished, ending inside a frame") << QList<int> { 52, 52, 52, 52 } << true << 3;
}

// A log never finalised or cut inside its samples exports the whole frames
// the loader salvages, read in pieces: the same table and waveform file as
// from the loaded record.
void TestStreamExport::salvagedLogs()
{
    QFETCH(QList<int>, types);
    QFETCH(bool, unfinished);
    QFETCH(int, cutBytes);
    const QString strLog
        = dir.filePath(QStringLiteral("salvage %1.LOG").arg(QLatin1String(QTest::currentDataTag())));
    // 1200004 bytes of data before the damage below.
    QVERIFY(writeLog(strLog, types, pattern(4 * 300001, 11)));
    {
        QFile f(strLog);
        QVERIFY(f.open(QIODevice::ReadWrite));
        if (unfinished) {
            // Zeroing 8 bytes at offset 8 is what the loader must then report as unfinished.
            QVERIFY(f.seek(8));
            QCOMPARE(f.write(QByteArray(8, '\0')), qint64(8));
        }
        // A cut of zero leaves the size as it is.
        QVERIFY(f.resize(f.size() - cutBytes));
    }
    HEADER_LOG header;
    CONFIG_LOG config;
    WAVE_DATA wave;
    LOG_SALVAGE salvage;
    QCOMPARE(VexFileHandler().loadLogFile(strLog, header, config, wave, &salvage), int(LOG_LOAD_OK));
    QCOMPARE(salvage.fUnfinished, unfinished);
    // An unfinished log is not reported as cut even when bytes were removed, as in the row that
    // ends inside a frame.
    QCOMPARE(salvage.isCut(), !unfinished);
    // Some whole frames must survive for the comparisons below to mean anything.
    QVERIFY(salvage.iSampleBytes > 0);

    const CONFIG_LOG options = textOptions(true, true);
    // The whole-file export uses the loaded config, with the two options of the streamed run
    // copied in.
    CONFIG_LOG loaded = config;
    loaded.fIncludeTimestamp = options.fIncludeTimestamp;
    loaded.fIncludeHeader = options.fIncludeHeader;
    const QString strWholeCsv = dir.filePath(QStringLiteral("salvage_whole.csv"));
    QCOMPARE(VexFileHandler().exportCsv(strWholeCsv, &loaded, &wave, nullptr, nullptr),
        int(VexFileHandler::EXPORT_OK));
    const QByteArray streamed = streamedCsv({ QStringList(strLog) },
        dir.filePath(QStringLiteral("salvage_streamed.csv")), options, EXPORT_SELECTION(), 9999);
    QVERIFY(!streamed.isEmpty());
    QVERIFY(streamed == readAll(strWholeCsv));

    // The same tail cut as in waveformFile, applied before the reference waveform is saved.
    wave.listDataLen[0] -= VWF_DROPPED_TAIL_BYTES;
    const QString strWholeVwf = dir.filePath(QStringLiteral("salvage_whole.VWF"));
    QVERIFY(VexFileHandler().saveWaveformFile(strWholeVwf, HEADER_VWF(header), CONFIG_VWF(config), wave));
    wave.releaseBuffers();
    const QString strStreamedVwf = dir.filePath(QStringLiteral("salvage_streamed.VWF"));
    QCOMPARE(VexFileHandler().saveWaveformFromLog(strStreamedVwf, strLog, nullptr, nullptr),
        int(VexFileHandler::EXPORT_OK));
    QVERIFY(readAll(strStreamedVwf) == readAll(strWholeVwf));
}

void TestStreamExport::hdf5ReadBack_data()
{
    QTest::addColumn<QList<int>>("types");
    QTest::addColumn<int>("iSamples");
    QTest::addColumn<QList<int>>("channels");
    QTest::addColumn<int>("iEvery");
    QTest::addColumn<int>("iAverage");
    QTest::addColumn<int>("iDeflate");
    // The columns are: slot types, sample count, chosen channels (empty means all recorded), step,
    // group size and deflate level, where 0 means no filters.
    QTest::newRow("12 bits, every 3rd")
        << QList<int> { 55, 55, 55, 55 } << 150001 << QList<int> { 4, 2 } << 3 << 1 << 1;
    // Past two chunks of rows, the last one partly filled.
    QTest::newRow("8 bits, several chunks")
        << QList<int> { 52, 52, 52, 52 } << 600001 << QList<int> { 1, 3 } << 1 << 1 << 1;
    QTest::newRow("16 bits, averages")
        << QList<int> { 89, 0, 89, 0 } << 300001 << QList<int>() << 1 << 7 << 1;
    QTest::newRow("16 bits, uncompressed, several chunks")
        << QList<int> { 89, 89, 0, 0 } << 600001 << QList<int>() << 1 << 1 << 0;
    QTest::newRow("8 bits, uncompressed, every 2nd")
        << QList<int> { 52, 52, 52, 52 } << 300001 << QList<int> { 2 } << 2 << 1 << 0;
    QTest::newRow("12 bits, deflate level 9")
        << QList<int> { 55, 55, 55, 55 } << 150001 << QList<int> { 1 } << 1 << 1 << 9;
}

void TestStreamExport::compressionNames_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("iLevel"); // -1: refused
    QTest::newRow("none") << "none" << 0;
    QTest::newRow("deflate takes the default level") << "deflate" << HDF5_DEFLATE_DEFAULT;
    QTest::newRow("any case, a level") << "Deflate:9" << 9;
    QTest::newRow("level 0 is not deflate") << "deflate:0" << -1;
    QTest::newRow("above the filter's levels") << "deflate:10" << -1;
    QTest::newRow("no level after the colon") << "deflate:" << -1;
    QTest::newRow("another method") << "gzip" << -1;
}

// The command line's and the benchmark's words for the HDF5 compression.
void TestStreamExport::compressionNames()
{
    QFETCH(QString, text);
    QFETCH(int, iLevel);
    int iParsed = -1;
    // Parsing succeeds exactly for the rows that have a level.
    QCOMPARE(parseHdf5Compression(text, &iParsed), iLevel >= 0);
    if (iLevel < 0)
        return;
    QCOMPARE(iParsed, iLevel);
    int iAgain = -1;
    // The name made from a level parses back to the same level.
    QVERIFY(parseHdf5Compression(hdf5CompressionName(iParsed), &iAgain));
    QCOMPARE(iAgain, iLevel);
}

// Codes (or mean codes) with scale and offset give the CSV's volts, read back
// through the dataset's shuffle and deflate filters, or without filters when
// uncompressed.
void TestStreamExport::hdf5ReadBack()
{
    QFETCH(QList<int>, types);
    QFETCH(int, iSamples);
    QFETCH(QList<int>, channels);
    QFETCH(int, iEvery);
    QFETCH(int, iAverage);
    QFETCH(int, iDeflate);
    QTemporaryDir runDir;
    const QString strLog = runDir.filePath(QStringLiteral("H_2026-01-01T100000_0.LOG"));
    // Bits per frame for the first slot's type. The byte count is samples times that over 8,
    // rounded down.
    const int iFrameBits = FrameFormat::rollLayout(types.first()).iFrameBits;
    QVERIFY(iFrameBits > 0);
    QVERIFY(
        writeLog(strLog, types, pattern(int(qint64(iSamples) * iFrameBits / 8), 9), 1000000, offsetBinary()));
    EXPORT_SELECTION sel;
    sel.listChannels = channels;
    sel.iEvery = iEvery;
    sel.iAverage = iAverage;

    CONFIG_LOG options = textOptions(false, false);
    // Volts, the unit the HDF5 datasets declare.
    options.iVoltageUnit = 2;
    QList<QByteArray> rows = streamedCsv({ { strLog } }, runDir.filePath("h.csv"), options, sel).split('\n');
    // takeLast removes the empty piece after the final newline.
    QCOMPARE(rows.takeLast(), QByteArray());
    // Rows round up: 300001 samples in groups of 7 give 42857 full groups and one of 2, so 42858
    // rows.
    const qint64 iRows = (iSamples + iEvery * iAverage - 1) / (iEvery * iAverage);
    QCOMPARE(qint64(rows.size()), iRows);

    TableExport table;
    QCOMPARE(table.open({ { strLog } }), int(LOG_LOAD_OK));
    const QString strH5 = runDir.filePath(QStringLiteral("h.h5"));
    // Exported with the same selection as the CSV above.
    QCOMPARE(
        exportHdf5(table, strH5, sel, nullptr, nullptr, nullptr, iDeflate), int(VexFileHandler::EXPORT_OK));

    const hid_t file = H5Fopen(QFile::encodeName(strH5).constData(), H5F_ACC_RDONLY, H5P_DEFAULT);
    QVERIFY(file >= 0);
    double dbRate = 0;
    const hid_t rate = H5Aopen(file, "sample_rate", H5P_DEFAULT);
    H5Aread(rate, H5T_NATIVE_DOUBLE, &dbRate);
    H5Aclose(rate);
    QCOMPARE(dbRate, 1e6);
    QStringList slNames;
    // Datasets are named CH<n> in the selection's order, or for every recorded slot when no
    // channel is chosen.
    for (int c : channels)
        slNames << QStringLiteral("CH%1").arg(c);
    for (int c = 0; channels.isEmpty() && c < types.size(); ++c) {
        if (types.at(c) != 0)
            slNames << QStringLiteral("CH%1").arg(c + 1);
    }
    for (int col = 0; col < slNames.size(); ++col) {
        const QByteArray name = slNames.at(col).toLatin1();
        const hid_t ds = H5Dopen2(file, name.constData(), H5P_DEFAULT);
        QVERIFY(ds >= 0);
        const hid_t dcpl = H5Dget_create_plist(ds);
        // Compressed datasets carry exactly two filters, and uncompressed ones none.
        QCOMPARE(H5Pget_nfilters(dcpl), iDeflate > 0 ? 2 : 0); // shuffle and deflate
        if (iDeflate > 0) {
            unsigned uFlags = 0, uLevel = 0;
            size_t nValues = 1;
            // Deflate's single client value is its level.
            QCOMPARE(H5Pget_filter_by_id2(
                         dcpl, H5Z_FILTER_DEFLATE, &uFlags, &nValues, &uLevel, 0, nullptr, nullptr),
                herr_t(0));
            QCOMPARE(int(uLevel), iDeflate);
        }
        H5Pclose(dcpl);
        // Stored codes become values as code × scale_factor + add_offset.
        double dbScale = 0, dbOffset = 0;
        const hid_t a1 = H5Aopen(ds, "scale_factor", H5P_DEFAULT),
                    a2 = H5Aopen(ds, "add_offset", H5P_DEFAULT);
        H5Aread(a1, H5T_NATIVE_DOUBLE, &dbScale);
        H5Aread(a2, H5T_NATIVE_DOUBLE, &dbOffset);
        H5Aclose(a1);
        H5Aclose(a2);
        // Text attributes are variable-length UTF-8 strings, as the lists are.
        const hid_t unit = H5Aopen(ds, "unit", H5P_DEFAULT);
        const hid_t unitType = H5Aget_type(unit);
        QCOMPARE(H5Tis_variable_str(unitType), 1);
        QCOMPARE(H5Tget_cset(unitType), H5T_CSET_UTF8);
        char *pUnit = nullptr;
        QVERIFY(H5Aread(unit, unitType, &pUnit) >= 0);
        QCOMPARE(QString::fromUtf8(pUnit), QStringLiteral("V"));
        // The library allocated the string, so its own free routine releases it.
        H5free_memory(pUnit);
        H5Tclose(unitType);
        H5Aclose(unit);
        const hid_t space = H5Dget_space(ds);
        hsize_t n = 0;
        H5Sget_simple_extent_dims(space, &n, nullptr);
        H5Sclose(space);
        QCOMPARE(qint64(n), iRows);
        std::vector<double> codes(n);
        // Read as doubles whatever the stored type; HDF5 converts on read.
        QVERIFY(H5Dread(ds, H5T_NATIVE_DOUBLE, H5S_ALL, H5S_ALL, H5P_DEFAULT, codes.data()) >= 0);
        H5Dclose(ds);
        // The CSV has 9 significant digits (rounded by up to 5e-9 of the value); codes are whole in both.
        const double dbTolerance = 1e-8;
        for (hsize_t i = 0; i < n; ++i) {
            // Column col of the CSV is the same channel, as no time column is written.
            const double dbCsv = rows.at(int(i)).trimmed().split(',').at(col).toDouble();
            const double dbH5 = codes[i] * dbScale + dbOffset;
            // A relative tolerance with a floor of 1, so values below 1 are compared to within
            // 1e-8 absolutely.
            if (std::abs(dbH5 - dbCsv) > dbTolerance * std::max(1.0, std::abs(dbCsv)))
                QFAIL(qPrintable(QStringLiteral("%1 row %2: %3 V in HDF5, %4 V in CSV")
                                     .arg(QString::fromLatin1(name))
                                     .arg(i)
                                     .arg(dbH5, 0, 'g', 17)
                                     .arg(dbCsv, 0, 'g', 17)));
        }
    }
    H5Fclose(file);
}

// A hand-written main, so TZ is set before any time conversion; tzset makes the C library read it
// again.
int main(int argc, char **argv)
{
    // Time stamps in file names are local time: make that UTC for the ISO case.
    qputenv("TZ", "UTC");
    tzset();
    QCoreApplication app(argc, argv);
    TestStreamExport tc;
    return QTest::qExec(&tc, argc, argv);
}

void TestStreamExport::eventsGoWithTheExport_data()
{
    QTest::addColumn<QString>("strFormat");
    QTest::addColumn<double>("dbFrom");
    QTest::addColumn<double>("dbTo");
    QTest::addColumn<QList<qint64>>("samples"); // events in the export's events file; none: no file
    const double dbAll = std::numeric_limits<double>::infinity();
    QTest::newRow("csv, whole log") << "csv" << -dbAll << dbAll << QList<qint64> { 10, 40, 90 };
    QTest::newRow("txt, from 0.04 s") << "txt" << 0.04 << dbAll << QList<qint64> { 40, 90 };
    // From 0.01 s to 0.04 s keeps sample 10 and drops 40, since the end is excluded.
    QTest::newRow("hdf5, 0.01 s to 0.04 s") << "hdf5" << 0.01 << 0.04 << QList<qint64> { 10 };
    // With no event in range, no events file is written at all.
    QTest::newRow("csv, no event inside") << "csv" << 0.05 << 0.08 << QList<qint64>();
}

// A log with events exported: "<export file name>.events.csv" beside the
// export holds the events of the exported samples at the export's times; the
// export itself is the same as without events.
void TestStreamExport::eventsGoWithTheExport()
{
    QFETCH(QString, strFormat);
    QFETCH(double, dbFrom);
    QFETCH(double, dbTo);
    QFETCH(QList<qint64>, samples);
    QTemporaryDir work;
    const QDir d(work.path());
    QByteArray data;
    for (int i = 0; i < 100; ++i)
        data.append(char(i)).append(char(255 - i));
    // Two logs with the same samples; only ev.LOG gets an events file.
    const QString strLog = d.filePath(QStringLiteral("ev.LOG"));
    const QString strPlain = d.filePath(QStringLiteral("plain.LOG"));
    QVERIFY(writeLog(strLog, { 51, 51, 0, 0 }, data));
    QVERIFY(writeLog(strPlain, { 51, 51, 0, 0 }, data));
    QFile events(LogEvents::pathFor(strLog));
    QVERIFY(events.open(QIODevice::WriteOnly));
    // Events at samples 10, 40 and 90, which are 0.01, 0.04 and 0.09 s on the 1 kHz axis.
    events.write("time_s,channel,kind,volts,sample\n0.010000000,1,above,0.01,10\n"
                 "0.040000000,2,below,0.2,40\n0.090000000,1,above,0.09,90\n");
    events.close();

    EXPORT_OPTIONS options;
    options.text.fTimestamp = true;
    options.selection.dbFrom = dbFrom;
    options.selection.dbTo = dbTo;
    const EXPORT_FORMAT *pFormat = ExportRegistry::byName(strFormat);
    QVERIFY(pFormat);
    QList<QByteArray> outputs;
    // Each log goes through its own job. Outputs are named after the log, so the events file's
    // path follows from the output's.
    for (const QString &strIn : { strLog, strPlain }) {
        ConversionJob job(*pFormat, options);
        const QString strOut = d.filePath(QFileInfo(strIn).completeBaseName() + QLatin1Char('.') + strFormat);
        job.addOutput(CONVERSION_OUTPUT({ { strIn } }, strOut));
        const EXPORT_OUTCOME outcome = job.run(0, nullptr, nullptr);
        QCOMPARE(outcome.iResult, int(VexFileHandler::EXPORT_OK));
        QVERIFY2(outcome.strMessage.isEmpty(), qPrintable(outcome.strMessage));
        outputs << readAll(strOut);
    }
    // Text outputs must be byte-equal with and without events; the HDF5 files are not compared.
    if (strFormat != QLatin1String("hdf5"))
        QCOMPARE(outputs[0], outputs[1]);
    // A log without events leaves no events file beside its export.
    QVERIFY(!QFileInfo::exists(EventsExport::pathFor(d.filePath(QStringLiteral("plain.") + strFormat))));
    const QString strEvents = EventsExport::pathFor(d.filePath(QStringLiteral("ev.") + strFormat));
    QCOMPARE(QFileInfo::exists(strEvents), !samples.isEmpty());
    QList<RUN_EVENT> got;
    if (!samples.isEmpty())
        QVERIFY(LogEvents::read(strEvents, &got));
    QCOMPARE(got.size(), samples.size());
    for (int i = 0; i < got.size(); ++i) {
        QCOMPARE(got[i].llSample, samples[i]);
        // Event times count from the log's start on the 1 kHz axis, whatever the range's start.
        QCOMPARE(got[i].dbSeconds, double(samples[i]) / 1000.0);
    }
    QVERIFY(LogEvents::read(LogEvents::pathFor(strLog), &got));
    QCOMPARE(got.size(), 3); // the log's own events file as it was
}

#include "tst_streamexport.moc"
