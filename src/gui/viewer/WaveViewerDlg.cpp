/*
 * Opens log files as a LogTimeline and builds the channel check boxes, event table and measurement
 * readout around a WavePlot. It then summarises the timeline on a worker thread. A 100 ms timer
 * polls the job's progress and partial summaries, so the plot draws while the build runs; the
 * watcher's finished signal installs the full summaries. The dialog owns the timeline and gives
 * the plot only a raw pointer, which is cleared before a new timeline replaces the old one. The
 * plot's signals and the controls lead into updateReadout, the pane choice and outgoing signals
 * such as the export range.
 */
#include "gui/viewer/WaveViewerDlg.h"

#include "core/export/ExportFormat.h"
#include "core/params/ChannelName.h"
#include "core/settings/EnvSettings.h"
#include "core/viewer/SiFormat.h"
#include "gui/viewer/FftWindow.h"
#include "gui/viewer/MeasureTable.h"
#include "gui/viewer/WavePlot.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QSpinBox>
#include <QSplitter>
#include <QTableWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QtConcurrent>

#include <cmath>
#include <iterator>
#include <limits>

namespace {

// The layouts whose panes lie one above the other, as the viewer draws them:
// entry k has k + 1 panes. The pane list offers the lanes first.
const int kStackedLayouts[] = { 0, 1, 4, 6 };
// Index 0 of cbPanes is the lanes; index n (1 to 4) is kStackedLayouts[n - 1] with n panes, e.g.
// index 3 picks layout 4.
constexpr int LANES_ENTRY = 0;
const char *const KEY_VIEWER_LANES = "ViewerLanes";

// Only a stored "0" chooses panes; an unset setting reads as the empty default, which is not "0",
// so lanes are the default.
bool lanesRemembered()
{
    QString strValue;
    readUserEnvSetting(QLatin1String(KEY_VIEWER_LANES), strValue, QString());
    return strValue != QLatin1String("0");
}

} // namespace

