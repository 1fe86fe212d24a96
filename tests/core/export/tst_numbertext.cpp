/*
 * Tests NumberText::formatG and DecimalTimeText against Qt's own 'g' formatting, which serves as
 * the reference text. A fixed table pins the edge cases: form switches at powers of ten, rounding
 * carries, exact decimal ties, negative zero, infinities, NaN and subnormals. A seeded random
 * sweep then compares several million values at 9 and 12 significant digits. decimalTimes checks
 * that the time column built step by step matches formatting each time from scratch. Both
 * formatters write into a caller's char buffer and return a pointer just past their last
 * character.
 */
#include "core/export/ExportText.h"
#include "core/export/NumberText.h"

#include <QtTest>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>

namespace {

QByteArray formatted(double v, int iPrecision)
{
    // MaxLength bounds the text. The returned end pointer gives the length, and no terminator is
    // needed.
    char buf[NumberText::MaxLength];
    return QByteArray(buf, int(NumberText::formatG(buf, v, iPrecision) - buf));
}

} // namespace

class TestNumberText : public QObject
{
    Q_OBJECT

private slots:
    void examples_data();
    void examples();
    void matchesToolkit();
    void decimalTimes_data();
    void decimalTimes();
};

void TestNumberText::examples_data()
{
    QTest::addColumn<double>("v");
    QTest::addColumn<int>("iPrecision");
    QTest::addColumn<QByteArray>("text");

    QTest::newRow("small exponent") << 1.5e-7 << 9 << QByteArray("1.5e-07");
    QTest::newRow("last plain small") << 0.0001 << 9 << QByteArray("0.0001");
    QTest::newRow("first exponent small") << 0.00001 << 9 << QByteArray("1e-05");
    // 123456789 fits in 9 digits and stays plain; 1e9 would need 10 and takes the exponent form.
    QTest::newRow("nine digits") << 123456789.0 << 9 << QByteArray("123456789");
    QTest::newRow("ten digits") << 1e9 << 9 << QByteArray("1e+09");
    QTest::newRow("three-digit exponent") << -1e100 << 9 << QByteArray("-1e+100");
    QTest::newRow("negative zero") << -0.0 << 9 << QByteArray("0");
    QTest::newRow("trailing zeros") << 12.5 << 12 << QByteArray("12.5");
    // 999999999.5 rounds up to 1000000000, which no longer fits in 9 digits, so the carry forces
    // the exponent form.
    QTest::newRow("rounding carry") << 999999999.5 << 9 << QByteArray("1e+09");
    // Exact ties round away from zero, not to even.
    QTest::newRow("tie up") << 1234567885.0 << 9 << QByteArray("1.23456789e+09");
    // Round half to even would keep 123456788 here; rounding away from zero gives 123456789.
    QTest::newRow("tie below even") << 123456788.5 << 9 << QByteArray("123456789");
    QTest::newRow("negative tie") << -123456788.5 << 9 << QByteArray("-123456789");
    QTest::newRow("time tie") << 123456789012.5 << 12 << QByteArray("123456789013");
    // 0.0001220703125 is 2^-13, held exactly, so the digit after the ninth is an exact 5 and
    // rounds up to ...313.
    QTest::newRow("binary fraction tie") << 0.0001220703125 << 9 << QByteArray("0.000122070313");
    // One step below the tie, the value rounds down to 123456788.
    QTest::newRow("not quite a tie") << std::nextafter(123456788.5, 0.0) << 9 << QByteArray("123456788");
    QTest::newRow("infinity") << -std::numeric_limits<double>::infinity() << 9 << QByteArray("-inf");
    QTest::newRow("nan") << -std::numeric_limits<double>::quiet_NaN() << 12 << QByteArray("nan");
    // The smallest subnormal, typed as 5e-324, printed to 12 digits.
    QTest::newRow("subnormal") << 5e-324 << 12 << QByteArray("4.94065645841e-324");
}

void TestNumberText::examples()
{
    QFETCH(double, v);
    QFETCH(int, iPrecision);
    QFETCH(QByteArray, text);
    QCOMPARE(formatted(v, iPrecision), text);
    // Every table row is also checked against QString::number, so the table cannot drift from the
    // reference.
    QCOMPARE(formatted(v, iPrecision), QString::number(v, 'g', iPrecision).toLatin1());
}

