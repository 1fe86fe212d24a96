#pragma once

#include "core/platform/FileIdentity.h"
#include "core/summary/SegmentSummary.h"

#include <QByteArray>
#include <QString>
#include <QVector>

// Summaries of logs kept in $XDG_CACHE_HOME/VexLogger/overview, one entry per
// file named after its device and inode. An entry holds the file's identity
// when it was summarised: it serves only a file whose identity is still the
// same, so a log that was changed, truncated or replaced is summarised anew.
class SummaryCache
{
public:
    static QString folder();
    static QString entryPath(const FILE_IDENTITY &id);

    // Stores s as the summary of strLog, whose identity was id when its
    // bytes were summarised; nothing is stored when the file changed since.
    // Written under a temporary name and renamed into place.
    static bool store(
        const QString &strLog, const FILE_IDENTITY &id, const SegmentSummary &s, QString *pError);
    // The stored summary of strLog, when it was made from the file as it is
    // now and holds every channel of listChannels.
    static bool load(const QString &strLog, const QVector<int> &listChannels, SegmentSummary &out);

    // The entry's bytes: levels 0 and 1 at the narrowest width their values
    // take; the coarser levels follow from them when read.
    static QByteArray encode(const FILE_IDENTITY &id, const SegmentSummary &s);
    // False for bytes that are not a whole entry.
    static bool decode(const QByteArray &bytes, FILE_IDENTITY &id, SegmentSummary &out);
    static bool decode(const uchar *pBytes, qint64 iSize, FILE_IDENTITY &id, SegmentSummary &out);
};
