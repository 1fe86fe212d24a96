// The Files tab in the real main window: the list, the buttons, and Save As,
// Export and Delete with their dialogs and failures.
#include "../../core/logfile/SimLogFile.h"
#include "AppTestSupport.h"

#include "core/export/WaveformFile.h"
#include "core/instrument/VexHwSim.h"
#include "core/logfile/LogFormat.h"
#include "core/logfile/VexFileHandler.h"
#include "gui/files/FileSaveAsDlg.h"
#include "gui/files/FileTableModel.h"
#include "gui/files/FileTableView.h"
#include "gui/files/ZtSaveLoadWaitDlg.h"
#include "gui/logging/LoggingWaitDlg.h"
#include "gui/mainwindow/VexLogger.h"
#include "gui/mainwindow/myStyle.h"

#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRegularExpression>
#include <QTabWidget>
#include <QToolButton>
#include <QtTest>

#include <unistd.h>

#include <memory>

namespace {

// Menu action codes, matched against each QAction's data by trigger, which also picks the button
// by comparing with ACTION_EXPORT_TXT: export codes must stay at or above it and the save code
// below it.
enum : int
{
    ACTION_SAVE_VWF = 4113,
    ACTION_EXPORT_TXT = 8209,
    ACTION_EXPORT_CSV = 8210,
};

// A missing widget ends the whole run through qFatal with the name it looked for, instead of
// handing a null pointer to the test.
template <class T> T *child(QWidget *pParent, const char *pszName)
{
    T *p = pParent->findChild<T *>(QLatin1String(pszName));
    if (!p)
        qFatal("no child %s", pszName);
    return p;
}

// True only when the file opens and every byte is written; WriteOnly truncates an existing file,
// and empty content gives write() == 0 == size(), so an empty file counts as success.
bool writeFile(const QString &strPath, const QByteArray &baContent)
{
    QFile f(strPath);
    return f.open(QIODevice::WriteOnly) && f.write(baContent) == baContent.size();
}

} // namespace

// Each test function gets a fresh TestEnvironment and working directory from init and loses them
// in cleanup; tests that need the main window call startWindow after writing any files it should
// list.
class TestFilesTab : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void listsOnlyLogFilesNewestFirst();
    void buttonsFollowSelection();
    void notALogGivesLoadError_data();
    void notALogGivesLoadError();
    void proposesOutputBesideLog_data();
    void proposesOutputBesideLog();
    void wholeRecordingNamedAfterRun();
    void namesFitAtDefaultSize();
    void unrecordedChannelMarkedAtOnce();
    void cancelStopsExportAndRemovesOutput();
    void failedConversionIsReported_data();
    void failedConversionIsReported();
    void deleteAsksFirst_data();
    void deleteAsksFirst();
    void columnsShowWhatEachLogHolds_data();
    void columnsShowWhatEachLogHolds();
    void stackedRunStaysTogether_data();
    void stackedRunStaysTogether();
    void sizesFollowGrowth();
    void ctrlEOpensExportMenu();

private:
    // Builds a path inside the per-test working directory; it does not check that the file exists.
    QString work(const QString &strName) const { return QDir(pWork->path()).filePath(strName); }
    void startWindow();
    QStringList listedNames() const;
    void clickRow(const QString &strName);
    void clickBelowRows();
    void waitForListed(const QString &strName);
    void trigger(int iActionCode);
    bool buttonsEnabled() const;
    bool oneButtonEnabled() const;
    QString cell(const QString &strName, int iColumn) const;
    CONFIG_LOG logConfig(int iBits, const QList<int> &lstOn, qint64 llRate) const;

    // Created in init before pWork, whose directory lies under this environment's home.
    std::unique_ptr<TestEnvironment> pEnv;
    std::unique_ptr<QTemporaryDir> pWork;
    std::unique_ptr<VexLogger> pWindow;
    // Non-owning pointer to the window's file view, set by startWindow and cleared in cleanup
    // before the window is destroyed.
    FileTableView *pView = nullptr;
};

void TestFilesTab::initTestCase()
{
    // Set once for the whole run; QApplication takes ownership of the style object.
    QApplication::setStyle(new myStyle);
}

void TestFilesTab::init()
{
    pEnv.reset(new TestEnvironment);
    // The XXXXXX part is replaced by QTemporaryDir, giving each test function a new directory
    // under the fresh home.
    pWork.reset(new QTemporaryDir(QDir(pEnv->home()).filePath(QStringLiteral("work-XXXXXX"))));
    QVERIFY(pWork->isValid());
}

void TestFilesTab::cleanup()
{
    // Order matters: the view pointer and the window go first, so nothing still shows or watches
    // the working directory when it and the environment are removed.
    pView = nullptr;
    pWindow.reset();
    pWork.reset();
    pEnv.reset();
}

// The window in demo mode listing the working directory, on the Files tab.
void TestFilesTab::startWindow()
{
    // Kept alive while the window is built, so any modal notice raised during start-up is handled
    // instead of blocking the test.
    ModalDriver notices;
    pWindow.reset(new VexLogger(nullptr));
    QVERIFY(pWindow->isStarted());
    pWindow->resize(1000, 700);
    pWindow->show();
    QVERIFY(QTest::qWaitForWindowExposed(pWindow.get()));
    // The working directory is set before switching to the Files tab, so the list the tab shows is
    // the one for pWork.
    child<QLineEdit>(pWindow.get(), "leWorkingDir")->setText(pWork->path());
    child<QTabWidget>(pWindow.get(), "tabWidget")->setCurrentIndex(TAB_FILES);
    // Takes the first FileTableView found under the window; the tests assume there is only one.
    pView = pWindow->findChild<FileTableView *>();
    QVERIFY(pView);
}

QStringList TestFilesTab::listedNames() const
{
    QStringList sl;
    const QAbstractItemModel *pModel = pView->model();
    // Walks the model rows under the view's root, column 0 only, so names come in the model's
    // current order and rows hidden inside a collapsed run are still included.
    for (int r = 0; r < pModel->rowCount(pView->rootIndex()); ++r)
        sl << pModel->index(r, 0, pView->rootIndex()).data().toString();
    return sl;
}

void TestFilesTab::waitForListed(const QString &strName)
{
    // Retries for up to 10000 ms, since the list may fill after startWindow returns.
    QTRY_VERIFY2_WITH_TIMEOUT(listedNames().contains(strName), qPrintable(strName), 10000);
}

