#pragma once

// Start conditions, repeat and alarms of the Capture tab, beside the stop
// conditions: how the next run starts (immediately, at a time, on a trigger
// with its pre-trigger), how often it is repeated, which channel limits
// raise alarms while it runs and whether the first alarm ends the run.

#include "core/pipeline/RunConditions.h"

#include <QWidget>

class QCheckBox;
class QComboBox;
class QDateTimeEdit;
class QDoubleSpinBox;
class QLabel;
class QLineEdit;
class QSpinBox;

class StartConditionsPanel : public QWidget
{
    Q_OBJECT

public:
    explicit StartConditionsPanel(QWidget *parent = nullptr);

    // The channels a trigger or alarm may watch, by their labels (index = channel).
    void setChannels(const QStringList &slLabels, const QList<int> &lstRecorded);
    // The longest pre-trigger the current rate and channels allow.
    void setPreTriggerMax(qint64 llMs);
    // The conditions as set; false with the reason when they cannot be used.
    bool conditions(RUN_CONDITIONS *pConditions, QString *pstrError) const;
    // Whether a run may change them now.
    void setIdle(bool fIdle);

private:
    void updateEnabled();

    QComboBox *m_pMode = nullptr;
    QDateTimeEdit *m_pStartAt = nullptr;
    QComboBox *m_pTriggerChannel = nullptr;
    QComboBox *m_pEdge = nullptr;
    QDoubleSpinBox *m_pLevel = nullptr;
    QDoubleSpinBox *m_pHysteresis = nullptr;
    QDoubleSpinBox *m_pPreTrigger = nullptr;
    QLabel *m_pPreTriggerMax = nullptr;
    QSpinBox *m_pRepeat = nullptr;
    QLineEdit *m_pAlarms = nullptr;
    QCheckBox *m_pStopAfterAlarm = nullptr;
    QDoubleSpinBox *m_pStopAfterAlarmTime = nullptr;
    qint64 m_llPreMaxMs = 0;
    bool m_fIdle = true;
};
