/*
 * Turns numbers into display text and handles path strings for the rest of the program. FormatSI,
 * FormatByteSize and the unit formatters scale a value by powers of 1000 before rounding, so the
 * prefix or unit is fixed first and a carry can print as 1000 of it. The integer part is printed
 * truncated and the fraction is rounded half up apart from it. The path helpers share
 * lastSeparator and PathNormalize, and PathChangeSuffix rebuilds a path from PathDir and
 * PathFileName. ParseChannelList checks a comma-separated list of channel numbers.
 */
#include "core/params/ValueFormat.h"

#include <QDir>

#include <cfloat>
#include <cmath>

namespace {

// Drop trailing zero digits, then one trailing point; whole numbers stay intact.
QString trimZeros(QString strText)
{
    if (!strText.contains(QLatin1Char('.')))
        return strText;
    while (strText.endsWith(QLatin1Char('0')))
        strText.chop(1);
    if (strText.endsWith(QLatin1Char('.')))
        strText.chop(1);
    return strText;
}

// Callers pass only whole numbers (truncated, floored or incremented), so this prints them without
// an exponent or a fraction.
QString integerText(double dbValue)
{
    return QString::number(dbValue, 'f', 0);
}

// Fraction digits: integer part of dbFraction, exactly iDecimals digits, zero-filled.
QString fractionText(double dbFraction, int iDecimals)
{
    return integerText(std::floor(dbFraction)).rightJustified(iDecimals, QLatin1Char('0'));
}

// Scales by 1000 while the magnitude allows and units remain; the value is printed
// after the unit is chosen, so rounding may show 1000 of the smaller unit.
QString formatScaled(double dbValue, const char *const *pUnits, int iLastUnit, const char *pSeparator)
{
    int u = 0;
    while (std::fabs(dbValue) >= 1000.0 && u < iLastUnit) {
        dbValue /= 1000.0;
        ++u;
    }
    // Three decimals, then trimmed: 1500 with the microvolt units gives "1.5 mV".
    return trimZeros(QString::number(dbValue, 'f', 3)) + QLatin1String(pSeparator) + QLatin1String(pUnits[u]);
}

// Each colour must stand apart from the unfilled square of a channel that is off.
const QColor lstChannelColor[16]
    = { QColor(255, 255, 0), QColor(0, 255, 255), QColor(0, 255, 0), QColor(255, 0, 255),
          QColor(108, 255, 167), QColor(255, 116, 29), QColor(255, 166, 228), QColor(150, 100, 255),
          QColor(107, 181, 255), QColor(255, 199, 53), QColor(207, 255, 38), QColor(255, 162, 162),
          QColor(213, 252, 152), QColor(98, 139, 139), QColor(153, 217, 234), QColor(239, 228, 176) };

// A backslash counts only when the path has no forward slash at all; otherwise the last forward
// slash wins, even when a later backslash follows it.
int lastSeparator(const QString &strPath)
{
    int i = strPath.lastIndexOf(QLatin1Char('/'));
    if (i < 0)
        i = strPath.lastIndexOf(QLatin1Char('\\'));
    return i;
}

} // namespace

