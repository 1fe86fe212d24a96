#pragma once

#include "core/logfile/WAVE_DATA.h"

#include <QString>
#include <QtGlobal>

// Which way a signal must pass a level to count.
enum class CrossingEdge : int
{
    Rising = 0,
    Falling = 1,
    Either = 2,
};

// Finds where one channel's samples pass a level, exact to the sample: a
// rising crossing is the first sample above the level after the signal was at
// or below level - hysteresis, a falling one the first sample below the level
// after it was at or above level + hysteresis. The level is in the channel's
// volts; the scan compares raw codes against thresholds taken once from the
// conversion record, so the loop over the samples has no arithmetic.
// The state carries over from one call to the next: a signal that starts past
// the level has not crossed it.
class LevelCrossing
{
public:
    LevelCrossing() = default;
    LevelCrossing(CrossingEdge edge, double dbLevel, double dbHysteresis);

    // Thresholds for a conversion record; false when it maps every code to
    // one value (no level can be told apart). Keeps the state.
    bool setConversion(const CHANNEL_CAL &cal);
    // Forget which side of the level the signal was on.
    void reset();

    // Index of the first crossing among n codes from pCodes, -1 when none;
    // the scan stops there, so the next call goes on from the sample after
    // it. *pfRising tells the direction of the crossing found.
    qint64 next(const qint32 *pCodes, qint64 n, bool *pfRising = nullptr);

    CrossingEdge edge() const { return m_edge; }
    double level() const { return m_dbLevel; }

    // "rising", "falling", "either"; parseEdge accepts the same words.
    static QString edgeName(CrossingEdge edge);
    static bool parseEdge(const QString &strName, CrossingEdge *pEdge);

private:
    // Oriented code (sign * code) bounds outside which a sample may change
    // the state: at most m_llLo or above m_llHi.
    void updateBounds();
    // The state change of one sample; true when it is a crossing.
    bool step(qint64 llCode, bool *pfRising);

    CrossingEdge m_edge = CrossingEdge::Rising;
    double m_dbLevel = 0.0;
    double m_dbHysteresis = 0.0;
    // Thresholds on oriented codes, volts growing with them.
    qint64 m_llLevelUp = 0; // above: volts above the level
    qint64 m_llLevelDown = 0; // below: volts below the level
    qint64 m_llLowBand = 0; // at most: volts at or below level - hysteresis
    qint64 m_llHighBand = 0; // at least: volts at or above level + hysteresis
    int m_iSign = 1;
    bool m_fUsable = false;
    bool m_fRiseArmed = false; // was in the low band since the last rise
    bool m_fFallArmed = false;
    qint64 m_llLo = 0;
    qint64 m_llHi = 0;
};
