#pragma once

// The events of one run (its trigger and every alarm), kept in order and
// written to a small CSV file beside the run's first log segment:
// "<log name>.events.csv". The reader adds events as it finds them; the
// supervisor writes the new ones every pass and syncs them to the disk, so
// the file is as durable as the log and survives a kill with it.

#include <QCoreApplication>
#include <QList>
#include <QString>
#include <QStringList>

#include <mutex>

struct RUN_EVENT
{
    qint64 llSample = 0; // sample of the log, from its first
    double dbSeconds = 0.0; // time from the log's time zero (the trigger)
    int iChannel = 0; // 0-based, across a stack
    QString strKind; // "trigger", "above" or "below"
    double dbVolts = 0.0; // the sample's value
};

class RunEvents
{
    Q_DECLARE_TR_FUNCTIONS(RunEvents)

public:
    // Back to none, for a new run.
    void reset();
    // Any thread.
    void add(const RUN_EVENT &event);
    QList<RUN_EVENT> events() const;
    int count() const;

    // Writes the events not yet written into the events file of the log
    // segment strSegment (the run's first; its extension does not matter),
    // creating it exclusively the first time, and syncs it. Nothing happens
    // while there is nothing new or no segment. False when a write failed.
    bool flush(const QString &strSegment);
    QString filePath() const;

    // "<dir>/<log name>.events.csv" for a log (or its temporary) file.
    static QString pathFor(const QString &strLog);
    // The events files of these logs that exist.
    static QStringList companions(const QStringList &slLogs);
    // Reads an events file; false when it is missing or not one.
    static bool read(const QString &strPath, QList<RUN_EVENT> *plstEvents);
    static QString header();
    static QString line(const RUN_EVENT &event);

private:
    mutable std::mutex m_mtx;
    QList<RUN_EVENT> m_events;
    int m_iWritten = 0;
    QString m_strPath;
    bool m_fFailed = false;
};
