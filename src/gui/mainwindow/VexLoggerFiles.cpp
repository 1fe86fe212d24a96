// Files tab of the main window: the list of log files and the Save As,
// Export and Delete actions.
#include "gui/mainwindow/VexLogger.h"
#include "ui_VexLogger.h"

#include "core/export/Hdf5Export.h"
#include "core/export/TableExport.h"
#include "core/export/WaveformFile.h"
#include "core/logfile/LogFormat.h"
#include "core/logfile/LogRecovery.h"
#include "core/logfile/LogRun.h"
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
    FILE_ACTION_EXPORT_HDF5 = 8211,
};

// File type of the HDF5 export, after the types of mapFileExtension.
const int FILE_TYPE_HDF5 = 7;

int fileTypeForAction(int iCode, bool fExport)
{
    if (fExport)
        return iCode == FILE_ACTION_EXPORT_TXT ? 5
            : iCode == FILE_ACTION_EXPORT_CSV  ? 6
            : iCode == FILE_ACTION_EXPORT_HDF5 ? FILE_TYPE_HDF5
                                               : 0;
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
        pExportMenu->addAction(tr("HDF5 Files (*.h5)"))->setData(FILE_ACTION_EXPORT_HDF5);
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

// The files a conversion takes: per instrument its segments.
static bool scopeStreams(const LogRun &run, const QString &strInput, int iScope, QList<QStringList> &streams)
{
    switch (iScope) {
    case FILE_EXPORT_CHOICE::SCOPE_RECORDING:
        streams << run.segments();
        break;
    case FILE_EXPORT_CHOICE::SCOPE_STACK:
        return TableExport::stackStreams(run, run.segmentIndex(), streams);
    case FILE_EXPORT_CHOICE::SCOPE_STACK_RECORDING:
        return TableExport::stackStreams(run, -1, streams);
    default:
        streams << QStringList(strInput);
        break;
    }
    for (const QStringList &files : streams) {
        if (files.contains(QString()))
            return false;
    }
    return true;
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
    WAVE_DATA descriptor;

    // Only the header, configuration and descriptor are read here: the samples
    // are read in pieces by the conversion.
    const QString strInput = pFileView->currentSelectedFile();
    LOG_SALVAGE salvage;
    const int iLoad = pFileHandler->probeLogFile(strInput, header, *pLocalConfig, descriptor, &salvage);
    if (iLoad != LOG_LOAD_OK) {
        ZtMessageBox box(tr("Load File Error"),
            tr("Error Code") + tr(": %1").arg(iLoad) + QLatin1Char('\n')
                + tr("%1: %2").arg(QDir::toNativeSeparators(strInput), VexFileHandler::loadResultText(iLoad)),
            ZT_ICON_WARNING, tr("OK"), QString(), this);
        box.exec();
        return;
    }
    if (salvage.isCut() && !askConvertCutLog(strInput, salvage, descriptor))
        return;

    const int iType = fileTypeForAction(iActionCode, fExport);
    QString strOutput = PathChangeSuffix(
        strInput, iType == FILE_TYPE_HDF5 ? QStringLiteral(".h5") : mapFileExtension.value(iType));
    pLocalConfig->strLogReserved.clear();
    pLocalConfig->ResetExportOptions();
    pLocalConfig->iFileType = iType;

    const LogRun run = LogRun::find(strInput);
    FILE_EXPORT_CHOICE choice;
    choice.iSegments = run.segmentCount();
    choice.iInstruments = run.isStacked() ? run.deviceCount() : 1;

    FileSaveAsDlg dlgSaveAs(strInput, &strOutput, pLocalConfig.get(), this, &choice);
    const bool fAccepted = dlgSaveAs.exec() == QDialog::Accepted;
    auto showFailure = [&](const QString &strReason) {
        ZtMessageBox box(fExport ? tr("Export Error") : tr("Save As Error"),
            tr("Unable to write %1: %2").arg(strOutput, strReason) + ".", ZT_ICON_WARNING, tr("OK"),
            QString(), this);
        box.exec();
    };
    if (!fAccepted)
        return;
    QList<QStringList> streams;
    if (!scopeStreams(run, strInput, choice.iScope, streams)) {
        // Only segments of the one run are joined; a missing one is named.
        const bool fWhole = choice.iScope == FILE_EXPORT_CHOICE::SCOPE_RECORDING
            || choice.iScope == FILE_EXPORT_CHOICE::SCOPE_STACK_RECORDING;
        showFailure(fWhole && !run.missingSegments().isEmpty() ? run.missingText()
                                                               : tr("a file of the recording is missing"));
        return;
    }
    QStringList slInputs;
    for (const QStringList &files : streams)
        slInputs << files;
    // The other files of a whole recording or stack: one cut short is asked about too.
    for (const QString &strLog : slInputs) {
        HEADER_LOG otherHeader;
        CONFIG_LOG otherConfig;
        WAVE_DATA otherDescriptor;
        LOG_SALVAGE otherSalvage;
        if (strLog == strInput
            || pFileHandler->probeLogFile(strLog, otherHeader, otherConfig, otherDescriptor, &otherSalvage)
                != LOG_LOAD_OK
            || !otherSalvage.isCut())
            continue;
        if (!askConvertCutLog(strLog, otherSalvage, otherDescriptor))
            return;
    }

    // Each waveform file is written beside the chosen output, named after its log.
    QStringList slOutputs;
    const bool fWaveform = !fExport && iType == 1;
    if (fWaveform && slInputs.size() > 1) {
        const QDir outDir = QFileInfo(strOutput).dir();
        for (const QString &strLog : slInputs)
            slOutputs << outDir.filePath(
                QFileInfo(PathChangeSuffix(strLog, mapFileExtension.value(1))).fileName());
    } else {
        slOutputs << strOutput;
    }
    // Writing over a log being converted would destroy it; by identity, a hard
    // or symbolic link is the log under another name.
    for (const QString &strOut : slOutputs) {
        for (const QString &strLog : slInputs) {
            if (DiskIo::isSameFile(strOut, strLog)) {
                showFailure(tr("it is the log file being converted"));
                return;
            }
        }
    }

    // What each output was before, so that a failure removes only what the conversion wrote.
    struct OUTPUT_STATE
    {
        bool fExisted;
        qint64 llSize;
        QDateTime time;
    };
    QList<OUTPUT_STATE> lstBefore;
    for (const QString &strOut : slOutputs) {
        const QFileInfo info(strOut);
        lstBefore.append({ info.exists(), info.size(), info.lastModified() });
    }

    FILE_SAVE_PROGRESS progress { fExport ? 1 : (slOutputs.size() > 1 ? int(slOutputs.size()) : 0), 0, 0.0 };
    FILE_CANCEL_FLAG fCancel { false };
    ZtSaveLoadWaitDlg dlgWait(strOutput, true, &progress, &fCancel, nullptr);
    QFutureWatcher<QString> watcher;
    connect(&watcher, &QFutureWatcherBase::finished, &dlgWait, &ZtSaveLoadWaitDlg::onTaskFinished);

    // Each task answers an empty text on success, else the reason it failed.
    if (fWaveform) {
        watcher.setFuture(QtConcurrent::run([slInputs, slOutputs, &progress, &fCancel]() {
            VexFileHandler handler;
            for (int i = 0; i < slInputs.size() && !fCancel.load(); ++i) {
                int iLogCode = LOG_LOAD_OK;
                const int iResult = handler.saveWaveformFromLog(
                    slOutputs.at(i), slInputs.at(i), &progress, &fCancel, &iLogCode);
                if (iResult != VexFileHandler::EXPORT_OK)
                    return VexLogger::tr("the waveform file could not be written")
                        + QStringLiteral(" (%1)").arg(iLogCode != LOG_LOAD_OK
                                ? tr("%1: %2").arg(QDir::toNativeSeparators(slInputs.at(i)),
                                    VexFileHandler::loadResultText(iLogCode))
                                : VexFileHandler::exportResultText(iResult));
                progress.iFileIndex.store(i + 1, std::memory_order_relaxed);
                progress.dbPercent.store(0.0, std::memory_order_relaxed);
            }
            return QString();
        }));
    } else if (fExport && iType != 0) {
        const CONFIG_LOG options = *pLocalConfig;
        const EXPORT_SELECTION sel = choice.selection;
        watcher.setFuture(QtConcurrent::run([=, &progress, &fCancel]() {
            TableExport table;
            QString strFailed, strMessage;
            const int iCode = table.open(streams, &strFailed);
            if (iCode != LOG_LOAD_OK)
                return tr("%1: %2").arg(
                    QDir::toNativeSeparators(strFailed), VexFileHandler::loadResultText(iCode));
            const int iResult = iType == FILE_TYPE_HDF5
                ? exportHdf5(table, strOutput, sel, &progress, &fCancel, &strMessage)
                : table.writeText(
                    strOutput, iType == 5 ? '\t' : ',', options, sel, &progress, &fCancel, &strMessage);
            return iResult == VexFileHandler::EXPORT_OK ? QString() : strMessage;
        }));
    } else {
        watcher.setFuture(QtConcurrent::run([]() { return QString(); }));
    }
    dlgWait.exec();

    if (fCancel.load()) {
        for (const QString &strOut : slOutputs)
            QFile::remove(strOut);
    } else if (!watcher.result().isEmpty()) {
        // A partial or empty output would only take space (on a full disk,
        // all that is left); a file the conversion never opened stays.
        bool fRemoved = false;
        for (int i = 0; i < slOutputs.size(); ++i) {
            const OUTPUT_STATE &before = lstBefore.at(i);
            const QFileInfo after(slOutputs.at(i));
            const bool fWritten = after.isFile()
                && (!before.fExisted || after.size() != before.llSize || after.lastModified() != before.time);
            fRemoved = (fWritten && QFile::remove(slOutputs.at(i))) || fRemoved;
        }
        showFailure(watcher.result() + (fRemoved ? tr("; the incomplete file was removed") : QString()));
    } else {
        announceFile(fExport ? tr("Exported:") : tr("Saved:"), strOutput);
    }
}

bool VexLogger::askConvertCutLog(
    const QString &strLog, const LOG_SALVAGE &salvage, const WAVE_DATA &descriptor)
{
    ZtMessageBox box(tr("Log File Cut Short"),
        tr("%1 is %2.")
                .arg(QDir::toNativeSeparators(strLog), VexFileHandler::salvageText(salvage, descriptor))
            + QLatin1Char(' ') + tr("Do you want to convert the samples it holds?"),
        ZT_ICON_QUESTION, tr("Yes"), tr("No"), this);
    return box.exec() == QDialog::Accepted;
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
        (slSegments.size() == 1 ? tr("A logging run that did not end normally left an unfinished log file in")
                                : tr("Logging runs that did not end normally left %1 unfinished log files in")
                                      .arg(slSegments.size()))
            + QLatin1Char('\n') + QDir::toNativeSeparators(strDir) + QStringLiteral(":\n\n")
            + slNames.join(QLatin1Char('\n')) + QStringLiteral("\n\n")
            + (slSegments.size() == 1 ? tr("Do you want to recover it as a .LOG file?")
                                      : tr("Do you want to recover them as .LOG files?")),
        ZT_ICON_QUESTION, tr("Yes"), tr("No"), this);
    if (ask.exec() != QDialog::Accepted)
        return;
    QStringList slReport;
    for (const QString &strPath : slSegments) {
        const LogRecovery::RESULT r = LogRecovery::recoverSegment(strPath);
        QString strLine = r.fOk ? tr("Recovered %1: %2 samples per channel, %3 s")
                                      .arg(QFileInfo(r.strLogPath).fileName())
                                      .arg(r.iSamples)
                                      .arg(r.dbSeconds, 0, 'f', 1)
                                : r.strError;
        if (r.fOk && !r.strNote.isEmpty())
            strLine += QStringLiteral(" (%1)").arg(r.strNote);
        slReport << strLine;
    }
    ZtMessageBox done(tr("Unfinished Log Files"), slReport.join(QLatin1Char('\n')), ZT_ICON_INFORMATION,
        tr("OK"), QString(), this);
    done.exec();
}
