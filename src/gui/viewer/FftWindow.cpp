/*
 * A dialog that analyses one channel over a recorded range. The constructor builds the channel and
 * window-function choosers, the range line, a progress bar, a status line and two tabs: an FftPlot
 * with its peak table, and a HistogramPlot. start() fills an FFT_JOB from fftRange and the current
 * choices, describes the range and hands the job to the WorkerJob, while a timer copies the job's
 * progress into the bar. on_Finished keeps the outcome in pResult and fills the plot, table and
 * histogram from it. Changing either combo box starts a new computation, and the window-function
 * choice is stored as a user setting.
 */
#include "gui/viewer/FftWindow.h"

#include "core/settings/EnvSettings.h"
#include "core/viewer/SiFormat.h"
#include "gui/viewer/FftPlot.h"
#include "gui/viewer/HistogramPlot.h"

#include <QComboBox>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QProgressBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>

namespace {

// Under this key the user setting holds the chosen window's numeric value as text.
const char *const KEY_WINDOW = "FftWindowFunction";

QString levelText(double dbDbV)
{
    // Levels are shown with two decimals, for example -12.35 dBV.
    return FftWindow::tr("%1 dBV").arg(dbDbV, 0, 'f', 2);
}

} // namespace

FftWindow::FftWindow(const FFT_RANGE &range, QWidget *parent)
    : QDialog(parent)
    , fftRange(range)
{
    setWindowFlags(Qt::Window | Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint);
    setAttribute(Qt::WA_DeleteOnClose);
    // The title names only the first file of the range.
    setWindowTitle(tr("FFT") + QStringLiteral(" - ") + QFileInfo(range.listFiles.value(0)).fileName());
    resize(980, 600);

    auto *pLayout = new QVBoxLayout(this);
    pLayout->setContentsMargins(10, 10, 10, 10);
    auto *hlTop = new QHBoxLayout;
    hlTop->addWidget(new QLabel(tr("Channel"), this));
    cbChannel = new QComboBox(this);
    cbChannel->setObjectName(QStringLiteral("cbChannel"));
    for (const VIEW_CHANNEL &ch : qAsConst(fftRange.listChannels))
        cbChannel->addItem(ch.strLabel);
    // The first channel shown is clamped into the list of channels.
    cbChannel->setCurrentIndex(qBound(0, fftRange.iView, cbChannel->count() - 1));
    hlTop->addWidget(cbChannel);
    hlTop->addSpacing(12);
    hlTop->addWidget(new QLabel(tr("Window"), this));
    cbWindow = new QComboBox(this);
    cbWindow->setObjectName(QStringLiteral("cbWindow"));
    // Each item's data holds the window value, so the stored setting finds its item by value
    // rather than by position.
    cbWindow->addItem(tr("Hann"), int(WINDOW_HANN));
    cbWindow->addItem(tr("Flat-top (levels)"), int(WINDOW_FLAT_TOP));
    cbWindow->addItem(tr("Rectangular"), int(WINDOW_RECTANGULAR));
    cbWindow->setToolTip(tr("Hann: narrow peaks. Flat-top: exact levels of sines between bins. "
                            "Rectangular: for signals that repeat exactly within the range"));
    QString strWindow;
    readUserEnvSetting(QLatin1String(KEY_WINDOW), strWindow, QString());
    // A stored value that no item carries makes findData return -1, and qMax then selects the
    // first item.
    cbWindow->setCurrentIndex(qMax(0, cbWindow->findData(strWindow.toInt())));
    hlTop->addWidget(cbWindow);
    hlTop->addSpacing(12);
    lbRange = new QLabel(this);
    lbRange->setTextInteractionFlags(Qt::TextSelectableByMouse);
    hlTop->addWidget(lbRange, 1);
    pLayout->addLayout(hlTop);

    pbCompute = new QProgressBar(this);
    // The range 0..1000 gives steps of 0.1 %; the timer scales the job's 0..1 progress by 1000 to
    // match.
    pbCompute->setRange(0, 1000);
    pbCompute->setFormat(tr("Reading and transforming the samples: %p%"));
    pLayout->addWidget(pbCompute);
    lbStatus = new QLabel(this);
    lbStatus->setStyleSheet(QStringLiteral("color: rgb(170, 90, 0);"));
    lbStatus->hide();
    pLayout->addWidget(lbStatus);

    tabs = new QTabWidget(this);
    tabs->setObjectName(QStringLiteral("tabFft"));
    auto *pFftTab = new QWidget(tabs);
    auto *hlFft = new QHBoxLayout(pFftTab);
    auto *vlPlot = new QVBoxLayout;
    pPlot = new FftPlot(pFftTab);
    vlPlot->addWidget(pPlot, 1);
    lbReadout = new QLabel(pFftTab);
    lbReadout->setObjectName(QStringLiteral("lbReadout"));
    lbReadout->setTextInteractionFlags(Qt::TextSelectableByMouse);
    vlPlot->addWidget(lbReadout);
    hlFft->addLayout(vlPlot, 1);
    auto *vlPeaks = new QVBoxLayout;
    vlPeaks->addWidget(new QLabel(tr("Strongest peaks"), pFftTab));
    twPeaks = new QTableWidget(0, PEAK_COLUMNS, pFftTab);
    twPeaks->setObjectName(QStringLiteral("twPeaks"));
    twPeaks->setHorizontalHeaderLabels({ tr("#"), tr("Frequency"), tr("Level") });
    twPeaks->verticalHeader()->hide();
    twPeaks->setEditTriggers(QAbstractItemView::NoEditTriggers);
    twPeaks->setSelectionBehavior(QAbstractItemView::SelectRows);
    twPeaks->setSelectionMode(QAbstractItemView::SingleSelection);
    twPeaks->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    twPeaks->horizontalHeader()->setStretchLastSection(true);
    twPeaks->setMinimumWidth(250);
    twPeaks->setToolTip(tr("Click a peak to put the cursor on it"));
    vlPeaks->addWidget(twPeaks, 1);
    hlFft->addLayout(vlPeaks);
    tabs->addTab(pFftTab, tr("FFT"));

    auto *pHistTab = new QWidget(tabs);
    auto *vlHist = new QVBoxLayout(pHistTab);
    pHistogram = new HistogramPlot(pHistTab);
    vlHist->addWidget(pHistogram, 1);
    lbHistReadout = new QLabel(tr("Click a bar for its count"), pHistTab);
    lbHistReadout->setTextInteractionFlags(Qt::TextSelectableByMouse);
    vlHist->addWidget(lbHistReadout);
    tabs->addTab(pHistTab, tr("Histogram"));
    pLayout->addWidget(tabs, 1);

    connect(pPlot, &FftPlot::sig_CursorMoved, this, &FftWindow::showCursor);
    // Row r shows peak r of pResult. While a computation runs, pResult is null, so clicks then do
    // nothing.
    connect(twPeaks, &QTableWidget::cellClicked, this, [this](int r) {
        if (pResult && r >= 0 && r < pResult->peaks.size())
            pPlot->setCursorBin(pResult->peaks.at(r).iBin);
    });
    connect(pHistogram, &HistogramPlot::sig_BinPicked, this,
        [this](double dbVolts, double dbWidth, qint64 iCount, double dbShare) {
            // The readout gives the bar's centre and half its width, its sample count and its
            // share as a percentage: a share of 0.0125 shows as 1.25 %.
            lbHistReadout->setText(
                tr("%1 \xC2\xB1 %2:   %3 samples (%4 %)")
                    .arg(siText(dbVolts, QStringLiteral("V")), siText(dbWidth / 2.0, QStringLiteral("V")))
                    .arg(iCount)
                    .arg(dbShare * 100.0, 0, 'f', 2));
        });
    // A channel change starts a new computation; a window change first stores the choice and then
    // restarts.
    connect(cbChannel, QOverload<int>::of(&QComboBox::currentIndexChanged), this, [this] { start(); });
    connect(cbWindow, QOverload<int>::of(&QComboBox::currentIndexChanged), this, [this] {
        writeUserEnvSetting(QLatin1String(KEY_WINDOW), QString::number(cbWindow->currentData().toInt()));
        start();
    });
    pProgressTimer = new QTimer(this);
    pProgressTimer->setInterval(100);
    // The bar is polled every 100 ms from the job's atomic progress, and only while a job is
    // present.
    connect(pProgressTimer, &QTimer::timeout, this, [this] {
        if (const FFT_JOB *pRunning = job.job())
            pbCompute->setValue(int(std::lround(pRunning->progress.load() * 1000.0)));
    });
    start();
}