WaveViewerDlg::WaveViewerDlg(int iIndex, QWidget *parent)
    : QDialog(parent)
    , iIndex(iIndex)
{
    setWindowFlags(Qt::Window | Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint);
    // Closing deletes the dialog; closeEvent stops the build before that.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(tr("Waveform Viewer"));
    // Within a small screen, with room for the window's frame.
    QSize size(1100, 720);
    // Example: on a 1024x600 available area the bound is 1008x552, so the window opens at
    // 1008x552; on larger screens 1100x720 is kept.
    if (const QScreen *pScreen = screen())
        size = size.boundedTo(pScreen->availableGeometry().size() - QSize(16, 48));
    resize(size);

    auto *pLayout = new QVBoxLayout(this);
    pLayout->setContentsMargins(10, 10, 10, 10);
    pLayout->setSpacing(6);

    auto *hlTop = new QHBoxLayout;
    lbFile = new QLabel(this);
    lbFile->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // A long path gives way to the controls beside it.
    lbFile->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    hlTop->addWidget(lbFile, 1);
    cbPanes = new QComboBox(this);
    cbPanes->setObjectName(QStringLiteral("cbPanes"));
    cbPanes->addItem(tr("Lanes"));
    // The list becomes "Lanes", "1 pane" to "4 panes", so an entry's index equals its pane count.
    for (int k = 1; k <= int(std::size(kStackedLayouts)); ++k)
        cbPanes->addItem(k == 1 ? tr("1 pane") : tr("%1 panes").arg(k));
    cbPanes->setToolTip(tr("Lanes: each channel in its own row with its own volts. Panes: channels share "
                           "a pane; move one by the menu of its label or by dragging the label"));
    cbPanes->setFocusPolicy(Qt::NoFocus);
    cbPanes->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    hlTop->addWidget(cbPanes);
    auto *btnFit = new QPushButton(tr("Fit Vertically"), this);
    btnFit->setObjectName(QStringLiteral("btnFitVertically"));
    btnFit->setToolTip(tr("Every lane or pane fitted to what is visible"));
    auto *btnAll = new QPushButton(tr("Whole Recording"), this);
    auto *btnIn = new QPushButton(tr("Zoom In"), this);
    auto *btnOut = new QPushButton(tr("Zoom Out"), this);
    for (QPushButton *b : { btnFit, btnAll, btnIn, btnOut }) {
        b->setFocusPolicy(Qt::NoFocus);
        b->setCursor(Qt::PointingHandCursor);
        hlTop->addWidget(b);
    }
    // Must run before setMenu and setExtraMenu below, which both read pToolMenu.
    buildToolMenu();
    auto *btnTools = new QToolButton(this);
    btnTools->setObjectName(QStringLiteral("btnAnalyse"));
    btnTools->setText(tr("Analyse"));
    btnTools->setPopupMode(QToolButton::InstantPopup);
    btnTools->setFocusPolicy(Qt::NoFocus);
    btnTools->setMenu(pToolMenu);
    hlTop->addWidget(btnTools);
    pLayout->addLayout(hlTop);

    lbNotes = new QLabel(this);
    lbNotes->setStyleSheet(QStringLiteral("color: rgb(170, 90, 0);"));
    lbNotes->setWordWrap(true);
    lbNotes->hide();
    pLayout->addWidget(lbNotes);

    hlChannels = new QHBoxLayout;
    hlChannels->setSpacing(12);
    pLayout->addLayout(hlChannels);

    pbBuild = new QProgressBar(this);
    pbBuild->setRange(0, 1000);
    pbBuild->setFormat(tr("Building the overview: %p%"));
    pLayout->addWidget(pbBuild);

    pPlot = new WavePlot(this);
    // The plot starts in the remembered mode before any timeline is loaded.
    pPlot->renderer().setLanes(lanesRemembered());
    // The row menus of the plot append these tool entries; the menu stays owned by this dialog.
    pPlot->setExtraMenu(pToolMenu);
    twEvents = new QTableWidget(0, 4, this);
    twEvents->setObjectName(QStringLiteral("twEvents"));
    twEvents->setHorizontalHeaderLabels({ tr("Time"), tr("Channel"), tr("Kind"), tr("Value") });
    twEvents->verticalHeader()->hide();
    twEvents->setEditTriggers(QAbstractItemView::NoEditTriggers);
    twEvents->setSelectionBehavior(QAbstractItemView::SelectRows);
    twEvents->setSelectionMode(QAbstractItemView::SingleSelection);
    twEvents->setToolTip(tr("The recording's trigger and alarms; click one to show it"));
    twEvents->hide();
    auto *pSplitter = new QSplitter(Qt::Horizontal, this);
    // Neither the plot nor the event table can be dragged shut.
    pSplitter->setChildrenCollapsible(false);
    pSplitter->addWidget(pPlot);
    pSplitter->addWidget(twEvents);
    pSplitter->setStretchFactor(0, 1);
    pLayout->addWidget(pSplitter, 1);

    auto *hlCursor = new QHBoxLayout;
    lbCursors = new QLabel(this);
    lbCursors->setObjectName(QStringLiteral("lbCursors"));
    lbCursors->setTextInteractionFlags(Qt::TextSelectableByMouse);
    hlCursor->addWidget(lbCursors, 1);
    hlCursor->addWidget(new QLabel(tr("Measure over"), this));
    cbStatsRange = new QComboBox(this);
    cbStatsRange->setObjectName(QStringLiteral("cbStatsRange"));
    cbStatsRange->addItem(tr("Visible range"));
    cbStatsRange->addItem(tr("Between cursors"));
    hlCursor->addWidget(cbStatsRange);
    twReadout = new MeasureTable(this);
    hlCursor->addSpacing(8);
    hlCursor->addWidget(new QLabel(tr("Level"), this));
    spLevel = new QSpinBox(this);
    spLevel->setObjectName(QStringLiteral("spLevel"));
    spLevel->setRange(0, 100);
    spLevel->setSuffix(tr(" %"));
    // The spin boxes start from the table's levels in percent, e.g. 0.5 shows as 50.
    spLevel->setValue(int(std::lround(twReadout->levels().dbLevel * 100.0)));
    spLevel->setToolTip(tr("Level of the edges, in percent of each channel's range (minimum to maximum)"));
    hlCursor->addWidget(spLevel);
    hlCursor->addWidget(new QLabel(tr("Hysteresis"), this));
    spHysteresis = new QSpinBox(this);
    spHysteresis->setObjectName(QStringLiteral("spHysteresis"));
    spHysteresis->setRange(0, 50);
    spHysteresis->setSuffix(tr(" %"));
    spHysteresis->setValue(int(std::lround(twReadout->levels().dbHysteresis * 100.0)));
    spHysteresis->setToolTip(
        tr("Band around the level that an edge must cross whole, in percent of the range"));
    hlCursor->addWidget(spHysteresis);
    auto *btnColumns = new QToolButton(this);
    btnColumns->setObjectName(QStringLiteral("btnColumns"));
    btnColumns->setText(tr("Columns"));
    btnColumns->setPopupMode(QToolButton::InstantPopup);
    btnColumns->setMenu(twReadout->columnMenu());
    hlCursor->addWidget(btnColumns);
    pLayout->addLayout(hlCursor);
    pLayout->addWidget(twReadout);

    auto *lbHint = new QLabel(tr("Wheel: zoom   Drag: pan   Shift+drag or right drag: zoom to span   "
                                 "Click: cursor 1   Ctrl+click: cursor 2   Ctrl+wheel or wheel on the axis: "
                                 "volts   Drag the axis: move   Right click a label or an axis: menu"),
        this);
    lbHint->setWordWrap(true);
    lbHint->setStyleSheet(QStringLiteral("color: rgb(110, 110, 110);"));
    pLayout->addWidget(lbHint);

    connect(btnFit, &QPushButton::clicked, pPlot, &WavePlot::fitAllRows);
    connect(btnAll, &QPushButton::clicked, pPlot, &WavePlot::showAll);
    // For panes, the timeline's pane count is used as the list index, at least 1; on_PanesChosen
    // ignores an index above 4.
    connect(pPlot, &WavePlot::sig_LanesChosen, this, [this](bool fLanes) {
        if (fLanes)
            on_PanesChosen(LANES_ENTRY);
        else
            on_PanesChosen(std::max(1, pTimeline ? pTimeline->paneCount() : 1));
    });
    // Unchecking the box fires its toggled handler, which hides the channel and refits; an
    // out-of-range v is ignored.
    connect(pPlot, &WavePlot::sig_ChannelHidden, this, [this](int v) {
        if (v >= 0 && v < lstChannelBoxes.size())
            lstChannelBoxes.at(v)->setChecked(false);
    });
    // The plot has already moved the channel; this syncs the pane list and readout and reports the
    // recording's channel number, not the view index.
    connect(pPlot, &WavePlot::sig_ChannelPanesChosen, this, [this](int v, quint32 uPanes) {
        showPaneLayout();
        updateReadout();
        if (pTimeline && v >= 0 && v < pTimeline->channels().size())
            emit sig_ChannelPanesChosen(pTimeline->channels().at(v).iChannel, uPanes);
    });
    // Zooms in by 2 (and out by 0.5 below) around the plot's centre column.
    connect(
        btnIn, &QPushButton::clicked, this, [this] { pPlot->zoomAt(2.0, pPlot->plotArea().center().x()); });
    connect(
        btnOut, &QPushButton::clicked, this, [this] { pPlot->zoomAt(0.5, pPlot->plotArea().center().x()); });
    connect(pPlot, &WavePlot::sig_ViewChanged, this, &WaveViewerDlg::on_ViewChanged);
    connect(pPlot, &WavePlot::sig_EventClicked, this, &WaveViewerDlg::goToEvent);
    connect(twEvents, &QTableWidget::cellClicked, this, [this](int r, int) { goToEvent(r); });
    connect(cbPanes, QOverload<int>::of(&QComboBox::activated), this, &WaveViewerDlg::on_PanesChosen);
    connect(
        cbStatsRange, QOverload<int>::of(&QComboBox::currentIndexChanged), this, [this] { updateReadout(); });
    // Percent to fraction: 30 becomes 0.3 for both level and hysteresis.
    auto levelsChanged = [this] {
        MEASURE_LEVELS levels;
        levels.dbLevel = spLevel->value() / 100.0;
        levels.dbHysteresis = spHysteresis->value() / 100.0;
        twReadout->setLevels(levels);
    };
    connect(spLevel, QOverload<int>::of(&QSpinBox::valueChanged), this, levelsChanged);
    connect(spHysteresis, QOverload<int>::of(&QSpinBox::valueChanged), this, levelsChanged);

    // Runs only while a build is in progress; started in openFiles, stopped by cancelBuild and
    // on_BuildFinished.
    pProgressTimer = new QTimer(this);
    pProgressTimer->setInterval(100);
    connect(pProgressTimer, &QTimer::timeout, this, &WaveViewerDlg::on_BuildProgress);
}

