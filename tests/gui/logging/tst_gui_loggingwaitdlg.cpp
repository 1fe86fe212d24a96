// The logging progress dialog: texts, title rule, value cells and bar
// scaling, collapsible Detail, and how Stop, Cancel, the close button and
// Escape end (or do not end) it.
#include "core/pipeline/LiveTap.h"
#include "core/settings/EnvSettings.h"
#include "gui/dialogs/ZtMessageBox.h"
#include "gui/logging/LoggingWaitDlg.h"
#include "gui/viewer/LiveStripChart.h"

#include <QComboBox>

#include <QApplication>
#include <QGridLayout>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalSpy>
#include <QTimer>
#include <QToolButton>
#include <QtTest>

#include <cmath>
#include <limits>
#include <memory>

namespace {
// Answers the next cancel confirmation that comes up; records its texts.
struct Answer
{
    // Set only once a ZtMessageBox was the active modal widget and had been answered; strText
    // stays empty when no label of that box contains "Are you sure".
    bool fShown = false;
    QString strTitle;
    QString strText;
};

// The confirmation is modal, so the click that opens it blocks until the box closes. This timer is
// therefore started before that click and fires inside the box's own event loop. It polls every 5
// ms until a ZtMessageBox is the active modal widget, then clicks btnAccept for yes or btnReject
// for no.
void answerNextBox(bool fYes, Answer *pAnswer)
{
    // Has no parent; deleteLater disposes of it once a box has been found.
    auto *pTimer = new QTimer;
    pTimer->setInterval(5);
    QObject::connect(pTimer, &QTimer::timeout, [pTimer, fYes, pAnswer] {
        auto *pBox = qobject_cast<ZtMessageBox *>(QApplication::activeModalWidget());
        if (!pBox)
            return;
        // Stops before answering so that a later tick cannot answer the same box, or the next one,
        // a second time.
        pTimer->stop();
        pTimer->deleteLater();
        pAnswer->fShown = true;
        pAnswer->strTitle = pBox->windowTitle();
        for (QLabel *pLabel : pBox->findChildren<QLabel *>()) {
            if (pLabel->text().contains(QStringLiteral("Are you sure")))
                pAnswer->strText = pLabel->text();
        }
        // Looks the button up by object name; this relies on the box having both btnAccept and
        // btnReject.
        pBox->findChild<QPushButton *>(fYes ? "btnAccept" : "btnReject")->click();
    });
    pTimer->start();
}

// Answers the next cancel confirmation with a key, as a user at the keyboard would.
void keyNextBox(Qt::Key key, bool *pfShown)
{
    // Unlike answerNextBox, it also waits until the box is visible, so that the key goes to a box
    // that is on screen.
    auto *pTimer = new QTimer;
    pTimer->setInterval(5);
    QObject::connect(pTimer, &QTimer::timeout, [pTimer, key, pfShown] {
        auto *pBox = qobject_cast<ZtMessageBox *>(QApplication::activeModalWidget());
        if (!pBox || !pBox->isVisible())
            return;
        pTimer->stop();
        pTimer->deleteLater();
        *pfShown = true;
        // Sends the key to the focused widget when there is one, as real keyboard input would
        // arrive; Enter or Escape then acts on whatever has focus.
        QTest::keyClick(pBox->focusWidget() ? pBox->focusWidget() : pBox, key);
    });
    pTimer->start();
}

// Only the base name and the two limits are set; every other field keeps its default. The dialog
// is given the raw pointer, so the returned status must outlive the dialog built on it.
std::unique_ptr<LOG_STATUS> newStatus(qint64 llTimeLimit, qint64 llSizeLimit)
{
    std::unique_ptr<LOG_STATUS> p(new LOG_STATUS);
    p->strBaseName = QStringLiteral("/data/run");
    p->iTimeLimit = llTimeLimit;
    p->iSizeLimit = llSizeLimit;
    return p;
}

// Assumes a QLabel with that object name exists; there is no null check.
QString labelText(LoggingWaitDlg &dlg, const char *pName)
{
    return dlg.findChild<QLabel *>(pName)->text();
}

// Column 1 of the grid named glProgress holds the value cells. In these tests row 1 is the elapsed
// time and row 2 is the recorded size.
QWidget *cell(LoggingWaitDlg &dlg, int iRow)
{
    auto *pGrid = dlg.findChild<QGridLayout *>("glProgress");
    return pGrid->itemAtPosition(iRow, 1)->widget();
}

// Recognises the dialog's refresh timer by its 180 ms interval and reports the first timer that
// matches. It returns false when the dialog has no timer with that interval.
bool timerActive(LoggingWaitDlg &dlg)
{
    for (QTimer *pTimer : dlg.findChildren<QTimer *>()) {
        if (pTimer->interval() == 180)
            return pTimer->isActive();
    }
    return false;
}
} // namespace

