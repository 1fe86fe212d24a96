// Files tab of the main window: the list of log files and the Save As,
// Export and Delete actions.
#include "gui/mainwindow/VexLogger.h"
#include "ui_VexLogger.h"

#include "core/export/WaveformFile.h"
#include "core/logfile/LogFormat.h"
#include "core/logfile/LogRecovery.h"
#include "core/logfile/VexFileHandler.h"
#include "core/params/ValueFormat.h"
#include "core/platform/DiskIo.h"
#include "core/settings/EnvSettings.h"
#include "gui/dialogs/ZtMessageBox.h"
#include "gui/files/FileSaveAsDlg.h"
#include "gui/files/FileTableModel.h"
#include "gui/files/FileTableView.h"
#include "gui/files/ZtSaveLoadWaitDlg.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QMenu>
#include <QShortcut>
#include <QtConcurrent>

#include <memory>

namespace {
// Action codes carried in the data of the Files tab's menu actions.
enum : int
{
    FILE_ACTION_OPEN = 4096,
    FILE_ACTION_SAVE_VWF = 4113,
    FILE_ACTION_SAVE_LAST = 4116,
    FILE_ACTION_EXPORT_TXT = 8209,
    FILE_ACTION_EXPORT_CSV = 8210,
};

// The waveform file gets the samples without their last bytes.
const qint64 WAVEFORM_TAIL_BYTES = 184;

int fileTypeForAction(int iCode, bool fExport)
{
    if (fExport)
        return iCode == FILE_ACTION_EXPORT_TXT ? 5 : iCode == FILE_ACTION_EXPORT_CSV ? 6 : 0;
    return (iCode >= FILE_ACTION_SAVE_VWF && iCode <= FILE_ACTION_SAVE_LAST)
        ? iCode - FILE_ACTION_SAVE_VWF + 1
        : 0;
}
} // namespace

void VexLogger::updateFileListUI(int iParts)
{
    if (iParts & UI_PART_BUILD) {
        if (!pFileView) {
            pFileView = new FileTableView(this);
            connect(pFileView, &FileTableView::sig_ContextMenuOpen_triggered, this,
                &VexLogger::on_btnOpen_clicked);
            connect(pFileView, &FileTableView::sig_ContextMenuSaveAs_triggered, this,
                &VexLogger::on_btnSaveAsMenutriggered);
            connect(pFileView, &FileTableView::sig_ContextMenuExport_triggered, this,
                &VexLogger::on_btnExportMenutriggered);
            connect(pFileView, &FileTableView::sig_CurrentSelectionChanged, this,
                &VexLogger::on_tvFileListCurrentSelectionChanged);
            connect(pFileView, &FileTableView::sig_CurrentSelectionDoubleClick, this,
                &VexLogger::on_tvFileListCurrentSelectionDoubleClick);
            connect(pFileView, &FileTableView::sig_DeleteRequested, this, &VexLogger::on_btnDelete_clicked);
            ui->vlFileList->addWidget(pFileView);
            // Ctrl+E anywhere on the tab opens the Export menu of the selected log.
            auto *pExportKey = new QShortcut(QKeySequence(tr("Ctrl+E")), ui->tabPageFile);
            pExportKey->setContext(Qt::WidgetWithChildrenShortcut);
            connect(pExportKey, &QShortcut::activated, this, [this] {
                if (ui->btnExport->isEnabled())
                    ui->btnExport->showMenu();
            });
        }
        if (!pFileModel)
            pFileModel = new FileTableModel(this);
    }
    if (!pFileView || !pFileModel)
        return;
    if (iParts & UI_PART_VALUES) {
        pFileModel->setNameSuffix(mapFileExtension.value(0));
        pFileModel->setRootPath(strWorkingDir);
        if (pFileView->model() != pFileModel) {
            pFileView->setModel(pFileModel);
            pFileView->sortByColumn(FileTableModel::COL_NAME, Qt::DescendingOrder);
        }
    }
    if (iParts & (UI_PART_VALUES | UI_PART_ENABLE)) {
        // Sizes of logs that grew since the last look.
        pFileModel->refresh();
        pFileView->clearSelection();
        pFileView->setCurrentIndex(QModelIndex());
    }
}