QString FormatSI(double dbValue, int iDecimals, int iFirst, int iLast, bool fTrim, double dbMin, double dbMax)
{
    // Out-of-range values print as the bound with "<" or ">"; the inner call has unlimited bounds,
    // so it recurses only once.
    if (dbValue < dbMin)
        return QStringLiteral("< %1").arg(FormatSI(dbMin, iDecimals, iFirst, iLast, true, -DBL_MAX, DBL_MAX));
    if (dbValue > dbMax)
        return QStringLiteral("> %1").arg(FormatSI(dbMax, iDecimals, iFirst, iLast, true, -DBL_MAX, DBL_MAX));

    int k = SI_PREFIX_NONE;
    if (dbValue != 0.0) {
        k = iFirst;
        // Zero always gets no prefix; any other value is taken as already in prefix iFirst and is
        // only scaled upward, so values under 1 keep that prefix. Index 8 is the last prefix, and
        // iLast = -1 never matches k.
        while (std::fabs(dbValue) >= 1000.0 && k < 8 && k != iLast) {
            dbValue /= 1000.0;
            ++k;
        }
    }

    const bool fNegative = dbValue < 0.0;
    const double dbMagnitude = std::fabs(dbValue);
    double n = std::trunc(dbMagnitude);
    QString strNumber;
    // With no decimals, or an exact whole number, the integer part is truncated, not rounded: 2.7
    // with iDecimals 0 gives "2".
    if (iDecimals <= 0 || dbMagnitude == n) {
        strNumber = integerText(n);
    } else {
        const double p = std::pow(10.0, iDecimals);
        // Adding 0.5 here and flooring in fractionText rounds half up: 1.2345 with 2 decimals
        // gives f 23.45, then 23.95, floor 23, so "1.23".
        double f = (dbMagnitude - n) * p;
        // At f + 0.5 == p the fraction would need one digit more than it has.
        if (f + 0.5 >= p) {
            // 1.9996 with 3 decimals gives f 999.6; 1000.1 reaches p, so n becomes 2 and the text
            // "2.000" trims to "2".
            n += 1.0;
            f = 0.0;
        }
        strNumber = integerText(n) + QLatin1Char('.') + fractionText(f + 0.5, iDecimals);
        if (fTrim)
            strNumber = trimZeros(strNumber);
    }
    // The sign goes on after the magnitude is formatted, so rounding is the same for both signs.
    if (fNegative)
        strNumber.prepend(QLatin1Char('-'));
    return QStringLiteral("%1 %2").arg(strNumber, lstSiPrefix.value(k));
}

QString FormatSampleRate(double dbValue, int iDecimals, int iFirst, int iLast, double dbMin)
{
    // Only a lower bound applies; the unit follows the prefix directly: 48000 from no prefix gives
    // "48 kS/s".
    return FormatSI(dbValue, iDecimals, iFirst, iLast, true, dbMin, DBL_MAX) + QStringLiteral("S/s");
}

QString FormatByteSize(double dbBytes, int iDecimals)
{
    // Everything under 1000 bytes, zero and negatives included, is shown this way; the units are
    // powers of 1000 and scaling stops at TB.
    if (dbBytes < 1000.0)
        return QStringLiteral("< 1 KB");
    int u = 0;
    while (dbBytes >= 1000.0 && u + 1 < lstByteUnit.size()) {
        dbBytes /= 1000.0;
        ++u;
    }
    const QString &strUnit = lstByteUnit.at(u);
    const double n = std::trunc(dbBytes);
    const double dbFraction = dbBytes - n;
    // Truncated when no decimals are wanted: 1900 bytes with 0 decimals gives "1 KB". Trailing
    // zeros stay: 1500 bytes with 2 decimals gives "1.50 KB".
    if (iDecimals <= 0 || dbFraction == 0.0)
        return QStringLiteral("%1 %2").arg(integerText(n), strUnit);
    const double p = std::pow(10.0, iDecimals);
    const double r = dbFraction * p + 0.5;
    // At r == p the fraction would need one digit more than it has.
    if (r >= p)
        return QStringLiteral("%1 %2").arg(integerText(n + 1.0), strUnit);
    return QStringLiteral("%1.%2 %3").arg(integerText(n), fractionText(r, iDecimals), strUnit);
}

QString FormatVoltage(double dbMicroVolts)
{
    static const char *const units[] = { "uV", "mV", "V", "kV" };
    // Zero is shown in volts rather than in the smallest unit.
    if (dbMicroVolts == 0.0)
        return QStringLiteral("0 V");
    return formatScaled(dbMicroVolts, units, 3, " ");
}