// Each private slot is a QtTest case, and a slot ending in _data supplies the rows for the case of
// the same name.
class tst_gui_loggingwaitdlg : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void timeText_data();
    void timeText();
    void rateText_data();
    void rateText();
    void title_data();
    void title();
    void cellsAndBarScaling_data();
    void cellsAndBarScaling();
    void detailValuesAndCollapse();
    void clippedSamplesShownOnceThereAreAny();
    void stopKeepsOpenUntilRunEnds();
    void cancelAskedFirst_data();
    void cancelAskedFirst();
    void closeButtonAndEscapeNeverCloseAtOnce();
    void keysNeverDelete_data();
    void keysNeverDelete();
    void liveViewShowsNewBlocks();
    void runEndsWhileCancelQuestionOpen();

private:
    // Becomes HOME in initTestCase and lives for the whole run, so the stored live view choice
    // lands in a throwaway folder.
    QTemporaryDir home; // the live view's choice is stored in the user's settings
};

// QVERIFY stops the test here if the temporary folder could not be created. XDG_CONFIG_HOME is
// unset so that the configuration location follows the new HOME. resetEnvSettingsState is called
// last, after the environment has changed.
void tst_gui_loggingwaitdlg::initTestCase()
{
    QVERIFY(home.isValid());
    QStandardPaths::setTestModeEnabled(true);
    qputenv("HOME", QFile::encodeName(home.path()));
    qunsetenv("XDG_CONFIG_HOME");
    resetEnvSettingsState();
}

void tst_gui_loggingwaitdlg::timeText_data()
{
    QTest::addColumn<qint64>("ms");
    QTest::addColumn<QString>("text");
    // Hours are neither wrapped at 24 nor capped at two digits, and fractions of a second are
    // dropped. For example, 3723500 ms = 3600000 + 120000 + 3500 gives 01:02:03, and 360000000 ms
    // gives 100:00:00.
    QTest::newRow("zero") << 0LL << "00:00:00";
    QTest::newRow("partial second truncated") << 59999LL << "00:00:59";
    QTest::newRow("1 h 2 min 3.5 s") << 3723500LL << "01:02:03";
    QTest::newRow("100 hours") << 360000000LL << "100:00:00";
}

void tst_gui_loggingwaitdlg::timeText()
{
    QFETCH(qint64, ms);
    QFETCH(QString, text);
    QCOMPARE(LoggingWaitDlg::timeText(ms), text);
}

void tst_gui_loggingwaitdlg::rateText_data()
{
    // The input is in bytes per millisecond: 1536 B/ms is 1536000 B/s, shown as 1.54 MB/s with
    // decimal units. 0.5 B/ms is 500 B/s, which falls below 1000 B/s; NaN and infinity get the
    // same "< 1 KB/s" text.
    QTest::addColumn<double>("bytesPerMs");
    QTest::addColumn<QString>("text");
    QTest::newRow("1.536 MB/s") << 1536.0 << "1.54 MB/s";
    QTest::newRow("below 1000 B/s") << 0.5 << "< 1 KB/s";
    QTest::newRow("NaN (first pass)") << std::numeric_limits<double>::quiet_NaN() << "< 1 KB/s";
    QTest::newRow("infinite (zero interval)") << std::numeric_limits<double>::infinity() << "< 1 KB/s";
}

void tst_gui_loggingwaitdlg::rateText()
{
    QFETCH(double, bytesPerMs);
    QFETCH(QString, text);
    QCOMPARE(LoggingWaitDlg::rateText(bytesPerMs), text);
}

