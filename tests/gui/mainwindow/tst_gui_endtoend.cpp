#include "AppTestSupport.h"

#include "core/instrument/VexHwSim.h"
#include "core/logfile/LogFormat.h"
#include "core/logfile/VexFileHandler.h"
#include "core/params/ValueFormat.h"
#include "gui/device/cMultiDevDlg.h"
#include "gui/files/FileSaveAsDlg.h"
#include "gui/files/FileTableView.h"
#include "gui/files/ZtSaveLoadWaitDlg.h"
#include "gui/logging/LoggingWaitDlg.h"
#include "gui/mainwindow/VexLogger.h"
#include "gui/mainwindow/myStyle.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QToolButton>
#include <QUrl>
#include <QtTest>

#include <cmath>
#include <memory>

// The whole program driven through its window as a user would. In demo mode:
// channels, rate and a 2-second limit, Run, the file in Files, a CSV export
// checked against the simulated signal, and Delete. With a stack of two
// instruments: a run with channels of both, exported as one table.
class TestEndToEnd : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void recordExportDelete();
    void stackExportedAsOneTable();

private:
    template <typename T> T *child(const char *pszName) const
    {
        T *p = pWindow->findChild<T *>(QLatin1String(pszName));
        if (!p)
            qFatal("no %s", pszName);
        return p;
    }
    void answer(QWidget *pModal);
    void openWindow(const QString &strWorkDir);
    // Records the channels lstWanted of iChannels for 2 s at about 10 kS/s; returns the rate.
    qint64 recordTwoSeconds(const QList<int> &lstWanted, int iChannels);
    // Selects strLog among iListed files and exports it as CSV beside it.
    // Exports strLog's row as CSV and checks that strCsv was written.
    void exportCsv(
        const QString &strLog, int iListed, const QString &strCsv, const QString &strRow = QString());
    // Checks the rows of an export against the simulated signal of lstChannels (values in mV).
    void compareWithSignal(const QString &strCsv, const CONFIG_LOG &config, const QList<int> &lstChannels,
        qint64 llSamples, double dbStartMs, double dbSampleMs);

    std::unique_ptr<TestEnvironment> pEnv;
    std::unique_ptr<QTemporaryDir> pWork;
    std::unique_ptr<VexLogger> pWindow;
    bool fDirLockedDuringRun = false;
    bool fWholeStack = false; // the Export dialog takes the whole stack
    int iExports = 0; // Export dialogs answered so far
};

void TestEndToEnd::initTestCase()
{
    QApplication::setStyle(new myStyle);
    pEnv.reset(new TestEnvironment);
    pWork.reset(new QTemporaryDir);
}

void TestEndToEnd::cleanupTestCase()
{
    pWindow.reset();
    pWork.reset();
    pEnv.reset();
}

