#pragma once

#include "core/viewer/LogTimeline.h"

#include <QDialog>
#include <QFutureWatcher>

#include <memory>

class FftWindow;
class QCheckBox;
class QComboBox;
class QHBoxLayout;
class QLabel;
class QMenu;
class MeasureTable;
class QProgressBar;
class QSpinBox;
class QTableWidget;
class QTimer;
class WavePlot;

// A waveform viewer window: the channels of one recording (all its segments)
// in their panes, with two time cursors and statistics per channel. The
// samples stay in the files; a summary built in the background draws them.
class WaveViewerDlg : public QDialog
{
    Q_OBJECT

public:
    WaveViewerDlg(int iIndex, QWidget *parent = nullptr);
    ~WaveViewerDlg() override;

    int index() const { return iIndex; }
    // Opens the segments of one recording in this window, replacing what it
    // showed. On failure the window keeps nothing and *pWhy says why.
    int openFiles(const QStringList &listPaths, QString *pWhy);
    const QStringList &files() const { return slFiles; }
    // The descriptor of the first segment (no samples), for the viewer library.
    WAVE_DATA descriptor() const;
    int displayLayout() const;
    // Draws with the pane layout and channel panes of the program's settings.
    void applyPanes(const CtrlPanelParam &param);

    bool isSummaryReady() const { return pTimeline && pTimeline->hasSummaries(); }
    LogTimeline *timeline() { return pTimeline.get(); }
    WavePlot *plot() { return pPlot; }
    MeasureTable *measureTable() { return twReadout; }
    // The list of the recording's events, beside the plot; hidden when it has none.
    QTableWidget *eventTable() { return twEvents; }
    // Centres the plot on event i of the time line and selects its row.
    void goToEvent(int i);
    // Samples [first, end) shown across the plot, and between the cursors
    // (false while one is not placed); the measurements take the one chosen.
    void visibleRange(qint64 *pFirst, qint64 *pEnd) const;
    bool cursorRange(qint64 *pFirst, qint64 *pEnd) const;
    void measureRange(qint64 *pFirst, qint64 *pEnd) const;

    // The viewer's menu (its Analyse button, and the menu of a lane's axis or label).
    QMenu *toolMenu() { return pToolMenu; }
    // Opens an FFT window for the samples between the cursors, or the visible
    // ones while a cursor is not placed; null before the overview is built.
    FftWindow *openFft();
    // Asks for the export of samples [first, end) of the visible channels.
    void exportRange(int iActionCode, qint64 iFirst, qint64 iEnd);

signals:
    void sig_AboutToClose(int iIndex);
    void sig_Activated(int iIndex);
    // The summary is built (or failed) and the window shows the recording.
    void sig_SummaryReady();
    // The user chose a pane layout (a CtrlPanelParam::iDisplayLayout value)
    // in this window; the window already shows it.
    void sig_PaneLayoutChosen(int iLayout);
    // The user moved channel iChannel (an index of the settings) to the panes of uPanes.
    void sig_ChannelPanesChosen(int iChannel, quint32 uPanes);
    // The user asked to export seconds dbFrom .. dbTo (from the log's time zero) of channels listChannels
    // (numbers from 1) in the export format of iActionCode.
    void sig_ExportRange(int iActionCode, double dbFrom, double dbTo, const QList<int> &listChannels);

public slots:
    // Escape closes the window like its close button, so that it is let go.
    void reject() override { close(); }

protected:
    void closeEvent(QCloseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void buildChannelBoxes();
    void buildToolMenu();
    void cancelBuild();
    void on_BuildProgress();
    void on_BuildFinished();
    void on_ViewChanged();
    void on_PanesChosen(int iIndex);
    void refitPanes();
    void showPaneLayout();
    void showFileText();
    void updateReadout();
    void fillEventTable();

    int iIndex;
    QStringList slFiles;
    QString strFileText; // lbFile's text before eliding
    std::unique_ptr<LogTimeline> pTimeline;
    std::shared_ptr<SUMMARY_JOB> pJob;
    int iPartialSerial = 0; // of the part of the summaries drawn
    QFutureWatcher<void> *pWatcher = nullptr;
    QTimer *pProgressTimer = nullptr;

    QLabel *lbFile = nullptr;
    QLabel *lbNotes = nullptr;
    QComboBox *cbPanes = nullptr;
    QHBoxLayout *hlChannels = nullptr;
    QList<QCheckBox *> lstChannelBoxes;
    QProgressBar *pbBuild = nullptr;
    WavePlot *pPlot = nullptr;
    QTableWidget *twEvents = nullptr;
    QLabel *lbCursors = nullptr;
    QComboBox *cbStatsRange = nullptr;
    MeasureTable *twReadout = nullptr;
    QSpinBox *spLevel = nullptr;
    QSpinBox *spHysteresis = nullptr;
    QMenu *pToolMenu = nullptr;
};
