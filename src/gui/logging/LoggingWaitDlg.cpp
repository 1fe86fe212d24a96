/*
 * Progress dialog for a logging run, reading the shared LOG_STATUS every 180 ms in
 * on_UpdateUIValue. The constructor builds the value cells (a bar where a time or size limit is
 * set, a plain label otherwise), adds an events card when the run's conditions watch for events,
 * and makes the two collapsible sections animate their heights; setLiveTap can later add a live
 * chart card. Each card added grows the window through growBy, capped at the screen's available
 * height. The window closes only through on_close once the run has ended, while Cancel, the close
 * button and Escape ask first and then emit sig_btnCancel_clicked.
 */
#include "gui/logging/LoggingWaitDlg.h"

#include "core/params/ValueFormat.h"
#include "core/platform/DesktopNotifier.h"
#include "core/settings/EnvSettings.h"
#include "gui/dialogs/ZtMessageBox.h"
#include "gui/viewer/LiveStripChart.h"
#include "ui_LoggingWaitDlg.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QParallelAnimationGroup>
#include <QProgressBar>
#include <QPropertyAnimation>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>
#include <limits>

namespace {
// Pace of on_UpdateUIValue; KEY_LIVE_WINDOW names the user setting holding the live window's
// seconds.
constexpr int UPDATE_INTERVAL_MS = 180;
const char *const KEY_LIVE_WINDOW = "Live_View_Seconds";
constexpr int SECTION_ANIMATION_MS = 200;

QFont cellFont()
{
    QFont font(QStringLiteral("Arial"));
    font.setPointSize(10);
    return font;
}

QString percentText(double dbPercent)
{
    // NaN or infinity shows as 0.00 rather than as text such as nan.
    return QString::number(std::isfinite(dbPercent) ? dbPercent : 0.0, 'f', 2);
}
} // namespace

// Order matters: the value cells and the events card must exist before the scroll area is handed
// its content again and before setupSection measures the content heights its animations use.
LoggingWaitDlg::LoggingWaitDlg(LOG_STATUS *pStatus, QWidget *parent)
    : QDialog(parent)
    , ui(new Ui::LoggingWaitDlg)
    , m_pTimer(new QTimer(this))
    , m_pStatus(pStatus)
{
    ui->setupUi(this);
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    buildValueCells();
    if (m_pStatus && m_pStatus->conditions.watches())
        addEventsCard();
    // A long path is elided to the card's width rather than widening the
    // card into scroll bars that hide the rows below it.
    ui->lbFile->setSizePolicy(QSizePolicy::Ignored, ui->lbFile->sizePolicy().verticalPolicy());
    // A scroll area keeps the size hint its content had when it was first
    // asked; hand the content over again so the new cells count.
    ui->saProcess->setWidget(ui->saProcess->takeWidget());
    ensurePolished();

    m_pProgressGroup = new QParallelAnimationGroup(this);
    m_pDetailGroup = new QParallelAnimationGroup(this);
    m_iProgressContent = setupSection(ui->btnProcessCollapse, ui->fmProcess, ui->saProcess,
        ui->saProcessContent, m_pProgressGroup, &m_fProgressExpanded);
    setupSection(ui->btnDetailCollapse, ui->fmDetail, ui->saDetail, ui->saDetailContent, m_pDetailGroup,
        &m_fDetailExpanded);

    m_pTimer->setInterval(UPDATE_INTERVAL_MS);
    connect(m_pTimer, &QTimer::timeout, this, &LoggingWaitDlg::on_UpdateUIValue);
    m_pTimer->start();
}

LoggingWaitDlg::~LoggingWaitDlg()
{
    // The tap outlives the dialog; nobody looks at its points any more.
    if (m_pLiveTap)
        m_pLiveTap->setEnabled(false);
    delete ui;
}

