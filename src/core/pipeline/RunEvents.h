#pragma once

// The events of one run (its trigger and every alarm), kept in order and
// written to a small CSV file beside the run's first log segment:
// "<log name>.events.csv". The reader adds events as it finds them; the
// supervisor writes the new ones every pass and syncs them to the disk, so
// the file is as durable as the log and survives a kill with it.

#include "core/logfile/LogEvents.h"

#include <QCoreApplication>
#include <QList>
#include <QString>
#include <QStringList>

#include <mutex>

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

private:
    mutable std::mutex m_mtx;
    QList<RUN_EVENT> m_events;
    int m_iWritten = 0;
    QString m_strPath;
    bool m_fFailed = false;
};