WaveViewerDlg::~WaveViewerDlg()
{
    // The job owns what it reads; a running one finishes on its own.
    cancelBuild();
}

// Sets the job's cancel flag and disconnects the watcher so on_BuildFinished never runs for this
// job. Dropping pJob does not end the job: the worker's lambda holds its own shared_ptr until
// run() returns.
void WaveViewerDlg::cancelBuild()
{
    if (pJob)
        pJob->cancel.store(true);
    if (pWatcher) {
        pWatcher->disconnect(this);
        pWatcher->deleteLater();
        pWatcher = nullptr;
    }
    pJob.reset();
    pProgressTimer->stop();
}

int WaveViewerDlg::openFiles(const QStringList &listPaths, QString *pWhy)
{
    // Any build in progress is stopped before the new files are read.
    cancelBuild();
    auto pNew = std::make_unique<LogTimeline>();
    const int iCode = pNew->open(listPaths, pWhy);
    if (iCode != LOG_LOAD_OK)
        return iCode;
    // The plot's pointer is cleared before the assignment destroys the old timeline; the plot gets
    // the new one when the first partial summary or the finished build arrives.
    pPlot->setTimeline(nullptr);
    pTimeline = std::move(pNew);
    slFiles.clear();
    for (int s = 0; s < pTimeline->segmentCount(); ++s)
        slFiles << pTimeline->segment(s).strPath;

    const QString strName = QFileInfo(slFiles.first()).fileName();
    setWindowTitle(tr("Waveform Viewer") + QStringLiteral(" - ") + strName);
    QString strFile = QDir::toNativeSeparators(slFiles.first());
    if (slFiles.size() > 1)
        strFile += tr("  (%1 segments, to %2)").arg(slFiles.size()).arg(QFileInfo(slFiles.last()).fileName());
    // Length over rate gives the duration, e.g. 1,000,000 samples at 100 kS/s is 10 s; the max
    // keeps a zero rate from dividing by zero.
    strFileText = strFile
        + tr("   %1 per channel at %2")
              .arg(siText(double(pTimeline->length()) / std::max(1.0, pTimeline->sampleRate()),
                       QStringLiteral("s")),
                  siText(pTimeline->sampleRate(), QStringLiteral("S/s")));
    showFileText();
    const QStringList slNotes = pTimeline->notes();
    lbNotes->setText(slNotes.join(QLatin1Char('\n')));
    lbNotes->setVisible(!slNotes.isEmpty());
    buildChannelBoxes();
    fillEventTable();
    showPaneLayout();

    // fPartial makes the job offer partial results to takePartial; iPartialSerial is handed to
    // each poll and starts at 0 for a new job.
    pJob = pTimeline->summaryJob();
    pJob->fPartial = true;
    iPartialSerial = 0;
    pbBuild->setValue(0);
    pbBuild->show();
    pWatcher = new QFutureWatcher<void>(this);
    connect(pWatcher, &QFutureWatcher<void>::finished, this, &WaveViewerDlg::on_BuildFinished);
    // The copy captured by the worker keeps the job alive after cancelBuild or on_BuildFinished
    // resets pJob.
    const std::shared_ptr<SUMMARY_JOB> pRun = pJob;
    pWatcher->setFuture(QtConcurrent::run([pRun] { pRun->run(); }));
    pProgressTimer->start();
    updateReadout();
    return LOG_LOAD_OK;
}