void TestFilesTab::clickRow(const QString &strName)
{
    // Uses the first row with that name; scrollTo brings it into the viewport so visualRect gives
    // a point that the click can reach.
    const int iRow = listedNames().indexOf(strName);
    QVERIFY2(iRow >= 0, qPrintable(strName));
    const QModelIndex idx = pView->model()->index(iRow, 0, pView->rootIndex());
    pView->scrollTo(idx);
    QTest::mouseClick(pView->viewport(), Qt::LeftButton, Qt::NoModifier, pView->visualRect(idx).center());
}

void TestFilesTab::clickBelowRows()
{
    // Two pixels above the viewport's bottom edge; the check below fails if the list is long
    // enough to cover that point, instead of clicking a row by accident.
    const QPoint pt(pView->viewport()->width() / 2, pView->viewport()->height() - 2);
    QVERIFY(!pView->indexAt(pt).isValid());
    QTest::mouseClick(pView->viewport(), Qt::LeftButton, Qt::NoModifier, pt);
}

// As a choice from the button's menu.
void TestFilesTab::trigger(int iActionCode)
{
    // For example ACTION_EXPORT_CSV is above ACTION_EXPORT_TXT and goes to btnExport, while
    // ACTION_SAVE_VWF is below it and goes to btnSaveAs.
    const char *pszButton = iActionCode >= ACTION_EXPORT_TXT ? "btnExport" : "btnSaveAs";
    QToolButton *pButton = child<QToolButton>(pWindow.get(), pszButton);
    // The button is enabled only with a row selected; the action is triggered directly, without
    // opening the menu.
    QVERIFY(pButton->isEnabled() && pButton->menu());
    for (QAction *pAction : pButton->menu()->actions()) {
        if (pAction->data().toInt() == iActionCode) {
            pAction->trigger();
            return;
        }
    }
    QFAIL("no such menu entry");
}

bool TestFilesTab::buttonsEnabled() const
{
    // All three file buttons enabled, as with a file selected.
    return child<QToolButton>(pWindow.get(), "btnSaveAs")->isEnabled()
        && child<QToolButton>(pWindow.get(), "btnExport")->isEnabled()
        && child<QPushButton>(pWindow.get(), "btnDelete")->isEnabled();
}

bool TestFilesTab::oneButtonEnabled() const
{
    // Any one of them enabled; its negation means every button is disabled.
    return child<QToolButton>(pWindow.get(), "btnSaveAs")->isEnabled()
        || child<QToolButton>(pWindow.get(), "btnExport")->isEnabled()
        || child<QPushButton>(pWindow.get(), "btnDelete")->isEnabled();
}

QString TestFilesTab::cell(const QString &strName, int iColumn) const
{
    const int iRow = listedNames().indexOf(strName);
    // Looks up the row among top-level rows; a missing name gives a readable placeholder, so a
    // QCOMPARE shows it instead of an empty invalid-index value.
    return iRow < 0 ? QStringLiteral("(not listed)") : pView->model()->index(iRow, iColumn).data().toString();
}

// The window's settings with these bits, channels and rate.
CONFIG_LOG TestFilesTab::logConfig(int iBits, const QList<int> &lstOn, qint64 llRate) const
{
    // Starts from a copy of the window's current settings, so only bits, rate and channel flags
    // differ from what the window uses.
    CONFIG_LOG config = *pWindow->config();
    config.iAdcBits = iBits;
    config.llSampleRate = llRate;
    // Clears the off flag on every channel, then sets it again on those not listed; indices are
    // zero-based, so { 0, 2 } leaves the first and third channels on, shown later as "CH 1, 3".
    for (int i = 0; i < config.iChannelNum; ++i) {
        config.ullChFlags[i] &= ~CH_FLAG_OFF;
        if (!lstOn.contains(i))
            config.ullChFlags[i] |= CH_FLAG_OFF;
    }
    return config;
}

void TestFilesTab::listsOnlyLogFilesNewestFirst()
{
    const QStringList slLogs = { "run_2026-03-02T080000_1.LOG", "run_2026-03-02T080000_0.LOG",
        "run_2026-03-01T235959_0.LOG", "bench_2026-03-03T000000_0.LOG" };
    for (const QString &strName : slLogs)
        QVERIFY(writeFile(work(strName), "x"));
    // Files with other extensions, including a .tmp with a later timestamp, must stay out of the
    // list.
    for (const char *pszOther : { "run_2026-03-02T080000_0.csv", "run_2026-03-02T080000_0.VWF",
             "run_2026-03-04T080000_0.tmp", "notes.txt" })
        QVERIFY(writeFile(work(pszOther), "x"));
    // A directory whose name ends in .LOG and a log nested inside it must not appear: only files
    // at the top of the working directory are listed.
    QVERIFY(QDir(pWork->path()).mkpath("folder.LOG/inner"));
    QVERIFY(writeFile(work("folder.LOG/inner/deep.LOG"), "x"));

    startWindow();
    // Descending by name, not by timestamp: "run" sorts above "bench" although bench's date is
    // later, and within one timestamp _1 comes before _0.
    const QStringList slDescending = { "run_2026-03-02T080000_1.LOG", "run_2026-03-02T080000_0.LOG",
        "run_2026-03-01T235959_0.LOG", "bench_2026-03-03T000000_0.LOG" };
    QTRY_COMPARE_WITH_TIMEOUT(listedNames(), slDescending, 10000);

    // A log that appears later takes its place by name.
    QVERIFY(writeFile(work("run_2026-03-01T235959_1.LOG"), "x"));
    // The new _1 segment sorts between the 080000 pair and the 235959 _0 segment by name.
    QTRY_COMPARE_WITH_TIMEOUT(listedNames(),
        QStringList({ "run_2026-03-02T080000_1.LOG", "run_2026-03-02T080000_0.LOG",
            "run_2026-03-01T235959_1.LOG", "run_2026-03-01T235959_0.LOG", "bench_2026-03-03T000000_0.LOG" }),
        10000);

    // Another working directory lists that directory instead.
    QTemporaryDir other(QDir(pEnv->home()).filePath(QStringLiteral("other-XXXXXX")));
    QVERIFY(writeFile(QDir(other.path()).filePath("only.LOG"), "x"));
    // The directory is changed while another tab is showing; coming back to Files must show only
    // the new directory's content.
    child<QTabWidget>(pWindow.get(), "tabWidget")->setCurrentIndex(TAB_SETTINGS);
    child<QLineEdit>(pWindow.get(), "leWorkingDir")->setText(other.path());
    child<QTabWidget>(pWindow.get(), "tabWidget")->setCurrentIndex(TAB_FILES);
    QTRY_COMPARE_WITH_TIMEOUT(listedNames(), QStringList { "only.LOG" }, 10000);
}