FftWindow::~FftWindow() = default;

void FftWindow::start()
{
    // With no channels the index is -1 and nothing starts.
    const int v = cbChannel->currentIndex();
    if (v < 0 || v >= fftRange.listChannels.size())
        return;
    auto pJob = std::make_shared<FFT_JOB>();
    pJob->listFiles = fftRange.listFiles;
    pJob->iView = v;
    pJob->iFirst = fftRange.iFirst;
    pJob->iEnd = fftRange.iEnd;
    // value(v) yields default statistics if listStats has fewer entries than the channel list.
    pJob->dbMin = fftRange.listStats.value(v).dbMin;
    pJob->dbMax = fftRange.listStats.value(v).dbMax;
    pJob->window = SpectrumWindow(cbWindow->currentData().toInt());

    // The rate is at least 1, so the texts below never divide by zero.
    const double dbRate = std::max(1.0, fftRange.dbSampleRate);
    const qint64 n = fftRange.iEnd - fftRange.iFirst;
    // Segments are at most WaveFft::SEGMENT_MAX samples long. The count below assumes a
    // half-segment step: for n = 10000 and L = 4096 it is 5904 / 2048 + 1 = 3.
    const qint64 L = std::min(n, WaveFft::SEGMENT_MAX);
    const QString strLength = siText(double(n) / dbRate, QStringLiteral("s"));
    QString strText
        = tr("%1: %2 from %3, %4 samples")
              .arg(fftRange.strRange, strLength, siText(fftRange.dbFirstSeconds, QStringLiteral("s")))
              .arg(n);
    if (n > L)
        strText += tr(", %1 segments of %2 averaged").arg((n - L) / std::max<qint64>(1, L / 2) + 1).arg(L);
    // The bin width is the rate divided by the segment length: at 1000 samples per second and L =
    // 4096, about 0.244 Hz.
    strText += tr(", bins of %1").arg(siText(dbRate / double(std::max<qint64>(1, L)), QStringLiteral("Hz")));
    lbRange->setText(strText);

    // Clearing pResult makes result() null and causes peak-table clicks to be ignored until the
    // job finishes.
    pResult.reset();
    lbStatus->hide();
    pbCompute->setValue(0);
    pbCompute->show();
    pProgressTimer->start();
    job.start(pJob, [this](FFT_JOB &done) { on_Finished(done); });
}

