#pragma once

#include "core/logfile/LogEvents.h"
#include "core/viewer/LogSegment.h"
#include "core/viewer/WaveSummary.h"

#include <QColor>
#include <QCoreApplication>
#include <QFile>
#include <QString>
#include <QStringList>
#include <QVector>

#include <memory>
#include <mutex>
#include <vector>

// A channel the viewer shows: one the export would write (type code set,
// not switched off).
struct VIEW_CHANNEL
{
    int iChannel = 0; // index in the descriptor and the parameters
    QString strLabel; // label of the channel button, or "CH n"
    QColor color;
    quint32 uPanes = 1; // bit k: shown in pane k
    quint32 uPaneMask = 0xFFFFFFFFu; // the settings' panes, of any layout
    double dbScale = 0.0; // microvolts per code, as the export computes it
    double dbOffset = 0.0; // microvolts
    bool fVisible = true;

    double toVolts(double dbCode) const { return (dbCode * dbScale - dbOffset) * 1e-6; }
};

// Exact statistics of a channel over a range of samples, in volts.
struct RANGE_STATS
{
    qint64 iCount = 0;
    double dbMin = 0.0, dbMax = 0.0, dbMean = 0.0, dbRms = 0.0;
    double peakToPeak() const { return dbMax - dbMin; }
};

// Building the summaries of a time line's segments, apart from the time line
// so that a worker thread can run it while the window goes on reading.
struct SUMMARY_JOB
{
    QVector<std::shared_ptr<const LOG_SEGMENT>> segments;
    QVector<int> listChannels; // descriptor channels to summarise
    std::atomic<double> progress { 0.0 };
    std::atomic<bool> cancel { false };
    QVector<WaveSummary> result;
    QString strError; // empty after a cancel
    bool fOk = false;
    bool fUseCache = true; // take stored summaries, store those built
    int iFromCache = 0; // segments whose summary was stored
    bool fPartial = false; // publish what is summarised while the build goes on

    // What is summarised so far, one entry per segment, when it changed
    // since *piSerial (which is then updated); false otherwise.
    bool takePartial(int *piSerial, QVector<WaveSummary> &out) const;

    void run();

private:
    void publish(int iSegment, const SegmentSummary *pBuilding);

    mutable std::mutex mtxPartial;
    QVector<WaveSummary> partial;
    int iPartialSerial = 0;

    bool summarise(
        int iSegment, WaveSummary &out, const std::function<void(double)> &fnProgress, QString *pWhy);
};

// The segments of one recording laid end to end: one time line of samples
// per channel, read from the files in pieces and summarised per segment.
class LogTimeline
{
    Q_DECLARE_TR_FUNCTIONS(LogTimeline)

public:
    // Opens the segments in the order given. A segment that cannot be read
    // ends the list there; the first one must open. Returns a LogLoadCode
    // (the first segment's), with *pWhy naming a file and its trouble.
    int open(const QStringList &listPaths, QString *pWhy);

    // The segments of the run that strPath belongs to, in order, as long as
    // they follow one another without a gap; just strPath when it has none.
    static QStringList runSegments(const QString &strPath);

    int segmentCount() const { return lstSegments.size(); }
    const LOG_SEGMENT &segment(int s) const { return *lstSegments.at(s); }
    const CONFIG_LOG &config() const { return lstSegments.first()->config; }
    // Notes about unfinished or cut segments, for the user; empty when all are whole.
    QStringList notes() const;

    QVector<VIEW_CHANNEL> &channels() { return lstChannels; }
    const QVector<VIEW_CHANNEL> &channels() const { return lstChannels; }
    int paneCount() const;
    int paneLayout() const { return iPaneLayout; }
    // Draws with the pane layout and the channels' panes of param (channels by
    // index), in place of those the recording was made with.
    void applyPanes(const CtrlPanelParam &param);
    // Another layout, the channels' panes as last applied.
    void setPaneLayout(int iLayout);
    double sampleRate() const { return dbSampleRate; }
    // Seconds of (fractional) sample i from the log's time zero, as the
    // exports count: its first sample, or the trigger of a triggered run
    // (the descriptor's time offset), so times before it are negative.
    double secondsAt(double dbSample) const;
    // The sample at a time from time zero.
    double sampleAtSeconds(double dbSeconds) const;
    // Samples of view channel v over all segments.
    qint64 sampleCount(int v) const;
    // The longest channel's count: the length of the time line.
    qint64 length() const;
    // The run's events (its trigger and alarms) inside the time line, in the
    // order stored, their samples counted from the time line's first.
    const QList<RUN_EVENT> &events() const { return lstEvents; }

