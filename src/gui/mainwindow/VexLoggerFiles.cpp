// Files tab of the main window: the list of log files and the Save As,
// Export and Delete actions.
#include "gui/mainwindow/VexLogger.h"
#include "ui_VexLogger.h"

#include "core/export/ConversionJob.h"
#include "core/export/TableExport.h"
#include "core/logfile/LogFormat.h"
#include "core/logfile/LogRecovery.h"
#include "core/logfile/LogRun.h"
#include "core/logfile/VexFileHandler.h"
#include "core/params/ValueFormat.h"
#include "core/pipeline/RunEvents.h"
#include "core/settings/EnvSettings.h"
#include "gui/dialogs/ZtMessageBox.h"
#include "gui/files/FileSaveAsDlg.h"
#include "gui/files/FileTableModel.h"
#include "gui/files/FileTableView.h"
#include "gui/files/ZtSaveLoadWaitDlg.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QMenu>
#include <QShortcut>
#include <QtConcurrent>

#include <atomic>
#include <memory>

void VexLogger::updateFileListUI(int iParts)
{
    if (iParts & UI_PART_BUILD) {
        // Built only on the first BUILD call: later BUILD calls skip this block, so the view's
        // signals are never connected twice and the view is added to the layout once.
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
            // WidgetWithChildrenShortcut makes Ctrl+E fire only while focus is on the Files tab
            // page or a widget inside it, not on other tabs.
            pExportKey->setContext(Qt::WidgetWithChildrenShortcut);
            connect(pExportKey, &QShortcut::activated, this, [this] {
                // updateFileCommandButtonsUI disables the button when no row is current, so this
                // check keeps the key from opening the menu without a selected log.
                if (ui->btnExport->isEnabled())
                    ui->btnExport->showMenu();
            });
        }
        if (!pFileModel)
            pFileModel = new FileTableModel(this);
    }
    // Every part other than BUILD needs both objects; a VALUES or ENABLE call made before any
    // BUILD does nothing.
    if (!pFileView || !pFileModel)
        return;
    if (iParts & UI_PART_VALUES) {
        pFileModel->setNameSuffix(mapFileExtension.value(0));
        pFileModel->setRootPath(strWorkingDir);
        // Model attachment and the initial descending sort by name happen only once, so a sort the
        // user picks later survives each change of working directory.
        if (pFileView->model() != pFileModel) {
            pFileView->setModel(pFileModel);
            pFileView->sortByColumn(FileTableModel::COL_NAME, Qt::DescendingOrder);
        }
    }
    if (iParts & (UI_PART_VALUES | UI_PART_ENABLE)) {
        // Sizes of logs that grew since the last look.
        pFileModel->refresh();
        // The selection and current index are cleared after the refresh, so no row from before it
        // stays current and Save As, Export and Delete read as unselected on their next ENABLE
        // update.
        pFileView->clearSelection();
        pFileView->setCurrentIndex(QModelIndex());
    }
}

void VexLogger::updateFileCommandButtonsUI(int iParts)
{
    if (iParts & UI_PART_BUILD) {
        // Menus are parented to their buttons and created once; their action lists are rebuilt on
        // every BUILD call, cleared first so repeated builds never duplicate entries.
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
        pExportMenu->clear();
        for (const EXPORT_FORMAT &format : ExportRegistry::formats()) {
            // Formats with action code 0 or no writer are not offered; fExport picks the menu, so
            // each offered format sits in exactly one of the two. The action's data carries the
            // action code that the triggered slots hand to runFileConversion.
            if (format.iActionCode != 0 && format.fnWrite)
                (format.fExport ? pExportMenu : pSaveAsMenu)
                    ->addAction(format.filter())
                    ->setData(format.iActionCode);
        }
    }
    // Enabling is touched only while the Files tab is current; on other tabs the buttons keep
    // whatever state they had.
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
    // With a row current the log opens directly; otherwise the user picks a file with the logger
    // extension.
    if (pFileView->currentIndex().isValid()) {
        openLogInViewer(pFileView->currentSelectedFile());
        return;
    }
    const QString strExt = mapFileExtension.value(0);
    // The logs are where the runs write them.
    const QString strStart = QFileInfo(strWorkingDir).isDir() ? strWorkingDir : documentFolder();
    const QString strPath = QFileDialog::getOpenFileName(
        this, tr("Open") + " " + strExt + " " + tr("File"), strStart, tr("Logger Files (*%1)").arg(strExt));
    if (!strPath.isEmpty())
        openLogInViewer(strPath);
}

