#include "gui/mainwindow/VexLogger.h"
#include "ui_VexLogger.h"

#include "core/instrument/InstrumentKey.h"
#include "core/instrument/VexHwCtrl.h"

#include "core/logfile/LogFormat.h"
#include "core/logfile/VexFileHandler.h"
#include "core/pipeline/LogRunSetup.h"
#include "core/pipeline/VexLoggerHandler.h"
#include "core/platform/KeepAwake.h"
#include "core/platform/VexDisplay.h"
#include "core/settings/EnvSettings.h"
#include "core/settings/InstrumentSettings.h"
#include "gui/device/cMultiDevDlg.h"
#include "gui/dialogs/ZtMessageBox.h"
#include "gui/logging/LoggingWaitDlg.h"
#include "gui/mainwindow/PopupHoverReset.h"
#include "gui/mainwindow/WaveViewerEntry.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFutureWatcher>
#include <QIcon>
#include <QMenu>
#include <QMouseEvent>
#include <QPixmap>
#include <QPropertyAnimation>
#include <QScrollBar>
#include <QSplashScreen>
#include <QThread>
#include <QTimer>
#include <QToolButton>
#include <QTransform>
#include <QtConcurrent>

static VexLogger *s_pMainWindow = nullptr;

VexLogger::VexLogger(QSplashScreen *pSplash, QWidget *parent)
    : QMainWindow(parent)
    , ui(new Ui::VexLogger)
{
    ui->setupUi(this);
    s_pMainWindow = this;
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowMinimizeButtonHint
        | Qt::WindowCloseButtonHint);
    setWindowIcon(QIcon(QStringLiteral(":/App/res/AP/Logger.png")));
    qApp->installEventFilter(new PopupHoverReset(this));
    fStarted = runStartup(pSplash);
}

VexLogger::~VexLogger()
{
    // A finished run's progress window may still wait for its deferred
    // deletion; it goes before the controller whose live feed it shows.
    qDeleteAll(findChildren<LoggingWaitDlg *>());
    while (!lstWaveViewer.isEmpty())
        delete lstWaveViewer.takeFirst();
    delete pFileHandler;
    if (pLoggerHandler) {
        delete pLoggerHandler; // ends a run still going, closes the devices and destroys pHwCtrl
    } else if (pHwCtrl) {
        // Start-up ended before the controller took the instrument object over.
        pHwCtrl->closeDevices();
        delete pHwCtrl;
    }
    pHwCtrl = nullptr;
    // The run's threads are gone now: nothing writes its status any more.
    delete pRunStatus;
    delete pRunAwake;
    delete pInstanceKey; // after the instruments are closed
    delete pConfig;
    agFileOptions.clear();
    agDisplay.clear();
    agPowerOptions.clear();
    delete pSampleRateMenu;
    delete pAdcBitsMenu;
    delete pSaveAsMenu;
    delete pExportMenu;
    delete ui;
    s_pMainWindow = nullptr;
    delete pDisplay;
}

VexLogger *VexLogger::instance()
{
    return s_pMainWindow;
}

