/*
 * Data-driven Qt tests fix the exact text produced by the value formatting helpers (SI-prefixed
 * numbers, sample rates, byte sizes, voltages, currents and probe sensitivities), along with the
 * channel colour table, several lookup tables and the path helpers. Each _data slot declares
 * columns and adds rows. The slot of the same name fetches one row per run and compares the
 * helper's result against it. Where one slot covers several helpers, a short tag column picks
 * which helper to call.
 */
#include "core/params/ValueFormat.h"

#include <QDir>
#include <QtTest>

#include <cfloat>
#include <cmath>

// QtTest runs each private slot as a test; a slot named X_data supplies rows to slot X, which runs
// once per row.
class TestValueFormat : public QObject
{
    Q_OBJECT

private slots:
    void formatSI_data();
    void formatSI();
    void formatSampleRate_data();
    void formatSampleRate();
    void formatByteSize_data();
    void formatByteSize();
    void formatUnits_data();
    void formatUnits();
    void channelColor_data();
    void channelColor();
    void channelColoursStandApart();
    void tables();
    void paths_data();
    void paths();
};

// 'first' is the prefix index the input value is expressed in, and 'last' caps the highest prefix
// index; with -1 the climb stops at T, as the row 'never past T' shows.
void TestValueFormat::formatSI_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<int>("decimals");
    QTest::addColumn<int>("first");
    QTest::addColumn<int>("last");
    QTest::addColumn<bool>("trim");
    QTest::addColumn<QString>("text");

    // Zero prints with no prefix whatever 'first' is, yet it keeps the trailing space that
    // separates the number from a unit.
    QTest::newRow("zero gets no prefix") << 0.0 << 3 << 4 << -1 << true << "0 ";
    QTest::newRow("zero ignores first index") << 0.0 << 0 << 2 << -1 << true << "0 ";
    // 5e15 base units is 5000e12, so the prefix stops at T and the remaining factor of 1000 stays
    // in the digits.
    QTest::newRow("never past T") << 5e15 << 0 << 4 << -1 << true << "5000 T";
    // With last = 5 the climb stops at k, so 12e6 becomes 12000 k instead of 12 M.
    QTest::newRow("last index stops at k") << 12e6 << 0 << 4 << 5 << true << "12000 k";
    // 2.9996 rounded to three decimals is 3.000; trimming then removes every zero and the point,
    // which leaves "3 ".
    QTest::newRow("carry empties the fraction") << 2.9996 << 3 << 4 << -1 << true << "3 ";
    QTest::newRow("negative") << -2.5 << 3 << 4 << -1 << true << "-2.5 ";
    QTest::newRow("negative below one") << -0.5 << 3 << 4 << -1 << true << "-0.5 ";
    QTest::newRow("negative scaled") << -12500.0 << 3 << 4 << -1 << true << "-12.5 k";
    // Untrimmed output keeps exactly 'decimals' fraction digits, but a whole result such as 2000
    // -> 2 k drops the point entirely.
    QTest::newRow("untrimmed keeps zeros") << 12500.0 << 3 << 4 << -1 << false << "12.500 k";
    QTest::newRow("whole value has no point") << 2000.0 << 3 << 4 << -1 << false << "2 k";
    QTest::newRow("fraction zero-filled") << 1.05 << 3 << 4 << -1 << false << "1.050 ";
    // The fraction part 4 must be left-padded to 004, not printed as 1.4.
    QTest::newRow("small fraction zero-filled") << 1.004 << 3 << 4 << -1 << false << "1.004 ";
    // With first = 3 the input sits one prefix step below the base unit, so 1500 climbs one step
    // to 1.5 with an empty prefix.
    QTest::newRow("milli prefix start") << 1500.0 << 1 << 3 << -1 << true << "1.5 ";
    QTest::newRow("giga") << 1e9 << 0 << 4 << -1 << true << "1 G";
    // (1.95 - 1) * 10 + 0.5 comes out as exactly 10: the carry must not print "1.10".
    QTest::newRow("carry at exactly one step") << 1.95 << 1 << 4 << -1 << false << "2.0 ";
    // A half rounds up: 0.75 at one decimal gives 0.8.
    QTest::newRow("half rounds up") << 0.75 << 1 << 4 << -1 << false << "0.8 ";
}

void TestValueFormat::formatSI()
{
    QFETCH(double, value);
    QFETCH(int, decimals);
    QFETCH(int, first);
    QFETCH(int, last);
    QFETCH(bool, trim);
    QFETCH(QString, text);
    // The last two arguments are held at the full double range in every row.
    QCOMPARE(FormatSI(value, decimals, first, last, trim, -DBL_MAX, DBL_MAX), text);
}

