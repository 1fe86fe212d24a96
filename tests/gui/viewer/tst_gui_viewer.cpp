/*
 * Builds synthetic recordings with known samples, writes them to temporary files, and checks the
 * viewer against values recomputed from those same samples. The helpers in the anonymous namespace
 * generate TEST_LOG data and open it through LogTimeline, whose summaries WaveRenderer and
 * WavePlot draw from. Pixel-counting helpers then read the drawn images back. The tests climb from
 * the bare renderer to a single WavePlot widget, then a WaveViewerDlg, then the VexLogger main
 * window with its viewer windows, channel popup, files tab, FFT window and export dialog. The
 * shared temporary directory holds logs for the dialog-level tests, while main-window tests make
 * their own TestEnvironment and working directory and start the window through startWindow before
 * any other step.
 */
#include "../../core/viewer/ViewerTestLog.h"
#include "../mainwindow/AppTestSupport.h"

#include "core/export/TableExport.h"
#include "core/params/ValueFormat.h"
#include "core/viewer/SiFormat.h"
#include "core/viewer/WaveRenderer.h"
#include "gui/channels/ChannelSetting.h"
#include "gui/files/FileSaveAsDlg.h"
#include "gui/files/FileTableView.h"
#include "gui/mainwindow/VexLogger.h"
#include "gui/mainwindow/WaveViewerEntry.h"
#include "gui/mainwindow/myStyle.h"
#include "gui/viewer/FftPlot.h"
#include "gui/viewer/FftWindow.h"
#include "gui/viewer/MeasureTable.h"
#include "gui/viewer/WavePlot.h"
#include "gui/viewer/WaveViewerDlg.h"

#include <QComboBox>
#include <QHeaderView>
#include <QImage>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableWidget>
#include <QToolButton>
#include <QtTest>

#include <cmath>
#include <memory>

namespace {

// One 8-bit channel whose samples in column x of 256 swing between a slowly
// moving base and base + 40, so that neighbouring columns overlap.
TEST_LOG envelopeLog(int iColumns)
{
    // The third argument counts bytes over all channels; with one channel that is 256 samples for
    // each generated column, so at 256 samples per pixel one plot column matches one generated
    // column.
    TEST_LOG log(true, { 50 }, qint64(iColumns) * 256);
    for (int i = 0; i < log.bytes.size(); ++i) {
        const int x = i / 256;
        // The base moves by x/10 radians per column, about 63 columns per turn, and stays within
        // 50..150. For example, x = 0 gives 100 and x = 16 gives lround(49.98) = 50, so a base of
        // 150.
        const int iBase = 100 + int(std::lround(50.0 * std::sin(x / 10.0)));
        // Odd samples sit at base + 40 and even samples at base + i % 7. Every 256-sample column
        // holds a multiple of 14, so each column's minimum is exactly base and its maximum exactly
        // base + 40 (100..140 for x = 0).
        log.bytes[i] = char(iBase + ((i % 2) ? 40 : (i % 7)));
    }
    return log;
}

// Four 8-bit channels of very different recorded scales (10 mV/div to
// 5 V/div, no offset), each swinging over about +-2.5 divisions of its own.
TEST_LOG fourScalesLog(qint64 iSamples)
{
    // The samples of the four channels are interleaved, so the byte count is four times the
    // samples per channel.
    TEST_LOG log(true, { 52, 52, 52, 52 }, iSamples * 4);
    // Scales are in microvolts per division, as the 1e-6 factors below use them: 10000 is 10
    // mV/div and 5000000 is 5 V/div.
    const qint64 llVoltDiv[4] = { 10000, 1000000, 200000, 5000000 };
    for (int c = 0; c < 4; ++c) {
        log.config.llChVoltDiv[c] = llVoltDiv[c];
        log.config.dbChOffset[c] = 0.0;
        CHANNEL_CAL cal;
        cal.a = 128.0;
        cal.b = 0.0;
        // c sets volts per code so that 256 codes span ten divisions of the channel's scale. For
        // example, 10 mV/div gives 0.01 × 10 / 256 ≈ 0.39 mV per code, and 5 V/div gives about
        // 0.195 V per code.
        cal.c = double(llVoltDiv[c]) * 1e-6 * 10.0 / 256.0;
        cal.e = 1.0;
        log.wave.listChannelCal[c] = cal;
    }
    // A fixed seed makes every run draw the same samples, so a failure repeats.
    QRandomGenerator rng(7);
    // bounded(129) yields 0..128, so codes fall in 64..192: 64 codes either side of 128, a quarter
    // of 256, which is the ±2.5 of ten divisions the comment above names.
    for (int i = 0; i < log.bytes.size(); ++i)
        log.bytes[i] = char(64 + rng.bounded(129));
    return log;
}

// Two 8-bit channels in one pane: a narrow slow sine inside a band of noise
// four times as wide, so that a solid band of the one would cover the other.
TEST_LOG overlapLog(qint64 iSamples)
{
    // Even bytes belong to channel 0 and odd bytes to channel 1.
    TEST_LOG log(true, { 51, 51 }, iSamples * 2);
    QRandomGenerator rng(3);
    for (qint64 i = 0; i < iSamples; ++i) {
        // The sine swings ±20 codes about 128 with a period of 2π × 3000 ≈ 18850 samples, so
        // across the plot it reads as a thin slow curve.
        log.bytes[int(2 * i)] = char(128 + int(std::lround(20.0 * std::sin(double(i) / 3000.0))));
        // The noise covers codes 64..192, wide enough to cover the ±20 sine entirely if drawn as a
        // solid band.
        log.bytes[int(2 * i + 1)] = char(64 + rng.bounded(129));
    }
    // Both channels get channel 0's calibration, so equal codes mean equal volts and the sine
    // really lies inside the noise band on the shared scale.
    for (int c = 0; c < 2; ++c)
        log.wave.listChannelCal[c] = log.wave.listChannelCal[0];
    return log;
}

// Pixels of img inside rect that differ from other.
int differingPixels(const QImage &img, const QImage &other, const QRect &rect)
{
    // Both images must be at least as large as rect; its bounds count inclusively, matching
    // QRect::bottom() and right().
    int n = 0;
    for (int y = rect.top(); y <= rect.bottom(); ++y) {
        for (int x = rect.left(); x <= rect.right(); ++x)
            n += img.pixel(x, y) != other.pixel(x, y);
    }
    return n;
}

// Writes the log, opens it and builds its summary.
bool openSummarised(const TEST_LOG &log, const QString &strPath, LogTimeline &tl)
{
    // Short-circuit order matters: the log is opened only if it was written, and summaries are
    // built only if it loaded with LOG_LOAD_OK; any failed step returns false.
    return log.write(strPath, true) && tl.open({ strPath }, nullptr) == LOG_LOAD_OK
        && tl.buildSummaries(nullptr, nullptr, nullptr);
}

// Returns the first visible ChannelSetting among the top-level widgets, or nullptr. Callers poll
// it with QTRY_VERIFY because the popup can appear after the click returns.
ChannelSetting *openPopup()
{
    for (QWidget *pWidget : QApplication::topLevelWidgets()) {
        if (auto *pPopup = qobject_cast<ChannelSetting *>(pWidget); pPopup && pPopup->isVisible())
            return pPopup;
    }
    return nullptr;
}

// Pixels of a colour in each pane of a viewer window's plot, as drawn.
QVector<int> colourPerPane(WaveViewerDlg *pDlg, const QColor &color)
{
    WavePlot *pPlot = pDlg->plot();
    // grab() renders the widget as it currently draws. Converting to RGB32 makes pixel() return
    // 0xffRRGGBB values comparable with QColor::rgb().
    const QImage img = pPlot->grab().toImage().convertToFormat(QImage::Format_RGB32);
    QVector<int> counts;
    // One count for each pane range, in pane order. Only exact matches count, so blended edge
    // pixels of a trace are left out.
    for (int p = 0; p < pPlot->renderer().paneRanges().size(); ++p) {
        const QRect pane = pPlot->renderer().paneRect(pPlot->plotArea(), p);
        int n = 0;
        for (int y = pane.top(); y <= pane.bottom(); ++y) {
            for (int x = pane.left(); x <= pane.right(); ++x)
                n += img.pixel(x, y) == color.rgb();
        }
        counts << n;
    }
    return counts;
}

} // namespace

