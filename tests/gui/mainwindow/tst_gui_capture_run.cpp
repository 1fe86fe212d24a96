#include "AppTestSupport.h"

#include "core/instrument/VexHwSim.h"
#include "core/logfile/LogFormat.h"
#include "core/logfile/VexFileHandler.h"
#include "core/logfile/WAVE_DATA.h"
#include "core/params/ValueFormat.h"
#include "core/pipeline/VexLoggerHandler.h"
#include "gui/files/FileSaveAsDlg.h"
#include "gui/files/FileTableView.h"
#include "gui/files/ZtSaveLoadWaitDlg.h"
#include "gui/logging/LoggingWaitDlg.h"
#include "gui/mainwindow/VexLogger.h"
#include "gui/viewer/WavePlot.h"
#include "gui/viewer/WaveViewerDlg.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QLineEdit>
#include <QMenu>
#include <QSpinBox>
#include <QTabWidget>
#include <QToolButton>
#include <QtTest>

#include <atomic>
#include <memory>

namespace {

enum class RunEnd
{
    Stop,
    Cancel,
    Wait
};

// Drives a run's dialogs: answers questions with their accept button and, once
// the progress dialog shows a segment with samples in it, presses Stop or
// Cancel (and confirms the cancel).
class RunDriver
{
public:
    explicit RunDriver(RunEnd end)
        : driver([this, end](QWidget *pModal) { handle(pModal, end); })
    {
    }

    QStringList titles() const { return driver.titles(); }
    QString text(const QString &strTitle) const
    {
        for (const ModalDriver::Seen &s : driver.lstSeen)
            if (s.strTitle == strTitle)
                return s.strText;
        return QString();
    }

private:
    void handle(QWidget *pModal, RunEnd end)
    {
        if (auto *pDlg = qobject_cast<LoggingWaitDlg *>(pModal)) {
            if (end != RunEnd::Wait)
                endWhenRecording(pDlg, end);
            return;
        }
        ModalDriver::acceptOrClose(pModal);
    }

    static void endWhenRecording(LoggingWaitDlg *pDlg, RunEnd end)
    {
        auto *pTimer = new QTimer(pDlg);
        pTimer->setInterval(10);
        QObject::connect(pTimer, &QTimer::timeout, pDlg, [pDlg, pTimer, end]() {
            // A long path is elided on screen; the tooltip then holds it whole.
            const QLabel *pFile = pDlg->findChild<QLabel *>("lbFile");
            QString strTmp = pFile->toolTip().isEmpty() ? pFile->text() : pFile->toolTip();
            if (!strTmp.endsWith(".LOG"))
                return;
            strTmp.chop(4);
            if (QFileInfo(strTmp + ".tmp").size() < 409600)
                return;
            pTimer->stop();
            pDlg->findChild<QPushButton *>(end == RunEnd::Stop ? "btnStop" : "btnCancel")->click();
        });
        pTimer->start();
    }

    ModalDriver driver;
};

struct LoadedLog
{
    int iCode = -1;
    HEADER_LOG header;
    QByteArray baSamples;
};

LoadedLog loadLog(const QString &strPath)
{
    LoadedLog log;
    CONFIG_LOG config;
    WAVE_DATA wave;
    log.iCode = VexFileHandler().loadLogFile(strPath, log.header, config, wave);
    if (log.iCode == LOG_LOAD_OK && wave.listDataPtr.size() == 1 && wave.listDataPtr[0])
        log.baSamples
            = QByteArray(reinterpret_cast<const char *>(wave.listDataPtr[0]), int(wave.listDataLen[0]));
    wave.releaseBuffers();
    return log;
}

// Every byte of a log is the simulated signal from sample 0 on.
bool samplesMatchInstrument(const QByteArray &baSamples, const CtrlPanelParam &param)
{
    const qint64 llSamples = qint64(baSamples.size()) * 8 / VexHwSim::frameBits(param);
    return !baSamples.isEmpty() && baSamples == VexHwSim::expectedBytes(param, 0, llSamples);
}

template <class T> T *child(QWidget *pParent, const char *name)
{
    T *p = pParent->findChild<T *>(name);
    if (!p)
        qFatal("no child %s", name);
    return p;
}

} // namespace