void WaveViewerDlg::buildChannelBoxes()
{
    // Removes the old boxes and every layout item, including the old stretch, so a second open
    // does not add to the first row.
    qDeleteAll(lstChannelBoxes);
    lstChannelBoxes.clear();
    while (QLayoutItem *pItem = hlChannels->takeAt(0))
        delete pItem;
    for (int v = 0; v < pTimeline->channels().size(); ++v) {
        const VIEW_CHANNEL &ch = pTimeline->channels().at(v);
        auto *pBox = new QCheckBox(ch.strLabel, this);
        pBox->setChecked(ch.fVisible);
        pBox->setCursor(Qt::PointingHandCursor);
        pBox->setFocusPolicy(Qt::NoFocus);
        pBox->setStyleSheet(QStringLiteral("QCheckBox { background: %1; color: black; padding: 2px 6px; "
                                           "border-radius: 3px; }")
                                .arg(ch.color.name()));
        // v is the view index into the timeline's channels; each toggle refits the panes and the
        // readout.
        connect(pBox, &QCheckBox::toggled, this, [this, v](bool fOn) {
            pTimeline->channels()[v].fVisible = fOn;
            refitPanes();
        });
        hlChannels->addWidget(pBox);
        lstChannelBoxes << pBox;
    }
    hlChannels->addStretch(1);
}

