#include "core/viewer/WaveMeasure.h"

#include <QRandomGenerator>
#include <QtTest>

#include <cmath>
#include <vector>

namespace {

constexpr double RATE = 1e6;

// Trapezoid pulses between 0.5 V and 2.5 V: linear ramps of dbRamp seconds
// whose middles are dbDuty * period apart; the samples start and end in the
// middle of a low stretch, so that they hold exactly iPeriods of each edge.
std::vector<double> pulses(double dbFreq, double dbDuty, double dbRamp, int iPeriods)
{
    const double P = 1.0 / dbFreq;
    const double dbLowMid = (dbDuty * P + P) / 2.0; // middle of the low stretch, from a rising edge's middle
    std::vector<double> v(size_t(std::floor(iPeriods * P * RATE)));
    for (size_t i = 0; i < v.size(); ++i) {
        const double u = std::fmod(double(i) / RATE + dbLowMid, P); // from the middle of a rising edge
        double f; // 0 low, 1 high
        if (u < dbRamp / 2.0)
            f = 0.5 + u / dbRamp;
        else if (u < dbDuty * P - dbRamp / 2.0)
            f = 1.0;
        else if (u < dbDuty * P + dbRamp / 2.0)
            f = 0.5 - (u - dbDuty * P) / dbRamp;
        else if (u < P - dbRamp / 2.0)
            f = 0.0;
        else
            f = (u - (P - dbRamp / 2.0)) / dbRamp;
        v[i] = 0.5 + 2.0 * f;
    }
    return v;
}

} // namespace

class tst_wavemeasure : public QObject
{
    Q_OBJECT

private slots:
    void pulsesOfKnownTiming_data();
    void pulsesOfKnownTiming();
    void noisySineNeedsTheHysteresis_data();
    void noisySineNeedsTheHysteresis();
    void levelsOfTheRange();
};

void tst_wavemeasure::pulsesOfKnownTiming_data()
{
    QTest::addColumn<double>("dbFreq");
    QTest::addColumn<double>("dbDuty");
    QTest::addColumn<double>("dbRamp");
    QTest::newRow("30 %, slow edges") << 1234.5 << 0.3 << 20e-6;
    QTest::newRow("75 %, edges of a few samples") << 9876.0 << 0.75 << 3e-6;
    QTest::newRow("50 %, long edges") << 100.0 << 0.5 << 500e-6;
}

void tst_wavemeasure::pulsesOfKnownTiming()
{
    QFETCH(double, dbFreq);
    QFETCH(double, dbDuty);
    QFETCH(double, dbRamp);
    const int iPeriods = 25;
    const std::vector<double> v = pulses(dbFreq, dbDuty, dbRamp, iPeriods);
    const MEASUREMENTS m = WaveMeasure::measure(v.data(), qint64(v.size()), RATE);

    QCOMPARE(m.iRising, qint64(iPeriods));
    QCOMPARE(m.iFalling, qint64(iPeriods));
    QCOMPARE(m.edges(), qint64(2 * iPeriods));
    QVERIFY2(std::fabs(m.dbFrequency / dbFreq - 1.0) < 1e-4, qPrintable(QString::number(m.dbFrequency)));
    QVERIFY(std::fabs(m.dbPeriod * dbFreq - 1.0) < 1e-4);
    QVERIFY2(std::fabs(m.dbDuty - dbDuty) < 1e-3, qPrintable(QString::number(m.dbDuty)));
    // 10 % to 90 % of a linear ramp is 80 % of it; crossings are placed
    // between samples, so a ramp of a few samples is off by part of one.
    QVERIFY2(std::fabs(m.dbRise - 0.8 * dbRamp) < 0.5 / RATE, qPrintable(QString::number(m.dbRise)));
    QVERIFY2(std::fabs(m.dbFall - 0.8 * dbRamp) < 0.5 / RATE, qPrintable(QString::number(m.dbFall)));

    // The amplitude figures against a plain pass over the samples.
    double dbSum = 0.0, dbSq = 0.0;
    for (double x : v) {
        dbSum += x;
        dbSq += x * x;
    }
    QCOMPARE(m.iCount, qint64(v.size()));
    QVERIFY(std::fabs(m.dbMin - 0.5) < 1e-12 && std::fabs(m.dbMax - 2.5) < 1e-12);
    QVERIFY(std::fabs(m.peakToPeak() - 2.0) < 1e-12);
    QVERIFY(std::fabs(m.dbMean - dbSum / double(v.size())) < 1e-9);
    QVERIFY(std::fabs(m.dbRms - std::sqrt(dbSq / double(v.size()))) < 1e-9);

    // Fed in uneven pieces, the stream gives the same.
    WaveMeasure meter(m.dbMin, m.dbMax, RATE);
    for (size_t i = 0; i < v.size(); i += 777)
        meter.add(v.data() + i, qint64(std::min<size_t>(777, v.size() - i)));
    const MEASUREMENTS s = meter.result();
    QCOMPARE(s.edges(), m.edges());
    QCOMPARE(s.dbFrequency, m.dbFrequency);
    QCOMPARE(s.dbRise, m.dbRise);
}