QString FormatCurrent(double dbMicroAmps)
{
    static const char *const units[] = { "uA", "mA", "A", "kA" };
    // Zero prints as "0 uA".
    return formatScaled(dbMicroAmps, units, 3, " ");
}

QString FormatProbeSensitivity(double dbMilliVoltsPerAmp)
{
    static const char *const unitsMicro[] = { "uV/A" };
    static const char *const units[] = { "mV/A", "V/A", "kV/A" };
    // Every value under 1, negatives included, is shown in uV/A with no further scaling; these
    // units follow the number with no blank.
    if (dbMilliVoltsPerAmp < 1.0)
        return formatScaled(dbMilliVoltsPerAmp * 1000.0, unitsMicro, 0, "");
    return formatScaled(dbMilliVoltsPerAmp, units, 2, "");
}

// -1 maps to colour 15 and 17 to colour 1.
QColor ChannelColor(int iChannel)
{
    // Keeps negative indexes inside the table as well.
    return lstChannelColor[(iChannel % 16 + 16) % 16];
}

QString PathNormalize(const QString &strPath)
{
    // The trailing separator is noted before cleanPath removes it.
    const bool fKeep = strPath.endsWith(QLatin1Char('\\')) || strPath.endsWith(QLatin1Char('/'));
    QString strResult = strPath;
    // Backslashes become '/' first so cleanPath treats them as separators on every platform; the
    // result uses native separators.
    strResult.replace(QLatin1Char('\\'), QLatin1Char('/'));
    strResult = QDir::toNativeSeparators(QDir::cleanPath(strResult));
    // A root ("/", "D:/") keeps its separator through cleaning; never double it.
    if (fKeep && !strResult.endsWith(QDir::separator()))
        strResult += QDir::separator();
    return strResult;
}

QString PathFileName(const QString &strPath)
{
    const int i = lastSeparator(strPath);
    // With no separator the text is returned as given, not normalized.
    if (i < 0)
        return strPath;
    return PathNormalize(strPath.mid(i + 1));
}

QString PathDir(const QString &strPath)
{
    const int i = lastSeparator(strPath);
    if (i < 0)
        return QString();
    // left(i + 1) keeps the separator, so the result ends with a native separator and a name can
    // be appended directly.
    return PathNormalize(strPath.left(i + 1));
}

QString PathChangeSuffix(const QString &strPath, const QString &strSuffix)
{
    QString strName = PathFileName(strPath);
    // Only the file name is searched for a dot, so dots in folder names stay; strSuffix is
    // appended as given, its dot included: "a.b/c.txt" with ".csv" gives "a.b", a separator, then
    // "c.csv".
    const int iDot = strName.lastIndexOf(QLatin1Char('.'));
    if (iDot >= 0)
        strName.truncate(iDot);
    return PathDir(strPath) + strName + strSuffix;
}

QString PathCollapseBackslashes(const QString &strPath)
{
    QString strResult;
    strResult.reserve(strPath.size());
    // Each '/' becomes a backslash and every run of separators becomes one, a leading pair
    // included.
    for (QChar c : strPath) {
        if (c == QLatin1Char('/'))
            c = QLatin1Char('\\');
        if (c == QLatin1Char('\\') && strResult.endsWith(c))
            continue;
        strResult += c;
    }
    return strResult;
}

bool ParseChannelList(const QString &strText, QList<int> *plstNumbers)
{
    plstNumbers->clear();
    // split keeps empty parts, so "1,,3", a trailing comma or an empty text fail the number check;
    // spaces around numbers are allowed, duplicates are kept and there is no upper limit.
    for (const QString &strPart : strText.split(QLatin1Char(','))) {
        bool fOk = false;
        const int iNumber = strPart.trimmed().toInt(&fOk);
        if (!fOk || iNumber < 1)
            return false;
        plstNumbers->append(iNumber);
    }
    return !plstNumbers->isEmpty();
}