void tst_gui_loggingwaitdlg::title_data()
{
    QTest::addColumn<qint64>("timeLimit");
    QTest::addColumn<qint64>("sizeLimit");
    QTest::addColumn<double>("timePercent");
    QTest::addColumn<double>("sizePercent");
    QTest::addColumn<QString>("suffix");

    // With no limit there is no suffix. A time limit alone shows its percent even at 0. A size
    // limit alone shows nothing until its percent is above 0. With both limits, the larger percent
    // is shown with two decimals.
    QTest::newRow("no condition") << 0LL << 0LL << 0.0 << 0.0 << "";
    QTest::newRow("time only, at the start") << 60000LL << 0LL << 0.0 << 0.0 << " - 0.00%";
    QTest::newRow("size only, nothing yet") << 0LL << 1000000LL << 0.0 << 0.0 << "";
    QTest::newRow("size only, under way") << 0LL << 1000000LL << 0.0 << 12.5 << " - 12.50%";
    QTest::newRow("both, size ahead") << 60000LL << 1000000LL << 10.0 << 20.0 << " - 20.00%";
    QTest::newRow("both, time ahead") << 60000LL << 1000000LL << 30.0 << 20.0 << " - 30.00%";
    QTest::newRow("both, tie") << 60000LL << 1000000LL << 33.333 << 33.333 << " - 33.33%";
}

void tst_gui_loggingwaitdlg::title()
{
    QFETCH(qint64, timeLimit);
    QFETCH(qint64, sizeLimit);
    QFETCH(double, timePercent);
    QFETCH(double, sizePercent);
    QFETCH(QString, suffix);

    auto status = newStatus(timeLimit, sizeLimit);
    status->strCurrentFile = QStringLiteral("/data/run_2026-01-02T030405_0.tmp");
    status->dbTimePercent = timePercent;
    status->dbSizePercent = sizePercent;
    // The dialog reads the status through this pointer. Calling on_UpdateUIValue directly
    // refreshes it at once instead of waiting for the timer.
    LoggingWaitDlg dlg(status.get());
    dlg.on_UpdateUIValue();
    // The shown name is the current .tmp file with its extension replaced by .LOG, both in the
    // title and in lbFile.
    const QString strName = QStringLiteral("/data/run_2026-01-02T030405_0.LOG");
    QCOMPARE(dlg.windowTitle(), QStringLiteral("Logging - ") + strName + suffix);
    QCOMPARE(labelText(dlg, "lbFile"), strName);
}

void tst_gui_loggingwaitdlg::cellsAndBarScaling_data()
{
    QTest::addColumn<qint64>("sizeLimit");
    QTest::addColumn<qint64>("recorded");
    QTest::newRow("fits an int") << 1000000LL << 250000LL;
    // 2147483648 is one past the largest 32-bit int. QProgressBar takes int values, so a limit
    // this large has to be scaled for the bar.
    QTest::newRow("just past the int range") << 2147483648LL << 536870912LL;
    QTest::newRow("10 GB") << 10000000000LL << 2500000000LL;
    // Recorded is past the limit here, so the expected fill is clamped to 1.
    QTest::newRow("past the limit stays full") << 10000000000LL << 10500000000LL;
}

// The size cell is a bar whose fill is recorded / limit even beyond 32 bits;
// the time cell without a limit is a plain label.
void tst_gui_loggingwaitdlg::cellsAndBarScaling()
{
    QFETCH(qint64, sizeLimit);
    QFETCH(qint64, recorded);

    // The time limit is 0, so row 1 must be a plain label rather than a bar.
    auto status = newStatus(0, sizeLimit);
    status->iRecordedBytes = recorded;
    // Given the same way the dialog receives it; for the first row, 250000 * 100 / 1000000 = 25.
    status->dbSizePercent = double(recorded) * 100.0 / double(sizeLimit);
    status->iElapsedMs = 3723500;
    LoggingWaitDlg dlg(status.get());
    dlg.on_UpdateUIValue();

    auto *pTime = qobject_cast<QLabel *>(cell(dlg, 1));
    QVERIFY(pTime);
    QCOMPARE(pTime->text(), QStringLiteral("01:02:03"));

    auto *pBar = qobject_cast<QProgressBar *>(cell(dlg, 2));
    QVERIFY(pBar);
    QVERIFY(pBar->maximum() > 0);
    // Only the ratio value / maximum is compared, so any scaling of the range passes as long as
    // the fill stays within 1e-6.
    const double dbFill = double(pBar->value()) / double(pBar->maximum());
    QVERIFY(std::fabs(dbFill - qMin(1.0, double(recorded) / double(sizeLimit))) < 1e-6);
    // The bar text has the form "<recorded> / <limit> [<percent> %]", with the percent given to
    // two decimals.
    QVERIFY(pBar->text().startsWith(LoggingWaitDlg::sizeText(double(recorded)) + QStringLiteral(" / ")
        + LoggingWaitDlg::sizeText(double(sizeLimit)) + QStringLiteral(" [")));
    QVERIFY(pBar->text().endsWith(QString::number(status->dbSizePercent, 'f', 2) + QStringLiteral(" %]")));
}