void TestEndToEnd::answer(QWidget *pModal)
{
    if (qobject_cast<LoggingWaitDlg *>(pModal)) {
        // The working directory cannot change under a running recording.
        fDirLockedDuringRun = !child<QLineEdit>("leWorkingDir")->isEnabled()
            && !child<QToolButton>("btnWorkingDir")->isEnabled();
        return; // ends by its time limit
    }
    if (qobject_cast<ZtSaveLoadWaitDlg *>(pModal))
        return; // ends with its task
    if (auto *pDevices = qobject_cast<cMultiDevDlg *>(pModal)) {
        // Ctrl+Auto Detect: the stack order from the cables, accepted at once.
        QTest::mouseClick(pDevices->findChild<QPushButton *>(QStringLiteral("bnAuto")), Qt::LeftButton,
            Qt::ControlModifier);
        return;
    }
    if (auto *pSaveAs = qobject_cast<FileSaveAsDlg *>(pModal)) {
        if (fWholeStack) {
            QComboBox *pScope = pSaveAs->findChild<QComboBox *>(QStringLiteral("cbScope"));
            QVERIFY(pScope);
            pScope->setCurrentIndex(pScope->findData(FILE_EXPORT_CHOICE::SCOPE_STACK));
            QCOMPARE(pScope->currentText(), QStringLiteral("Whole stack (2 instruments)"));
        }
        // Every option, values in millivolts; the second export starts with the first one's choices.
        for (const char *pszBox : { "ckIncludeTimestamp", "ckIncludeHeader", "ckIncludeUnit" }) {
            QCheckBox *pBox = pSaveAs->findChild<QCheckBox *>(QLatin1String(pszBox));
            QVERIFY(pBox);
            QCOMPARE(pBox->isChecked(), iExports > 0);
            if (!pBox->isChecked())
                QTest::mouseClick(pBox, Qt::LeftButton, Qt::NoModifier, QPoint(8, pBox->height() / 2));
            QVERIFY2(pBox->isChecked(), pszBox);
        }
        ++iExports;
        QComboBox *pUnit = pSaveAs->findChild<QComboBox *>(QStringLiteral("cbVoltage"));
        QVERIFY(pUnit->isEnabled());
        pUnit->setCurrentIndex(pUnit->findText(QStringLiteral("mV")));
        pSaveAs->findChild<QPushButton *>(QStringLiteral("btnSave"))->click();
        return;
    }
    // Notices and confirmations (demo mode, low disk space, delete): yes.
    QPushButton *pAccept = pModal->findChild<QPushButton *>(QStringLiteral("btnAccept"));
    QVERIFY(pAccept && !pAccept->isHidden());
    pAccept->click();
}

void TestEndToEnd::openWindow(const QString &strWorkDir)
{
    // One program at a time: a second one would find the first's instance key.
    pWindow.reset();
    pWindow.reset(new VexLogger(nullptr));
    pWindow->resize(1000, 700);
    pWindow->show();
    QVERIFY(QTest::qWaitForWindowExposed(pWindow.get()));
    // Settings: a working directory of our own.
    child<QTabWidget>("tabWidget")->setCurrentIndex(TAB_SETTINGS);
    child<QLineEdit>("leWorkingDir")->setText(strWorkDir);
}

qint64 TestEndToEnd::recordTwoSeconds(const QList<int> &lstWanted, int iChannels)
{
    // Capture: the wanted channels on, the others off (a right click switches
    // a channel), about 10 kS/s from the rate menu, stop after 2 s.
    child<QTabWidget>("tabWidget")->setCurrentIndex(TAB_CAPTURE);
    for (int c = 0; c < iChannels; ++c) {
        if (pWindow->config()->IsChannelOn(c) != lstWanted.contains(c))
            QTest::mouseClick(
                child<QToolButton>(qPrintable(QStringLiteral("btnCh%1").arg(c + 1, 2, 10, QLatin1Char('0')))),
                Qt::RightButton);
        if (pWindow->config()->IsChannelOn(c) != lstWanted.contains(c)) {
            QTest::qFail(
                qPrintable(QStringLiteral("channel %1 not switched").arg(c + 1)), __FILE__, __LINE__);
            return 0;
        }
    }

    QMenu *pRates = child<QPushButton>("btnAnalogSampleRate")->menu();
    QAction *pChosen = nullptr;
    qint64 llBest = 0;
    for (QAction *pAction : pRates ? pRates->actions() : QList<QAction *>()) {
        const qint64 llRate = pWindow->config()->lstSampleRate.value(pAction->data().toInt());
        if (!pChosen || std::llabs(llRate - 10000) < std::llabs(llBest - 10000)) {
            pChosen = pAction;
            llBest = llRate;
        }
    }
    if (!pChosen) {
        QTest::qFail("no sample rate to choose", __FILE__, __LINE__);
        return 0;
    }
    pChosen->trigger();
    if (pWindow->config()->llSampleRate != llBest
        || child<QPushButton>("btnAnalogSampleRate")->text() != pChosen->text()) {
        QTest::qFail("the chosen rate is not shown", __FILE__, __LINE__);
        return 0;
    }

    child<QCheckBox>("ckTime")->click();
    child<QSpinBox>("spTime")->setValue(2);
    child<QComboBox>("cbTimeUnit")->setCurrentIndex(0);
    QToolButton *pRun = child<QToolButton>("btnRun");
    if (pWindow->timeLimitMs() != 2000 || !pRun->isEnabled()) {
        QTest::qFail("no 2-second run to start", __FILE__, __LINE__);
        return 0;
    }
    fDirLockedDuringRun = false;
    if (!runToEnd(pWindow.get(), pRun)) {
        QTest::qFail("the run did not end", __FILE__, __LINE__);
        return 0;
    }
    if (!fDirLockedDuringRun || !child<QLineEdit>("leWorkingDir")->isEnabled()) {
        QTest::qFail("the working directory was not locked during the run only", __FILE__, __LINE__);
        return 0;
    }
    return llBest;
}