void VexLogger::updateFileCommandButtonsUI(int iParts)
{
    if (iParts & UI_PART_BUILD) {
        if (!pSaveAsMenu) {
            pSaveAsMenu = new QMenu(ui->btnSaveAs);
            ui->btnSaveAs->setMenu(pSaveAsMenu);
            connect(pSaveAsMenu, &QMenu::triggered, this, &VexLogger::on_btnSaveAsMenutriggered);
        }
        if (!pExportMenu) {
            pExportMenu = new QMenu(ui->btnExport);
            ui->btnExport->setMenu(pExportMenu);
            connect(pExportMenu, &QMenu::triggered, this, &VexLogger::on_btnExportMenutriggered);
        }
        pSaveAsMenu->clear();
        pSaveAsMenu->addAction(tr("VEX Files (*.VWF)"))->setData(FILE_ACTION_SAVE_VWF);
        pExportMenu->clear();
        pExportMenu->addAction(tr("Text Files (.txt)"))->setData(FILE_ACTION_EXPORT_TXT);
        pExportMenu->addAction(tr("Comma Separated Values Files (*.csv)"))->setData(FILE_ACTION_EXPORT_CSV);
    }
    if ((iParts & UI_PART_ENABLE) && ui->tabWidget->currentIndex() == TAB_FILES) {
        const bool fSelected = pFileView && pFileView->currentIndex().isValid();
        ui->btnSaveAs->setEnabled(fSelected);
        ui->btnExport->setEnabled(fSelected);
        ui->btnDelete->setEnabled(fSelected);
    }
}

void VexLogger::on_btnOpen_clicked()
{
    if (!pFileView)
        return;
    if (pFileView->currentIndex().isValid()) {
        openLogInViewer(pFileView->currentSelectedFile());
        return;
    }
    const QString strExt = mapFileExtension.value(0);
    const QString strPath = QFileDialog::getOpenFileName(this, tr("Open") + " " + strExt + " " + tr("File"),
        documentFolder(), tr("Logger Files (*%1)").arg(strExt));
    if (!strPath.isEmpty())
        openLogInViewer(strPath);
}

void VexLogger::on_btnSaveAsMenutriggered(QAction *pAction)
{
    if (pAction)
        runFileConversion(pAction->data().toInt(), false);
}

void VexLogger::on_btnExportMenutriggered(QAction *pAction)
{
    if (pAction)
        runFileConversion(pAction->data().toInt(), true);
}

