/*
 * Tests LogTimeline against logs written by TEST_LOG. It opens the files and builds summaries
 * before any query. For many channel types and layouts, it checks that decoded codes equal the
 * export's channel object. It checks that per-column min/max values equal brute-force bucket
 * ranges, and that range statistics equal plain sums in volts. The remaining tests check that two
 * files join into one sample sequence, that damaged files give a load code and a message naming
 * the file, that a cancel leaves no summaries, and that cursor values and statistics match the
 * text export.
 */
#include "ViewerTestLog.h"

#include "core/viewer/LogTimeline.h"

#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <cmath>

// Registers QList<int> so the types column can hold the channel type codes.
Q_DECLARE_METATYPE(QList<int>)

class TestWaveSummary : public QObject
{
    Q_OBJECT

private slots:
    void summaryEqualsBruteForce_data();
    void summaryEqualsBruteForce();
    void segmentsJoinIntoOneTimeline();
    void damagedLogsOpenWithReason_data();
    void damagedLogsOpenWithReason();
    void cancelStopsTheBuild();
    void valuesEqualTheExport();

private:
    // Holds every log and export file. It is removed when the test object goes away.
    QTemporaryDir dir;
};

void TestWaveSummary::summaryEqualsBruteForce_data()
{
    QTest::addColumn<bool>("fRoll");
    QTest::addColumn<QList<int>>("types");
    QTest::addColumn<int>("iBytes");
    QTest::addColumn<int>("iStart"); // triggered start index
    // Whether the log is finalised. The triggered rows and one roll row stay unfinished.
    QTest::addColumn<bool>("fFinalise");

    // Sizes leave the last bucket of level 0 and of level 1 partly filled.
    QTest::newRow("8 bit, 1 ch") << true << QList<int> { 50 } << 70001 << 0 << true;
    QTest::newRow("8 bit, 2 ch") << true << QList<int> { 51, 51 } << 70001 << 0 << true;
    QTest::newRow("8 bit, 3 ch") << true << QList<int> { 86, 86, 86 } << 70001 << 0 << true;
    QTest::newRow("8 bit, 4 ch") << true << QList<int> { 52, 52, 52, 52 } << 70001 << 0 << true;
    QTest::newRow("8 bit, 2 of 4 ch present") << true << QList<int> { 51, 0, 51, 0 } << 70001 << 0 << true;
    QTest::newRow("12 bit, 1 ch") << true << QList<int> { 53 } << 70001 << 0 << true;
    QTest::newRow("12 bit, 2 ch") << true << QList<int> { 54, 54 } << 70001 << 0 << true;
    QTest::newRow("12 bit, 3 ch") << true << QList<int> { 87, 87, 87 } << 70001 << 0 << true;
    QTest::newRow("12 bit, 4 ch") << true << QList<int> { 55, 55, 55, 55 } << 70001 << 0 << true;
    QTest::newRow("12 bit, 28-bit frames") << true << QList<int> { 68 } << 70001 << 0 << true;
    QTest::newRow("16 bit, 1 ch") << true << QList<int> { 88 } << 70001 << 0 << true;
    QTest::newRow("16 bit, 3 ch") << true << QList<int> { 90, 90, 90 } << 70001 << 0 << true;
    QTest::newRow("16 bit, 4 ch") << true << QList<int> { 91, 91, 91, 91 } << 70001 << 0 << true;
    QTest::newRow("16 bit planar, signed") << true << QList<int> { 1, 1 } << 70001 << 0 << true;
    QTest::newRow("unfinished, 16 bit, 4 ch") << true << QList<int> { 91, 91, 91, 91 } << 70001 << 0 << false;
    QTest::newRow("triggered 8 bit, 2 ch") << false << QList<int> { 51, 51 } << 70001 << 3 << false;
    QTest::newRow("triggered 12 bit, 2 ch") << false << QList<int> { 54, 54 } << 70001 << 5 << false;
    QTest::newRow("triggered 8 bit, 4 ch") << false << QList<int> { 52, 52, 52, 52 } << 70001 << 0 << false;
    QTest::newRow("triggered 16 bit frames") << false << QList<int> { 76, 76, 76, 76 } << 70001 << 1 << false;
    QTest::newRow("one partial bucket") << true << QList<int> { 52, 52, 52, 52 } << 403 << 0 << true;
    // More than one read piece, so that samples cross piece boundaries.
    QTest::newRow("12 bit, 3 ch, several pieces")
        << true << QList<int> { 87, 87, 87 } << int(WaveSummary::READ_PIECE * 2 + 1001) << 0 << true;
}