void TestFilesTab::buttonsFollowSelection()
{
    QVERIFY(writeFile(work("a.LOG"), "x"));
    QVERIFY(writeFile(work("b.LOG"), "x"));
    startWindow();
    waitForListed("a.LOG");
    waitForListed("b.LOG");
    // Before any click nothing is selected and every file button is disabled.
    QVERIFY(!oneButtonEnabled());

    clickRow("a.LOG");
    QVERIFY(buttonsEnabled());
    // Compared as QFileInfo rather than strings, so the same file reached by a differently written
    // path still matches.
    QCOMPARE(QFileInfo(pView->currentSelectedFile()), QFileInfo(work("a.LOG")));
    clickRow("b.LOG");
    QVERIFY(buttonsEnabled());
    QCOMPARE(QFileInfo(pView->currentSelectedFile()), QFileInfo(work("b.LOG")));

    // A click on empty space leaves no file selected.
    clickBelowRows();
    QVERIFY(!pView->currentIndex().isValid());
    QVERIFY(!oneButtonEnabled());

    // Visiting another tab drops the selection.
    clickRow("a.LOG");
    QVERIFY(buttonsEnabled());
    auto *pTabs = child<QTabWidget>(pWindow.get(), "tabWidget");
    // Leaving and returning from each other tab must clear the selection; the row is clicked again
    // each time so the next tab is tested with a selection.
    for (int iTab : { int(TAB_CAPTURE), int(TAB_SETTINGS), int(TAB_ABOUT) }) {
        pTabs->setCurrentIndex(iTab);
        pTabs->setCurrentIndex(TAB_FILES);
        QVERIFY2(!pView->currentIndex().isValid(), qPrintable(QString::number(iTab)));
        QVERIFY(pView->selectionModel()->selectedRows().isEmpty());
        QVERIFY(!oneButtonEnabled());
        clickRow("a.LOG");
        QVERIFY(buttonsEnabled());
    }
}

void TestFilesTab::notALogGivesLoadError_data()
{
    QTest::addColumn<QString>("strKind");
    QTest::addColumn<int>("iAction");
    QTest::addColumn<int>("iCode");
    // Each row names the content placed under a .LOG name, the action tried and the code expected
    // both in the "Error Code:" line and at the end of the second line.
    QTest::newRow("waveform file, Save As") << "waveform" << int(ACTION_SAVE_VWF) << 1;
    QTest::newRow("waveform file, Export csv") << "waveform" << int(ACTION_EXPORT_CSV) << 1;
    QTest::newRow("empty file, Save As") << "empty" << int(ACTION_SAVE_VWF) << 6;
    QTest::newRow("text file, Export csv") << "text" << int(ACTION_EXPORT_CSV) << 1;
}

void TestFilesTab::notALogGivesLoadError()
{
    QFETCH(QString, strKind);
    QFETCH(int, iAction);
    QFETCH(int, iCode);
    startWindow();
    const QString strPath = work("suspect.LOG");
    if (strKind == "waveform") {
        // A waveform file written from a real log, then given the log extension.
        QVERIFY(writeSimLog(work("source.LOG"), *pWindow->config(), 1000));
        HEADER_LOG header;
        CONFIG_LOG config;
        WAVE_DATA wave;
        // loadLogFile returns 0 when the log loads.
        QCOMPARE(VexFileHandler().loadLogFile(work("source.LOG"), header, config, wave), 0);
        const bool fSaved
            = VexFileHandler().saveWaveformFile(strPath, HEADER_VWF(header), CONFIG_VWF(config), wave);
        // Buffers are released before QVERIFY, which returns from the test on failure and would
        // otherwise skip the release.
        wave.releaseBuffers();
        QVERIFY(fSaved);
    } else if (strKind == "text") {
        QVERIFY(writeFile(strPath, "time,CH1\n0,1.5\n1,1.6\n"));
    } else {
        QVERIFY(writeFile(strPath, QByteArray()));
    }
    waitForListed("suspect.LOG");
    clickRow("suspect.LOG");

    // Created after the row is selected, so it sees only the dialogs raised by the action.
    ModalDriver driver;
    trigger(iAction);
    QCOMPARE(driver.titles(), QStringList { "Load File Error" });
    // The code, then the file and the reason in words.
    const QStringList slLines = driver.lstSeen.first().strText.split(QLatin1Char('\n'));
    QCOMPARE(slLines.size(), 2);
    QCOMPARE(slLines[0], QStringLiteral("Error Code: %1").arg(iCode));
    QVERIFY2(slLines[1].startsWith(QDir::toNativeSeparators(strPath) + ": ")
            && slLines[1].endsWith(QStringLiteral("(code %1)").arg(iCode)),
        qPrintable(slLines[1]));
    // Nothing was written beside it.
    QCOMPARE(QDir(pWork->path()).entryList({ "suspect.*" }, QDir::Files), QStringList { "suspect.LOG" });
}

void TestFilesTab::proposesOutputBesideLog_data()
{
    QTest::addColumn<int>("iAction");
    QTest::addColumn<QString>("strTitle");
    QTest::addColumn<QString>("strExtension");
    QTest::addColumn<bool>("fOptions");
    // Each row gives the action, the expected dialog title, the extension the proposed name must
    // carry and whether the option frame is shown.
    QTest::newRow("Export text") << int(ACTION_EXPORT_TXT) << "Export"
                                 << ".txt" << true;
    QTest::newRow("Export csv") << int(ACTION_EXPORT_CSV) << "Export"
                                << ".csv" << true;
    QTest::newRow("Save As") << int(ACTION_SAVE_VWF) << "Save As"
                             << ".VWF" << false;
}