void LoggingWaitDlg::setLiveTap(LiveTap *pTap, const QStringList &slLabels)
{
    // Only the first call with a tap builds the card; later calls, or a null tap, leave everything
    // as it was.
    if (m_pLiveChart || !pTap)
        return;
    m_pLiveTap = pTap;
    QHBoxLayout *pHeader = nullptr;
    QFrame *pCard = newCard(QStringLiteral("fmLive"), tr("Live View"), &pHeader);
    auto *pLayout = static_cast<QVBoxLayout *>(pCard->layout());
    auto *pWindowTitle = new QLabel(tr("Time Window"), pCard);
    pWindowTitle->setFont(cellFont());
    pHeader->addWidget(pWindowTitle);
    m_pLiveWindow = new QComboBox(pCard);
    m_pLiveWindow->setObjectName(QStringLiteral("cbLiveWindow"));
    m_pLiveWindow->setFont(cellFont());
    m_pLiveWindow->addItem(tr("Off"), 0.0);
    m_pLiveWindow->addItem(tr("1 s"), 1.0);
    m_pLiveWindow->addItem(tr("10 s"), 10.0);
    m_pLiveWindow->addItem(tr("60 s"), 60.0);
    // The window chosen last, Off included; 10 s at first.
    QString strSaved;
    readUserEnvSetting(QLatin1String(KEY_LIVE_WINDOW), strSaved, QString());
    // findData compares doubles, so a stored "10" matches the 10 s item; a value that matches no
    // item selects index 2, the 10 s item.
    const int iSaved = m_pLiveWindow->findData(strSaved.toDouble());
    m_pLiveWindow->setCurrentIndex(strSaved.isEmpty() || iSaved < 0 ? 2 : iSaved);
    const double dbStart = m_pLiveWindow->currentData().toDouble();
    pHeader->addWidget(m_pLiveWindow);
    m_pLiveChart = new LiveStripChart(pCard);
    m_pLiveChart->setObjectName(QStringLiteral("wgLiveChart"));
    m_pLiveChart->setTap(pTap, slLabels);
    // The chart always gets a positive window; the Off item's 0.0 only hides it.
    m_pLiveChart->setWindowSeconds(dbStart > 0.0 ? dbStart : 10.0);
    m_pLiveChart->setVisible(dbStart > 0.0);
    pLayout->addWidget(m_pLiveChart, 1);
    connect(m_pLiveWindow, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
        [this, pCard, pLayout](int) {
            const double dbSeconds = m_pLiveWindow->currentData().toDouble();
            const bool fOn = dbSeconds > 0.0;
            writeUserEnvSetting(QLatin1String(KEY_LIVE_WINDOW), QString::number(dbSeconds));
            // Off: the reader no longer decimates blocks for a chart nobody sees.
            m_pLiveTap->setEnabled(fOn);
            if (fOn)
                m_pLiveChart->setWindowSeconds(dbSeconds);
            // Already in the wanted state, as when switching between two nonzero windows: only the
            // window changed and the size stays.
            if (fOn == !m_pLiveChart->isHidden())
                return;
            // The card shrinks to its header and the window by the chart's height, and back.
            const int iChartHeight
                = (fOn ? m_pLiveChart->sizeHint().height() : m_pLiveChart->height()) + pLayout->spacing();
            m_pLiveChart->setVisible(fOn);
            ui->verticalLayout_3->setStretchFactor(pCard, fOn ? 1 : 0);
            growBy(fOn ? iChartHeight : -iChartHeight);
        });
    pTap->setEnabled(dbStart > 0.0);
    // Below the two sections, above the closing spacer.
    ui->verticalLayout_3->insertWidget(2, pCard, dbStart > 0.0 ? 1 : 0);
    growBy(pCard->sizeHint().height() + ui->verticalLayout_3->spacing());
}

