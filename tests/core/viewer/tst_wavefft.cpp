/*
 * Checks the spectrum and histogram code against synthetic input. The sine test builds a two-tone
 * signal with a DC offset and transforms it with a chosen window. It checks the segment layout: a
 * single transform up to SEGMENT_MAX samples, otherwise Welch segments starting every half
 * segment. It then finds the two strongest peaks and checks each one's frequency to within one bin
 * and its RMS level in dBV to within the window's tolerance. The histogram test adds every code of
 * a range once, plus one code below it, and checks the bin layout and each bin's count.
 */
#include "core/viewer/WaveFft.h"
#include "core/viewer/WaveHistogram.h"

#include <QtTest>

#include <cmath>
#include <vector>

class tst_wavefft : public QObject
{
    Q_OBJECT

private slots:
    void sineReadsItsFrequencyAndLevel_data();
    void sineReadsItsFrequencyAndLevel();
    void histogramBinsWholeCodes_data();
    void histogramBinsWholeCodes();
};

void tst_wavefft::sineReadsItsFrequencyAndLevel_data()
{
    QTest::addColumn<int>("iWindow");
    QTest::addColumn<qint64>("iSamples");
    QTest::addColumn<double>("dbFreq");
    QTest::addColumn<double>("dbTolerance"); // dB, the window's worst scalloping
    // Between two bins is the worst case for a window's level.
    QTest::newRow("flat-top, one transform, between bins")
        << int(WINDOW_FLAT_TOP) << qint64(50000) << 1234.5 * 20.0 << 0.1;
    QTest::newRow("flat-top, Welch, off bin") << int(WINDOW_FLAT_TOP) << qint64(1000000) << 12345.678 << 0.1;
    // The 65536-sample segment gives bins of 1e6/65536 Hz, so the tone sits exactly on bin 300.
    QTest::newRow("flat-top, on a bin")
        << int(WINDOW_FLAT_TOP) << qint64(65536) << 1e6 / 65536.0 * 300.0 << 0.1;
    // The Hann and rectangular rows allow a wider level error because they lose more between bins.
    QTest::newRow("Hann, Welch") << int(WINDOW_HANN) << qint64(400000) << 77777.7 << 1.5;
    QTest::newRow("rectangular, one transform") << int(WINDOW_RECTANGULAR) << qint64(30000) << 3333.3 << 4.0;
}

void tst_wavefft::sineReadsItsFrequencyAndLevel()
{
    QFETCH(int, iWindow);
    QFETCH(qint64, iSamples);
    QFETCH(double, dbFreq);
    QFETCH(double, dbTolerance);
    const double dbRate = 1e6, dbAmp = 0.8, dbSecond = 0.05;
    // A sine, a smaller one at 2.3 times its frequency and an offset.
    std::vector<double> v(static_cast<size_t>(iSamples));
    for (size_t i = 0; i < v.size(); ++i) {
        const double t = double(i) / dbRate;
        v[i] = 0.25 + dbAmp * std::sin(2.0 * M_PI * dbFreq * t + 0.4)
            + dbSecond * std::sin(2.0 * M_PI * 2.3 * dbFreq * t);
    }
    SPECTRUM s;
    QVERIFY(WaveFft::compute(v.data(), iSamples, dbRate, SpectrumWindow(iWindow), s));
    QCOMPARE(s.iSegmentLength, std::min(iSamples, WaveFft::SEGMENT_MAX));
    // Segments overlap by half. For N samples above SEGMENT_MAX there are (N − SEGMENT_MAX) /
    // (SEGMENT_MAX/2) + 1 segments, rounded down.
    QCOMPARE(s.iSegments,
        iSamples > WaveFft::SEGMENT_MAX
            ? int((iSamples - WaveFft::SEGMENT_MAX) / (WaveFft::SEGMENT_MAX / 2)) + 1
            : 1);
    QCOMPARE(s.dbBinHz, dbRate / double(s.iSegmentLength));

    const QVector<SPECTRUM_PEAK> peaks = WaveFft::peaks(s, 5);
    QVERIFY(peaks.size() >= 2);
    // A sine's RMS is its peak over √2: 0.8/√2 ≈ 0.566 V, about −4.95 dBV. The second tone,
    // 0.05/√2, is about −29.03 dBV.
    const double dbExpected = 20.0 * std::log10(dbAmp / std::sqrt(2.0));
    QVERIFY2(std::fabs(peaks[0].dbHz - dbFreq) <= s.dbBinHz,
        qPrintable(QStringLiteral("%1 Hz, bin %2 Hz").arg(peaks[0].dbHz).arg(s.dbBinHz)));
    QVERIFY2(std::fabs(peaks[0].dbDbV - dbExpected) <= dbTolerance,
        qPrintable(QStringLiteral("%1 dBV, expected %2").arg(peaks[0].dbDbV).arg(dbExpected)));
    QVERIFY2(std::fabs(peaks[1].dbHz - 2.3 * dbFreq) <= s.dbBinHz,
        qPrintable(QStringLiteral("%1 Hz %2 dBV, %3 Hz %4 dBV")
                       .arg(peaks[1].dbHz)
                       .arg(peaks[1].dbDbV)
                       .arg(peaks[2].dbHz)
                       .arg(peaks[2].dbDbV)));
    QVERIFY(std::fabs(peaks[1].dbDbV - 20.0 * std::log10(dbSecond / std::sqrt(2.0))) <= dbTolerance);
    // The offset is the DC bin, never a peak.
    QVERIFY(std::fabs(s.dbV[0] - 20.0 * std::log10(0.25)) < 0.5);
}

void tst_wavefft::histogramBinsWholeCodes_data()
{
    QTest::addColumn<int>("iMin");
    QTest::addColumn<int>("iMax");
    QTest::addColumn<int>("iBins");
    QTest::addColumn<int>("iPerBin");
    QTest::newRow("8 bits") << 0 << 255 << 256 << 1;
    QTest::newRow("a few codes") << -3 << 4 << 8 << 1;
    // 65536 codes into 256 bins gives 256 codes per bin.
    QTest::newRow("16 bits") << -32768 << 32767 << 256 << 256;
    // 257 codes over 129 bins of 2 each. The last bin starts at code 256 and holds only that one
    // code.
    QTest::newRow("just over the bins") << 0 << 256 << 129 << 2;
}

void tst_wavefft::histogramBinsWholeCodes()
{
    QFETCH(int, iMin);
    QFETCH(int, iMax);
    QFETCH(int, iBins);
    QFETCH(int, iPerBin);
    WaveHistogram h(iMin, iMax);
    QCOMPARE(h.binCount(), iBins);
    QCOMPARE(h.codesPerBin(), qint64(iPerBin));
    // Every code once: each bin counts its codes, the last one those left.
    std::vector<qint32> codes;
    for (int c = iMin; c <= iMax; ++c)
        codes.push_back(c);
    // The code iMin − 1 must be ignored, so the total equals only the range's size.
    codes.push_back(iMin - 1); // below the bins: not counted
    h.add(codes.data(), qint64(codes.size()));
    QCOMPARE(h.total(), qint64(iMax - iMin + 1));
    for (int b = 0; b < h.binCount(); ++b) {
        // A full bin holds iPerBin codes; the last bin holds those left up to iMax. For example,
        // in the last row bin 128 gives min(2, 256 − 256 + 1) = 1.
        const qint64 iExpected = std::min<qint64>(iPerBin, qint64(iMax) - h.binCode(b) + 1);
        QCOMPARE(h.count(b), iExpected);
    }
}

QTEST_GUILESS_MAIN(tst_wavefft)
#include "tst_wavefft.moc"
