#pragma once

// How a run starts, what it watches for while it runs and how often it is
// repeated: the start conditions beside the stop conditions of LOG_STATUS.

#include "core/pipeline/LevelCrossing.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QtGlobal>

enum StartMode : int
{
    START_NOW = 0, // as Run is pressed
    START_AT_TIME = 1, // on the first block fetched at or after dtStart
    START_ON_TRIGGER = 2, // on a channel passing a level
};

struct START_CONDITION
{
    int iMode = START_NOW;
    QDateTime dtStart; // START_AT_TIME
    int iChannel = 0; // START_ON_TRIGGER: 0-based, numbered across a stack
    CrossingEdge edge = CrossingEdge::Rising;
    double dbLevel = 0.0; // volts
    double dbHysteresis = 0.0; // volts
    qint64 llPreTriggerMs = 0; // samples kept before the trigger, as time
};

enum AlarmKind : int
{
    ALARM_ABOVE = 0, // the channel rises above the level
    ALARM_BELOW = 1, // ... falls below it
};

struct ALARM_LIMIT
{
    int iChannel = 0; // 0-based, numbered across a stack
    int iKind = ALARM_ABOVE;
    double dbLevel = 0.0; // volts
    double dbHysteresis = 0.0; // volts it must come back before the next event
};

struct RUN_CONDITIONS
{
    START_CONDITION start;
    QList<ALARM_LIMIT> alarms;
    int iRepeat = 1; // runs in all; 0 = until stopped
    qint64 llStopAfterAlarmMs = -1; // the run ends this long after its first alarm; -1 = never

    bool watches() const { return start.iMode != START_NOW || !alarms.isEmpty(); }
};

// Pre-trigger samples a time keeps at a rate.
inline qint64 preTriggerSamples(qint64 llMs, qint64 llRate)
{
    return llMs <= 0 || llRate <= 0 ? 0 : llMs / 1000 * llRate + llMs % 1000 * llRate / 1000;
}

// "2.5", "-0.1V", "300mV": volts.
bool parseVoltsText(const QString &strText, double *pdbVolts);
// "CH:rising|falling|either:VOLTS[:HYST]" into a trigger start; the error in
// words (without the option's name), empty when it was read.
QString parseTriggerText(const QString &strText, START_CONDITION *pStart);
// "CH:above|below:VOLTS[:HYST]" likewise.
QString parseAlarmText(const QString &strText, ALARM_LIMIT *pAlarm);
