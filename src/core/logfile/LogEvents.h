#pragma once

// The events of a run (its trigger and every alarm) as they are stored with
// its log: a small CSV file beside the run's first segment,
// "<log name>.events.csv", that goes wherever the log goes.

#include <QList>
#include <QString>
#include <QStringList>
#include <QtGlobal>

struct RUN_EVENT
{
    qint64 llSample = 0; // sample of the run, from its first
    double dbSeconds = 0.0; // time from the log's time zero (the trigger)
    int iChannel = 0; // 0-based, across a stack
    QString strKind; // "trigger", "above" or "below"
    double dbVolts = 0.0; // the sample's value
};

class LogEvents
{
public:
    // "<dir>/<log name>.events.csv" for a log (or its temporary) file.
    static QString pathFor(const QString &strLog);
    // The events files of these logs that exist.
    static QStringList companions(const QStringList &slLogs);
    // Reads an events file; false when it is missing or not one.
    static bool read(const QString &strPath, QList<RUN_EVENT> *plstEvents);
    // The events of the run strLog belongs to, from the file beside the run's
    // first segment (the head's, in a stack), their samples counted from
    // strLog's first: those before it left out. False when the run has none.
    static bool forLog(const QString &strLog, QList<RUN_EVENT> *plstEvents);
    static QString header();
    static QString line(const RUN_EVENT &event);
};