void tst_gui_loggingwaitdlg::detailValuesAndCollapse()
{
    auto status = newStatus(0, 0);
    status->dbHostBufferPercent = 12.5;
    status->dbDeviceBufferPercent = 100.0;
    status->dbCurrentRate = 1536.0;
    status->dbAverageRate = std::numeric_limits<double>::infinity();
    LoggingWaitDlg dlg(status.get());
    // Before the first update the Detail labels show the "---" placeholder.
    QCOMPARE(labelText(dlg, "lbRAMUsage"), QStringLiteral("---"));
    dlg.on_UpdateUIValue();
    QCOMPARE(labelText(dlg, "lbRAMUsage"), QStringLiteral("12.50%"));
    QCOMPARE(labelText(dlg, "lbDDRUsage"), QStringLiteral("100.00%"));
    QCOMPARE(labelText(dlg, "lbTP"), QStringLiteral("1.54 MB/s"));
    QCOMPARE(labelText(dlg, "lbTPAvg"), QStringLiteral("< 1 KB/s"));

    // Collapsed, Detail keeps its last values; expanded, it follows again.
    auto *pButton = dlg.findChild<QToolButton *>("btnDetailCollapse");
    // The button starts checked (expanded), so this click collapses Detail.
    pButton->click();
    QVERIFY(!pButton->isChecked());
    QCOMPARE(pButton->arrowType(), Qt::RightArrow);
    status->dbHostBufferPercent = 50.0;
    status->iElapsedMs = 2000;
    dlg.on_UpdateUIValue();
    QCOMPARE(labelText(dlg, "lbRAMUsage"), QStringLiteral("12.50%"));
    // The Progress cells keep updating while Detail is collapsed: 2000 ms shows 00:00:02.
    QCOMPARE(qobject_cast<QLabel *>(cell(dlg, 1))->text(), QStringLiteral("00:00:02"));
    pButton->click();
    QCOMPARE(pButton->arrowType(), Qt::DownArrow);
    dlg.on_UpdateUIValue();
    QCOMPARE(labelText(dlg, "lbRAMUsage"), QStringLiteral("50.00%"));
}

// The Clipped Samples row appears with the first clipped sample and the
// Progress card grows by it, also after it was collapsed and expanded, so
// that no row of the card is cut off.
void tst_gui_loggingwaitdlg::clippedSamplesShownOnceThereAreAny()
{
    // Runs twice: once on a fresh dialog, and once after the Progress card has been collapsed and
    // expanded again.
    for (bool fCollapseFirst : { false, true }) {
        auto status = newStatus(0, 0);
        LoggingWaitDlg dlg(status.get());
        dlg.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dlg));
        auto *pTitle = dlg.findChild<QLabel *>("lbClippedTitle");
        auto *pCount = dlg.findChild<QLabel *>("lbClipped");
        QVERIFY(pTitle && pCount);
        dlg.on_UpdateUIValue();
        // llClippedSamples is still at its default here, and both the row title and the count stay
        // hidden.
        QVERIFY(!pTitle->isVisible() && !pCount->isVisible());

        const auto *pContent = dlg.findChild<QWidget *>("saProcessContent");
        const auto *pArea = dlg.findChild<QScrollArea *>("saProcess");
        if (fCollapseFirst) {
            // A collapse and an expansion leave the card at the height they animate to.
            auto *pButton = dlg.findChild<QToolButton *>("btnProcessCollapse");
            pButton->click();
            // QTRY is used because the collapse is animated; the scroll area's maximum height only
            // reaches 0 at the end.
            QTRY_COMPARE(dlg.findChild<QWidget *>("saProcess")->maximumHeight(), 0);
            pButton->click();
            QTRY_VERIFY(pArea->viewport()->height() >= pContent->layout()->sizeHint().height());
        }
        status->llClippedSamples = 1234;
        dlg.on_UpdateUIValue();
        QVERIFY(pTitle->isVisible() && pCount->isVisible());
        QCOMPARE(pTitle->text(), QStringLiteral("Clipped Samples"));
        QCOMPARE(pCount->text(), QStringLiteral("1234"));
        // QTRY is used because the card grows asynchronously once the new row is shown.
        QTRY_VERIFY(pArea->viewport()->height() >= pContent->layout()->sizeHint().height());
        status->llClippedSamples = 5000;
        dlg.on_UpdateUIValue();
        QCOMPARE(pCount->text(), QStringLiteral("5000"));
    }
}

