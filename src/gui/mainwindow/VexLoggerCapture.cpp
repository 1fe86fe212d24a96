// Capture tab of the main window: channel buttons and their popup, sample rate,
// ADC bits, log options, stop conditions, Run and Reset, and the refresh
// machinery the other tabs share.
#include "gui/mainwindow/VexLogger.h"
#include "ui_VexLogger.h"

#include "core/instrument/VexHwCtrl.h"
#include "core/logfile/FrameFormat.h"
#include "core/logfile/LogFormat.h"
#include "core/logfile/LogRun.h"
#include "core/params/CtrlPanelParam.h"
#include "core/params/ValueFormat.h"
#include "core/pipeline/EventWatch.h"
#include "core/pipeline/LogRunEnd.h"
#include "core/pipeline/LogRunSetup.h"
#include "core/pipeline/RunEvents.h"
#include "core/pipeline/VexLoggerHandler.h"
#include "core/platform/KeepAwake.h"
#include "core/settings/EnvSettings.h"
#include "gui/channels/ChannelSetting.h"
#include "gui/dialogs/ZtMessageBox.h"
#include "gui/logging/LoggingWaitDlg.h"
#include "gui/logging/StartConditionsPanel.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMenu>
#include <QPainter>
#include <QRegularExpressionValidator>
#include <QScreen>
#include <QScrollArea>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <memory>

namespace {

// Turns changes to the shared CONFIG_LOG record into widget updates on the capture tab, and
// carries a logging run from its start checks to its closing messages. The sample-rate, ADC-bit
// and channel on/off handlers edit a copy of the record and hand it to commitParam, which fits it
// to the instrument; updateUI then redraws only the areas named in the change mask, with the
// build, value or enable parts asked for. setIdleOnly locks controls during a run and gives their
// own tool tips back afterwards. Run checks disk space, unrecorded channels and start conditions;
// startRun creates the run status, keep-awake and progress dialog, and the dialog's finished
// signal calls endRun, which frees them, reports through finishRun and may queue the next repeat.
const char *const kRecNamePlaceholder = "Please enter a valid log filename";
const char *const kDefaultRecName = "untitled";
// Where a control keeps its own tool tip while a run has replaced it.
const char *const kIdleToolTip = "idleToolTip";

} // namespace

// ---------------------------------------------------------------- refresh

void VexLogger::updateUI(int iChangeItem, int iParts)
{
    // Each bit of iChangeItem selects an area, and iParts is passed on unchanged, so a call with
    // only UI_PART_ENABLE refreshes enabled states without rewriting any shown value.
    if (iChangeItem & PARAM_CHANGE_SAMPLERATE)
        updateSampleRateUI(iParts);
    if (iChangeItem & (PARAM_CHANGE_VOLTDIV | PARAM_CHANGE_OFFSET | PARAM_CHANGE_CHANNEL))
        updateChannelButtonsUI(iParts);
    // The viewer panes follow channel changes only on a value update; an enable-only refresh
    // leaves them alone.
    if ((iChangeItem & PARAM_CHANGE_CHANNEL) && (iParts & UI_PART_VALUES))
        updateViewerPanes();
    if (iChangeItem & PARAM_CHANGE_ADCBITS)
        updateAdcBitsUI(iParts);
    // A working-directory change also refreshes the file list, with the same parts.
    if (iChangeItem & UI_AREA_WORKING_DIR) {
        updateWorkingDirUI(iParts);
        updateFileListUI(iParts);
    }
    if (iChangeItem & UI_AREA_LOG_OPTIONS)
        updateLogOptionsUI(iParts);
    if (iChangeItem & UI_AREA_COMMAND_BUTTONS)
        updateCommandButtonsUI(iParts);
    // updateStopConditionsUI itself calls updateStartConditionsUI, so the else branch keeps the
    // start panel from being refreshed twice in one call.
    if (iChangeItem & UI_AREA_STOP_CONDITIONS)
        updateStopConditionsUI(iParts);
    // The trigger's channels and the longest pre-trigger follow channels, rate and bits.
    else if (pStartPanel
        && (iChangeItem & (PARAM_CHANGE_SAMPLERATE | PARAM_CHANGE_CHANNEL | PARAM_CHANGE_ADCBITS)))
        updateStartConditionsUI();
    if ((iChangeItem & UI_AREA_SETTINGS) && (iParts & UI_PART_VALUES))
        updateSettingsOptionsUI(iParts);
}

// The widget is enabled only when fUsable holds and no run is going on. While locked, its own tip
// is saved in the kIdleToolTip property and replaced by the locked message; once the run is over
// the saved tip is put back and the property cleared.
void VexLogger::setIdleOnly(QWidget *pWidget, bool fUsable)
{
    const bool fLocked = isLogging();
    pWidget->setEnabled(fUsable && !fLocked);
    const QString strLocked = tr("Not available while logging: it would change the running recording");
    if (fLocked) {
        // Without this comparison a second locked call would save the locked message as the idle
        // tip, and the real tip would be lost.
        if (pWidget->toolTip() != strLocked)
            pWidget->setProperty(kIdleToolTip, pWidget->toolTip());
        pWidget->setToolTip(strLocked);
    } else if (pWidget->property(kIdleToolTip).isValid()) {
        pWidget->setToolTip(pWidget->property(kIdleToolTip).toString());
        pWidget->setProperty(kIdleToolTip, QVariant());
    }
}

// The enabled states around a run, in the order the tab lists its areas.
void VexLogger::refreshEnabledStates()
{
    // Only enable parts are refreshed, so values stay as shown while each capture control picks up
    // whether a run is going on; startRun and endRun both call this.
    updateSampleRateUI(UI_PART_ENABLE);
    updateChannelButtonsUI(UI_PART_ENABLE);
    updateAdcBitsUI(UI_PART_ENABLE);
    updateWorkingDirUI(UI_PART_ENABLE);
    updateFileListUI(UI_PART_ENABLE);
    updateLogOptionsUI(UI_PART_ENABLE);
    updateCommandButtonsUI(UI_PART_ENABLE);
    updateStopConditionsUI(UI_PART_ENABLE);
}

