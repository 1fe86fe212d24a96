/*
 * Formats numbers with an SI prefix from pico to giga, and picks axis steps from a 1-2-5 series.
 */
#include "core/viewer/SiFormat.h"

#include <cmath>

QString siText(double dbValue, const QString &strUnit, double dbResolution)
{
    static const char *const kPrefix[] = { "p", "n", "\xC2\xB5", "m", "", "k", "M", "G" };
    if (!std::isfinite(dbValue))
        return QStringLiteral("---");
    // With a resolution, the prefix is chosen from at least that size: siText(0, "V", 1e-3) gives
    // "0 mV".
    const double dbRef = dbResolution > 0.0 ? std::max(std::fabs(dbValue), dbResolution) : std::fabs(dbValue);
    int iExp = 0;
    if (dbRef > 0.0)
        iExp = int(std::floor(std::log10(dbRef) / 3.0)) * 3;
    iExp = std::max(-12, std::min(9, iExp));
    const double dbScaled = dbValue / std::pow(10.0, iExp);
    int iDecimals = 3;
    if (dbResolution > 0.0) {
        const double dbStep = dbResolution / std::pow(10.0, iExp);
        // Digits for one resolution step: 1e-4 shown in milli gives a step of 0.1 and 1 decimal.
        // The 1e-9 keeps exact powers of ten from rounding up.
        iDecimals = std::max(0, std::min(6, int(std::ceil(-std::log10(dbStep) - 1e-9))));
    } else {
        const double a = std::fabs(dbScaled);
        iDecimals = a >= 100.0 ? 1 : a >= 10.0 ? 2 : 3;
    }
    QString strNumber = QString::number(dbScaled, 'f', iDecimals);
    // A result of only zeros, such as -0.0004 shown as "-0.000", loses its sign.
    if (strNumber.startsWith(QLatin1Char('-'))
        && strNumber.count(QLatin1Char('0')) == strNumber.length() - 1 - strNumber.count(QLatin1Char('.')))
        strNumber.remove(0, 1); // no "-0"
    return strNumber + QLatin1Char(' ') + QString::fromUtf8(kPrefix[(iExp + 12) / 3]) + strUnit;
}

double niceStep(double dbRaw)
{
    if (!(dbRaw > 0.0) || !std::isfinite(dbRaw))
        return 0.0;
    // Example: 3.2 has base 1, so the step is 5. The 1e-12 tolerance keeps an input of exactly 2
    // at 2.
    const double dbBase = std::pow(10.0, std::floor(std::log10(dbRaw)));
    for (double m : { 1.0, 2.0, 5.0, 10.0 }) {
        if (m * dbBase >= dbRaw * (1.0 - 1e-12))
            return m * dbBase;
    }
    return 10.0 * dbBase;
}
