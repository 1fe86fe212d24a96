#pragma once

#include <QWidget>

struct CtrlPanelParam;
class QAction;
class QMenu;
class QTimer;

namespace Ui {
class ChannelSetting;
}

// Frameless popup that edits one analog channel on its own copy of the
// parameters; every change goes out whole with its change mask.
class ChannelSetting : public QWidget
{
    Q_OBJECT

public:
    ChannelSetting(CtrlPanelParam *param, int channel, QWidget *parent = nullptr);
    ~ChannelSetting() override;

    int channel() const { return iChannel; }
    // CH_FEATURE_* bits of the channel on the opened instrument: what it does
    // not let the program set is disabled, with a tool tip saying so.
    void setFeatures(quint32 uFeatures);
    const CtrlPanelParam &ctrlParam() const { return *pCtrlParam; }

signals:
    // pCtrlParam is the popup's own copy, valid only during the call.
    void sig_CtrlParamChanged(CtrlPanelParam *pCtrlParam, int iChangeItem);

public slots:
    void on_ForceClose();
    void on_UpdateCtrlParam(CtrlPanelParam *pCtrlParam);

private slots:
    void on_CloseTimer();
    void onLabelNameChanged();
    void on_enLabelName_editingFinished();
    void on_enLabelName_returnPressed();
    void on_CouplingMenuTriggered(QAction *pAction);
    void on_BWLMenuTriggered(QAction *pAction);
    void on_ProbeMenuTriggered(QAction *pAction);
    void on_ColorMenuTriggered(QAction *pAction);
    void on_VoltDivMenuTriggered(QAction *pAction);
    void on_VoltOfsMenuTriggered(QAction *pAction);
    void on_ckOnOff_clicked();
    void on_bnVDivL_clicked();
    void on_bnVDivS_clicked();
    void on_bnDisplayPos1_clicked();
    void on_bnDisplayPos2_clicked();
    void on_bnDisplayPos3_clicked();
    void on_bnDisplayPos3_2_clicked();
    void on_bnDisplayPos4_clicked();
    void on_bnDisplayPos4_2_clicked();

protected:
    void closeEvent(QCloseEvent *event) override;
    void enterEvent(QEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void BuildMenus();
    void FillScaleMenus();
    void UpdateControls();
    void ApplyFonts();
    void Refresh();
    void EmitChange(int iChangeItem);
    void StoreLabel();
    void SetPane(quint32 uPane);
    int ChannelFlagsMask() const;
    bool IsCurrentProbe() const;
    QString FormatScale(double dbValue) const;
    QString ZeroScale() const;
    bool RunInputDialog(const QString &strTitle, const QString &strLabel, double dbValue, double dbMin,
        double dbMax, double &dbResult);
    void CloseAndDelete();

    Ui::ChannelSetting *ui;
    int iChannel = 0;
    CtrlPanelParam *pCtrlParam = nullptr;
    bool fMouseInside = false;
    bool fDialogOpen = false;
    // A forced close that arrived while an input dialog ran; carried out after it.
    bool fClosePending = false;
    QMenu *pCouplingMenu = nullptr;
    QMenu *pBWLMenu = nullptr;
    QMenu *pProbeMenu = nullptr;
    QMenu *pVoltDivMenu = nullptr;
    QMenu *pVoltOfsMenu = nullptr;
    QTimer *pCloseTimer = nullptr;
};