QFrame *LoggingWaitDlg::newCard(const QString &strName, const QString &strTitle, QHBoxLayout **ppHeader)
{
    // Builds a framed card with a bold title and a stretch in a header row, returned through
    // ppHeader so callers add controls at its right; the card is in no layout until the caller
    // inserts it.
    auto *pCard = new QFrame(ui->saLoggingContent);
    pCard->setObjectName(strName);
    pCard->setFrameShape(QFrame::StyledPanel);
    pCard->setFrameShadow(QFrame::Raised);
    auto *pLayout = new QVBoxLayout(pCard);
    pLayout->setContentsMargins(16, 16, 16, 16);
    pLayout->setSpacing(8);
    auto *pHeader = new QHBoxLayout;
    auto *pTitle = new QLabel(strTitle, pCard);
    QFont titleFont(QStringLiteral("Arial"));
    titleFont.setPointSize(12);
    titleFont.setBold(true);
    pTitle->setFont(titleFont);
    pHeader->addWidget(pTitle);
    pHeader->addStretch(1);
    pLayout->addLayout(pHeader);
    *ppHeader = pHeader;
    return pCard;
}

void LoggingWaitDlg::growBy(int iPixels)
{
    // Never taller than the screen: its buttons stay reachable and the cards scroll.
    int iMax = QWIDGETSIZE_MAX;
    // Example: a 700-pixel window growing by 200 on a screen with 850 pixels available and a frame
    // of 32: the cap is 818, so it becomes 818; it never drops below minimumSizeHint.
    if (const QScreen *pScreen = screen()) {
        const int iFrame = isVisible() ? frameGeometry().height() - height() : 32;
        iMax = pScreen->availableGeometry().height() - iFrame;
    }
    resize(width(), qMax(minimumSizeHint().height(), qMin(height() + iPixels, iMax)));
}

void LoggingWaitDlg::addEventsCard()
{
    // Events card with a count in its header and a list at most 120 pixels tall; like the live
    // card it goes in at index 2, so a live card added later lands above it.
    QHBoxLayout *pHeader = nullptr;
    QFrame *pCard = newCard(QStringLiteral("fmEvents"), tr("Events"), &pHeader);
    auto *pLayout = static_cast<QVBoxLayout *>(pCard->layout());
    m_pEventCount = new QLabel(tr("none yet"), pCard);
    m_pEventCount->setObjectName(QStringLiteral("lbEventCount"));
    m_pEventCount->setFont(cellFont());
    pHeader->addWidget(m_pEventCount);
    m_pEventList = new QListWidget(pCard);
    m_pEventList->setObjectName(QStringLiteral("lwEvents"));
    m_pEventList->setFont(cellFont());
    m_pEventList->setMaximumHeight(120);
    pLayout->addWidget(m_pEventList);
    ui->verticalLayout_3->insertWidget(2, pCard, 0);
    growBy(pCard->sizeHint().height() + ui->verticalLayout_3->spacing());
}

QString LoggingWaitDlg::eventText(const RUN_EVENT &e)
{
    // Example: a below event at 1.5 s on channel index 0 at 0.5 V reads "1.500000 s   CH 1   below
    // the limit   0.5 V"; any kind other than trigger or below reads as above the limit.
    const QString strWhat = e.strKind == QLatin1String("trigger") ? tr("trigger")
        : e.strKind == QLatin1String("below")                     ? tr("below the limit")
                                                                  : tr("above the limit");
    return tr("%1 s   CH %2   %3   %4 V")
        .arg(e.dbSeconds, 0, 'f', 6)
        .arg(e.iChannel + 1)
        .arg(strWhat)
        .arg(e.dbVolts, 0, 'g', 4);
}

void LoggingWaitDlg::showNewEvents()
{
    // Alarms are counted over the whole list each tick, but only events from position
    // m_iEventsShown on are added and notified, so an event is listed once while earlier positions
    // keep their events.
    if (!m_pEventList)
        return;
    const QList<RUN_EVENT> events = m_pStatus->events.events();
    int iAlarms = 0;
    for (const RUN_EVENT &e : events)
        iAlarms += e.strKind != QLatin1String("trigger");
    for (int i = m_iEventsShown; i < events.size(); ++i) {
        m_pEventList->addItem(eventText(events[i]));
        // Alarms are announced; a trigger is what the window already shows.
        if (events[i].strKind != QLatin1String("trigger"))
            DesktopNotifier::notify(tr("VexLogger alarm"), eventText(events[i]));
    }
    if (events.size() > m_iEventsShown) {
        m_pEventList->scrollToBottom();
        m_pEventCount->setText(tr("%n alarm(s)", nullptr, iAlarms));
    }
    m_iEventsShown = events.size();
}

