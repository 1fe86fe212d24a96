/*
 * Lets the user open either one device or an ordered stack of stackable devices from a single
 * backend, linked by REF and TRIG cables. If stacking is offered, a MultiDevHwCtrlThread worker
 * reads each device's stack status record. In stack mode an 800 ms timer passes those records
 * through StackCabling::check and redraws the cabling picture, its blinking indicators and the OK
 * state. Auto Detect builds the order from each device's upstream links, and OK saves the order
 * under a user setting that the next dialog reuses. stopWorker must run before the dialog is gone,
 * because the worker's last round takes the devices out of the stack.
 */
#include "gui/device/cMultiDevDlg.h"
#include "ui_cMultiDevDlg.h"

#include "core/instrument/MultiDevHwCtrlThread.h"
#include "core/instrument/StackCabling.h"
#include "core/settings/EnvSettings.h"
#include "gui/dialogs/ZtMessageBox.h"

#include <QApplication>
#include <QEvent>
#include <QFontMetrics>
#include <QHeaderView>
#include <QPainter>
#include <QTimer>

namespace {
const char *STACK_ORDER_KEY = "Lumo9_Device_Stack_Order";
const int CHECK_INTERVAL_MS = 800;
const char *PIC_CONNECTION = ":/Pic/res/Stack/Connection.png";
const char *PIC_OK = ":/Pic/res/Stack/IndicatorOK.png";
const char *PIC_WRONG = ":/Pic/res/Stack/IndicatorWrong.png";
const char *PIC_NOT_CONNECTED = ":/Pic/res/Stack/IndicatorNC.png";

QTableWidgetItem *readOnlyItem(const QString &strText)
{
    auto *item = new QTableWidgetItem(strText);
    // Without ItemIsUserCheckable the view never toggles the box itself. on_ListViewClicked does
    // that.
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    return item;
}

QTableWidgetItem *checkItem(bool fChecked)
{
    auto *item = readOnlyItem(QString());
    // Toggled by the dialog on a click in the column, not by the view.
    item->setCheckState(fChecked ? Qt::Checked : Qt::Unchecked);
    return item;
}

void setupTable(QTableWidget *table, const QList<int> &lstWidths)
{
    for (int c = 0; c < lstWidths.size(); ++c)
        table->setColumnWidth(c, lstWidths[c]);
    table->horizontalHeader()->setHighlightSections(false);
}

// Everything the list knows of a device, for its row's tool tip.
QString deviceDetails(const DEV_INFO &dev)
{
    QStringList sl;
    // Vendor and model share a line that is left out when both are empty. The serial and channel
    // count are always listed, even when empty or zero.
    if (!dev.strVendor.isEmpty() || !dev.strModel.isEmpty())
        sl << QStringList({ dev.strVendor, dev.strModel }).join(QLatin1Char(' ')).trimmed();
    sl << cMultiDevDlg::tr("Serial: %1").arg(dev.strSerial);
    if (!dev.strConnection.isEmpty())
        sl << cMultiDevDlg::tr("Connection: %1").arg(dev.strConnection);
    sl << cMultiDevDlg::tr("%n analog channel(s)", nullptr, dev.iChannels);
    sl << (dev.fStackable ? cMultiDevDlg::tr("Can be stacked (REF and TRIG cables)")
                          : cMultiDevDlg::tr("Cannot be stacked"));
    return sl.join(QLatin1Char('\n'));
}
} // namespace