// The name the viewer shows for the channel, as in its legend.
static QString eventChannelName(const LogTimeline &timeline, int iChannel)
{
    // Falls back to ChannelName of iChannel + 1, the same 1-based number passed to exports, when
    // no view channel has that index.
    for (const auto &ch : timeline.channels()) {
        if (ch.iChannel == iChannel)
            return ch.strLabel;
    }
    return ChannelName(iChannel + 1);
}

void WaveViewerDlg::fillEventTable()
{
    const QList<RUN_EVENT> &events = pTimeline->events();
    twEvents->clearContents();
    twEvents->setRowCount(events.size());
    // One sample period sets the time precision, e.g. 10 kS/s gives 100 µs steps.
    const double dbResolution = 1.0 / std::max(1.0, pTimeline->sampleRate());
    for (int r = 0; r < events.size(); ++r) {
        const RUN_EVENT &e = events.at(r);
        // Every kind other than above and below is shown as a trigger.
        const QString strKind = e.strKind == QLatin1String("above") ? tr("above")
            : e.strKind == QLatin1String("below")                   ? tr("below")
                                                                    : tr("trigger");
        const QStringList slCells { siText(pTimeline->secondsAt(double(e.llSample)), QStringLiteral("s"),
                                        dbResolution),
            eventChannelName(*pTimeline, e.iChannel), strKind, siText(e.dbVolts, QStringLiteral("V")) };
        for (int c = 0; c < slCells.size(); ++c) {
            auto *pItem = new QTableWidgetItem(slCells.at(c));
            // Time and value are right-aligned, the rest centred; the kind is tinted with its
            // marker colour, darkened.
            pItem->setTextAlignment(c == 0 || c == 3 ? Qt::AlignRight | Qt::AlignVCenter : Qt::AlignCenter);
            if (c == 2)
                pItem->setForeground(WavePlot::eventColor(e.strKind).darker(120));
            twEvents->setItem(r, c, pItem);
        }
    }
    twEvents->resizeColumnsToContents();
    twEvents->setVisible(!events.isEmpty());
    if (!events.isEmpty()) {
        // The table's minimum width is its frames, scroll bar and columns, capped at 360, e.g. a
        // 420-pixel total gives 360.
        int iWidth = twEvents->frameWidth() * 2 + twEvents->verticalScrollBar()->sizeHint().width();
        for (int c = 0; c < twEvents->columnCount(); ++c)
            iWidth += twEvents->columnWidth(c);
        twEvents->setMinimumWidth(std::min(iWidth, 360));
    }
}

// Table row r equals event index r, since fillEventTable adds rows in event order; clicks on a row
// and on a plot mark both land here.
void WaveViewerDlg::goToEvent(int i)
{
    if (!pTimeline || i < 0 || i >= pTimeline->events().size())
        return;
    pPlot->centreOn(double(pTimeline->events().at(i).llSample));
    twEvents->selectRow(i);
}

