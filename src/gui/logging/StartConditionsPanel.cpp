/*
 * Lays out a grid form for the start mode, trigger, pre-trigger, run count, alarms and a
 * stop-after-alarm time, and turns it into a RUN_CONDITIONS. setChannels fills the trigger combo
 * with the recorded channels, and conditions() also uses that combo as the list of channels an
 * alarm may watch. setPreTriggerMax sets the limit the pre-trigger is checked against. setIdle,
 * the mode combo and the stop checkbox all lead to updateEnabled, which locks every field during a
 * run. conditions() checks the fields in order and writes its output only when all checks pass.
 */
#include "gui/logging/StartConditionsPanel.h"

#include "core/params/ChannelName.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>

namespace {
// The panel uses one font, 10 pt Arial, and the title uses the bold variant of it.
QFont panelFont(bool fBold = false)
{
    QFont font(QStringLiteral("Arial"));
    font.setPointSize(10);
    font.setBold(fBold);
    return font;
}
} // namespace

StartConditionsPanel::StartConditionsPanel(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("wgStartConditions"));
    setFont(panelFont());
    auto *pGrid = new QGridLayout(this);
    pGrid->setContentsMargins(0, 0, 0, 0);
    pGrid->setHorizontalSpacing(8);
    pGrid->setVerticalSpacing(6);
    auto *pTitle = new QLabel(tr("Start Conditions"), this);
    pTitle->setFont(panelFont(true));
    pGrid->addWidget(pTitle, 0, 0, 1, 4);

    m_pMode = new QComboBox(this);
    m_pMode->setObjectName(QStringLiteral("cbStartMode"));
    m_pMode->addItem(tr("Immediately"), int(START_NOW));
    m_pMode->addItem(tr("At a time"), int(START_AT_TIME));
    m_pMode->addItem(tr("On a trigger"), int(START_ON_TRIGGER));
    pGrid->addWidget(new QLabel(tr("Start"), this), 1, 0);
    pGrid->addWidget(m_pMode, 1, 1);
    // The default time is one hour ahead, so choosing "At a time" without editing it still passes
    // the "has passed" check in conditions().
    m_pStartAt = new QDateTimeEdit(QDateTime::currentDateTime().addSecs(3600), this);
    m_pStartAt->setObjectName(QStringLiteral("dteStartAt"));
    m_pStartAt->setDisplayFormat(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    m_pStartAt->setCalendarPopup(true);
    pGrid->addWidget(m_pStartAt, 1, 2, 1, 2);

    m_pTriggerChannel = new QComboBox(this);
    m_pTriggerChannel->setObjectName(QStringLiteral("cbTriggerChannel"));
    m_pEdge = new QComboBox(this);
    m_pEdge->setObjectName(QStringLiteral("cbTriggerEdge"));
    // Each item stores its CrossingEdge as an int, and conditions() casts currentData() back to
    // CrossingEdge.
    m_pEdge->addItem(tr("Rising"), int(CrossingEdge::Rising));
    m_pEdge->addItem(tr("Falling"), int(CrossingEdge::Falling));
    m_pEdge->addItem(tr("Either"), int(CrossingEdge::Either));
    pGrid->addWidget(new QLabel(tr("Trigger"), this), 2, 0);
    pGrid->addWidget(m_pTriggerChannel, 2, 1);
    pGrid->addWidget(m_pEdge, 2, 2, 1, 2);

    // Level and hysteresis share the 3-decimal volt format, but hysteresis cannot go below 0 V
    // while level may go down to -10000 V.
    const auto volts = [this](const char *pszName, double dbMin) {
        auto *p = new QDoubleSpinBox(this);
        p->setObjectName(QLatin1String(pszName));
        p->setRange(dbMin, 10000.0);
        p->setDecimals(3);
        p->setSuffix(QStringLiteral(" V"));
        return p;
    };
    m_pLevel = volts("spTriggerLevel", -10000.0);
    m_pHysteresis = volts("spTriggerHysteresis", 0.0);
    pGrid->addWidget(new QLabel(tr("Level"), this), 3, 0);
    pGrid->addWidget(m_pLevel, 3, 1);
    pGrid->addWidget(new QLabel(tr("Hysteresis"), this), 3, 2);
    pGrid->addWidget(m_pHysteresis, 3, 3);

    m_pPreTrigger = new QDoubleSpinBox(this);
    m_pPreTrigger->setObjectName(QStringLiteral("spPreTrigger"));
    m_pPreTrigger->setRange(0.0, 1e6);
    m_pPreTrigger->setDecimals(3);
    m_pPreTrigger->setSuffix(QStringLiteral(" s"));
    m_pPreTriggerMax = new QLabel(this);
    m_pPreTriggerMax->setObjectName(QStringLiteral("lbPreTriggerMax"));
    pGrid->addWidget(new QLabel(tr("Pre-trigger"), this), 4, 0);
    pGrid->addWidget(m_pPreTrigger, 4, 1);
    pGrid->addWidget(m_pPreTriggerMax, 4, 2, 1, 2);

    m_pRepeat = new QSpinBox(this);
    m_pRepeat->setObjectName(QStringLiteral("spRepeat"));
    // 0 is the minimum, so it shows the special text "until Stop"; 1 to 100000 are run counts, and
    // a single run (1) is the default.
    m_pRepeat->setRange(0, 100000);
    m_pRepeat->setValue(1);
    m_pRepeat->setSpecialValueText(tr("until Stop"));
    m_pRepeat->setToolTip(
        tr("Runs in all: after a run ends by its stop condition the start is awaited again."));
    pGrid->addWidget(new QLabel(tr("Runs"), this), 5, 0);
    pGrid->addWidget(m_pRepeat, 5, 1);

    m_pAlarms = new QLineEdit(this);
    m_pAlarms->setObjectName(QStringLiteral("leAlarms"));
    m_pAlarms->setPlaceholderText(tr("for example 1:above:2.5:0.1, 2:below:0"));
    m_pAlarms->setToolTip(tr("Alarms: CH:above|below:VOLTS[:HYSTERESIS], separated by commas."));
    pGrid->addWidget(new QLabel(tr("Alarms"), this), 6, 0);
    pGrid->addWidget(m_pAlarms, 6, 1, 1, 3);

    // A stop condition that needs the alarms, so it stands below them.
    m_pStopAfterAlarm = new QCheckBox(tr("Stop"), this);
    m_pStopAfterAlarm->setObjectName(QStringLiteral("chkStopAfterAlarm"));
    m_pStopAfterAlarmTime = new QDoubleSpinBox(this);
    m_pStopAfterAlarmTime->setObjectName(QStringLiteral("spStopAfterAlarm"));
    // The 0.001 s minimum keeps the rounded stop time at 1 ms or more.
    m_pStopAfterAlarmTime->setRange(0.001, 1e6);
    m_pStopAfterAlarmTime->setDecimals(3);
    m_pStopAfterAlarmTime->setValue(10.0);
    m_pStopAfterAlarmTime->setSuffix(QStringLiteral(" s"));
    m_pStopAfterAlarmTime->setToolTip(
        tr("The run ends this long after its first alarm, exactly to the sample, as a time limit does."));
    pGrid->addWidget(m_pStopAfterAlarm, 7, 0);
    pGrid->addWidget(m_pStopAfterAlarmTime, 7, 1);
    pGrid->addWidget(new QLabel(tr("after the first alarm"), this), 7, 2, 1, 2);
    pGrid->setColumnStretch(1, 1);
    pGrid->setColumnStretch(3, 1);

    // As tall as the stop conditions' fields above.
    for (int iRow = 1; iRow < pGrid->rowCount(); ++iRow)
        pGrid->setRowMinimumHeight(iRow, 24);

    // Changing the mode or the stop checkbox re-enables the matching fields, and the call below
    // sets the starting state.
    connect(m_pMode, QOverload<int>::of(&QComboBox::currentIndexChanged), this, [this] { updateEnabled(); });
    connect(m_pStopAfterAlarm, &QCheckBox::toggled, this, [this] { updateEnabled(); });
    updateEnabled();
}