// QtTest runs each private slot as a test in declaration order. A slot ending in _data supplies
// the rows its namesake slot runs once per row with QFETCH.
class TestViewer : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void envelopeRowsOfKnownLog_data();
    void envelopeRowsOfKnownLog();
    void fourLanesEachWithinItsOwnRows();
    void overlappingChannelsInOnePaneBothShow();
    void laneVoltsFollowWheelAndAxis_data();
    void laneVoltsFollowWheelAndAxis();
    void measurementsOfTheRangeInChosenColumns();
    void zoomKeepsTimeUnderPointer_data();
    void zoomKeepsTimeUnderPointer();
    void windowsFollowTheLimitAndReuseLeastRecent();
    void openFromFilesTab();
    void damagedLogIsReportedInWords();
    void closingCancelsTheBuild();
    void panesChosenInViewerAndChannelMovedInPopup_data();
    void panesChosenInViewerAndChannelMovedInPopup();
    void fftWindowOfTheRangeListsTheSinePeak_data();
    void fftWindowOfTheRangeListsTheSinePeak();
    void exportRangeFillsTheDialog_data();
    void exportRangeFillsTheDialog();
    void triggeredLogTimesAgreeWithExport_data();
    void triggeredLogTimesAgreeWithExport();
    void eventsListedMarkedAndShown_data();
    void eventsListedMarkedAndShown();

private:
    // Shared by the main-window tests: shows a VexLogger pointed at a working directory, with
    // ownership passing to the caller.
    std::unique_ptr<VexLogger> startWindow(TestEnvironment &env, const QString &strWork);
    // Lives as long as the test object and holds the logs of the renderer and dialog tests, each
    // under its own file name.
    QTemporaryDir dir;
};

void TestViewer::initTestCase()
{
    // initTestCase runs once before the first test, so every drawing below uses this style;
    // QApplication takes ownership of the style object.
    QApplication::setStyle(new myStyle);
}

void TestViewer::envelopeRowsOfKnownLog_data()
{
    // Samples per plot pixel. At 256 each pixel covers exactly one generated column; at 64 it
    // covers a quarter of one, and the plot is four times as wide.
    QTest::addColumn<double>("dbPerPixel");
    QTest::newRow("from the summary") << 256.0;
    QTest::newRow("from the samples") << 64.0;
}

void TestViewer::envelopeRowsOfKnownLog()
{
    QFETCH(double, dbPerPixel);
    const int iColumns = 300;
    const TEST_LOG log = envelopeLog(iColumns);
    LogTimeline tl;
    QVERIFY(openSummarised(log, dir.filePath(QStringLiteral("envelope.LOG")), tl));

    // 300 × 256 / 256 = 300 pixels, or 300 × 256 / 64 = 1200 pixels.
    const int iWidth = int(iColumns * 256 / dbPerPixel);
    // The image is widened by the axis width and a 12-pixel margin so that plotArea leaves exactly
    // iWidth columns, which the QCOMPARE below checks.
    const int iPlotExtraX = WaveRenderer::AXIS_WIDTH + 12;
    QImage img(iWidth + iPlotExtraX, 400, QImage::Format_RGB32);
    WaveRenderer r;
    // Pane ranges come from the timeline, and voltsToY below maps through them, so this must run
    // before drawing and before the expected rows are computed.
    r.fitPanes(tl);
    VIEW_STATE view;
    view.dbPerPixel = dbPerPixel;
    {
        // The painter ends at the closing brace, finishing the drawing before any pixel is read.
        QPainter painter(&img);
        r.render(painter, img.rect(), tl, view);
    }
    const QRect plot = WaveRenderer::plotArea(img.rect());
    QCOMPARE(plot.width(), iWidth);
    const QRect pane = r.paneRect(plot, 0);
    const QRgb uColor = ChannelColor(0).rgb();
    // Channel 0's codes in sample order, indexed the same way as the plot's samples.
    const std::vector<qint32> codes = log.codes(0);
    const VIEW_CHANNEL &ch = tl.channels().first();
    // Columns clear of the channel label in the top left corner.
    for (int x = 100; x < iWidth; ++x) {
        // Pixel x covers samples x × dbPerPixel up to, but not including, (x + 1) × dbPerPixel. At
        // 64 per pixel, x = 100 covers samples 6400..6463.
        const auto b = codes.begin() + qint64(x * dbPerPixel), e = b + qint64(dbPerPixel);
        // The highest code gives the smallest y, so the top row comes from max_element and the
        // bottom row from min_element, each rounded to a whole row.
        const int yTop = int(std::lround(r.voltsToY(pane, 0, ch.toVolts(*std::max_element(b, e)))));
        const int yBottom = int(std::lround(r.voltsToY(pane, 0, ch.toVolts(*std::min_element(b, e)))));
        // The first and last rows of the pane in channel 0's exact colour in this column; they
        // stay -1 if the column shows nothing.
        int yFirst = -1, yLast = -1;
        for (int y = pane.top(); y <= pane.bottom(); ++y) {
            if (img.pixel(plot.left() + x, y) == uColor) {
                if (yFirst < 0)
                    yFirst = y;
                yLast = y;
            }
        }
        // Only the ends of the coloured run are checked, and they must match exactly, with no
        // pixel of slack either way.
        QVERIFY2(yFirst == yTop && yLast == yBottom,
            qPrintable(QStringLiteral("column %1: rows %2..%3, expected %4..%5")
                           .arg(x)
                           .arg(yFirst)
                           .arg(yLast)
                           .arg(yTop)
                           .arg(yBottom)));
    }
}

void TestViewer::fourLanesEachWithinItsOwnRows()
{
    // 400000 samples on each of four channels.
    const TEST_LOG log = fourScalesLog(400000);
    LogTimeline tl;
    QVERIFY(openSummarised(log, dir.filePath(QStringLiteral("lanes.LOG")), tl));
    WaveRenderer r;
    // Lanes are on in a freshly made renderer, giving each channel its own row.
    QVERIFY(r.lanes());
    r.fitPanes(tl);
    QImage img(1000, 600, QImage::Format_RGB32);
    VIEW_STATE view;
    // The whole recording across the plot's width.
    view.dbPerPixel = double(tl.length()) / WaveRenderer::plotArea(img.rect()).width();
    {
        QPainter painter(&img);
        r.render(painter, img.rect(), tl, view);
    }
    // One row for each channel, and row v holds channel v alone.
    QCOMPARE(r.rowCount(), 4);
    const QRect plot = WaveRenderer::plotArea(img.rect());
    for (int v = 0; v < 4; ++v) {
        QCOMPARE(r.rowChannels(v), QVector<int> { v });
        const QRect lane = r.paneRect(plot, v);
        // The lane shows its channel's recorded screen: ten of its divisions.
        const double dbPerDiv = double(log.config.llChVoltDiv[v]) * 1e-6;
        // With zero offset, the lane spans five divisions either side of zero, so a 1 V/div
        // channel must reach 5 V at its top.
        QVERIFY(std::fabs(r.paneRanges().at(v).dbHigh - 5.0 * dbPerDiv) < 1e-9);
        const QRgb uColor = tl.channels().at(v).color.rgb();
        int yFirst = INT_MAX, yLast = -1, iOutside = 0;
        for (int y = plot.top(); y <= plot.bottom(); ++y) {
            // Starting 80 columns in keeps the lane labels near the left edge out of the count.
            for (int x = plot.left() + 80; x <= plot.right(); ++x) {
                if (img.pixel(x, y) != uColor)
                    continue;
                // Any pixel of this channel's colour outside its own lane fails the test through
                // iOutside.
                if (!lane.contains(x, y))
                    ++iOutside;
                yFirst = std::min(yFirst, y);
                yLast = std::max(yLast, y);
            }
        }
        QCOMPARE(iOutside, 0);
        // About half the lane: +-2.5 of its ten divisions, whatever its scale.
        const double dbShare = double(yLast - yFirst + 1) / lane.height();
        QVERIFY2(dbShare > 0.4 && dbShare < 0.6, qPrintable(QString::number(dbShare)));
    }
}