cMultiDevDlg::cMultiDevDlg(
    VexHwCtrl *pHwCtrl, int iDeviceCount, const DEV_INFO *pDevices, bool fStackOffered, QWidget *parent)
    : QDialog(parent)
    , ui(new Ui::cMultiDevDlg)
    , pHwCtrl(pHwCtrl)
{
    ui->setupUi(this);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    ui->okButton->setFont(appFont(FONT_MENUBAR_CONTROL_PANEL));
    ui->CancelButton->setFont(appFont(FONT_MENUBAR_CONTROL_PANEL));
    setupTable(ui->m_DevListview, { 24, 150, 170, 70 });
    setupTable(ui->m_DevListview_Stack, { 24, 130, 130, 130 });

    // The count is clamped to 0..MAX_DEVICES, and pDevices must hold at least that many entries.
    // Until the user chooses, iSelectedCount counts every listed device.
    this->iDeviceCount = qBound(0, iDeviceCount, MAX_DEVICES);
    for (int i = 0; i < this->iDeviceCount; ++i)
        lstDevices.append(pDevices[i]);
    iSelectedCount = this->iDeviceCount;

    // pWorker exists exactly when stacking is offered. Every use of it below either checks for
    // null or runs only in stack mode, which also needs fStackOffered.
    if (fStackOffered)
        pWorker = new MultiDevHwCtrlThread(pHwCtrl, this);

    // A stack is made of the stackable devices of one backend: the first one's.
    QString strStackBackend;
    for (const DEV_INFO &dev : qAsConst(lstDevices)) {
        // Only the first stackable device fixes the backend. Stackable devices of any other
        // backend still appear in the single list but get no stack row.
        if (dev.fStackable && strStackBackend.isEmpty())
            strStackBackend = dev.strBackend;
    }
    for (int i = 0; i < lstDevices.size(); ++i) {
        const DEV_INFO &dev = lstDevices.at(i);
        const QString strName = QStringLiteral("%1 #%2").arg(VexHwCtrl::deviceName(dev)).arg(i + 1);
        slDeviceNames.append(strName);
        slSerials.append(dev.strSerial);

        const int iRow = ui->m_DevListview->rowCount();
        ui->m_DevListview->insertRow(iRow);
        ui->m_DevListview->setItem(iRow, 0, checkItem(i == 0));
        ui->m_DevListview->setItem(iRow, 1, readOnlyItem(strName));
        ui->m_DevListview->setItem(
            iRow, 2, readOnlyItem(dev.strConnection.isEmpty() ? dev.strSerial : dev.strConnection));
        ui->m_DevListview->setItem(iRow, 3, readOnlyItem(QString::number(dev.iChannels)));
        const QString strDetails = deviceDetails(dev);
        for (int c = 1; c < 4; ++c)
            ui->m_DevListview->item(iRow, c)->setToolTip(strDetails);

        if (!dev.fStackable || dev.strBackend != strStackBackend)
            continue;
        if (pWorker)
            pWorker->addDevice(i);
        // The position in slDetection is the device's stack number, which stackNumberOf returns
        // and the worker's records are indexed by.
        slDetection.append(dev.strSerial);
        const int iStackRow = ui->m_DevListview_Stack->rowCount();
        ui->m_DevListview_Stack->insertRow(iStackRow);
        ui->m_DevListview_Stack->setItem(iStackRow, 0, checkItem(true));
        ui->m_DevListview_Stack->setItem(iStackRow, 1, readOnlyItem(strName));
        ui->m_DevListview_Stack->setItem(iStackRow, 2, readOnlyItem(dev.strSerial));
        QString strOrder = QStringLiteral("---");
        // At most MAX_DEVICES devices get a place in the initial order. Any further stack rows
        // show "---".
        if (slStackOrder.size() < MAX_DEVICES) {
            slStackOrder.append(dev.strSerial);
            strOrder = QString::number(slStackOrder.size());
        }
        ui->m_DevListview_Stack->setItem(iStackRow, 3, readOnlyItem(strOrder));
    }

    connect(ui->m_DevListview, &QTableWidget::clicked, this, &cMultiDevDlg::on_ListViewClicked);
    connect(ui->m_DevListview_Stack, &QTableWidget::clicked, this, &cMultiDevDlg::on_ListViewClicked);
    connect(ui->raSingle, &QRadioButton::clicked, this, &cMultiDevDlg::on_ConnectionModeRaClicked);
    connect(ui->raStack, &QRadioButton::clicked, this, &cMultiDevDlg::on_ConnectionModeRaClicked);

    // Stack mode needs at least two stackable devices of the chosen backend as well as the offer.
    // Otherwise single mode is forced and the stack button is disabled.
    if (slDetection.size() < 2 || !fStackOffered) {
        ui->raSingle->setChecked(true);
        ui->raStack->setEnabled(false);
    } else {
        QString strSaved;
        readUserEnvSetting(STACK_ORDER_KEY, strSaved, QString());
        const QStringList slSaved = strSaved.isEmpty() ? QStringList() : strSaved.split(',');
        // The saved order replaces the default only if it has the same length and every saved
        // serial is among this session's stackable devices. For example, with the default order
        // B,A and saved "A,B", A,B is used.
        bool fSame = !slSaved.isEmpty() && slSaved.size() == slStackOrder.size();
        for (const QString &strSerial : slSaved)
            fSame = fSame && slStackOrder.contains(strSerial);
        if (fSame) {
            slStackOrder = slSaved;
            refreshStackRows();
        }
        ui->raStack->setChecked(true);
        pChkTimer = new QTimer(this);
        connect(pChkTimer, &QTimer::timeout, this, &cMultiDevDlg::on_ChkTimer);
        // Calling the check once now draws the picture straight away instead of after the first
        // 800 ms tick.
        on_ChkTimer();
        pChkTimer->start(CHECK_INTERVAL_MS);
        pWorker->setPaused(false);
    }
    enableByMode();
    updateOkButton();
    // A fixed size, not only the frame hint that works on one platform: the
    // cabling picture and the tables have no use for more room.
    ensurePolished();
    // The dialog is fixed at whichever is larger in each direction, its laid-out size or its size
    // hint.
    setFixedSize(size().expandedTo(sizeHint()));
}

