#include "gui/files/FileSaveAsDlg.h"
#include "ui_FileSaveAsDlg.h"

#include "core/logfile/LogFormat.h"
#include "core/params/ValueFormat.h"

#include <QFileDialog>
#include <QPropertyAnimation>

namespace {
const int ANIMATION_MS = 200;
}

FileSaveAsDlg::FileSaveAsDlg(
    const QString &strInputPath, QString *pOutputPath, CONFIG_LOG *pConfig, QWidget *parent)
    : QDialog(parent)
    , ui(new Ui::FileSaveAsDlg)
    , strInputPath(strInputPath)
    , pOutputPath(pOutputPath)
    , pConfig(pConfig)
{
    ui->setupUi(this);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    fillValues();
    setupSection(agFileInfo, ui->fmFileSaveAsInfo, ui->btnFileInfoCollapse, ui->saFileInfo);
    setupSection(agFileOutput, ui->fmFileSaveAsOutput, ui->btnFileOutputCollapse, ui->saFileOutput);
    setupSection(agFileOption, ui->fmFileSaveAsOption, ui->btnFileOptionCollapse, ui->saFileOption);
    ui->lbTime->hide();
    ui->cbTime->hide();
}

FileSaveAsDlg::~FileSaveAsDlg()
{
    delete ui;
}

void FileSaveAsDlg::fillValues()
{
    ui->lbFileName->setText(PathNormalize(strInputPath));

    QString strFormat;
    switch (pConfig->iFileType) {
    case 1:
        strFormat = tr("VEX Files (*.VWF)");
        break;
    case 2:
        strFormat = tr("Lumo Files (*.LWF)");
        break;
    case 3:
        strFormat = tr("Data Generator Files (*GWF)");
        break;
    case 4:
        strFormat = tr("Roamdata Files (*.RWF)");
        break;
    case 5:
        strFormat = tr("Text Files (.txt)");
        break;
    case 6:
        strFormat = tr("Comma Separated Values Files (*.csv)");
        break;
    default:
        break;
    }
    ui->lbFileFormat->setText(strFormat);

    // Filled before the slots by name can fire on it, so the path is kept.
    const QSignalBlocker blockCombo(ui->cbOutputFilename);
    ui->cbOutputFilename->setCurrentText(*pOutputPath);

    if (pConfig->iFileType >= 1 && pConfig->iFileType <= 4) {
        ui->fmFileSaveAsOption->hide();
        setWindowTitle(tr("Save As"));
    } else {
        setWindowTitle(tr("Export"));
    }

    const QSignalBlocker blockTime(ui->cbTime);
    const QSignalBlocker blockVoltage(ui->cbVoltage);
    ui->cbTime->addItem(tr("Time elapsed from start"), 0);
    ui->cbTime->addItem(tr("ISO8601 timestamps"), 1);
    ui->cbVoltage->addItem(QStringLiteral("%1V").arg(QChar(0x03BC)), 0);
    ui->cbVoltage->addItem(QStringLiteral("mV"), 1);
    ui->cbVoltage->addItem(QStringLiteral("V"), 2);
    ui->cbTime->setCurrentIndex(0);
    ui->cbVoltage->setCurrentIndex(0);
    ui->ckIncludeTimestamp->setChecked(pConfig->fIncludeTimestamp);
    ui->ckIncludeHeader->setChecked(pConfig->fIncludeHeader);
    ui->ckIncludeUnit->setChecked(pConfig->fIncludeUnit);
    updateEnabling();
}

void FileSaveAsDlg::setupSection(
    QParallelAnimationGroup &group, QFrame *frame, QToolButton *button, QScrollArea *area)
{
    button->setChecked(true);
    button->setArrowType(Qt::DownArrow);

    const int iContent = area->widget()->layout()->sizeHint().height();
    const int iClosed = frame->sizeHint().height() - iContent;

    auto addAnimation = [&](QObject *target, const char *property, int from, int to) {
        auto *anim = new QPropertyAnimation(target, property, &group);
        anim->setDuration(ANIMATION_MS);
        anim->setStartValue(from);
        anim->setEndValue(to);
        group.addAnimation(anim);
    };
    addAnimation(frame, "minimumHeight", iClosed, iClosed + iContent);
    addAnimation(frame, "maximumHeight", iClosed, iClosed + iContent);
    addAnimation(area, "maximumHeight", 0, iContent);

    connect(button, &QToolButton::clicked, this, [button, &group](bool fChecked) {
        button->setArrowType(fChecked ? Qt::DownArrow : Qt::RightArrow);
        // Reversing a running group slides back from where it is.
        group.setDirection(fChecked ? QAbstractAnimation::Forward : QAbstractAnimation::Backward);
        if (group.state() != QAbstractAnimation::Running)
            group.start();
    });
}

void FileSaveAsDlg::updateEnabling()
{
    ui->cbTime->setEnabled(pConfig->fIncludeTimestamp);
    ui->cbVoltage->setEnabled(pConfig->fIncludeUnit);
}

void FileSaveAsDlg::on_UpdateUIValue(int iFrameIndex)
{
    if (iFrameIndex & 2) {
        const QSignalBlocker block(ui->cbOutputFilename);
        ui->cbOutputFilename->setCurrentText(*pOutputPath);
    }
    if (iFrameIndex & 4)
        updateEnabling();
}

void FileSaveAsDlg::on_UpdateUIValue()
{
    on_UpdateUIValue(2 | 4);
}

void FileSaveAsDlg::on_cbOutputFilename_currentTextChanged(QString strFilename)
{
    *pOutputPath = strFilename;
}

void FileSaveAsDlg::on_btnOutputFilename_clicked()
{
    const QString strAnswer = PathNormalize(QFileDialog::getSaveFileName(
        this, tr("Select Output Filename"), *pOutputPath, ui->lbFileFormat->text()));
    if (strAnswer.isEmpty())
        return;
    *pOutputPath = strAnswer;
    on_UpdateUIValue(2);
}

void FileSaveAsDlg::on_ckIncludeTimestamp_clicked()
{
    pConfig->fIncludeTimestamp = ui->ckIncludeTimestamp->isChecked();
    updateEnabling();
}

void FileSaveAsDlg::on_ckIncludeHeader_clicked()
{
    pConfig->fIncludeHeader = ui->ckIncludeHeader->isChecked();
}

void FileSaveAsDlg::on_ckIncludeUnit_clicked()
{
    pConfig->fIncludeUnit = ui->ckIncludeUnit->isChecked();
    updateEnabling();
}

void FileSaveAsDlg::on_cbTime_currentIndexChanged(int iIndex)
{
    pConfig->iTimeFormat = ui->cbTime->itemData(iIndex).toInt();
}

void FileSaveAsDlg::on_cbVoltage_currentIndexChanged(int iIndex)
{
    pConfig->iVoltageUnit = ui->cbVoltage->itemData(iIndex).toInt();
}

void FileSaveAsDlg::on_btnSave_clicked()
{
    accept();
}

void FileSaveAsDlg::on_btnCancel_clicked()
{
    reject();
}