void TestViewer::overlappingChannelsInOnePaneBothShow()
{
    const TEST_LOG log = overlapLog(600000);
    LogTimeline tl;
    QVERIFY(openSummarised(log, dir.filePath(QStringLiteral("overlap.LOG")), tl));
    // With lanes off, this layout puts both channels into the one pane that rowCount confirms
    // below.
    tl.setPaneLayout(0);
    WaveRenderer r;
    r.setLanes(false);
    r.fitPanes(tl);
    QImage img(900, 400, QImage::Format_RGB32);
    VIEW_STATE view;
    view.dbPerPixel = double(tl.length()) / WaveRenderer::plotArea(img.rect()).width();
    // Draws the current state of tl and view into a fresh image, so recolouring a channel changes
    // only what that channel draws.
    auto draw = [&] {
        QImage out(img.size(), QImage::Format_RGB32);
        QPainter painter(&out);
        r.render(painter, out.rect(), tl, view);
        return out;
    };
    const QImage both = draw();
    QCOMPARE(r.rowCount(), 1);
    // Below the labels: what changes when a channel is drawn in the
    // background's colour is what it shows of itself.
    const QRect pane = r.paneRect(WaveRenderer::plotArea(img.rect()), 0).adjusted(0, 30, 0, 0);
    for (int v = 0; v < 2; ++v) {
        const QColor color = tl.channels().at(v).color;
        // Recoloured for one drawing and restored right after, so the next channel is measured
        // against the same full picture.
        tl.channels()[v].color = QColor(20, 22, 26);
        const QImage without = draw();
        tl.channels()[v].color = color;
        const int iShown = differingPixels(both, without, pane);
        // A channel must change more than two pixels per column on average; one hidden under a
        // solid band of the other would change far fewer.
        QVERIFY2(iShown > 2 * pane.width(), qPrintable(QStringLiteral("channel %1: %2").arg(v).arg(iShown)));
    }
}

void TestViewer::laneVoltsFollowWheelAndAxis_data()
{
    // Actions 1 and 3 act on the axis to the left of the lane, and 0 and 2 act inside it.
    QTest::addColumn<int>(
        "iAction"); // 0 Ctrl+wheel in the lane, 1 wheel on the axis, 2 Shift+wheel, 3 axis drag
    // fZoom marks the actions that change the lane's span; the others only shift it.
    QTest::addColumn<bool>("fZoom");
    QTest::newRow("Ctrl+wheel over the lane") << 0 << true;
    QTest::newRow("wheel over the axis") << 1 << true;
    QTest::newRow("Shift+wheel over the lane") << 2 << false;
    QTest::newRow("drag on the axis") << 3 << false;
}

