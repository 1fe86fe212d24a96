/*
 * Edits one analog channel in a frameless, always-on-top popup that works on its own copy of the
 * CtrlPanelParam record. Each edit goes through a CtrlPanelParam setter or a direct field write,
 * then EmitChange sends the whole copy with a change mask, and Refresh rebuilds the scale menus
 * and button texts from the copy. on_UpdateCtrlParam overwrites the copy from outside without
 * emitting anything. Closing is driven by mouse leave (a repeating 500 ms check), focus loss,
 * Escape and on_ForceClose. fDialogOpen holds all of these off while a modal input dialog runs,
 * and fClosePending carries a forced close out after that dialog returns.
 */
#include "gui/channels/ChannelSetting.h"
#include "ui_ChannelSetting.h"

#include "core/instrument/InstrumentBackend.h"
#include "core/params/CtrlPanelParam.h"
#include "core/params/ValueFormat.h"
#include "core/settings/EnvSettings.h"
#include "gui/dialogs/ZtInputDialog.h"

#include <QApplication>
#include <QCursor>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QTimer>
#include <QWheelEvent>

namespace {

constexpr int kCloseDelayMs = 500;
const char *const kPopupName = "ChannelSetting";

const QColor kFrameGrey(192, 192, 192);

// Stores iData in the action so the triggered slots can read back a value, index or code instead
// of parsing the menu text.
QAction *addEntry(QMenu *pMenu, const QString &strText, int iData)
{
    QAction *pAction = pMenu->addAction(strText);
    pAction->setData(iData);
    return pAction;
}

} // namespace

// The SplashScreen and frameless flags give a borderless popup, and WindowStaysOnTopHint keeps it
// above the main window it was opened from.
ChannelSetting::ChannelSetting(CtrlPanelParam *param, int channel, QWidget *parent)
    : QWidget(parent, Qt::SplashScreen | Qt::FramelessWindowHint | Qt::MSWindowsFixedSizeDialogHint)
    , ui(new Ui::ChannelSetting)
{
    ui->setupUi(this);
    setWindowFlags((windowFlags() & ~Qt::WindowContextHelpButtonHint) | Qt::WindowStaysOnTopHint);

    // The record holds 256 channel slots; anything else would index past them.
    iChannel = qBound(0, channel, PARAM_MAX_CHANNELS - 1);
    // The popup owns this copy and deletes it in the destructor. Edits never touch the caller's
    // record directly; they only reach it through sig_CtrlParamChanged.
    pCtrlParam = new CtrlPanelParam;
    *pCtrlParam = *param;
    pCloseTimer = new QTimer(this);
    connect(pCloseTimer, &QTimer::timeout, this, &ChannelSetting::on_CloseTimer);

    // The placeholder shows the 1-based channel number, so channel 0 reads "CH 1" while the label
    // is empty.
    ui->enLabelName->setPlaceholderText(QString("CH %1").arg(iChannel + 1));
    ui->enLabelName->setText(pCtrlParam->ChannelLabel(iChannel));
    ui->enLabelName->setStyleSheet(QString("background-color: %1").arg(ChannelColor(iChannel).name()));

    BuildMenus();
    UpdateControls();

    ui->bnVoltDiv->installEventFilter(this);
    ui->bnVoltOfs->installEventFilter(this);
    ui->bnLabelColor->hide();
    ui->lbLabelColor->hide();
    // In channel-lock mode the on/off box is disabled. Every other control stays usable.
    if (param->uModeFlags & PARAM_MODE_CHANNEL_LOCK)
        ui->ckOnOff->setEnabled(false);
    adjustSize();
    ApplyFonts();
}