class TestCaptureRun : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void stopKeepsFile();
    void cancelDeletesThenTimeLimitKeeps();
    void lostDirectoryGivesWriteError();
    void fullDiskEndsRunAndKeepsLog();
    void instrumentStopIsReported();
    void programWorksDuringRun();
    void closingDuringRunAsks();

private:
    void startWindow();
    // Records a log of about a second and returns its path.
    QString recordOneSecond();
    // Starts a run without limits; returns its progress window once it shows.
    LoggingWaitDlg *startOpenRun();
    QString workingDir() const;
    QStringList logFiles() const;

    std::unique_ptr<TestEnvironment> pEnv;
    std::unique_ptr<VexLogger> pWindow;
};

void TestCaptureRun::init()
{
    pEnv.reset(new TestEnvironment);
}

void TestCaptureRun::cleanup()
{
    pWindow.reset();
    pEnv.reset();
}

void TestCaptureRun::startWindow()
{
    ModalDriver notices;
    pWindow.reset(new VexLogger(nullptr));
    QVERIFY(pWindow->isStarted());
    pWindow->show();
    QVERIFY(QTest::qWaitForWindowExposed(pWindow.get()));
    child<QLineEdit>(pWindow.get(), "leRecName")->setText("run");
}

QString TestCaptureRun::workingDir() const
{
    return child<QLineEdit>(pWindow.get(), "leWorkingDir")->text();
}

QStringList TestCaptureRun::logFiles() const
{
    return QDir(workingDir()).entryList({ "run_*" }, QDir::Files, QDir::Name);
}

void TestCaptureRun::stopKeepsFile()
{
    startWindow();
    QToolButton *pRun = child<QToolButton>(pWindow.get(), "btnRun");
    {
        RunDriver driver(RunEnd::Stop);
        QVERIFY(runToEnd(pWindow.get(), pRun));
        QVERIFY(!driver.titles().contains("Logger Write Error"));
    }
    QVERIFY(pRun->isEnabled());
    QVERIFY(child<QToolButton>(pWindow.get(), "btnCh01")->isEnabled());

    const QStringList slFiles = logFiles();
    QCOMPARE(slFiles.size(), 1);
    QVERIFY2(
        QRegularExpression("^run_\\d{4}-\\d\\d-\\d\\dT\\d{6}_0\\.LOG$").match(slFiles.first()).hasMatch(),
        qPrintable(slFiles.first()));
    const QString strPath = QDir(workingDir()).filePath(slFiles.first());
    QCOMPARE(QFileInfo(pWindow->lastLogFile()), QFileInfo(strPath));

    const LoadedLog log = loadLog(strPath);
    QCOMPARE(log.iCode, int(LOG_LOAD_OK));
    QCOMPARE(log.header.iVersion, 0x00010101);
    QCOMPARE(log.header.iDeviceCount, 1);
    QCOMPARE(log.header.iFileSize, QFileInfo(strPath).size());
    QVERIFY(log.baSamples.size() >= 409600);
    QVERIFY(samplesMatchInstrument(log.baSamples, *pWindow->config()));
}

