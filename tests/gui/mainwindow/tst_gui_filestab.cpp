// The Files tab in the real main window: the list, the buttons, and Save As,
// Export and Delete with their dialogs and failures.
#include "AppTestSupport.h"

#include "gui/mainwindow/VexLogger.h"
#include "gui/mainwindow/myStyle.h"
#include "gui/files/FileSaveAsDlg.h"
#include "gui/files/FileTableView.h"
#include "core/export/WaveformFile.h"
#include "gui/files/ZtSaveLoadWaitDlg.h"
#include "core/logfile/LogFormat.h"
#include "core/logfile/VexFileHandler.h"
#include "core/instrument/VexHwSim.h"

#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTabWidget>
#include <QToolButton>
#include <QtTest>

#include <memory>

namespace {

enum : int
{
    ACTION_SAVE_VWF = 4113,
    ACTION_EXPORT_TXT = 8209,
    ACTION_EXPORT_CSV = 8210,
};

template <class T> T *child(QWidget *pParent, const char *pszName)
{
    T *p = pParent->findChild<T *>(QLatin1String(pszName));
    if (!p)
        qFatal("no child %s", pszName);
    return p;
}

// A log as a run with these settings would write it: the simulated signal from
// sample 0 on, in one segment.
bool writeLog(const QString &strPath, const CONFIG_LOG &config, qint64 llSamples)
{
    const QList<int> lstRecorded = VexHwSim::recordedChannels(config);
    const int iType = VexHwSim::typeCode(config.iAdcBits, lstRecorded.size());
    QByteArray baSamples = VexHwSim::expectedBytes(config, 0, llSamples);

    WAVE_DATA w;
    w.iSampleRate = config.llSampleRate;
    w.iAuxRate = config.llSampleRate;
    w.iRecordLength = VexHwSim::samplesPerBlock(config.llSampleRate);
    w.iChannelsPerDevice = config.iChannelNum;
    for (int c = 0; c < config.iChannelNum; ++c) {
        w.listChannelCal.append(VexHwSim::channelCal(config, c));
        w.listChannelType.append(lstRecorded.contains(c) ? iType : 0);
        w.listChannelAux.append(0);
    }
    w.listDataPtr = { reinterpret_cast<quint8 *>(baSamples.data()) };
    w.listDataLen = { baSamples.size() };

    HEADER_LOG header;
    header.iVersion = packVersion(QStringLiteral("1.1.1"));
    header.iDeviceCount = 1;
    header.strSerialList = QStringList { QStringLiteral("Demo 1") };
    header.listDeviceValue = { 0 };

    VexFileHandler handler;
    if (!handler.createLogSegment(strPath, header, config, w))
        return false;
    QFile f(strPath);
    if (!f.open(QIODevice::Append) || f.write(baSamples) != baSamples.size() || !f.flush())
        return false;
    f.close();
    return handler.finalizeLogSegment(strPath, header, config, w);
}

bool writeFile(const QString &strPath, const QByteArray &baContent)
{
    QFile f(strPath);
    return f.open(QIODevice::WriteOnly) && f.write(baContent) == baContent.size();
}

} // namespace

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
    void cancelStopsExportAndRemovesOutput();
    void failedConversionIsReported_data();
    void failedConversionIsReported();
    void deleteAsksFirst_data();
    void deleteAsksFirst();

private:
    QString work(const QString &strName) const { return QDir(pWork->path()).filePath(strName); }
    void startWindow();
    QStringList listedNames() const;
    void clickRow(const QString &strName);
    void clickBelowRows();
    void waitForListed(const QString &strName);
    void trigger(int iActionCode);
    bool buttonsEnabled() const;
    bool oneButtonEnabled() const;

    std::unique_ptr<TestEnvironment> pEnv;
    std::unique_ptr<QTemporaryDir> pWork;
    std::unique_ptr<VexLogger> pWindow;
    FileTableView *pView = nullptr;
};

void TestFilesTab::initTestCase()
{
    QApplication::setStyle(new myStyle);
}

void TestFilesTab::init()
{
    pEnv.reset(new TestEnvironment);
    pWork.reset(new QTemporaryDir(QDir(pEnv->home()).filePath(QStringLiteral("work-XXXXXX"))));
    QVERIFY(pWork->isValid());
}