void VexLogger::runFileConversion(int iActionCode, bool fExport)
{
    if (!pFileView)
        return;

    // Local records: they must outlive the conversion task, which the progress
    // dialog below guarantees.
    auto pLocalConfig = std::make_unique<CONFIG_LOG>();
    fillConfigFromLibrary(pLocalConfig.get());
    HEADER_LOG header;
    WAVE_DATA wave;

    const QString strInput = pFileView->currentSelectedFile();
    LOG_SALVAGE salvage;
    const int iLoad = pFileHandler->loadLogFile(strInput, header, *pLocalConfig, wave, &salvage);
    if (iLoad != LOG_LOAD_OK) {
        ZtMessageBox box(tr("Load File Error"),
            tr("Error Code") + tr(": %1").arg(iLoad) + QLatin1Char('\n')
                + tr("%1: %2").arg(QDir::toNativeSeparators(strInput), VexFileHandler::loadResultText(iLoad)),
            ZT_ICON_WARNING, tr("OK"), QString(), this);
        box.exec();
        return;
    }
    if (salvage.isCut()) {
        ZtMessageBox box(tr("Log File Cut Short"),
            tr("%1 is %2.")
                    .arg(QDir::toNativeSeparators(strInput), VexFileHandler::salvageText(salvage, wave))
                + QLatin1Char(' ') + tr("Do you want to convert the samples it holds?"),
            ZT_ICON_QUESTION, tr("Yes"), tr("No"), this);
        if (box.exec() != QDialog::Accepted) {
            wave.releaseBuffers();
            return;
        }
    }

    if (!fExport && !wave.listDataLen.isEmpty())
        wave.listDataLen[0] = qMax<qint64>(0, wave.listDataLen[0] - WAVEFORM_TAIL_BYTES);

    const int iType = fileTypeForAction(iActionCode, fExport);
    QString strOutput = PathChangeSuffix(strInput, mapFileExtension.value(iType));
    pLocalConfig->strLogReserved.clear();
    pLocalConfig->ResetExportOptions();
    pLocalConfig->iFileType = iType;

    FileSaveAsDlg dlgSaveAs(strInput, &strOutput, pLocalConfig.get(), this);
    const bool fAccepted = dlgSaveAs.exec() == QDialog::Accepted;
    // Writing over the log being converted would destroy it.
    auto showFailure = [&](const QString &strReason) {
        ZtMessageBox box(fExport ? tr("Export Error") : tr("Save As Error"),
            tr("Unable to write %1: %2").arg(strOutput, strReason) + ".", ZT_ICON_WARNING, tr("OK"),
            QString(), this);
        box.exec();
    };
    // By identity: a hard or symbolic link is the log under another name.
    const bool fOverInput = fAccepted && DiskIo::isSameFile(strOutput, strInput);
    if (fOverInput)
        showFailure(tr("it is the log file being converted"));
    if (fAccepted && !fOverInput) {
        const QFileInfo infoBefore(strOutput);
        const bool fExisted = infoBefore.exists();
        const qint64 llSizeBefore = infoBefore.size();
        const QDateTime timeBefore = infoBefore.lastModified();
        FILE_SAVE_PROGRESS progress { fExport ? 1 : 0, 0, 0.0 };
        FILE_CANCEL_FLAG fCancel { false };
        ZtSaveLoadWaitDlg dlgWait(strOutput, true, &progress, &fCancel, nullptr);
        QFutureWatcher<QString> watcher;
        connect(&watcher, &QFutureWatcherBase::finished, &dlgWait, &ZtSaveLoadWaitDlg::onTaskFinished);

        // Each task answers an empty text on success, else the reason it failed.
        if (!fExport && iType == 1) {
            const HEADER_VWF headerVwf(header);
            const CONFIG_VWF configVwf(*pLocalConfig);
            watcher.setFuture(QtConcurrent::run([strOutput, headerVwf, configVwf, wave]() {
                VexFileHandler handler;
                return handler.saveWaveformFile(strOutput, headerVwf, configVwf, wave)
                    ? QString()
                    : VexLogger::tr("the waveform file could not be written");
            }));
        } else if (fExport && iType != 0) {
            CONFIG_LOG *pCfg = pLocalConfig.get();
            WAVE_DATA *pWave = &wave;
            watcher.setFuture(QtConcurrent::run([=, &progress, &fCancel]() {
                VexFileHandler handler;
                const int iResult = iType == 5
                    ? handler.exportTxt(strOutput, pCfg, pWave, &progress, &fCancel)
                    : handler.exportCsv(strOutput, pCfg, pWave, &progress, &fCancel);
                return VexFileHandler::exportResultText(iResult);
            }));
        } else {
            watcher.setFuture(QtConcurrent::run([]() { return QString(); }));
        }
        dlgWait.exec();

        if (fCancel.load()) {
            QFile::remove(strOutput);
        } else if (!watcher.result().isEmpty()) {
            // A partial or empty output would only take space (on a full
            // disk, all that is left); a file the conversion never opened stays.
            const QFileInfo after(strOutput);
            const bool fWritten = after.isFile()
                && (!fExisted || after.size() != llSizeBefore || after.lastModified() != timeBefore);
            if (fWritten && QFile::remove(strOutput))
                showFailure(watcher.result() + tr("; the incomplete file was removed"));
            else
                showFailure(watcher.result());
        } else {
            announceFile(fExport ? tr("Exported:") : tr("Saved:"), strOutput);
        }
    }
    wave.releaseBuffers();
}

