#include "core/export/NumberText.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

namespace {

// Largest k with 5^k < 10^(p + 1). A value that lies exactly halfway between
// two p-digit decimals has p + 1 significant digits ending in 5, so it is an
// odd multiple of 2^-k with k at most this bound.
int tieExponent(int iPrecision)
{
    double dbFive = 5.0;
    const double dbLimit = std::pow(10.0, iPrecision + 1);
    int k = 0;
    while (dbFive < dbLimit) {
        dbFive *= 5.0;
        ++k;
    }
    return k;
}

struct TIE_BOUND
{
    int iExponent[18];
    double dbScale[18];
    TIE_BOUND()
    {
        for (int p = 0; p < 18; ++p) {
            iExponent[p] = tieExponent(p);
            dbScale[p] = std::ldexp(1.0, iExponent[p]);
        }
    }
};

const TIE_BOUND tieBound;

// True when |v| is exactly halfway between two iPrecision-digit decimals.
// Only called for values with at most iFraction binary fraction digits, whose
// fixed form with iFraction decimals is therefore exact.
bool isExactTie(double dbAbs, int iPrecision, int iFraction)
{
    char buf[400];
    const std::to_chars_result r
        = std::to_chars(buf, buf + sizeof(buf), dbAbs, std::chars_format::fixed, iFraction);
    if (r.ec != std::errc())
        return false;
    int iDigits = 0;
    int iLastNonZero = 0;
    char cLastNonZero = 0;
    for (const char *p = buf; p != r.ptr; ++p) {
        if (*p < '0' || *p > '9')
            continue;
        if (iDigits == 0 && *p == '0')
            continue;
        ++iDigits;
        if (*p != '0') {
            iLastNonZero = iDigits;
            cLastNonZero = *p;
        }
    }
    return iLastNonZero == iPrecision + 1 && cLastNonZero == '5';
}

} // namespace

namespace NumberText {

char *formatG(char *pOut, double v, int iPrecision)
{
    if (std::isnan(v)) {
        std::memcpy(pOut, "nan", 3);
        return pOut + 3;
    }
    if (v == 0.0) {
        *pOut = '0';
        return pOut + 1;
    }
    if (iPrecision < 1)
        iPrecision = 1;
    else if (iPrecision > 17)
        iPrecision = 17;
    // The library rounds exact ties to even, the toolkit away from zero: move a
    // tie one step outwards so that both round the same way.
    const double dbAbs = std::fabs(v);
    const double dbScaled = dbAbs * tieBound.dbScale[iPrecision];
    if (std::isfinite(v) && dbScaled == std::floor(dbScaled)
        && isExactTie(dbAbs, iPrecision, tieBound.iExponent[iPrecision]))
        v = std::nextafter(
            v, v > 0 ? std::numeric_limits<double>::infinity() : -std::numeric_limits<double>::infinity());
    return std::to_chars(pOut, pOut + MaxLength, v, std::chars_format::general, iPrecision).ptr;
}

} // namespace NumberText
