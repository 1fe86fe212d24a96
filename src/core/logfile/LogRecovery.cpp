/*
 * Finds and recovers ".tmp" log segments that a logger left behind. findAbandonedSegments lists
 * the ".tmp" files that isAbandonedSegment accepts: a log header of a format this program reads,
 * and no lock held by another process. recoverSegment probes such a file and, when it was never
 * finalised, lets keptSampleBytes decide how many sample bytes stay. It then finalises, syncs and
 * renames the file to a free ".LOG" name, syncs the directory and deletes the journal. A path
 * without a ".tmp" suffix goes to inspectLog, which only reports on it.
 */
#include "core/logfile/LogRecovery.h"

#include "core/logfile/LogFormat.h"
#include "core/logfile/LogJournal.h"
#include "core/logfile/LogTailCheck.h"
#include "core/logfile/VexFileHandler.h"
#include "core/logfile/WAVE_DATA.h"
#include "core/params/ValueFormat.h"
#include "core/platform/DiskIo.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {
constexpr int MAX_FREE_NAME_TRIES = 10000;
} // namespace

QStringList LogRecovery::findAbandonedSegments(const QString &strDir)
{
    QStringList slFound;
    const QDir dir(strDir);
    if (strDir.isEmpty() || !dir.exists())
        return slFound;
    const QFileInfoList infos
        = dir.entryInfoList({ QStringLiteral("*.tmp") }, QDir::Files | QDir::Hidden, QDir::Name);
    for (const QFileInfo &info : infos) {
        if (isAbandonedSegment(info.filePath()))
            slFound.append(info.filePath());
    }
    return slFound;
}

bool LogRecovery::isAbandonedSegment(const QString &strPath)
{
    QFile f(strPath);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    QDataStream ds(&f);
    quint32 uFormat = 0, uKind = 0;
    // The first two 32-bit words of the file, format and then kind, read in the stream's default
    // byte order.
    ds >> uFormat >> uKind;
    if (ds.status() != QDataStream::Ok || uKind != LOG_FILE_KIND || uFormat > LOG_HEADER_FORMAT)
        return false;
    // A segment whose file another process still holds locked is taken to be still in use.
    return !DiskIo::isLockedByOther(strPath);
}

QString LogRecovery::freeName(const QString &strPreferred)
{
    // A dangling link counts as taken, so no file is created through it.
    if (!QFileInfo::exists(strPreferred) && !QFileInfo(strPreferred).isSymLink())
        return strPreferred;
    const QFileInfo info(strPreferred);
    const QString strSuffix = info.suffix().isEmpty() ? QString() : QLatin1Char('.') + info.suffix();
    // "dir/run.LOG" gives "dir/run-1.LOG", then "dir/run-2.LOG" and so on; a name without a suffix
    // gives "run-1". After 9999 tries the result is empty.
    const QString strStem = strPreferred.left(strPreferred.size() - strSuffix.size());
    for (int i = 1; i < MAX_FREE_NAME_TRIES; ++i) {
        const QString strName = QStringLiteral("%1-%2%3").arg(strStem).arg(i).arg(strSuffix);
        if (!QFileInfo::exists(strName) && !QFileInfo(strName).isSymLink())
            return strName;
    }
    return QString();
}

