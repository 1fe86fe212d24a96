// Settings and About tabs of the main window.
#include "gui/mainwindow/VexLogger.h"
#include "ui_VexLogger.h"

#include "core/instrument/VexHwCtrl.h"
#include "core/logfile/LogFormat.h"
#include "core/settings/EnvSettings.h"
#include "core/settings/InstrumentSettings.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QPixmap>
#include <QSignalBlocker>

// Normalised as the settings store does: "\" to "/", cleaned, native separators;
// a trailing separator is kept only when the input had one.
static QString normaliseDirectory(const QString &strDir)
{
    QString str = strDir;
    str.replace(QLatin1Char('\\'), QLatin1Char('/'));
    const bool fTrailing = str.endsWith(QLatin1Char('/'));
    str = QDir::cleanPath(str);
    if (fTrailing && !str.endsWith(QLatin1Char('/')))
        str += QLatin1Char('/');
    return QDir::toNativeSeparators(str);
}

static bool isUsableDirectory(const QString &strDir)
{
    const QFileInfo fi(strDir);
    return !strDir.isEmpty() && fi.exists() && fi.isDir() && fi.isWritable();
}

void VexLogger::updateWorkingDirUI(int iParts)
{
    if (iParts & UI_PART_BUILD)
        ui->leWorkingDir->setText(strWorkingDir);
    if (iParts & UI_PART_VALUES) {
        const int iCode = checkWorkingDir(strWorkingDir);
        ui->leWorkingDir->setStyleSheet(
            iCode == 2 || iCode == 3 ? QStringLiteral("color: rgb(255, 0, 0);") : QString());
    }
    if (iParts & UI_PART_ENABLE) {
        setIdleOnly(ui->leWorkingDir);
        setIdleOnly(ui->btnWorkingDir);
    }
}

void VexLogger::updateSettingsOptionsUI(int iParts)
{
    // Setting the range or showing a value must not write a clamped value back
    // into the loaded settings.
    const QSignalBlocker blocker(ui->spMaxWaveViewer);
    if (iParts & UI_PART_BUILD)
        ui->spMaxWaveViewer->setRange(1, 3);
    if ((iParts & UI_PART_VALUES) && pConfig) {
        ui->ckOverwrite->setChecked(pConfig->fOverwrite);
        ui->spMaxWaveViewer->setValue(pConfig->iMaxWaveViewer);
        ui->ckPreventSleep->setChecked(pConfig->fPreventSleep);
    }
    if (iParts & UI_PART_BUILD) {
        // Only these controls change the instrument settings: shown once.
        const InstrumentSettings instruments = InstrumentSettings::read();
        const QSignalBlocker block(ui->teSigrokConnections);
        ui->teSigrokConnections->setPlainText(instruments.connectionsText());
        ui->ckSigrokDemo->setChecked(instruments.fSigrokDemo);
    }
}

void VexLogger::on_leWorkingDir_textChanged(const QString &strCurDir)
{
    // Only shown and checked while typing: every usable parent folder on the
    // way to the intended one would otherwise be stored.
    strWorkingDir = strCurDir;
    updateWorkingDirUI(UI_PART_BUILD | UI_PART_VALUES);
    updateFileListUI(UI_PART_BUILD | UI_PART_VALUES);
    updateCommandButtonsUI(UI_PART_BUILD | UI_PART_VALUES);
}

void VexLogger::on_leWorkingDir_editingFinished()
{
    storeWorkingDir();
}

void VexLogger::storeWorkingDir()
{
    if (!isUsableDirectory(strWorkingDir))
        return;
    writeWorkingDirectory(strWorkingDir);
    // A folder changed to: segments an earlier run left there.
    if (strWorkingDir != strRecoveryOffered)
        offerSegmentRecovery(strWorkingDir);
}

void VexLogger::on_btnWorkingDir_clicked()
{
    const QString strCurrent = ui->leWorkingDir->text();
    const QString strStart = QFileInfo(strCurrent).isDir() ? strCurrent : settingsFolder();
    const QString strChosen = QFileDialog::getExistingDirectory(this, tr("Select Working Directory"),
        strStart, QFileDialog::ShowDirsOnly | QFileDialog::DontResolveSymlinks);
    if (strChosen.isEmpty())
        return;
    strWorkingDir = normaliseDirectory(strChosen);
    updateWorkingDirUI(UI_PART_BUILD | UI_PART_VALUES);
    updateFileListUI(UI_PART_BUILD | UI_PART_VALUES);
    updateCommandButtonsUI(UI_PART_BUILD | UI_PART_VALUES);
    storeWorkingDir();
}

void VexLogger::on_ckOverwrite_clicked()
{
    if (pConfig)
        pConfig->fOverwrite = ui->ckOverwrite->isChecked();
}

void VexLogger::on_spMaxWaveViewer_valueChanged(int iValue)
{
    if (pConfig)
        pConfig->iMaxWaveViewer = iValue;
}

void VexLogger::on_ckPreventSleep_clicked()
{
    if (pConfig)
        pConfig->fPreventSleep = ui->ckPreventSleep->isChecked();
}

// Both take effect at the next start, when the instruments are looked for.
void VexLogger::on_teSigrokConnections_textChanged()
{
    InstrumentSettings settings = InstrumentSettings::read();
    settings.slSigrokConnections
        = InstrumentSettings::splitConnections(ui->teSigrokConnections->toPlainText());
    settings.write();
}

void VexLogger::on_ckSigrokDemo_clicked()
{
    InstrumentSettings settings = InstrumentSettings::read();
    settings.fSigrokDemo = ui->ckSigrokDemo->isChecked();
    settings.write();
}

void VexLogger::fillAboutTab()
{
    ui->lbVersion->setText(QStringLiteral("%1").arg(QStringLiteral(VEX_VERSION)));
    // The program links libsigrok (GPL-3.0-or-later), so it is distributed under the same terms.
    ui->lbCopyright->setWordWrap(true);
    ui->lbCopyright->setText(
        tr("Copyright \u00a9 2026 Norvane.\nFree software under the GNU General Public License, "
           "version 3 or later; it comes with no warranty."));
    ui->lbLogo->setPixmap(QPixmap(QStringLiteral(":/App/res/AP/Logo.png")));

    // Every model the instrument library knows, by series: 55x and 50x.
    QStringList slFirst, slSecond;
    for (int iModel : VexHwCtrl::supportedModels())
        (iModel >= 550 ? slFirst : slSecond) << VexHwCtrl::modelName(iModel);
    const auto seriesLine = [](const char *pszSeries, const QStringList &slNames) {
        return QString::fromLatin1(pszSeries) + QLatin1Char(' ') + tr("Series") + QStringLiteral(" (")
            + slNames.join(QStringLiteral(", ")) + QLatin1Char(')');
    };
    const QStringList slLines = { seriesLine("Pell900", slFirst), seriesLine("Lumo900", slSecond) };
    ui->lbSupportModelList->setWordWrap(true);
    ui->lbSupportModelList->setText(slLines.join(QStringLiteral("\r\n")));
}