void TestCaptureRun::cancelDeletesThenTimeLimitKeeps()
{
    startWindow();
    QToolButton *pRun = child<QToolButton>(pWindow.get(), "btnRun");
    {
        RunDriver driver(RunEnd::Cancel);
        QVERIFY(runToEnd(pWindow.get(), pRun));
        QVERIFY(driver.titles().contains("Cancel Logging"));
    }
    QCOMPARE(logFiles(), QStringList());
    QVERIFY(pWindow->lastLogFile().isEmpty());

    child<QCheckBox>(pWindow.get(), "ckTime")->click();
    child<QSpinBox>(pWindow.get(), "spTime")->setValue(1);
    child<QComboBox>(pWindow.get(), "cbTimeUnit")->setCurrentIndex(0);
    QCOMPARE(pWindow->timeLimitMs(), qint64(1000));
    {
        RunDriver driver(RunEnd::Wait);
        QVERIFY(runToEnd(pWindow.get(), pRun));
        QVERIFY(!driver.titles().contains("Logging Stopped"));
    }
    const QStringList slFiles = logFiles();
    QCOMPARE(slFiles.size(), 1);
    QVERIFY(slFiles.first().endsWith("_0.LOG"));
    QCOMPARE(QFileInfo(pWindow->lastLogFile()).fileName(), slFiles.first());
    // About a second at the demo rate, all of it the instrument's signal.
    const LoadedLog log = loadLog(pWindow->lastLogFile());
    QCOMPARE(log.iCode, int(LOG_LOAD_OK));
    QVERIFY(samplesMatchInstrument(log.baSamples, *pWindow->config()));
    const qint64 llBytesPerSecond
        = pWindow->config()->llSampleRate * VexHwSim::frameBits(*pWindow->config()) / 8;
    QVERIFY2(
        log.baSamples.size() >= llBytesPerSecond * 9 / 10, qPrintable(QString::number(log.baSamples.size())));
}

void TestCaptureRun::lostDirectoryGivesWriteError()
{
    startWindow();
    const QString strDir = QDir(pEnv->home()).filePath("gone");
    QVERIFY(QDir().mkpath(strDir));
    child<QLineEdit>(pWindow.get(), "leWorkingDir")->setText(strDir);
    QToolButton *pRun = child<QToolButton>(pWindow.get(), "btnRun");
    QVERIFY(pRun->isEnabled());
    // The directory goes away after the last refresh: the run starts and fails.
    QVERIFY(QDir(strDir).removeRecursively());
    RunDriver driver(RunEnd::Wait);
    QVERIFY(runToEnd(pWindow.get(), pRun));

    QVERIFY(driver.titles().contains("Logger Write Error"));
    const QString strText = driver.text("Logger Write Error");
    const QString strExpected = "Unable to write the log file: " + QDir::toNativeSeparators(strDir + "/run_");
    QVERIFY2(strText.startsWith(strExpected) && strText.contains("_0.LOG\nthe folder is gone"),
        qPrintable(strText));
    QVERIFY(pWindow->lastLogFile().isEmpty());
    QVERIFY(!QFileInfo::exists(strDir));
}

// The disk fills up during a run: the run ends like a stop condition, the
// message names the folder and the kept log, and that log holds the samples.
void TestCaptureRun::fullDiskEndsRunAndKeepsLog()
{
    startWindow();
    // Room for the start and two checks, then none.
    auto pCalls = std::make_shared<std::atomic<int>>(0);
    VexLoggerHandler::instance()->setFreeSpaceFunction(
        [pCalls](const QString &) { return ++*pCalls > 3 ? qint64(0) : qint64(1) << 40; });
    {
        RunDriver driver(RunEnd::Wait);
        QVERIFY(runToEnd(pWindow.get(), child<QToolButton>(pWindow.get(), "btnRun")));
        QVERIFY(driver.titles().contains("Logger Disk Full"));
        const QString strText = driver.text("Logger Disk Full");
        QVERIFY2(strText.startsWith("Logging stopped: the disk is full ("
                     + QDir::toNativeSeparators(QDir(workingDir()).absolutePath()) + ").")
                && strText.endsWith(QDir::toNativeSeparators(pWindow->lastLogFile())),
            qPrintable(strText));
    }
    const LoadedLog log = loadLog(pWindow->lastLogFile());
    QCOMPARE(log.iCode, int(LOG_LOAD_OK));
    QVERIFY(!log.baSamples.isEmpty());
    QVERIFY(samplesMatchInstrument(log.baSamples, *pWindow->config()));
    QVERIFY(QDir(workingDir()).entryList({ "*.tmp" }, QDir::Files).isEmpty());
}