void StartConditionsPanel::setChannels(const QStringList &slLabels, const QList<int> &lstRecorded)
{
    // The selection is kept by channel index, not by row. For example, with lstRecorded {0, 3} the
    // items are CH 1 and CH 4 with data 0 and 3. If channel 3 was selected before, it stays
    // selected; if it is no longer recorded, the first item is selected instead.
    const QVariant current = m_pTriggerChannel->currentData();
    m_pTriggerChannel->clear();
    for (int iChannel : lstRecorded)
        m_pTriggerChannel->addItem(ChannelName(iChannel + 1, slLabels.value(iChannel)), iChannel);
    const int i = m_pTriggerChannel->findData(current);
    m_pTriggerChannel->setCurrentIndex(i >= 0 ? i : 0);
}

void StartConditionsPanel::setPreTriggerMax(qint64 llMs)
{
    m_llPreMaxMs = llMs;
    // For example, 2500 ms shows as "at most 2.500 s".
    m_pPreTriggerMax->setText(tr("at most %1 s").arg(double(llMs) / 1000.0, 0, 'f', 3));
}

void StartConditionsPanel::setIdle(bool fIdle)
{
    m_fIdle = fIdle;
    updateEnabled();
}

void StartConditionsPanel::updateEnabled()
{
    const int iMode = m_pMode->currentData().toInt();
    // Trigger fields are usable only while idle and in trigger mode; outside a run the start time
    // is likewise tied to its own mode.
    const bool fTrigger = m_fIdle && iMode == START_ON_TRIGGER;
    m_pMode->setEnabled(m_fIdle);
    m_pStartAt->setEnabled(m_fIdle && iMode == START_AT_TIME);
    for (QWidget *p : std::initializer_list<QWidget *> {
             m_pTriggerChannel, m_pEdge, m_pLevel, m_pHysteresis, m_pPreTrigger, m_pPreTriggerMax })
        p->setEnabled(fTrigger);
    m_pRepeat->setEnabled(m_fIdle);
    m_pAlarms->setEnabled(m_fIdle);
    m_pStopAfterAlarm->setEnabled(m_fIdle);
    m_pStopAfterAlarmTime->setEnabled(m_fIdle && m_pStopAfterAlarm->isChecked());
}

