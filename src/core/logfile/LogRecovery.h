#pragma once

#include <QCoreApplication>
#include <QString>
#include <QStringList>

// Segments a logger left behind: ".tmp" files that no running writer holds
// (the writer keeps an advisory lock on its segment while it writes), found
// and turned into ordinary logs.
class LogRecovery
{
    Q_DECLARE_TR_FUNCTIONS(LogRecovery)

public:
    struct RESULT
    {
        bool fOk = false;
        QString strLogPath; // the recovered ".LOG"
        qint64 iSampleBytes = 0; // whole frames kept as samples
        qint64 iSamples = 0; // samples per channel
        double dbSeconds = 0.0;
        QString strError; // why not, in words, when fOk is false
        qint64 iCutBytes = 0; // a finished log: sample bytes missing at its end
        bool fChanged = false; // the file was finalised and renamed (only ever a ".tmp")
        // What became of the samples after the last sync, from the segment's journal.
        bool fJournal = false; // false: an older segment without one; its tail was kept unchecked
        double dbAfterSyncKept = 0.0; // seconds kept after the last sync
        double dbAfterSyncDropped = 0.0; // seconds dropped there (failed the check)
        QString strNote; // the above in words; for a finished log, what was found
    };

    // The ".tmp" files in the folder (not below it) that are logs no writer holds.
    static QStringList findAbandonedSegments(const QString &strDir);
    static bool isAbandonedSegment(const QString &strPath);

    // Finalises an unfinished segment (".tmp") in place (descriptor and size
    // field as the writer does), makes it durable and renames it to ".LOG";
    // an existing file of that name is never replaced: the name then gets
    // "-1", "-2", ... The samples kept are the whole frames up to what the
    // segment's journal says was durable, and after that those that pass
    // LogTailCheck; bytes after the samples stay in the file, unread.
    // llTrusted >= 0: that many bytes of the file are known to be what the
    // writer wrote (a copy taken from its open file), so all of them are kept.
    // Any other file (a finished ".LOG") is only inspected, never changed.
    static RESULT recoverSegment(const QString &strTmpPath, qint64 llTrusted = -1);
    // What a log holds, changing nothing: intact, cut short (by how many
    // bytes) or never finalised, in strNote.
    static RESULT inspectLog(const QString &strPath);

    // strPreferred if no file has that name, else the first free one with
    // "-1", "-2", ... before the extension.
    static QString freeName(const QString &strPreferred);
};
