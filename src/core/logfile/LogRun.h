#pragma once

#include <QString>
#include <QStringList>
#include <QVector>

// The files of one recording, found from any one of them in its folder.
//
// A run writes one stream of segments per instrument:
//   <prefix>_<time>_<n>.LOG          a single instrument
//   <prefix>_<time>_dev<k>_<n>.LOG   instrument k of a stack (1 = head, then stack order)
// <time> is when segment n was opened (the same for every instrument of that
// segment), so a stream's segments differ in time and are chained by their
// numbers 0, 1, 2, ... in time order.
class LogRun
{
public:
    // The parts of a run file's name.
    struct Name
    {
        QString strPrefix;
        QString strTime; // "yyyy-MM-ddTHHmmss"
        int iDevice = 0; // k of "dev<k>"; 0 for a single instrument's file
        int iSegment = -1;
        QString strSuffix; // "LOG" or "tmp", as written
    };
    // False when the file name does not have the form of a run's file.
    static bool parseName(const QString &strFileName, Name &name);
    static QString fileName(const Name &name);

    // The run holding strPath: the segments of its stream and, for a stacked run,
    // the other instruments' files of the same segments. Only finished (".LOG")
    // siblings are taken, besides strPath itself. A file whose name is not that
    // of a run's file is a run of its own.
    static LogRun find(const QString &strPath);

    int segmentCount() const { return m_files.size(); }
    // Instruments of the run: 1 for a single instrument, else the highest k found.
    int deviceCount() const { return m_iDeviceCount; }
    bool isStacked() const { return m_fStacked; }
    // True when every segment has a file of every instrument.
    bool isComplete() const;

    // The segments of instrument k (1-based) in order; a missing file is an empty string.
    QStringList stream(int iDevice) const;
    // The segments of the stream strPath belongs to, in order.
    QStringList segments() const { return stream(m_iDevice); }
    // The instruments' files of segment n in stack order; missing ones empty.
    QStringList segment(int iSegment) const { return m_files.value(iSegment); }
    // Every file of the run, segment by segment, each in stack order; no empty entries.
    QStringList allFiles() const;
    // Instrument (1-based) and segment index of the file the run was found from.
    int device() const { return m_iDevice; }
    int segmentIndex() const { return m_iSegmentIndex; }

private:
    QVector<QStringList> m_files; // [segment][instrument - 1]
    int m_iDeviceCount = 1;
    int m_iDevice = 1;
    int m_iSegmentIndex = 0;
    bool m_fStacked = false;
};
