// Viewer windows of the main window: opening logs in them and keeping the
// viewer entries that the viewer library asks about.
#include "gui/mainwindow/VexLogger.h"

#include "core/export/ExportRowSink.h"
#include "core/logfile/LogFormat.h"
#include "core/viewer/LogTimeline.h"
#include "gui/dialogs/ZtMessageBox.h"
#include "gui/mainwindow/WaveViewerEntry.h"
#include "gui/viewer/WaveViewerDlg.h"

#include "ui_VexLogger.h"

#include <QDir>

// Keeps the main window's viewer windows in lstWaveViewer, where each slot holds one
// WAVE_VIEWER_ENTRY or null when free, and the slot index is also the index each dialog is built
// with and sends back in its close and activate signals. openLogInViewer either raises the window
// already showing a recording, reuses the least recently activated window once the limit is
// reached, or builds a new window in the first free slot. lstViewerActivation lists slot indices
// from oldest to newest activation; on_WaveViewerDlgActivated keeps it ordered and
// on_WaveViewerDlgAboutToClose removes closed slots. Pane choices made in a viewer go into the
// settings through commitParam, and updateViewerPanes applies the settings back to every open
// window.
QList<WaveViewerDlg *> VexLogger::viewerWindows() const
{
    QList<WaveViewerDlg *> lst;
    for (const WAVE_VIEWER_ENTRY *pEntry : lstWaveViewer) {
        if (pEntry && pEntry->pDlg)
            lst << static_cast<WaveViewerDlg *>(pEntry->pDlg);
    }
    return lst;
}

void VexLogger::openHandedFiles(const QStringList &slFiles)
{
    // A later copy started without files only asks for this window.
    if (slFiles.isEmpty()) {
        if (isMinimized())
            showNormal();
        raise();
        activateWindow();
    }
    for (const QString &strFile : slFiles)
        openLogInViewer(strFile);
}

WaveViewerDlg *VexLogger::openLogInViewer(const QString &strPath)
{
    // A recording may consist of several segment files, and an open window is matched by the
    // cleaned path of the first one.
    const QStringList slSegments = LogTimeline::runSegments(strPath);
    // The limit is kept between 1 and 3: a setting of 5 gives 3, and a missing config gives 1.
    const int iMax = qBound(1, pConfig ? pConfig->iMaxWaveViewer : 1, 3);

    // A window already showing this recording is brought forward instead.
    for (WaveViewerDlg *pDlg : viewerWindows()) {
        if (pDlg->files().contains(QDir::cleanPath(slSegments.first()))) {
            pDlg->show();
            pDlg->raise();
            pDlg->activateWindow();
            return pDlg;
        }
    }

    int iIndex = -1;
    // At the limit, the walk starts at the front of lstViewerActivation, so the oldest activated
    // slot that still has an entry is reused. If no listed index qualifies, iIndex stays -1 and a
    // new window is built.
    if (viewerWindows().size() >= iMax) {
        for (int i : qAsConst(lstViewerActivation)) {
            if (i >= 0 && i < lstWaveViewer.size() && lstWaveViewer[i]) {
                iIndex = i;
                break;
            }
        }
    }
    WaveViewerDlg *pDlg = nullptr;
    const bool fReuse = iIndex >= 0;
    if (fReuse) {
        pDlg = static_cast<WaveViewerDlg *>(lstWaveViewer[iIndex]->pDlg);
    } else {
        // A free slot is taken before the list grows. The slot stays null until the load succeeds,
        // so a failed load leaves it free.
        iIndex = lstWaveViewer.indexOf(nullptr);
        if (iIndex < 0) {
            iIndex = lstWaveViewer.size();
            lstWaveViewer.append(nullptr);
        }
        // The slot index given here is what the dialog reports in its close and activate signals.
        pDlg = new WaveViewerDlg(iIndex, this);
    }

    QString strWhy;
    const int iCode = pDlg->openFiles(slSegments, &strWhy);
    if (iCode != LOG_LOAD_OK) {
        // On failure only a window built for this call is deleted; a reused window and its entry
        // are kept.
        if (!fReuse)
            delete pDlg;
        ZtMessageBox box(tr("Load File Error"),
            strWhy + QLatin1Char('\n') + tr("Error Code") + tr(": %1").arg(iCode), ZT_ICON_WARNING, tr("OK"),
            QString(), this);
        box.exec();
        return nullptr;
    }

    // Signals are connected once, when a window is created, so a reused window is not connected a
    // second time.
    if (!fReuse) {
        auto *pEntry = new WAVE_VIEWER_ENTRY;
        pEntry->pDlg = pDlg;
        lstWaveViewer[iIndex] = pEntry;
        connect(pDlg, &WaveViewerDlg::sig_AboutToClose, this, &VexLogger::on_WaveViewerDlgAboutToClose);
        connect(pDlg, &WaveViewerDlg::sig_Activated, this, &VexLogger::on_WaveViewerDlgActivated);
        connect(pDlg, &WaveViewerDlg::sig_PaneLayoutChosen, this, &VexLogger::storePaneLayout);
        connect(pDlg, &WaveViewerDlg::sig_ChannelPanesChosen, this, &VexLogger::storeChannelPanes);
        connect(pDlg, &WaveViewerDlg::sig_ExportRange, this,
            [this, pDlg](int iActionCode, double dbFrom, double dbTo, const QList<int> &listChannels) {
                EXPORT_SELECTION sel;
                sel.dbFrom = dbFrom;
                sel.dbTo = dbTo;
                sel.listChannels = listChannels;
                // An export works on the window's first file, the chosen time range and the chosen
                // channels.
                runFileConversion(iActionCode, true, pDlg->files().value(0), &sel);
            });
    }
    // Every window draws the panes of the settings, whatever the recording had.
    if (pConfig)
        pDlg->applyPanes(*pConfig);
    // The entry is refreshed on every open, including a reuse. iValue is the slot number counted
    // from 1, and the activation call moves the slot to the newest place, which makes it the last
    // candidate for reuse.
    WAVE_VIEWER_ENTRY *pEntry = lstWaveViewer[iIndex];
    pEntry->iValue = iIndex + 1;
    pEntry->wave = pDlg->descriptor();
    pEntry->display.font = font();
    pEntry->display.iLayout = pDlg->displayLayout();
    on_WaveViewerDlgActivated(iIndex);
    pDlg->show();
    pDlg->raise();
    pDlg->activateWindow();
    return pDlg;
}