void VexLogger::commitParam(const CtrlPanelParam &copy, int iChangeItem)
{
    // Only the CtrlPanelParam base of the record is overwritten, so members CONFIG_LOG adds to it
    // keep their current values.
    static_cast<CtrlPanelParam &>(*pConfig) = copy;
    // The fit runs after the assignment because it works on pConfig, not on the copy; its mask is
    // OR'ed in so areas it changes are redrawn too.
    updateUI(iChangeItem | fitToInstrument(), UI_PART_VALUES);
}

// Without a controller nothing is fitted and no area is added to the mask.
int VexLogger::fitToInstrument()
{
    // The parameter operations know the instrument only by its modes.
    return pHwCtrl ? fitConfigToLibrary(*pHwCtrl, pConfig) : 0;
}

// ---------------------------------------------------------------- sample rate and ADC bits

void VexLogger::updateSampleRateUI(int iParts)
{
    // The rates depend on the ADC bits and the channels that are on, so the
    // menu follows lstSampleRate whenever it changes, not only at start-up.
    if ((iParts & UI_PART_BUILD) || lstSampleRateMenu != pConfig->lstSampleRate) {
        // The menu is created on first need and reused, so the triggered connection is made only
        // once; later rebuilds just clear its actions.
        if (!pSampleRateMenu) {
            pSampleRateMenu = new QMenu(ui->btnAnalogSampleRate);
            ui->btnAnalogSampleRate->setMenu(pSampleRateMenu);
            connect(pSampleRateMenu, &QMenu::triggered, this, &VexLogger::on_btnAnalogSampleRatetriggered);
        }
        pSampleRateMenu->clear();
        lstSampleRateMenu = pConfig->lstSampleRate;
        // Actions are added from the last rate to the first, so the menu lists lstSampleRate in
        // reverse. Each action keeps its index into the list rather than the rate, and
        // lstSampleRateMenu records which list those indices refer to.
        for (int i = lstSampleRateMenu.size() - 1; i >= 0; --i) {
            QAction *pAction
                = pSampleRateMenu->addAction(FormatSampleRate(double(lstSampleRateMenu[i]), 0, 4, -1, 1.0));
            pAction->setData(i);
        }
    }
    if (iParts & UI_PART_VALUES)
        ui->btnAnalogSampleRate->setText(FormatSampleRate(double(pConfig->llSampleRate), 3, 4, -1, 1.0));
    if (iParts & UI_PART_ENABLE)
        setIdleOnly(ui->btnAnalogSampleRate);
}

void VexLogger::on_btnAnalogSampleRatetriggered(QAction *pAction)
{
    // The index is checked against the current lstSampleRate, since the list may have changed
    // after the menu was built; a non-integer or out-of-range value does nothing.
    bool fOk = false;
    const int iIndex = pAction->data().toInt(&fOk);
    if (!fOk || iIndex < 0 || iIndex >= pConfig->lstSampleRate.size())
        return;
    CONFIG_LOG copy = *pConfig;
    // SetSampleRate returns the mask of areas it changed, which commitParam widens with the
    // instrument fit.
    const int iMask = copy.SetSampleRate(copy.lstSampleRate[iIndex]);
    commitParam(copy, iMask);
}

void VexLogger::updateAdcBitsUI(int iParts)
{
    // Unlike the sample-rate menu, this one is rebuilt only on a build. It gets one entry per
    // distinct iBits in lstAcqMode, in first-seen order: modes with 8, 12 and 8 bits give "8 bits"
    // then "12 bits".
    if (iParts & UI_PART_BUILD) {
        if (!pAdcBitsMenu) {
            pAdcBitsMenu = new QMenu(ui->btnADCBits);
            ui->btnADCBits->setMenu(pAdcBitsMenu);
            connect(pAdcBitsMenu, &QMenu::triggered, this, &VexLogger::on_btnADCBitsMenutriggered);
        }
        pAdcBitsMenu->clear();
        QList<int> lstBits;
        for (const ACQ_MODE &mode : pConfig->lstAcqMode) {
            if (lstBits.contains(mode.iBits))
                continue;
            lstBits << mode.iBits;
            pAdcBitsMenu->addAction(tr("%1 bits").arg(mode.iBits))->setData(mode.iBits);
        }
    }
    // An instrument whose converter differs from the recorded codes shows its own resolution.
    const int iDeviceBits = pHwCtrl ? pHwCtrl->resolutionBits() : 0;
    if (iParts & UI_PART_VALUES)
        ui->btnADCBits->setText(
            QString("%1 ").arg(iDeviceBits > 0 ? iDeviceBits : pConfig->iAdcBits) + tr("bits"));
    if (iParts & UI_PART_ENABLE) {
        // With one entry or none there is nothing to choose, so the button stays disabled even
        // when idle, and its tip says why.
        const bool fChoice = pAdcBitsMenu && pAdcBitsMenu->actions().size() > 1;
        QString strTip = iDeviceBits > 0
            ? tr("Resolution of the instrument's converter; its samples are recorded as %1-bit codes")
                  .arg(pConfig->iAdcBits)
            : tr("Resolution of the analog-to-digital converter");
        if (!fChoice)
            strTip += QLatin1Char('\n') + tr("The instrument offers no other resolution");
        ui->btnADCBits->setToolTip(strTip);
        setIdleOnly(ui->btnADCBits, fChoice);
    }
}

