#pragma once

#include "core/logfile/LogFormat.h"
#include "core/logfile/SampleDecoder.h"
#include "core/logfile/WAVE_DATA.h"

#include <QString>
#include <QVector>

// One log file as the viewer sees it: its records and where its samples lie,
// without the samples themselves.
struct LOG_SEGMENT
{
    QString strPath;
    HEADER_LOG header;
    CONFIG_LOG config;
    WAVE_DATA descriptor; // holds no buffers
    qint64 iDataOffset = 0; // first sample byte in the file
    qint64 iDataLength = 0; // sample bytes that can be read
    qint64 iStatedLength = 0; // sample bytes the descriptor announces
    bool fUnfinished = false; // never finalised: the writer stopped before closing it
    QVector<SAMPLE_DECODER> decoders; // one per channel of the descriptor

    // Samples of channel c in this segment (0 for a channel it does not have).
    qint64 sampleCount(int c) const { return c >= 0 && c < decoders.size() ? decoders.at(c).iCount : 0; }
    // Fewer sample bytes than the finalised descriptor states: the file was cut.
    bool isCut() const { return !fUnfinished && iDataLength < iStatedLength; }
};

class LogSegmentReader
{
public:
    // Reads header, configuration and descriptor of a log file. Returns a
    // LogLoadCode; an unfinished or cut file opens with the samples it holds.
    static int open(const QString &strPath, LOG_SEGMENT &seg);
};