void ChannelSetting::setFeatures(quint32 uFeatures)
{
    // Disables each control whose feature bit is missing and gives it a tool tip with the reason.
    // A control whose bit is set is enabled again, but its tool tip is left as it was.
    const auto fnLimit = [uFeatures](quint32 uFeature, const QString &strWhy, QWidget *pWidget) {
        const bool fOffered = (uFeatures & uFeature) != 0;
        pWidget->setEnabled(fOffered);
        if (!fOffered)
            pWidget->setToolTip(strWhy);
    };
    const QString strRange = tr("The instrument does not let the input range be set for this channel");
    fnLimit(CH_FEATURE_COUPLING, tr("The instrument does not let the coupling be set for this channel"),
        ui->bnCoupling);
    fnLimit(CH_FEATURE_BANDWIDTH, tr("The instrument has no bandwidth limit for this channel"), ui->bnBWL);
    // A single feature bit governs three controls: the volts/div menu button and both step
    // buttons.
    for (QWidget *pWidget : { static_cast<QWidget *>(ui->bnVoltDiv), static_cast<QWidget *>(ui->bnVDivS),
             static_cast<QWidget *>(ui->bnVDivL) })
        fnLimit(CH_FEATURE_VOLT_DIV, strRange, pWidget);
    fnLimit(CH_FEATURE_OFFSET, tr("The instrument does not let the offset be set for this channel"),
        ui->bnVoltOfs);
}

ChannelSetting::~ChannelSetting()
{
    delete pCtrlParam;
    delete ui;
}

void ChannelSetting::ApplyFonts()
{
    const QFont font = appFont(FONT_MENUBAR_CONTROL_PANEL);
    QWidget *const widgets[]
        = { ui->enLabelName, ui->ckOnOff, ui->line, ui->bnCoupling, ui->bnBWL, ui->bnProbe, ui->bnLabelColor,
              ui->label, ui->label_2, ui->label_4, ui->lbLabelColor, ui->lineVexDisplay, ui->label_3,
              ui->label_7, ui->bnVoltOfs, ui->bnVDivL, ui->bnVDivS, ui->bnVoltDiv, this };
    for (QWidget *pWidget : widgets)
        pWidget->setFont(font);
    repaint();
}

void ChannelSetting::BuildMenus()
{
    // Each menu is created only once, so calling this again does not add duplicate entries or
    // connections. Only the two scale menus are refilled every time.
    if (!pCouplingMenu) {
        pCouplingMenu = new QMenu(this);
        addEntry(pCouplingMenu, tr("DC"), 0);
        // The entry data is the coupling bit value itself, and on_CouplingMenuTriggered masks it
        // straight into ullChFlags.
        addEntry(pCouplingMenu, tr("AC"), int(CH_FLAG_AC));
        connect(pCouplingMenu, &QMenu::triggered, this, &ChannelSetting::on_CouplingMenuTriggered);
        ui->bnCoupling->setMenu(pCouplingMenu);
    }
    if (!pBWLMenu) {
        pBWLMenu = new QMenu(this);
        addEntry(pBWLMenu, tr("Full BW"), 0);
        // Data 1 and 2 are the bandwidth bit values that UpdateControls tests to choose between
        // "100 MHz" and "20 MHz".
        addEntry(pBWLMenu, "100 MHz", 1);
        addEntry(pBWLMenu, "20 MHz", 2);
        connect(pBWLMenu, &QMenu::triggered, this, &ChannelSetting::on_BWLMenuTriggered);
        ui->bnBWL->setMenu(pBWLMenu);
    }
    if (!pProbeMenu) {
        pProbeMenu = new QMenu(this);
        addEntry(pProbeMenu, "1x", 1);
        addEntry(pProbeMenu, "10x", 10);
        addEntry(pProbeMenu, "100x", 100);
        // The negative codes -1 and -2 open the voltage and current entry dialogs in
        // on_ProbeMenuTriggered. The positive values are fixed voltage attenuations.
        addEntry(pProbeMenu, tr("Voltage") + "...", -1);
        addEntry(pProbeMenu, tr("Current") + "...", -2);
        connect(pProbeMenu, &QMenu::triggered, this, &ChannelSetting::on_ProbeMenuTriggered);
        ui->bnProbe->setMenu(pProbeMenu);
    }
    if (!pVoltDivMenu) {
        pVoltDivMenu = new QMenu(this);
        connect(pVoltDivMenu, &QMenu::triggered, this, &ChannelSetting::on_VoltDivMenuTriggered);
        ui->bnVoltDiv->setMenu(pVoltDivMenu);
    }
    if (!pVoltOfsMenu) {
        pVoltOfsMenu = new QMenu(this);
        connect(pVoltOfsMenu, &QMenu::triggered, this, &ChannelSetting::on_VoltOfsMenuTriggered);
        ui->bnVoltOfs->setMenu(pVoltOfsMenu);
    }
    FillScaleMenus();
}

