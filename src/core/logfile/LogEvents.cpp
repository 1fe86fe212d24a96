/*
 * Writes and reads the events CSV that sits beside a log. pathFor derives the file name from a
 * log's name, and header and line produce the rows that read later parses. forLog first looks for
 * a file beside the given log. Failing that, it takes the file of the run's first segment and
 * renumbers its samples so that they count from the given segment.
 */
#include "core/logfile/LogEvents.h"

#include "core/logfile/LogRun.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {
const char *const kSuffix = ".events.csv";
} // namespace

QString LogEvents::pathFor(const QString &strLog)
{
    const QFileInfo fi(strLog);
    // completeBaseName drops only the last suffix, so "run.LOG" and "run.tmp" in one directory
    // both map to "run.events.csv".
    return QDir::toNativeSeparators(fi.dir().filePath(fi.completeBaseName() + QLatin1String(kSuffix)));
}

QStringList LogEvents::companions(const QStringList &slLogs)
{
    QStringList sl;
    for (const QString &strLog : slLogs) {
        const QString strPath = pathFor(strLog);
        // Several logs can share one events file, such as a log and its temporary, so each path is
        // listed once and only if it is a file.
        if (!sl.contains(strPath) && QFileInfo(strPath).isFile())
            sl << strPath;
    }
    return sl;
}

QString LogEvents::header()
{
    return QStringLiteral("time_s,channel,kind,volts,sample");
}

QString LogEvents::line(const RUN_EVENT &e)
{
    // The channel is written 1-based, the time with 9 decimals and the volts with 9 significant
    // digits; read undoes the +1.
    return QStringLiteral("%1,%2,%3,%4,%5")
        .arg(e.dbSeconds, 0, 'f', 9)
        .arg(e.iChannel + 1)
        .arg(e.strKind)
        .arg(e.dbVolts, 0, 'g', 9)
        .arg(e.llSample);
}

bool LogEvents::read(const QString &strPath, QList<RUN_EVENT> *plstEvents)
{
    plstEvents->clear();
    QFile f(strPath);
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text))
        return false;
    // Hostile input: a line at most this long, fields checked before use.
    constexpr qint64 kMaxLine = 512;
    // The first line must equal header() exactly after trimming, or the file is not treated as an
    // events file.
    const QByteArray first = f.readLine(kMaxLine).trimmed();
    if (QString::fromUtf8(first) != header())
        return false;
    while (!f.atEnd()) {
        // Lines without exactly five fields are skipped rather than failing the read.
        const QStringList sl = QString::fromUtf8(f.readLine(kMaxLine).trimmed()).split(QLatin1Char(','));
        if (sl.size() != 5)
            continue;
        RUN_EVENT e;
        bool fT = false, fC = false, fV = false, fS = false;
        e.dbSeconds = sl[0].toDouble(&fT);
        e.iChannel = sl[1].toInt(&fC) - 1;
        e.strKind = sl[2];
        e.dbVolts = sl[3].toDouble(&fV);
        e.llSample = sl[4].toLongLong(&fS);
        // Rows with a field that does not parse, or with a channel below 1 in the file, are
        // dropped; strKind is not checked.
        if (fT && fC && fV && fS && e.iChannel >= 0)
            plstEvents->append(e);
    }
    // True even when no row survived, as long as the header matched.
    return true;
}

bool LogEvents::forLog(const QString &strLog, QList<RUN_EVENT> *plstEvents)
{
    // Events in a file beside strLog itself are taken as they are, with no sample shift.
    if (read(pathFor(strLog), plstEvents))
        return true;
    const LogRun run = LogRun::find(strLog);
    const QStringList slStream = run.segments();
    bool fFound = false;
    // Candidates are the files that run.segment(0) lists, then the first entry of the stream list;
    // empty names are skipped and the first readable file wins.
    const QStringList slFirst = run.segment(0) << slStream.value(0);
    for (const QString &strFile : slFirst) {
        if (!strFile.isEmpty() && read(pathFor(strFile), plstEvents)) {
            fFound = true;
            break;
        }
    }
    // Paths are normalised on both sides before comparing, so separators and "./" parts do not
    // hide strLog's position in the stream.
    const QString strClean = QDir::cleanPath(QDir::fromNativeSeparators(strLog));
    int iAt = -1;
    for (int k = 0; k < slStream.size() && iAt < 0; ++k) {
        if (!slStream.at(k).isEmpty() && QDir::cleanPath(slStream.at(k)) == strClean)
            iAt = k;
    }
    // Both the file and strLog's index are needed; the list is cleared so that a caller never
    // keeps events whose samples were not shifted.
    if (!fFound || iAt < 0) {
        plstEvents->clear();
        return false;
    }
    // Every segment but a run's last holds the same number of samples.
    const qint64 llBefore = qint64(iAt) * run.fullSegmentSamples();
    QList<RUN_EVENT> events;
    for (RUN_EVENT e : qAsConst(*plstEvents)) {
        e.llSample -= llBefore;
        if (e.llSample >= 0)
            events << e;
    }
    *plstEvents = events;
    return true;
}