void TestFilesTab::proposesOutputBesideLog()
{
    QFETCH(int, iAction);
    QFETCH(QString, strTitle);
    QFETCH(QString, strExtension);
    QFETCH(bool, fOptions);
    startWindow();
    QVERIFY(writeSimLog(work("run_2026-03-02T080000_0.LOG"), *pWindow->config(), 1000));
    waitForListed("run_2026-03-02T080000_0.LOG");
    clickRow("run_2026-03-02T080000_0.LOG");

    QString strProposed;
    // Starts as the opposite of the expectation, so if the dialog never appears the comparison
    // below fails; with fOptions true it starts false.
    bool fOptionsShown = !fOptions;
    // The save dialog is read and cancelled; any other modal is closed so the test cannot block on
    // it.
    ModalDriver driver([&](QWidget *pModal) {
        if (auto *pDlg = qobject_cast<FileSaveAsDlg *>(pModal)) {
            strProposed = child<QComboBox>(pDlg, "cbOutputFilename")->currentText();
            fOptionsShown = child<QWidget>(pDlg, "fmFileSaveAsOption")->isVisible();
            child<QPushButton>(pDlg, "btnCancel")->click();
        } else {
            pModal->close();
        }
    });
    trigger(iAction);
    QCOMPARE(driver.titles(), QStringList { strTitle });
    // The proposal is the log's own path with .LOG replaced by the extension, in native
    // separators.
    QCOMPARE(strProposed, QDir::toNativeSeparators(work("run_2026-03-02T080000_0" + strExtension)));
    QCOMPARE(fOptionsShown, fOptions);
    // Cancelled: nothing written.
    QCOMPARE(QDir(pWork->path()).entryList(QDir::Files), QStringList { "run_2026-03-02T080000_0.LOG" });
}

// A whole recording's export is named after the run, not after its first
// segment; a name the user typed stays when the scope changes.
void TestFilesTab::wholeRecordingNamedAfterRun()
{
    startWindow();
    CONFIG_LOG config = *pWindow->config();
    config.llSampleRate = 1000; // a segment of 1000 samples lasts the second between the names
    // Two segments of one run, the second named one second later, so the list joins them into one
    // row labelled with the run's timestamp.
    QVERIFY(writeSimLog(work("run_2026-03-02T080000_0.LOG"), config, 1000));
    QVERIFY(writeSimLog(work("run_2026-03-02T080001_1.LOG"), config, 1000));
    // The two segments are one row of the list, which exports the whole run unless told otherwise.
    waitForListed("run_2026-03-02T080000 (2 segments)");
    clickRow("run_2026-03-02T080000 (2 segments)");

    QStringList slProposed;
    ModalDriver driver([&](QWidget *pModal) {
        auto *pDlg = qobject_cast<FileSaveAsDlg *>(pModal);
        if (!pDlg) {
            pModal->close();
            return;
        }
        auto *pOutput = child<QComboBox>(pDlg, "cbOutputFilename");
        auto *pScope = child<QComboBox>(pDlg, "cbScope");
        // The order of reads checks that the default scope and the recording scope propose the run
        // name without a segment number, the single-file scope adds _0, and a typed name survives
        // a later scope change.
        slProposed << pOutput->currentText();
        pScope->setCurrentIndex(pScope->findData(FILE_EXPORT_CHOICE::SCOPE_RECORDING));
        slProposed << pOutput->currentText();
        pScope->setCurrentIndex(pScope->findData(FILE_EXPORT_CHOICE::SCOPE_FILE));
        slProposed << pOutput->currentText();
        pOutput->setCurrentText(work("mine.csv"));
        pScope->setCurrentIndex(pScope->findData(FILE_EXPORT_CHOICE::SCOPE_RECORDING));
        slProposed << pOutput->currentText();
        child<QPushButton>(pDlg, "btnCancel")->click();
    });
    trigger(ACTION_EXPORT_CSV);
    // The last entry is compared without native separators because it is exactly the text the test
    // typed.
    QCOMPARE(slProposed,
        QStringList({ QDir::toNativeSeparators(work("run_2026-03-02T080000.csv")),
            QDir::toNativeSeparators(work("run_2026-03-02T080000.csv")),
            QDir::toNativeSeparators(work("run_2026-03-02T080000_0.csv")), work("mine.csv") }));
}

// At the window's first size, names of one prefix stay distinct (whole, or
// elided in the middle with the whole name in the tip) and the last column
// can be scrolled to.
void TestFilesTab::namesFitAtDefaultSize()
{
    startWindow();
    // The window is resized after it is shown, before the logs are written, so the column layout
    // is worked out at this size.
    pWindow->resize(774, 695);
    const QStringList slNames { "triangle_2026-12-16T134500_0.LOG", "triangle_2026-12-16T134731_0.LOG",
        "triangle_2026-12-16T140102_0.LOG" };
    for (const QString &strName : slNames)
        QVERIFY(writeSimLog(work(strName), *pWindow->config(), 1000));
    waitForListed(slNames.last());
    // Uses the first row's displayed text and the view's font; the check is retried because column
    // widths may be set after the row appears.
    const QModelIndex idx = pView->model()->index(0, FileTableModel::COL_NAME);
    const int iText = pView->fontMetrics().horizontalAdvance(idx.data().toString());
    QTRY_VERIFY2(pView->columnWidth(FileTableModel::COL_NAME) > iText,
        qPrintable(QString("%1 <= %2").arg(pView->columnWidth(FileTableModel::COL_NAME)).arg(iText)));
    // The tooltip must end with the full displayed text, whether or not that text is elided in the
    // cell.
    QVERIFY(idx.data(Qt::ToolTipRole).toString().endsWith(idx.data().toString()));
    pView->scrollTo(pView->model()->index(0, FileTableModel::COL_INSTRUMENT));
    // After scrolling to the instrument column, the centre of its first cell must lie inside the
    // viewport.
    const QRect rcLast = pView->visualRect(pView->model()->index(0, FileTableModel::COL_INSTRUMENT));
    QVERIFY(pView->viewport()->rect().contains(rcLast.center()));
}