bool VexLogger::runStartup(QSplashScreen *pSplash)
{
    // Settings store
    showSplashMessage(pSplash, tr("Loading environment settings"));
    iCurrentViewer = 0;
    strRecName = QStringLiteral("untitled");
    strLastLogFile.clear();
    fRemoveFile = false;
    if (!readWorkingDirectory(strWorkingDir))
        strWorkingDir = settingsFolder();

    // Instrument library
    pHwCtrl
        = new VexHwCtrl(QDir::toNativeSeparators(QCoreApplication::applicationDirPath() + QLatin1Char('/')));
    pHwCtrl->setHostQuery(&VexLogger::hostQuery);
    pHwCtrl->setBackendOptions(instrumentBackendOptions(InstrumentSettings::read()));

    // Devices, unless another process holds the instrument key
    showSplashMessage(pSplash, tr("Detecting hardware connection"));
    QList<DEV_INFO> lstDevices;
    if (acquireInstanceKey())
        lstDevices = detectDevices(true);
    // Demo mode holds no instrument: another process may take them.
    if (lstDevices.isEmpty()) {
        delete pInstanceKey;
        pInstanceKey = nullptr;
    }

    // None: the demo device; one: that one; several: the user chooses
    QStringList slSerials;
    if (lstDevices.isEmpty()) {
        lstDevices = pHwCtrl->enumDemoDevices();
        slSerials << QStringLiteral("Demo 1");
        fDemoMode = true;
        ZtMessageBox box(tr("Demo Mode"),
            tr("Instrument not found. This program will continue in demo mode."), ZT_ICON_INFORMATION,
            tr("OK"), QString(), nullptr);
        box.exec();
    } else if (lstDevices.size() == 1) {
        slSerials << lstDevices.first().strSerial;
    } else {
        const QVector<DEV_INFO> vecDevices = lstDevices.toVector();
        cMultiDevDlg dlg(pHwCtrl, vecDevices.size(), vecDevices.constData(), true, nullptr);
        if (dlg.exec() == QDialog::Accepted) {
            for (int iIndex : dlg.selectedDevices())
                slSerials << vecDevices.at(iIndex).strSerial;
        } else if (offerDemoMode()) {
            slSerials << QStringLiteral("Demo 1");
            fDemoMode = true;
        } else {
            return false;
        }
    }

    // Opening
    showSplashMessage(pSplash, tr("Initializing hardware"));
    if (!connectDevices(slSerials, true)) {
        failStartup(QStringLiteral("!"));
        return false;
    }

    // Calibration, then the serials the log headers name
    checkCalibration();
    slDeviceSerials = slSerials;

    // Viewer library
    showSplashMessage(pSplash, tr("Finalizing"));
    pDisplay = new VexDisplay;
    registerViewerCallbacks();
    pDisplay->initialize();

    // File handler and logging controller, which takes over the instrument object
    pFileHandler = new VexFileHandler;
    pLoggerHandler = new VexLoggerHandler(pHwCtrl);
    pLoggerHandler->setFinishedCallback([] {
        if (VexLogger *pWindow = VexLogger::instance())
            emit pWindow->sig_LoggingFinish(pWindow->fRemoveFile);
    });

    // Settings record: defaults, the library's tables, then the saved options
    pConfig = new CONFIG_LOG;
    fillConfigFromLibrary(pConfig);
    loadUserEnvLog(pConfig);
    // Settings saved with other instruments must not claim channels or ranges
    // that the connected ones do not have.
    if (!matchesLibrary(*pConfig))
        fillConfigFromLibrary(pConfig);
    fitToInstrument();
    pConfig->fSkipDrain = pHwCtrl->skipDrainOnStop();

    // Tabs, title, About
    initTabs();
    ui->tabWidget->setCurrentIndex(TAB_CAPTURE);
    setupTabDecorations();
    setWindowTitle(tr("Norvane VEX Logger (ver %1%2)")
                       .arg(QStringLiteral(VEX_VERSION), fDemoMode ? tr(" - Demo") : QString()));
    fillAboutTab();
    hideUnusedControls();
    setupStatusBar(instrumentText(lstDevices, slSerials, fDemoMode));
    ui->tabWidget->installEventFilter(this);
    restoreWindowState();
    // Once the window is up: segments an earlier run left behind.
    QTimer::singleShot(0, this, [this] { offerSegmentRecovery(strWorkingDir); });
    return true;
}

bool VexLogger::matchesLibrary(const CONFIG_LOG &cfg) const
{
    return configMatchesLibrary(*pHwCtrl, cfg);
}

// Viewer library callbacks: answers about the current viewer entry, defaults without one.
static WAVE_VIEWER_ENTRY *currentViewerEntry()
{
    VexLogger *pWindow = VexLogger::instance();
    return pWindow ? pWindow->currentViewerEntry() : nullptr;
}

static int viewerEntryValue()
{
    const WAVE_VIEWER_ENTRY *pEntry = currentViewerEntry();
    return pEntry ? pEntry->iValue : 0;
}