void VexLogger::on_btnADCBitsMenutriggered(QAction *pAction)
{
    bool fOk = false;
    // The action's data is the bit count itself, not an index as in the sample-rate menu.
    const int iBits = pAction->data().toInt(&fOk);
    if (!fOk)
        return;
    CONFIG_LOG copy = *pConfig;
    const int iMask = copy.SetAdcBits(iBits);
    commitParam(copy, iMask);
}

// ---------------------------------------------------------------- channel buttons

QList<QToolButton *> VexLogger::channelButtons() const
{
    // The order is fixed: position i in this list is channel i throughout the tab, for 16 buttons.
    return { ui->btnCh01, ui->btnCh02, ui->btnCh03, ui->btnCh04, ui->btnCh05, ui->btnCh06, ui->btnCh07,
        ui->btnCh08, ui->btnCh09, ui->btnCh10, ui->btnCh11, ui->btnCh12, ui->btnCh13, ui->btnCh14,
        ui->btnCh15, ui->btnCh16 };
}

// All buttons share one click slot that finds the channel from the sender, and the window filters
// each button's events as well.
void VexLogger::initChannelButtons()
{
    for (QToolButton *pButton : channelButtons()) {
        connect(pButton, &QToolButton::clicked, this, &VexLogger::on_btnAnalogChclicked);
        pButton->installEventFilter(this);
    }
}

// Draws a 64 by 32 icon: the 28 by 28 square at (2,2) is filled dark gray for a missing channel,
// with the channel colour when on, and left empty when off; its outline is always drawn. The
// number image is CH_<n>.png with n one-based, and the BW and AC/DC images sit at x = number width
// + 8, at y 0 and 17.
QPixmap VexLogger::makeChannelIcon(
    int iChannel, const QColor &color, bool fBandwidthLimit, bool fAcCoupling, bool fOn, bool fExists)
{
    QPixmap pm(64, 32);
    pm.fill(Qt::transparent);
    QPainter painter(&pm);
    const QRect rcSquare(QPoint(2, 2), QPoint(29, 29));
    if (!fExists)
        painter.fillRect(rcSquare, Qt::darkGray);
    else if (fOn)
        painter.fillRect(rcSquare, color);
    painter.drawRect(rcSquare);

    const QPixmap pmNumber(QString(":/ChButton/res/ChBtn/CH_%1.png").arg(iChannel + 1));
    painter.drawPixmap(0, 0, pmNumber);
    const int x = pmNumber.width() + 8;
    painter.drawPixmap(x, 0,
        QPixmap(fBandwidthLimit ? ":/ChButton/res/ChBtn/CH_BW.png" : ":/ChButton/res/ChBtn/CH_BW_Gray.png"));
    painter.drawPixmap(
        x, 17, QPixmap(fAcCoupling ? ":/ChButton/res/ChBtn/CH_AC.png" : ":/ChButton/res/ChBtn/CH_DC.png"));
    return pm;
}

void VexLogger::updateChannelButtonsUI(int iParts)
{
    const QList<QToolButton *> buttons = channelButtons();
    for (int i = 0; i < buttons.size(); ++i) {
        QToolButton *pButton = buttons[i];
        // Buttons at or past iChannelNum stand for channels the connected instruments lack; with
        // iChannelNum 8, buttons 9 to 16 are gray and disabled.
        const bool fExists = i < pConfig->iChannelNum;
        if (iParts & UI_PART_BUILD)
            pButton->setIconSize(QSize(64, 32));
        if (iParts & UI_PART_VALUES) {
            // Any of the two low flag bits feeds the bandwidth-limit mark, CH_FLAG_AC the coupling
            // and a clear CH_FLAG_OFF the on state, for both the icon and the tip.
            const quint64 f = pConfig->ullChFlags[i];
            pButton->setIcon(makeChannelIcon(
                i, ChannelColor(i), (f & 0x3) != 0, (f & CH_FLAG_AC) != 0, !(f & CH_FLAG_OFF), fExists));
            pButton->setToolTip(
                channelToolTip(i, (f & 0x3) != 0, (f & CH_FLAG_AC) != 0, !(f & CH_FLAG_OFF), fExists));
            pButton->setEnabled(fExists);
        }
        if (iParts & UI_PART_ENABLE)
            setIdleOnly(pButton, fExists);
    }
}

QString VexLogger::channelToolTip(
    int iChannel, bool fBandwidthLimit, bool fAcCoupling, bool fOn, bool fExists)
{
    const QString strName = tr("CH %1").arg(iChannel + 1);
    if (!fExists)
        return tr("%1: not present on the connected instruments").arg(strName);
    // The marks on the button: the filled square, "BW" and "AC"/"DC".
    return tr("%1: %2, %3 coupling, %4\nLeft click: settings, right click: on/off")
        .arg(strName, fOn ? tr("on") : tr("off"), fAcCoupling ? tr("AC") : tr("DC"),
            fBandwidthLimit ? tr("bandwidth limit on") : tr("full bandwidth"));
}

// The popup goes just below the button, aligned with its left edge. If popup height plus the
// button's top exceeds the primary screen's height, the popup is lifted to end at the screen
// bottom; if it would pass the right edge it is shifted to end there, e.g. popup 400 wide, button
// at x 1700 on a 1920 screen gives x 1520. A negative x becomes 0.
void VexLogger::placeChannelPopup(QWidget *pPopup, const QWidget *pButton) const
{
    const QPoint ptButton = pButton->mapToGlobal(QPoint(0, 0));
    const QRect rcScreen = QGuiApplication::primaryScreen()->geometry();
    const int y = pPopup->height() + ptButton.y() > rcScreen.height() ? rcScreen.height() - pPopup->height()
                                                                      : ptButton.y() + pButton->height();
    const int x = pPopup->width() + ptButton.x() > rcScreen.width() ? rcScreen.width() - pPopup->width()
                                                                    : qMax(0, ptButton.x());
    pPopup->move(x, y);
}

