/*
 * Builds the main window against simulated instruments set through VexHwSim and checks how startup
 * ends. Demo mode is used when nothing is found or the instance key is already held; calibration
 * errors and a device lost while opening give error boxes; a refused selection offers demo mode.
 * Other functions check options, geometry and panel state carried from one window to the next, tab
 * and sliding-panel layout, combo popups, and the built program run as a separate process. init
 * and cleanup give each function a fresh TestEnvironment, so saved settings carry over only
 * between windows within one function. Each test makes its ModalDriver before the window, so the
 * boxes raised while the window is built are answered and recorded.
 */
#include "../../core/logfile/SimLogFile.h"
#include "AppTestSupport.h"

#include "core/instrument/InstrumentKey.h"
#include "core/instrument/VexHwSim.h"
#include "core/logfile/LogFormat.h"
#include "core/settings/EnvSettings.h"
#include "gui/device/cMultiDevDlg.h"
#include "gui/mainwindow/SingleInstance.h"
#include "gui/mainwindow/VexLogger.h"
#include "gui/mainwindow/myStyle.h"
#include "gui/viewer/WaveViewerDlg.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QLayout>
#include <QProcess>
#include <QSharedMemory>
#include <QSpinBox>
#include <QSplashScreen>
#include <QStatusBar>
#include <QTabBar>
#include <QTabWidget>
#include <QToolButton>
#include <QtTest>

#include <memory>

// Needed so QList<SIM_DEVICE> can be a QTest data column.
Q_DECLARE_METATYPE(SIM_DEVICE)

static SIM_DEVICE simDevice(const QString &strSerial, bool fCorrupt = false)
{
    // Every simulated device is model 554 with four channels; only the serial and the calibration
    // flag vary.
    SIM_DEVICE d;
    d.iModel = 554;
    d.strSerial = strSerial;
    d.iChannels = 4;
    d.fCorruptCalibration = fCorrupt;
    return d;
}

// The exact text of the error box expected when the calibration flag is set.
static const char *const s_pszCalibrationText
    = "The calibration data is corrupted. Please restore the factory calibration data; if the problem still "
      "exists, please contact your local distributor.";

class TestStartup : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void startsByDevicesFound_data();
    void startsByDevicesFound();
    void instanceKeyHeldGivesDemoMode();
    void openingFailureEndsStartup();
    void refusedSelectionOffersDemoMode_data();
    void refusedSelectionOffersDemoMode();
    void closingSavesLoggerOptions();
    void windowStateRemembered();
    void settingsOfOtherInstrumentsKeepConnectedChannels();
    void aboutTabStaysAtBottom_data();
    void aboutTabStaysAtBottom();
    void panelReversesWhileSliding();
    void comboListDropsBelowBox();
    void secondCopyHandsFilesOver();
    void infoOptionsPrintAndExit_data();
    void infoOptionsPrintAndExit();

private:
    std::unique_ptr<TestEnvironment> pEnv;
};

void TestStartup::initTestCase()
{
    QApplication::setStyle(new myStyle);
}

void TestStartup::init()
{
    pEnv.reset(new TestEnvironment);
}

void TestStartup::cleanup()
{
    pEnv.reset();
}

void TestStartup::startsByDevicesFound_data()
{
    // slBoxTitles lists the titles of the modal boxes in the order they appeared; strBoxText is
    // the first box's text, or empty to skip that check.
    QTest::addColumn<QList<SIM_DEVICE>>("lstDevices");
    QTest::addColumn<QStringList>("slBoxTitles");
    QTest::addColumn<QString>("strBoxText");
    QTest::addColumn<QString>("strTitle");
    QTest::addColumn<QStringList>("slSerials");
    QTest::addColumn<QString>("strInstrument");

    QTest::newRow("none: demo notice once")
        << QList<SIM_DEVICE>() << QStringList { "Demo Mode" }
        << "Instrument not found. This program will continue in demo mode."
        << "Norvane VEX Logger (ver 1.1.1 - Demo)" << QStringList { "Demo 1" }
        << "Demo (simulated instrument)";
    // One healthy device starts with no box at all, and the label shows the model name with its
    // serial.
    QTest::newRow("one: no dialog") << QList<SIM_DEVICE> { simDevice("VX5541001") } << QStringList()
                                    << QString() << "Norvane VEX Logger (ver 1.1.1)"
                                    << QStringList { "VX5541001" } << "VEX-5504 VX5541001";
    // Corrupted calibration raises one Error box, but startup still goes on with that device.
    QTest::newRow("one, corrupted calibration: error and start")
        << QList<SIM_DEVICE> { simDevice("VX5541002", true) } << QStringList { "Error" }
        << s_pszCalibrationText << "Norvane VEX Logger (ver 1.1.1)" << QStringList { "VX5541002" }
        << "VEX-5504 VX5541002";
}

