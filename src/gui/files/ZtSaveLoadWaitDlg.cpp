/*
 * Wait dialog for a save or load task: a 200 ms timer turns the shared progress record into one
 * percentage across all files, and the cancel button only raises the shared flag. closeEvent and
 * done refuse until onTaskFinished sets m_fTaskFinished, stops the timer and closes.
 */
#include "gui/files/ZtSaveLoadWaitDlg.h"
#include "ui_ZtSaveLoadWaitDlg.h"

#include <QCloseEvent>

ZtSaveLoadWaitDlg::ZtSaveLoadWaitDlg(const QString &strFileName, bool fSaving, FILE_SAVE_PROGRESS *pProgress,
    FILE_CANCEL_FLAG *pCancel, QWidget *parent)
    : QDialog(parent)
    , ui(new Ui::ZtSaveLoadWaitDlg)
    , pProgress(pProgress)
    , pCancel(pCancel)
{
    ui->setupUi(this);
    setWindowFlags(Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint);
    ui->lbFileProc->setText((fSaving ? tr("Saving") : tr("Loading")) + " " + strFileName + " ...");
    connect(&timer, &QTimer::timeout, this, &ZtSaveLoadWaitDlg::onTimer);
    timer.start(200);
    // With no cancel flag the button is hidden, and on_bnCancel_clicked does nothing.
    if (!pCancel)
        ui->bnCancel->hide();
    adjustSize();
}

ZtSaveLoadWaitDlg::~ZtSaveLoadWaitDlg()
{
    delete ui;
}

void ZtSaveLoadWaitDlg::onTaskFinished()
{
    m_fTaskFinished = true;
    timer.stop();
    close();
}

void ZtSaveLoadWaitDlg::done(int r)
{
    if (!m_fTaskFinished)
        return;
    QDialog::done(r);
}

void ZtSaveLoadWaitDlg::closeEvent(QCloseEvent *event)
{
    if (!m_fTaskFinished) {
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

void ZtSaveLoadWaitDlg::onTimer()
{
    if (!pProgress)
        return;
    const int iFileCount = pProgress->iFileCount;
    if (iFileCount == 0) {
        ui->pbProgress->setFormat(QStringLiteral("%p%"));
        ui->pbProgress->setValue(0);
        return;
    }
    const double dbPercent = pProgress->dbPercent;
    const int iFileIndex = pProgress->iFileIndex;
    // Each file is an equal share: with 4 files, index 2 at 50% gives 12.5 + 50 = 62.5, shown as
    // 62.
    const double dbShare = 100.0 / iFileCount;
    const double dbValue = dbPercent / 100.0 * dbShare + iFileIndex * dbShare;
    ui->pbProgress->setFormat(
        QStringLiteral("%1% - %2 / %3").arg(QString::number(dbPercent, 'g')).arg(iFileIndex).arg(iFileCount));
    // Out-of-range values leave the bar as it was.
    ui->pbProgress->setValue(static_cast<int>(dbValue));
}

void ZtSaveLoadWaitDlg::on_bnCancel_clicked()
{
    if (pCancel)
        *pCancel = true;
}