bool ChannelSetting::IsCurrentProbe() const
{
    // Probe type 1 is a current probe. The menus and button texts then use FormatCurrent, and
    // dbChProbe holds 1000 divided by the sensitivity in mV/A.
    return pCtrlParam->iChProbeType[iChannel] == 1;
}

QString ChannelSetting::FormatScale(double dbValue) const
{
    return IsCurrentProbe() ? FormatCurrent(dbValue) : FormatVoltage(dbValue);
}

QString ChannelSetting::ZeroScale() const
{
    return IsCurrentProbe() ? QString("0 A") : QString("0 V");
}

void ChannelSetting::FillScaleMenus()
{
    const CtrlPanelParam &p = *pCtrlParam;
    pVoltDivMenu->clear();
    for (int i = 0; i < p.lstVoltDiv.size(); ++i) {
        // Each menu entry shows the raw volts/div step scaled by the probe factor and truncated to
        // an integer. For example, step 500 with a 10x probe shows FormatScale(5000). The entry
        // data stays the index into lstVoltDiv.
        const qint64 v = qint64(double(p.lstVoltDiv[i]) * p.dbChProbe[iChannel]);
        addEntry(pVoltDivMenu, FormatScale(double(v)), i);
    }

    pVoltOfsMenu->clear();
    const qint64 s = p.llChVoltDiv[iChannel];
    // Builds nine entries, from +4 down to -4 divisions, each with the voltage that many divisions
    // of the current scale represent. For example, k = -2 and s = 1000 gives "-2 Div (" +
    // FormatScale(-2000) + ")". The explicit "+" is added only for k >= 0, because negative
    // numbers already carry their minus sign.
    for (int k = 4; k >= -4; --k) {
        const QString strSign = k >= 0 ? "+" : "";
        const QString strHead = strSign + QString::number(k) + " " + tr("Div");
        const QString strValue = strSign + (k == 0 ? ZeroScale() : FormatScale(double(k * s)));
        addEntry(pVoltOfsMenu, strHead + " (" + strValue + ")", k);
    }
    pVoltOfsMenu->addSeparator();
    // This action has no data, so on_VoltOfsMenuTriggered sees an invalid QVariant and opens the
    // custom-offset dialog.
    pVoltOfsMenu->addAction(tr("Customize") + "...");
}

