#include "AppTestSupport.h"

#include "app/VexLogger.h"
#include "app/myStyle.h"
#include "files/FileSaveAsDlg.h"
#include "files/FileTableView.h"
#include "files/ZtSaveLoadWaitDlg.h"
#include "logging/LogFormat.h"
#include "logging/LoggingWaitDlg.h"
#include "logging/VexFileHandler.h"
#include "platform/VexHwSim.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTextStream>
#include <QToolButton>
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
        return;
    if (auto *pSaveAs = qobject_cast<FileSaveAsDlg *>(pModal)) {
        // Plain values in volts: one column per channel, nothing else.
        pSaveAs->findChild<QCheckBox *>(QStringLiteral("ckIncludeHeader"))->setChecked(false);
        pSaveAs->findChild<QCheckBox *>(QStringLiteral("ckIncludeTimestamp"))->setChecked(false);
        pSaveAs->findChild<QCheckBox *>(QStringLiteral("ckIncludeUnit"))->setChecked(false);
        pSaveAs->findChild<QComboBox *>(QStringLiteral("cbVoltage"))->setCurrentIndex(2);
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
    pWindow->show();
    QVERIFY(QTest::qWaitForWindowExposed(pWindow.get()));
    auto *pTabs = child<QTabWidget>("tabWidget");

    // Settings: a working directory of our own.
    pTabs->setCurrentIndex(TAB_SETTINGS);
    child<QLineEdit>("leWorkingDir")->setText(pWork->path());

    // Capture: channels 1 and 3 on, 2 and 4 off (right clicks), about 10 kS/s, stop after 2 s.
    pTabs->setCurrentIndex(TAB_CAPTURE);
    for (const char *pszButton : { "btnCh02", "btnCh04" })
        QTest::mouseClick(child<QToolButton>(pszButton), Qt::RightButton);
    QCOMPARE(pWindow->config()->IsChannelOn(1), false);
    QCOMPARE(pWindow->config()->IsChannelOn(3), false);
    QVERIFY(pWindow->config()->IsChannelOn(0) && pWindow->config()->IsChannelOn(2));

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

    child<QCheckBox>("ckTime")->click();
    child<QSpinBox>("spTime")->setValue(2);
    child<QComboBox>("cbTimeUnit")->setCurrentIndex(0);
    QCOMPARE(pWindow->timeLimitMs(), qint64(2000));

    QToolButton *pRun = child<QToolButton>("btnRun");
    QVERIFY(pRun->isEnabled());
    pRun->click(); // returns once the time limit has ended the run
    QVERIFY(fDirLockedDuringRun);
    QVERIFY(child<QLineEdit>("leWorkingDir")->isEnabled());
    const QStringList slLogs = QDir(pWork->path()).entryList({ QStringLiteral("*.LOG") }, QDir::Files);
    QCOMPARE(slLogs.size(), 1);
    const QString strLog = QDir(pWork->path()).filePath(slLogs.first());

    // Files: the new log is listed; select it and export it as CSV.
    pTabs->setCurrentIndex(TAB_FILES);
    auto *pView = pWindow->findChild<FileTableView *>();
    QVERIFY(pView);
    QTRY_COMPARE(pView->model()->rowCount(pView->rootIndex()), 1);
    pView->setCurrentIndex(pView->model()->index(0, 0, pView->rootIndex()));
    QCOMPARE(QFileInfo(pView->currentSelectedFile()), QFileInfo(strLog));
    auto *pExport = child<QToolButton>("btnExport");
    QVERIFY(pExport->isEnabled());
    QAction *pCsv = nullptr;
    for (QAction *pAction : pExport->menu()->actions())
        if (pAction->data().toInt() == 8210)
            pCsv = pAction;
    QVERIFY(pCsv);
    pCsv->trigger(); // returns once the export has finished

    // Every row is one sample of channels 1 and 3, as the instrument produced it.
    HEADER_LOG header;
    CONFIG_LOG config;
    WAVE_DATA wave;
    QCOMPARE(VexFileHandler().loadLogFile(strLog, header, config, wave), 0);
    wave.releaseBuffers();
    QFile csv(QFileInfo(strLog).path() + QLatin1Char('/') + QFileInfo(strLog).completeBaseName()
        + QStringLiteral(".csv"));
    QVERIFY2(csv.open(QIODevice::ReadOnly), qPrintable(csv.fileName()));
    const QList<QByteArray> lstLines = csv.readAll().split('\n');
    QCOMPARE(lstLines.last(), QByteArray()); // ends with a line end
    const qint64 llRows = lstLines.size() - 1;
    QVERIFY2(llRows >= llBest, "at least a second of samples");
    for (qint64 j = 0; j < llRows; ++j) {
        QByteArray baLine = lstLines[int(j)];
        QVERIFY(baLine.endsWith('\r'));
        baLine.chop(1);
        const QList<QByteArray> lstCells = baLine.split(',');
        QCOMPARE(lstCells.size(), 2);
        const int aiChannels[] = { 0, 2 };
        for (int k = 0; k < 2; ++k) {
            const double dbExpected = VexHwSim::sampleVolts(config, aiChannels[k], j);
            const double dbActual = lstCells[k].toDouble();
            if (std::fabs(dbActual - dbExpected) > 1e-8 * std::fmax(1.0, std::fabs(dbExpected)))
                QFAIL(qPrintable(QStringLiteral("row %1 channel %2: %3, expected %4")
                                     .arg(j)
                                     .arg(aiChannels[k] + 1)
                                     .arg(QString::fromLatin1(lstCells[k]))
                                     .arg(dbExpected, 0, 'g', 12)));
        }
    }

    // Delete, confirmed: the log goes, the export stays.
    child<QPushButton>("btnDelete")->click();
    QVERIFY(driver.titles().contains(QStringLiteral("Delete Log File")));
    QVERIFY(!QFileInfo::exists(strLog));
    QVERIFY(csv.exists());
    QTRY_COMPARE(pView->model()->rowCount(pView->rootIndex()), 0);
}

QTEST_MAIN(TestEndToEnd)
#include "tst_gui_endtoend.moc"
