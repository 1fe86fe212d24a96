/*
 * Judges whether bytes after a log's last durable point look like the signal recorded before them.
 * The constructor learns, for each byte position within a unit, the value range and mean step from
 * one unit to the next, plus the longest run of all-zero units, from the end of a reference block.
 * plausibleBytes then walks the tail window by window and keeps whole windows until windowPasses
 * rejects one.
 */
#include "core/logfile/LogTailCheck.h"

#include <algorithm>
#include <cstdlib>

namespace {
// Values this far outside a column's range (an eighth of the range, at least
// this many steps) count as outside.
constexpr int MIN_SLACK = 4;
// A window fails when more than this share of a column's values lie outside.
constexpr double MAX_OUTSIDE = 0.1;
// ... or when its mean step exceeds the reference's this many times, plus a few steps.
constexpr double MAX_STEP_RATIO = 3.0;
constexpr double STEP_ALLOWANCE = 8.0;

bool allZero(const quint8 *p, qint64 n)
{
    return std::all_of(p, p + n, [](quint8 b) { return b == 0; });
}
} // namespace

LogTailCheck::LogTailCheck(const QByteArray &reference, int iUnitBytes)
    : m_iUnit(std::max(1, iUnitBytes))
    , m_columns(size_t(m_iUnit))
{
    m_iRefUnits = std::min<qint64>(reference.size() / m_iUnit, REFERENCE_UNITS);
    // Points at the last m_iRefUnits whole units, so a trailing partial unit is ignored: 1003
    // bytes in 4-byte units are 250 units, and keeping 100 starts at byte 600 and leaves the last
    // 3 bytes unread.
    const quint8 *p = reinterpret_cast<const quint8 *>(reference.constData())
        + (reference.size() / m_iUnit - m_iRefUnits) * m_iUnit;
    qint64 iZeroRun = 0;
    for (qint64 u = 0; u < m_iRefUnits; ++u) {
        const quint8 *pUnit = p + u * m_iUnit;
        // A zero tail passes later only if it is no longer than the longest zero run seen here.
        iZeroRun = allZero(pUnit, m_iUnit) ? iZeroRun + 1 : 0;
        m_iLongestZeroRun = std::max(m_iLongestZeroRun, iZeroRun);
        for (int j = 0; j < m_iUnit; ++j) {
            COLUMN &c = m_columns[size_t(j)];
            c.iMin = std::min<int>(c.iMin, pUnit[j]);
            c.iMax = std::max<int>(c.iMax, pUnit[j]);
            if (u > 0)
                c.dbMeanStep += std::abs(int(pUnit[j]) - int(pUnit[j - m_iUnit]));
        }
    }
    // The sum covers m_iRefUnits - 1 steps; a single unit has no steps, so its mean is 0.
    for (COLUMN &c : m_columns)
        c.dbMeanStep = m_iRefUnits > 1 ? c.dbMeanStep / double(m_iRefUnits - 1) : 0.0;
}

qint64 LogTailCheck::plausibleBytes(const char *pTail, qint64 llLen, QString *pstrReason) const
{
    const quint8 *p = reinterpret_cast<const quint8 *>(pTail);
    const qint64 llUnits = llLen / m_iUnit;
    if (llUnits > 0 && !hasReference()) {
        if (pstrReason)
            *pstrReason = tr("too few durable samples to compare them with");
        return 0;
    }
    qint64 u = 0;
    while (u < llUnits) {
        // The last window may be shorter than WINDOW_UNITS; a partial unit at the end is never
        // checked or kept.
        const qint64 n = std::min<qint64>(WINDOW_UNITS, llUnits - u);
        if (!windowPasses(p + u * m_iUnit, n, pstrReason))
            break;
        u += n;
    }
    // Only windows before the first failing one count, so the result is always a whole number of
    // units.
    return u * m_iUnit;
}

bool LogTailCheck::windowPasses(const quint8 *p, qint64 llUnits, QString *pstrReason) const
{
    if (allZero(p, llUnits * m_iUnit) && llUnits > m_iLongestZeroRun) {
        if (pstrReason)
            *pstrReason = tr("a block of zeros where the signal never sat (what a power cut leaves)");
        return false;
    }
    for (int j = 0; j < m_iUnit; ++j) {
        const COLUMN &c = m_columns[size_t(j)];
        // Range 100..180 gives slack 10, so values below 90 or above 190 count as outside.
        const int iSlack = std::max(MIN_SLACK, (c.iMax - c.iMin) / 8);
        qint64 iOutside = 0;
        double dbSteps = 0.0;
        for (qint64 u = 0; u < llUnits; ++u) {
            const int v = p[u * m_iUnit + j];
            if (v < c.iMin - iSlack || v > c.iMax + iSlack)
                ++iOutside;
            if (u > 0)
                dbSteps += std::abs(v - int(p[(u - 1) * m_iUnit + j]));
        }
        if (double(iOutside) > MAX_OUTSIDE * double(llUnits)) {
            if (pstrReason)
                *pstrReason = tr("values far outside anything the channels held before");
            return false;
        }
        // With a reference mean step of 2, a window fails when its mean step exceeds 3 × 2 + 8 =
        // 14.
        if (llUnits > 1 && dbSteps / double(llUnits - 1) > MAX_STEP_RATIO * c.dbMeanStep + STEP_ALLOWANCE) {
            if (pstrReason)
                *pstrReason = tr("values jumping far more than the signal did before (garbage)");
            return false;
        }
    }
    return true;
}
