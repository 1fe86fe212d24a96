#pragma once

// The events of a run go with its exports: beside a table export of a log
// whose run has events, "<export file name>.events.csv" (for example
// "run.csv.events.csv") holds those inside the exported samples, their times
// on the export's time axis. The export's extension stays in the name, so
// that it never is the events file of a log of the same name beside it.

#include "core/export/ExportFormat.h"

#include <QCoreApplication>
#include <QString>

class EventsExport
{
    Q_DECLARE_TR_FUNCTIONS(EventsExport)

public:
    // "<dir>/<export file name>.events.csv" for an export file.
    static QString pathFor(const QString &strExport);
    // Writes the events file of request's export (written already), replacing
    // one of an earlier export; nothing when the run has no events. False
    // with a reason when it could not be written.
    static bool write(const EXPORT_REQUEST &request, QString *pError);
};
