#pragma once

#include "core/viewer/FftJob.h"
#include "core/viewer/LogTimeline.h"
#include "gui/viewer/WorkerJob.h"

#include <QDialog>

class FftPlot;
class HistogramPlot;
class QComboBox;
class QLabel;
class QProgressBar;
class QTabWidget;
class QTableWidget;
class QTimer;

// What an FFT window analyses: a range of a recording, with what the viewer
// knows of its channels (their volts over the range from the summary).
struct FFT_RANGE
{
    QStringList listFiles;
    QVector<VIEW_CHANNEL> listChannels;
    QVector<RANGE_STATS> listStats; // per channel, over the range
    qint64 iFirst = 0, iEnd = 0; // samples iFirst .. iEnd - 1
    double dbSampleRate = 0.0;
    double dbFirstSeconds = 0.0; // time of iFirst from the log's time zero
    int iView = 0; // the channel shown first
    QString strRange; // the range in words, for the title
};

// The FFT window of a viewer: the magnitude in dBV of one channel over a
// range, with a choice of window function, the strongest peaks and a
// cursor readout, and a histogram of the same samples on its second tab.
// The samples are read and transformed on a worker thread; the window shows
// the progress and stays usable meanwhile.
class FftWindow : public QDialog
{
    Q_OBJECT

public:
    enum PeakColumn
    {
        PEAK_NUMBER,
        PEAK_FREQUENCY,
        PEAK_LEVEL,
        PEAK_COLUMNS
    };

    explicit FftWindow(const FFT_RANGE &range, QWidget *parent = nullptr);
    ~FftWindow() override;

    bool isComputing() const { return job.isRunning(); }
    QTableWidget *peakTable() { return twPeaks; }
    FftPlot *plot() { return pPlot; }
    HistogramPlot *histogram() { return pHistogram; }
    const FFT_RANGE &range() const { return fftRange; }
    // The last result, while no computation runs; null when it failed.
    const FFT_JOB *result() const { return pResult.get(); }

private:
    void start();
    void on_Finished(FFT_JOB &done);
    void showPeaks(const FFT_JOB &done);
    void showHistogram(const FFT_JOB &done);
    void showCursor(double dbHz, double dbDbV);

    FFT_RANGE fftRange;
    WorkerJob<FFT_JOB> job { this };
    std::shared_ptr<FFT_JOB> pResult;
    QComboBox *cbChannel = nullptr;
    QComboBox *cbWindow = nullptr;
    QLabel *lbRange = nullptr;
    QLabel *lbStatus = nullptr;
    QProgressBar *pbCompute = nullptr;
    QTabWidget *tabs = nullptr;
    FftPlot *pPlot = nullptr;
    QLabel *lbReadout = nullptr;
    QTableWidget *twPeaks = nullptr;
    HistogramPlot *pHistogram = nullptr;
    QLabel *lbHistReadout = nullptr;
    QTimer *pProgressTimer = nullptr;
};