cMultiDevDlg::~cMultiDevDlg()
{
    stopWorker();
    delete ui;
}

QString cMultiDevDlg::autoDetectErrorText(int iError)
{
    // Codes 1 to 4 and 5 are the ones set by on_bnAuto_clicked. Code 5, a chain that breaks off,
    // falls to the default text.
    switch (iError) {
    case 1:
        return tr("The devices are still initializing");
    case 2:
        return tr("REF and TRIG are connected to different devices");
    case 3:
        return tr("Several devices are connected to the same device");
    case 4:
        return tr("A REF or TRIG connection is missing");
    default:
        return tr("The stack order cannot be followed through the cables");
    }
}

void cMultiDevDlg::startDetection()
{
    // The worker is started at most once. A worker whose run has already finished is not
    // restarted.
    if (pWorker && !pWorker->isRunning() && !pWorker->isRunFinished())
        pWorker->start(QThread::InheritPriority);
}

int cMultiDevDlg::exec()
{
    startDetection();
    return QDialog::exec();
}

void cMultiDevDlg::reject()
{
    // Escape and the close button end up here too: the devices leave the stack first.
    stopWorker();
    QDialog::reject();
}

bool cMultiDevDlg::isStackMode() const
{
    return ui->raStack->isChecked();
}

QList<int> cMultiDevDlg::selectedDevices()
{
    QList<int> lstSelected;
    // In single mode the result holds the first checked row's index, which is at most one entry
    // because the single list acts like a radio group.
    if (!isStackMode()) {
        for (int r = 0; r < ui->m_DevListview->rowCount(); ++r) {
            if (ui->m_DevListview->item(r, 0)->checkState() == Qt::Checked) {
                lstSelected.append(r);
                break;
            }
        }
    } else {
        // In stack mode the result holds device-list indexes in stack order, and serials no longer
        // in the device list are skipped. Both modes also store the count in iSelectedCount, which
        // on_ConnectionModeRaClicked relies on.
        for (const QString &strSerial : qAsConst(slStackOrder)) {
            const int iPos = slSerials.indexOf(strSerial);
            if (iPos >= 0)
                lstSelected.append(iPos);
        }
    }
    iSelectedCount = lstSelected.size();
    return lstSelected;
}

void cMultiDevDlg::enableByMode()
{
    const bool fStack = isStackMode();
    ui->m_DevListview_Stack->setEnabled(fStack);
    ui->lbImageStack->setEnabled(fStack);
    ui->lbStackWarning->setEnabled(fStack);
    ui->m_DevListview->setEnabled(!fStack);
    ui->lbImageSingle->setEnabled(!fStack);
    ui->lbStackConnection->setVisible(fStack);
    ui->bnAuto->setEnabled(fStack);
}

void cMultiDevDlg::updateOkButton()
{
    if (isStackMode())
        ui->okButton->setEnabled(iSelectedCount >= 2 && fStackOk);
    else
        ui->okButton->setEnabled(iSelectedCount >= 1);
}

int cMultiDevDlg::stackNumberOf(const QString &strSerial) const
{
    return slDetection.indexOf(strSerial);
}

