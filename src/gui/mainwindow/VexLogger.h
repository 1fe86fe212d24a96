#pragma once

#include <QList>
#include <QMainWindow>
#include <QParallelAnimationGroup>
#include <QString>
#include <QStringList>
#include <QVariant>

struct EXPORT_SELECTION;
class QAction;
class QCloseEvent;
class QLabel;
class QIcon;
class QMenu;
class QSplashScreen;
class QToolButton;

class VexHwCtrl;
class VexDisplay;
class VexLoggerHandler;
class VexFileHandler;
class FileTableView;
class FileTableModel;
struct CtrlPanelParam;
struct CONFIG_LOG;
struct LOG_STATUS;
class InstrumentKey;
struct DEV_INFO;
struct LOG_SALVAGE;
struct WAVE_DATA;
struct WAVE_VIEWER_ENTRY;
class WaveViewerDlg;
class KeepAwake;
class LoggingWaitDlg;
class StartConditionsPanel;

namespace Ui {
class VexLogger;
}

// Refresh parts of every update function: 1 menus, validators and sizes; 2 the
// values held in pConfig; 4 enabled states from the logging controller.
constexpr int UI_PART_BUILD = 0x1;
constexpr int UI_PART_VALUES = 0x2;
constexpr int UI_PART_ENABLE = 0x4;
constexpr int UI_PART_ALL = 0x7;

// The main window's own areas in the change mask of updateUI (the low bits are the
// change items of CtrlPanelParam).
constexpr int UI_AREA_COMMAND_BUTTONS = 0x10000;
constexpr int UI_AREA_WORKING_DIR = 0x20000;
constexpr int UI_AREA_LOG_OPTIONS = 0x40000;
constexpr int UI_AREA_STOP_CONDITIONS = 0x80000;
constexpr int UI_AREA_SETTINGS = 0x100000;

// Tabs of tabWidget.
enum VexLoggerTab
{
    TAB_CAPTURE = 0,
    TAB_FILES = 1,
    TAB_SETTINGS = 2,
    TAB_SPACER = 3,
    TAB_ABOUT = 4
};

// The one main window: start-up and shutdown, the frame, and the Capture,
// Files, Settings and About tabs (split over VexLogger*.cpp by tab).
class VexLogger : public QMainWindow
{
    Q_OBJECT

public:
    explicit VexLogger(QSplashScreen *pSplash, QWidget *parent = nullptr);
    ~VexLogger() override;

    // The process-wide main window; null before construction and after destruction.
    static VexLogger *instance();

    // False when start-up could not connect the instruments: the error box was
    // shown and the caller ends the process with exit code 0.
    bool isStarted() const { return fStarted; }
    bool isDemoMode() const { return fDemoMode; }
    // Serials opened at start-up, in the order chosen.
    const QStringList &deviceSerials() const { return slDeviceSerials; }
    // A logging run is active: from Run until its end has been reported.
    bool isLogging() const;

    QList<DEV_INFO> detectDevices(bool fAsync);
    bool connectDevices(const QStringList &slSerials, bool fAsync);

    // The active viewer window's entry; null when the index is outside the list or the entry is closed.
    WAVE_VIEWER_ENTRY *currentViewerEntry() const;
    // Opens a log, with the other segments of its run, in a viewer window: a
    // new one while fewer than iMaxWaveViewer are open, otherwise the least
    // recently active one. A log that cannot be read is reported in words.
    // Returns the window, or null (VexLoggerViewer.cpp).
    WaveViewerDlg *openLogInViewer(const QString &strPath);
    // Files given to the program (its command line, or a later copy's): each
    // opens in a viewer, and the window comes to the front when asked for.
    void openHandedFiles(const QStringList &slFiles);
    // The open viewer windows, in entry order.
    QList<WaveViewerDlg *> viewerWindows() const;

    // Key 0 answers the working directory; registered with both libraries.
    static QVariant hostQuery(int iKey);

    // Rich text of the status bar's notice of the last log or conversion written.
    QString fileNoticeText() const;