void ChannelSetting::UpdateControls()
{
    const CtrlPanelParam &p = *pCtrlParam;
    const int ch = iChannel;
    const quint64 f = p.ullChFlags[ch];

    ui->ckOnOff->setChecked(!(f & CH_FLAG_OFF));
    ui->bnCoupling->setText((f & CH_FLAG_AC) ? tr("AC") : tr("DC"));
    if (f & 0x1)
        ui->bnBWL->setText("100 MHz");
    else if (f & 0x2)
        ui->bnBWL->setText("20 MHz");
    else
        ui->bnBWL->setText(tr("Full BW"));
    // A current probe is shown as its sensitivity: dbChProbe 10 gives 1000 / 10 = 100, the mV/A
    // figure that was entered.
    if (IsCurrentProbe())
        ui->bnProbe->setText(FormatProbeSensitivity(1000.0 / p.dbChProbe[ch]));
    else
        ui->bnProbe->setText(QString::number(qint64(p.dbChProbe[ch])) + "x");

    // If the channel's base volts/div is not one of the listed steps, the method stops here. The
    // volts/div, offset and display-position controls then keep whatever they showed before.
    if (!p.lstVoltDiv.contains(p.VoltDivBase(ch)))
        return;

    ui->bnVoltDiv->setText(FormatScale(double(p.llChVoltDiv[ch])));

    const double dbOffset = p.dbChOffset[ch];
    const QString strSign = dbOffset >= 0 ? "+" : "";
    // The offset is stored in divisions and shown in volts too. For example, 1.5 Div at a scale of
    // 200 gives o = 300, and the button reads "+1.50 Div" over FormatScale(300).
    const qint64 o = qint64(double(p.llChVoltDiv[ch]) * dbOffset);
    const QString strLine1 = strSign + QString::number(dbOffset, 'f', 2) + " " + tr("Div");
    const QString strLine2 = strSign + (o == 0 ? ZeroScale() : FormatScale(double(o)));
    ui->bnVoltOfs->setText(strLine1 + "\r\n" + strLine2 + " ");

    const int iLayout = p.iDisplayLayout;
    const int iPanes = CtrlPanelParam::DisplayPaneCount(iLayout);
    const QString strName = CtrlPanelParam::DisplayLayoutName(iLayout);
    const bool fMulti = iPanes > 1;
    ui->lbDisplayPos->setVisible(fMulti);
    ui->lineDisplayPos->setVisible(fMulti);
    ui->bnDisplayPos1->setVisible(fMulti);
    ui->bnDisplayPos2->setVisible(fMulti);
    // Layout 3 uses the first set of third and fourth pane buttons, and layouts above 3 use the _2
    // set. Layouts 4 to 7 also swap those buttons into slots 3 and 4 of the array below.
    ui->bnDisplayPos3->setVisible(iLayout == 3);
    ui->bnDisplayPos4->setVisible(iLayout == 3);
    ui->bnDisplayPos3_2->setVisible(iLayout > 3 && iPanes >= 3);
    ui->bnDisplayPos4_2->setVisible(iLayout > 3 && iPanes == 4);

    QToolButton *buttons[4] = { ui->bnDisplayPos1, ui->bnDisplayPos2, ui->bnDisplayPos3, ui->bnDisplayPos4 };
    if (iLayout >= 4 && iLayout <= 7) {
        buttons[2] = ui->bnDisplayPos3_2;
        buttons[3] = ui->bnDisplayPos4_2;
    }
    for (int k = 1; k <= iPanes && k <= 4; ++k) {
        buttons[k - 1]->setIcon(QIcon(QString(":/ChButton/res/ChBtn/WavePos_%1_%2.png").arg(strName).arg(k)));
        // Button k is checked when bit k-1 of the channel's pane mask is set, so several buttons
        // can show as checked at once.
        buttons[k - 1]->setChecked(p.uChPane[ch] & (1u << (k - 1)));
    }
}

void ChannelSetting::Refresh()
{
    FillScaleMenus();
    UpdateControls();
}

void ChannelSetting::EmitChange(int iChangeItem)
{
    emit sig_CtrlParamChanged(pCtrlParam, iChangeItem);
}

// Emits only when the stored label really changes: Enter raises both label
// slots, and a label cut to 63 bytes must not count as a new change each time.
void ChannelSetting::StoreLabel()
{
    const QString strBefore = pCtrlParam->ChannelLabel(iChannel);
    // Comparing twice is what lets a label that SetChannelLabel shortens to its old stored value
    // emit nothing.
    if (ui->enLabelName->text() == strBefore)
        return;
    pCtrlParam->SetChannelLabel(iChannel, ui->enLabelName->text());
    if (pCtrlParam->ChannelLabel(iChannel) == strBefore)
        return;
    EmitChange(PARAM_CHANGE_LABEL);
}