void VexLogger::on_btnSaveAsMenutriggered(QAction *pAction)
{
    // fExport must match the format's own kind: runFileConversion ignores a Save As code arriving
    // as an export and the reverse.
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
    // One file list per instrument. The recording scope takes the run's segments, the stack scopes
    // come from TableExport for the current segment or, with -1, all segments, and any other scope
    // is the input alone. The stack cases return directly and skip the empty-path check below.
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
        // An empty path in any list is treated as a missing file of the recording, and the whole
        // scope is refused.
        if (files.contains(QString()))
            return false;
    }
    return true;
}

// Outputs named after what each scope holds: the file's own name; the run
// ("<prefix>_<time>" of its first segment, no segment number) for every
// segment; the segment without its instrument for a whole stack.
static QMap<int, QString> scopeOutputs(const LogRun &run, const QString &strInput, const QString &strExt)
{
    QMap<int, QString> map;
    map.insert(FILE_EXPORT_CHOICE::SCOPE_FILE, PathChangeSuffix(strInput, strExt));
    QString strFirst;
    // The first non-empty segment names the run, so a run whose first segment is absent still gets
    // run-level output names.
    for (const QString &strFile : run.segments()) {
        if (!strFile.isEmpty()) {
            strFirst = strFile;
            break;
        }
    }
    LogRun::Name own, first;
    // If either name fails to parse, only SCOPE_FILE is in the map; callers then fall back to the
    // file's own name through QMap::value's default.
    if (!LogRun::parseName(QFileInfo(strInput).fileName(), own)
        || !LogRun::parseName(QFileInfo(strFirst).fileName(), first))
        return map;
    const QDir dir = QFileInfo(strInput).dir();
    auto path
        = [&dir, &strExt](const QString &strBase) { return PathNormalize(dir.filePath(strBase + strExt)); };
    // Example: a first segment with prefix L and time T gives strRun "L_T"; a stacked run with
    // own.iDevice 2 gives "L_T_dev2" for the recording, and own segment 3 gives "L_T_3" for the
    // stack, each with strExt appended in the input's folder.
    const QString strRun = first.strPrefix + QLatin1Char('_') + first.strTime;
    map.insert(FILE_EXPORT_CHOICE::SCOPE_RECORDING,
        path(run.isStacked() ? QStringLiteral("%1_dev%2").arg(strRun).arg(own.iDevice) : strRun));
    map.insert(FILE_EXPORT_CHOICE::SCOPE_STACK,
        path(QStringLiteral("%1_%2_%3").arg(own.strPrefix, own.strTime).arg(own.iSegment)));
    map.insert(FILE_EXPORT_CHOICE::SCOPE_STACK_RECORDING, path(strRun));
    return map;
}

// The export options chosen last for a format, kept in the user's settings.
static QString exportOptionsKey(const EXPORT_FORMAT &format)
{
    return QStringLiteral("Export_Options_%1").arg(format.iFileType);
}

static void restoreExportOptions(const EXPORT_FORMAT &format, CONFIG_LOG *pConfig)
{
    QString strSaved;
    readUserEnvSetting(exportOptionsKey(format), strSaved, QString());
    // Anything other than exactly five comma fields, such as a setting never written, leaves the
    // options ResetExportOptions set.
    const QStringList sl = strSaved.split(QLatin1Char(','));
    if (sl.size() != 5)
        return;
    pConfig->fIncludeTimestamp = sl[0] == QLatin1String("1");
    pConfig->fIncludeHeader = sl[1] == QLatin1String("1");
    pConfig->fIncludeUnit = sl[2] == QLatin1String("1");
    // Both indices are clamped to 0..16, and a field that is not a number reads as 0.
    pConfig->iTimeFormat = qBound(0, sl[3].toInt(), 16);
    pConfig->iVoltageUnit = qBound(0, sl[4].toInt(), 16);
}

static void storeExportOptions(const EXPORT_FORMAT &format, const CONFIG_LOG &config)
{
    // Same field order and 0/1 booleans that restoreExportOptions reads, for example "1,1,0,2,0".
    writeUserEnvSetting(exportOptionsKey(format),
        QStringLiteral("%1,%2,%3,%4,%5")
            .arg(int(config.fIncludeTimestamp))
            .arg(int(config.fIncludeHeader))
            .arg(int(config.fIncludeUnit))
            .arg(config.iTimeFormat)
            .arg(config.iVoltageUnit));
}