void tst_wavemeasure::noisySineNeedsTheHysteresis_data()
{
    QTest::addColumn<double>("dbNoise"); // peak, as a part of the sine's peak-to-peak
    QTest::addColumn<double>("dbHysteresis");
    QTest::addColumn<bool>("fExact"); // edges and frequency as the clean sine's
    QTest::newRow("clean, no hysteresis") << 0.0 << 0.0 << true;
    QTest::newRow("noise inside the hysteresis") << 0.03 << 0.1 << true;
    QTest::newRow("noise, no hysteresis") << 0.03 << 0.0 << false;
}

void tst_wavemeasure::noisySineNeedsTheHysteresis()
{
    QFETCH(double, dbNoise);
    QFETCH(double, dbHysteresis);
    QFETCH(bool, fExact);
    const double dbFreq = 437.0, dbAmp = 1.5;
    QRandomGenerator rng(11);
    std::vector<double> v(200000), clean(v.size());
    for (size_t i = 0; i < v.size(); ++i) {
        clean[i] = dbAmp * std::sin(2.0 * M_PI * dbFreq * double(i) / RATE + 0.3);
        v[i] = clean[i] + (rng.generateDouble() * 2.0 - 1.0) * dbNoise * 2.0 * dbAmp;
    }
    // Independently: the clean sine's sign changes, rising and falling.
    qint64 iUp = 0, iDown = 0;
    for (size_t i = 1; i < clean.size(); ++i) {
        iUp += clean[i - 1] < 0.0 && clean[i] >= 0.0;
        iDown += clean[i - 1] > 0.0 && clean[i] <= 0.0;
    }
    MEASURE_LEVELS levels;
    levels.dbHysteresis = dbHysteresis;
    const MEASUREMENTS m = WaveMeasure::measure(v.data(), qint64(v.size()), RATE, levels);
    if (!fExact) {
        // The noise crosses the level many times over at each edge.
        QVERIFY2(m.edges() > 2 * (iUp + iDown), qPrintable(QString::number(m.edges())));
        return;
    }
    QCOMPARE(m.iRising, iUp);
    QCOMPARE(m.iFalling, iDown);
    QVERIFY2(std::fabs(m.dbFrequency / dbFreq - 1.0) < 1e-3, qPrintable(QString::number(m.dbFrequency)));
    QVERIFY2(std::fabs(m.dbDuty - 0.5) < 0.01, qPrintable(QString::number(m.dbDuty)));
    if (dbNoise == 0.0) {
        // A sine spends 2 asin(0.8) / (2 pi f) between its 10 % and 90 % levels.
        const double dbRise = 2.0 * std::asin(0.8) / (2.0 * M_PI * dbFreq);
        QVERIFY2(std::fabs(m.dbRise - dbRise) < 1.0 / RATE, qPrintable(QString::number(m.dbRise)));
        QVERIFY(std::fabs(m.dbFall - dbRise) < 1.0 / RATE);
    }
}

void tst_wavemeasure::levelsOfTheRange()
{
    // A level high in the range sees only the tops of a triangle; no samples,
    // a flat line and a single edge leave the timing unknown.
    std::vector<double> tri(10000);
    for (size_t i = 0; i < tri.size(); ++i)
        tri[i] = double(std::abs(int(i % 1000) - 500)); // 0 .. 500, period 1000 samples
    MEASURE_LEVELS high;
    high.dbLevel = 0.9;
    high.dbHysteresis = 0.02;
    const MEASUREMENTS m = WaveMeasure::measure(tri.data(), qint64(tri.size()), RATE, high);
    QVERIFY(std::fabs(m.dbPeriod - 1000.0 / RATE) < 1e-9);
    // Above 90 % of the range for 10 % of each period.
    QVERIFY2(std::fabs(m.dbDuty - 0.1) < 1e-3, qPrintable(QString::number(m.dbDuty)));

    QCOMPARE(WaveMeasure::measure(tri.data(), 0, RATE).iCount, qint64(0));
    const std::vector<double> flat(100, 1.25);
    const MEASUREMENTS f = WaveMeasure::measure(flat.data(), 100, RATE);
    QCOMPARE(f.edges(), qint64(0));
    QVERIFY(std::isnan(f.dbFrequency) && std::isnan(f.dbDuty) && std::isnan(f.dbRise));
    QCOMPARE(f.dbMean, 1.25);
    const std::vector<double> step { 0, 0, 0, 1, 1, 1 };
    const MEASUREMENTS s = WaveMeasure::measure(step.data(), 6, RATE);
    QCOMPARE(s.iRising, qint64(1));
    QVERIFY(std::isnan(s.dbFrequency));
}

QTEST_GUILESS_MAIN(tst_wavemeasure)
#include "tst_wavemeasure.moc"
