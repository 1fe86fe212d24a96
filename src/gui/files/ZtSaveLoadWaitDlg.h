#pragma once

#include <QDialog>
#include <QTimer>

#include "core/logfile/FileSaveProgress.h"

namespace Ui {
class ZtSaveLoadWaitDlg;
}

// Small modal dialog shown while a conversion task runs. It only reads the
// progress record and raises the cancel flag; the caller closes it when the
// task has ended.
class ZtSaveLoadWaitDlg : public QDialog
{
    Q_OBJECT

public:
    ZtSaveLoadWaitDlg(const QString &strFileName, bool fSaving, FILE_SAVE_PROGRESS *pProgress,
        FILE_CANCEL_FLAG *pCancel, QWidget *parent = nullptr);
    ~ZtSaveLoadWaitDlg() override;

public slots:
    // Connect the task watcher's finished() here. Until it is called, Escape,
    // the close button and close() are refused, since the running task uses
    // the caller's records.
    void onTaskFinished();
    void done(int r) override;

protected:
    void closeEvent(QCloseEvent *event) override;

private slots:
    void onTimer();
    void on_bnCancel_clicked();

private:
    Ui::ZtSaveLoadWaitDlg *ui;
    FILE_SAVE_PROGRESS *pProgress;
    FILE_CANCEL_FLAG *pCancel;
    QTimer timer;
    bool m_fTaskFinished = false;
};