void ChannelSetting::onLabelNameChanged()
{
    StoreLabel();
}

void ChannelSetting::on_enLabelName_editingFinished()
{
    StoreLabel();
}

void ChannelSetting::on_enLabelName_returnPressed()
{
    StoreLabel();
}

int ChannelSetting::ChannelFlagsMask() const
{
    // In PARAM_MODE_NO_APPLY mode coupling and bandwidth changes go out without
    // PARAM_CHANGE_APPLY.
    return (pCtrlParam->uModeFlags & PARAM_MODE_NO_APPLY) ? PARAM_CHANGE_CHANNEL
                                                          : (PARAM_CHANGE_CHANNEL | PARAM_CHANGE_APPLY);
}

void ChannelSetting::on_CouplingMenuTriggered(QAction *pAction)
{
    ui->bnCoupling->setText(pAction->text());
    quint64 &f = pCtrlParam->ullChFlags[iChannel];
    f = (f & ~CH_FLAG_COUPLING_MASK) | (quint64(pAction->data().toInt()) & CH_FLAG_COUPLING_MASK);
    EmitChange(ChannelFlagsMask());
}

void ChannelSetting::on_BWLMenuTriggered(QAction *pAction)
{
    ui->bnBWL->setText(pAction->text());
    quint64 &f = pCtrlParam->ullChFlags[iChannel];
    f = (f & ~CH_FLAG_BANDWIDTH_MASK) | (quint64(pAction->data().toInt()) & CH_FLAG_BANDWIDTH_MASK);
    EmitChange(ChannelFlagsMask());
}

bool ChannelSetting::RunInputDialog(const QString &strTitle, const QString &strLabel, double dbValue,
    double dbMin, double dbMax, double &dbResult)
{
    bool fOk = false;
    // fDialogOpen keeps the close timer, focus-out, closeEvent and on_ForceClose from closing the
    // popup while the modal dialog runs.
    fDialogOpen = true;
    dbResult = ZtInputDialog::getDouble(this, strTitle, strLabel, QPixmap(), dbValue, dbMin, dbMax, 1, &fOk);
    fDialogOpen = false;
    // A forced close that arrived during the dialog is carried out now. Returning false makes
    // every caller leave without storing or emitting the entered value.
    if (fClosePending) {
        CloseAndDelete();
        return false;
    }
    return fOk;
}

void ChannelSetting::on_ProbeMenuTriggered(QAction *pAction)
{
    const int ch = iChannel;
    const int iData = pAction->data().toInt();
    const int iTarget = pCtrlParam->iCurrentChannel;
    int iMask = 0;
    if (iData == -1) {
        // The voltage dialog starts from the present attenuation, or from 10 if the channel is
        // currently set as a current probe.
        const double dbStart = IsCurrentProbe() ? 10.0 : pCtrlParam->dbChProbe[ch];
        const QString strRange = QString("(%1 ~ %2)").arg(1.0, 0, 'g').arg(1000.0, 0, 'g');
        double dbValue = 0.0;
        if (!RunInputDialog(tr("Voltage Probe") + " " + tr("Settings"),
                tr("Input probe attenuation") + ":\r\n" + strRange, dbStart, 1.0, 1000.0, dbValue))
            return;
        iMask = pCtrlParam->SetProbe(iTarget, 0, dbValue);
    } else if (iData == -2) {
        // The current dialog works in mV/A and stores 1000 / value as the probe factor, so
        // entering 100 stores 10. It starts from 100 mV/A, or from the present sensitivity when
        // the channel already has a current probe.
        const double dbStart = IsCurrentProbe() ? 1000.0 / pCtrlParam->dbChProbe[ch] : 100.0;
        const QString strRange = QString::asprintf("(%.1lf ~ %.1lf)", 0.1, 1000000.0);
        double dbValue = 0.0;
        if (!RunInputDialog(tr("Current Probe") + " " + tr("Settings"),
                tr("Input probe attenuation (mV/A)") + ":\r\n" + strRange, dbStart, 0.1, 1000000.0, dbValue))
            return;
        iMask = pCtrlParam->SetProbe(iTarget, 1, 1000.0 / dbValue);
    } else {
        iMask = pCtrlParam->SetProbe(iTarget, 0, iData);
    }
    // Refresh follows the emit because both scale menus and the probe and volts/div texts depend
    // on the probe factor just changed.
    EmitChange(iMask);
    Refresh();
}