// A channel the log did not record is marked while it is typed, and Save
// keeps the dialog open with every field as entered.
void TestFilesTab::unrecordedChannelMarkedAtOnce()
{
    startWindow();
    // Only channels 0 and 2 are recorded, shown to the user as 1 and 3, so typing "1,2" names
    // channel 2, which is not in the log, and "1,3" later names only recorded channels.
    QVERIFY(writeSimLog(work("two.LOG"), logConfig(8, { 0, 2 }, 1000), 1000));
    waitForListed("two.LOG");
    clickRow("two.LOG");
    QStringList slBoxes;
    QString strMarked, strAfterFix;
    bool fOpenAfterSave = false;
    ModalDriver driver([&](QWidget *pModal) {
        auto *pDlg = qobject_cast<FileSaveAsDlg *>(pModal);
        if (!pDlg) {
            slBoxes << pModal->findChild<QLabel *>("lbMsg")->text();
            pModal->close();
            return;
        }
        QLineEdit *pChannels = child<QLineEdit>(pDlg, "leChannels");
        // Typed key by key so the field is checked while typing; the tooltip is read at once,
        // before any Save.
        QTest::keyClicks(pChannels, "1,2");
        strMarked = pChannels->toolTip();
        // Deferred to run inside the dialog's own event loop; the Save click then raises a notice
        // that the branch above records and closes, after which the dialog must still be open with
        // the text untouched.
        QTimer::singleShot(0, pDlg, [&, pDlg, pChannels] {
            child<QPushButton>(pDlg, "btnSave")->click();
            fOpenAfterSave = pDlg->isVisible() && pChannels->text() == "1,2";
            pChannels->setText("1,3");
            // An empty tooltip after "1,3" shows the mark clears once every named channel was
            // recorded.
            strAfterFix = pChannels->toolTip();
            child<QPushButton>(pDlg, "btnCancel")->click();
        });
    });
    trigger(ACTION_EXPORT_CSV);
    QCOMPARE(strMarked, QStringLiteral("Channels: channel 2 was not recorded"));
    // The notice text ends with a period, unlike the tooltip.
    QCOMPARE(slBoxes, QStringList { "Channels: channel 2 was not recorded." });
    QVERIFY(fOpenAfterSave);
    QCOMPARE(strAfterFix, QString());
}

void TestFilesTab::cancelStopsExportAndRemovesOutput()
{
    startWindow();
    // Millions of rows: the export is still running when Cancel is pressed.
    const qint64 llSamples = 4000000;
    QVERIFY(writeSimLog(work("big.LOG"), *pWindow->config(), llSamples));
    waitForListed("big.LOG");
    clickRow("big.LOG");

    // -1 means the poll never saw data in the temporary file.
    qint64 llRowsAtEnd = -1;
    QString strOutput;
    ModalDriver driver([&](QWidget *pModal) {
        if (auto *pDlg = qobject_cast<FileSaveAsDlg *>(pModal)) {
            strOutput = child<QComboBox>(pDlg, "cbOutputFilename")->currentText();
            child<QPushButton>(pDlg, "btnSave")->click();
        } else if (auto *pWait = qobject_cast<ZtSaveLoadWaitDlg *>(pModal)) {
            // The export writes under a temporary name beside the output.
            const QFileInfo out(strOutput);
            // Looks for a hidden file named "." plus the output name plus ".*.part" in the
            // output's folder; if none exists yet it returns an empty string, whose QFile has size
            // 0, so the poll keeps waiting.
            auto tempFile = [out] {
                const QStringList sl
                    = out.dir().entryList({ QLatin1Char('.') + out.fileName() + QStringLiteral(".*.part") },
                        QDir::Files | QDir::Hidden);
                return sl.isEmpty() ? QString() : out.dir().filePath(sl.first());
            };
            // Cancel once rows have reached the file, so that the stop is mid-way;
            // count the rows written by then.
            auto *pPoll = new QTimer(pWait);
            connect(pPoll, &QTimer::timeout, [&, pWait, pPoll, tempFile] {
                QFile f(tempFile());
                if (f.size() == 0)
                    return;
                // Counts newline characters in the temporary file at the moment of cancelling, or
                // -1 if it cannot be opened.
                llRowsAtEnd = f.open(QIODevice::ReadOnly) ? f.readAll().count('\n') : -1;
                pPoll->stop();
                QPushButton *pCancel = child<QPushButton>(pWait, "bnCancel");
                QVERIFY(pCancel->isVisible());
                // Clicked twice; the dialog must stay visible after both, since the click only
                // asks the running task to stop.
                pCancel->click();
                pCancel->click();
                QVERIFY(pWait->isVisible()); // Cancel only asks the task to stop
            });
            pPoll->start(5);
        } else {
            pModal->close();
        }
    });
    trigger(ACTION_EXPORT_CSV);
    // Exactly the save dialog and the progress dialog appear; no error notice follows a cancel.
    QCOMPARE(driver.titles(), QStringList({ "Export", "Processing..." }));
    // Strictly between zero and the 4000000 samples, so the export was stopped part way.
    QVERIFY2(llRowsAtEnd > 0 && llRowsAtEnd < llSamples, qPrintable(QString::number(llRowsAtEnd)));
    QVERIFY(!QFileInfo::exists(strOutput));
    // QDir::Hidden is included so a leftover .part file would also be caught.
    QCOMPARE(QDir(pWork->path()).entryList(QDir::Files | QDir::Hidden), QStringList { "big.LOG" });
}

void TestFilesTab::failedConversionIsReported_data()
{
    QTest::addColumn<int>("iAction");
    QTest::addColumn<QString>("strTitle");
    QTest::addColumn<QString>("strTarget");
    // Each row gives the action, the expected error title and the target typed into the dialog: a
    // path in a folder that does not exist, the log itself, or a hard link to it.
    QTest::newRow("Export csv, no such folder") << int(ACTION_EXPORT_CSV) << "Export Error"
                                                << "missing/out.csv";
    QTest::newRow("Export text, no such folder") << int(ACTION_EXPORT_TXT) << "Export Error"
                                                 << "missing/out.txt";
    QTest::newRow("Save As, no such folder") << int(ACTION_SAVE_VWF) << "Save As Error"
                                             << "missing/out.VWF";
    QTest::newRow("Export over the log itself") << int(ACTION_EXPORT_CSV) << "Export Error"
                                                << "a.LOG";
    QTest::newRow("Save As over the log itself") << int(ACTION_SAVE_VWF) << "Save As Error"
                                                 << "a.LOG";
    // A hard link is the log under another name.
    QTest::newRow("Export over a link to the log") << int(ACTION_EXPORT_CSV) << "Export Error"
                                                   << "link.csv";
}