void WaveViewerDlg::buildToolMenu()
{
    pToolMenu = new QMenu(this);
    QAction *pFft = pToolMenu->addAction(tr("FFT\xE2\x80\xA6"), this, [this] { openFft(); });
    pFft->setObjectName(QStringLiteral("actFft"));
    pFft->setToolTip(tr("Frequency content and histogram between the cursors, or of the visible range"));
    pToolMenu->addSeparator();
    QMenu *pVisible = pToolMenu->addMenu(tr("Export Visible Range"));
    pVisible->setObjectName(QStringLiteral("mnExportVisible"));
    QMenu *pCursors = pToolMenu->addMenu(tr("Export Between Cursors"));
    pCursors->setObjectName(QStringLiteral("mnExportCursors"));
    // The formats that take a time range and channels.
    for (const EXPORT_FORMAT &format : ExportRegistry::formats()) {
        if (format.iActionCode == 0 || !format.fnWrite || !format.fExport
            || !format.takes(EXPORT_FORMAT::OPT_SELECTION))
            continue;
        const QString strText = format.filter() + QStringLiteral("\u2026");
        const int iCode = format.iActionCode;
        // The range is read when the action fires, not when the menu is built.
        pVisible->addAction(strText, this, [this, iCode] {
            qint64 a = 0, b = 0;
            visibleRange(&a, &b);
            exportRange(iCode, a, b);
        });
        pCursors->addAction(strText, this, [this, iCode] {
            qint64 a = 0, b = 0;
            if (cursorRange(&a, &b))
                exportRange(iCode, a, b);
        });
    }
    // Enabled states are recomputed each time the menu opens; the cursor export also needs both
    // cursors placed.
    connect(pToolMenu, &QMenu::aboutToShow, this, [this, pFft, pVisible, pCursors] {
        qint64 a = 0, b = 0;
        const bool fReady = isSummaryReady();
        pFft->setEnabled(fReady);
        pVisible->setEnabled(fReady);
        pCursors->setEnabled(fReady && cursorRange(&a, &b));
    });
}

// Uses the cursor range when both cursors are set, else the visible range. iView is the first
// visible channel, or 0 when none is visible.
FftWindow *WaveViewerDlg::openFft()
{
    if (!isSummaryReady())
        return nullptr;
    FFT_RANGE range;
    const bool fCursors = cursorRange(&range.iFirst, &range.iEnd);
    if (!fCursors)
        visibleRange(&range.iFirst, &range.iEnd);
    range.strRange = fCursors ? tr("Between the cursors") : tr("Visible range");
    range.listFiles = slFiles;
    range.listChannels = pTimeline->channels();
    range.dbSampleRate = pTimeline->sampleRate();
    range.dbFirstSeconds = pTimeline->secondsAt(double(range.iFirst));
    range.iView = -1;
    // Stats are gathered for every channel, visible or not, so listStats lines up with
    // listChannels.
    for (int v = 0; v < range.listChannels.size(); ++v) {
        range.listStats << pTimeline->stats(v, range.iFirst, range.iEnd);
        if (range.iView < 0 && range.listChannels.at(v).fVisible)
            range.iView = v;
    }
    range.iView = std::max(0, range.iView);
    auto *pWindow = new FftWindow(range, this);
    pWindow->show();
    return pWindow;
}

void WaveViewerDlg::exportRange(int iActionCode, qint64 iFirst, qint64 iEnd)
{
    if (!pTimeline)
        return;
    QList<int> listChannels;
    // Only visible channels are exported, as 1-based channel numbers.
    for (const VIEW_CHANNEL &ch : qAsConst(pTimeline->channels())) {
        if (ch.fVisible)
            listChannels << ch.iChannel + 1;
    }
    // On the exports' time axis; from the recording's first sample is from its start.
    const double dbFrom
        = iFirst <= 0 ? -std::numeric_limits<double>::infinity() : pTimeline->secondsAt(double(iFirst));
    emit sig_ExportRange(iActionCode, dbFrom, pTimeline->secondsAt(double(iEnd)), listChannels);
}