void TestFilesTab::cleanup()
{
    pView = nullptr;
    pWindow.reset();
    pWork.reset();
    pEnv.reset();
}

// The window in demo mode listing the working directory, on the Files tab.
void TestFilesTab::startWindow()
{
    ModalDriver notices;
    pWindow.reset(new VexLogger(nullptr));
    QVERIFY(pWindow->isStarted());
    pWindow->resize(1000, 700);
    pWindow->show();
    QVERIFY(QTest::qWaitForWindowExposed(pWindow.get()));
    child<QLineEdit>(pWindow.get(), "leWorkingDir")->setText(pWork->path());
    child<QTabWidget>(pWindow.get(), "tabWidget")->setCurrentIndex(TAB_FILES);
    pView = pWindow->findChild<FileTableView *>();
    QVERIFY(pView);
}

QStringList TestFilesTab::listedNames() const
{
    QStringList sl;
    const QAbstractItemModel *pModel = pView->model();
    for (int r = 0; r < pModel->rowCount(pView->rootIndex()); ++r)
        sl << pModel->index(r, 0, pView->rootIndex()).data().toString();
    return sl;
}

void TestFilesTab::waitForListed(const QString &strName)
{
    QTRY_VERIFY2_WITH_TIMEOUT(listedNames().contains(strName), qPrintable(strName), 10000);
}

void TestFilesTab::clickRow(const QString &strName)
{
    const int iRow = listedNames().indexOf(strName);
    QVERIFY2(iRow >= 0, qPrintable(strName));
    const QModelIndex idx = pView->model()->index(iRow, 0, pView->rootIndex());
    pView->scrollTo(idx);
    QTest::mouseClick(pView->viewport(), Qt::LeftButton, Qt::NoModifier, pView->visualRect(idx).center());
}

void TestFilesTab::clickBelowRows()
{
    const QPoint pt(pView->viewport()->width() / 2, pView->viewport()->height() - 2);
    QVERIFY(!pView->indexAt(pt).isValid());
    QTest::mouseClick(pView->viewport(), Qt::LeftButton, Qt::NoModifier, pt);
}

// As a choice from the button's menu.
void TestFilesTab::trigger(int iActionCode)
{
    const char *pszButton = iActionCode >= ACTION_EXPORT_TXT ? "btnExport" : "btnSaveAs";
    QToolButton *pButton = child<QToolButton>(pWindow.get(), pszButton);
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
    return child<QToolButton>(pWindow.get(), "btnSaveAs")->isEnabled()
        && child<QToolButton>(pWindow.get(), "btnExport")->isEnabled()
        && child<QPushButton>(pWindow.get(), "btnDelete")->isEnabled();
}

bool TestFilesTab::oneButtonEnabled() const
{
    return child<QToolButton>(pWindow.get(), "btnSaveAs")->isEnabled()
        || child<QToolButton>(pWindow.get(), "btnExport")->isEnabled()
        || child<QPushButton>(pWindow.get(), "btnDelete")->isEnabled();
}

