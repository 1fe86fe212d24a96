/*
 * Writes a run's events beside a table export. The events come from the first log of the first
 * stream, and the same streams opened as a table give the selection's sample range and each kept
 * event's time on the export's time axis. The file is written only when some event falls in that
 * range and its path is not a log's own events file.
 */
#include "core/export/EventsExport.h"

#include "core/export/TableExport.h"
#include "core/logfile/LogEvents.h"
#include "core/platform/AtomicFile.h"

#include <QDir>
#include <QFileInfo>

QString EventsExport::pathFor(const QString &strExport)
{
    return strExport + QStringLiteral(".events.csv");
}

bool EventsExport::write(const EXPORT_REQUEST &request, QString *pError)
{
    // A missing first log, a run without events, or logs that do not open as a table are not
    // errors: the export stands without an events file.
    const QString strFirst = request.streams.value(0).value(0);
    QList<RUN_EVENT> events;
    if (strFirst.isEmpty() || !LogEvents::forLog(strFirst, &events) || events.isEmpty())
        return true;
    TableExport table;
    if (table.open(request.streams) != LOG_LOAD_OK)
        return true;
    qint64 llFirst = 0, llEnd = 0;
    table.range(request.options.selection, &llFirst, &llEnd);
    QByteArray text = LogEvents::header().toUtf8() + '\n';
    int iKept = 0;
    for (RUN_EVENT e : qAsConst(events)) {
        // The kept range is half-open, so an event at llEnd belongs to samples the export left
        // out.
        if (e.llSample < llFirst || e.llSample >= llEnd)
            continue;
        e.dbSeconds = table.sampleSeconds(e.llSample);
        text += LogEvents::line(e).toUtf8() + '\n';
        ++iKept;
    }
    const QString strPath = pathFor(request.strOutput);
    for (const QStringList &stream : request.streams) {
        for (const QString &strLog : stream) {
            // An export named like a log without an extension: its events file stays the log's.
            if (QFileInfo(LogEvents::pathFor(strLog)) == QFileInfo(strPath))
                iKept = 0;
        }
    }
    if (iKept == 0)
        return true;
    AtomicFile file(strPath);
    QString strWhy;
    if (!file.open(&strWhy) || !AtomicFile::writeAll(file.file(), text.constData(), text.size())
        || !file.commit(&strWhy)) {
        if (pError)
            *pError = tr("the events could not be written beside the export: %1").arg(strWhy);
        return false;
    }
    return true;
}