void VexLogger::runFileConversion(
    int iActionCode, bool fExport, const QString &strInputPath, const EXPORT_SELECTION *pPreset)
{
    const EXPORT_FORMAT *pFormat = ExportRegistry::byActionCode(iActionCode);
    // Nothing happens for an unknown action code, a kind mismatch, or no given path when the view
    // is not built yet.
    if ((strInputPath.isEmpty() && !pFileView) || !pFormat || pFormat->fExport != fExport)
        return;

    // Local records: they must outlive the conversion task, which the progress
    // dialog below guarantees.
    auto pLocalConfig = std::make_unique<CONFIG_LOG>();
    fillConfigFromLibrary(pLocalConfig.get());
    HEADER_LOG header;
    WAVE_DATA descriptor;

    // Only the header, configuration and descriptor are read here: the samples
    // are read in pieces by the conversion.
    const QString strInput = strInputPath.isEmpty() ? pFileView->currentSelectedFile() : strInputPath;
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
    // A log cut short is offered for conversion of what it holds; answering No ends here, before
    // the options dialog opens.
    if (salvage.isCut() && !askConvertCutLog(strInput, VexFileHandler::salvageText(salvage, descriptor)))
        return;

    QString strOutput = PathChangeSuffix(strInput, pFormat->extension());
    // Reserved text and export options are reset, then the last choices stored for this format are
    // laid over them, so the dialog opens with the user's previous settings.
    pLocalConfig->strLogReserved.clear();
    pLocalConfig->ResetExportOptions();
    pLocalConfig->iFileType = pFormat->iFileType;
    restoreExportOptions(*pFormat, pLocalConfig.get());

    const LogRun run = LogRun::find(strInput);
    FILE_EXPORT_CHOICE choice;
    choice.iSegments = run.segmentCount();
    // A run that is not stacked counts as one instrument whatever deviceCount reports.
    choice.iInstruments = run.isStacked() ? run.deviceCount() : 1;
    choice.mapScopeOutput = scopeOutputs(run, strInput, pFormat->extension());
    if (pPreset) {
        // The viewer's times run over all the segments it shows.
        choice.selection = *pPreset;
        // The whole-recording scope is chosen only when the run has more than one segment.
        if (run.segmentCount() > 1)
            choice.iScope = FILE_EXPORT_CHOICE::SCOPE_RECORDING;
    } else if (strInputPath.isEmpty()
        && pFileView->currentIndex().data(FileTableModel::ROLE_ROW_KIND).toInt() == FileTableModel::ROW_RUN) {
        // From a run's row the whole run is offered first.
        const bool fSegments = choice.iSegments > 1, fStack = choice.iInstruments > 1;
        // Example: 3 segments on 2 instruments gives STACK_RECORDING, 1 segment on 2 gives STACK,
        // 3 segments on 1 gives RECORDING, and 1 on 1 gives FILE.
        choice.iScope = fSegments && fStack ? FILE_EXPORT_CHOICE::SCOPE_STACK_RECORDING
            : fStack                        ? FILE_EXPORT_CHOICE::SCOPE_STACK
            : fSegments                     ? FILE_EXPORT_CHOICE::SCOPE_RECORDING
                                            : FILE_EXPORT_CHOICE::SCOPE_FILE;
    }
    // The output name follows the chosen scope; with no map entry the file's own name with the new
    // extension stays.
    strOutput = choice.mapScopeOutput.value(choice.iScope, strOutput);
    // run and strInput are captured by value so the dialog can call this for any scope it switches
    // to. An empty answer means either no problem or streams that could not be opened; otherwise
    // it is the column builder's error text.
    choice.fnCheckChannels = [run, strInput](int iScope, const QList<int> &lstChannels) {
        QList<QStringList> streams;
        TableExport table;
        if (!scopeStreams(run, strInput, iScope, streams) || table.open(streams) != LOG_LOAD_OK)
            return QString(); // the export itself says what is missing
        EXPORT_SELECTION sel;
        sel.listChannels = lstChannels;
        std::vector<EXPORT_COLUMN> cols;
        QString strError;
        return table.columns(sel, cols, &strError) ? QString() : strError;
    };

    // The dialog edits strOutput, the local configuration and choice in place; everything after
    // reads the values it left.
    FileSaveAsDlg dlgSaveAs(strInput, &strOutput, pLocalConfig.get(), this, &choice);
    const bool fAccepted = dlgSaveAs.exec() == QDialog::Accepted;
    // strOutput is captured by reference, so a failure names the output the user finally chose.
    auto showFailure = [&](const QString &strReason) {
        ZtMessageBox box(fExport ? tr("Export Error") : tr("Save As Error"),
            tr("Unable to write %1: %2").arg(strOutput, strReason) + ".", ZT_ICON_WARNING, tr("OK"),
            QString(), this);
        box.exec();
    };
    if (!fAccepted)
        return;
    // Options are stored only for an accepted dialog, before the streams are checked.
    storeExportOptions(*pFormat, *pLocalConfig);
    QList<QStringList> streams;
    if (!scopeStreams(run, strInput, choice.iScope, streams)) {
        // Only segments of the one run are joined; a missing one is named.
        const bool fWhole = choice.iScope == FILE_EXPORT_CHOICE::SCOPE_RECORDING
            || choice.iScope == FILE_EXPORT_CHOICE::SCOPE_STACK_RECORDING;
        showFailure(fWhole && !run.missingSegments().isEmpty() ? run.missingText()
                                                               : tr("a file of the recording is missing"));
        return;
    }

    EXPORT_OPTIONS options;
    options.text = EXPORT_TEXT_OPTIONS(*pLocalConfig);
    options.selection = choice.selection;
    options.iHdf5Deflate = choice.iHdf5Deflate;
    ConversionJob job(*pFormat, options);
    // A joining format gets a single output holding every instrument's streams.
    if (pFormat->takes(EXPORT_FORMAT::OPT_JOIN)) {
        job.addOutput({ streams, strOutput });
    } else {
        // A format that takes each log whole: one output per file, named after
        // its log beside the chosen output when there are several.
        QStringList slInputs;
        // Example: 2 instruments with 3 segments each give 6 inputs, hence 6 outputs, each named
        // after its own log in the chosen output's folder.
        for (const QStringList &files : streams)
            slInputs << files;
        const QDir outDir = QFileInfo(strOutput).dir();
        for (const QString &strLog : slInputs) {
            job.addOutput({ { QStringList(strLog) },
                slInputs.size() == 1
                    ? strOutput
                    : outDir.filePath(
                        QFileInfo(PathChangeSuffix(strLog, pFormat->extension())).fileName()) });
        }
    }
    // Refused before anything is written: a link to the log, a folder or device, two outputs of one name.
    QString strError;
    if (!job.check(&strError)) {
        showFailure(strError);
        return;
    }
    // The other files of a whole recording or stack: one cut short is asked about too.
    for (const CONVERSION_OUTPUT &out : job.outputs()) {
        QList<CONVERSION_NOTE> notes;
        // Any probe failure stops everything before a byte is written, and a No to any cut file
        // cancels the whole conversion.
        if (!ConversionJob::probe(out, notes, &strError, strInput)) {
            showFailure(strError);
            return;
        }
        for (const CONVERSION_NOTE &note : notes) {
            if (note.fCut && !askConvertCutLog(note.strPath, note.strText))
                return;
        }
    }

    const int iOutputs = job.outputs().size();
    // File count for the wait dialog: 1 for any export, the number of outputs for a Save As with
    // several, otherwise 0.
    FILE_SAVE_PROGRESS progress { fExport ? 1 : (iOutputs > 1 ? iOutputs : 0), 0, 0.0 };
    FILE_CANCEL_FLAG fCancel { false };
    // Atomic because the worker thread writes it and this thread reads it after the task ends.
    std::atomic<int> iFinished { 0 };
    ZtSaveLoadWaitDlg dlgWait(strOutput, true, &progress, &fCancel, nullptr);
    QFutureWatcher<QString> watcher;
    // The watcher's finished signal is what tells the wait dialog the task has ended.
    connect(&watcher, &QFutureWatcherBase::finished, &dlgWait, &ZtSaveLoadWaitDlg::onTaskFinished);

    // The task answers an empty text on success or cancel, else the reason it failed.
    watcher.setFuture(QtConcurrent::run([&job, &progress, &fCancel, &iFinished, fExport]() {
        for (int i = 0; i < job.outputs().size() && !fCancel.load(); ++i) {
            const EXPORT_OUTCOME outcome = job.run(i, &progress, &fCancel);
            // A cancelled output breaks out with an empty result, so iFinished counts only outputs
            // that ended OK.
            if (outcome.iResult == VexFileHandler::EXPORT_CANCELLED)
                break;
            if (outcome.iResult != VexFileHandler::EXPORT_OK) {
                const QString strReason = outcome.strFailedPath.isEmpty()
                    ? outcome.strMessage
                    : tr("%1: %2").arg(QDir::toNativeSeparators(outcome.strFailedPath), outcome.strMessage);
                return fExport
                    ? strReason
                    : tr("the waveform file could not be written") + QStringLiteral(" (%1)").arg(strReason);
            }
            // Number of outputs done so far, for example 1 after the first.
            iFinished.store(i + 1);
            // With several outputs the dialog moves to the next file index and restarts its
            // percentage at zero.
            if (job.outputs().size() > 1) {
                progress.iFileIndex.store(i + 1, std::memory_order_relaxed);
                progress.dbPercent.store(0.0, std::memory_order_relaxed);
            }
        }
        return QString();
    }));
    dlgWait.exec();
    // exec returns when the dialog closes; waiting keeps job and progress alive until the worker
    // has really returned.
    watcher.waitForFinished();

    // Nothing partial is ever under an output's name: a failed or cancelled
    // file was only ever a temporary one, and files that existed before stay.
    const int iDone = iFinished.load();
    // The last output that finished, shown in the status bar; empty when none did.
    const QString strLast = iDone > 0 ? job.outputs().at(iDone - 1).strOutput : QString();
    // A non-empty result is a failure; no error with fewer done than planned is a cancel, for
    // example 2 of 5 giving "Cancelled after 2 of 5 files".
    if (!watcher.result().isEmpty()) {
        clearFileNotice();
        showFailure(watcher.result());
    } else if (iDone < iOutputs) {
        // Cancelled: the files finished before are whole and stay; the user
        // asked to stop the rest, not to undo what was done.
        if (iDone > 0)
            announceFile(
                tr("Cancelled after %1 of %2 files; the last saved:").arg(iDone).arg(iOutputs), strLast);
        else
            clearFileNotice();
    } else if (iOutputs > 1) {
        announceFile(tr("Saved %1 files, the last:").arg(iOutputs), strLast);
    } else {
        announceFile(fExport ? tr("Exported:") : tr("Saved:"), strLast);
    }
}