void TestWaveSummary::summaryEqualsBruteForce()
{
    QFETCH(bool, fRoll);
    QFETCH(QList<int>, types);
    QFETCH(int, iBytes);
    QFETCH(int, iStart);
    QFETCH(bool, fFinalise);

    // The seed depends on the size and channel count, so each row gets its own byte pattern.
    TEST_LOG log(fRoll, types, iBytes, quint32(iBytes + types.size()));
    log.wave.iStartIndex[0] = iStart;
    log.wave.iRecordLength = fRoll ? 0 : iBytes; // the buffer limits a triggered count
    const QString strPath = dir.filePath(QStringLiteral("%1.LOG").arg(QTest::currentDataTag()));
    QVERIFY(log.write(strPath, fFinalise));

    LogTimeline tl;
    QString strWhy;
    QCOMPARE(tl.open({ strPath }, &strWhy), int(LOG_LOAD_OK));
    QVERIFY(tl.buildSummaries(nullptr, nullptr, &strWhy));

    // Type 0 marks an absent channel, so {51, 0, 51, 0} gives two view channels. iChannel maps a
    // view index back to the log's channel number for codes().
    int iPresent = 0;
    for (int t : types)
        iPresent += t != 0 ? 1 : 0;
    QCOMPARE(tl.channels().size(), iPresent);
    for (int v = 0; v < tl.channels().size(); ++v) {
        const int c = tl.channels().at(v).iChannel;
        const std::vector<qint32> expected = log.codes(c);
        QVERIFY(!expected.empty());
        QCOMPARE(tl.sampleCount(v), qint64(expected.size()));

        // Every decoded sample is the export's.
        std::vector<qint32> got;
        QVERIFY(tl.readCodes(v, 0, tl.sampleCount(v), got));
        QVERIFY(got == expected);

        // Each pixel column of a whole-recording view from the summary, as
        // wide as the base bucket, holds its bucket's brute-force range.
        const qint64 n = qint64(expected.size());
        // Rounds up, so a final partial bucket still gets a column. For example, 2.5 buckets of
        // samples give 3 columns, the last covering half a bucket.
        const int iColumns = int((n + WaveSummary::BASE_BUCKET - 1) / WaveSummary::BASE_BUCKET);
        std::vector<CODE_RANGE> cols;
        // Column x must cover samples from x·BASE_BUCKET up to (x+1)·BASE_BUCKET, with the last
        // column capped at n.
        tl.columnRanges(v, 0.0, double(WaveSummary::BASE_BUCKET), iColumns, cols);
        for (int x = 0; x < iColumns; ++x) {
            const auto b = expected.begin() + x * WaveSummary::BASE_BUCKET;
            const auto e = expected.begin() + std::min<qint64>(n, (x + 1) * WaveSummary::BASE_BUCKET);
            QCOMPARE(cols[size_t(x)].iMin, *std::min_element(b, e));
            QCOMPARE(cols[size_t(x)].iMax, *std::max_element(b, e));
        }

        // Statistics over ranges that start and end inside buckets, and the whole.
        const VIEW_CHANNEL &ch = tl.channels().at(v);
        // The ranges are: the whole record, one sample off each end, 5000 samples from a third of
        // the way in, two samples around index 4096, a long middle stretch, and the last sample
        // alone.
        const QList<QPair<qint64, qint64>> ranges { { 0, n }, { 1, n - 1 }, { n / 3, n / 3 + 5000 },
            { 4095, 4097 }, { 300, 70000 }, { n - 1, n } };
        for (const auto &r : ranges) {
            // Clamping fits the fixed ranges to short records. In the 403-byte row, {300, 70000}
            // shrinks to the end, and any range left empty is skipped.
            const qint64 a = std::clamp<qint64>(r.first, 0, n), e = std::clamp<qint64>(r.second, a, n);
            if (a >= e)
                continue;
            const RANGE_STATS st = tl.stats(v, a, e);
            double dbMin = 1e300, dbMax = -1e300, dbSum = 0, dbSq = 0;
            for (qint64 i = a; i < e; ++i) {
                // The export's microvolts, in volts.
                const double dbV = (double(expected[size_t(i)]) * ch.dbScale - ch.dbOffset) * 1e-6;
                dbMin = std::min(dbMin, dbV);
                dbMax = std::max(dbMax, dbV);
                dbSum += dbV;
                dbSq += dbV * dbV;
            }
            const double dbN = double(e - a);
            QCOMPARE(st.iCount, e - a);
            QCOMPARE(st.dbMin, dbMin);
            QCOMPARE(st.dbMax, dbMax);
            // The tolerance is relative to the expected mean, with 1 added, so values near zero
            // are compared to 1e-9 absolute.
            QVERIFY2(std::fabs(st.dbMean - dbSum / dbN) <= 1e-9 * (1.0 + std::fabs(dbSum / dbN)),
                qPrintable(QStringLiteral("mean %1 vs %2").arg(st.dbMean).arg(dbSum / dbN)));
            QVERIFY2(std::fabs(st.dbRms - std::sqrt(dbSq / dbN)) <= 1e-9 * (1.0 + std::sqrt(dbSq / dbN)),
                qPrintable(QStringLiteral("rms %1 vs %2").arg(st.dbRms).arg(std::sqrt(dbSq / dbN))));
        }
    }
}