void VexLogger::storePaneLayout(int iLayout)
{
    // An unchanged layout returns early, so nothing is committed and no signal is sent.
    if (!pConfig || pConfig->iDisplayLayout == iLayout)
        return;
    CONFIG_LOG copy = *pConfig;
    copy.iDisplayLayout = iLayout;
    // Display only: nothing for the instrument; an open channel popup shows
    // the pane buttons of the new layout.
    commitParam(copy, PARAM_CHANGE_CHANNEL);
    emit sig_UpdateCtrlPanelParamToAnalogChSetting(&copy);
}

void VexLogger::storeChannelPanes(int iChannel, quint32 uPanes)
{
    // The channel must lie in 0 .. PARAM_MAX_CHANNELS - 1, and an unchanged pane mask is ignored.
    if (!pConfig || iChannel < 0 || iChannel >= PARAM_MAX_CHANNELS || pConfig->uChPane[iChannel] == uPanes)
        return;
    CONFIG_LOG copy = *pConfig;
    copy.uChPane[iChannel] = uPanes;
    commitParam(copy, PARAM_CHANGE_CHANNEL);
    emit sig_UpdateCtrlPanelParamToAnalogChSetting(&copy);
}

void VexLogger::updateViewerPanes()
{
    if (!pConfig)
        return;
    for (WAVE_VIEWER_ENTRY *pEntry : qAsConst(lstWaveViewer)) {
        if (!pEntry || !pEntry->pDlg)
            continue;
        auto *pDlg = static_cast<WaveViewerDlg *>(pEntry->pDlg);
        pDlg->applyPanes(*pConfig);
        // The layout is read back because applyPanes can change the window's layout.
        pEntry->display.iLayout = pDlg->displayLayout();
    }
}

void VexLogger::on_btnShowWave_clicked()
{
    // If there is no last log file, the button does nothing.
    if (!strLastLogFile.isEmpty())
        openLogInViewer(strLastLogFile);
}

void VexLogger::on_WaveViewerDlgAboutToClose(int iIndex)
{
    // Only the entry is freed here, not the dialog. The slot becomes null, so the next new window
    // can take it.
    if (iIndex >= 0 && iIndex < lstWaveViewer.size() && lstWaveViewer[iIndex]) {
        delete lstWaveViewer[iIndex];
        lstWaveViewer[iIndex] = nullptr;
    }
    // The closed slot is removed from the activation order so that a later reuse never picks it.
    lstViewerActivation.removeAll(iIndex);
}

void VexLogger::on_WaveViewerDlgActivated(int iIndex)
{
    iCurrentViewer = iIndex;
    // The index is moved to the newest end: with the order [0, 2, 1], activating 2 gives [0, 1,
    // 2].
    lstViewerActivation.removeAll(iIndex);
    lstViewerActivation.append(iIndex);
}
