#pragma once

#include <QDialog>
#include <QParallelAnimationGroup>

struct CONFIG_LOG;
class QFrame;
class QScrollArea;
class QToolButton;

namespace Ui {
class FileSaveAsDlg;
}

// Modal dialog shown before a conversion: names the log file and the target
// format, lets the user change the output file and, for text exports, the
// options. It edits the caller's output path and export fields in place.
class FileSaveAsDlg : public QDialog
{
    Q_OBJECT

public:
    FileSaveAsDlg(const QString &strInputPath, QString *pOutputPath, CONFIG_LOG *pConfig, QWidget *parent = nullptr);
    ~FileSaveAsDlg() override;

public slots:
    void on_UpdateUIValue(int iFrameIndex);
    void on_UpdateUIValue();

private slots:
    void on_cbOutputFilename_currentTextChanged(QString strFilename);
    void on_btnOutputFilename_clicked();
    void on_ckIncludeTimestamp_clicked();
    void on_ckIncludeHeader_clicked();
    void on_ckIncludeUnit_clicked();
    void on_cbTime_currentIndexChanged(int iIndex);
    void on_cbVoltage_currentIndexChanged(int iIndex);
    void on_btnSave_clicked();
    void on_btnCancel_clicked();

private:
    void fillValues();
    void setupSection(QParallelAnimationGroup &group, QFrame *frame, QToolButton *button, QScrollArea *area);
    void updateEnabling();

    Ui::FileSaveAsDlg *ui;
    QString strInputPath;
    QParallelAnimationGroup agFileInfo;
    QParallelAnimationGroup agFileOutput;
    QParallelAnimationGroup agFileOption;
    QString *pOutputPath;
    CONFIG_LOG *pConfig;
};