// Stop asks nothing, disables itself and freezes the values; the dialog
// stays until the run has ended and then returns Accepted.
void tst_gui_loggingwaitdlg::stopKeepsOpenUntilRunEnds()
{
    auto status = newStatus(0, 0);
    LoggingWaitDlg dlg(status.get());
    QSignalSpy spyStop(&dlg, &LoggingWaitDlg::sig_btnStop_clicked);
    QSignalSpy spyCancel(&dlg, &LoggingWaitDlg::sig_btnCancel_clicked);
    bool fOpenAfterStop = false;
    // Queued with a 0 ms single shot so that it runs inside exec, once the dialog is up.
    QTimer::singleShot(0, &dlg, [&] {
        dlg.findChild<QPushButton *>("btnStop")->click();
        fOpenAfterStop = dlg.isVisible();
        // Queued again so that visibility after Stop is sampled before on_close ends the run;
        // false makes exec return Accepted.
        QTimer::singleShot(0, &dlg, [&] { dlg.on_close(false); });
    });
    QCOMPARE(dlg.exec(), int(QDialog::Accepted));
    QVERIFY(fOpenAfterStop);
    QCOMPARE(spyStop.count(), 1);
    QCOMPARE(spyCancel.count(), 0);
    QVERIFY(!dlg.findChild<QPushButton *>("btnStop")->isEnabled());
    QVERIFY(dlg.findChild<QPushButton *>("btnCancel")->isEnabled());
    // Stop freezes the values by stopping the 180 ms refresh timer.
    QVERIFY(!timerActive(dlg));
}

void tst_gui_loggingwaitdlg::cancelAskedFirst_data()
{
    QTest::addColumn<bool>("yes");
    QTest::newRow("No changes nothing") << false;
    QTest::newRow("Yes requests the cancel") << true;
}

// Cancel asks first; even after Yes the dialog stays until the run has
// ended, and then returns Rejected.
void tst_gui_loggingwaitdlg::cancelAskedFirst()
{
    QFETCH(bool, yes);
    auto status = newStatus(0, 0);
    LoggingWaitDlg dlg(status.get());
    QSignalSpy spyCancel(&dlg, &LoggingWaitDlg::sig_btnCancel_clicked);
    Answer answer;
    bool fOpenAfterAnswer = false;
    bool fTimerAfterAnswer = false;
    QTimer::singleShot(0, &dlg, [&] {
        // Armed before the click, because the click blocks in the confirmation's modal loop.
        answerNextBox(yes, &answer);
        dlg.findChild<QPushButton *>("btnCancel")->click();
        fOpenAfterAnswer = dlg.isVisible();
        // Sampled after the box has closed: Yes stops the refresh timer and emits the cancel
        // signal, while No changes neither.
        fTimerAfterAnswer = timerActive(dlg);
        QTimer::singleShot(0, &dlg, [&] { dlg.on_close(yes); });
    });
    // exec's result follows on_close's argument: true gives Rejected, false gives Accepted.
    QCOMPARE(dlg.exec(), yes ? int(QDialog::Rejected) : int(QDialog::Accepted));
    QVERIFY(answer.fShown);
    QCOMPARE(answer.strTitle, QStringLiteral("Cancel Logging"));
    QCOMPARE(answer.strText,
        QStringLiteral("Are you sure you want to stop logging and remove the current .LOG file?"));
    QVERIFY(fOpenAfterAnswer);
    QCOMPARE(spyCancel.count(), yes ? 1 : 0);
    QCOMPARE(fTimerAfterAnswer, !yes);
}