void TestStartup::startsByDevicesFound()
{
    QFETCH(QList<SIM_DEVICE>, lstDevices);
    QFETCH(QStringList, slBoxTitles);
    QFETCH(QString, strBoxText);
    QFETCH(QString, strTitle);
    QFETCH(QStringList, slSerials);
    QFETCH(QString, strInstrument);

    // Set before the window is built, since the devices are found during construction.
    VexHwSim::setDevices(lstDevices);
    ModalDriver driver;
    VexLogger w(nullptr);

    QVERIFY(w.isStarted());
    QCOMPARE(driver.titles(), slBoxTitles);
    if (!strBoxText.isEmpty())
        QCOMPARE(driver.lstSeen.first().strText, strBoxText);
    QCOMPARE(w.windowTitle(), strTitle);
    QCOMPARE(w.isDemoMode(), lstDevices.isEmpty());
    QCOMPARE(w.deviceSerials(), slSerials);
    // The window says which instrument it works with.
    QCOMPARE(w.findChild<QLabel *>(QStringLiteral("lbInstrument"))->text(), strInstrument);
    // Held for as long as the instruments are open, so that a second process starts in demo mode.
    QCOMPARE(InstrumentKey::isFree(), lstDevices.isEmpty());
    auto *pTabs = w.findChild<QTabWidget *>(QStringLiteral("tabWidget"));
    QCOMPARE(pTabs->currentIndex(), int(TAB_CAPTURE));
    // The spacer tab is disabled, so it can never be selected.
    QVERIFY(!pTabs->isTabEnabled(TAB_SPACER));
    for (const char *pszHidden : { "btnTest", "btnDevice" })
        QVERIFY2(w.findChild<QWidget *>(QLatin1String(pszHidden))->isHidden(), pszHidden);
    // The ways to open a log in a viewer, and the viewer limit.
    for (const char *pszShown : { "btnShowWave", "btnOpen", "fmDisplay" })
        QVERIFY2(!w.findChild<QWidget *>(QLatin1String(pszShown))->isHidden(), pszShown);
}

void TestStartup::instanceKeyHeldGivesDemoMode()
{
    // While another process holds the key the instruments are left alone.
    VexHwSim::setDevices({ simDevice("VX5541003") });
    // Making a shared-memory segment under this key in the test process plays the role of another
    // running copy; create() fails if the segment already exists.
    QSharedMemory other(QStringLiteral("Norvane_KR9"));
    QVERIFY(other.create(1));
    ModalDriver driver;
    VexLogger w(nullptr);
    QVERIFY(w.isDemoMode());
    QCOMPARE(driver.titles(), QStringList { "Demo Mode" });
    QCOMPARE(w.deviceSerials(), QStringList { "Demo 1" });
}

void TestStartup::openingFailureEndsStartup()
{
    // The instrument goes away between detection and opening.
    VexHwSim::setDevices({ simDevice("VX5541004") });
    // The window is handed the splash for its progress messages; the handler empties the device
    // list at "Initializing hardware...", between detection and opening.
    QSplashScreen splash;
    connect(&splash, &QSplashScreen::messageChanged, this, [](const QString &strMessage) {
        if (strMessage == QLatin1String("Initializing hardware..."))
            VexHwSim::setDevices({});
    });
    ModalDriver driver;
    // Held in a unique_ptr so it can be destroyed explicitly and the static instance checked
    // afterwards.
    std::unique_ptr<VexLogger> pWindow(new VexLogger(&splash));

    QVERIFY(!pWindow->isStarted());
    QCOMPARE(driver.titles(), QStringList { "Error" });
    QCOMPARE(driver.lstSeen.first().strText,
        QStringLiteral("Unable to connect to the selected device(s)...\r\nProgram terminated!"));
    QVERIFY(!pWindow->isVisible());
    pWindow.reset();
    // Once the window is destroyed, no instance is left behind.
    QVERIFY(!VexLogger::instance());
}

void TestStartup::refusedSelectionOffersDemoMode_data()
{
    QTest::addColumn<bool>("fDemo");
    QTest::newRow("exit") << false;
    QTest::newRow("continue in demo mode") << true;
}

