#pragma once

// Modal progress dialog of a logging run. It only reads the run's status and
// signals Stop or Cancel; it ends only through on_close, once the run is over.

#include "core/pipeline/LogStatus.h"

#include <QDialog>
#include <QPointer>

class QLabel;
class QProgressBar;
class QParallelAnimationGroup;
class QTimer;
class QToolButton;
class QFrame;
class QHBoxLayout;
class QScrollArea;
class QWidget;
class LiveTap;
class LiveStripChart;
class QComboBox;
class QListWidget;

namespace Ui {
class LoggingWaitDlg;
}

class LoggingWaitDlg : public QDialog
{
    Q_OBJECT

public:
    LoggingWaitDlg(LOG_STATUS *pStatus, QWidget *parent = nullptr);
    ~LoggingWaitDlg() override;

    // "hh:mm:ss" of a millisecond count; hours may take more than two digits.
    static QString timeText(qint64 llMs);
    // Byte size with 2 decimals ("< 1 KB" below 1000 bytes).
    static QString sizeText(double dbBytes);
    // A rate in bytes per millisecond as "<size>/s"; non-finite or negative rates read as 0.
    static QString rateText(double dbBytesPerMs);
    // Divisor that brings llLimit into a progress bar's int range (1 when it fits).
    static qint64 barDivisor(qint64 llLimit);

    // Adds the live view card, a strip chart of the run's channels fed by
    // pTap; slLabels are the channel labels by channel index.
    void setLiveTap(LiveTap *pTap, const QStringList &slLabels);
    LiveStripChart *liveChart() const { return m_pLiveChart; }
    // Run iRun of iRuns (0: repeated until Stop) of a repeated run.
    void setRunCounter(int iRun, int iRuns);
    // The text an event has in the list.
    static QString eventText(const RUN_EVENT &event);

signals:
    void sig_btnCancel_clicked();
    void sig_btnStop_clicked();

public slots:
    void on_UpdateUIValue();
    void on_close(bool fRemoveFile);

private slots:
    void on_btnCancel_clicked();
    void on_btnStop_clicked();

protected:
    void closeEvent(QCloseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void buildValueCells();
    // Returns the height of the section's content.
    int setupSection(QToolButton *pButton, QFrame *pCard, QScrollArea *pArea, QWidget *pContent,
        QParallelAnimationGroup *pGroup, bool *pfExpanded);
    void showClippedRow();
    // The Events card, for a run with a trigger or alarms.
    QFrame *newCard(const QString &strName, const QString &strTitle, QHBoxLayout **ppHeader);
    // Grows (or shrinks) the window's height, within the screen.
    void growBy(int iPixels);
    void addEventsCard();
    void showNewEvents();
    bool confirmCancel();
    void requestCancel();

    Ui::LoggingWaitDlg *ui;
    QTimer *m_pTimer = nullptr;
    LOG_STATUS *m_pStatus = nullptr;
    QPointer<QDialog> m_pCancelBox; // the Cancel question while it is open
    bool m_fRunEnded = false;
    QLabel *m_pTimeLabel = nullptr;
    QLabel *m_pSizeLabel = nullptr;
    QProgressBar *m_pTimeBar = nullptr;
    QProgressBar *m_pSizeBar = nullptr;
    QLabel *m_pClippedTitle = nullptr; // shown once an instrument has clipped a sample
    QLabel *m_pClippedLabel = nullptr;
    int m_iProgressContent = 0; // height of the Progress section's content
    QParallelAnimationGroup *m_pProgressGroup = nullptr;
    QParallelAnimationGroup *m_pDetailGroup = nullptr;
    bool m_fProgressExpanded = true;
    bool m_fDetailExpanded = true;
    qint64 m_llTimeDivisor = 1;
    qint64 m_llSizeDivisor = 1;
    LiveTap *m_pLiveTap = nullptr;
    LiveStripChart *m_pLiveChart = nullptr;
    QComboBox *m_pLiveWindow = nullptr;
    QListWidget *m_pEventList = nullptr;
    QLabel *m_pEventCount = nullptr;
    int m_iEventsShown = 0;
    QString m_strRun; // "run 2 of 3"; empty for a single run
};