void cMultiDevDlg::on_ChkTimer()
{
    if (!isStackMode()) {
        updateOkButton();
        return;
    }
    const int n = slStackOrder.size();
    // The callback gives StackCabling the worker's status record for a stack number. It fails
    // while there is no worker or no record has been read.
    const STACK_CABLING cabling
        = StackCabling::check(slStackOrder, slDetection, [this](int iStackNumber, STACK_STATUS *pRecord) {
              return pWorker && pWorker->readRecord(iStackNumber, pRecord);
          });
    fStackOk = cabling.fOk;
    // The picture shows problems as detected only once at least two devices are in the order.
    drawConnection(cabling.fDetected && n >= 2, cabling.iFailingLink, cabling.eRef, cabling.eTrig);
    updateOkButton();
}

void cMultiDevDlg::drawConnection(bool fDetected, int iFailingLink, StackLinkState eRef, StackLinkState eTrig)
{
    const QPixmap pmConnection(PIC_CONNECTION);
    const QPixmap pmOk(PIC_OK);
    // The canvas is taller than the cabling picture by one indicator height. The picture is drawn
    // half an indicator lower so that the top and bottom indicators fit on the canvas.
    QPixmap canvas(pmConnection.width(), pmConnection.height() + pmOk.height());
    canvas.fill(Qt::transparent);
    QPainter p(&canvas);
    p.setRenderHint(QPainter::Antialiasing);
    p.drawPixmap(0, pmOk.height() / 2, pmConnection);
    p.setFont(QFont(QStringLiteral("Arial"), 12));

    if (fStackOk) {
        p.setPen(QColor(0, 128, 0));
        p.drawText(canvas.rect(), Qt::AlignRight | Qt::AlignBottom, tr("Connection OK"));
        ui->lbStackWarning->hide();
    } else if (fDetected && iFailingLink == STACK_HEAD_LINK) {
        ui->lbStackWarning->setText(StackCabling::headProblemText(eRef, eTrig) + "!");
        ui->lbStackWarning->show();
    } else if (fDetected && iFailingLink > 0) {
        ui->lbStackWarning->setText(StackCabling::linkProblemText(eRef, eTrig) + "!");
        ui->lbStackWarning->show();
    } else {
        p.setPen(QColor(255, 0, 0));
        p.drawText(canvas.rect(), Qt::AlignRight | Qt::AlignBottom, tr("Detecting") + "...");
        ui->lbStackWarning->hide();
    }

    // Serial labels of the two devices the picture stands for.
    QString strFirst, strSecond;
    // When the failing link is the head link, the labels name the last and the first device.
    if (iFailingLink == STACK_HEAD_LINK && fDetected) {
        // The cable that closes the loop runs from the last device back to the head.
        strFirst = slStackOrder.last();
        strSecond = slStackOrder.first();
    } else if (slStackOrder.size() == 2) {
        strFirst = slStackOrder.at(0);
        strSecond = slStackOrder.at(1);
    } else if (iFailingLink > 0) {
        strFirst = slStackOrder.at(iFailingLink - 1);
        strSecond = slStackOrder.at(iFailingLink);
    }
    if (!strFirst.isEmpty()) {
        const QString strA = QStringLiteral("S/N: ") + strFirst;
        const QString strB = QStringLiteral("S/N: ") + strSecond;
        QFont font(QStringLiteral("Arial"), 6);
        font.setBold(true);
        // Shrinks the bold font from 12 pt until both serial labels fit in 145 px. If even 6 pt is
        // too wide, 6 pt is used anyway.
        for (int iSize = 12; iSize >= 6; --iSize) {
            font.setPointSize(iSize);
            const QFontMetrics fm(font);
            if (fm.horizontalAdvance(strA) < 145 && fm.horizontalAdvance(strB) < 145)
                break;
        }
        p.setFont(font);
        p.setPen(Qt::black);
        p.drawText(QRect(11, 138, 145, 20), Qt::AlignCenter, strA);
        p.drawText(QRect(190, 138, 145, 20), Qt::AlignCenter, strB);
    }

    // Wrong and missing links blink, also while the devices are still being
    // detected (nothing is connected yet as far as anyone knows); good ones stay lit.
    const int x = 155 - pmOk.width() / 2;
    const bool fOrderShown = slStackOrder.size() >= 2;
    // A good link is drawn on every call. A wrong or missing link is drawn only on calls where
    // fBlink is false, so it blinks with each 800 ms timer tick.
    auto drawIndicator = [&](StackLinkState eState, int y) {
        if (eState == STACK_LINK_OK)
            p.drawPixmap(x, y, pmOk);
        else if (!fBlink && fOrderShown)
            p.drawPixmap(x, y, QPixmap(eState == STACK_LINK_INCORRECT ? PIC_WRONG : PIC_NOT_CONNECTED));
    };
    drawIndicator(eRef, 10);
    drawIndicator(eTrig, pmConnection.height() - 9);
    p.end();

    ui->lbImageStack->setPixmap(canvas);
    ui->lbImageStack->setFixedHeight(canvas.height());
    // fBlink flips once per drawing, so two ticks make one full blink.
    fBlink = !fBlink;
}