void TestCaptureRun::instrumentStopIsReported()
{
    SIM_DEVICE dev;
    dev.iModel = 554;
    dev.strSerial = "AB12345678";
    dev.iChannels = 4;
    dev.llLogHeaderValue = 0x5A17;
    VexHwSim::setDevices({ dev });
    // Without pacing the instrument delivers 2 MB as fast as it can, then stops on its own.
    const qint64 llBudget = 2000000;
    VexHwSim::setUnpaced(llBudget);
    startWindow();
    {
        RunDriver driver(RunEnd::Wait);
        QVERIFY(runToEnd(pWindow.get(), child<QToolButton>(pWindow.get(), "btnRun")));
        QVERIFY(driver.titles().contains("Logging Stopped"));
        QVERIFY(driver.text("Logging Stopped").endsWith(pWindow->lastLogFile()));
    }
    QVERIFY(QFileInfo::exists(pWindow->lastLogFile()));
    const LoadedLog log = loadLog(pWindow->lastLogFile());
    QCOMPARE(log.iCode, int(LOG_LOAD_OK));
    QCOMPARE(log.header.strSerialList, QStringList { "AB12345678" });
    QCOMPARE(log.header.listDeviceValue, QList<qint64> { 0x5A17 });
    QVERIFY(log.baSamples.size() >= llBudget);
    QVERIFY(samplesMatchInstrument(log.baSamples, *pWindow->config()));
}

QString TestCaptureRun::recordOneSecond()
{
    child<QCheckBox>(pWindow.get(), "ckTime")->click();
    child<QSpinBox>(pWindow.get(), "spTime")->setValue(1);
    child<QComboBox>(pWindow.get(), "cbTimeUnit")->setCurrentIndex(0);
    RunDriver driver(RunEnd::Wait);
    if (!runToEnd(pWindow.get(), child<QToolButton>(pWindow.get(), "btnRun")))
        return QString();
    child<QCheckBox>(pWindow.get(), "ckTime")->click();
    return pWindow->lastLogFile();
}

LoggingWaitDlg *TestCaptureRun::startOpenRun()
{
    child<QToolButton>(pWindow.get(), "btnRun")->click();
    LoggingWaitDlg *pDlg = nullptr;
    const bool fShown = QTest::qWaitFor(
        [&] { return (pDlg = pWindow->findChild<LoggingWaitDlg *>()) && pDlg->isVisible(); }, 10000);
    return fShown ? pDlg : nullptr;
}