void FftWindow::on_Finished(FFT_JOB &done)
{
    pProgressTimer->stop();
    pbCompute->hide();
    if (!done.fOk) {
        pPlot->clear();
        pHistogram->clear();
        twPeaks->setRowCount(0);
        // The failure text depends on the range length: fewer than two samples, or samples that
        // could not be read.
        lbStatus->setText(done.iEnd - done.iFirst < 2 ? tr("The range holds fewer than two samples.")
                                                      : tr("The samples of the range could not be read."));
        lbStatus->show();
        return;
    }
    // The job is done with: the window keeps it as its result.
    pResult = std::make_shared<FFT_JOB>();
    // Only the fields the window reads later are taken over; the spectrum and histogram are moved
    // out of done rather than copied.
    pResult->result = std::move(done.result);
    pResult->peaks = done.peaks;
    pResult->pHistogram = std::move(done.pHistogram);
    pResult->dbScale = done.dbScale;
    pResult->dbOffset = done.dbOffset;
    pResult->iView = done.iView;
    pResult->fOk = true;
    const QColor color = fftRange.listChannels.value(done.iView).color;
    pPlot->setData(pResult->result, pResult->peaks, color);
    showPeaks(*pResult);
    showHistogram(*pResult);
    // The first listed peak gets the cursor only when none is set, so a cursor that FftPlot kept
    // across a recompute stays where it was.
    if (pPlot->cursorBin() < 0 && !pResult->peaks.isEmpty())
        pPlot->setCursorBin(pResult->peaks.first().iBin);
}

void FftWindow::showPeaks(const FFT_JOB &done)
{
    // Every row is rebuilt with new items; a table with more rows is shortened by the row count.
    twPeaks->setRowCount(done.peaks.size());
    for (int r = 0; r < done.peaks.size(); ++r) {
        const SPECTRUM_PEAK &peak = done.peaks.at(r);
        const QString texts[PEAK_COLUMNS] = { QString::number(r + 1),
            siText(peak.dbHz, QStringLiteral("Hz"), done.result.dbBinHz), levelText(peak.dbDbV) };
        for (int c = 0; c < PEAK_COLUMNS; ++c) {
            auto *pItem = new QTableWidgetItem(texts[c]);
            pItem->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            twPeaks->setItem(r, c, pItem);
        }
    }
}

void FftWindow::showHistogram(const FFT_JOB &done)
{
    if (!done.pHistogram) {
        pHistogram->clear();
        return;
    }
    QVector<double> centres;
    QVector<qint64> counts;
    for (int b = 0; b < done.pHistogram->binCount(); ++b) {
        centres << done.binVolts(b);
        counts << done.pHistogram->count(b);
    }
    // The bar width in volts is codes per bin times dbScale times 1e-6: 4 codes at a dbScale of
    // 250 give 0.001 V.
    const double dbWidth = double(done.pHistogram->codesPerBin()) * done.dbScale * 1e-6;
    pHistogram->setData(centres, counts, dbWidth, fftRange.listChannels.value(done.iView).color);
}

void FftWindow::showCursor(double dbHz, double dbDbV)
{
    // A negative frequency means the cursor was removed; without a result there is nothing to
    // describe.
    if (dbHz < 0.0 || !pResult) {
        lbReadout->setText(tr("Click in the plot to place the cursor"));
        return;
    }
    // The RMS value is 10^(dBV/20): -20 dBV shows as 0.1 V.
    lbReadout->setText(tr("Cursor: %1   %2   (%3 RMS)")
                           .arg(siText(dbHz, QStringLiteral("Hz"), pResult->result.dbBinHz), levelText(dbDbV),
                               siText(std::pow(10.0, dbDbV / 20.0), QStringLiteral("V"))));
}