void ChannelSetting::on_ColorMenuTriggered(QAction *pAction)
{
    Q_UNUSED(pAction);
}

void ChannelSetting::on_VoltDivMenuTriggered(QAction *pAction)
{
    EmitChange(pCtrlParam->SetVoltDivIndex(pAction->data().toInt(), -1));
    Refresh();
}

void ChannelSetting::on_VoltOfsMenuTriggered(QAction *pAction)
{
    if (pAction->data().isValid()) {
        // A preset entry stores its whole number of divisions (data k from FillScaleMenus) as the
        // offset.
        pCtrlParam->dbChOffset[iChannel] = pAction->data().toInt();
    } else {
        // Entered in divisions and kept as typed, outside the scale's offset limits too.
        double dbValue = 0.0;
        if (!RunInputDialog(tr("Voltage Offset") + " " + tr("Settings"), tr("Input voltage offset value"),
                pCtrlParam->dbChOffset[iChannel], -150.0, 150.0, dbValue))
            return;
        pCtrlParam->dbChOffset[iChannel] = dbValue;
    }
    EmitChange(PARAM_CHANGE_OFFSET);
    Refresh();
}

void ChannelSetting::on_ckOnOff_clicked()
{
    EmitChange(pCtrlParam->SetChannelOn(iChannel, ui->ckOnOff->isChecked()));
}

void ChannelSetting::on_bnVDivL_clicked()
{
    // Steps one place up the volts/div list. on_bnVDivS_clicked steps down with -1. Refresh runs
    // before the emit, so the popup's texts are updated before listeners react.
    const int iMask = pCtrlParam->StepVoltDiv(1, -1);
    Refresh();
    EmitChange(iMask);
}

void ChannelSetting::on_bnVDivS_clicked()
{
    const int iMask = pCtrlParam->StepVoltDiv(-1, -1);
    Refresh();
    EmitChange(iMask);
}

void ChannelSetting::SetPane(quint32 uPane)
{
    // The mask holds one bit per pane, and every caller passes a single bit (1, 2, 4 or 8). A
    // click therefore moves the channel to that one pane and clears any others.
    pCtrlParam->uChPane[iChannel] = uPane;
    UpdateControls();
    EmitChange(PARAM_CHANGE_CHANNEL);
}

void ChannelSetting::on_bnDisplayPos1_clicked()
{
    SetPane(1);
}

void ChannelSetting::on_bnDisplayPos2_clicked()
{
    SetPane(2);
}

void ChannelSetting::on_bnDisplayPos3_clicked()
{
    SetPane(4);
}

void ChannelSetting::on_bnDisplayPos3_2_clicked()
{
    SetPane(4);
}

void ChannelSetting::on_bnDisplayPos4_clicked()
{
    SetPane(8);
}

void ChannelSetting::on_bnDisplayPos4_2_clicked()
{
    SetPane(8);
}

void ChannelSetting::on_UpdateCtrlParam(CtrlPanelParam *pParam)
{
    *pCtrlParam = *pParam;
    Refresh();
}