// The slot fixes prefix index 4, no upper cap and 1.0 as the smallest rate that is printed
// directly.
void TestValueFormat::formatSampleRate_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<int>("decimals");
    QTest::addColumn<QString>("text");

    QTest::newRow("10 MS/s") << 10000000.0 << 0 << "10 MS/s";
    QTest::newRow("250 S/s") << 250.0 << 0 << "250 S/s";
    // With zero decimals the fraction is cut rather than rounded, so 2500 gives "2 kS/s", not "3
    // kS/s".
    QTest::newRow("no decimals truncate") << 2500.0 << 0 << "2 kS/s";
    // Rates below the 1.0 passed by the slot print as "< 1 S/s".
    QTest::newRow("below minimum") << 0.5 << 0 << "< 1 S/s";
    QTest::newRow("12.5 MS/s") << 12500000.0 << 3 << "12.5 MS/s";
    QTest::newRow("2.5 kS/s") << 2500.0 << 3 << "2.5 kS/s";
    QTest::newRow("200 MS/s") << 200000000.0 << 3 << "200 MS/s";
}

void TestValueFormat::formatSampleRate()
{
    QFETCH(double, value);
    QFETCH(int, decimals);
    QFETCH(QString, text);
    QCOMPARE(FormatSampleRate(value, decimals, 4, -1, 1.0), text);
}

// Byte sizes scale by 1000, start at KB and stop at TB. They keep all 'decimals' fraction digits
// unless the value is whole.
void TestValueFormat::formatByteSize_data()
{
    QTest::addColumn<double>("bytes");
    QTest::addColumn<int>("decimals");
    QTest::addColumn<QString>("text");

    // Anything under 1000 bytes, negatives included, prints "< 1 KB".
    QTest::newRow("999") << 999.0 << 2 << "< 1 KB";
    QTest::newRow("negative") << -5.0 << 2 << "< 1 KB";
    QTest::newRow("1000") << 1000.0 << 2 << "1 KB";
    QTest::newRow("1536000") << 1536000.0 << 2 << "1.54 MB";
    QTest::newRow("2000000") << 2000000.0 << 2 << "2 MB";
    // 999999 bytes is placed in KB (999.999) before rounding, so rounding it to 1000.00 does not
    // move it to MB; because the result is whole, it prints with no point.
    QTest::newRow("rounds up within the unit") << 999999.0 << 2 << "1000 KB";
    QTest::newRow("1999500") << 1999500.0 << 2 << "2 MB";
    QTest::newRow("12345678901") << 12345678901.0 << 2 << "12.35 GB";
    QTest::newRow("no trimming") << 1500000.0 << 2 << "1.50 MB";
    QTest::newRow("zero-filled fraction") << 1010000.0 << 2 << "1.01 MB";
    QTest::newRow("no decimals") << 1536000.0 << 0 << "1 MB";
    QTest::newRow("stops at TB") << 5e18 << 1 << "5000000 TB";
    // 1950000 is 1.95 MB; at one decimal it carries to 2.0 and, being whole, prints "2 MB", unlike
    // FormatSI's untrimmed "2.0 ".
    QTest::newRow("carry at exactly one step") << 1950000.0 << 1 << "2 MB";
}

void TestValueFormat::formatByteSize()
{
    QFETCH(double, bytes);
    QFETCH(int, decimals);
    QFETCH(QString, text);
    QCOMPARE(FormatByteSize(bytes, decimals), text);
}