void cMultiDevDlg::refreshStackRows()
{
    QTableWidget *table = ui->m_DevListview_Stack;
    for (int r = 0; r < table->rowCount(); ++r) {
        // Column 2 holds the serial. A row's check and position number are recomputed from
        // slStackOrder, and rows that are not in the order show "---".
        const int iPos = slStackOrder.indexOf(table->item(r, 2)->text());
        table->item(r, 0)->setCheckState(iPos >= 0 ? Qt::Checked : Qt::Unchecked);
        table->item(r, 3)->setText(iPos >= 0 ? QString::number(iPos + 1) : QStringLiteral("---"));
    }
}

void cMultiDevDlg::on_ListViewClicked(QModelIndex index)
{
    if (index.column() != 0)
        return;
    QTableWidget *table = index.model() == ui->m_DevListview->model() ? ui->m_DevListview
        : index.model() == ui->m_DevListview_Stack->model()           ? ui->m_DevListview_Stack
                                                                      : nullptr;
    if (!table)
        return;
    QTableWidgetItem *item = table->item(index.row(), 0);
    if (!item)
        return;
    item->setCheckState(item->checkState() == Qt::Checked ? Qt::Unchecked : Qt::Checked);
    const bool fChecked = item->checkState() == Qt::Checked;

    if (table == ui->m_DevListview) {
        // Checking a row in the single list unchecks all the others, so at most one device is ever
        // chosen there.
        if (fChecked) {
            for (int r = 0; r < table->rowCount(); ++r)
                if (r != index.row())
                    table->item(r, 0)->setCheckState(Qt::Unchecked);
            iSelectedCount = 1;
        } else {
            iSelectedCount = 0;
        }
    } else {
        const QString strSerial = table->item(index.row(), 2)->text();
        if (!fChecked) {
            slStackOrder.removeAll(strSerial);
        } else if (!slStackOrder.contains(strSerial)) {
            slStackOrder.append(strSerial);
            // When the order grows past MAX_DEVICES, the device that was added first is dropped,
            // and refreshStackRows then unchecks its row.
            if (slStackOrder.size() > MAX_DEVICES)
                slStackOrder.removeFirst();
        }
        refreshStackRows();
        iSelectedCount = slStackOrder.size();
    }
    updateOkButton();
}

void cMultiDevDlg::on_ConnectionModeRaClicked()
{
    if (pWorker)
        pWorker->setPaused(!isStackMode());
    // Each mode has its own choice; the count left by the other one must not enable OK.
    selectedDevices();
    enableByMode();
    updateOkButton();
}