void TestStartup::refusedSelectionOffersDemoMode()
{
    QFETCH(bool, fDemo);
    VexHwSim::setDevices({ simDevice("VX5541005"), simDevice("VX5541006") });
    // The selection dialog is rejected; the question box that follows is answered by clicking its
    // accept or reject button according to fDemo.
    ModalDriver driver([fDemo](QWidget *pModal) {
        if (qobject_cast<cMultiDevDlg *>(pModal)) {
            QMetaObject::invokeMethod(pModal, "reject");
            return;
        }
        pModal->findChild<QPushButton *>(QLatin1String(fDemo ? "btnAccept" : "btnReject"))->click();
    });
    std::unique_ptr<VexLogger> pWindow(new VexLogger(nullptr));

    // Nothing failed, so nothing says so: the question names the choice.
    QCOMPARE(driver.lstSeen.size(), 2);
    // Two boxes: the selection dialog and then this question.
    QCOMPARE(driver.lstSeen.last().strTitle, QStringLiteral("No Instrument Selected"));
    QVERIFY(!driver.lstSeen.last().strText.contains(QStringLiteral("Unable")));
    QVERIFY(driver.lstSeen.last().strText.contains(QStringLiteral("demo mode")));
    QCOMPARE(pWindow->isStarted(), fDemo);
    QCOMPARE(pWindow->isDemoMode(), fDemo);
    QCOMPARE(pWindow->deviceSerials(), fDemo ? QStringList { "Demo 1" } : QStringList());
    if (fDemo)
        QVERIFY(pWindow->windowTitle().endsWith(QStringLiteral(" - Demo)")));
}

void TestStartup::closingSavesLoggerOptions()
{
    // The driver outlives both windows in this test.
    ModalDriver driver;
    {
        VexLogger w(nullptr);
        w.show();
        auto *pSleep = w.findChild<QCheckBox *>(QStringLiteral("ckPreventSleep"));
        auto *pOverwrite = w.findChild<QCheckBox *>(QStringLiteral("ckOverwrite"));
        auto *pViewers = w.findChild<QSpinBox *>(QStringLiteral("spMaxWaveViewer"));
        QVERIFY(!pSleep->isChecked() && !pOverwrite->isChecked());
        QCOMPARE(pViewers->value(), 1);
        pSleep->click();
        pOverwrite->click();
        pViewers->setValue(3);
        // close() returns true only if the window accepted closing; the options are written at
        // that point.
        QVERIFY(w.close());
    }
    // The saved options file must exist in the settings folder after the close.
    QVERIFY(QFileInfo::exists(settingsFolder() + QStringLiteral("UserEnv_LOG.ztr")));
    VexLogger w(nullptr);
    QVERIFY(w.findChild<QCheckBox *>(QStringLiteral("ckPreventSleep"))->isChecked());
    QVERIFY(w.findChild<QCheckBox *>(QStringLiteral("ckOverwrite"))->isChecked());
    QCOMPARE(w.findChild<QSpinBox *>(QStringLiteral("spMaxWaveViewer"))->value(), 3);
    // The loaded config agrees with the restored spin box.
    QCOMPARE(w.config()->iMaxWaveViewer, 3);
}

void TestStartup::windowStateRemembered()
{
    ModalDriver driver;
    const QRect rect(10, 0, 770, 600); // inside the virtual screen
    {
        VexLogger w(nullptr);
        w.show();
        w.setGeometry(rect);
        QTRY_COMPARE(w.geometry(), rect);
        // The power panel is opened before closing, so the next window must restore it open with
        // the file panel still closed.
        w.findChild<QToolButton *>(QStringLiteral("btnPowerOptions"))->click();
        QVERIFY(w.close());
    }
    VexLogger w(nullptr);
    w.show();
    // The size comes back (the place too, shifted by the frame the virtual
    // screen's windows do not have).
    QTRY_COMPARE(w.size(), rect.size());
    QVERIFY(w.findChild<QToolButton *>(QStringLiteral("btnPowerOptions"))->isChecked());
    QVERIFY(!w.findChild<QToolButton *>(QStringLiteral("btnFileOptions"))->isChecked());
    // The restored panel slides open, so this waits until its area's maximum height rises above 0.
    QTRY_VERIFY(w.findChild<QWidget *>(QStringLiteral("saPowerOptions"))->maximumHeight() > 0);
}