// A run does not lock the program: with the progress window open, a viewer of
// an earlier log zooms and the Files tab exports that log, each driven by input
// through its window (which a modal window would block); the controls that would
// change the running acquisition are disabled and say why.
void TestCaptureRun::programWorksDuringRun()
{
    startWindow();
    const QString strEarlier = recordOneSecond();
    QVERIFY(QFileInfo::exists(strEarlier));

    ModalDriver driver([](QWidget *pModal) {
        if (qobject_cast<LoggingWaitDlg *>(pModal) || qobject_cast<ZtSaveLoadWaitDlg *>(pModal))
            return;
        const char *pszButton = qobject_cast<FileSaveAsDlg *>(pModal) ? "btnSave" : "btnAccept";
        if (auto *pButton = pModal->findChild<QPushButton *>(pszButton))
            pButton->click();
    });
    LoggingWaitDlg *pRunDlg = startOpenRun();
    QVERIFY(pRunDlg);
    QVERIFY(!pRunDlg->isModal());
    QVERIFY(QApplication::activeModalWidget() == nullptr);

    for (const char *pszName : { "btnRun", "btnAnalogSampleRate", "btnCh01", "leRecName", "ckTime",
             "ckStorage", "leWorkingDir", "btnWorkingDir" }) {
        QWidget *pControl = child<QWidget>(pWindow.get(), pszName);
        QVERIFY2(!pControl->isEnabled(), pszName);
        QVERIFY2(pControl->toolTip().startsWith("Not available while logging"), pszName);
    }

    // A viewer of the earlier log zooms by key through its own window.
    WaveViewerDlg *pViewer = pWindow->openLogInViewer(strEarlier);
    QVERIFY(pViewer);
    QVERIFY(QTest::qWaitForWindowExposed(pViewer));
    auto *pPlot = pViewer->findChild<WavePlot *>();
    QVERIFY(pPlot);
    // Once loaded, the whole second of samples spans the plot (many per pixel).
    QTRY_VERIFY(pPlot->view().dbPerPixel > 10.0);
    const double dbPerPixel = pPlot->view().dbPerPixel;
    pViewer->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(pViewer));
    pPlot->setFocus();
    QTest::keyClick(pViewer->windowHandle(), Qt::Key_Plus);
    QVERIFY(pPlot->view().dbPerPixel < dbPerPixel);

    // The Files tab: a click through the main window selects the earlier log, Export writes it.
    child<QTabWidget>(pWindow.get(), "tabWidget")->setCurrentIndex(TAB_FILES);
    auto *pView = pWindow->findChild<FileTableView *>();
    QModelIndex idx;
    QTRY_VERIFY((idx = pView->model()
                           ->match(pView->model()->index(0, 0, pView->rootIndex()), Qt::DisplayRole,
                               QFileInfo(strEarlier).fileName(), 1, Qt::MatchExactly)
                           .value(0))
                    .isValid());
    const QPoint ptRow = pView->viewport()->mapTo(pWindow.get(), pView->visualRect(idx).center());
    QTest::mouseClick(pWindow->windowHandle(), Qt::LeftButton, Qt::NoModifier, ptRow);
    QCOMPARE(QFileInfo(pView->currentSelectedFile()), QFileInfo(strEarlier));
    QAction *pCsv = nullptr;
    for (QAction *pAction : child<QToolButton>(pWindow.get(), "btnExport")->menu()->actions())
        if (pAction->text().endsWith("(*.csv)"))
            pCsv = pAction;
    QVERIFY(pCsv);
    pCsv->trigger();
    const QString strCsv = PathChangeSuffix(strEarlier, ".csv");
    QVERIFY(QFileInfo(strCsv).size() > 0);
    QVERIFY(pWindow->isLogging());

    // Stop ends the run as before; the controls are free again.
    QSignalSpy spyEnded(pWindow.get(), &VexLogger::sig_RunEnded);
    pRunDlg->findChild<QPushButton *>("btnStop")->click();
    QVERIFY(spyEnded.wait(60000));
    QVERIFY(child<QWidget>(pWindow.get(), "leWorkingDir")->isEnabled());
    QVERIFY(!child<QWidget>(pWindow.get(), "leWorkingDir")->toolTip().startsWith("Not available"));
    QVERIFY(pWindow->lastLogFile() != strEarlier && QFileInfo::exists(pWindow->lastLogFile()));
}

// Closing the main window during a run asks; Keep Recording goes on, Stop and
// Keep (the default) ends the run, keeps its log and then closes the window.
void TestCaptureRun::closingDuringRunAsks()
{
    startWindow();
    QString strAnswer = "btnReject";
    // Only the close question gets the answer under test; others (a low free
    // space warning on a full build machine) are accepted.
    ModalDriver driver([&strAnswer](QWidget *pModal) {
        if (qobject_cast<LoggingWaitDlg *>(pModal))
            return;
        if (pModal->windowTitle() != "Logging in Progress")
            ModalDriver::acceptOrClose(pModal);
        else if (auto *pButton = pModal->findChild<QPushButton *>(strAnswer))
            pButton->click();
    });
    QVERIFY(startOpenRun());
    QVERIFY(!pWindow->close());
    QCOMPARE(driver.titles().filter("Logging in Progress").size(), 1);
    QVERIFY(pWindow->isVisible() && pWindow->isLogging());

    strAnswer = "btnAccept";
    QSignalSpy spyEnded(pWindow.get(), &VexLogger::sig_RunEnded);
    pWindow->close();
    QCOMPARE(driver.titles().filter("Logging in Progress").size(), 2);
    QVERIFY(spyEnded.wait(60000));
    QTRY_VERIFY(!pWindow->isVisible());
    QVERIFY(QFileInfo::exists(pWindow->lastLogFile()));
    const LoadedLog log = loadLog(pWindow->lastLogFile());
    QCOMPARE(log.iCode, int(LOG_LOAD_OK));
}

QTEST_MAIN(TestCaptureRun)
#include "tst_gui_capture_run.moc"