    // Working-directory field and its chooser (Settings tab).
    void updateWorkingDirUI(int iParts);
    // ckOverwrite, spMaxWaveViewer, ckPreventSleep (updateUI's UI_AREA_SETTINGS).
    void updateSettingsOptionsUI(int iParts);

signals:
    void sig_LoggingFinish(bool fRemoveFile);
    // A run is over and its end has been reported; the controls are free again.
    void sig_RunEnded();

protected:
    void closeEvent(QCloseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private slots:
    void on_tabWidget_currentChanged(int index);

    // Settings tab (VexLoggerSettings.cpp)
    void on_leWorkingDir_textChanged(const QString &strCurDir);
    void on_leWorkingDir_editingFinished();
    void on_btnWorkingDir_clicked();
    void on_ckOverwrite_clicked();
    void on_spMaxWaveViewer_valueChanged(int iValue);
    void on_ckPreventSleep_clicked();
    void on_teSigrokConnections_textChanged();
    void on_ckSigrokDemo_clicked();

private:
    bool runStartup(QSplashScreen *pSplash);
    void showSplashMessage(QSplashScreen *pSplash, const QString &strStep);
    bool acquireInstanceKey();
    bool offerDemoMode();
    void failStartup(const QString &strEnd);
    void checkCalibration();
    void registerViewerCallbacks();
    // A viewer window's pane layout becomes the setting (VexLoggerViewer.cpp).
    void storePaneLayout(int iLayout);
    void storeChannelPanes(int iChannel, quint32 uPanes);
    // The viewer windows draw the pane layout and channel panes of pConfig.
    void updateViewerPanes();
    void fillConfigFromLibrary(CONFIG_LOG *pCfg) const;
    bool matchesLibrary(const CONFIG_LOG &cfg) const;
    void initTabs();
    void setupTabDecorations();
    void hideUnusedControls();
    void setupCollapsiblePanels();
    void addStartConditionsFrame();
    void fitCaptureTab();
    void fitSpacerTab();
    void setupCollapsiblePanel(QWidget *pFrame, QToolButton *pButton, QWidget *pArea, QWidget *pContent,
        QParallelAnimationGroup *pGroup);
    void fillAboutTab();
    // Stores strWorkingDir when it names a usable folder (Enter, focus leaving, chooser, close).
    void storeWorkingDir();

    Ui::VexLogger *ui = nullptr;
    VexHwCtrl *pHwCtrl = nullptr;
    VexDisplay *pDisplay = nullptr;
    VexLoggerHandler *pLoggerHandler = nullptr;
    VexFileHandler *pFileHandler = nullptr;
    InstrumentKey *pInstanceKey = nullptr; // held while this process has the instruments open
    CONFIG_LOG *pConfig = nullptr;

    QString strWorkingDir;
    QString strRecName;
    QString strLastLogFile;
    QStringList slDeviceSerials;
    bool fRemoveFile = false;
    bool fDemoMode = false;
    bool fStarted = false;

    // Open waveform viewer windows (null when closed) and the active one.
    QList<WAVE_VIEWER_ENTRY *> lstWaveViewer;
    int iCurrentViewer = 0;
    QList<int> lstViewerActivation; // entry indexes, least recently active first

    // Status bar and window state (VexLoggerStatus.cpp)
    static QString instrumentText(
        const QList<DEV_INFO> &lstDevices, const QStringList &slSerials, bool fDemo);
    void setupStatusBar(const QString &strInstrument);
    // "<strWhat> <path>" in the status bar; a click on the path shows its folder.
    void announceFile(const QString &strWhat, const QString &strPath);
    void clearFileNotice();
    void restoreWindowState();
    void saveWindowState();
    QList<QToolButton *> panelButtons() const;
    QLabel *pFileNotice = nullptr;

    QParallelAnimationGroup agFileOptions;
    QParallelAnimationGroup agDisplay;
    QParallelAnimationGroup agPowerOptions;
    QParallelAnimationGroup agInstruments;

    // Capture tab (VexLoggerCapture.cpp)
public:
    void updateUI(int iChangeItem, int iParts);
    void updateSampleRateUI(int iParts);
    void updateChannelButtonsUI(int iParts);
    void updateAdcBitsUI(int iParts);
    void updateLogOptionsUI(int iParts);
    void updateCommandButtonsUI(int iParts);
    void updateStopConditionsUI(int iParts);
    int checkWorkingDir(const QString &strDir) const;
    qint64 timeLimitMs() const;
    qint64 sizeLimitBytes() const;
    QString logBasePath() const;
    QList<QToolButton *> channelButtons() const;
    const QString &lastLogFile() const { return strLastLogFile; }
    const CONFIG_LOG *config() const { return pConfig; }

    // Tool tip of a channel button: its state in words and what the clicks do.
    static QString channelToolTip(
        int iChannel, bool fBandwidthLimit, bool fAcCoupling, bool fOn, bool fExists);
    // 64 x 32 picture of a channel button.
    static QPixmap makeChannelIcon(
        int iChannel, const QColor &color, bool fBandwidthLimit, bool fAcCoupling, bool fOn, bool fExists);
    // checkWorkingDir's answer for a usable directory: 1 at 50 GiB free or less, else 0.
    static int freeSpaceCode(qint64 llBytesAvailable);

signals:
    void sig_closeAnalogChSetting();
    void sig_UpdateCtrlPanelParamToAnalogChSetting(CtrlPanelParam *pCtrlParam);

private slots:
    void on_btnRun_clicked();
    void on_btnReset_clicked();
    void on_btnAnalogChclicked();
    void on_btnAnalogChRclicked(int iCh);
    void on_btnAnalogSampleRatetriggered(QAction *pAction);
    void on_btnADCBitsMenutriggered(QAction *pAction);
    void on_AnalogChSettingChanged(CtrlPanelParam *pCtrlParam, int iChangeItem);
    void on_ckTime_clicked();
    void on_ckStorage_clicked();
    void on_spTime_valueChanged(int iValue);
    void on_spStorage_valueChanged(double dbValue);
    void on_cbTimeUnit_currentIndexChanged(int index);
    void on_cbStorageUnit_currentIndexChanged(int index);
    void on_leRecName_textChanged(const QString &text);
    void on_LoggingWaitDlgCancel();
    void on_LoggingWaitDlgStop();
    // Opens the last recorded log in a viewer (VexLoggerViewer.cpp).
    void on_btnShowWave_clicked();

private:
    void initChannelButtons();
    // Last step of the edit pattern: the edited copy becomes the current record.
    void commitParam(const CtrlPanelParam &copy, int iChangeItem);
    int fitToInstrument();
    void placeChannelPopup(QWidget *pPopup, const QWidget *pButton) const;
    void refreshEnabledStates();
    bool confirmDiskSpace();
    bool confirmUnrecordedChannels();
    void finishRun(bool fAccepted, const LOG_STATUS &status);
    // After the progress window has closed (or the run was refused): reports
    // the end and frees what the run held.
    void endRun(bool fAccepted);
    // Enabled between runs only (and when fUsable); during a run the tool tip says why not.
    void setIdleOnly(QWidget *pWidget, bool fUsable = true);
    // What closing the main window during a run does: stop (true) or keep recording.
    bool askStopForClose();
    LOG_STATUS *pRunStatus = nullptr; // the running run's status, from Run until its end is reported
    KeepAwake *pRunAwake = nullptr;
    LoggingWaitDlg *pRunDlg = nullptr;
    // Start conditions, repeat and alarms beside the stop conditions.
    StartConditionsPanel *pStartPanel = nullptr;
    void updateStartConditionsUI();
    // Starts run iRunNumber of the armed conditions; false when it was refused.
    bool startRun();
    // After a run ended by its stop condition: whether another one follows.
    bool repeatsAfterRun() const;
    int iRunNumber = 0;
    int iRunCount = 1; // runs asked for; 0 = until Stop
    bool fCloseAfterRun = false; // the window closes once the stopped run has ended
    void offerSegmentRecovery(const QString &strDir);
    QString strRecoveryOffered; // the folder recovery was last offered for
    QMenu *pSampleRateMenu = nullptr;
    QMenu *pAdcBitsMenu = nullptr;
    // The rates the sample-rate menu lists; rebuilt when lstSampleRate differs.
    QList<qint64> lstSampleRateMenu;
    // The current run was ended by Stop or Cancel.
    // end of Capture tab

    // Files tab (VexLoggerFiles.cpp)
public:
    // File list refresh and the Files half of updateCommandButtonsUI.
    void updateFileListUI(int iParts);
    void updateFileCommandButtonsUI(int iParts);

private slots:
    void on_btnOpen_clicked();
    void on_btnSaveAsMenutriggered(QAction *pAction);
    void on_btnExportMenutriggered(QAction *pAction);
    void on_btnDelete_clicked();
    void on_tvFileListCurrentSelectionChanged();
    void on_tvFileListCurrentSelectionDoubleClick(QString strSelectedFile);
    void on_WaveViewerDlgAboutToClose(int iIndex);
    void on_WaveViewerDlgActivated(int iIndex);

private:
    // Converts strInput (the Files tab's selection when empty); pPreset fills
    // the dialog's samples, of the whole recording, as the viewer asks.
    void runFileConversion(int iActionCode, bool fExport, const QString &strInput = QString(),
        const EXPORT_SELECTION *pPreset = nullptr);
    // Asks whether the whole frames of a log cut short are to be converted.
    // Whether to convert a log cut short; strWhat says what it holds.
    bool askConvertCutLog(const QString &strLog, const QString &strWhat);
    FileTableView *pFileView = nullptr;
    FileTableModel *pFileModel = nullptr;
    QMenu *pSaveAsMenu = nullptr;
    QMenu *pExportMenu = nullptr;
    // end of Files tab
};