void TestFilesTab::listsOnlyLogFilesNewestFirst()
{
    const QStringList slLogs = { "run_2026-03-02T080000_1.LOG", "run_2026-03-02T080000_0.LOG",
        "run_2026-03-01T235959_0.LOG", "bench_2026-03-03T000000_0.LOG" };
    for (const QString &strName : slLogs)
        QVERIFY(writeFile(work(strName), "x"));
    for (const char *pszOther : { "run_2026-03-02T080000_0.csv", "run_2026-03-02T080000_0.VWF",
             "run_2026-03-04T080000_0.tmp", "notes.txt" })
        QVERIFY(writeFile(work(pszOther), "x"));
    QVERIFY(QDir(pWork->path()).mkpath("folder.LOG/inner"));
    QVERIFY(writeFile(work("folder.LOG/inner/deep.LOG"), "x"));

    startWindow();
    const QStringList slDescending = { "run_2026-03-02T080000_1.LOG", "run_2026-03-02T080000_0.LOG",
        "run_2026-03-01T235959_0.LOG", "bench_2026-03-03T000000_0.LOG" };
    QTRY_COMPARE_WITH_TIMEOUT(listedNames(), slDescending, 10000);

    // A log that appears later takes its place by name.
    QVERIFY(writeFile(work("run_2026-03-01T235959_1.LOG"), "x"));
    QTRY_COMPARE_WITH_TIMEOUT(listedNames(),
        QStringList({ "run_2026-03-02T080000_1.LOG", "run_2026-03-02T080000_0.LOG",
            "run_2026-03-01T235959_1.LOG", "run_2026-03-01T235959_0.LOG", "bench_2026-03-03T000000_0.LOG" }),
        10000);

    // Another working directory lists that directory instead.
    QTemporaryDir other(QDir(pEnv->home()).filePath(QStringLiteral("other-XXXXXX")));
    QVERIFY(writeFile(QDir(other.path()).filePath("only.LOG"), "x"));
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
    QVERIFY(!oneButtonEnabled());

    clickRow("a.LOG");
    QVERIFY(buttonsEnabled());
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
    QTest::newRow("waveform file, Save As") << "waveform" << int(ACTION_SAVE_VWF) << 1;
    QTest::newRow("waveform file, Export csv") << "waveform" << int(ACTION_EXPORT_CSV) << 1;
    QTest::newRow("log cut short, Export txt") << "truncated" << int(ACTION_EXPORT_TXT) << 6;
    QTest::newRow("empty file, Save As") << "empty" << int(ACTION_SAVE_VWF) << 6;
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
        QVERIFY(writeLog(work("source.LOG"), *pWindow->config(), 1000));
        HEADER_LOG header;
        CONFIG_LOG config;
        WAVE_DATA wave;
        QCOMPARE(VexFileHandler().loadLogFile(work("source.LOG"), header, config, wave), 0);
        const bool fSaved
            = VexFileHandler().saveWaveformFile(strPath, HEADER_VWF(header), CONFIG_VWF(config), wave);
        wave.releaseBuffers();
        QVERIFY(fSaved);
    } else if (strKind == "truncated") {
        QVERIFY(writeLog(strPath, *pWindow->config(), 1000));
        QVERIFY(QFile::resize(strPath, QFileInfo(strPath).size() - 10));
    } else {
        QVERIFY(writeFile(strPath, QByteArray()));
    }
    waitForListed("suspect.LOG");
    clickRow("suspect.LOG");

    ModalDriver driver;
    trigger(iAction);
    QCOMPARE(driver.titles(), QStringList { "Load File Error" });
    QCOMPARE(driver.lstSeen.first().strText, QStringLiteral("Error Code: %1").arg(iCode));
    // Nothing was written beside it.
    QCOMPARE(QDir(pWork->path()).entryList({ "suspect.*" }, QDir::Files), QStringList { "suspect.LOG" });
}

void TestFilesTab::proposesOutputBesideLog_data()
{
    QTest::addColumn<int>("iAction");
    QTest::addColumn<QString>("strTitle");
    QTest::addColumn<QString>("strExtension");
    QTest::addColumn<bool>("fOptions");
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
    QVERIFY(writeLog(work("run_2026-03-02T080000_0.LOG"), *pWindow->config(), 1000));
    waitForListed("run_2026-03-02T080000_0.LOG");
    clickRow("run_2026-03-02T080000_0.LOG");

    QString strProposed;
    bool fOptionsShown = !fOptions;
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
    QCOMPARE(strProposed, QDir::toNativeSeparators(work("run_2026-03-02T080000_0" + strExtension)));
    QCOMPARE(fOptionsShown, fOptions);
    // Cancelled: nothing written.
    QCOMPARE(QDir(pWork->path()).entryList(QDir::Files), QStringList { "run_2026-03-02T080000_0.LOG" });
}