static bool viewerQueryTrue()
{
    return true;
}

static WAVE_DATA viewerWaveData()
{
    const WAVE_VIEWER_ENTRY *pEntry = currentViewerEntry();
    return pEntry ? pEntry->wave : WAVE_DATA();
}

static QList<int> viewerEmptyList()
{
    return {};
}

static DISPLAY_RECORD viewerDisplayRecord()
{
    if (const WAVE_VIEWER_ENTRY *pEntry = currentViewerEntry())
        return pEntry->display;
    DISPLAY_RECORD record;
    record.font = appFont(FONT_WAVEFORM_SUBWINDOW);
    return record;
}

static int viewerQueryOne()
{
    return 1;
}

void VexLogger::registerViewerCallbacks()
{
    pDisplay->registerCallbacks(&viewerEntryValue, &viewerQueryTrue, &viewerQueryTrue, &viewerQueryTrue,
        &viewerQueryTrue, &viewerWaveData, &viewerEmptyList, &viewerEmptyList, &viewerEmptyList,
        &viewerEmptyList, &viewerDisplayRecord, nullptr, &viewerQueryOne, &VexLogger::hostQuery);
}

WAVE_VIEWER_ENTRY *VexLogger::currentViewerEntry() const
{
    if (iCurrentViewer < 0 || iCurrentViewer >= lstWaveViewer.size())
        return nullptr;
    return lstWaveViewer[iCurrentViewer];
}

bool VexLogger::acquireInstanceKey()
{
    if (!pInstanceKey)
        pInstanceKey = new InstrumentKey;
    return pInstanceKey->claim();
}

bool VexLogger::offerDemoMode()
{
    // Nothing failed: the user chose no instrument. Without one the program
    // cannot log from the instruments, but it can still run with the simulated one.
    ZtMessageBox box(tr("No Instrument Selected"),
        tr("No instrument was selected. Continue in demo mode with a simulated instrument, or exit the "
           "program?"),
        ZT_ICON_QUESTION, tr("Demo Mode"), tr("Exit"), nullptr);
    return box.exec() == QDialog::Accepted;
}

void VexLogger::failStartup(const QString &strEnd)
{
    ZtMessageBox box(tr("Error"),
        tr("Unable to connect to the selected device(s)") + QStringLiteral("...\r\n")
            + tr("Program terminated") + strEnd,
        ZT_ICON_CRITICAL, tr("OK"), QString(), nullptr);
    box.exec();
}

void VexLogger::checkCalibration()
{
    for (int i = 0; i < pHwCtrl->deviceCount(); ++i) {
        qint64 llValue = 0;
        pHwCtrl->getDeviceValue(i, HW_KEY_CALIBRATION, &llValue);
        if (llValue != HW_CALIBRATION_CORRUPTED)
            continue;
        ZtMessageBox box(tr("Error"),
            tr("The calibration data is corrupted. Please restore the factory calibration data; if the "
               "problem still exists, please contact your local distributor."),
            ZT_ICON_CRITICAL, tr("OK"), QString(), nullptr);
        box.exec();
    }
}

void VexLogger::fillConfigFromLibrary(CONFIG_LOG *pCfg) const
{
    ::fillConfigFromLibrary(*pHwCtrl, pCfg);
}

void VexLogger::showSplashMessage(QSplashScreen *pSplash, const QString &strStep)
{
    if (!pSplash)
        return;
    pSplash->showMessage(strStep + QStringLiteral("..."), Qt::AlignLeft | Qt::AlignBottom, Qt::black);
}

void VexLogger::initTabs()
{
    updateSampleRateUI(UI_PART_ALL);
    updateChannelButtonsUI(UI_PART_ALL);
    updateAdcBitsUI(UI_PART_ALL);
    updateWorkingDirUI(UI_PART_ALL);
    updateFileListUI(UI_PART_ALL);
    updateLogOptionsUI(UI_PART_ALL);
    updateCommandButtonsUI(UI_PART_ALL);
    updateStopConditionsUI(UI_PART_ALL);
    updateSettingsOptionsUI(UI_PART_ALL);
    initChannelButtons();
    setupCollapsiblePanels();
}