// Voltages and currents are given in micro units and probe sensitivity in millivolts per amp, as
// the rows show.
void TestValueFormat::formatUnits_data()
{
    QTest::addColumn<QString>("function");
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("text");

    QTest::newRow("V 1 V") << "V" << 1000000.0 << "1 V";
    QTest::newRow("V 500 mV") << "V" << 500000.0 << "500 mV";
    QTest::newRow("V 2.5 V") << "V" << 2500000.0 << "2.5 V";
    // 1234567 uV is 1.234567 V, which prints with at most three decimals as 1.235 V.
    QTest::newRow("V rounds to 3 digits") << "V" << 1234567.0 << "1.235 V";
    QTest::newRow("V negative") << "V" << -200000.0 << "-200 mV";
    QTest::newRow("V zero") << "V" << 0.0 << "0 V";
    QTest::newRow("V 50 uV") << "V" << 50.0 << "50 uV";
    QTest::newRow("V kV") << "V" << 5000000000.0 << "5 kV";
    QTest::newRow("V stops at kV") << "V" << 5e12 << "5000 kV";
    // 999.9995 uV stays in uV because the unit is chosen from the unrounded value; rounding then
    // yields 1000.
    QTest::newRow("V unit chosen before rounding") << "V" << 999.9995 << "1000 uV";
    QTest::newRow("A 10 A") << "A" << 10000000.0 << "10 A";
    QTest::newRow("A 100 mA") << "A" << 100000.0 << "100 mA";
    // Zero current keeps the micro prefix, while zero voltage prints as plain V.
    QTest::newRow("A zero stays micro") << "A" << 0.0 << "0 uA";
    // Probe sensitivity puts no space between number and unit, and values below one step down to
    // micro: 0.5 mV/A becomes 500uV/A.
    QTest::newRow("V/A 100mV/A") << "V/A" << 100.0 << "100mV/A";
    QTest::newRow("V/A 1V/A") << "V/A" << 1000.0 << "1V/A";
    QTest::newRow("V/A 2.5V/A") << "V/A" << 2500.0 << "2.5V/A";
    QTest::newRow("V/A below one is micro") << "V/A" << 0.5 << "500uV/A";
    QTest::newRow("V/A 1kV/A") << "V/A" << 1000000.0 << "1kV/A";
    QTest::newRow("V/A stops at kV/A") << "V/A" << 5e9 << "5000kV/A";
}

void TestValueFormat::formatUnits()
{
    QFETCH(QString, function);
    QFETCH(double, value);
    QFETCH(QString, text);
    // V selects FormatVoltage, A selects FormatCurrent, and any other tag falls through to
    // FormatProbeSensitivity.
    if (function == QLatin1String("V"))
        QCOMPARE(FormatVoltage(value), text);
    else if (function == QLatin1String("A"))
        QCOMPARE(FormatCurrent(value), text);
    else
        QCOMPARE(FormatProbeSensitivity(value), text);
}

// The table holds 16 entries indexed modulo 16: 37 lands on index 5, and -1 lands on the sixteenth
// entry instead of going out of range.
void TestValueFormat::channelColor_data()
{
    QTest::addColumn<int>("channel");
    QTest::addColumn<QColor>("color");

    QTest::newRow("first") << 0 << QColor(255, 255, 0);
    QTest::newRow("fourth") << 3 << QColor(255, 0, 255);
    QTest::newRow("eighth") << 7 << QColor(150, 100, 255);
    QTest::newRow("ninth") << 8 << QColor(107, 181, 255);
    QTest::newRow("sixteenth") << 15 << QColor(239, 228, 176);
    QTest::newRow("wraps to first") << 16 << QColor(255, 255, 0);
    QTest::newRow("wraps again") << 37 << QColor(255, 116, 29);
    QTest::newRow("negative stays in the table") << -1 << QColor(239, 228, 176);
}

void TestValueFormat::channelColor()
{
    QFETCH(int, channel);
    QFETCH(QColor, color);
    QCOMPARE(ChannelColor(channel), color);
    // Every channel colour must be fully opaque.
    QCOMPARE(ChannelColor(channel).alpha(), 255);
}

// Euclidean distance between two colours in RGB space, truncated toward zero; for 8-bit channels
// it ranges from 0 to 441.
static int colourDistance(const QColor &a, const QColor &b)
{
    const int r = a.red() - b.red(), g = a.green() - b.green(), bl = a.blue() - b.blue();
    return int(std::sqrt(double(r * r + g * g + bl * bl)));
}

void TestValueFormat::channelColoursStandApart()
{
    // A channel that is off shows an unfilled square on the white card, so no
    // channel may be nearly white; the eight channels of one instrument pair
    // must not be mistaken for one another either.
    for (int i = 0; i < 16; ++i)
        QVERIFY2(colourDistance(ChannelColor(i), Qt::white) >= 80, qPrintable(QString::number(i + 1)));
    // Only the first eight channels are compared with each other; each of the 28 pairs must be at
    // least 60 apart.
    for (int i = 0; i < 8; ++i)
        for (int j = i + 1; j < 8; ++j)
            QVERIFY2(colourDistance(ChannelColor(i), ChannelColor(j)) >= 60,
                qPrintable(QStringLiteral("CH %1 and CH %2").arg(i + 1).arg(j + 1)));
}