void LoggingWaitDlg::setRunCounter(int iRun, int iRuns)
{
    // iRuns of 0 or less means no known total: "run 3" rather than "run 3 of 5".
    m_strRun = iRuns > 0 ? tr("run %1 of %2").arg(iRun).arg(iRuns) : tr("run %1").arg(iRun);
}

QString LoggingWaitDlg::timeText(qint64 llMs)
{
    // Negative times show as 00:00:00, and hours do not wrap: 90061000 ms reads 25:01:01.
    const qint64 llSeconds = qMax<qint64>(0, llMs) / 1000;
    const QChar zero(QLatin1Char('0'));
    return QStringLiteral("%1:%2:%3")
        .arg(llSeconds / 3600, 2, 10, zero)
        .arg(llSeconds % 3600 / 60, 2, 10, zero)
        .arg(llSeconds % 60, 2, 10, zero);
}

QString LoggingWaitDlg::sizeText(double dbBytes)
{
    return FormatByteSize(dbBytes, 2);
}

QString LoggingWaitDlg::rateText(double dbBytesPerMs)
{
    // The first update can see a zero interval; show that as no transfer.
    const double dbRate = std::isfinite(dbBytesPerMs) && dbBytesPerMs > 0.0 ? dbBytesPerMs : 0.0;
    // Bytes per millisecond times 1000 gives bytes per second.
    return QStringLiteral("%1/s").arg(sizeText(dbRate * 1000.0));
}

qint64 LoggingWaitDlg::barDivisor(qint64 llLimit)
{
    // QProgressBar ranges are int, so a larger limit is divided down. Example: a limit of
    // 5000000000 gives (5000000000 + 2147483646) / 2147483647 = 3, a range of 1666666666.
    const qint64 llMax = std::numeric_limits<int>::max();
    return llLimit <= llMax ? 1 : (llLimit + llMax - 1) / llMax;
}

void LoggingWaitDlg::buildValueCells()
{
    // A null status counts as no limits; on_UpdateUIValue tells bar from label by which pointer is
    // set, and labels show "---" until its first tick.
    const qint64 llTimeLimit = m_pStatus ? m_pStatus->iTimeLimit : 0;
    const qint64 llSizeLimit = m_pStatus ? m_pStatus->iSizeLimit : 0;

    auto makeBar = [this](qint64 llLimit, qint64 *pllDivisor) {
        auto *pBar = new QProgressBar(ui->saProcessContent);
        pBar->setFont(cellFont());
        pBar->setTextVisible(true);
        pBar->setAlignment(Qt::AlignCenter);
        *pllDivisor = barDivisor(llLimit);
        pBar->setRange(0, int(llLimit / *pllDivisor));
        pBar->setValue(0);
        return pBar;
    };
    auto makeLabel = [this]() {
        auto *pLabel = new QLabel(ui->saProcessContent);
        pLabel->setFont(cellFont());
        pLabel->setStyleSheet(QStringLiteral("background: rgb(255, 255, 255)"));
        pLabel->setMargin(4);
        pLabel->setText(QStringLiteral("---"));
        return pLabel;
    };

    if (llTimeLimit > 0) {
        m_pTimeBar = makeBar(llTimeLimit, &m_llTimeDivisor);
        ui->glProgress->addWidget(m_pTimeBar, 1, 1);
    } else {
        m_pTimeLabel = makeLabel();
        ui->glProgress->addWidget(m_pTimeLabel, 1, 1);
    }
    if (llSizeLimit > 0) {
        m_pSizeBar = makeBar(llSizeLimit, &m_llSizeDivisor);
        ui->glProgress->addWidget(m_pSizeBar, 2, 1);
    } else {
        m_pSizeLabel = makeLabel();
        ui->glProgress->addWidget(m_pSizeLabel, 2, 1);
    }

    // Only an instrument that clipped samples gets this row.
    m_pClippedTitle = makeLabel();
    m_pClippedTitle->setObjectName(QStringLiteral("lbClippedTitle"));
    m_pClippedTitle->setText(tr("Clipped Samples"));
    // The title copies the designer title's size policy and minimum width so the added row lines
    // up with the rows above it.
    m_pClippedTitle->setSizePolicy(ui->lbRecSizeTitle->sizePolicy());
    m_pClippedTitle->setMinimumWidth(ui->lbRecSizeTitle->minimumWidth());
    m_pClippedLabel = makeLabel();
    m_pClippedLabel->setObjectName(QStringLiteral("lbClipped"));
    m_pClippedLabel->setToolTip(
        tr("Samples outside their channel's range, recorded as the nearest end of the "
           "range"));
    ui->glProgress->addWidget(m_pClippedTitle, 3, 0);
    ui->glProgress->addWidget(m_pClippedLabel, 3, 1);
    // Hidden until on_UpdateUIValue sees a clipped sample; showClippedRow then grows the section.
    m_pClippedTitle->hide();
    m_pClippedLabel->hide();
}