// Neither the window's close button nor Escape ends the dialog: both ask the
// cancel question, and the dialog stays until on_close.
void tst_gui_loggingwaitdlg::closeButtonAndEscapeNeverCloseAtOnce()
{
    auto status = newStatus(0, 0);
    LoggingWaitDlg dlg(status.get());
    QSignalSpy spyCancel(&dlg, &LoggingWaitDlg::sig_btnCancel_clicked);
    Answer closeNo, closeYes, escape;
    bool fOpen[3] = { false, false, false };
    QTimer::singleShot(0, &dlg, [&] {
        // Three questions, each armed just before its trigger: the close button answered No,
        // Escape answered No, then the close button answered Yes. Only the Yes emits the cancel
        // signal.
        answerNextBox(false, &closeNo);
        dlg.close();
        fOpen[0] = dlg.isVisible();
        answerNextBox(false, &escape);
        QTest::keyClick(&dlg, Qt::Key_Escape);
        fOpen[1] = dlg.isVisible();
        answerNextBox(true, &closeYes);
        dlg.close();
        fOpen[2] = dlg.isVisible();
        QTimer::singleShot(0, &dlg, [&] { dlg.on_close(true); });
    });
    QCOMPARE(dlg.exec(), int(QDialog::Rejected));
    QVERIFY(closeNo.fShown && escape.fShown && closeYes.fShown);
    QVERIFY(fOpen[0] && fOpen[1] && fOpen[2]);
    QCOMPARE(spyCancel.count(), 1);
}

void tst_gui_loggingwaitdlg::keysNeverDelete_data()
{
    QTest::addColumn<bool>("escape"); // else the close button
    QTest::addColumn<int>("answer");
    // Return and Enter (the keypad key) are both tested so that neither key confirms the cancel.
    QTest::newRow("Esc, Enter") << true << int(Qt::Key_Return);
    QTest::newRow("Esc, Esc") << true << int(Qt::Key_Escape);
    QTest::newRow("close button, Enter") << false << int(Qt::Key_Enter);
    QTest::newRow("close button, Esc") << false << int(Qt::Key_Escape);
}

// The Cancel question's default is No: keys alone never remove the recording.
void tst_gui_loggingwaitdlg::keysNeverDelete()
{
    QFETCH(bool, escape);
    QFETCH(int, answer);
    auto status = newStatus(0, 0);
    LoggingWaitDlg dlg(status.get());
    QSignalSpy spyCancel(&dlg, &LoggingWaitDlg::sig_btnCancel_clicked);
    // The dialog is shown with show instead of exec, so close() and keyClick run synchronously and
    // the question's modal loop runs inside them. Waiting for the window to be active lets Escape
    // reach it.
    dlg.show();
    QVERIFY(QTest::qWaitForWindowActive(&dlg));
    bool fShown = false;
    keyNextBox(Qt::Key(answer), &fShown);
    if (escape)
        QTest::keyClick(&dlg, Qt::Key_Escape);
    else
        dlg.close();
    QVERIFY(fShown);
    QCOMPARE(spyCancel.count(), 0);
    QVERIFY(dlg.isVisible());
    // After the question has been dismissed by a key, the refresh timer is still running: the run
    // goes on.
    QVERIFY(timerActive(dlg));
    // Ends the run so that the dialog is not left open when the test returns.
    dlg.on_close(false);
}