void TestFilesTab::failedConversionIsReported()
{
    QFETCH(int, iAction);
    QFETCH(QString, strTitle);
    QFETCH(QString, strTarget);
    startWindow();
    QVERIFY(writeSimLog(work("a.LOG"), *pWindow->config(), 1000));
    QFile log(work("a.LOG"));
    QVERIFY(log.open(QIODevice::ReadOnly));
    const QByteArray baLog = log.readAll();
    log.close();
    // POSIX link() returns 0 on success; the link is created before the window lists the folder.
    if (strTarget == QLatin1String("link.csv"))
        QVERIFY(::link(QFile::encodeName(work("a.LOG")).constData(),
                    QFile::encodeName(work(strTarget)).constData())
            == 0);
    waitForListed("a.LOG");
    clickRow("a.LOG");

    const QString strOutput = QDir::toNativeSeparators(work(strTarget));
    ModalDriver driver([&](QWidget *pModal) {
        if (auto *pDlg = qobject_cast<FileSaveAsDlg *>(pModal)) {
            QComboBox *pCombo = child<QComboBox>(pDlg, "cbOutputFilename");
            // Selecting all first makes the typed path replace the proposed name instead of being
            // appended to it.
            pCombo->lineEdit()->selectAll();
            QTest::keyClicks(pCombo->lineEdit(), strOutput);
            child<QPushButton>(pDlg, "btnSave")->click();
        } else if (!qobject_cast<ZtSaveLoadWaitDlg *>(pModal)) {
            child<QPushButton>(pModal, "btnAccept")->click();
        }
    });
    trigger(iAction);
    QCOMPARE(driver.titles().last(), strTitle);
    QVERIFY2(driver.lstSeen.last().strText.contains(strOutput), qPrintable(driver.lstSeen.last().strText));
    // The missing folder must not have been created by the failed attempt.
    QVERIFY(!QFileInfo::exists(work("missing")));
    // The log is untouched.
    QVERIFY(log.open(QIODevice::ReadOnly));
    QVERIFY(log.readAll() == baLog);
}

void TestFilesTab::deleteAsksFirst_data()
{
    QTest::addColumn<QString>("strSelect");
    QTest::addColumn<bool>("fKey");
    QTest::addColumn<bool>("fYes");
    QTest::addColumn<QStringList>("slRemoved");
    const QStringList slStack = { "st_2026-03-02T080000_dev1_0.LOG", "st_2026-03-02T080000_dev2_0.LOG",
        "st_2026-03-02T080000_dev3_0.LOG" };
    const QString strRun = "st_2026-03-02T080000 (3 instruments)";
    // slRemoved lists the files the question names; they are deleted only when fYes is true, so
    // "No" rows still list them.
    QTest::newRow("Yes removes the file") << "doomed.LOG" << false << true << QStringList { "doomed.LOG" };
    QTest::newRow("No keeps it") << "doomed.LOG" << false << false << QStringList { "doomed.LOG" };
    QTest::newRow("Delete key asks the same") << "doomed.LOG" << true << true << QStringList { "doomed.LOG" };
    QTest::newRow("a run's row takes the run") << strRun << false << true << slStack;
    QTest::newRow("a run's row by key") << strRun << true << true << slStack;
    QTest::newRow("a run's row, No keeps all") << strRun << false << false << slStack;
    QTest::newRow("one file of an expanded run")
        << slStack.at(2) << true << true << QStringList { slStack.at(2) };
}

void TestFilesTab::deleteAsksFirst()
{
    QFETCH(QString, strSelect);
    QFETCH(bool, fKey);
    QFETCH(bool, fYes);
    QFETCH(QStringList, slRemoved);
    // Beside the run: another segment of the stack and a lone log, which stay.
    QStringList slAll = { "keep.LOG", "doomed.LOG", "st_2026-03-02T080000_dev1_0.LOG",
        "st_2026-03-02T080000_dev2_0.LOG", "st_2026-03-02T080000_dev3_0.LOG",
        "st_2026-03-02T090000_dev1_1.LOG", "st_2026-03-02T090000_dev2_1.LOG" };
    for (const QString &strName : slAll)
        QVERIFY(writeFile(work(strName), "x"));
    // The events of the log to delete, and of one that stays.
    const QString strEvents = QFileInfo(slRemoved.first()).completeBaseName() + ".events.csv";
    QVERIFY(writeFile(work(strEvents), "time_s,channel,kind,volts,sample\n"));
    QVERIFY(writeFile(work("keep.events.csv"), "time_s,channel,kind,volts,sample\n"));
    startWindow();
    for (const QString &strName : slAll)
        waitForListed(strName);
    // A single stack file is selectable only once its run is expanded, which the Right key does on
    // the run's row.
    if (strSelect.endsWith(".LOG") && strSelect.contains("_dev")) {
        // Shown by the Right key on its run's row.
        clickRow("st_2026-03-02T080000 (3 instruments)");
        QTest::keyClick(pView, Qt::Key_Right);
        QTRY_VERIFY(!pView->isRowHidden(listedNames().indexOf(strSelect)));
    }
    clickRow(strSelect);

    ModalDriver driver(
        [fYes](QWidget *pModal) { child<QPushButton>(pModal, fYes ? "btnAccept" : "btnReject")->click(); });
    if (fKey)
        QTest::keyClick(pView, Qt::Key_Delete);
    else
        child<QPushButton>(pWindow.get(), "btnDelete")->click();
    QCOMPARE(driver.titles(), QStringList { "Delete Log File" });
    const QString strText = driver.lstSeen.first().strText;
    // One file gets an exact question with its native path; several get a count prefix and each
    // path somewhere in the text.
    if (slRemoved.size() == 1) {
        QCOMPARE(strText,
            "Are you sure you want to permanently delete " + QDir::toNativeSeparators(work(slRemoved.first()))
                + "?");
    } else {
        QVERIFY2(strText.startsWith(QStringLiteral("Are you sure you want to permanently delete the %1 files")
                                        .arg(slRemoved.size())),
            qPrintable(strText));
        for (const QString &strName : slRemoved)
            QVERIFY2(strText.contains(QDir::toNativeSeparators(work(strName))), qPrintable(strName));
    }
    // Expected survivors: all files when the answer is No, otherwise all minus slRemoved.
    QStringList slLeft = slAll;
    if (fYes) {
        for (const QString &strName : slRemoved)
            slLeft.removeAll(strName);
    }
    for (const QString &strName : slAll)
        QCOMPARE(QFileInfo::exists(work(strName)), slLeft.contains(strName));
    QCOMPARE(QFileInfo::exists(work(strEvents)), !fYes);
    QVERIFY(QFileInfo::exists(work("keep.events.csv")));
    std::sort(slLeft.begin(), slLeft.end());
    QTRY_COMPARE_WITH_TIMEOUT(
        [this] {
            // Run rows are labelled without .LOG, so the filter keeps only file rows; hidden rows
            // of collapsed runs are still counted by listedNames.
            QStringList sl = listedNames().filter(QRegularExpression("\\.LOG$"));
            std::sort(sl.begin(), sl.end());
            return sl;
        }(),
        slLeft, 10000);
}