int LoggingWaitDlg::setupSection(QToolButton *pButton, QFrame *pCard, QScrollArea *pArea, QWidget *pContent,
    QParallelAnimationGroup *pGroup, bool *pfExpanded)
{
    pButton->setArrowType(Qt::DownArrow);
    pButton->setChecked(true);
    *pfExpanded = true;

    // The header's height is the card's hint minus the content's. Three animations take the card's
    // minimum and maximum height from header only to full and the scroll area from 0 to full; the
    // content height is returned so showClippedRow can later move the animations' ends.
    const int iContent = pContent->layout()->sizeHint().height();
    const int iHeader = pCard->sizeHint().height() - iContent;
    auto animate = [pGroup](QObject *pTarget, const char *pszProperty, int iFrom, int iTo) {
        auto *pAnim = new QPropertyAnimation(pTarget, pszProperty, pGroup);
        pAnim->setDuration(SECTION_ANIMATION_MS);
        pAnim->setStartValue(iFrom);
        pAnim->setEndValue(iTo);
        pGroup->addAnimation(pAnim);
    };
    animate(pCard, "minimumHeight", iHeader, iHeader + iContent);
    animate(pCard, "maximumHeight", iHeader, iHeader + iContent);
    animate(pArea, "maximumHeight", 0, iContent);
    // Open at first at the size the animation opens it to: on a small screen the
    // window's cards scroll, the section does not squeeze its rows.
    pCard->setMinimumHeight(iHeader + iContent);
    pCard->setMaximumHeight(iHeader + iContent);

    // Checked plays the group forward (open), unchecked backward (closed); *pfExpanded tells
    // on_UpdateUIValue whether that section's labels are refreshed.
    connect(pButton, &QToolButton::clicked, this, [pButton, pGroup, pfExpanded](bool fChecked) {
        pButton->setArrowType(fChecked ? Qt::DownArrow : Qt::RightArrow);
        *pfExpanded = fChecked;
        pGroup->setDirection(fChecked ? QAbstractAnimation::Forward : QAbstractAnimation::Backward);
        pGroup->start();
    });
    return iContent;
}