bool ChannelSetting::eventFilter(QObject *watched, QEvent *event)
{
    // A wheel turn over an enabled volts/div or offset button steps that value by the vertical
    // angle delta, then refreshes and emits. Disabled buttons ignore the wheel.
    if (event->type() == QEvent::Wheel && (watched == ui->bnVoltDiv || watched == ui->bnVoltOfs)
        && static_cast<QWidget *>(watched)->isEnabled()) {
        const int iDelta = static_cast<QWheelEvent *>(event)->angleDelta().y();
        const int iMask = watched == ui->bnVoltDiv ? pCtrlParam->StepVoltDiv(iDelta, -1)
                                                   : pCtrlParam->StepOffset(iDelta, -1);
        Refresh();
        EmitChange(iMask);
    }
    // The base filter is still called, so the wheel event continues to the button as normal.
    return QWidget::eventFilter(watched, event);
}

void ChannelSetting::CloseAndDelete()
{
    // The timer is stopped so that a tick queued before the deferred deletion cannot run the close
    // check a second time.
    pCloseTimer->stop();
    close();
    deleteLater();
}

void ChannelSetting::on_ForceClose()
{
    // Deleting the popup under its own running input dialog would pull the
    // dialog and the handler's record away; close once the dialog has ended.
    if (fDialogOpen) {
        fClosePending = true;
        return;
    }
    CloseAndDelete();
}

void ChannelSetting::on_CloseTimer()
{
    if (fMouseInside || fDialogOpen)
        return;
    // The popup stays open while the cursor is over any widget that has an ancestor, or is itself,
    // accessibly named kPopupName.
    for (QWidget *pWidget = QApplication::widgetAt(QCursor::pos()); pWidget;
         pWidget = pWidget->parentWidget()) {
        if (pWidget->accessibleName() == kPopupName)
            return;
    }
    close();
    deleteLater();
    pCloseTimer->stop();
}

void ChannelSetting::enterEvent(QEvent *event)
{
    fMouseInside = true;
    pCloseTimer->stop();
    QWidget::enterEvent(event);
}

void ChannelSetting::leaveEvent(QEvent *event)
{
    fMouseInside = false;
    // QTimer repeats by default, so once the cursor leaves, the close check runs every 500 ms
    // until the popup closes or enterEvent stops the timer.
    pCloseTimer->start(kCloseDelayMs);
    QWidget::leaveEvent(event);
}

void ChannelSetting::focusOutEvent(QFocusEvent *event)
{
    QWidget::focusOutEvent(event);
    // Focus moving away closes the popup at once, unless the cursor is still over it or an input
    // dialog is running.
    if (fMouseInside || fDialogOpen)
        return;
    close();
    deleteLater();
}

void ChannelSetting::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape) {
        CloseAndDelete();
        return;
    }
    QWidget::keyPressEvent(event);
}

void ChannelSetting::closeEvent(QCloseEvent *event)
{
    // Ignoring the close keeps the popup, and with it the running dialog's parent and record,
    // alive until the dialog returns.
    if (fDialogOpen) {
        event->ignore();
        return;
    }
    QWidget::closeEvent(event);
}

void ChannelSetting::paintEvent(QPaintEvent *event)
{
    Q_UNUSED(event);
    QPainter painter(this);
    painter.setPen(kFrameGrey);
    // Draws a 5-pixel frame: a grey outer line, three lines in the channel colour, and a grey
    // inner line. Each rectangle gives up one extra pixel on the right and bottom so that the
    // 1-pixel pen stays inside the widget.
    painter.drawRect(rect().marginsRemoved(QMargins(0, 0, 1, 1)));
    painter.setPen(ChannelColor(iChannel));
    for (int k = 1; k <= 3; ++k)
        painter.drawRect(rect().marginsRemoved(QMargins(k, k, k + 1, k + 1)));
    painter.setPen(kFrameGrey);
    painter.drawRect(rect().marginsRemoved(QMargins(4, 4, 5, 5)));
}