// The panes are fitted only once summaries exist; the redraw and readout happen in every case.
void WaveViewerDlg::refitPanes()
{
    // The lanes keep the volts they were zoomed to.
    if (pTimeline && pTimeline->hasSummaries())
        pPlot->renderer().fitPanesOnly(*pTimeline);
    pPlot->update();
    updateReadout();
}

void WaveViewerDlg::showPaneLayout()
{
    // The pane count is clamped to the list, e.g. 6 panes selects index 4.
    const int iPanes = pTimeline ? pTimeline->paneCount() : 1;
    cbPanes->setCurrentIndex(
        pPlot->renderer().lanes() ? LANES_ENTRY : qBound(1, iPanes, cbPanes->count() - 1));
}

void WaveViewerDlg::applyPanes(const CtrlPanelParam &param)
{
    if (!pTimeline)
        return;
    pTimeline->applyPanes(param);
    showPaneLayout();
    refitPanes();
}

void WaveViewerDlg::on_PanesChosen(int iIndex)
{
    // Valid indexes are 0 (lanes) to 4.
    if (!pTimeline || iIndex < 0 || iIndex > int(std::size(kStackedLayouts)))
        return;
    const bool fLanes = iIndex == LANES_ENTRY;
    pPlot->renderer().setLanes(fLanes);
    // Stored as "1" or "0" for lanesRemembered.
    writeUserEnvSetting(QLatin1String(KEY_VIEWER_LANES), fLanes ? QStringLiteral("1") : QStringLiteral("0"));
    showPaneLayout();
    if (fLanes) {
        refitPanes();
        return;
    }
    // Index n maps to kStackedLayouts[n - 1], e.g. 2 gives layout 1; the list is set again after
    // setPaneLayout since the pane count may change.
    const int iLayout = kStackedLayouts[iIndex - 1];
    pTimeline->setPaneLayout(iLayout);
    showPaneLayout();
    refitPanes();
    emit sig_PaneLayoutChosen(iLayout);
}

void WaveViewerDlg::on_BuildProgress()
{
    if (!pJob)
        return;
    // Progress 0 to 1 scales to the bar's 0 to 1000, e.g. 0.257 shows 257.
    pbBuild->setValue(int(std::lround(pJob->progress.load() * 1000.0)));
    // What is summarised so far is drawn, and grows.
    QVector<WaveSummary> lstPart;
    if (pJob->takePartial(&iPartialSerial, lstPart)) {
        // Only the first partial fits the panes and hands the plot the timeline; later ones just
        // redraw, keeping the user's volts.
        const bool fFirst = !pTimeline->hasOverview();
        pTimeline->installPartial(lstPart);
        if (fFirst) {
            pPlot->renderer().fitPanes(*pTimeline);
            pPlot->setTimeline(pTimeline.get());
        }
        pPlot->update();
    }
}

void WaveViewerDlg::on_BuildFinished()
{
    pProgressTimer->stop();
    if (!pJob)
        return;
    // On success the full summaries replace the partial ones and the panes are fitted again; on
    // failure the bar stays with the error text. sig_SummaryReady is emitted either way.
    if (pJob->fOk) {
        pTimeline->installSummaries(*pJob);
        pbBuild->hide();
        pPlot->renderer().fitPanes(*pTimeline);
        pPlot->setTimeline(pTimeline.get());
    } else {
        pbBuild->setFormat(tr("The overview could not be built: %1").arg(pJob->strError));
    }
    pJob.reset();
    updateReadout();
    emit sig_SummaryReady();
}

void WaveViewerDlg::on_ViewChanged()
{
    updateReadout();
}

// Example: dbFirst 10.4, 2.5 samples per pixel, 400 columns gives first 10 and end ceil(1010.4) =
// 1011, then capped at the length.
void WaveViewerDlg::visibleRange(qint64 *pFirst, qint64 *pEnd) const
{
    const VIEW_STATE &view = pPlot->view();
    *pFirst = std::max<qint64>(0, qint64(std::floor(view.dbFirst)));
    *pEnd = qint64(std::ceil(view.dbFirst + view.dbPerPixel * pPlot->plotArea().width()));
    if (pTimeline)
        *pEnd = std::min(*pEnd, pTimeline->length());
}