void tst_gui_loggingwaitdlg::liveViewShowsNewBlocks()
{
    std::unique_ptr<LOG_STATUS> pStatus = newStatus(0, 0);
    LiveTap tap;
    LoggingWaitDlg dlg(pStatus.get());
    // Once the tap is attached and the dialog shown, the chart starts with a 10 s window and the
    // tap is enabled.
    dlg.setLiveTap(&tap, { QStringLiteral("Pressure") });
    dlg.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dlg));
    LiveStripChart *pChart = dlg.liveChart();
    QVERIFY(pChart && pChart->isVisible());
    QCOMPARE(pChart->windowSeconds(), 10.0);
    QVERIFY(tap.isEnabled());

    // One channel of 8-bit codes, 1 MS/s: 200 ms per block.
    WAVE_DATA block;
    block.iSampleRate = 1000000;
    block.iChannelsPerDevice = 1;
    block.listChannelType = { 50 };
    CHANNEL_CAL cal;
    cal.a = 128.0;
    cal.c = 0.01;
    cal.e = 1.0;
    block.listChannelCal = { cal };
    std::vector<quint8> bytes(200000);
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = quint8(i % 251);
    block.listDataPtr = { bytes.data() };
    block.listDataLen = { qint64(bytes.size()) };
    // Starts below any serial, so the first block already counts as new.
    qint64 iSerial = -1;
    for (int k = 0; k < 3; ++k) {
        tap.feed(block);
        // Each new block reaches the chart within its refresh interval.
        QTRY_VERIFY(pChart->lastSnapshot().iSerial > iSerial);
        iSerial = pChart->lastSnapshot().iSerial;
    }
    QCOMPARE(pChart->lastSnapshot().iSerial, qint64(3 * 400));
    // A frame count above 0 shows that the chart has actually drawn, not just received data.
    QTRY_VERIFY(pChart->frameCount() > 0);

    // The window choices, and Off stops the feed.
    QComboBox *pWindow = dlg.findChild<QComboBox *>(QStringLiteral("cbLiveWindow"));
    QVERIFY(pWindow);
    // In the window box, index 0 is Off, 1 is 1 s and 3 is 60 s.
    pWindow->setCurrentIndex(1);
    QCOMPARE(pChart->windowSeconds(), 1.0);
    const int iOnHeight = dlg.height();
    pWindow->setCurrentIndex(0);
    QVERIFY(!tap.isEnabled());
    QVERIFY(!pChart->isVisible());
    // Off leaves the card's header, not an empty card: the window gets shorter.
    QTRY_VERIFY(dlg.height() <= iOnHeight - pChart->minimumHeight());
    const int iOffHeight = dlg.height();
    pWindow->setCurrentIndex(3);
    QVERIFY(tap.isEnabled());
    QVERIFY(pChart->isVisible());
    QCOMPARE(pChart->windowSeconds(), 60.0);
    QTRY_VERIFY(dlg.height() >= iOffHeight + pChart->minimumHeight());

    // The next run's window opens with the last choice, Off included.
    for (int iChoice : { 0, 1 }) {
        pWindow->setCurrentIndex(iChoice);
        LiveTap nextTap;
        LoggingWaitDlg next(pStatus.get());
        next.setLiveTap(&nextTap, { QStringLiteral("Pressure") });
        next.show();
        QVERIFY(QTest::qWaitForWindowExposed(&next));
        QCOMPARE(next.findChild<QComboBox *>(QStringLiteral("cbLiveWindow"))->currentIndex(), iChoice);
        QCOMPARE(nextTap.isEnabled(), iChoice != 0);
        QCOMPARE(next.liveChart()->isVisible(), iChoice != 0);
        // Closes this dialog before the next pass builds another one on the same status.
        next.on_close(false);
    }
    dlg.on_close(false);
}

// The run ends by itself (a stop condition) while the Cancel question is
// open: the question closes unanswered, nothing is cancelled and the log is kept.
void tst_gui_loggingwaitdlg::runEndsWhileCancelQuestionOpen()
{
    // A time limit is set so that the run can plausibly end on its own; on_close(false) stands in
    // for that end.
    auto status = newStatus(1000, 0);
    LoggingWaitDlg dlg(status.get());
    QSignalSpy spyCancel(&dlg, &LoggingWaitDlg::sig_btnCancel_clicked);
    // QPointer turns null once the question is deleted, which is how the final check sees it as
    // gone.
    QPointer<QWidget> pQuestion;
    QTimer watch;
    watch.setInterval(5);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        auto *pBox = qobject_cast<ZtMessageBox *>(QApplication::activeModalWidget());
        if (!pBox)
            return;
        watch.stop();
        pQuestion = pBox;
        // Called from within the question's modal loop, exactly as when a run ends while the user
        // is still deciding.
        dlg.on_close(false);
        // A question still up now would be answered Yes by the user.
        QTimer::singleShot(0, &dlg, [&] {
            if (pQuestion && pQuestion->isVisible())
                pQuestion->findChild<QPushButton *>("btnAccept")->click();
        });
    });
    QTimer::singleShot(0, &dlg, [&] {
        watch.start();
        dlg.findChild<QPushButton *>("btnCancel")->click();
    });
    // A run that ends by itself gives Accepted even though Cancel had been clicked.
    QCOMPARE(dlg.exec(), int(QDialog::Accepted));
    QVERIFY(pQuestion.isNull()); // closed and gone
    QCOMPARE(spyCancel.count(), 0);
}

// Creates the QApplication these widget tests need and runs every private slot as a test.
QTEST_MAIN(tst_gui_loggingwaitdlg)
#include "tst_gui_loggingwaitdlg.moc"
