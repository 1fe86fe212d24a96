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
    };

    // The ".tmp" files in the folder (not below it) that are logs no writer holds.
    static QStringList findAbandonedSegments(const QString &strDir);
    static bool isAbandonedSegment(const QString &strPath);

    // Finalises the segment in place (descriptor and size field as the writer
    // does, samples = the whole frames in the file, the bytes after them left
    // untouched), makes it durable and renames it to ".LOG"; an existing file
    // of that name is never replaced: the name then gets "-1", "-2", ...
    static RESULT recoverSegment(const QString &strTmpPath);

    // strPreferred if no file has that name, else the first free one with
    // "-1", "-2", ... before the extension.
    static QString freeName(const QString &strPreferred);
};