void VexLogger::on_btnAnalogChclicked()
{
    // Emitted before the new popup connects to this signal, so only popups already open receive
    // it.
    emit sig_closeAnalogChSetting();
    auto *pButton = qobject_cast<QToolButton *>(sender());
    // A sender that is not one of the channel buttons opens nothing.
    const int iCh = channelButtons().indexOf(pButton);
    if (iCh < 0)
        return;

    CONFIG_LOG copy = *pConfig;
    // The clicked channel becomes the current one in the shared record before the popup opens.
    copy.iCurrentChannel = iCh;
    static_cast<CtrlPanelParam &>(*pConfig) = copy;

    auto *pPopup = new ChannelSetting(&copy, iCh, this);
    // Without a controller the popup keeps the features it starts with.
    if (pHwCtrl)
        pPopup->setFeatures(pHwCtrl->channelFeatures(iCh));
    placeChannelPopup(pPopup, pButton);
    // The popup closes on the next force-close signal, sends its edits back to
    // on_AnalogChSettingChanged and takes updates made by a right click.
    connect(this, &VexLogger::sig_closeAnalogChSetting, pPopup, &ChannelSetting::on_ForceClose);
    connect(pPopup, &ChannelSetting::sig_CtrlParamChanged, this, &VexLogger::on_AnalogChSettingChanged);
    connect(this, &VexLogger::sig_UpdateCtrlPanelParamToAnalogChSetting, pPopup,
        &ChannelSetting::on_UpdateCtrlParam);
    pPopup->show();
    pPopup->activateWindow();
    pPopup->setFocus();
}

void VexLogger::on_btnAnalogChRclicked(int iCh)
{
    // A right click still reaches a disabled button's filter: a channel that
    // does not exist, or any channel during a run, stays as it is.
    if (iCh < 0 || iCh >= pConfig->iChannelNum || iCh >= PARAM_MAX_CHANNELS || isLogging())
        return;
    // The tested flag is the off flag, so fOn is true when the channel is off now: an off channel
    // is turned on and an on channel off.
    CONFIG_LOG copy = *pConfig;
    const bool fOn = (copy.ullChFlags[iCh] & CH_FLAG_OFF) != 0;
    const int iMask = copy.SetChannelOn(iCh, fOn);
    commitParam(copy, iMask);
    // An open popup receives the new flags so it shows the same on/off state as the button.
    emit sig_UpdateCtrlPanelParamToAnalogChSetting(&copy);
}

void VexLogger::on_AnalogChSettingChanged(CtrlPanelParam *pCtrlParam, int iChangeItem)
{
    // The popup's edits replace the base part of the record, then the record is fitted and the
    // changed areas redrawn; repaint makes the window draw at once.
    static_cast<CtrlPanelParam &>(*pConfig) = *pCtrlParam;
    updateUI(iChangeItem | fitToInstrument(), UI_PART_VALUES);
    repaint();
}

// ---------------------------------------------------------------- log options

void VexLogger::updateLogOptionsUI(int iParts)
{
    // The validator is set only once, when none is present, and the line edit owns it.
    if ((iParts & UI_PART_BUILD) && !ui->leRecName->validator()) {
        ui->leRecName->setValidator(
            new QRegularExpressionValidator(QRegularExpression(LOG_PREFIX_PATTERN), ui->leRecName));
    }
    if (iParts & UI_PART_VALUES) {
        // An empty name shows the placeholder in place of text.
        if (strRecName.isEmpty())
            ui->leRecName->setPlaceholderText(kRecNamePlaceholder);
        else if (ui->leRecName->text() != strRecName) // keeps the cursor where the user types
            ui->leRecName->setText(strRecName);
    }
    if (iParts & UI_PART_ENABLE)
        setIdleOnly(ui->leRecName);
}

void VexLogger::on_leRecName_textChanged(const QString &text)
{
    // Every edit updates the name and re-evaluates Run, which stays disabled while the name is
    // empty; the value refresh finds the same text and skips setText.
    strRecName = text;
    updateLogOptionsUI(UI_PART_VALUES | UI_PART_ENABLE);
    updateCommandButtonsUI(UI_PART_VALUES | UI_PART_ENABLE);
}

QString VexLogger::logBasePath() const
{
    // The base path is built from the working directory and the record name together.
    return ::logBasePath(strWorkingDir, strRecName);
}

// ---------------------------------------------------------------- stop conditions

void VexLogger::addStartConditionsFrame()
{
    // A frame of its own below the stop conditions, styled as they are, and the
    // tab's frames in a scroll area: on a small screen the tab scrolls instead of
    // squeezing the rows of the conditions over each other.
    auto *pFrame = new QFrame(ui->tabPageLogger);
    pFrame->setObjectName(QStringLiteral("fmStartCond"));
    auto *pFrameLayout = new QVBoxLayout(pFrame);
    // The margins come from the stop-conditions frame's layout so the new frame matches it.
    const QMargins margins = ui->fmEndCond->layout()->contentsMargins();
    pFrameLayout->setContentsMargins(margins);
    pStartPanel = new StartConditionsPanel(pFrame);
    pFrameLayout->addWidget(pStartPanel);

    QBoxLayout *pPage = ui->verticalLayout_9;
    auto *pContent = new QWidget;
    pContent->setObjectName(QStringLiteral("saCaptureContent"));
    auto *pContentLayout = new QVBoxLayout(pContent);
    pContentLayout->setSpacing(pPage->spacing());
    pContentLayout->setContentsMargins(pPage->contentsMargins());
    // Every item of the page layout moves into the content layout in order, with the new frame put
    // right after fmEndCond. A widget's item is deleted once the widget has moved, since addWidget
    // makes a new item; a nested layout or spacer moves as the item itself.
    while (QLayoutItem *pItem = pPage->takeAt(0)) {
        if (pItem->widget()) {
            pContentLayout->addWidget(pItem->widget());
            if (pItem->widget() == ui->fmEndCond)
                pContentLayout->addWidget(pFrame);
            delete pItem;
        } else if (QLayout *pLayout = pItem->layout()) {
            pContentLayout->addLayout(pLayout); // takes its widgets along
        } else {
            pContentLayout->addItem(pItem);
        }
    }
    auto *pArea = new QScrollArea(ui->tabPageLogger);
    pArea->setObjectName(QStringLiteral("saCapture"));
    pArea->setFrameShape(QFrame::NoFrame);
    pArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    pArea->setWidgetResizable(true);
    pArea->setWidget(pContent);
    // With no horizontal scroll bar, the area is kept at least as wide as its content wants, so
    // the content is never cut off at the side.
    pArea->setMinimumWidth(pContent->minimumSizeHint().width());
    // The page now holds only the scroll area; its margins are zeroed because the content layout
    // took them over.
    pPage->setContentsMargins(0, 0, 0, 0);
    pPage->addWidget(pArea);
}