// strRow: the text of the row to click (a run's row), the log's name unless given.
void TestEndToEnd::exportCsv(const QString &strLog, int iListed, const QString &strCsv, const QString &strRow)
{
    // Files: the log is listed; a click selects it, Export writes a CSV.
    child<QTabWidget>("tabWidget")->setCurrentIndex(TAB_FILES);
    auto *pView = pWindow->findChild<FileTableView *>();
    QVERIFY(pView);
    QTRY_COMPARE_WITH_TIMEOUT(pView->model()->rowCount(pView->rootIndex()), iListed, 10000);
    QModelIndex idx;
    for (int r = 0; r < iListed; ++r) {
        const QModelIndex i = pView->model()->index(r, 0, pView->rootIndex());
        if (i.data().toString() == (strRow.isEmpty() ? QFileInfo(strLog).fileName() : strRow))
            idx = i;
    }
    QVERIFY2(idx.isValid(), qPrintable(strLog));
    QTest::mouseClick(pView->viewport(), Qt::LeftButton, Qt::NoModifier, pView->visualRect(idx).center());
    QCOMPARE(QFileInfo(pView->currentSelectedFile()), QFileInfo(strLog));
    auto *pExport = child<QToolButton>("btnExport");
    QVERIFY(pExport->isEnabled());
    QAction *pCsv = nullptr;
    for (QAction *pAction : pExport->menu()->actions())
        if (pAction->text() == QStringLiteral("Comma Separated Values Files (*.csv)"))
            pCsv = pAction;
    QVERIFY(pCsv);
    pCsv->trigger(); // returns once the export has finished
    QVERIFY(pWindow->fileNoticeText().contains(QDir::toNativeSeparators(strCsv)));
}

void TestEndToEnd::recordExportDelete()
{
    ModalDriver driver([this](QWidget *pModal) { answer(pModal); });
    openWindow(pWork->path());
    QVERIFY(pWindow->isDemoMode());

    const QList<int> lstWanted = { 0, 2 };
    const qint64 llBest = recordTwoSeconds(lstWanted, 4);
    QVERIFY(llBest > 0);
    QCOMPARE(VexHwSim::recordedChannels(*pWindow->config()), lstWanted);
    QVERIFY(!driver.titles().contains(QStringLiteral("Logger Write Error")));
    const QStringList slLogs = QDir(pWork->path()).entryList({ QStringLiteral("*.LOG") }, QDir::Files);
    QCOMPARE(slLogs.size(), 1);
    const QString strLog = QDir(pWork->path()).filePath(slLogs.first());
    // The status bar says where the log went; its link opens the folder.
    const QString strFolderLink
        = QStringLiteral("href=\"%1\"").arg(QUrl::fromLocalFile(pWork->path()).toString(QUrl::FullyEncoded));
    QVERIFY(pWindow->fileNoticeText().contains(QDir::toNativeSeparators(strLog)));
    QVERIFY(pWindow->fileNoticeText().contains(strFolderLink));

    exportCsv(strLog, 1, PathChangeSuffix(strLog, QStringLiteral(".csv")));
    if (QTest::currentTestFailed())
        return;
    QVERIFY(!driver.titles().contains(QStringLiteral("Export Error")));

    // The log as the program reads it: the run's settings and its samples.
    HEADER_LOG header;
    CONFIG_LOG config;
    WAVE_DATA wave;
    QCOMPARE(VexFileHandler().loadLogFile(strLog, header, config, wave), 0);
    wave.releaseBuffers();
    QCOMPARE(config.llSampleRate, llBest);
    const qint64 llSamples = wave.listDataLen.value(0) * 8 / VexHwSim::frameBits(config);
    QVERIFY2(llSamples >= llBest && llSamples <= 3 * llBest, qPrintable(QString::number(llSamples)));

    const QString strCsv = QFileInfo(strLog).path() + QLatin1Char('/') + QFileInfo(strLog).completeBaseName()
        + QStringLiteral(".csv");
    const double dbStartMs = -double(wave.iTimeOffset + wave.iDeviceTimeOffset) / 1e9;
    compareWithSignal(strCsv, config, lstWanted, llSamples, dbStartMs, 1000.0 / double(wave.iSampleRate));
    if (QTest::currentTestFailed())
        return;

    // Delete, confirmed: the log goes, the export stays.
    child<QPushButton>("btnDelete")->click();
    QVERIFY(driver.titles().contains(QStringLiteral("Delete Log File")));
    QVERIFY(!QFileInfo::exists(strLog));
    QVERIFY(QFileInfo::exists(strCsv));
    auto *pView = pWindow->findChild<FileTableView *>();
    QTRY_COMPARE_WITH_TIMEOUT(pView->model()->rowCount(pView->rootIndex()), 0, 10000);
}