// Nine SI prefixes, with the entry at SI_PREFIX_NONE empty; seven file extensions keyed 0 to 6;
// three voltage units in ascending order. The list comparisons depend on values() coming back in
// key order, so they also fix which key each string sits under.
void TestValueFormat::tables()
{
    QCOMPARE(lstSiPrefix.size(), 9);
    QCOMPARE(lstSiPrefix.at(2), QString(QChar(0x03BC)));
    QVERIFY(lstSiPrefix.at(SI_PREFIX_NONE).isEmpty());
    const QStringList lstExt { ".LOG", ".VWF", ".LWF", ".GWF", ".RWF", ".txt", ".csv" };
    QCOMPARE(mapFileExtension.keys(), QList<int>({ 0, 1, 2, 3, 4, 5, 6 }));
    QCOMPARE(QStringList(mapFileExtension.values()), lstExt);
    QCOMPARE(QStringList(mapVoltageUnit.values()), QStringList({ "uV", "mV", "V" }));
}

void TestValueFormat::paths_data()
{
    QTest::addColumn<QString>("function");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("arg");
    QTest::addColumn<QString>("result");

    // Expected paths are built with the native separator, so the same rows hold on every platform.
    const QString s = QDir::separator();
    // Normalising turns both slash kinds into the native separator, merges repeated separators and
    // resolves '.' and '..'. It keeps a trailing separator only when the input had one.
    QTest::newRow("normalize keeps trailing") << "norm"
                                              << "D:/a//b/../c/"
                                              << ""
                                              << "D:" + s + "a" + s + "c" + s;
    QTest::newRow("normalize without trailing") << "norm"
                                                << "D:/a//b/../c"
                                                << ""
                                                << "D:" + s + "a" + s + "c";
    QTest::newRow("normalize backslashes") << "norm"
                                           << "D:\\a\\.\\b\\"
                                           << ""
                                           << "D:" + s + "a" + s + "b" + s;
    // The root stays a single separator, and an empty path stays empty.
    QTest::newRow("normalize root not doubled") << "norm"
                                                << "/"
                                                << "" << s;
    QTest::newRow("normalize empty") << "norm"
                                     << ""
                                     << ""
                                     << "";
    QTest::newRow("file name") << "name"
                               << "/x/y/run.tmp"
                               << ""
                               << "run.tmp";
    QTest::newRow("file name bare") << "name"
                                    << "run.tmp"
                                    << ""
                                    << "run.tmp";
    // PathDir returns the directory with a trailing separator, or an empty string when the path
    // has no directory part.
    QTest::newRow("dir bare is empty") << "dir"
                                       << "run.tmp"
                                       << ""
                                       << "";
    QTest::newRow("dir ends with separator") << "dir"
                                             << "/x//y/run.tmp"
                                             << "" << s + "x" + s + "y" + s;
    // PathChangeSuffix replaces the text from the last point onward, or appends the suffix when
    // there is no point; the result also uses native separators.
    QTest::newRow("suffix backslash path") << "suffix"
                                           << "D:\\data\\run_1.tmp"
                                           << ".LOG"
                                           << "D:" + s + "data" + s + "run_1.LOG";
    QTest::newRow("suffix bare name") << "suffix"
                                      << "run_1.tmp"
                                      << ".LOG"
                                      << "run_1.LOG";
    QTest::newRow("suffix no point appends") << "suffix"
                                             << "/d/run_1"
                                             << ".LOG" << s + "d" + s + "run_1.LOG";
    QTest::newRow("suffix only last point") << "suffix"
                                            << "/d/a.b.tmp"
                                            << ".csv" << s + "d" + s + "a.b.csv";
    // Collapsing always yields backslashes, whatever the platform, and merges any run of mixed
    // slashes and backslashes into one.
    QTest::newRow("collapse") << "collapse"
                              << "C:/a//b/"
                              << ""
                              << "C:\\a\\b\\";
    // At run time this literal is \\srv/\x, so even a leading double backslash shrinks to one.
    QTest::newRow("collapse mixed runs") << "collapse"
                                         << "\\\\srv/\\x"
                                         << ""
                                         << "\\srv\\x";
}

void TestValueFormat::paths()
{
    QFETCH(QString, function);
    QFETCH(QString, path);
    QFETCH(QString, arg);
    QFETCH(QString, result);
    if (function == QLatin1String("norm"))
        QCOMPARE(PathNormalize(path), result);
    else if (function == QLatin1String("name"))
        QCOMPARE(PathFileName(path), result);
    else if (function == QLatin1String("dir"))
        QCOMPARE(PathDir(path), result);
    else if (function == QLatin1String("suffix"))
        QCOMPARE(PathChangeSuffix(path, arg), result);
    else
        QCOMPARE(PathCollapseBackslashes(path), result);
}

// QTEST_APPLESS_MAIN runs the slots without creating an application object, so every helper tested
// here must work with none present.
QTEST_APPLESS_MAIN(TestValueFormat)
#include "tst_valueformat.moc"