void VexLogger::updateStartConditionsUI()
{
    // The panel is built on the first call, whichever caller makes it.
    if (!pStartPanel)
        addStartConditionsFrame();
    QStringList slLabels;
    // Labels cover the existing channels, at most PARAM_MAX_CHANNELS of them.
    for (int c = 0; c < pConfig->iChannelNum && c < PARAM_MAX_CHANNELS; ++c)
        slLabels << pConfig->ChannelLabel(c);
    const QList<int> lstRecorded = FrameFormat::recordedChannels(*pConfig);
    pStartPanel->setChannels(slLabels, lstRecorded);
    // The pre-trigger bound is taken from the sample rate and the bits per frame, recorded
    // channels times ADC bits: 4 recorded channels at 12 bits give 48.
    pStartPanel->setPreTriggerMax(
        EventWatch::maxPreTriggerMs(pConfig->llSampleRate, { int(lstRecorded.size()) * pConfig->iAdcBits }));
    // The conditions can be edited only while no run status exists.
    pStartPanel->setIdle(!pRunStatus);
}

void VexLogger::updateStopConditionsUI(int iParts)
{
    // This runs on every call whatever iParts holds, so even an enable-only refresh resets the
    // start panel's channels.
    updateStartConditionsUI();
    if (iParts & UI_PART_BUILD) {
        ui->spTime->setRange(0, 100000);
        ui->spTime->setSingleStep(1);
        ui->spStorage->setDecimals(3);
        ui->spStorage->setRange(0.0, 100000.0);
        ui->spStorage->setSingleStep(1.0);
    }
    if (iParts & UI_PART_VALUES) {
        // The value is clamped into int range because the spin box holds an int.
        ui->spTime->setValue(int(qBound<qint64>(INT_MIN, pConfig->iTimeValue, INT_MAX)));
        ui->spStorage->setValue(pConfig->dbStorageValue);
        // A unit index from an older or damaged settings file shows as the nearest unit.
        ui->cbTimeUnit->setCurrentIndex(qBound(0, int(pConfig->iTimeUnit), LOG_TIME_UNITS - 1));
        ui->cbStorageUnit->setCurrentIndex(qBound(0, int(pConfig->iStorageUnit), LOG_SIZE_UNITS - 1));
        ui->ckTime->setChecked(pConfig->fTimeLimit);
        ui->ckStorage->setChecked(pConfig->fStorageLimit);
        // Here the fields follow only their checkboxes; the enable part below also locks them
        // during a run.
        ui->spTime->setEnabled(ui->ckTime->isChecked());
        ui->cbTimeUnit->setEnabled(ui->ckTime->isChecked());
        ui->spStorage->setEnabled(ui->ckStorage->isChecked());
        ui->cbStorageUnit->setEnabled(ui->ckStorage->isChecked());
    }
    if (iParts & UI_PART_ENABLE) {
        setIdleOnly(ui->ckTime);
        setIdleOnly(ui->ckStorage);
        setIdleOnly(ui->spTime, ui->ckTime->isChecked());
        setIdleOnly(ui->cbTimeUnit, ui->ckTime->isChecked());
        setIdleOnly(ui->spStorage, ui->ckStorage->isChecked());
        setIdleOnly(ui->cbStorageUnit, ui->ckStorage->isChecked());
    }
}

void VexLogger::on_ckTime_clicked()
{
    // Re-running the value part enables or disables the time fields to match the box.
    pConfig->fTimeLimit = ui->ckTime->isChecked();
    updateStopConditionsUI(UI_PART_VALUES);
}

void VexLogger::on_ckStorage_clicked()
{
    // Same as the time box, for the size fields.
    pConfig->fStorageLimit = ui->ckStorage->isChecked();
    updateStopConditionsUI(UI_PART_VALUES);
}

// The spin box and unit handlers write straight into the record with no mask or redraw. They also
// fire when the value part sets the widgets, which writes the shown value back.
void VexLogger::on_spTime_valueChanged(int iValue)
{
    pConfig->iTimeValue = iValue;
}

void VexLogger::on_spStorage_valueChanged(double dbValue)
{
    pConfig->dbStorageValue = dbValue;
}

// Because setCurrentIndex emits this only when the index changes, a unit clamped by the value part
// is written back to the record as well.
void VexLogger::on_cbTimeUnit_currentIndexChanged(int index)
{
    pConfig->iTimeUnit = index;
}

void VexLogger::on_cbStorageUnit_currentIndexChanged(int index)
{
    pConfig->iStorageUnit = index;
}

qint64 VexLogger::timeLimitMs() const
{
    // Zero means no limit. The checkbox is read here, not fTimeLimit, which the value part keeps
    // equal to it.
    if (!ui->ckTime->isChecked())
        return 0;
    return stopTimeMs(double(pConfig->iTimeValue), pConfig->iTimeUnit);
}