// Two cabled instruments chosen as a stack at start-up; channels 1 (head),
// 6 and 7 (second instrument) recorded into one file per instrument, then
// exported from the head's file as the whole stack: one time column and the
// three channels in stack order with the Capture tab's numbers, each the
// simulated signal of its channel.
void TestEndToEnd::stackExportedAsOneTable()
{
    SIM_DEVICE head, second;
    head.iModel = second.iModel = 554;
    head.strSerial = QStringLiteral("VX55400021");
    second.strSerial = QStringLiteral("VX55400022");
    second.strRefFrom = second.strTrigFrom = head.strSerial;
    VexHwSim::setDevices({ head, second });
    QTemporaryDir work;

    ModalDriver driver([this](QWidget *pModal) { answer(pModal); });
    openWindow(work.path());
    QCOMPARE(pWindow->deviceSerials(), QStringList({ head.strSerial, second.strSerial }));

    const QList<int> lstWanted = { 0, 5, 6 };
    const qint64 llRate = recordTwoSeconds(lstWanted, 8);
    QVERIFY(llRate > 0);
    QVERIFY(!driver.titles().contains(QStringLiteral("Channels Not Recorded")));
    QVERIFY(!driver.titles().contains(QStringLiteral("Logger Write Error")));
    const QStringList slLogs
        = QDir(work.path()).entryList({ QStringLiteral("*.LOG") }, QDir::Files, QDir::Name);
    QCOMPARE(slLogs.size(), 2);
    QVERIFY2(slLogs.at(0).endsWith(QStringLiteral("_dev1_0.LOG")), qPrintable(slLogs.at(0)));
    QVERIFY2(slLogs.at(1).endsWith(QStringLiteral("_dev2_0.LOG")), qPrintable(slLogs.at(1)));
    const QString strHead = QDir(work.path()).filePath(slLogs.at(0));

    // The whole stack's table is named after the segment, not after the head's file.
    const QString strCsv = QString(strHead).replace(QStringLiteral("_dev1_0.LOG"), QStringLiteral("_0.csv"));
    fWholeStack = true;
    // The two files are one run's row of the list (and its two hidden file rows).
    exportCsv(strHead, 3, strCsv, QFileInfo(strHead).fileName().replace("_dev1_0.LOG", " (2 instruments)"));
    fWholeStack = false;
    if (QTest::currentTestFailed())
        return;
    QVERIFY(!driver.titles().contains(QStringLiteral("Export Error")));

    // Both instruments hold the same number of samples; the time axis is the head's.
    qint64 llSamples = -1;
    double dbStartMs = 0.0, dbSampleMs = 0.0;
    for (const QString &strName : slLogs) {
        HEADER_LOG header;
        CONFIG_LOG config;
        WAVE_DATA wave;
        QCOMPARE(VexFileHandler().loadLogFile(QDir(work.path()).filePath(strName), header, config, wave), 0);
        wave.releaseBuffers();
        const qint64 llMine = wave.listDataLen.value(0) * 8 / VexHwSim::frameBits(config);
        if (llSamples < 0) {
            llSamples = llMine;
            dbStartMs = -double(wave.iTimeOffset + wave.iDeviceTimeOffset) / 1e9;
            dbSampleMs = 1000.0 / double(wave.iSampleRate);
        }
        QCOMPARE(llMine, llSamples);
    }
    QVERIFY2(llSamples >= llRate, qPrintable(QString::number(llSamples)));
    compareWithSignal(strCsv, *pWindow->config(), lstWanted, llSamples, dbStartMs, dbSampleMs);
}

