// Capture tab of the main window: placeholder bodies until the tab is built.
#include "VexLogger.h"

#include <QToolButton>

// This and the other update*UI methods take their flags but change nothing, so calls such as the
// one on a tab change have no effect.
void VexLogger::updateUI(int, int) { }
void VexLogger::updateSampleRateUI(int) { }
void VexLogger::updateChannelButtonsUI(int) { }
void VexLogger::updateAdcBitsUI(int) { }
void VexLogger::updateLogOptionsUI(int) { }
void VexLogger::updateCommandButtonsUI(int) { }
void VexLogger::updateStopConditionsUI(int) { }
// Returns 0 whatever path is passed.
int VexLogger::checkWorkingDir(const QString &) const
{
    return 0;
}
// Both limits read as 0 and logBasePath as an empty string.
qint64 VexLogger::timeLimitMs() const
{
    return 0;
}
qint64 VexLogger::sizeLimitBytes() const
{
    return 0;
}
QString VexLogger::logBasePath() const
{
    return QString();
}
// No channel buttons, so loops over them do nothing.
QList<QToolButton *> VexLogger::channelButtons() const
{
    return {};
}
void VexLogger::initChannelButtons() { }
// The Run, Reset, channel, menu, stop-condition, name and logging-dialog slots accept their
// signals and do nothing.
void VexLogger::on_btnRun_clicked() { }
void VexLogger::on_btnReset_clicked() { }
void VexLogger::on_btnAnalogChclicked() { }
void VexLogger::on_btnAnalogChRclicked(int) { }
void VexLogger::on_btnAnalogSampleRatetriggered(QAction *) { }
void VexLogger::on_btnADCBitsMenutriggered(QAction *) { }
void VexLogger::on_AnalogChSettingChanged(CtrlPanelParam *, int) { }
void VexLogger::on_ckTime_clicked() { }
void VexLogger::on_ckStorage_clicked() { }
void VexLogger::on_spTime_valueChanged(int) { }
void VexLogger::on_spStorage_valueChanged(double) { }
void VexLogger::on_cbTimeUnit_currentIndexChanged(int) { }
void VexLogger::on_cbStorageUnit_currentIndexChanged(int) { }
void VexLogger::on_leRecName_textChanged(const QString &) { }
void VexLogger::on_LoggingWaitDlgCancel() { }
void VexLogger::on_LoggingWaitDlgStop() { }
