#include "AppTestSupport.h"

#include "gui/mainwindow/VexLogger.h"
#include "gui/mainwindow/myStyle.h"
#include "gui/files/FileSaveAsDlg.h"
#include "gui/files/FileTableView.h"
#include "gui/files/ZtSaveLoadWaitDlg.h"
#include "core/logfile/LogFormat.h"
#include "gui/logging/LoggingWaitDlg.h"
#include "core/logfile/VexFileHandler.h"
#include "core/instrument/VexHwSim.h"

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

// The whole program in demo mode, driven through its window as a user would:
// channels, rate and a 2-second limit, Run, the file in Files, a CSV export
// checked against the simulated signal, and Delete.
class TestEndToEnd : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void recordExportDelete();

private:
    template <typename T> T *child(const char *pszName) const
    {
        T *p = pWindow->findChild<T *>(QLatin1String(pszName));
        if (!p)
            qFatal("no %s", pszName);
        return p;
    }
    void answer(QWidget *pModal);

    std::unique_ptr<TestEnvironment> pEnv;
    std::unique_ptr<QTemporaryDir> pWork;
    std::unique_ptr<VexLogger> pWindow;
    bool fDirLockedDuringRun = false;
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
    if (auto *pSaveAs = qobject_cast<FileSaveAsDlg *>(pModal)) {
        // Every option, values in millivolts.
        for (const char *pszBox : { "ckIncludeTimestamp", "ckIncludeHeader", "ckIncludeUnit" }) {
            QCheckBox *pBox = pSaveAs->findChild<QCheckBox *>(QLatin1String(pszBox));
            QVERIFY(pBox && !pBox->isChecked());
            QTest::mouseClick(pBox, Qt::LeftButton, Qt::NoModifier, QPoint(8, pBox->height() / 2));
            QVERIFY2(pBox->isChecked(), pszBox);
        }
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

void TestEndToEnd::recordExportDelete()
{
    ModalDriver driver([this](QWidget *pModal) { answer(pModal); });
    pWindow.reset(new VexLogger(nullptr));
    QVERIFY(pWindow->isDemoMode());
    pWindow->resize(1000, 700);
    pWindow->show();
    QVERIFY(QTest::qWaitForWindowExposed(pWindow.get()));
    auto *pTabs = child<QTabWidget>("tabWidget");

    // Settings: a working directory of our own.
    pTabs->setCurrentIndex(TAB_SETTINGS);
    child<QLineEdit>("leWorkingDir")->setText(pWork->path());

    // Capture: channels 1 and 3 on, 2 and 4 off (a right click switches a
    // channel), about 10 kS/s from the rate menu, stop after 2 s.
    pTabs->setCurrentIndex(TAB_CAPTURE);
    const QList<int> lstWanted = { 0, 2 };
    for (int c = 0; c < 4; ++c) {
        if (pWindow->config()->IsChannelOn(c) != lstWanted.contains(c))
            QTest::mouseClick(
                child<QToolButton>(qPrintable(QStringLiteral("btnCh%1").arg(c + 1, 2, 10, QLatin1Char('0')))),
                Qt::RightButton);
        QCOMPARE(pWindow->config()->IsChannelOn(c), lstWanted.contains(c));
    }
    QCOMPARE(VexHwSim::recordedChannels(*pWindow->config()), lstWanted);

    QMenu *pRates = child<QPushButton>("btnAnalogSampleRate")->menu();
    QVERIFY(pRates && !pRates->actions().isEmpty());
    QAction *pChosen = nullptr;
    qint64 llBest = 0;
    for (QAction *pAction : pRates->actions()) {
        const qint64 llRate = pWindow->config()->lstSampleRate.value(pAction->data().toInt());
        if (!pChosen || std::llabs(llRate - 10000) < std::llabs(llBest - 10000)) {
            pChosen = pAction;
            llBest = llRate;
        }
    }
    pChosen->trigger();
    QCOMPARE(pWindow->config()->llSampleRate, llBest);
    QCOMPARE(child<QPushButton>("btnAnalogSampleRate")->text(), pChosen->text());

    child<QCheckBox>("ckTime")->click();
    child<QSpinBox>("spTime")->setValue(2);
    child<QComboBox>("cbTimeUnit")->setCurrentIndex(0);
    QCOMPARE(pWindow->timeLimitMs(), qint64(2000));

    QToolButton *pRun = child<QToolButton>("btnRun");
    QVERIFY(pRun->isEnabled());
    pRun->click(); // returns once the time limit has ended the run
    QVERIFY(fDirLockedDuringRun);
    QVERIFY(child<QLineEdit>("leWorkingDir")->isEnabled());
    QVERIFY(!driver.titles().contains(QStringLiteral("Logger Write Error")));
    const QStringList slLogs = QDir(pWork->path()).entryList({ QStringLiteral("*.LOG") }, QDir::Files);
    QCOMPARE(slLogs.size(), 1);
    const QString strLog = QDir(pWork->path()).filePath(slLogs.first());
    // The status bar says where the log went; its link opens the folder.
    const QString strFolderLink
        = QStringLiteral("href=\"%1\"").arg(QUrl::fromLocalFile(pWork->path()).toString(QUrl::FullyEncoded));
    QVERIFY(pWindow->fileNoticeText().contains(QDir::toNativeSeparators(strLog)));
    QVERIFY(pWindow->fileNoticeText().contains(strFolderLink));

    // Files: the new log is listed; a click selects it, Export writes a CSV.
    pTabs->setCurrentIndex(TAB_FILES);
    auto *pView = pWindow->findChild<FileTableView *>();
    QVERIFY(pView);
    QTRY_COMPARE_WITH_TIMEOUT(pView->model()->rowCount(pView->rootIndex()), 1, 10000);
    const QModelIndex idx = pView->model()->index(0, 0, pView->rootIndex());
    QCOMPARE(idx.data().toString(), slLogs.first());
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
    QVERIFY(!driver.titles().contains(QStringLiteral("Export Error")));
    QVERIFY(pWindow->fileNoticeText().contains(QDir::toNativeSeparators(
        QFileInfo(strLog).path() + QLatin1Char('/') + QFileInfo(strLog).completeBaseName() + ".csv")));

    // The log as the program reads it: the run's settings and its samples.
    HEADER_LOG header;
    CONFIG_LOG config;
    WAVE_DATA wave;
    QCOMPARE(VexFileHandler().loadLogFile(strLog, header, config, wave), 0);
    wave.releaseBuffers();
    QCOMPARE(config.llSampleRate, llBest);
    const qint64 llSamples = wave.listDataLen.value(0) * 8 / VexHwSim::frameBits(config);
    QVERIFY2(llSamples >= llBest && llSamples <= 3 * llBest, qPrintable(QString::number(llSamples)));

    QFile csv(QFileInfo(strLog).path() + QLatin1Char('/') + QFileInfo(strLog).completeBaseName()
        + QStringLiteral(".csv"));
    QVERIFY2(csv.open(QIODevice::ReadOnly), qPrintable(csv.fileName()));
    QList<QByteArray> lstLines = csv.readAll().split('\n');
    QCOMPARE(lstLines.takeLast(), QByteArray()); // the last line ends too
    for (QByteArray &baLine : lstLines) {
        QVERIFY(baLine.endsWith('\r'));
        baLine.chop(1);
    }
    // Header, then one row per sample: time in ms, then channels 1 and 3 in mV.
    QByteArray baHeader = "Timestamp";
    for (int c : lstWanted) {
        const QString strLabel = config.ChannelLabel(c);
        baHeader += ','
            + (strLabel.isEmpty() ? QStringLiteral("Ch %1 (mV)").arg(c + 1)
                                  : strLabel + QStringLiteral(" (mV)"))
                  .toUtf8();
    }
    QCOMPARE(lstLines.takeFirst(), baHeader);
    QCOMPARE(qint64(lstLines.size()), llSamples);

    const double dbSampleMs = 1000.0 / double(wave.iSampleRate);
    const double dbStartMs = -double(wave.iTimeOffset + wave.iDeviceTimeOffset) / 1e9;
    for (qint64 j = 0; j < llSamples; ++j) {
        const QList<QByteArray> lstCells = lstLines[int(j)].split(',');
        QCOMPARE(lstCells.size(), 3);
        QVERIFY2(lstCells[0].endsWith("ms"), lstCells[0].constData());
        const double dbTime = lstCells[0].chopped(2).toDouble();
        const double dbTimeExpected = dbStartMs + dbSampleMs * double(j);
        if (std::fabs(dbTime - dbTimeExpected) > 1e-10 * std::fmax(1.0, std::fabs(dbTimeExpected)))
            QFAIL(qPrintable(QStringLiteral("row %1 time: %2, expected %3")
                                 .arg(j)
                                 .arg(QString::fromLatin1(lstCells[0]))
                                 .arg(dbTimeExpected, 0, 'g', 14)));
        for (int k = 0; k < lstWanted.size(); ++k) {
            const QByteArray &baCell = lstCells[k + 1];
            QVERIFY2(baCell.endsWith("mV"), baCell.constData());
            const double dbExpected = 1000.0 * VexHwSim::sampleVolts(config, lstWanted[k], j);
            const double dbActual = baCell.chopped(2).toDouble();
            // Nine significant digits.
            if (std::fabs(dbActual - dbExpected) > 1e-8 * std::fmax(1.0, std::fabs(dbExpected)))
                QFAIL(qPrintable(QStringLiteral("row %1 channel %2: %3, expected %4")
                                     .arg(j)
                                     .arg(lstWanted[k] + 1)
                                     .arg(QString::fromLatin1(baCell))
                                     .arg(dbExpected, 0, 'g', 12)));
        }
    }

    // Delete, confirmed: the log goes, the export stays.
    child<QPushButton>("btnDelete")->click();
    QVERIFY(driver.titles().contains(QStringLiteral("Delete Log File")));
    QVERIFY(!QFileInfo::exists(strLog));
    QVERIFY(csv.exists());
    QTRY_COMPARE_WITH_TIMEOUT(pView->model()->rowCount(pView->rootIndex()), 0, 10000);
}

QTEST_MAIN(TestEndToEnd)
#include "tst_gui_endtoend.moc"