void TestViewer::laneVoltsFollowWheelAndAxis()
{
    QFETCH(int, iAction);
    QFETCH(bool, fZoom);
    LogTimeline tl;
    QVERIFY(openSummarised(fourScalesLog(100000), dir.filePath(QStringLiteral("lanevolts.LOG")), tl));
    WavePlot plot;
    plot.resize(900, 600);
    plot.renderer().fitPanes(tl);
    plot.setTimeline(&tl);
    plot.show();
    QVERIFY(QTest::qWaitForWindowExposed(&plot));
    const QVector<PANE_RANGE> before = plot.renderer().paneRanges();
    // Lane 2 shows the 200 mV/div channel, whose ten divisions span 2 V.
    const int iLane = 2;
    const QRect lane = plot.renderer().paneRect(plot.plotArea(), iLane);
    // Axis actions act 20 pixels left of the lane. The point sits a quarter of the way down from
    // the lane's top, away from its centre, so a zoom anchored anywhere other than the pointer
    // would move the volts under it.
    const QPoint pt(
        iAction == 1 || iAction == 3 ? lane.left() - 20 : lane.center().x(), lane.top() + lane.height() / 4);
    // The volts under the pointer before the action; a zoom must keep them.
    const double dbUnder = plot.renderer().yToVolts(lane, iLane, pt.y());
    const double dbPerPixel = plot.view().dbPerPixel;
    if (iAction == 3) {
        // The drag goes 30 pixels down in two moves with the left button held, then releases at
        // the last point.
        QTest::mousePress(&plot, Qt::LeftButton, Qt::NoModifier, pt);
        for (int dy : { 10, 30 }) {
            QMouseEvent move(
                QEvent::MouseMove, QPointF(pt + QPoint(0, dy)), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
            QCoreApplication::sendEvent(&plot, &move);
        }
        QTest::mouseRelease(&plot, Qt::LeftButton, Qt::NoModifier, pt + QPoint(0, 30));
    } else {
        const Qt::KeyboardModifiers mods
            = iAction == 0 ? Qt::ControlModifier : (iAction == 2 ? Qt::ShiftModifier : Qt::NoModifier);
        // A y angle delta of 240 is two notches of 120, with positive meaning the wheel turned
        // away from the user.
        QWheelEvent wheel(QPointF(pt), plot.mapToGlobal(pt), QPoint(), QPoint(0, 240), Qt::NoButton, mods,
            Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(&plot, &wheel);
    }
    const QVector<PANE_RANGE> after = plot.renderer().paneRanges();
    // Every other lane's range must stay bit for bit as it was.
    for (int r = 0; r < 4; ++r) {
        if (r == iLane)
            continue;
        QCOMPARE(after.at(r).dbLow, before.at(r).dbLow);
        QCOMPARE(after.at(r).dbHigh, before.at(r).dbHigh);
    }
    const double dbSpanBefore = before.at(iLane).dbHigh - before.at(iLane).dbLow;
    const double dbSpanAfter = after.at(iLane).dbHigh - after.at(iLane).dbLow;
    if (fZoom) {
        // Two notches in: the volts under the pointer stay where they were.
        QVERIFY(std::fabs(dbSpanAfter - dbSpanBefore / (1.25 * 1.25)) < 1e-9 * dbSpanBefore);
        QVERIFY(std::fabs(plot.renderer().yToVolts(lane, iLane, pt.y()) - dbUnder) < 1e-9 * dbSpanBefore);
    } else {
        // Shift+wheel and an axis drag keep the span and move only where it sits.
        QVERIFY(std::fabs(dbSpanAfter - dbSpanBefore) < 1e-9 * dbSpanBefore);
        // A drag down moves the trace down, the wheel turned away from the user moves it up.
        const double dbMoved = after.at(iLane).dbLow - before.at(iLane).dbLow;
        QVERIFY(iAction == 3 ? dbMoved > 0.0 : dbMoved < 0.0);
    }
    // The time axis stays as it was.
    QCOMPARE(plot.view().dbPerPixel, dbPerPixel);

    // A double click on the axis fits the lane to what is visible.
    QTest::mouseDClick(&plot, Qt::LeftButton, Qt::NoModifier, QPoint(lane.left() - 20, lane.center().y()));
    // Lane v holds channel v, so iLane also names the channel whose statistics the fit is checked
    // against.
    const RANGE_STATS st = tl.stats(iLane, 0, tl.length());
    // The fitted bottom must lie just below the data's minimum, within a tenth of the
    // peak-to-peak. For example, data from -0.5 to 0.5 V requires dbLow between -0.6 and -0.5 V.
    QVERIFY(plot.renderer().paneRanges().at(iLane).dbLow < st.dbMin);
    QVERIFY(plot.renderer().paneRanges().at(iLane).dbLow > st.dbMin - 0.1 * st.peakToPeak());
}

void TestViewer::measurementsOfTheRangeInChosenColumns()
{
    TestEnvironment env;
    // 1 kHz at 1 MS/s, high for the first quarter of each period: 100 periods,
    // starting high, so 99 rising and 100 falling edges.
    TEST_LOG log(true, { 50 }, 100000);
    for (int i = 0; i < log.bytes.size(); ++i)
        log.bytes[i] = char(i % 1000 < 250 ? 200 : 50);
    const QString strPath = dir.filePath(QStringLiteral("square.LOG"));
    QVERIFY(log.write(strPath, true));
    // An empty string for a missing cell makes the comparison fail instead of dereferencing null.
    auto text = [](MeasureTable *pTable, int c) {
        return pTable->item(0, c) ? pTable->item(0, c)->text() : QString();
    };
    {
        // QPointer turns null once the window is deleted, which the end of this block waits for.
        QPointer<WaveViewerDlg> pDlg = new WaveViewerDlg(0);
        QCOMPARE(pDlg->openFiles({ strPath }, nullptr), int(LOG_LOAD_OK));
        pDlg->show();
        // Measurements start after the summary, so the test waits for both.
        QTRY_VERIFY(pDlg->isSummaryReady());
        MeasureTable *pTable = pDlg->measureTable();
        QTRY_VERIFY(!pTable->isMeasuring());
        const VIEW_CHANNEL &ch = pDlg->timeline()->channels().first();
        QCOMPARE(text(pTable, MeasureTable::COL_MAX), siText(ch.toVolts(200), QStringLiteral("V")));
        QCOMPARE(text(pTable, MeasureTable::COL_FREQUENCY), siText(1000.0, QStringLiteral("Hz")));
        QCOMPARE(text(pTable, MeasureTable::COL_PERIOD), siText(0.001, QStringLiteral("s")));
        QCOMPARE(text(pTable, MeasureTable::COL_DUTY), QStringLiteral("25.00 %"));
        // 199 edges are the 99 rising and 100 falling ones the comment above counts.
        QCOMPARE(text(pTable, MeasureTable::COL_EDGES), QStringLiteral("199"));

        // Between the cursors, samples 1000 to 3000: high from the start, then
        // falling, rising, falling and rising again at the last sample.
        pDlg->findChild<QComboBox *>(QStringLiteral("cbStatsRange"))->setCurrentIndex(1);
        pDlg->plot()->setCursor(0, 1000);
        pDlg->plot()->setCursor(1, 3000);
        QTRY_VERIFY(!pTable->isMeasuring());
        // Samples 1000..3000 fall at 1250, rise at 2000, fall at 2250 and rise at 3000, giving 4
        // edges.
        QCOMPARE(text(pTable, MeasureTable::COL_EDGES), QStringLiteral("4"));
        QCOMPARE(text(pTable, MeasureTable::COL_FREQUENCY), siText(1000.0, QStringLiteral("Hz")));

        // A column hidden from the menu stays hidden in the next window.
        for (QAction *pAction : pTable->columnMenu()->actions()) {
            if (pAction->text() == QStringLiteral("Rise Time"))
                pAction->setChecked(false);
        }
        QVERIFY(pTable->isColumnHidden(MeasureTable::COL_RISE));
        pDlg->close();
        // The window deletes itself when closed; waiting here makes sure the hidden-column choice
        // has been handled before a new table is made.
        QTRY_VERIFY(pDlg.isNull());
    }
    // A new table outside any window already has Rise Time hidden and Fall Time shown, so the
    // choice outlives the window.
    MeasureTable next;
    QVERIFY(next.isColumnHidden(MeasureTable::COL_RISE));
    QVERIFY(!next.isColumnHidden(MeasureTable::COL_FALL));
}

void TestViewer::zoomKeepsTimeUnderPointer_data()
{
    // iX is a widget x position; positive iNotches zoom in and negative ones zoom out.
    QTest::addColumn<int>("iX");
    QTest::addColumn<int>("iNotches");
    QTest::newRow("in, left part") << 150 << 3;
    QTest::newRow("in, right part") << 600 << 5;
    QTest::newRow("out, middle") << 400 << -2;
}

void TestViewer::zoomKeepsTimeUnderPointer()
{
    QFETCH(int, iX);
    QFETCH(int, iNotches);
    // 2000 columns × 256 = 512000 samples.
    const TEST_LOG log = envelopeLog(2000);
    LogTimeline tl;
    QVERIFY(openSummarised(log, dir.filePath(QStringLiteral("zoom.LOG")), tl));
    WavePlot plot;
    plot.resize(800, 400);
    plot.setTimeline(&tl);
    plot.show();
    QVERIFY(QTest::qWaitForWindowExposed(&plot));
    // Start zoomed in around the middle, so that no zoom meets an edge.
    plot.zoomAt(16.0, plot.plotArea().center().x());
    // The fractional sample under pixel iX, which the wheel zoom must keep in place.
    const double dbBefore = plot.sampleAt(iX);
    const double dbPerPixel = plot.view().dbPerPixel;
    // 120 per notch: three notches give 360 and -2 gives -240.
    QWheelEvent wheel(QPointF(iX, 200), plot.mapToGlobal(QPoint(iX, 200)), QPoint(),
        QPoint(0, 120 * iNotches), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(&plot, &wheel);
    QVERIFY(plot.view().dbPerPixel != dbPerPixel);
    // The sample under the pointer may drift by at most a millionth of a pixel's worth of samples.
    QVERIFY(std::fabs(plot.sampleAt(iX) - dbBefore) < 1e-6 * dbPerPixel);

    // Home: the whole recording across the plot.
    QTest::keyClick(&plot, Qt::Key_Home);
    QCOMPARE(plot.view().dbFirst, 0.0);
    // The pixel one past the plot's last column maps to the recording's length, so the whole log
    // spans the plot width.
    QVERIFY(std::fabs(plot.sampleAt(plot.plotArea().left() + plot.plotArea().width()) - double(tl.length()))
        < 1e-6);
}

// The environment parameter is unused here but must outlive the window. The ModalDriver is in
// scope only while the window is built and shown, and goes out of scope on return.
std::unique_ptr<VexLogger> TestViewer::startWindow(TestEnvironment &, const QString &strWork)
{
    ModalDriver notices;
    std::unique_ptr<VexLogger> pWindow(new VexLogger(nullptr));
    pWindow->resize(1000, 700);
    pWindow->show();
    // The working directory is set through its edit field, as a user would set it.
    pWindow->findChild<QLineEdit *>(QStringLiteral("leWorkingDir"))->setText(strWork);
    return pWindow;
}

void TestViewer::windowsFollowTheLimitAndReuseLeastRecent()
{
    TestEnvironment env;
    QTemporaryDir work;
    QStringList sl;
    // Three small four-channel logs, one per viewer window the test opens.
    for (const char *pszName : { "a_0.LOG", "b_0.LOG", "c_0.LOG" }) {
        sl << QDir(work.path()).filePath(QLatin1String(pszName));
        QVERIFY(TEST_LOG(true, { 52, 52, 52, 52 }, 40000).write(sl.last(), true));
    }
    std::unique_ptr<VexLogger> pWindow = startWindow(env, work.path());
    QVERIFY(pWindow->isStarted());
    // At most two viewer windows, so a third log must reuse one of them.
    pWindow->findChild<QSpinBox *>(QStringLiteral("spMaxWaveViewer"))->setValue(2);

    WaveViewerDlg *pA = pWindow->openLogInViewer(sl.at(0));
    WaveViewerDlg *pB = pWindow->openLogInViewer(sl.at(1));
    QVERIFY(pA && pB && pA != pB);
    QCOMPARE(pWindow->viewerWindows().size(), 2);
    // The viewer library hears about the active window's recording.
    emit pB->sig_Activated(pB->index());
    QVERIFY(pWindow->currentViewerEntry());
    QCOMPARE(pWindow->currentViewerEntry()->pDlg, static_cast<QWidget *>(pB));
    QCOMPARE(pWindow->currentViewerEntry()->wave.listChannelType, (QList<qint32> { 52, 52, 52, 52 }));
    // The entry carries B's channel types but no sample data.
    QVERIFY(pWindow->currentViewerEntry()->wave.listDataPtr.isEmpty());

    // A was active last: C takes B's window.
    emit pA->sig_Activated(pA->index());
    QCOMPARE(pWindow->openLogInViewer(sl.at(2)), pB);
    QCOMPARE(pWindow->viewerWindows().size(), 2);
    // The reused window now shows only C's file, while A keeps its own.
    QCOMPARE(pB->files(), QStringList { sl.at(2) });
    QCOMPARE(pA->files(), QStringList { sl.at(0) });
    // Opening a recording already shown brings its window forward.
    QCOMPARE(pWindow->openLogInViewer(sl.at(0)), pA);

    // Both summaries are finished before A closes.
    QTRY_VERIFY(pA->isSummaryReady() && pB->isSummaryReady());
    const int iIndexA = pA->index();
    pA->close();
    // Closing drops the window from the list right away.
    QCOMPARE(pWindow->viewerWindows().size(), 1);
    emit pB->sig_Activated(pB->index());
    QVERIFY(pWindow->currentViewerEntry());
    // The closed window's place is taken by the next one.
    WaveViewerDlg *pNew = pWindow->openLogInViewer(sl.at(1));
    QVERIFY(pNew && pNew != pB);
    // The new window takes over the index A left free.
    QCOMPARE(pNew->index(), iIndexA);
}

void TestViewer::openFromFilesTab()
{
    TestEnvironment env;
    QTemporaryDir work;
    const QString strPath = QDir(work.path()).filePath(QStringLiteral("run_0.LOG"));
    QVERIFY(TEST_LOG(true, { 51, 51 }, 20000).write(strPath, true));
    std::unique_ptr<VexLogger> pWindow = startWindow(env, work.path());
    pWindow->findChild<QTabWidget *>(QStringLiteral("tabWidget"))->setCurrentIndex(TAB_FILES);
    FileTableView *pView = pWindow->findChild<FileTableView *>();
    QVERIFY(pView);

    // The signal a double click on the file list emits, sent directly, opens one viewer window on
    // that path.
    emit pView->sig_CurrentSelectionDoubleClick(strPath);
    QCOMPARE(pWindow->viewerWindows().size(), 1);
    QCOMPARE(pWindow->viewerWindows().first()->files(), QStringList { strPath });
    pWindow->viewerWindows().first()->close();
    QCOMPARE(pWindow->viewerWindows().size(), 0);

    // btnOpen with a selected row opens it.
    QTRY_VERIFY(pView->model() && pView->model()->rowCount(pView->rootIndex()) == 1);
    const QModelIndex row = pView->model()->index(0, 0, pView->rootIndex());
    // The row must be laid out before its centre can be clicked.
    QTRY_VERIFY(pView->visualRect(row).height() > 0);
    QTest::mouseClick(pView->viewport(), Qt::LeftButton, Qt::NoModifier, pView->visualRect(row).center());
    QTRY_VERIFY(pView->currentIndex().isValid());
    QPushButton *pOpen = pWindow->findChild<QPushButton *>(QStringLiteral("btnOpen"));
    QVERIFY(pOpen->isVisible());
    pOpen->click();
    QCOMPARE(pWindow->viewerWindows().size(), 1);
    // Compared after cleanPath because the opened path and the written one may differ in form.
    QCOMPARE(QDir::cleanPath(pWindow->viewerWindows().first()->files().first()), QDir::cleanPath(strPath));
}

void TestViewer::damagedLogIsReportedInWords()
{
    TestEnvironment env;
    QTemporaryDir work;
    const QString strPath = QDir(work.path()).filePath(QStringLiteral("broken.LOG"));
    QFile f(strPath);
    QVERIFY(f.open(QIODevice::WriteOnly));
    // The file has four header bytes followed by filler, and it must not open as a log.
    f.write(QByteArray::fromHex("0000000f") + QByteArray(100, 'x'));
    f.close();
    std::unique_ptr<VexLogger> pWindow = startWindow(env, work.path());
    ModalDriver driver;
    // Opening returns null. The driver records one modal dialog titled Load File Error whose text
    // names the file and says why.
    QVERIFY(!pWindow->openLogInViewer(strPath));
    QCOMPARE(driver.titles(), QStringList { QStringLiteral("Load File Error") });
    QVERIFY(driver.lstSeen.first().strText.contains(QStringLiteral("broken.LOG")));
    QVERIFY(driver.lstSeen.first().strText.contains(QStringLiteral("not a log file")));
    QCOMPARE(pWindow->viewerWindows().size(), 0);
}

void TestViewer::closingCancelsTheBuild()
{
    // Large enough that the build is still running when the window closes.
    const QString strPath = dir.filePath(QStringLiteral("big_0.LOG"));
    // 96 << 20 is 100663296 single-channel samples, so the summary build is still running at the
    // next line.
    QVERIFY(TEST_LOG(true, { 50 }, qint64(96) << 20).write(strPath, true));
    QPointer<WaveViewerDlg> pDlg = new WaveViewerDlg(0);
    QCOMPARE(pDlg->openFiles({ strPath }, nullptr), int(LOG_LOAD_OK));
    pDlg->show();
    // Checks that the close below really happens during the build.
    QVERIFY(!pDlg->isSummaryReady());
    pDlg->close();
    // Closed windows are deleted, and the build they started does not reach them.
    QTRY_VERIFY(pDlg.isNull());
    // Waiting for the global pool ensures no task of the build outlives this test and runs into
    // the next one.
    QThreadPool::globalInstance()->waitForDone();
}

void TestViewer::panesChosenInViewerAndChannelMovedInPopup_data()
{
    // Index 0 of the pane list is the lanes entry; for the entries after it, the index equals the
    // number of panes.
    QTest::addColumn<int>("iChoice"); // index in the viewer's pane list, after its lanes
    QTest::addColumn<int>("iLayout");
    QTest::addColumn<QString>("strPaneButton"); // the popup's button of the last pane
    QTest::newRow("two panes") << 2 << 1 << "bnDisplayPos2";
    // Choosing four panes sets layout 6, and the popup's last pane button carries a different name
    // than in the two-pane case.
    QTest::newRow("four panes") << 4 << 6 << "bnDisplayPos4_2";
}

void TestViewer::panesChosenInViewerAndChannelMovedInPopup()
{
    QFETCH(int, iChoice);
    QFETCH(int, iLayout);
    QFETCH(QString, strPaneButton);
    const int iPanes = iChoice;
    TestEnvironment env;
    QTemporaryDir work;
    const QString strPath = QDir(work.path()).filePath(QStringLiteral("panes_0.LOG"));
    QVERIFY(envelopeLog(4000).write(strPath, true));
    // Channel 0's colour, counted per pane to see where the channel is drawn.
    const QColor color = ChannelColor(0);
    {
        std::unique_ptr<VexLogger> pWindow = startWindow(env, work.path());
        WaveViewerDlg *pDlg = pWindow->openLogInViewer(strPath);
        QVERIFY(pDlg);
        QTRY_VERIFY(pDlg->isSummaryReady());
        auto *pPanes = pDlg->findChild<QComboBox *>(QStringLiteral("cbPanes"));
        QCOMPARE(pPanes->currentIndex(), 0);
        // With lanes and one channel, the plot has one pane, and it holds the trace.
        const QVector<int> before = colourPerPane(pDlg, color);
        QCOMPARE(before.size(), 1);
        QVERIFY(before.first() > 0);

        pPanes->setCurrentIndex(iChoice);
        // setCurrentIndex does not emit activated, which QComboBox sends only for a user's choice,
        // so the signal is emitted by hand.
        emit pPanes->activated(iChoice);
        // The chosen layout reaches the main window's configuration, the dialog and the viewer
        // library entry.
        QCOMPARE(pWindow->config()->iDisplayLayout, iLayout);
        QCOMPARE(pDlg->displayLayout(), iLayout);
        QCOMPARE(pWindow->currentViewerEntry()->display.iLayout, iLayout);
        QCOMPARE(pDlg->plot()->renderer().paneRanges().size(), iPanes);
        QVERIFY(!pDlg->plot()->renderer().lanes());

        // The channel popup of CH 1 now offers the panes; the last one takes the channel.
        QTest::mouseClick(pWindow->findChild<QToolButton *>(QStringLiteral("btnCh01")), Qt::LeftButton);
        QTRY_VERIFY(openPopup());
        ChannelSetting *pPopup = openPopup();
        QVERIFY(pPopup->findChild<QWidget *>(QStringLiteral("lbDisplayPos"))->isVisible());
        auto *pLast = pPopup->findChild<QToolButton *>(strPaneButton);
        QVERIFY(pLast->isVisible());
        pLast->click();
        // uChPane holds one bit per pane: the last of two panes is 1 << 1 = 2, and the last of
        // four is 1 << 3 = 8.
        QCOMPARE(pWindow->config()->uChPane[0], 1u << (iPanes - 1));
        const QVector<int> counts = colourPerPane(pDlg, color);
        QCOMPARE(counts.size(), iPanes);
        QVERIFY(counts.last() > 0);
        // Every pane but the last must hold no pixel of the channel's colour.
        QCOMPARE(std::count(counts.begin(), counts.end() - 1, 0), qint64(iPanes - 1));

        // The viewer's own menu of the channel's label moves it too.
        auto moveInViewer = [&](int iFrom, int iTo) {
            std::unique_ptr<QMenu> pMenu(pDlg->plot()->rowMenu(iFrom, 0));
            for (QMenu *pSub : pMenu->findChildren<QMenu *>()) {
                for (QAction *pAction : pSub->actions()) {
                    if (pAction->text() == QStringLiteral("Pane %1").arg(iTo + 1))
                        pAction->trigger();
                }
            }
        };
        moveInViewer(iPanes - 1, 0);
        // Back in the first pane, only bit 0 is set.
        QCOMPARE(pWindow->config()->uChPane[0], 1u);
        QVERIFY(colourPerPane(pDlg, color).first() > 0);
        QCOMPARE(colourPerPane(pDlg, color).last(), 0);
        moveInViewer(0, iPanes - 1);
        QCOMPARE(pWindow->config()->uChPane[0], 1u << (iPanes - 1));
        // Closes the first window before its scope ends, so the second start reads what this one
        // left.
        pWindow->close();
    }

    // The next start remembers the layout and the channel's pane.
    std::unique_ptr<VexLogger> pWindow = startWindow(env, work.path());
    WaveViewerDlg *pDlg = pWindow->openLogInViewer(strPath);
    QVERIFY(pDlg);
    QTRY_VERIFY(pDlg->isSummaryReady());
    QCOMPARE(pDlg->findChild<QComboBox *>(QStringLiteral("cbPanes"))->currentIndex(), iChoice);
    QVERIFY(!pDlg->plot()->renderer().lanes());
    // The channel's pane bit is restored in the second window's timeline.
    QCOMPARE(pDlg->timeline()->channels().first().uPanes, 1u << (iPanes - 1));
}

void TestViewer::fftWindowOfTheRangeListsTheSinePeak_data()
{
    // With cursor 1 after cursor 2, the range still starts at the earlier one and ends one past
    // the later one: 10000..160001, 150001 samples.
    QTest::addColumn<qint64>("iCursor1");
    QTest::addColumn<qint64>("iCursor2");
    QTest::addColumn<qint64>("iFirst");
    QTest::addColumn<qint64>("iEnd");
    // Longer than one transform: Welch segments overlapping by half, then a
    // tail that no whole segment reaches; every sample counted once.
    QTest::newRow("between the cursors")
        << qint64(160000) << qint64(10000) << qint64(10000) << qint64(160001);
    // A cursor of -1 makes the test use the visible range; its end is read from the viewer.
    QTest::newRow("visible range, one transform") << qint64(-1) << qint64(-1) << qint64(0) << qint64(40000);
}

void TestViewer::fftWindowOfTheRangeListsTheSinePeak()
{
    QFETCH(qint64, iCursor1);
    QFETCH(qint64, iCursor2);
    QFETCH(qint64, iFirst);
    QFETCH(qint64, iEnd);
    TestEnvironment env;
    // 12.345 kHz at 1 MS/s, 100 codes either side of 128, on the first of two channels.
    const qint64 iSamples = 200000;
    const double dbHz = 12345.0;
    TEST_LOG log(true, { 51, 51 }, iSamples * 2);
    for (qint64 i = 0; i < iSamples; ++i)
        log.bytes[int(2 * i)]
            = char(128 + int(std::lround(100.0 * std::sin(2.0 * M_PI * dbHz * double(i) / 1e6))));
    const QString strPath = dir.filePath(QStringLiteral("sine.LOG"));
    QVERIFY(log.write(strPath, true));

    QPointer<WaveViewerDlg> pDlg = new WaveViewerDlg(0);
    QCOMPARE(pDlg->openFiles({ strPath }, nullptr), int(LOG_LOAD_OK));
    pDlg->resize(1100, 720);
    pDlg->show();
    QTRY_VERIFY(pDlg->isSummaryReady());
    if (iCursor1 >= 0) {
        pDlg->plot()->setCursor(0, iCursor1);
        pDlg->plot()->setCursor(1, iCursor2);
    } else {
        // The first 40000 samples across the plot.
        pDlg->plot()->zoomAt(double(iSamples) / 40000.0, pDlg->plot()->plotArea().left());
        qint64 a = 0, b = 0;
        pDlg->visibleRange(&a, &b);
        QCOMPARE(a, iFirst);
        iEnd = b;
    }
    QAction *pFft = pDlg->toolMenu()->findChild<QAction *>(QStringLiteral("actFft"));
    QVERIFY(pFft);
    // The menu's aboutToShow is emitted so its actions update their enabled state before being
    // triggered.
    emit pDlg->toolMenu()->aboutToShow();
    QVERIFY(pFft->isEnabled());
    pFft->trigger();
    FftWindow *pWindow = pDlg->findChild<FftWindow *>();
    QVERIFY(pWindow);
    QCOMPARE(pWindow->range().iFirst, iFirst);
    QCOMPARE(pWindow->range().iEnd, iEnd);
    // The transform runs in the background, with up to 20 seconds allowed.
    QTRY_VERIFY_WITH_TIMEOUT(!pWindow->isComputing(), 20000);
    const FFT_JOB *pResult = pWindow->result();
    QVERIFY(pResult);
    // iView 0 is the first channel, the one holding the sine.
    QCOMPARE(pResult->iView, 0);

    // The strongest peak is the sine's, within one bin, and heads the list.
    const double dbBin = pResult->result.dbBinHz;
    QVERIFY(!pResult->peaks.isEmpty());
    // The peak must lie within one bin width of 12345 Hz.
    QVERIFY2(std::fabs(pResult->peaks.first().dbHz - dbHz) <= dbBin,
        qPrintable(QString::number(pResult->peaks.first().dbHz)));
    QTableWidget *pTable = pWindow->peakTable();
    QVERIFY(pTable->rowCount() >= 1);
    QCOMPARE(pTable->item(0, FftWindow::PEAK_FREQUENCY)->text(),
        siText(pResult->peaks.first().dbHz, QStringLiteral("Hz"), dbBin));
    // The plot's cursor sits on the bin of the strongest peak.
    QCOMPARE(pWindow->plot()->cursorBin(), pResult->peaks.first().iBin);
    // The histogram counts every sample of the range once, in two humps at the sine's ends.
    QCOMPARE(pResult->pHistogram->total(), iEnd - iFirst);

    // Another channel: its own samples (noise), no peak at the sine's frequency.
    pWindow->findChild<QComboBox *>(QStringLiteral("cbChannel"))->setCurrentIndex(1);
    QTRY_VERIFY_WITH_TIMEOUT(!pWindow->isComputing() && pWindow->result(), 20000);
    QCOMPARE(pWindow->result()->iView, 1);
    QVERIFY(std::fabs(pWindow->result()->peaks.first().dbHz - dbHz) > dbBin);
    pDlg->close();
    QTRY_VERIFY(pDlg.isNull());
}

void TestViewer::exportRangeFillsTheDialog_data()
{
    QTest::addColumn<bool>("fCursors");
    QTest::newRow("visible range") << false;
    QTest::newRow("between the cursors") << true;
}

void TestViewer::exportRangeFillsTheDialog()
{
    QFETCH(bool, fCursors);
    TestEnvironment env;
    QTemporaryDir work;
    const QString strPath = QDir(work.path()).filePath(QStringLiteral("run_0.LOG"));
    // Three channels of 100000 samples each.
    QVERIFY(TEST_LOG(true, { 86, 86, 86 }, 3 * 100000).write(strPath, true));
    std::unique_ptr<VexLogger> pWindow = startWindow(env, work.path());
    WaveViewerDlg *pDlg = pWindow->openLogInViewer(strPath);
    QVERIFY(pDlg);
    QTRY_VERIFY(pDlg->isSummaryReady());
    // Channel 2 hidden; samples 25000 .. 75000 across the plot or 30000 .. 40000 between the cursors.
    pDlg->timeline()->channels()[1].fVisible = false;
    // Zooming by 2 around the centre of 100000 samples leaves 25000..75000 visible.
    pDlg->plot()->zoomAt(2.0, pDlg->plot()->plotArea().center().x());
    qint64 a = 0, b = 0;
    pDlg->visibleRange(&a, &b);
    if (fCursors) {
        pDlg->plot()->setCursor(0, 40000);
        pDlg->plot()->setCursor(1, 30000);
        a = 30000;
        // The end is one past the later cursor, as in the FFT range, even though the cursors are
        // set in reverse order.
        b = 40001;
    }

    QString strFrom, strTo, strChannels;
    // Reads the save dialog's fields and then closes every modal dialog, so trigger() below
    // returns.
    ModalDriver driver([&](QWidget *pModal) {
        if (auto *pSave = qobject_cast<FileSaveAsDlg *>(pModal)) {
            strFrom = pSave->findChild<QLineEdit *>(QStringLiteral("leFrom"))->text();
            strTo = pSave->findChild<QLineEdit *>(QStringLiteral("leTo"))->text();
            strChannels = pSave->findChild<QLineEdit *>(QStringLiteral("leChannels"))->text();
        }
        pModal->close();
    });
    QMenu *pMenu = pDlg->toolMenu()->findChild<QMenu *>(
        fCursors ? QStringLiteral("mnExportCursors") : QStringLiteral("mnExportVisible"));
    QVERIFY(pMenu);
    emit pDlg->toolMenu()->aboutToShow();
    QVERIFY(pMenu->isEnabled());
    QVERIFY(!pMenu->actions().isEmpty());
    pMenu->actions().first()->trigger();
    QCOMPARE(driver.lstSeen.size(), 1);
    // Fields are in seconds at 1 MS/s: 30000 gives "0.03" and 40001 gives "0.040001".
    QCOMPARE(strFrom, QString::number(double(a) / 1e6));
    QCOMPARE(strTo, QString::number(double(b) / 1e6));
    // The visible channels, numbered from 1.
    QCOMPARE(strChannels, QStringLiteral("1,3"));
}

void TestViewer::triggeredLogTimesAgreeWithExport_data()
{
    // llPre is the number of samples recorded before the trigger, where time zero falls.
    QTest::addColumn<qint64>("llPre");
    QTest::addColumn<bool>("fCursors");
    QTest::newRow("no time offset, visible range") << qint64(0) << false;
    QTest::newRow("trigger at 50000, between the cursors") << qint64(50000) << true;
    QTest::newRow("trigger at 50000, visible range") << qint64(50000) << false;
    QTest::newRow("trigger at 33333, between the cursors") << qint64(33333) << true;
}

// A triggered log (time zero llPre samples in, as its descriptor's time
// offset says): the cursor readout, the range the export dialog is given and
// the time column of the CSV of that range all name the same times.
void TestViewer::triggeredLogTimesAgreeWithExport()
{
    QFETCH(qint64, llPre);
    QFETCH(bool, fCursors);
    TestEnvironment env;
    QTemporaryDir work;
    const QString strPath = QDir(work.path()).filePath(QStringLiteral("run_0.LOG"));
    TEST_LOG log(true, { 86, 86, 86 }, 3 * 100000);
    // One sample is 1000000 ps at 1 MS/s, so a 50000-sample offset is 5e10 ps.
    log.wave.iTimeOffset = llPre * 1000000; // picoseconds at 1 MS/s
    QVERIFY(log.write(strPath, true));
    std::unique_ptr<VexLogger> pWindow = startWindow(env, work.path());
    WaveViewerDlg *pDlg = pWindow->openLogInViewer(strPath);
    QVERIFY(pDlg);
    QTRY_VERIFY(pDlg->isSummaryReady());
    // Converts a sample index to time from the trigger. With llPre 50000, sample 40000 is -0.01 s.
    auto seconds = [llPre](qint64 i) { return double(i - llPre) / 1e6; };
    // The first sample is at -llPre microseconds.
    QCOMPARE(pDlg->timeline()->secondsAt(0.0), seconds(0));

    pDlg->plot()->zoomAt(2.0, pDlg->plot()->plotArea().center().x());
    pDlg->plot()->setCursor(0, 40000);
    pDlg->plot()->setCursor(1, 30000);
    // The readout must show each cursor's time in the same form siText gives.
    const QString strReadout = pDlg->findChild<QLabel *>(QStringLiteral("lbCursors"))->text();
    QVERIFY2(strReadout.contains(QStringLiteral("C1: ") + siText(seconds(40000), QStringLiteral("s"))),
        qPrintable(strReadout));
    QVERIFY2(strReadout.contains(QStringLiteral("C2: ") + siText(seconds(30000), QStringLiteral("s"))),
        qPrintable(strReadout));
    qint64 a = 0, b = 0;
    if (fCursors)
        QVERIFY(pDlg->cursorRange(&a, &b));
    else
        pDlg->visibleRange(&a, &b);
    // Ensures the range holds more than 1000 samples and does not start at zero, so the offset
    // changes its times.
    QVERIFY(a > 0 && b > a + 1000);

    QString strFrom, strTo;
    ModalDriver driver([&](QWidget *pModal) {
        if (auto *pSave = qobject_cast<FileSaveAsDlg *>(pModal)) {
            strFrom = pSave->findChild<QLineEdit *>(QStringLiteral("leFrom"))->text();
            strTo = pSave->findChild<QLineEdit *>(QStringLiteral("leTo"))->text();
        }
        pModal->close();
    });
    QMenu *pMenu = pDlg->toolMenu()->findChild<QMenu *>(
        fCursors ? QStringLiteral("mnExportCursors") : QStringLiteral("mnExportVisible"));
    emit pDlg->toolMenu()->aboutToShow();
    pMenu->actions().first()->trigger();
    QCOMPARE(driver.lstSeen.size(), 1);

    // The CSV of that range, in seconds: its first and last rows are samples a and b - 1.
    EXPORT_SELECTION sel;
    // The dialog's texts, parsed back to seconds, become the export's selection.
    sel.dbFrom = strFrom.toDouble();
    sel.dbTo = strTo.toDouble();
    TableExport table;
    // A separate TableExport reads the same file, independent of the viewer.
    QCOMPARE(table.open({ { strPath } }), int(LOG_LOAD_OK));
    CONFIG_LOG options;
    options.fIncludeTimestamp = true;
    options.iTimeFormat = EXPORT_TIME_S;
    const QString strCsv = QDir(work.path()).filePath(QStringLiteral("range.csv"));
    QCOMPARE(table.writeText(strCsv, ',', EXPORT_TEXT_OPTIONS(options), sel, nullptr, nullptr, nullptr),
        int(VexFileHandler::EXPORT_OK));
    QFile f(strCsv);
    QVERIFY(f.open(QIODevice::ReadOnly));
    // trimmed() drops the trailing newline, so the split yields no empty last row.
    const QList<QByteArray> rows = f.readAll().trimmed().split('\n');
    // One row per sample of the half-open range a..b.
    QCOMPARE(rows.size(), int(b - a));
    // The time column comes first and must carry the trigger-relative seconds of samples a and b -
    // 1.
    QCOMPARE(rows.first().split(',').first().trimmed().toDouble(), seconds(a));
    QCOMPARE(rows.last().split(',').first().trimmed().toDouble(), seconds(b - 1));
}

void TestViewer::eventsListedMarkedAndShown_data()
{
    QTest::addColumn<QList<int>>("segments"); // of the run's three, opened
    // Events at run samples 20000, 150000 and 250000 become 50000 after the 200000-sample start of
    // segment 2, and 50000 and 150000 after segment 1's start at 100000.
    QTest::addColumn<QList<qint64>>("samples"); // events expected, from the first opened sample
    QTest::newRow("the whole run") << QList<int> { 0, 1, 2 } << QList<qint64> { 20000, 150000, 250000 };
    QTest::newRow("its last segment alone") << QList<int> { 2 } << QList<qint64> { 50000 };
    QTest::newRow("its two last segments") << QList<int> { 1, 2 } << QList<qint64> { 50000, 150000 };
}

// A triggered run of three segments of 100000 samples with its events file
// beside the first (samples counted from the run's first): the viewer lists
// the events of what it shows, marks them under the plot, and a click on a
// row or on a mark centres the plot on the event.
void TestViewer::eventsListedMarkedAndShown()
{
    QFETCH(QList<int>, segments);
    QFETCH(QList<qint64>, samples);
    TestEnvironment env;
    QTemporaryDir work;
    const QDir dir(work.path());
    const QStringList names { "ev_2026-01-01T100000_0.LOG", "ev_2026-01-01T100000_1.LOG",
        "ev_2026-01-01T100000_2.LOG" };
    for (int k = 0; k < 3; ++k) {
        TEST_LOG log(true, { 86, 86, 86 }, 3 * 100000, quint32(k + 1));
        // Every segment carries the same trigger offset of 20000 samples, in picoseconds.
        log.wave.iTimeOffset = 20000LL * 1000000; // the trigger at sample 20000
        QVERIFY(log.write(dir.filePath(names[k]), true));
    }
    // The events file sits beside the first segment, even in rows that do not open that segment.
    QFile events(dir.filePath(QStringLiteral("ev_2026-01-01T100000_0.events.csv")));
    QVERIFY(events.open(QIODevice::WriteOnly));
    // The sample column counts from the run's first sample. The viewer keeps only events inside
    // the opened segments and shifts them to the opened range.
    events.write("time_s,channel,kind,volts,sample\n"
                 "0.000000000,1,trigger,0.5,20000\n"
                 "0.130000000,2,above,1.5,150000\n"
                 "0.230000000,3,below,-2.25,250000\n");
    events.close();

    QStringList slOpen;
    for (int k : segments)
        slOpen << dir.filePath(names[k]);
    WaveViewerDlg dlg(0);
    dlg.resize(1000, 700);
    QString strWhy;
    // strWhy receives the reason if the open fails.
    QCOMPARE(dlg.openFiles(slOpen, &strWhy), int(LOG_LOAD_OK));
    dlg.show();
    QTRY_VERIFY(dlg.isSummaryReady());
    QTableWidget *pTable = dlg.eventTable();
    QVERIFY(pTable->isVisible());
    QCOMPARE(pTable->rowCount(), samples.size());
    const LogTimeline &tl = *dlg.timeline();
    for (int r = 0; r < samples.size(); ++r) {
        // Each listed event's sample is counted from the first opened sample.
        QCOMPARE(tl.events().at(r).llSample, samples[r]);
        QCOMPARE(
            pTable->item(r, 0)->text(), siText(tl.secondsAt(double(samples[r])), QStringLiteral("s"), 1e-6));
    }
    const int iLast = samples.size() - 1;
    // The last listed event is always the run's third one on channel 3 at -2.25 V.
    QCOMPARE(pTable->item(iLast, 1)->text(), QStringLiteral("CH 3"));
    QCOMPARE(pTable->item(iLast, 2)->text(), QStringLiteral("below"));
    QCOMPARE(pTable->item(iLast, 3)->text(), siText(-2.25, QStringLiteral("V")));

    // A row clicked: the plot, zoomed in, centres on its event.
    WavePlot *pPlot = dlg.plot();
    // Zoomed in 8 times at the left edge, so the last event starts out off the plot's centre.
    pPlot->zoomAt(8.0, pPlot->plotArea().left());
    // The sample at the middle of the plot width.
    const auto centre = [pPlot] {
        return pPlot->view().dbFirst + pPlot->view().dbPerPixel * pPlot->plotArea().width() / 2.0;
    };
    QTest::mouseClick(
        pTable->viewport(), Qt::LeftButton, {}, pTable->visualItemRect(pTable->item(iLast, 0)).center());
    // Clicking the row must centre the plot on its event within one pixel's worth of samples.
    QVERIFY2(std::fabs(centre() - double(samples[iLast])) <= pPlot->view().dbPerPixel,
        qPrintable(QString::number(centre())));

    // Its mark under the plot, in the kind's colour; a click on another's mark centres on that one.
    const QRect plot = pPlot->plotArea();
    // The event's column in the current view.
    const int xLast = plot.left()
        + int(std::lround((double(samples[iLast]) - pPlot->view().dbFirst) / pPlot->view().dbPerPixel));
    const QImage img = pPlot->grab().toImage();
    QCOMPARE(
        img.pixelColor(xLast, plot.bottom() + 5).rgb(), WavePlot::eventColor(QStringLiteral("below")).rgb());
    // Rows with one event have no other mark to click.
    if (samples.size() < 2)
        return;
    // Centring 2000 samples past the earlier event keeps its mark on screen but off the centre, so
    // centring after the click can be seen.
    pPlot->centreOn(double(samples[iLast - 1]) + 2000.0);
    const int xOther = plot.left()
        + int(std::lround((double(samples[iLast - 1]) - pPlot->view().dbFirst) / pPlot->view().dbPerPixel));
    // A click four pixels below the plot lands on the earlier event's mark.
    QTest::mouseClick(pPlot, Qt::LeftButton, {}, QPoint(xOther, plot.bottom() + 4));
    QVERIFY2(std::fabs(centre() - double(samples[iLast - 1])) <= pPlot->view().dbPerPixel,
        qPrintable(QString::number(centre())));
    // The click on the mark also selects that event's row in the table.
    QCOMPARE(pTable->currentRow(), iLast - 1);
}

// Creates the application and runs every test slot of TestViewer. The moc include supplies the
// meta-object code for a Q_OBJECT class declared in this .cpp file.
QTEST_MAIN(TestViewer)
#include "tst_gui_viewer.moc"
