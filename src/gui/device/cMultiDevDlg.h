#pragma once

#include "core/instrument/StackCabling.h"
#include "core/instrument/VexHwCtrl.h"

#include <QDialog>
#include <QList>
#include <QModelIndex>
#include <QStringList>

class QTimer;
class QTableWidget;
class MultiDevHwCtrlThread;

namespace Ui {
class cMultiDevDlg;
}

// Lets the user pick one of several instruments, or build a stack of
// instruments whose REF and TRIG cabling is checked live.
class cMultiDevDlg : public QDialog
{
    Q_OBJECT

public:
    static constexpr int MAX_DEVICES = 64;

    cMultiDevDlg(VexHwCtrl *pHwCtrl, int iDeviceCount, const DEV_INFO *pDevices, bool fStackOffered,
        QWidget *parent = nullptr);
    ~cMultiDevDlg() override;

    // Indexes into the device array, in the order the devices are to be opened.
    QList<int> selectedDevices();

    // Starts the cable-status worker; exec() does this before running the dialog.
    void startDetection();

    bool isStackOk() const { return fStackOk; }
    QStringList stackOrder() const { return slStackOrder; }

    // Auto Detect's messages, by error number 1 to 4.
    static QString autoDetectErrorText(int iError);

public slots:
    int exec() override;
    void reject() override;
    void on_CancelButton_clicked();
    void on_okButton_clicked();
    void on_ConnectionModeRaClicked();
    void on_ListViewClicked(QModelIndex index);
    void on_ChkTimer();
    void on_bnAuto_clicked();

protected:
    void changeEvent(QEvent *event) override;

private:
    bool isStackMode() const;
    void enableByMode();
    void updateOkButton();
    void refreshStackRows();
    void saveStackOrder();
    void stopWorker();
    int stackNumberOf(const QString &strSerial) const;
    void drawConnection(bool fDetected, int iFailingLink, StackLinkState eRef, StackLinkState eTrig);

    Ui::cMultiDevDlg *ui;
    VexHwCtrl *pHwCtrl;
    int iDeviceCount = 0;
    int iSelectedCount = 0;
    QStringList slStackOrder;
    QStringList slSerials;
    QStringList slDeviceNames;
    QList<DEV_INFO> lstDevices;
    QStringList slDetection; // serials of the stackable devices; position = stack number
    QTimer *pChkTimer = nullptr;
    MultiDevHwCtrlThread *pWorker = nullptr;
    bool fBlink = false;
    bool fStackOk = false;
};