void TestWaveSummary::segmentsJoinIntoOneTimeline()
{
    const QList<int> types { 52, 52, 52, 52 };
    // The sizes and seeds differ, so the two halves are distinguishable and the second is not a
    // whole number of read sizes.
    TEST_LOG a(true, types, 40000, 7), b(true, types, 30003, 8);
    const QString pa = dir.filePath(QStringLiteral("run_0.LOG")),
                  pb = dir.filePath(QStringLiteral("run_1.LOG"));
    QVERIFY(a.write(pa, true));
    QVERIFY(b.write(pb, true));
    LogTimeline tl;
    QCOMPARE(tl.open({ pa, pb }, nullptr), int(LOG_LOAD_OK));
    QVERIFY(tl.buildSummaries(nullptr, nullptr, nullptr));
    QCOMPARE(tl.segmentCount(), 2);
    for (int v = 0; v < 4; ++v) {
        std::vector<qint32> all = a.codes(v);
        const std::vector<qint32> second = b.codes(v);
        all.insert(all.end(), second.begin(), second.end());
        QCOMPARE(tl.sampleCount(v), qint64(all.size()));
        // A range across the join, read raw and summarised.
        std::vector<qint32> got;
        // At 4 bytes per frame, the first file gives 10000 samples, so samples 9000 to 12000
        // straddle the join.
        QVERIFY(tl.readCodes(v, 9000, 3000, got));
        QVERIFY(std::equal(got.begin(), got.end(), all.begin() + 9000));
        const RANGE_STATS st = tl.stats(v, 0, qint64(all.size()));
        const auto mm = std::minmax_element(all.begin(), all.end());
        const VIEW_CHANNEL &ch = tl.channels().at(v);
        // The smallest code need not give the smallest voltage, so both extremes are converted and
        // then ordered.
        QCOMPARE(st.dbMin, std::min(ch.toVolts(*mm.first), ch.toVolts(*mm.second)));
        QCOMPARE(st.dbMax, std::max(ch.toVolts(*mm.first), ch.toVolts(*mm.second)));
    }
}

void TestWaveSummary::damagedLogsOpenWithReason_data()
{
    QTest::addColumn<int>("iCut"); // bytes kept from the file's start; -1 = garbage file
    QTest::addColumn<int>("iCode");
    QTest::newRow("not a log") << -1 << int(LOG_LOAD_NOT_LOG);
    QTest::newRow("cut in the header") << 20 << int(LOG_LOAD_TRUNCATED);
    // −2 cuts 4001 bytes off the sample data; −3 deletes the file.
    QTest::newRow("cut in the samples") << -2 << int(LOG_LOAD_OK);
    QTest::newRow("missing") << -3 << int(LOG_LOAD_OPEN_FAILED);
}

void TestWaveSummary::damagedLogsOpenWithReason()
{
    QFETCH(int, iCut);
    QFETCH(int, iCode);
    const QString strPath = dir.filePath(QStringLiteral("damaged %1.LOG").arg(QTest::currentDataTag()));
    TEST_LOG log(true, { 52, 52, 52, 52 }, 10000);
    QVERIFY(log.write(strPath, true));
    QFile f(strPath);
    if (iCut == -1) {
        QVERIFY(f.open(QIODevice::WriteOnly));
        // A header format this program reads, but not the kind of a log.
        f.write(QByteArray::fromHex("0000000f") + QByteArray(5000, 'x'));
        f.close();
    } else if (iCut == -2) {
        // The 10000 sample bytes lose 4001, leaving 5999. That is 1499 whole 4-byte frames, and
        // the 3 trailing bytes are dropped.
        QVERIFY(f.resize(f.size() - 4001));
    } else if (iCut == -3) {
        QVERIFY(f.remove());
    } else {
        QVERIFY(f.resize(iCut));
    }
    LogTimeline tl;
    QString strWhy;
    QCOMPARE(tl.open({ strPath }, &strWhy), iCode);
    if (iCode != LOG_LOAD_OK) {
        // On failure the reason must name the file and say more than the name alone.
        QVERIFY(strWhy.contains(QFileInfo(strPath).fileName()));
        QVERIFY(strWhy.length() > QFileInfo(strPath).fileName().length() + 10);
        return;
    }
    // The readable part: whole frames of what is left.
    QVERIFY(tl.buildSummaries(nullptr, nullptr, nullptr));
    QCOMPARE(tl.sampleCount(0), qint64((10000 - 4001) / 4));
    // The cut log must open with exactly one note.
    QCOMPARE(tl.notes().size(), 1);
    std::vector<qint32> got;
    QVERIFY(tl.readCodes(0, 0, tl.sampleCount(0), got));
    const std::vector<qint32> all = log.codes(0);
    QVERIFY(std::equal(got.begin(), got.end(), all.begin()));
}

