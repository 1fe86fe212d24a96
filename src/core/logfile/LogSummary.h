#pragma once

#include "core/logfile/LogFormat.h"

#include <QList>
#include <QStringList>
#include <QtGlobal>

class QIODevice;

// What a list of logs shows about one file, read from its header, configuration
// block and descriptor; the samples are counted from the file's size, never read.
struct LOG_SUMMARY
{
    int iCode = LOG_LOAD_OPEN_FAILED; // LogLoadCode of reading the parts before the samples
    qint64 llFileSize = 0; // bytes on disk when read
    bool fFinalised = false; // the header holds the segment's size
    QStringList slSerials; // one per instrument, in stack order
    qint64 llSampleRate = 0;
    int iAdcBits = 0;
    int iChannelSlots = 0; // channels of the file's instruments, on or off
    QList<int> lstChannels; // channels with samples, counted from 0 within the file
    qint64 llSampleBytes = 0; // sample bytes present in the file
    qint64 llSamples = 0; // samples per channel

    bool isReadable() const { return iCode == LOG_LOAD_OK; }
    double durationSeconds() const;
};

LOG_SUMMARY readLogSummary(const QString &strPath);
LOG_SUMMARY readLogSummary(QIODevice &dev);