bool StartConditionsPanel::conditions(RUN_CONDITIONS *pConditions, QString *pstrError) const
{
    RUN_CONDITIONS c;
    // Every field is read whatever the mode, but the pre-trigger is zeroed outside trigger mode,
    // so the memory check below can only fail for a trigger start. For example, 1.5 s becomes 1500
    // ms.
    c.start.iMode = m_pMode->currentData().toInt();
    c.start.dtStart = m_pStartAt->dateTime();
    c.start.iChannel = m_pTriggerChannel->currentData().toInt();
    c.start.edge = CrossingEdge(m_pEdge->currentData().toInt());
    c.start.dbLevel = m_pLevel->value();
    c.start.dbHysteresis = m_pHysteresis->value();
    c.start.llPreTriggerMs
        = c.start.iMode == START_ON_TRIGGER ? qRound64(m_pPreTrigger->value() * 1000.0) : 0;
    c.iRepeat = m_pRepeat->value();
    // An empty channel combo would give currentData() an invalid value, which reads as channel 0,
    // so trigger mode is refused here.
    if (c.start.iMode == START_ON_TRIGGER && m_pTriggerChannel->count() == 0) {
        *pstrError = tr("No recorded channel can trigger the run.");
        return false;
    }
    // m_llPreMaxMs starts at 0, so any non-zero pre-trigger is refused until setPreTriggerMax has
    // been called.
    if (c.start.llPreTriggerMs > m_llPreMaxMs) {
        *pstrError = tr("The pre-trigger is longer than the %1 s that fit in memory at this rate.")
                         .arg(double(m_llPreMaxMs) / 1000.0, 0, 'f', 3);
        return false;
    }
    // The time is compared with the clock at the moment of this call.
    if (c.start.iMode == START_AT_TIME && c.start.dtStart <= QDateTime::currentDateTime()) {
        *pstrError = tr("The start time has passed.");
        return false;
    }
    // Pieces between commas are trimmed before parsing, and empty pieces are skipped.
    // parseAlarmText reports failure by returning a non-empty reason.
    for (const QString &strPart : m_pAlarms->text().split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        ALARM_LIMIT alarm;
        const QString strWhy = parseAlarmText(strPart.trimmed(), &alarm);
        if (!strWhy.isEmpty()) {
            *pstrError = tr("Alarm %1: %2").arg(strPart.trimmed(), strWhy);
            return false;
        }
        // An alarm may only watch a channel listed in the trigger combo. The check compares
        // 0-based indices, and the message shows the channel 1-based.
        bool fRecorded = false;
        for (int i = 0; i < m_pTriggerChannel->count(); ++i)
            fRecorded = fRecorded || m_pTriggerChannel->itemData(i).toInt() == alarm.iChannel;
        if (!fRecorded) {
            *pstrError
                = tr("Alarm %1: CH %2 is not recorded.").arg(strPart.trimmed()).arg(alarm.iChannel + 1);
            return false;
        }
        c.alarms << alarm;
    }
    // Stopping after the first alarm needs at least one alarm. The time is rounded to
    // milliseconds, so the default of 10 s gives 10000 ms.
    if (m_pStopAfterAlarm->isChecked()) {
        if (c.alarms.isEmpty()) {
            *pstrError = tr("Stop after the first alarm: no alarm is set.");
            return false;
        }
        c.llStopAfterAlarmMs = qMax<qint64>(1, qRound64(m_pStopAfterAlarmTime->value() * 1000.0));
    }
    *pConditions = c;
    return true;
}