void TestWaveSummary::cancelStopsTheBuild()
{
    // Three read pieces of single-channel 8-bit data, so a build would take more than one step.
    TEST_LOG log(true, { 50 }, 3 * WaveSummary::READ_PIECE);
    const QString strPath = dir.filePath(QStringLiteral("cancel.LOG"));
    QVERIFY(log.write(strPath, true));
    LogTimeline tl;
    QCOMPARE(tl.open({ strPath }, nullptr), int(LOG_LOAD_OK));
    // Cancel is set before the build starts. The build must fail, clear strWhy (preset to "x" to
    // show the clearing) and leave no summaries, so a cancel is not reported as an error.
    std::atomic<bool> cancel { true };
    QString strWhy = QStringLiteral("x");
    QVERIFY(!tl.buildSummaries(nullptr, &cancel, &strWhy));
    QVERIFY(strWhy.isEmpty());
    QVERIFY(!tl.hasSummaries());
}

void TestWaveSummary::valuesEqualTheExport()
{
    TEST_LOG log(true, { 55, 55, 55, 55 }, 30000, 5);
    const QString strPath = dir.filePath(QStringLiteral("export.LOG"));
    const QString strText = dir.filePath(QStringLiteral("export.txt"));
    QVERIFY(log.write(strPath, true));
    LogTimeline tl;
    QCOMPARE(tl.open({ strPath }, nullptr), int(LOG_LOAD_OK));
    QVERIFY(tl.buildSummaries(nullptr, nullptr, nullptr));

    // The export of the same file, in volts.
    VexFileHandler fh;
    HEADER_LOG header;
    CONFIG_LOG config;
    WAVE_DATA wave;
    QCOMPARE(fh.loadLogFile(strPath, header, config, wave), int(LOG_LOAD_OK));
    config.iVoltageUnit = 2;
    FILE_SAVE_PROGRESS progress;
    FILE_CANCEL_FLAG cancel { false };
    QCOMPARE(fh.exportTxt(strText, &config, &wave, &progress, &cancel), int(VexFileHandler::EXPORT_OK));
    // Releases the loaded sample buffers once the text file is written.
    wave.releaseBuffers();
    QFile f(strText);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QList<QList<double>> rows;
    // Each non-blank line is one sample, with tab-separated cells; column v is channel v.
    for (const QByteArray &line : f.readAll().split('\n')) {
        if (line.trimmed().isEmpty())
            continue;
        QList<double> row;
        for (const QByteArray &cell : line.trimmed().split('\t'))
            row << cell.toDouble();
        rows << row;
    }
    QCOMPARE(qint64(rows.size()), tl.sampleCount(0));

    // Tolerance is relative for |b| above 1 and 1e-8 absolute below it.
    auto near = [](double a, double b) { return std::fabs(a - b) <= 1e-8 * std::max(1.0, std::fabs(b)); };
    for (int v = 0; v < 4; ++v) {
        const VIEW_CHANNEL &ch = tl.channels().at(v);
        // Cursor readouts: the value of the sample under the cursor.
        for (qint64 i : { qint64(0), qint64(1234), qint64(rows.size() - 1) }) {
            qint32 iCode = 0;
            QVERIFY(tl.codeAt(v, i, &iCode));
            QVERIFY2(near(ch.toVolts(iCode), rows.at(int(i)).at(v)), qPrintable(QString::number(i)));
        }
        // Range statistics over the exported values.
        const qint64 a = 17, b = rows.size() - 5;
        double dbMin = 1e300, dbMax = -1e300, dbSum = 0.0, dbSq = 0.0;
        for (qint64 i = a; i < b; ++i) {
            const double x = rows.at(int(i)).at(v);
            dbMin = std::min(dbMin, x);
            dbMax = std::max(dbMax, x);
            dbSum += x;
            dbSq += x * x;
        }
        const RANGE_STATS st = tl.stats(v, a, b);
        QVERIFY(near(st.dbMin, dbMin));
        QVERIFY(near(st.dbMax, dbMax));
        QVERIFY(near(st.peakToPeak(), dbMax - dbMin));
        QVERIFY(near(st.dbMean, dbSum / double(b - a)));
        QVERIFY(near(st.dbRms, std::sqrt(dbSq / double(b - a))));
    }
}

QTEST_GUILESS_MAIN(TestWaveSummary)
#include "tst_wavesummary.moc"