qint64 VexLogger::sizeLimitBytes() const
{
    if (!ui->ckStorage->isChecked())
        return 0;
    // The size limit follows the same rule: 0 when its box is unchecked.
    return stopSizeBytes(pConfig->dbStorageValue, pConfig->iStorageUnit);
}

// ---------------------------------------------------------------- command buttons

int VexLogger::freeSpaceCode(qint64 llBytesAvailable)
{
    // The window's method passes the call to the free function of the same name.
    return ::freeSpaceCode(llBytesAvailable);
}

int VexLogger::checkWorkingDir(const QString &strDir) const
{
    return checkLogDirectory(strDir);
}

void VexLogger::updateCommandButtonsUI(int iParts)
{
    // A build reaches the file-command buttons whatever tab is shown; only an enable refresh does
    // more.
    if (iParts & UI_PART_BUILD)
        updateFileCommandButtonsUI(UI_PART_BUILD);
    if (!(iParts & UI_PART_ENABLE))
        return;
    // On the Files tab only its own buttons are refreshed, and on any tab other than Capture
    // nothing is.
    if (ui->tabWidget->currentIndex() == TAB_FILES) {
        updateFileCommandButtonsUI(UI_PART_ENABLE);
        return;
    }
    if (ui->tabWidget->currentIndex() != TAB_CAPTURE)
        return;
    // Code 2 is a missing directory and 3 one that cannot be written; Run needs a code below 2 and
    // a non-empty name. Code 1 is the low-space case confirmDiskSpace asks about.
    const int iCode = checkWorkingDir(strWorkingDir);
    QString strTip;
    if (iCode == 2)
        strTip = tr("Error: Directory does not exist.");
    else if (iCode == 3)
        strTip = tr("Error: Not a writable directory.");
    // The tip is set before setIdleOnly, so during a run it is the one saved and put back
    // afterwards.
    ui->btnRun->setToolTip(strTip);
    setIdleOnly(ui->btnRun, iCode < 2 && !strRecName.isEmpty());
    setIdleOnly(ui->btnReset);
    setIdleOnly(ui->btnDevice);
    // A log recorded earlier can be looked at while the next one records.
    ui->btnShowWave->setEnabled(!strLastLogFile.isEmpty());
}

// ---------------------------------------------------------------- Reset

void VexLogger::on_btnReset_clicked()
{
    ZtMessageBox box(tr("Reset Default Settings"),
        tr("The current settings will be reset to their defaults") + ".", ZT_ICON_WARNING, tr("OK"),
        tr("Cancel"), this);
    // Cancel leaves every setting as it was.
    if (box.exec() != QDialog::Accepted)
        return;

    CONFIG_LOG copy = *pConfig;
    // After the defaults, roll mode is switched on, and the masks of both steps are combined.
    int iMask = copy.ResetDefault() | copy.SetRollMode(true);
    // The record keeps labels through ResetDefault; Reset on this tab means
    // every channel setting, the labels included.
    for (int i = 0; i < PARAM_MAX_CHANNELS; ++i)
        iMask |= copy.SetChannelLabel(i, QString());
    // The base is assigned before fitting because the fit works on pConfig itself.
    static_cast<CtrlPanelParam &>(*pConfig) = copy;
    iMask |= fitToInstrument();

    // The units and the program options stay as the user chose them.
    strRecName = kDefaultRecName;
    pConfig->fTimeLimit = false;
    pConfig->fStorageLimit = false;
    pConfig->iTimeValue = 0;
    pConfig->dbStorageValue = 0.0;
    updateUI(iMask, UI_PART_VALUES);
}

// ---------------------------------------------------------------- Run

bool VexLogger::confirmDiskSpace()
{
    // The question is asked only for code 1 and only while the warning is not turned off; the box
    // can set fNoDiskWarning through the pointer it is given.
    if (checkWorkingDir(strWorkingDir) != 1 || pConfig->fNoDiskWarning)
        return true;
    ZtMessageBox box(tr("Disk Low Free Space"),
        tr("The drive of the working directory has less than %1 GB of free space. Do you want to "
           "continue?")
            .arg(LOG_LOW_DISK_GIB),
        ZT_ICON_WARNING, tr("Yes"), tr("No"), this, &pConfig->fNoDiskWarning);
    if (box.exec() == QDialog::Accepted)
        return true;
    // On No the box's choice to stop warning is dropped, so the next run asks again.
    pConfig->fNoDiskWarning = false;
    return false;
}

// A stack records every instrument in its own stream; only an instrument with
// more channels on than a frame holds leaves some out. Say which before the run.
bool VexLogger::confirmUnrecordedChannels()
{
    const QList<int> lstSkipped = unrecordedChannels(*pConfig);
    // When every channel that is on gets recorded, the run goes ahead without asking.
    if (lstSkipped.isEmpty())
        return true;
    ZtMessageBox box(tr("Channels Not Recorded"),
        tr("An instrument records at most %1 of its channels in a log. These channels are on but will not "
           "be recorded: %2. Do you want to start logging anyway?")
            .arg(int(FrameFormat::MAX_FRAME_CHANNELS))
            .arg(channelListText(lstSkipped)),
        ZT_ICON_QUESTION, tr("Yes"), tr("No"), this);
    return box.exec() == QDialog::Accepted;
}

void VexLogger::on_btnRun_clicked()
{
    // An open channel popup is told to close before the run starts.
    emit sig_closeAnalogChSetting();
    // A click while a run exists does nothing, and declining either question stops here.
    if (pRunStatus || !confirmDiskSpace() || !confirmUnrecordedChannels())
        return;
    // The panel is refreshed first so its conditions are checked against the current channels,
    // rate and bits.
    updateStartConditionsUI();
    RUN_CONDITIONS conditions;
    QString strWhy;
    if (!pStartPanel->conditions(&conditions, &strWhy)) {
        ZtMessageBox box(tr("Start Conditions"), strWhy, ZT_ICON_WARNING, tr("OK"), QString(), this);
        box.exec();
        return;
    }
    iRunNumber = 1;
    // A repeat count of 1 is one run; 0 keeps repeating with no end, as repeatsAfterRun shows.
    iRunCount = conditions.iRepeat;
    startRun();
}