void TestFilesTab::columnsShowWhatEachLogHolds_data()
{
    QTest::addColumn<int>("iColumn");
    QTest::addColumn<int>("iOrder");
    QTest::addColumn<QStringList>("slOrder");
    // The unreadable bad.LOG sorts first when ascending and last when descending, as the lowest
    // value of each column.
    QTest::newRow("duration, shortest first") << int(FileTableModel::COL_DURATION) << int(Qt::AscendingOrder)
                                              << QStringList { "bad.LOG", "b.LOG", "c.LOG", "a.LOG" };
    QTest::newRow("rate, highest first") << int(FileTableModel::COL_RATE) << int(Qt::DescendingOrder)
                                         << QStringList { "b.LOG", "a.LOG", "c.LOG", "bad.LOG" };
    QTest::newRow("channels, fewest first") << int(FileTableModel::COL_CHANNELS) << int(Qt::AscendingOrder)
                                            << QStringList { "bad.LOG", "c.LOG", "a.LOG", "b.LOG" };
    QTest::newRow("bits, most first") << int(FileTableModel::COL_BITS) << int(Qt::DescendingOrder)
                                      << QStringList { "b.LOG", "a.LOG", "c.LOG", "bad.LOG" };
    QTest::newRow("instrument") << int(FileTableModel::COL_INSTRUMENT) << int(Qt::AscendingOrder)
                                << QStringList { "bad.LOG", "b.LOG", "c.LOG", "a.LOG" };
    QTest::newRow("size, largest first") << int(FileTableModel::COL_SIZE) << int(Qt::DescendingOrder)
                                         << QStringList { "a.LOG", "b.LOG", "c.LOG", "bad.LOG" };
}

void TestFilesTab::columnsShowWhatEachLogHolds()
{
    QFETCH(int, iColumn);
    QFETCH(int, iOrder);
    QFETCH(QStringList, slOrder);
    startWindow();
    // 90 s of two 12-bit channels, 0.25 s of four 16-bit ones, 20 s of one 8-bit channel.
    QVERIFY(writeSimLog(work("a.LOG"), logConfig(12, { 0, 2 }, 1000), 90000, "CD12345678"));
    QVERIFY(writeSimLog(work("b.LOG"), logConfig(16, { 0, 1, 2, 3 }, 100000), 25000, "AB12345678"));
    QVERIFY(writeSimLog(work("c.LOG"), logConfig(8, { 1 }, 10), 200, "BC12345678"));
    // Sixteen zero bytes: listed, but shown as unreadable with empty data columns and "not a log
    // file" in the tooltip.
    QVERIFY(writeFile(work("bad.LOG"), QByteArray(16, 0)));
    for (const char *pszName : { "a.LOG", "b.LOG", "c.LOG", "bad.LOG" })
        waitForListed(pszName);

    const QList<int> lstColumns = { FileTableModel::COL_DURATION, FileTableModel::COL_RATE,
        FileTableModel::COL_CHANNELS, FileTableModel::COL_BITS, FileTableModel::COL_INSTRUMENT };
    auto row = [&](const QString &strName) {
        QStringList sl;
        for (int c : lstColumns)
            sl << cell(strName, c);
        return sl;
    };
    QCOMPARE(row("a.LOG"), QStringList({ "00:01:30", "1 kS/s", "CH 1, 3", "12 bit", "CD12345678" }));
    QCOMPARE(row("b.LOG"), QStringList({ "0.250 s", "100 kS/s", "CH 1-4", "16 bit", "AB12345678" }));
    QCOMPARE(row("c.LOG"), QStringList({ "20.000 s", "10 S/s", "CH 2", "8 bit", "BC12345678" }));
    QCOMPARE(row("bad.LOG"), QStringList({ "unreadable", "", "", "", "" }));
    const int iBad = listedNames().indexOf("bad.LOG");
    QVERIFY(pView->model()->index(iBad, 0).data(Qt::ToolTipRole).toString().contains("not a log file"));

    // Sorted as a click on the column's header sorts.
    pView->sortByColumn(iColumn, Qt::SortOrder(iOrder));
    QCOMPARE(listedNames(), slOrder);
}

void TestFilesTab::stackedRunStaysTogether_data()
{
    QTest::addColumn<int>("iColumn");
    QTest::addColumn<int>("iOrder");
    QTest::addColumn<QStringList>("slOrder");
    // The run's row, then its files in stack order whatever their own values.
    const QStringList slRun = { "st_2026-03-02T080000 (3 instruments)", "st_2026-03-02T080000_dev1_0.LOG",
        "st_2026-03-02T080000_dev2_0.LOG", "st_2026-03-02T080000_dev3_0.LOG" };
    // In name order the run's row stands where its name sorts, between aa.LOG and zz.LOG, with its
    // files right after it.
    QTest::newRow("names, newest first") << int(FileTableModel::COL_NAME) << int(Qt::DescendingOrder)
                                         << (QStringList { "zz.LOG" } + slRun + QStringList { "aa.LOG" });
    QTest::newRow("names, oldest first") << int(FileTableModel::COL_NAME) << int(Qt::AscendingOrder)
                                         << (QStringList { "aa.LOG" } + slRun + QStringList { "zz.LOG" });
    // By the run's total: larger than zz.LOG, although its first file is smaller.
    QTest::newRow("size, smallest first") << int(FileTableModel::COL_SIZE) << int(Qt::AscendingOrder)
                                          << (QStringList { "aa.LOG", "zz.LOG" } + slRun);
    QTest::newRow("size, largest first") << int(FileTableModel::COL_SIZE) << int(Qt::DescendingOrder)
                                         << (slRun + QStringList { "zz.LOG", "aa.LOG" });
}