void VexLogger::setupTabDecorations()
{
    static const char *const apszIcons[] = { ":/Icon/res/btnWave.png", ":/Icon/res/btnFile.png",
        ":/Icon/res/btnEnvSetting.png", nullptr, ":/Icon/res/btnIcon.png" };
    const QString aTips[] = { tr("Capture"), tr("Files"), tr("Settings"), QString(), tr("About") };
    // The side tab bar draws its contents turned counter-clockwise.
    QTransform rotation;
    rotation.rotate(90);
    for (int i = 0; i < ui->tabWidget->count(); ++i) {
        if (!apszIcons[i])
            continue;
        const QPixmap pm(QString::fromLatin1(apszIcons[i]));
        ui->tabWidget->setTabIcon(i, QIcon(pm.transformed(rotation, Qt::SmoothTransformation)));
        ui->tabWidget->setTabToolTip(i, aTips[i]);
    }
    ui->tabWidget->setTabEnabled(TAB_SPACER, false);
}

void VexLogger::hideUnusedControls()
{
    ui->btnTest->hide();
    ui->btnDevice->hide();
}

void VexLogger::setupCollapsiblePanels()
{
    // Measure with the style sheet's fonts and paddings applied.
    ensurePolished();
    QLayoutItem *pFirst = ui->saSettings->layout()->itemAt(0);
    ui->scrollArea->setMinimumWidth(
        pFirst->sizeHint().width() + ui->scrollArea->verticalScrollBar()->sizeHint().width());
    setupCollapsiblePanel(
        ui->fmFileOptions, ui->btnFileOptions, ui->saFileOptions, ui->saFileOptionsContent, &agFileOptions);
    setupCollapsiblePanel(ui->fmDisplay, ui->btnDisplay, ui->saDisplay, ui->saDisplayContent, &agDisplay);
    setupCollapsiblePanel(ui->fmPowerOptions, ui->btnPowerOptions, ui->saPowerOptions,
        ui->saPowerOptionsContent, &agPowerOptions);
    setupCollapsiblePanel(
        ui->fmInstruments, ui->btnInstruments, ui->saInstruments, ui->saInstrumentsContent, &agInstruments);
}

void VexLogger::setupCollapsiblePanel(
    QWidget *pFrame, QToolButton *pButton, QWidget *pArea, QWidget *pContent, QParallelAnimationGroup *pGroup)
{
    pArea->setMaximumHeight(0);
    pArea->setMinimumHeight(0);
    pButton->setArrowType(Qt::RightArrow);
    pFrame->setFixedHeight(pFrame->minimumSizeHint().height());

    auto *pFrameMin = new QPropertyAnimation(pFrame, "minimumHeight");
    auto *pFrameMax = new QPropertyAnimation(pFrame, "maximumHeight");
    auto *pAreaMax = new QPropertyAnimation(pArea, "maximumHeight");
    pGroup->addAnimation(pFrameMin);
    pGroup->addAnimation(pFrameMax);
    pGroup->addAnimation(pAreaMax);

    // Drop hints cached before the style sheet was applied.
    for (QLayout *pLayout : pContent->findChildren<QLayout *>())
        pLayout->invalidate();
    pContent->layout()->invalidate();
    const int iContent = pContent->layout()->sizeHint().height();
    const int iClosed = pFrame->sizeHint().height() - pArea->maximumHeight();
    for (QPropertyAnimation *pAnim : { pFrameMin, pFrameMax }) {
        pAnim->setDuration(200);
        pAnim->setStartValue(iClosed);
        pAnim->setEndValue(iClosed + iContent);
    }
    pAreaMax->setDuration(200);
    pAreaMax->setStartValue(0);
    pAreaMax->setEndValue(iContent);

    // Changing the direction of a running group reverses it where it stands.
    connect(pButton, &QToolButton::clicked, this, [pButton, pGroup](bool fChecked) {
        pButton->setArrowType(fChecked ? Qt::DownArrow : Qt::RightArrow);
        pGroup->setDirection(fChecked ? QAbstractAnimation::Forward : QAbstractAnimation::Backward);
        pGroup->start();
    });
}

