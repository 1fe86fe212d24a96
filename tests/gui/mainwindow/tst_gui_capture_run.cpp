#include "AppTestSupport.h"

#include "core/instrument/VexHwSim.h"
#include "core/logfile/LogFormat.h"
#include "core/logfile/VexFileHandler.h"
#include "core/logfile/WAVE_DATA.h"
#include "core/pipeline/VexLoggerHandler.h"
#include "gui/logging/LoggingWaitDlg.h"
#include "gui/mainwindow/VexLogger.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QLineEdit>
#include <QSpinBox>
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
        if (QPushButton *pAccept = pModal->findChild<QPushButton *>("btnAccept");
            pAccept && !pAccept->isHidden())
            pAccept->click();
        else
            pModal->close();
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

private:
    void startWindow();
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
        pRun->click();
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
        pRun->click();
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
        pRun->click();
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
    pRun->click();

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
        child<QToolButton>(pWindow.get(), "btnRun")->click();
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
        child<QToolButton>(pWindow.get(), "btnRun")->click();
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

QTEST_MAIN(TestCaptureRun)
#include "tst_gui_capture_run.moc"