void cMultiDevDlg::on_bnAuto_clicked()
{
    // A Ctrl-click accepts the current order at once. It skips Auto Detect and the cabling check
    // that gates the OK button.
    if (QApplication::keyboardModifiers() & Qt::ControlModifier) {
        if (slStackOrder.size() >= 2)
            saveStackOrder();
        stopWorker();
        accept();
        return;
    }
    if (!pWorker)
        return;
    // The timer is stopped so that no cabling check or redraw runs while the devices are read and
    // while the message box runs its own event loop.
    if (pChkTimer)
        pChkTimer->stop();
    // Reading the devices can take a moment: the last cable warning would
    // otherwise stay up as if it were Auto Detect's answer.
    ui->lbStackWarning->hide();
    ui->lbStackWarning->clear();
    repaint();

    // Upstream stack number of every device in the order; -1 is the head.
    struct Considered
    {
        QString strSerial;
        int iStackNumber;
        int iUpstream;
    };
    QList<Considered> lstConsidered;
    int iError = 0;
    // Devices are examined in device-list order, and only those in the current stack order are
    // included.
    for (const QString &strSerial : qAsConst(slSerials)) {
        if (!slStackOrder.contains(strSerial))
            continue;
        const int iStack = stackNumberOf(strSerial);
        STACK_STATUS status;
        // A record that cannot be read, or one not yet marked as detected, ends detection with
        // code 1.
        if (!pWorker->readRecord(iStack, &status) || status.uDetected == 0u) {
            iError = 1;
            break;
        }
        const quint32 uRef = status.uRefIn;
        const quint32 uTrig = status.uTrigIn;
        int iUp = -1;
        // A device needs both REF and TRIG inputs or neither. Neither marks the head, which keeps
        // upstream -1.
        if ((uRef == 0u) != (uTrig == 0u)) {
            iError = 4;
            break;
        }
        if (uRef != 0u) {
            // The upstream stack number is the REF input minus its marker. TRIG minus its marker
            // must give the same number, or the cables lead to different devices (code 2).
            iUp = int(uRef - STACK_REF_MARKER);
            if (uRef - STACK_REF_MARKER != uTrig - STACK_TRIG_MARKER) {
                iError = 2;
                break;
            }
        }
        // Two devices naming the same upstream give code 3. This also covers two heads, since both
        // have upstream -1.
        for (const Considered &c : qAsConst(lstConsidered))
            if (c.iUpstream == iUp)
                iError = 3;
        if (iError)
            break;
        lstConsidered.append({ strSerial, iStack, iUp });
    }

    // Follow the chain from the head; a chain that breaks off is reported too.
    QStringList slChain;
    if (!iError) {
        int iCurrent = -1;
        // Starting at the head (-1), each step takes the device whose upstream is the current
        // stack number, once per device. For example, A (stack 0, head), B (stack 1, upstream 0)
        // and C (stack 2, upstream 1) give A,B,C. A step that finds no device gives code 5.
        for (int i = 0; i < lstConsidered.size(); ++i) {
            const auto it = std::find_if(lstConsidered.cbegin(), lstConsidered.cend(),
                [iCurrent](const Considered &c) { return c.iUpstream == iCurrent; });
            if (it == lstConsidered.cend()) {
                iError = 5;
                break;
            }
            slChain.append(it->strSerial);
            iCurrent = it->iStackNumber;
        }
    }

    if (iError) {
        ZtMessageBox box(
            tr("Error"), autoDetectErrorText(iError), ZT_ICON_WARNING, tr("OK"), QString(), this);
        box.exec();
    } else {
        // A successful detection only replaces the order. fStackOk, which OK depends on, is
        // updated by the next timer check.
        slStackOrder = slChain;
        refreshStackRows();
        iSelectedCount = slStackOrder.size();
        updateOkButton();
    }
    if (pChkTimer)
        pChkTimer->start(CHECK_INTERVAL_MS);
}

void cMultiDevDlg::on_okButton_clicked()
{
    // The order is saved whenever it holds at least two devices, in either mode.
    if (slStackOrder.size() >= 2)
        saveStackOrder();
    stopWorker();
    accept();
}

void cMultiDevDlg::on_CancelButton_clicked()
{
    iSelectedCount = 0;
    stopWorker();
    // reject calls stopWorker again, which does nothing now because both pointers were cleared.
    reject();
}

void cMultiDevDlg::saveStackOrder()
{
    writeUserEnvSetting(STACK_ORDER_KEY, slStackOrder.join(','));
}

void cMultiDevDlg::stopWorker()
{
    // Stopping the timer first prevents a check from reading records from a worker that is being
    // torn down.
    if (pChkTimer) {
        pChkTimer->stop();
        delete pChkTimer;
        pChkTimer = nullptr;
    }
    if (!pWorker)
        return;
    pWorker->requestStop();
    if (pWorker->isRunning()) {
        // The final round takes the devices out of the stack; wait for it.
        while (!pWorker->wait(100)) { }
    }
    delete pWorker;
    pWorker = nullptr;
}

void cMultiDevDlg::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::LanguageChange)
        ui->retranslateUi(this);
    QDialog::changeEvent(event);
}