void TestStartup::settingsOfOtherInstrumentsKeepConnectedChannels()
{
    // Saved with a stack of two four-channel instruments, channel 1 off.
    CONFIG_LOG saved;
    saved.SetChannelCount(2, 8);
    saved.SetChannelOn(0, false);
    saved.fPreventSleep = true;
    QVERIFY(QDir().mkpath(settingsFolder()));
    // The folder is created and the save must succeed, so the window below reads these settings.
    QVERIFY(saveUserEnvLog(&saved));

    ModalDriver driver;
    VexLogger w(nullptr);
    QVERIFY(w.isDemoMode());
    // In demo mode the window keeps one four-channel instrument rather than the eight saved
    // channels on two devices.
    QCOMPARE(w.config()->iChannelNum, 4);
    QCOMPARE(w.config()->iDeviceNum, 1);
    // Channel 5 existed only in the saved layout and is disabled; channel 4 is still connected.
    QVERIFY(!w.findChild<QToolButton *>(QStringLiteral("btnCh05"))->isEnabled());
    QVERIFY(w.findChild<QToolButton *>(QStringLiteral("btnCh04"))->isEnabled());
    // The user's own choices stay.
    QVERIFY(!w.config()->IsChannelOn(0));
    QVERIFY(w.config()->fPreventSleep);
}

void TestStartup::aboutTabStaysAtBottom_data()
{
    QTest::addColumn<int>("iHeight");
    // 695 is the initial height, the same one the screenshots use.
    QTest::newRow("initial") << 695;
    QTest::newRow("taller") << 900;
    QTest::newRow("shorter") << 600;
}

void TestStartup::aboutTabStaysAtBottom()
{
    QFETCH(int, iHeight);
    ModalDriver driver;
    VexLogger w(nullptr);
    w.show();
    w.resize(774, iHeight);
    QTRY_COMPARE(w.height(), iHeight);
    auto *pTabs = w.findChild<QTabWidget *>(QStringLiteral("tabWidget"));
    QTabBar *pBar = pTabs->tabBar();
    // The tab widget ends where the status bar begins.
    QTRY_COMPARE(pTabs->height() + w.statusBar()->height(), iHeight);
    // tabRect's bottom is inclusive, so adding 1 gives the row just below the About tab; with a
    // 640 px tab widget its bottom is 639.
    QTRY_COMPARE(pBar->tabRect(TAB_ABOUT).bottom() + 1, pTabs->height());
    // The Capture tab starts at the very top of the bar.
    QCOMPARE(pBar->tabRect(TAB_CAPTURE).top(), 0);
}

void TestStartup::panelReversesWhileSliding()
{
    ModalDriver driver;
    VexLogger w(nullptr);
    w.show();
    auto *pTabs = w.findChild<QTabWidget *>(QStringLiteral("tabWidget"));
    pTabs->setCurrentIndex(TAB_SETTINGS);
    auto *pFrame = w.findChild<QWidget *>(QStringLiteral("fmFileOptions"));
    auto *pArea = w.findChild<QWidget *>(QStringLiteral("saFileOptions"));
    auto *pButton = w.findChild<QToolButton *>(QStringLiteral("btnFileOptions"));
    // The frame's closed height is the baseline, and the area is hidden with a maximum height of
    // 0.
    const int iClosed = pFrame->height();
    QCOMPARE(pArea->maximumHeight(), 0);
    QCOMPARE(pButton->arrowType(), Qt::RightArrow);

    pButton->click();
    QCOMPARE(pButton->arrowType(), Qt::DownArrow);
    // Waits until the slide has actually begun before reversing it.
    QTRY_VERIFY(pFrame->maximumHeight() > iClosed);
    // A second click reverses from where the slide stands, without a jump.
    const int iAtReverse = pFrame->maximumHeight();
    pButton->click();
    QCOMPARE(pButton->arrowType(), Qt::RightArrow);
    // Heights more than 2 px above the reversing point fail, so a slide that kept growing or
    // jumped open fails here.
    QVERIFY(qAbs(pFrame->maximumHeight() - iAtReverse) <= 2 || pFrame->maximumHeight() < iAtReverse);
    QTRY_COMPARE(pFrame->maximumHeight(), iClosed);
    QCOMPARE(pArea->maximumHeight(), 0);

    // Fully open shows the whole content.
    pButton->click();
    auto *pContent = w.findChild<QWidget *>(QStringLiteral("saFileOptionsContent"));
    QTRY_COMPARE(pArea->maximumHeight(), pContent->layout()->sizeHint().height());
    // Fully open, the frame is its closed height plus the content's size hint.
    QTRY_COMPARE(pFrame->height(), iClosed + pContent->layout()->sizeHint().height());
}

