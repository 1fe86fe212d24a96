#pragma once

#include <QString>

// Numbers with SI prefixes for axes and readouts: siText(0.0125, "s") gives
// "12.5 ms". dbResolution, when above 0, is the smallest step worth showing
// and sets the digits after the point; otherwise 4 significant digits.
QString siText(double dbValue, const QString &strUnit, double dbResolution = 0.0);

// The step of a 1-2-5 series nearest above dbRaw (0 for no positive input).
double niceStep(double dbRaw);