void TestFilesTab::cancelStopsExportAndRemovesOutput()
{
    startWindow();
    // Millions of rows: the export is still running when Cancel is pressed.
    const qint64 llSamples = 4000000;
    QVERIFY(writeLog(work("big.LOG"), *pWindow->config(), llSamples));
    waitForListed("big.LOG");
    clickRow("big.LOG");

    qint64 llRowsAtEnd = -1;
    QString strOutput;
    ModalDriver driver([&](QWidget *pModal) {
        if (auto *pDlg = qobject_cast<FileSaveAsDlg *>(pModal)) {
            strOutput = child<QComboBox>(pDlg, "cbOutputFilename")->currentText();
            child<QPushButton>(pDlg, "btnSave")->click();
        } else if (auto *pWait = qobject_cast<ZtSaveLoadWaitDlg *>(pModal)) {
            // The dialog closes once the task has ended; count what it wrote by then.
            connect(pWait, &QDialog::finished, [&] {
                QFile f(strOutput);
                llRowsAtEnd = f.open(QIODevice::ReadOnly) ? f.readAll().count('\n') : -1;
            });
            // Cancel once rows have reached the file, so that the stop is mid-way.
            auto *pPoll = new QTimer(pWait);
            connect(pPoll, &QTimer::timeout, [&, pWait, pPoll] {
                if (QFileInfo(strOutput).size() == 0)
                    return;
                pPoll->stop();
                QPushButton *pCancel = child<QPushButton>(pWait, "bnCancel");
                QVERIFY(pCancel->isVisible());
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
    QCOMPARE(driver.titles(), QStringList({ "Export", "Processing..." }));
    QVERIFY2(llRowsAtEnd > 0 && llRowsAtEnd < llSamples, qPrintable(QString::number(llRowsAtEnd)));
    QVERIFY(!QFileInfo::exists(strOutput));
    QCOMPARE(QDir(pWork->path()).entryList(QDir::Files), QStringList { "big.LOG" });
}

void TestFilesTab::failedConversionIsReported_data()
{
    QTest::addColumn<int>("iAction");
    QTest::addColumn<QString>("strTitle");
    QTest::addColumn<QString>("strTarget");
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
}

void TestFilesTab::failedConversionIsReported()
{
    QFETCH(int, iAction);
    QFETCH(QString, strTitle);
    QFETCH(QString, strTarget);
    startWindow();
    QVERIFY(writeLog(work("a.LOG"), *pWindow->config(), 1000));
    QFile log(work("a.LOG"));
    QVERIFY(log.open(QIODevice::ReadOnly));
    const QByteArray baLog = log.readAll();
    log.close();
    waitForListed("a.LOG");
    clickRow("a.LOG");

    const QString strOutput = QDir::toNativeSeparators(work(strTarget));
    ModalDriver driver([&](QWidget *pModal) {
        if (auto *pDlg = qobject_cast<FileSaveAsDlg *>(pModal)) {
            QComboBox *pCombo = child<QComboBox>(pDlg, "cbOutputFilename");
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
    QVERIFY(!QFileInfo::exists(work("missing")));
    // The log is untouched.
    QVERIFY(log.open(QIODevice::ReadOnly));
    QVERIFY(log.readAll() == baLog);
}

void TestFilesTab::deleteAsksFirst_data()
{
    QTest::addColumn<bool>("fYes");
    QTest::newRow("Yes removes the file") << true;
    QTest::newRow("No keeps it") << false;
}

void TestFilesTab::deleteAsksFirst()
{
    QFETCH(bool, fYes);
    QVERIFY(writeFile(work("keep.LOG"), "x"));
    QVERIFY(writeFile(work("doomed.LOG"), "x"));
    startWindow();
    waitForListed("keep.LOG");
    waitForListed("doomed.LOG");
    clickRow("doomed.LOG");

    ModalDriver driver(
        [fYes](QWidget *pModal) { child<QPushButton>(pModal, fYes ? "btnAccept" : "btnReject")->click(); });
    child<QPushButton>(pWindow.get(), "btnDelete")->click();
    QCOMPARE(driver.titles(), QStringList { "Delete Log File" });
    QCOMPARE(driver.lstSeen.first().strText,
        "Are you sure you want to permantly delete " + QDir::toNativeSeparators(work("doomed.LOG")) + "?");
    QCOMPARE(QFileInfo::exists(work("doomed.LOG")), !fYes);
    QVERIFY(QFileInfo::exists(work("keep.LOG")));
    if (fYes)
        QTRY_COMPARE_WITH_TIMEOUT(listedNames(), QStringList { "keep.LOG" }, 10000);
    else
        QCOMPARE(listedNames(), QStringList({ "keep.LOG", "doomed.LOG" }));
}

QTEST_MAIN(TestFilesTab)
#include "tst_gui_filestab.moc"