bool VexLogger::askConvertCutLog(const QString &strLog, const QString &strWhat)
{
    ZtMessageBox box(tr("Log File Cut Short"),
        tr("%1 is %2.").arg(QDir::toNativeSeparators(strLog), strWhat) + QLatin1Char(' ')
            + tr("Do you want to convert the samples it holds?"),
        ZT_ICON_QUESTION, tr("Yes"), tr("No"), this);
    // True only when the user answers Yes.
    return box.exec() == QDialog::Accepted;
}

void VexLogger::on_btnDelete_clicked()
{
    if (!pFileView || !pFileModel || !pFileView->currentIndex().isValid())
        return;
    // A run's row takes every file of the run; a file's row that file.
    QStringList slFiles = pFileModel->runFiles(pFileView->currentIndex());
    // An empty list from runFiles means a single file's row, so the current file alone is taken.
    if (slFiles.isEmpty())
        slFiles << pFileView->currentSelectedFile();
    for (QString &strFile : slFiles)
        strFile = QDir::toNativeSeparators(strFile);

    // One file is named in the question; several are counted and listed one per line.
    const QString strQuestion = slFiles.size() == 1
        ? tr("Are you sure you want to permanently delete %1?").arg(slFiles.first())
        : tr("Are you sure you want to permanently delete the %1 files of this run?\n\n%2")
              .arg(slFiles.size())
              .arg(slFiles.join(QLatin1Char('\n')));
    ZtMessageBox box(tr("Delete Log File"), strQuestion, ZT_ICON_WARNING, tr("Yes"), tr("No"), this);
    if (box.exec() != QDialog::Accepted)
        return;
    // A run's events go with its log.
    slFiles << LogEvents::companions(slFiles);
    QStringList slFailed;
    // Each file is tried even after one fails; failures are gathered into a single message, and
    // the model is refreshed either way so removed files disappear.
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
    // Recorded before looking, so storeWorkingDir does not offer the same folder again even when
    // nothing was found or the user said No.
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
        // Each segment is recovered on its own and reported on its own line, for example
        // "Recovered X.LOG: 1000 samples per channel, 2.5 s", or with the error text on failure.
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