namespace {

bool isTemporaryName(const QString &strPath)
{
    return QFileInfo(strPath).suffix().compare(QLatin1String("tmp"), Qt::CaseInsensitive) == 0;
}

double secondsOf(const WAVE_DATA &w, qint64 llBytes)
{
    // A sample rate of 0 or below gives 0 seconds instead of a division.
    return w.iSampleRate > 0 ? double(VexFileHandler::sampleFrames(w, llBytes)) / double(w.iSampleRate) : 0.0;
}

// Bytes at [llPos, llPos + llLen) of the file; shorter when it ends.
QByteArray readRange(QFile &f, qint64 llPos, qint64 llLen)
{
    // A failed seek gives an empty array, which stops the scan in keptSampleBytes.
    return f.seek(llPos) ? f.read(llLen) : QByteArray();
}

// Decides how many of the llWhole sample bytes (starting at llDataStart) are
// kept, and says so in r. llTrusted: file bytes known to be the writer's own.
qint64 keptSampleBytes(const QString &strPath, const WAVE_DATA &w, qint64 llDataStart, qint64 llWhole,
    qint64 llTrusted, LogRecovery::RESULT &r)
{
    const qint64 llUnit = VexFileHandler::wholeFrameBytes(w);
    const auto clampToUnits = [&](qint64 llFileBytes) {
        // Converts a file offset to kept sample bytes rounded down to whole frames: with
        // llDataStart 100, llWhole 1000 and unit 8, file offset 553 gives 453, which becomes 448.
        return qBound<qint64>(0, llFileBytes - llDataStart, llWhole) / llUnit * llUnit;
    };
    // A caller's count of trusted bytes (0 or above) takes the place of the journal and the tail
    // check.
    if (llTrusted >= 0) {
        r.fJournal = true;
        return clampToUnits(llTrusted);
    }
    LogJournal::ENTRY entry;
    if (!LogJournal::read(strPath, &entry)) {
        r.strNote = LogRecovery::tr("no sync record (an older segment): the samples after its last sync "
                                    "cannot be checked and were kept as they are");
        // With no journal record, every whole frame is kept.
        return llWhole;
    }
    r.fJournal = true;
    const qint64 llSynced = clampToUnits(entry.llSynced);
    // In the boot that wrote it, the page cache holds every byte the writer
    // wrote, whatever reached the disk.
    const bool fSameBoot = !entry.baBootId.isEmpty() && entry.baBootId == LogJournal::currentBoot();
    // A record from another boot, or from an unknown one, trusts only the synced bytes.
    const qint64 llTrustedEnd = fSameBoot ? clampToUnits(entry.llWritten) : llSynced;

    QFile f(strPath);
    qint64 llKept = llTrustedEnd;
    QString strReason;
    // Bytes past the trusted end are scanned only when there are some and the file opens;
    // otherwise exactly the trusted bytes are kept.
    if (llTrustedEnd < llWhole && f.open(QIODevice::ReadOnly)) {
        // The reference is up to REFERENCE_UNITS frames just before the trusted end, fewer when
        // the trusted part is shorter.
        const qint64 llRef = qMin<qint64>(llTrustedEnd, LogTailCheck::REFERENCE_UNITS * llUnit);
        const LogTailCheck check(readRange(f, llDataStart + llTrustedEnd - llRef, llRef), int(llUnit));
        // The data past the trusted end is read in pieces of 256 check windows.
        const qint64 llPiece = LogTailCheck::WINDOW_UNITS * llUnit * 256;
        while (llKept < llWhole) {
            const QByteArray piece = readRange(f, llDataStart + llKept, qMin(llPiece, llWhole - llKept));
            const qint64 llPass = check.plausibleBytes(piece.constData(), piece.size(), &strReason);
            llKept += llPass;
            // The scan stops at the first byte the check rejects or at the end of the data, so
            // only a run of plausible bytes after the trusted end is kept.
            if (piece.isEmpty() || llPass < piece.size())
                break;
        }
    }
    // Seconds kept after the last sync include, for the same boot, the bytes written but not
    // synced.
    r.dbAfterSyncKept = secondsOf(w, llKept - llSynced);
    r.dbAfterSyncDropped = secondsOf(w, llWhole - llKept);
    r.strNote = LogRecovery::tr("%1 s after the last sync kept, %2 s dropped")
                    .arg(r.dbAfterSyncKept, 0, 'f', 3)
                    .arg(r.dbAfterSyncDropped, 0, 'f', 3);
    if (llKept < llWhole)
        r.strNote += LogRecovery::tr(": %1").arg(strReason);
    return llKept;
}

} // namespace