void TestStartup::comboListDropsBelowBox()
{
    // The list opens below the box, not over it at the current item.
    QComboBox combo;
    // With the last of four items current, a popup placed over the current item would start above
    // the box.
    combo.addItems({ "sec", "min", "hr", "day" });
    combo.setCurrentIndex(3);
    combo.move(100, 100);
    combo.show();
    QVERIFY(QTest::qWaitForWindowExposed(&combo));
    combo.showPopup();
    QWidget *pPopup = combo.view()->window();
    QTRY_VERIFY(pPopup->isVisible());
    // The popup's top must be at or below the box's bottom edge in global coordinates, with a 1 px
    // allowance.
    QVERIFY(pPopup->geometry().top() >= combo.mapToGlobal(QPoint(0, combo.height())).y() - 1);
    combo.hidePopup();
}

static QString programPath()
{
    // The program built in this build tree, run as a child process.
    return QStringLiteral(VEX_BINARY_DIR "/src/vexlogger");
}

// A second `vexlogger FILE.LOG` while a copy runs: the running copy opens the
// file in a viewer, the second process ends with 0 and shows nothing of its own.
void TestStartup::secondCopyHandsFilesOver()
{
    QTemporaryDir dir;
    const QString strSocket = dir.filePath("instance.socket");
    // The child inherits this variable through systemEnvironment(), so both copies use a socket
    // inside the temporary folder.
    qputenv("VEXLOGGER_INSTANCE_SOCKET", QFile::encodeName(strSocket));
    const QString strLog = dir.filePath("handed.LOG");
    // The log the second copy is asked to open; writing it must succeed.
    QVERIFY(writeSimLog(strLog, simLogConfig(8, { 0 }, 1000), 1000));

    ModalDriver notices;
    VexLogger w(nullptr);
    QVERIFY(w.isStarted());
    w.show();
    // The test makes the listener itself and connects it to openHandedFiles, so files received
    // over the socket open viewers in w.
    SingleInstance instance;
    QVERIFY(instance.listen());
    connect(&instance, &SingleInstance::sig_FilesReceived, &w, &VexLogger::openHandedFiles);
    QVERIFY(w.viewerWindows().isEmpty());

    QProcess second;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Offscreen, so the child needs no display.
    env.insert("QT_QPA_PLATFORM", "offscreen");
    second.setProcessEnvironment(env);
    // Merged channels let readAll() see stdout and stderr together for the "demo mode" check.
    second.setProcessChannelMode(QProcess::MergedChannels);
    second.start(programPath(), { strLog });
    QVERIFY(second.waitForStarted());
    // The running copy answers from its event loop.
    QTRY_VERIFY_WITH_TIMEOUT(second.state() == QProcess::NotRunning, 30000);
    QCOMPARE(second.exitStatus(), QProcess::NormalExit);
    QCOMPARE(second.exitCode(), 0);
    QVERIFY2(!second.readAll().contains("demo mode"), "the second copy started up");
    QCOMPARE(w.viewerWindows().size(), 1);
    QCOMPARE(w.viewerWindows().first()->files().size(), 1);
    QCOMPARE(QFileInfo(w.viewerWindows().first()->files().first()), QFileInfo(strLog));
    // Unset so later code in this process does not use the socket.
    qunsetenv("VEXLOGGER_INSTANCE_SOCKET");
}

void TestStartup::infoOptionsPrintAndExit_data()
{
    QTest::addColumn<QString>("option");
    QTest::addColumn<QString>("start");
    QTest::newRow("--help") << "--help"
                            << "Usage: vexlogger [FILE.LOG...]";
    QTest::newRow("-h") << "-h"
                        << "Usage: vexlogger [FILE.LOG...]";
    QTest::newRow("--version") << "--version"
                               << "vexlogger " VEX_VERSION "\n";
}

// Answered without a display and without starting the program.
void TestStartup::infoOptionsPrintAndExit()
{
    QFETCH(QString, option);
    QFETCH(QString, start);
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // With xcb forced and DISPLAY removed there is no display to connect to, so a row passes only
    // if the option is handled before the GUI platform is needed.
    env.remove("DISPLAY");
    env.insert("QT_QPA_PLATFORM", "xcb");
    p.setProcessEnvironment(env);
    p.start(programPath(), { option });
    // waitForFinished returns false on timeout or if the process never started.
    QVERIFY(p.waitForFinished(30000));
    QCOMPARE(p.exitCode(), 0);
    // Only the start of the output is compared, so the rest of the help text can change; the
    // option name is the failure message.
    QVERIFY2(QString::fromUtf8(p.readAllStandardOutput()).startsWith(start), qPrintable(option));
}

QTEST_MAIN(TestStartup)
#include "tst_gui_startup.moc"
