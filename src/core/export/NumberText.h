#pragma once

// Number texts for the exports, byte for byte what QString::number(value, 'g',
// precision) gives, written into a caller's buffer without allocating.
namespace NumberText {

// Longest text formatG writes (sign, 17 digits, point, exponent).
constexpr int MaxLength = 32;

// Writes v in the shortest general form with up to iPrecision (1 to 17)
// significant digits and returns the end of the text. Follows the toolkit's
// conventions: "0" for both zeros, exponent with a sign and at least two digits,
// ties of the decimal rounding go away from zero.
char *formatG(char *pOut, double v, int iPrecision);

} // namespace NumberText