    // Summaries, one per segment; without them only the raw samples answer.
    std::shared_ptr<SUMMARY_JOB> summaryJob() const;
    void installSummaries(const SUMMARY_JOB &job)
    {
        lstSummaries = job.result;
        fPartial = false;
    }
    // Summaries of a part, drawn while the rest is built; statistics wait for the whole.
    void installPartial(const QVector<WaveSummary> &l)
    {
        lstSummaries = l;
        fPartial = true;
    }
    // The job run at once (benchmarks and tests).
    bool buildSummaries(std::atomic<double> *pProgress, const std::atomic<bool> *pCancel, QString *pError);
    bool hasSummaries() const { return !lstSummaries.isEmpty() && !fPartial; }
    // Something to draw: the whole summaries or a part.
    bool hasOverview() const { return !lstSummaries.isEmpty(); }
    qint64 summaryBytes() const;

    // Codes of view channel v, samples i .. i + n - 1 (clipped to the channel).
    bool readCodes(int v, qint64 i, qint64 n, std::vector<qint32> &out);
    // Code of one sample; false outside the channel.
    bool codeAt(int v, qint64 i, qint32 *pCode);

    // Per pixel column x (0 .. iWidth - 1) the range of codes of the samples
    // from dbFirst + x * dbPerColumn up to the next column's first sample.
    // Wide columns are drawn from the summary: a column takes the buckets
    // that start in it.
    void columnRanges(int v, double dbFirst, double dbPerColumn, int iWidth, std::vector<CODE_RANGE> &out);

    // Exact min, max, mean and RMS over samples a .. b - 1.
    RANGE_STATS stats(int v, qint64 a, qint64 b);

private:
    struct SEGMENT_FILE
    {
        std::unique_ptr<QFile> pFile;
    };

    // Bytes iFirst .. iEnd - 1 of segment s's samples, from the last piece read
    // when it holds them; null when the file cannot be read.
    const quint8 *loadBytes(int s, qint64 iFirst, qint64 iEnd);
    bool readLocal(int s, int c, qint64 i, qint64 n, std::vector<qint32> &out);
    bool scanLocal(int s, int c, qint64 a, qint64 b, CODE_RANGE &r);
    void localRangeStats(int s, int c, qint64 a, qint64 b, CODE_RANGE &r, CODE_SUMS &sums);
    void rawRangeStats(int s, int c, qint64 a, qint64 b, CODE_RANGE &r, CODE_SUMS &sums);
    qint64 segmentStart(int s, int c) const { return lstStart.at(s).value(c); }
    void loadEvents();

    QVector<std::shared_ptr<const LOG_SEGMENT>> lstSegments;
    QVector<QVector<qint64>> lstStart; // per segment, per descriptor channel: first global sample
    QVector<WaveSummary> lstSummaries;
    bool fPartial = false; // lstSummaries cover a part of the segments
    QVector<VIEW_CHANNEL> lstChannels;
    QList<RUN_EVENT> lstEvents;
    std::vector<std::unique_ptr<QFile>> lstFiles;
    std::vector<quint8> readBuffer;
    int iCachedSegment = -1; // what readBuffer holds
    qint64 iCachedFirst = 0;
    double dbSampleRate = 0.0;
    // Picoseconds from the first sample to time zero: the descriptor's offsets.
    double dbTimeOffset = 0.0;
    double dbDeviceTimeOffset = 0.0;
    int iPaneLayout = 0; // as CtrlPanelParam::iDisplayLayout
};
