#pragma once

#include <QCoreApplication>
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
//
// Files belong to one run only when they are its segments beyond doubt: the
// same prefix and kind, segment numbers rising with the time stamps, no other
// file of the stream between them in time, the same sample rate and channel
// types, and time stamps that are as far apart as the samples between them
// last. Every segment but a run's last holds the same number of samples, so
// a segment missing between two others is still known to be there: it
// becomes a gap of the run, with the samples it held.
class LogRun
{
    Q_DECLARE_TR_FUNCTIONS(LogRun)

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
    // The runs of the files slPaths: each list holds one run's files of
    // slPaths in the order of allFiles(); a file that is no run's segment is
    // a run of its own. Runs come in the order of their first file in slPaths.
    static QList<QStringList> group(const QStringList &slPaths);

    int segmentCount() const { return m_files.size(); }
    // Instruments of the run: 1 for a single instrument, else the highest k found.
    int deviceCount() const { return m_iDeviceCount; }
    bool isStacked() const { return m_fStacked; }
    // True when every segment has a file of every instrument.
    bool isComplete() const;

    // Segments (their numbers) of which no file was found: gaps of the run,
    // before its first file or between two of its files.
    QList<int> missingSegments() const;
    // The missing segments named in words, empty when none is missing:
    // "segment 1 (A_<time>_1.LOG, between A_..._0.LOG and A_..._2.LOG) is missing".
    QString missingText() const;
    // Samples per channel a missing segment held (every segment but the
    // last holds as many); 0 when not known.
    qint64 fullSegmentSamples() const { return m_llFullSamples; }
    // For the files of stream(k) without its empty entries, in order: the
    // samples of missing segments just before each.
    QList<qint64> missingSamplesBefore() const;
    // The run with its missing segments left out (their samples are then
    // missingSamplesBefore()): a recording with gaps, read as one.
    LogRun withoutMissing() const;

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
    static LogRun find(const QString &strPath, const QStringList &names);

    QVector<QStringList> m_files; // [segment number][instrument - 1]
    int m_iDeviceCount = 1;
    int m_iDevice = 1;
    int m_iSegmentIndex = 0;
    bool m_fStacked = false;
    qint64 m_llFullSamples = 0;
};