// Every kind of value the exports meet, compared with the toolkit's own text.
void TestNumberText::matchesToolkit()
{
    // A fixed seed makes any failure repeat on every run.
    std::mt19937_64 rng(20261216);
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    int iMismatches = 0;
    QByteArray firstMismatch;
    // Counts mismatches over both precisions but keeps the text of the first one only. That text
    // prints the input with 17 digits, so the value can be recovered.
    auto check = [&](double v) {
        for (int iPrecision : { 9, 12 }) {
            const QByteArray mine = formatted(v, iPrecision);
            const QByteArray theirs = QString::number(v, 'g', iPrecision).toLatin1();
            if (mine != theirs && iMismatches++ == 0)
                firstMismatch = QByteArray::number(v, 'g', 17) + ": " + mine + " vs " + theirs;
        }
    };

    for (int i = 0; i < 300000; ++i) {
        // Any bit pattern: NaNs, infinities, subnormals, huge and tiny values.
        const quint64 uBits = rng();
        double v;
        // Reinterprets 64 random bits as a double without breaking aliasing rules.
        std::memcpy(&v, &uBits, sizeof v);
        check(v);
        // Export-like values: 16-bit codes through a conversion record, in each unit.
        const double dbCode = double(qint64(rng() % 65536) - 32768);
        // Codes span -32768 to 32767; the scale is (1 + u) × 2^k, with u in [-1, 1) and k in
        // -20..19.
        const double dbScale = std::ldexp(1.0 + unit(rng), int(rng() % 40) - 20);
        check(dbCode * dbScale * 1e6 - 2.5e5);
        check((dbCode * dbScale * 1e6 - 2.5e5) * 1e-3);
        // Dyadic values and integers, where exact decimal ties live.
        check(std::ldexp(double(qint64(rng() % 20000000000LL) - 10000000000LL), -int(rng() % 20)));
        // Multiples of 5 up to 5e14. A trailing 5 followed only by zeros past the precision is an
        // exact tie.
        check(double(qint64(rng() % 100000000000000LL)) * 5.0);
        // Around every power of ten, where the form switches and rounding carries.
        const int iExp = int(rng() % 40) - 20;
        // Scaling by 1 - 2^-30·u lands just under or just over 10^k. The next line does the same,
        // negated, within 2^-40.
        check(std::pow(10.0, iExp) * (1.0 - std::ldexp(unit(rng), -30)));
        check(-std::pow(10.0, iExp) * (1.0 + std::ldexp(unit(rng), -40)));
        // Times in milliseconds as the export computes them.
        check((1e12 / double(1 + rng() % 100000000) * double(rng() % 4000000000LL) - 1e9) / 1e9);
    }
    // Both zeros are checked on their own as well.
    check(-0.0);
    check(0.0);
    QVERIFY2(iMismatches == 0, firstMismatch.constData());
}

void TestNumberText::decimalTimes_data()
{
    QTest::addColumn<double>("dbSpanPs"); // sample period in picoseconds
    QTest::addColumn<double>("dbOffsetPs"); // time of sample 0 before the start
    QTest::addColumn<double>("dbDivisor"); // picoseconds per unit of the column
    QTest::newRow("1 MS/s in ms") << 1e6 << 0.0 << 1e9;
    QTest::newRow("1 MS/s in s") << 1e6 << 0.0 << 1e12;
    QTest::newRow("3 MS/s: no decimal step") << 1e12 / 3e6 << 0.0 << 1e9;
    // 8000 ps is 8e-06 ms, so the first times print with exponents.
    QTest::newRow("125 MS/s: exponents first") << 8000.0 << 0.0 << 1e9;
    QTest::newRow("1 S/s: large integers") << 1e12 << 0.0 << 1e9;
    // A negative offset starts the column at 0.5 ms. In the next row, 5e6 ps puts sample 0 at
    // -0.005 ms.
    QTest::newRow("4 kS/s, started late") << 250e6 << -500e6 << 1e9;
    QTest::newRow("started early: negative times") << 1e6 << 5e6 << 1e9;
}

// The time column's texts built from decimals equal the formatted times, for
// the first samples and around every power of ten up to past 12 digits.
void TestNumberText::decimalTimes()
{
    QFETCH(double, dbSpanPs);
    QFETCH(double, dbOffsetPs);
    QFETCH(double, dbDivisor);
    // The time the export computes for sample i, used both to seed the text and as the reference.
    const auto value = [&](qint64 i) { return (dbSpanPs * double(i) - dbOffsetPs) / dbDivisor; };
    DecimalTimeText text;
    // reset takes the first time and the step. append is then given each index along with its
    // time.
    text.reset(value(0), value(1) - value(0));
    QList<qint64> indices;
    for (qint64 i = 0; i < 20000; ++i)
        indices << i;
    // Past the first 20000 samples, the test adds indices within 3 of 10^k, 3·10^k and 7·10^k/3
    // for 10^k from 100 to 10^15, the largest power below 2^52. These are where digits carry and
    // the form can switch.
    for (qint64 p = 100; p < (qint64(1) << 52); p *= 10) {
        for (qint64 d = -3; d <= 3; ++d)
            indices << p + d << p * 3 + d << p * 7 / 3 + d;
    }
    for (qint64 i : indices) {
        char buf[64];
        // append returns the end of its text, as formatG does.
        const QByteArray actual(buf, int(text.append(buf, i, value(i)) - buf));
        const QByteArray expected = QByteArray::number(value(i), 'g', 12);
        // The first sample that differs fails the row, with its index and both texts.
        if (actual != expected)
            QFAIL(qPrintable(QStringLiteral("sample %1: %2 instead of %3")
                                 .arg(i)
                                 .arg(QString::fromLatin1(actual), QString::fromLatin1(expected))));
    }
}

QTEST_APPLESS_MAIN(TestNumberText)
#include "tst_numbertext.moc"