void VexLogger::on_btnDelete_clicked()
{
    if (!pFileView || !pFileModel || !pFileView->currentIndex().isValid())
        return;
    const QString strPath = pFileView->currentSelectedFile();
    // A stacked run's segment goes as a whole: one instrument's file alone
    // would leave the others without their partner.
    QStringList slFiles = pFileModel->runFiles(pFileModel->indexOfPath(strPath));
    if (slFiles.isEmpty())
        slFiles << strPath;
    for (QString &strFile : slFiles)
        strFile = QDir::toNativeSeparators(strFile);

    const QString strQuestion = slFiles.size() == 1
        ? tr("Are you sure you want to permanently delete %1?").arg(slFiles.first())
        : tr("Are you sure you want to permanently delete the %1 files of this stacked run?\n\n%2")
              .arg(slFiles.size())
              .arg(slFiles.join(QLatin1Char('\n')));
    ZtMessageBox box(tr("Delete Log File"), strQuestion, ZT_ICON_WARNING, tr("Yes"), tr("No"), this);
    if (box.exec() != QDialog::Accepted)
        return;
    QStringList slFailed;
    for (const QString &strFile : qAsConst(slFiles)) {
        if (!QFile::remove(strFile))
            slFailed << strFile;
    }
    pFileModel->refresh();
    if (!slFailed.isEmpty()) {
        ZtMessageBox failed(tr("Delete Log File"),
            tr("Unable to delete %1.").arg(slFailed.join(QStringLiteral(", "))), ZT_ICON_WARNING, tr("OK"),
            QString(), this);
        failed.exec();
    }
}

void VexLogger::on_tvFileListCurrentSelectionChanged()
{
    updateFileCommandButtonsUI(UI_PART_ENABLE);
}

void VexLogger::on_tvFileListCurrentSelectionDoubleClick(QString strSelectedFile)
{
    if (!strSelectedFile.isEmpty())
        openLogInViewer(strSelectedFile);
}

// Segments a logger left behind (killed, crashed, power lost) that no running
// logger holds: offer to turn them into logs.
void VexLogger::offerSegmentRecovery(const QString &strDir)
{
    strRecoveryOffered = strDir;
    const QStringList slSegments = LogRecovery::findAbandonedSegments(strDir);
    if (slSegments.isEmpty())
        return;
    QStringList slNames;
    for (const QString &strPath : slSegments)
        slNames << QFileInfo(strPath).fileName();
    ZtMessageBox ask(tr("Unfinished Log Files"),
        tr("%n unfinished log file(s) of a logging run that did not end normally were found in %1:", nullptr,
            slSegments.size())
                .arg(QDir::toNativeSeparators(strDir))
            + QLatin1Char('\n') + slNames.join(QLatin1Char('\n')) + QLatin1Char('\n')
            + tr("Do you want to recover them as .LOG files?"),
        ZT_ICON_QUESTION, tr("Yes"), tr("No"), this);
    if (ask.exec() != QDialog::Accepted)
        return;
    QStringList slReport;
    for (const QString &strPath : slSegments) {
        const LogRecovery::RESULT r = LogRecovery::recoverSegment(strPath);
        slReport << (r.fOk ? tr("%1: %2 samples per channel, %3 s")
                                 .arg(QFileInfo(r.strLogPath).fileName())
                                 .arg(r.iSamples)
                                 .arg(r.dbSeconds, 0, 'f', 1)
                           : r.strError);
    }
    ZtMessageBox done(tr("Unfinished Log Files"), slReport.join(QLatin1Char('\n')), ZT_ICON_INFORMATION,
        tr("OK"), QString(), this);
    done.exec();
}