// The end is exclusive: cursors at 500 and 200 give [200, 501), so a reversed pair works.
bool WaveViewerDlg::cursorRange(qint64 *pFirst, qint64 *pEnd) const
{
    const VIEW_STATE &view = pPlot->view();
    if (view.iCursor[0] < 0 || view.iCursor[1] < 0)
        return false;
    *pFirst = std::min(view.iCursor[0], view.iCursor[1]);
    *pEnd = std::max(view.iCursor[0], view.iCursor[1]) + 1;
    return true;
}

// Index 1 is "Between cursors"; without both cursors it falls back to the visible range.
void WaveViewerDlg::measureRange(qint64 *pFirst, qint64 *pEnd) const
{
    if (cbStatsRange->currentIndex() != 1 || !cursorRange(pFirst, pEnd))
        visibleRange(pFirst, pEnd);
}

void WaveViewerDlg::updateReadout()
{
    // Until summaries exist the table is cleared by passing no timeline.
    if (!pTimeline || !pTimeline->hasSummaries()) {
        lbCursors->setText(tr("Cursors: click in the plot"));
        twReadout->showRange(nullptr, VIEW_STATE(), 0, 0);
        return;
    }
    const VIEW_STATE &view = pPlot->view();
    const double dbRate = std::max(1.0, pTimeline->sampleRate());
    QStringList sl;
    for (int k = 0; k < 2; ++k) {
        sl << (view.iCursor[k] >= 0 ? tr("C%1: %2").arg(k + 1).arg(
                   siText(pTimeline->secondsAt(double(view.iCursor[k])), QStringLiteral("s")))
                                    : tr("C%1: ---").arg(k + 1));
    }
    if (view.iCursor[0] >= 0 && view.iCursor[1] >= 0) {
        // Δt keeps the sign of C2 minus C1; the frequency uses its magnitude, e.g. 250 samples at
        // 10 kS/s is 25 ms and 40 Hz.
        const double dt = double(view.iCursor[1] - view.iCursor[0]) / dbRate;
        sl << tr("\xCE\x94t: %1").arg(siText(dt, QStringLiteral("s"), 1.0 / dbRate));
        sl << tr("1/\xCE\x94t: %1")
                  .arg(dt != 0.0 ? siText(1.0 / std::fabs(dt), QStringLiteral("Hz")) : QStringLiteral("---"));
    }
    lbCursors->setText(sl.join(QStringLiteral("     ")));

    qint64 a = 0, b = 0;
    measureRange(&a, &b);
    twReadout->showRange(pTimeline.get(), view, a, b);
}

WAVE_DATA WaveViewerDlg::descriptor() const
{
    // The first segment's descriptor, or a default one when nothing is loaded.
    return pTimeline && pTimeline->segmentCount() > 0 ? pTimeline->segment(0).descriptor : WAVE_DATA();
}

int WaveViewerDlg::displayLayout() const
{
    return pTimeline && pTimeline->segmentCount() > 0 ? pTimeline->paneLayout() : 0;
}

void WaveViewerDlg::showFileText()
{
    // Elided in the middle to the label's width; the tooltip carries the full text only when it
    // was shortened.
    lbFile->setText(lbFile->fontMetrics().elidedText(strFileText, Qt::ElideMiddle, lbFile->width()));
    lbFile->setToolTip(lbFile->text() != strFileText ? strFileText : QString());
}

void WaveViewerDlg::resizeEvent(QResizeEvent *event)
{
    QDialog::resizeEvent(event);
    // The layout has given the label its new width.
    showFileText();
}

void WaveViewerDlg::closeEvent(QCloseEvent *event)
{
    cancelBuild();
    // Build stopped first; the owner learns which viewer, by iIndex, is closing.
    emit sig_AboutToClose(iIndex);
    // QDialog's own handler would call reject() and come back here.
    QWidget::closeEvent(event);
}

void WaveViewerDlg::changeEvent(QEvent *event)
{
    // Only a change that makes this window active is reported.
    if (event->type() == QEvent::ActivationChange && isActiveWindow())
        emit sig_Activated(iIndex);
    QDialog::changeEvent(event);
}