void TestFilesTab::stackedRunStaysTogether()
{
    QFETCH(int, iColumn);
    QFETCH(int, iOrder);
    QFETCH(QStringList, slOrder);
    startWindow();
    // Each instrument's file is a log of its own instrument, numbered 1 to 4 within it.
    QVERIFY(writeSimLog(
        work("st_2026-03-02T080000_dev1_0.LOG"), logConfig(8, { 0, 3 }, 1000), 2000, "AA10000001"));
    QVERIFY(writeSimLog(
        work("st_2026-03-02T080000_dev2_0.LOG"), logConfig(8, { 0, 1 }, 1000), 100, "AA10000002"));
    QVERIFY(writeSimLog(
        work("st_2026-03-02T080000_dev3_0.LOG"), logConfig(8, { 0, 1, 2, 3 }, 1000), 90000, "AA10000003"));
    QVERIFY(writeSimLog(work("aa.LOG"), logConfig(8, { 0 }, 1000), 10));
    QVERIFY(writeSimLog(work("zz.LOG"), logConfig(8, { 0 }, 1000), 50000));
    // Waits for the run's label and its files too; file rows of a collapsed run are in the model
    // and so in listedNames.
    for (const QString &strName : slOrder)
        waitForListed(strName);

    pView->sortByColumn(iColumn, Qt::SortOrder(iOrder));
    QCOMPARE(listedNames(), slOrder);

    const QAbstractItemModel *pModel = pView->model();
    // Reads the row kind from column 0 of the top-level row with that name.
    auto kind = [&](const QString &strName) {
        return pModel->index(listedNames().indexOf(strName), 0).data(FileTableModel::ROLE_ROW_KIND).toInt();
    };
    const QString strRun = "st_2026-03-02T080000 (3 instruments)";
    QCOMPARE(kind(strRun), int(FileTableModel::ROW_RUN));
    QCOMPARE(kind("st_2026-03-02T080000_dev1_0.LOG"), int(FileTableModel::ROW_RUN_FILE));
    QCOMPARE(kind("st_2026-03-02T080000_dev3_0.LOG"), int(FileTableModel::ROW_RUN_FILE));
    QCOMPARE(kind("aa.LOG"), int(FileTableModel::ROW_SINGLE));
    // Channel numbers as the Capture tab counts them across the stack; the
    // run's row holds them all, the first instrument's duration, every serial.
    QCOMPARE(cell("st_2026-03-02T080000_dev1_0.LOG", FileTableModel::COL_CHANNELS), QString("CH 1, 4"));
    QCOMPARE(cell("st_2026-03-02T080000_dev2_0.LOG", FileTableModel::COL_CHANNELS), QString("CH 5, 6"));
    QCOMPARE(cell("st_2026-03-02T080000_dev3_0.LOG", FileTableModel::COL_CHANNELS), QString("CH 9-12"));
    QCOMPARE(cell("st_2026-03-02T080000_dev2_0.LOG", FileTableModel::COL_INSTRUMENT), QString("AA10000002"));
    // The run's row merges 1, 4, 5, 6 and 9 to 12 into ranges; its duration is dev1's 2000 samples
    // at 1000 S/s, 2.000 s.
    QCOMPARE(cell(strRun, FileTableModel::COL_CHANNELS), QString("CH 1, 4-6, 9-12"));
    QCOMPARE(cell(strRun, FileTableModel::COL_DURATION), QString("2.000 s"));
    QCOMPARE(cell(strRun, FileTableModel::COL_INSTRUMENT), QString("AA10000001, AA10000002, AA10000003"));

    // The files show while the run is expanded: by a click on its arrow, and hidden again by Left.
    auto hidden
        = [&] { return pView->isRowHidden(listedNames().indexOf("st_2026-03-02T080000_dev2_0.LOG")); };
    QVERIFY(hidden());
    const QRect rcRun = pView->visualRect(pView->model()->index(listedNames().indexOf(strRun), 0));
    // Clicks 8 pixels in from the left edge of the run's row, on its arrow, which must expand it
    // at once.
    QTest::mouseClick(
        pView->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(rcRun.left() + 8, rcRun.center().y()));
    QVERIFY(!hidden());
    QTest::keyClick(pView, Qt::Key_Left);
    QVERIFY(hidden());
}

void TestFilesTab::sizesFollowGrowth()
{
    startWindow();
    const CONFIG_LOG config = logConfig(16, { 0, 1, 2, 3 }, 1000);
    // A segment as the writer leaves it while appending.
    QVERIFY(writeSimLog(work("growing.LOG"), config, 1000, "Demo 1", false));
    waitForListed("growing.LOG");
    const qint64 llFirst = QFileInfo(work("growing.LOG")).size();
    // One convention for sizes: the list says what the logging progress dialog says.
    QCOMPARE(cell("growing.LOG", FileTableModel::COL_SIZE), LoggingWaitDlg::sizeText(double(llFirst)));
    QCOMPARE(cell("growing.LOG", FileTableModel::COL_DURATION), QString("1.000 s"));

    QFile f(work("growing.LOG"));
    QVERIFY(f.open(QIODevice::Append));
    // Appends data for 299000 more samples, 300000 in all, which at 1000 S/s is 300 s, shown as
    // "00:05:00".
    const QByteArray baMore = VexHwSim::expectedBytes(config, 1000, 299000);
    QCOMPARE(f.write(baMore), qint64(baMore.size()));
    f.close();
    const qint64 llNow = QFileInfo(work("growing.LOG")).size();
    // Precondition: the size texts must differ, otherwise the retry below would pass without the
    // list ever refreshing.
    QVERIFY(LoggingWaitDlg::sizeText(double(llNow)) != LoggingWaitDlg::sizeText(double(llFirst)));
    QTRY_COMPARE_WITH_TIMEOUT(
        cell("growing.LOG", FileTableModel::COL_SIZE), LoggingWaitDlg::sizeText(double(llNow)), 10000);
    QCOMPARE(cell("growing.LOG", FileTableModel::COL_DURATION), QString("00:05:00"));
}

void TestFilesTab::ctrlEOpensExportMenu()
{
    QVERIFY(writeFile(work("a.LOG"), "x"));
    startWindow();
    waitForListed("a.LOG");
    QMenu *pExportMenu = child<QToolButton>(pWindow.get(), "btnExport")->menu();
    QWidget *pPopup = nullptr;
    // A timer started before the key press sees any popup that opens, even one run modally inside
    // keyClick, records it and closes it so the call returns; qWait(0) then lets pending events
    // run.
    auto pressAndLook = [&] {
        pPopup = nullptr;
        QTimer look;
        look.setInterval(10);
        connect(&look, &QTimer::timeout, [&] {
            if (QWidget *p = QApplication::activePopupWidget()) {
                pPopup = p;
                p->close();
            }
        });
        look.start();
        QTest::keyClick(pView, Qt::Key_E, Qt::ControlModifier);
        QTest::qWait(0);
    };

    // Nothing selected: nothing to export.
    clickBelowRows();
    pressAndLook();
    QVERIFY(!pPopup);

    clickRow("a.LOG");
    pressAndLook();
    // With a row selected the popup must be the Export button's own menu.
    QCOMPARE(pPopup, static_cast<QWidget *>(pExportMenu));
}

QTEST_MAIN(TestFilesTab)
#include "tst_gui_filestab.moc"