// Only probes the file and reports on it; nothing is written.
LogRecovery::RESULT LogRecovery::inspectLog(const QString &strPath)
{
    RESULT r;
    const QString strName = QDir::toNativeSeparators(strPath);
    HEADER_LOG header;
    CONFIG_LOG config;
    WAVE_DATA w;
    LOG_SALVAGE salvage;
    const int iCode = VexFileHandler().probeLogFile(strPath, header, config, w, &salvage);
    if (iCode != LOG_LOAD_OK) {
        r.strError = tr("%1: %2").arg(strName, VexFileHandler::loadResultText(iCode));
        return r;
    }
    r.fOk = true;
    r.strLogPath = strPath;
    // value(0) gives 0 when the probe reports no data length.
    r.iSampleBytes = w.listDataLen.value(0);
    r.iSamples = VexFileHandler::sampleFrames(w, r.iSampleBytes);
    r.dbSeconds = secondsOf(w, r.iSampleBytes);
    r.iCutBytes = salvage.iMissingBytes;
    if (salvage.fUnfinished)
        r.strNote = tr("never finalised; left as it is (only a \".tmp\" segment is recovered)");
    else if (salvage.isCut())
        r.strNote = tr("cut short by %1 bytes; left as it is").arg(salvage.iMissingBytes);
    else
        r.strNote = tr("intact; left as it is");
    return r;
}

LogRecovery::RESULT LogRecovery::recoverSegment(const QString &strTmpPath, qint64 llTrusted)
{
    if (!isTemporaryName(strTmpPath))
        return inspectLog(strTmpPath);
    RESULT r;
    const QString strName = QDir::toNativeSeparators(strTmpPath);
    // Refuses a segment that a running logger still holds locked.
    if (DiskIo::isLockedByOther(strTmpPath)) {
        r.strError = tr("%1 is still being written by a running logger").arg(strName);
        return r;
    }
    HEADER_LOG header;
    CONFIG_LOG config;
    WAVE_DATA w;
    LOG_SALVAGE salvage;
    VexFileHandler handler;
    const int iCode = handler.probeLogFile(strTmpPath, header, config, w, &salvage);
    if (iCode != LOG_LOAD_OK) {
        r.strError = tr("%1: %2").arg(strName, VexFileHandler::loadResultText(iCode));
        return r;
    }
    if (salvage.fUnfinished) {
        // Sample data is taken to end at the end of the file: a size of 10240 with 10000 sample
        // bytes and 6 bytes left over gives a start at byte 234.
        const qint64 llDataStart = QFileInfo(strTmpPath).size() - salvage.iSampleBytes - salvage.iLeftBytes;
        // The length is cut before finalising, so the stated sample length and file size leave out
        // the dropped bytes.
        w.listDataLen[0] = keptSampleBytes(strTmpPath, w, llDataStart, salvage.iSampleBytes, llTrusted, r);
    }
    // finalizeLogSegment states the sample length given in w and the file's size.
    if (!handler.finalizeLogSegment(strTmpPath, header, config, w)) {
        r.strError = tr("%1 cannot be finalised (the file cannot be written)").arg(strName);
        return r;
    }
    // Set as soon as the file has been written, so a later failure still reports the change.
    r.fChanged = true;
    {
        QFile f(strTmpPath);
        // Opened only for a handle, so the finalised bytes are synced to the disk before the
        // rename.
        if (!f.open(QIODevice::ReadOnly) || !DiskIo::syncFileData(f.handle())) {
            r.strError = tr("%1 cannot be written to the disk").arg(strName);
            return r;
        }
    }

    QString strTarget = PathChangeSuffix(strTmpPath, QStringLiteral(".LOG"));
    DiskIo::RenameResult rename = DiskIo::RenameExists;
    // freeName picks a name that is free at that moment; if renameNoReplace still finds it taken,
    // the loop asks for another name.
    for (int i = 0; i < MAX_FREE_NAME_TRIES && rename == DiskIo::RenameExists; ++i) {
        strTarget = freeName(strTarget);
        rename = strTarget.isEmpty() ? DiskIo::RenameFailed : DiskIo::renameNoReplace(strTmpPath, strTarget);
    }
    if (rename != DiskIo::RenameOk) {
        r.strError = tr("%1 was finalised but cannot be renamed to .LOG").arg(strName);
        return r;
    }
    // Makes the new name durable; the result is not checked.
    DiskIo::syncDirectory(QFileInfo(strTarget).absolutePath());
    // The journal is named after the ".tmp" path, so it is deleted only after the rename has
    // succeeded.
    QFile::remove(LogJournal::pathFor(strTmpPath));

    r.fOk = true;
    r.strLogPath = strTarget;
    r.iSampleBytes = w.listDataLen.value(0);
    r.iSamples = VexFileHandler::sampleFrames(w, r.iSampleBytes);
    r.dbSeconds = secondsOf(w, r.iSampleBytes);
    return r;
}