bool VexLogger::startRun()
{
    RUN_CONDITIONS conditions;
    QString strWhy;
    // The conditions are read again here because each repeat starts from this method;
    // on_btnRun_clicked has already accepted them.
    pStartPanel->conditions(&conditions, &strWhy);
    HEADER_LOG header = makeLogHeader(*pHwCtrl, slDeviceSerials);
    setLogWindow(pConfig);

    // The keep-awake object exists only with the option on, and endRun releases it.
    if (pConfig->fPreventSleep) {
        pRunAwake = new KeepAwake;
        pRunAwake->setPreventSleep(true);
    }

    pLoggerHandler->applyParam(pConfig);

    // The status belongs to this window until endRun takes it over.
    pRunStatus = new LOG_STATUS;
    pRunStatus->strBaseName = logBasePath();
    pRunStatus->iSizeLimit = sizeLimitBytes();
    pRunStatus->iTimeLimit = timeLimitMs();
    pRunStatus->strRecoveryDir = QDir(settingsFolder()).filePath(QStringLiteral("recovery"));
    pRunStatus->conditions = conditions;

    // Stop keeps this false and Cancel sets it, which ends a series of repeats.
    fRemoveFile = false;
    if (!pLoggerHandler->startLogging(pRunStatus, &header, pConfig)) {
        // On a failed start endRun tears down what was made and, not accepted, removes any log the
        // run finalised.
        endRun(false);
        return false;
    }
    // Controls are locked only once logging has started.
    refreshEnabledStates();

    // The progress window does not block the program: the Files tab, the
    // viewers and exports of other logs go on working during a run.
    pRunDlg = new LoggingWaitDlg(pRunStatus, this);
    pRunDlg->setModal(false);
    QStringList slLabels;
    for (int c = 0; c < pConfig->iChannelNum && c < PARAM_MAX_CHANNELS; ++c)
        slLabels << pConfig->ChannelLabel(c);
    pRunDlg->setLiveTap(pLoggerHandler->liveTap(), slLabels);
    // The counter is shown for repeated series, the endless one included.
    if (iRunCount != 1)
        pRunDlg->setRunCounter(iRunNumber, iRunCount);
    connect(this, &VexLogger::sig_LoggingFinish, pRunDlg, &LoggingWaitDlg::on_close);
    connect(pRunDlg, &LoggingWaitDlg::sig_btnCancel_clicked, this, &VexLogger::on_LoggingWaitDlgCancel);
    connect(pRunDlg, &LoggingWaitDlg::sig_btnStop_clicked, this, &VexLogger::on_LoggingWaitDlgStop);
    // Queued, so endRun runs from the event loop after the dialog has finished its own handling.
    connect(
        pRunDlg, &QDialog::finished, this, [this](int iResult) { endRun(iResult == QDialog::Accepted); },
        Qt::QueuedConnection);
    pRunDlg->show();
    return true;
}

bool VexLogger::repeatsAfterRun() const
{
    // Only an end by time, size or alarm repeats, never after Cancel or a close request, and only
    // while the count allows. With iRunCount 3, runs 1 and 2 are followed by another and run 3 is
    // not.
    const QByteArray end(logEndReason(pLoggerHandler->testFlags(~0u)));
    return (end == "time" || end == "size" || end == "alarm") && !fRemoveFile && !fCloseAfterRun
        && (iRunCount == 0 || iRunNumber < iRunCount);
}

void VexLogger::endRun(bool fAccepted)
{
    // A second call after the run is over does nothing.
    if (!pRunStatus)
        return;
    if (pRunDlg) {
        pRunDlg->hide();
        // The dialog is deleted later, since this may run from its own finished signal.
        pRunDlg->deleteLater();
        pRunDlg = nullptr;
    }
    // The messages below may start event loops: the run counts as over first.
    std::unique_ptr<LOG_STATUS> pStatus(pRunStatus);
    pRunStatus = nullptr;
    std::unique_ptr<KeepAwake> pAwake(pRunAwake);
    pRunAwake = nullptr;
    if (pAwake)
        pAwake->release();
    // Controls are unlocked before any message appears.
    refreshEnabledStates();
    finishRun(fAccepted, *pStatus);
    // The next run of a repeated one waits for its start again.
    if (fAccepted && repeatsAfterRun()) {
        ++iRunNumber;
        // The next run starts from the event loop, and only if no run began in the meantime.
        QTimer::singleShot(0, this, [this] {
            if (!pRunStatus)
                startRun();
        });
    }
    emit sig_RunEnded();
    // A close asked for during the run happens here, after the end is reported.
    if (fCloseAfterRun) {
        fCloseAfterRun = false;
        close();
    }
}

