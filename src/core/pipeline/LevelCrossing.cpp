/*
 * Scans raw codes for level crossings with hysteresis. setConversion turns the volt level and
 * bands into integer thresholds on oriented codes. From the armed flags, updateBounds derives a
 * band of codes that cannot change the state. next skips whole 64-sample chunks whose min and max
 * lie inside that band, and calls step only for samples outside it. The armed flags persist across
 * calls to next until reset.
 */
#include "core/pipeline/LevelCrossing.h"

#include <cmath>
#include <limits>

namespace {
// Far beyond any code, yet safe to add one to.
constexpr qint64 FAR = qint64(1) << 40;
// Samples looked at together before the exact scan: their min and max decide
// whether any of them can change the state.
constexpr qint64 CHUNK = 64;

qint64 clampCode(double dbValue)
{
    // The negated tests also send NaN to -FAR, and infinities clamp to ±FAR.
    if (!(dbValue > -double(FAR)))
        return -FAR;
    if (!(dbValue < double(FAR)))
        return FAR;
    return qint64(dbValue);
}
} // namespace

LevelCrossing::LevelCrossing(CrossingEdge edge, double dbLevel, double dbHysteresis)
    : m_edge(edge)
    , m_dbLevel(dbLevel)
    , m_dbHysteresis(dbHysteresis > 0.0 ? dbHysteresis : 0.0)
{
}

bool LevelCrossing::setConversion(const CHANNEL_CAL &cal)
{
    // volts = ((code - a) * c + b) * e = code * k + (b * e - a * k)
    const double k = cal.c * cal.e;
    // A zero or non-finite gain maps every code to one value, so no threshold is set and the scan
    // finds nothing.
    m_fUsable = std::isfinite(k) && k != 0.0;
    if (!m_fUsable) {
        updateBounds();
        return false;
    }
    // With a negative gain, codes are flipped so a larger oriented code always means more volts.
    m_iSign = k > 0.0 ? 1 : -1;
    // In oriented codes o = sign * code: volts = o * K + B with K > 0.
    const double K = std::fabs(k);
    const double B = cal.b * cal.e - cal.a * k;
    const auto at = [&](double dbVolts) { return (dbVolts - B) / K; };
    const double x = at(m_dbLevel);
    // E.g. x = 10.3 gives up 10 and down 11, so 11 is above and 10 below; x = 10 gives 10 for
    // both, so code 10 is neither.
    m_llLevelUp = clampCode(std::floor(x)); // o > floor(x) <=> o > x
    m_llLevelDown = clampCode(std::ceil(x)); // o < ceil(x) <=> o < x
    m_llLowBand = clampCode(std::floor(at(m_dbLevel - m_dbHysteresis)));
    m_llHighBand = clampCode(std::ceil(at(m_dbLevel + m_dbHysteresis)));
    updateBounds();
    return true;
}

void LevelCrossing::reset()
{
    m_fRiseArmed = m_fFallArmed = false;
    updateBounds();
}

void LevelCrossing::updateBounds()
{
    const bool fRise = m_edge != CrossingEdge::Falling;
    const bool fFall = m_edge != CrossingEdge::Rising;
    // These defaults contain every clamped code (o > -FAR-1 and o <= FAR), so an edge that is not
    // watched never forces an exact scan.
    qint64 llLo = -FAR - 1, llHi = FAR;
    if (fRise) {
        // Armed, only a sample above the level matters (a crossing). Unarmed, only one at or below
        // the low band matters (it arms).
        if (m_fRiseArmed)
            llHi = qMin(llHi, m_llLevelUp);
        else
            llLo = qMax(llLo, m_llLowBand);
    }
    if (fFall) {
        // o < LevelDown equals o <= LevelDown - 1, and o >= HighBand equals o > HighBand - 1,
        // matching the band test o <= Lo or o > Hi.
        if (m_fFallArmed)
            llLo = qMax(llLo, m_llLevelDown - 1);
        else
            llHi = qMin(llHi, m_llHighBand - 1);
    }
    if (!m_fUsable) {
        llLo = -FAR - 1;
        llHi = FAR;
    }
    m_llLo = llLo;
    m_llHi = llHi;
}

bool LevelCrossing::step(qint64 o, bool *pfRising)
{
    bool fCrossed = false;
    if (m_edge != CrossingEdge::Falling) {
        if (m_fRiseArmed && o > m_llLevelUp) {
            m_fRiseArmed = false;
            fCrossed = true;
            if (pfRising)
                *pfRising = true;
        } else if (o <= m_llLowBand) {
            m_fRiseArmed = true;
        }
    }
    if (m_edge != CrossingEdge::Rising) {
        if (m_fFallArmed && o < m_llLevelDown) {
            m_fFallArmed = false;
            fCrossed = true;
            if (pfRising)
                *pfRising = false;
        } else if (o >= m_llHighBand) {
            m_fFallArmed = true;
        }
    }
    updateBounds();
    return fCrossed;
}

qint64 LevelCrossing::next(const qint32 *pCodes, qint64 n, bool *pfRising)
{
    if (!m_fUsable)
        return -1;
    const int s = m_iSign;
    qint64 i = 0;
    while (i < n) {
        const qint64 llEnd = qMin(n, i + CHUNK);
        // Min and max of the chunk in a loop the compiler vectorises.
        qint32 iMin = std::numeric_limits<qint32>::max();
        qint32 iMax = std::numeric_limits<qint32>::min();
        for (qint64 j = i; j < llEnd; ++j) {
            const qint32 v = pCodes[j] * s;
            iMin = v < iMin ? v : iMin;
            iMax = v > iMax ? v : iMax;
        }
        // Every sample of the chunk is inside the band, so none can arm or cross; all 64 are
        // skipped at once.
        if (iMin > m_llLo && iMax <= m_llHi) {
            i = llEnd;
            continue;
        }
        for (; i < llEnd; ++i) {
            const qint64 o = qint64(pCodes[i]) * s;
            // step recomputes the band after each sample, so the test always uses the current
            // state.
            if ((o <= m_llLo || o > m_llHi) && step(o, pfRising))
                return i;
        }
    }
    return -1;
}

QString LevelCrossing::edgeName(CrossingEdge edge)
{
    switch (edge) {
    case CrossingEdge::Falling:
        return QStringLiteral("falling");
    case CrossingEdge::Either:
        return QStringLiteral("either");
    default:
        return QStringLiteral("rising");
    }
}

bool LevelCrossing::parseEdge(const QString &strName, CrossingEdge *pEdge)
{
    // Matching ignores case; on no match *pEdge is left unchanged.
    for (CrossingEdge e : { CrossingEdge::Rising, CrossingEdge::Falling, CrossingEdge::Either }) {
        if (strName.compare(edgeName(e), Qt::CaseInsensitive) == 0) {
            *pEdge = e;
            return true;
        }
    }
    return false;
}