void LoggingWaitDlg::showClippedRow()
{
    m_pClippedTitle->show();
    m_pClippedLabel->show();
    // The section's card and its animation grow by the new row; the scroll
    // area learns its content's new size hint only when handed it again.
    ui->saProcess->setWidget(ui->saProcess->takeWidget());
    ui->saProcess->updateGeometry();
    ui->saProcessContent->layout()->activate();
    // Example: content was 120 pixels and the new row makes it 150: each animation's end gains 30,
    // and if the section is open the card's fixed heights and the window grow by 30 too.
    const int iContent = ui->saProcessContent->layout()->sizeHint().height();
    const int iGrowth = iContent - m_iProgressContent;
    m_iProgressContent = iContent;
    if (iGrowth <= 0)
        return;
    for (int i = 0; i < m_pProgressGroup->animationCount(); ++i) {
        auto *pAnim = qobject_cast<QPropertyAnimation *>(m_pProgressGroup->animationAt(i));
        if (pAnim)
            pAnim->setEndValue(pAnim->endValue().toInt() + iGrowth);
    }
    if (!m_fProgressExpanded)
        return;
    // Heights an earlier collapse and expansion left behind.
    if (ui->fmProcess->maximumHeight() < QWIDGETSIZE_MAX) {
        ui->fmProcess->setMinimumHeight(ui->fmProcess->minimumHeight() + iGrowth);
        ui->fmProcess->setMaximumHeight(ui->fmProcess->maximumHeight() + iGrowth);
    }
    if (ui->saProcess->maximumHeight() < QWIDGETSIZE_MAX)
        ui->saProcess->setMaximumHeight(ui->saProcess->maximumHeight() + iGrowth);
    growBy(iGrowth);
}