void VexLogger::finishRun(bool fAccepted, const LOG_STATUS &status)
{
    // Only the log this run finalised last is kept or removed: never a file
    // of that name that another run wrote.
    const QString strLogFile = status.strLastLog;
    // With no finalised log nothing is removed or kept.
    if (!strLogFile.isEmpty()) {
        if (!fAccepted) {
            // A stacked run's last segment has a file per instrument.
            const LogRun run = LogRun::find(strLogFile);
            // The segment's files, the last log if the segment lacks it, and their companion files
            // are all removed.
            QStringList slRemove = run.segment(run.segmentIndex());
            slRemove.removeAll(QString());
            if (!slRemove.contains(strLogFile))
                slRemove.append(strLogFile);
            slRemove << LogEvents::companions(slRemove);
            for (const QString &strFile : slRemove)
                QFile::remove(strFile);
        } else if (QFileInfo::exists(strLogFile)) {
            // An accepted run's log becomes the one the wave viewer opens, but only if it is on
            // disk.
            strLastLogFile = strLogFile;
        }
    }
    // The path named in a write error is the current file with a .LOG suffix, or the base
    // directory when no file was opened.
    const QString strSegment = status.strCurrentFile.isEmpty()
        ? QDir::toNativeSeparators(QFileInfo(status.strBaseName).absolutePath())
        : QDir::toNativeSeparators(PathChangeSuffix(status.strCurrentFile, ".LOG"));

    // How the run ended is the pipeline's to say.
    const QByteArray end(logEndReason(pLoggerHandler->testFlags(~0u)));
    const bool fWriteError = end == "disk-full" || end == "write-error";
    // Samples the instrument clipped are told with the end, whatever it was.
    const QString strClipped = LogRunEnd::clippedText(pLoggerHandler->clippedSamples());
    const auto withClipped = [&strClipped](const QString &strText) {
        return strClipped.isEmpty() ? strText : strText + QLatin1Char('\n') + strClipped + QLatin1Char('.');
    };
    // This starts true when nothing was clipped. Each message below that can carry the clipped
    // text sets it; the start-failure message sets it without that text.
    bool fClippedTold = strClipped.isEmpty();
    if (pLoggerHandler->testFlags(LOG_FLAG_START_FAILED)) {
        const QString strWhy = pHwCtrl->lastError();
        ZtMessageBox box(tr("Logging Not Started"),
            strWhy.isEmpty() ? tr("The run was not started: the instrument did not start acquiring.")
                             : tr("The run was not started: %1.").arg(strWhy),
            ZT_ICON_WARNING, tr("OK"), QString(), this);
        box.exec();
        fClippedTold = true;
    } else if (end == "disk-full" && status.strCurrentFile.isEmpty()) {
        ZtMessageBox box(tr("Logger Disk Full"),
            tr("The run was not started: it %1.").arg(LogRunEnd::diskText(status, true)), ZT_ICON_WARNING,
            tr("OK"), QString(), this);
        box.exec();
    } else if (end == "disk-full") {
        QString strText = tr("Logging stopped: the disk is full (%1).")
                              .arg(QDir::toNativeSeparators(QFileInfo(status.strBaseName).absolutePath()))
            + QLatin1Char(' ') + LogRunEnd::diskText(status, false) + QLatin1Char('.');
        // The kept note appears only when this run's log became the last kept log.
        if (strLastLogFile == strLogFile && !strLogFile.isEmpty())
            strText += QLatin1Char('\n') + tr("The log file was kept:") + " "
                + QDir::toNativeSeparators(strLogFile);
        ZtMessageBox box(
            tr("Logger Disk Full"), withClipped(strText), ZT_ICON_WARNING, tr("OK"), QString(), this);
        box.exec();
        fClippedTold = true;
    } else if (pLoggerHandler->testFlags(LOG_FLAG_FILE_LOST)) {
        const QString strSaved = status.strRecoveredLog;
        ZtMessageBox box(tr("Logger Write Error"),
            withClipped(tr("The working directory disappeared during logging; the run was stopped.") + " "
                + (strSaved.isEmpty()
                        ? tr("The recorded data could not be saved.")
                        : tr("The recorded data was saved to:") + " " + QDir::toNativeSeparators(strSaved))),
            ZT_ICON_WARNING, tr("OK"), QString(), this);
        box.exec();
        fClippedTold = true;
    } else if (end == "write-error") {
        const QString strCause = LogRunEnd::writeErrorText(status);
        ZtMessageBox box(tr("Logger Write Error"),
            withClipped(tr("Unable to write the log file:") + " " + strSegment
                + (strCause.isEmpty() ? QString() : QStringLiteral("\n") + strCause)),
            ZT_ICON_WARNING, tr("OK"), QString(), this);
        box.exec();
        fClippedTold = true;
    } else if (end == "instrument") {
        ZtMessageBox box(tr("Logging Stopped"),
            withClipped(tr("The recording ended early because the instrument stopped acquiring. The log "
                           "file was kept:")
                + " " + QDir::toNativeSeparators(strLogFile)),
            ZT_ICON_WARNING, tr("OK"), QString(), this);
        box.exec();
        fClippedTold = true;
    }
    // A kept log with clipped samples holds values that are not what the signal was.
    if (!fClippedTold && fAccepted && !strLogFile.isEmpty()) {
        ZtMessageBox box(tr("Samples Clipped"),
            strClipped + QLatin1Char('.') + QLatin1Char('\n') + tr("The log file was kept:") + " "
                + QDir::toNativeSeparators(strLogFile),
            ZT_ICON_WARNING, tr("OK"), QString(), this);
        box.exec();
    }
    // A log is announced only when the run was accepted, ended without a write error and its file
    // was kept.
    if (fAccepted && !fWriteError && strLastLogFile == strLogFile && !strLogFile.isEmpty())
        announceFile(tr("Log saved:"), strLogFile);
}

bool VexLogger::askStopForClose()
{
    ZtMessageBox box(tr("Logging in Progress"),
        tr("A recording is running. Stop it and keep the log, or keep recording with the window open?"),
        ZT_ICON_QUESTION, tr("Stop and Keep"), tr("Keep Recording"), this);
    // Accepted means stop the run and keep the log.
    return box.exec() == QDialog::Accepted;
}

void VexLogger::on_LoggingWaitDlgCancel()
{
    // Cancel and Stop both ask the pipeline to stop and differ only in fRemoveFile, which ends a
    // series of repeats.
    fRemoveFile = true;
    pLoggerHandler->stopLogging();
}

void VexLogger::on_LoggingWaitDlgStop()
{
    fRemoveFile = false;
    pLoggerHandler->stopLogging();
}