void TestEndToEnd::compareWithSignal(const QString &strCsv, const CONFIG_LOG &config,
    const QList<int> &lstChannels, qint64 llSamples, double dbStartMs, double dbSampleMs)
{
    QFile csv(strCsv);
    QVERIFY2(csv.open(QIODevice::ReadOnly), qPrintable(csv.fileName()));
    QList<QByteArray> lstLines = csv.readAll().split('\n');
    QCOMPARE(lstLines.takeLast(), QByteArray()); // the last line ends too
    for (QByteArray &baLine : lstLines) {
        QVERIFY(baLine.endsWith('\r'));
        baLine.chop(1);
    }
    // Header, then one row per sample: time in ms, then the channels in mV.
    QByteArray baHeader = "Timestamp";
    for (int c : lstChannels) {
        const QString strLabel = config.ChannelLabel(c);
        baHeader += ','
            + (strLabel.isEmpty() ? QStringLiteral("CH %1 (mV)").arg(c + 1)
                                  : strLabel + QStringLiteral(" (mV)"))
                  .toUtf8();
    }
    QCOMPARE(lstLines.takeFirst(), baHeader);
    QCOMPARE(qint64(lstLines.size()), llSamples);

    for (qint64 j = 0; j < llSamples; ++j) {
        const QList<QByteArray> lstCells = lstLines[int(j)].split(',');
        QCOMPARE(lstCells.size(), lstChannels.size() + 1);
        QVERIFY2(lstCells[0].endsWith("ms"), lstCells[0].constData());
        const double dbTime = lstCells[0].chopped(2).toDouble();
        const double dbTimeExpected = dbStartMs + dbSampleMs * double(j);
        if (std::fabs(dbTime - dbTimeExpected) > 1e-10 * std::fmax(1.0, std::fabs(dbTimeExpected)))
            QFAIL(qPrintable(QStringLiteral("row %1 time: %2, expected %3")
                                 .arg(j)
                                 .arg(QString::fromLatin1(lstCells[0]))
                                 .arg(dbTimeExpected, 0, 'g', 14)));
        for (int k = 0; k < lstChannels.size(); ++k) {
            const QByteArray &baCell = lstCells[k + 1];
            QVERIFY2(baCell.endsWith("mV"), baCell.constData());
            const double dbExpected = 1000.0 * VexHwSim::sampleVolts(config, lstChannels[k], j);
            const double dbActual = baCell.chopped(2).toDouble();
            // Nine significant digits.
            if (std::fabs(dbActual - dbExpected) > 1e-8 * std::fmax(1.0, std::fabs(dbExpected)))
                QFAIL(qPrintable(QStringLiteral("row %1 channel %2: %3, expected %4")
                                     .arg(j)
                                     .arg(lstChannels[k] + 1)
                                     .arg(QString::fromLatin1(baCell))
                                     .arg(dbExpected, 0, 'g', 12)));
        }
    }
}

QTEST_MAIN(TestEndToEnd)
#include "tst_gui_endtoend.moc"