void LoggingWaitDlg::on_UpdateUIValue()
{
    // Labels of a collapsed section are left as they were; events, the clipped count and the title
    // are updated either way.
    if (!m_pStatus)
        return;
    const LOG_STATUS &s = *m_pStatus;
    // No segment yet (no block has arrived): there is no name to show.
    const QString strFile = s.strCurrentFile.value();
    // The segment's name is shown with the .LOG suffix whatever suffix the status reports.
    const QString strName = strFile.isEmpty() ? QString() : PathChangeSuffix(strFile, QStringLiteral(".LOG"));

    // The duration of the samples kept (a time limit ends at exactly that),
    // the clock until the first block has come.
    const qint64 llRecordedMs = recordedMs(s);
    const qint64 llElapsed = llRecordedMs >= 0 ? llRecordedMs : s.iElapsedMs.load();
    const qint64 llRecorded = s.iRecordedBytes;
    const double dbTimePercent = s.dbTimePercent;
    const double dbSizePercent = s.dbSizePercent;

    showNewEvents();
    const bool fWaiting = s.fWaiting;
    const QString strWait = s.conditions.start.iMode == START_AT_TIME
        ? tr("Waiting for the start at %1")
              .arg(s.conditions.start.dtStart.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")))
        : tr("Waiting for trigger");
    if (m_fProgressExpanded && fWaiting) {
        ui->lbFile->setText(strWait);
    } else if (m_fProgressExpanded) {
        if (!strName.isEmpty()) {
            // Before the card is laid out its width means nothing yet.
            const QString strShown = ui->lbFile->isVisible()
                ? ui->lbFile->fontMetrics().elidedText(strName, Qt::ElideMiddle, ui->lbFile->width())
                : strName;
            ui->lbFile->setText(strShown);
            ui->lbFile->setToolTip(strShown != strName ? strName : QString());
        }
        const QString strBarFormat = QStringLiteral("%1 / %2 [%3 %]");
        if (m_pTimeBar) {
            m_pTimeBar->setFormat(
                strBarFormat.arg(timeText(llElapsed), timeText(s.iTimeLimit), percentText(dbTimePercent)));
            // The bar's value uses the divisor its range was built with and is clamped to that
            // range, while the text shows the undivided values.
            m_pTimeBar->setValue(int(qBound<qint64>(0, llElapsed / m_llTimeDivisor, m_pTimeBar->maximum())));
        } else {
            m_pTimeLabel->setText(timeText(llElapsed));
        }
        if (m_pSizeBar) {
            m_pSizeBar->setFormat(strBarFormat.arg(
                sizeText(double(llRecorded)), sizeText(double(s.iSizeLimit)), percentText(dbSizePercent)));
            m_pSizeBar->setValue(int(qBound<qint64>(0, llRecorded / m_llSizeDivisor, m_pSizeBar->maximum())));
        } else {
            m_pSizeLabel->setText(sizeText(double(llRecorded)));
        }
    }

    const qint64 llClipped = s.llClippedSamples;
    // The row appears on the first tick with a clipped sample and stays; later ticks only update
    // the count.
    if (llClipped > 0) {
        m_pClippedLabel->setText(QString::number(llClipped));
        if (m_pClippedLabel->isHidden())
            showClippedRow();
    }

    if (m_fDetailExpanded) {
        ui->lbRAMUsage->setText(QString::asprintf("%.2lf%%", double(s.dbHostBufferPercent)));
        ui->lbDDRUsage->setText(QString::asprintf("%.2lf%%", double(s.dbDeviceBufferPercent)));
        ui->lbTP->setText(rateText(s.dbCurrentRate));
        ui->lbTPAvg->setText(rateText(s.dbAverageRate));
    }

    // Example: "Logging - run 2 of 3 - name.LOG - 45.00%"; the percentage is the time bar's, or
    // the size bar's when that one exists and is higher.
    QString strTitle = tr("Logging");
    if (!m_strRun.isEmpty())
        strTitle += QStringLiteral(" - ") + m_strRun;
    if (fWaiting)
        strTitle += QStringLiteral(" - ") + strWait;
    else if (!strName.isEmpty())
        strTitle += QStringLiteral(" - %1").arg(strName);
    QString strPercent;
    if (m_pTimeBar)
        strPercent = percentText(dbTimePercent);
    if (m_pSizeBar && dbSizePercent > dbTimePercent)
        strPercent = percentText(dbSizePercent);
    if (!strPercent.isEmpty())
        strTitle += QStringLiteral(" - ") + strPercent + QStringLiteral("%");
    setWindowTitle(strTitle);
}

void LoggingWaitDlg::on_close(bool fRemoveFile)
{
    m_pTimer->stop();
    // A Cancel question still open was not answered before the run ended:
    // close it, and let no late Yes remove what the run kept.
    m_fRunEnded = true;
    if (m_pCancelBox)
        m_pCancelBox->reject();
    // reject when the file is to be removed, accept otherwise, so the caller can tell the two
    // apart from the dialog's result.
    if (fRemoveFile)
        reject();
    else
        accept();
}

void LoggingWaitDlg::on_btnStop_clicked()
{
    emit sig_btnStop_clicked();
    // Stop only signals; the timer stops and the button is disabled so it cannot be sent twice,
    // and the window waits for on_close.
    m_pTimer->stop();
    ui->btnStop->setEnabled(false);
}

void LoggingWaitDlg::on_btnCancel_clicked()
{
    if (confirmCancel())
        requestCancel();
}

void LoggingWaitDlg::closeEvent(QCloseEvent *event)
{
    // The window closes only through on_close, once the run has ended.
    if (confirmCancel())
        requestCancel();
    event->ignore();
}

void LoggingWaitDlg::keyPressEvent(QKeyEvent *event)
{
    // Escape would reject the dialog while the run still writes its status;
    // treat it like the close button.
    if (event->key() == Qt::Key_Escape) {
        if (confirmCancel())
            requestCancel();
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

bool LoggingWaitDlg::confirmCancel()
{
    // No question once the run has ended. m_pCancelBox points at the box on the stack only while
    // exec runs, so on_close can reject it; a Yes given after the run ended still returns false.
    if (m_fRunEnded)
        return false;
    ZtMessageBox box(tr("Cancel Logging"),
        tr("Are you sure you want to stop logging and remove the current .LOG file?"), ZT_ICON_QUESTION,
        QStringLiteral("Yes"), QStringLiteral("No"), this);
    // Removing the recording must take a deliberate Yes: Enter means No.
    box.setRejectDefault();
    // Only the progress window waits for the answer; the rest of the program goes on.
    box.setWindowModality(Qt::WindowModal);
    m_pCancelBox = &box;
    const bool fYes = box.exec() == QDialog::Accepted;
    m_pCancelBox = nullptr;
    return fYes && !m_fRunEnded;
}

void LoggingWaitDlg::requestCancel()
{
    // The dialog stays open after this; it closes when on_close is called.
    emit sig_btnCancel_clicked();
    m_pTimer->stop();
}