void VexLogger::resizeEvent(QResizeEvent *event)
{
    fitSpacerTab();
    QMainWindow::resizeEvent(event);
}

void VexLogger::fitSpacerTab()
{
    // The disabled spacer tab fills the bar below the four tabs, so About sits
    // at the bottom of the tab widget (above the status bar).
    ui->tabWidget->setStyleSheet(
        QStringLiteral("QTabBar::tab:disabled { height: %1px; color: transparent; background: transparent;}")
            .arg(qMax(0, ui->tabWidget->height() - 256)));
}

void VexLogger::on_tabWidget_currentChanged(int)
{
    updateUI(UI_AREA_COMMAND_BUTTONS | UI_AREA_WORKING_DIR, UI_PART_ENABLE);
}

bool VexLogger::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == ui->tabWidget && event->type() == QEvent::Resize)
        fitSpacerTab();
    // A right click on a channel button toggles the channel instead of opening its popup.
    if (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick) {
        const auto *pMouse = static_cast<QMouseEvent *>(event);
        const int iCh = channelButtons().indexOf(qobject_cast<QToolButton *>(watched));
        if (pMouse->button() == Qt::RightButton && iCh >= 0) {
            on_btnAnalogChRclicked(iCh);
            return true;
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

void VexLogger::closeEvent(QCloseEvent *event)
{
    // A run still going: stop it and keep its log (then close once it has
    // ended), or go on recording with the window open.
    if (pRunStatus) {
        event->ignore();
        if (!fCloseAfterRun && askStopForClose()) {
            fCloseAfterRun = true;
            on_LoggingWaitDlgStop();
        }
        return;
    }
    if (pConfig)
        saveUserEnvLog(pConfig);
    // A path typed but not yet confirmed still counts when the window closes.
    if (fStarted) {
        storeWorkingDir();
        saveWindowState();
    }
    QThread::msleep(100);
    if (pDisplay)
        pDisplay->close(true);
    QThread::msleep(100);
    for (int i = lstWaveViewer.size() - 1; i >= 0; --i) {
        if (lstWaveViewer[i] && lstWaveViewer[i]->pDlg)
            lstWaveViewer[i]->pDlg->close();
    }
    if (pHwCtrl) {
        pHwCtrl->stopAcquisition();
        pHwCtrl->closeDevices();
    }
    QThread::msleep(100);
    event->accept();
}

// Runs fnTask in the global pool while the GUI thread keeps handling events
// (the splash screen repaints) in a local loop.
template <typename T, typename Fn> static T runInPool(Fn fnTask)
{
    QFutureWatcher<T> watcher;
    QEventLoop loop;
    QObject::connect(&watcher, &QFutureWatcherBase::finished, &loop, &QEventLoop::quit);
    watcher.setFuture(QtConcurrent::run(fnTask));
    if (!watcher.isFinished())
        loop.exec();
    return watcher.result();
}

QList<DEV_INFO> VexLogger::detectDevices(bool fAsync)
{
    if (!fAsync)
        return pHwCtrl->enumDevices();
    return runInPool<QList<DEV_INFO>>([this] { return detectDevices(false); });
}

bool VexLogger::connectDevices(const QStringList &slSerials, bool fAsync)
{
    if (!fAsync)
        return pHwCtrl->openDevices(slSerials, this) != 0;
    return runInPool<bool>([this, slSerials] { return connectDevices(slSerials, false); });
}

QVariant VexLogger::hostQuery(int iKey)
{
    if (iKey != 0)
        return QVariant();
    QString strDir;
    readWorkingDirectory(strDir);
    return strDir;
}

bool VexLogger::isLogging() const
{
    return pRunStatus || (pLoggerHandler && pLoggerHandler->testFlags(LOG_FLAG_RUN) != 0);
}
