/*
 * Checks that the main window takes its device list, opened instrument, capture controls, run-end
 * messages and stored connection options from whichever instrument backend is registered with
 * InstrumentBackendFactory. registerFake installs a factory that builds a FakeBackend for every
 * VexLogger constructed afterwards and keeps a handle to that backend's recorded calls, so a test
 * can read what the window opened and which options it passed. Each test builds a TestEnvironment,
 * registers or simulates devices, installs a ModalDriver to answer dialogs, then constructs the
 * window. cleanup removes the factories after every test so a fake never reaches the next one.
 */
#include "AppTestSupport.h"

#include "../../core/instrument/FakeBackend.h"
#include "core/instrument/InstrumentBackendFactory.h"
#include "core/instrument/VexHwSim.h"
#include "core/logfile/LogFormat.h"
#include "core/settings/InstrumentSettings.h"
#include "gui/channels/ChannelSetting.h"
#include "gui/device/cMultiDevDlg.h"
#include "gui/mainwindow/VexLogger.h"

#include <QCheckBox>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <QToolButton>
#include <QtTest>

#include <memory>

// The main window with an instrument backend other than the simulated one:
// what it lists, opens and offers comes from that backend.
class TestBackends : public QObject
{
    Q_OBJECT

private:
    // Every VexHwCtrl made from now on gets a fake backend with these devices.
    void registerFake(int iDevices, std::function<void(FakeBackend &)> fnSetUp = {})
    {
        // The factory runs later, inside the VexLogger constructor, and may run again for a second
        // window; storing each backend's Calls through a shared outer pointer lets latestCalls see
        // the most recent one. The inner pointer starts null, so latestCalls is only usable once a
        // window has been built.
        auto pCalls = std::make_shared<std::shared_ptr<FakeBackend::Calls>>();
        // The factory ignores its string argument and captures iDevices and fnSetUp by value, so
        // every backend it builds gets the same device count and setup.
        InstrumentBackendFactory::addFactory([iDevices, pCalls, fnSetUp](const QString &) {
            // The 8 is the channel count the tests below expect: eight enabled channel buttons and
            // 8 in the device dialog's channel column.
            auto pFake = std::make_unique<FakeBackend>(QStringLiteral("fake"), iDevices, 8);
            *pCalls = pFake->calls();
            // Setup runs after the calls handle is taken and before the window sees the backend,
            // so fields such as m_llClipped are already in place when the window first uses it.
            if (fnSetUp)
                fnSetUp(*pFake);
            return pFake;
        });
        m_pLatestCalls = pCalls;
    }
    std::shared_ptr<FakeBackend::Calls> latestCalls() const { return *m_pLatestCalls; }

    // Only the model and serial are set; every other SIM_DEVICE field keeps its default.
    static SIM_DEVICE simDevice(const QString &strSerial, int iModel = 554)
    {
        SIM_DEVICE d;
        d.iModel = iModel;
        d.strSerial = strSerial;
        return d;
    }

    std::shared_ptr<std::shared_ptr<FakeBackend::Calls>> m_pLatestCalls;

private slots:
    // QtTest runs this after each test function; without it, a factory registered by one test
    // would still supply backends to the windows of the following tests.
    void cleanup() { InstrumentBackendFactory::clearFactories(); }

    // A single fake device is opened without showing the device dialog, so no modal is recorded.
    void oneInstrumentOpensStraightAway()
    {
        TestEnvironment env;
        registerFake(1);
        ModalDriver driver;
        VexLogger w(nullptr);
        QVERIFY(w.isStarted());
        QVERIFY(driver.lstSeen.isEmpty()); // neither the device dialog nor demo mode
        QVERIFY(!w.isDemoMode());
        QCOMPARE(w.deviceSerials(), QStringList { "fake:0" });
        QCOMPARE(latestCalls()->slOpened, QStringList { "fake:0" });
        QCOMPARE(w.findChild<QLabel *>(QStringLiteral("lbInstrument"))->text(),
            QStringLiteral("Acme Scope 0 fake:0"));
    }

    void captureTabFollowsTheInstrument()
    {
        TestEnvironment env;
        registerFake(1);
        ModalDriver driver;
        VexLogger w(nullptr);
        QVERIFY(w.isStarted());

        // Its own rates, highest first.
        auto *pRate = w.findChild<QPushButton *>(QStringLiteral("btnAnalogSampleRate"));
        QStringList slRates;
        for (QAction *pAction : pRate->menu()->actions())
            slRates << pAction->text();
        // lstSampleRate is ascending while the menu lists the highest rate first, so action 1 is
        // the middle rate, 20000.
        QCOMPARE(slRates.size(), 3);
        QCOMPARE(w.config()->lstSampleRate, QList<qint64>({ 1000, 20000, 100000 }));
        pRate->menu()->actions().at(1)->trigger();
        QCOMPARE(w.config()->llSampleRate, qint64(20000));

        // As many channel buttons as it has channels.
        for (int i = 0; i < 16; ++i) {
            auto *pButton
                = w.findChild<QToolButton *>(QStringLiteral("btnCh%1").arg(i + 1, 2, 10, QLatin1Char('0')));
            QVERIFY(pButton);
            // All sixteen buttons exist; only the first eight are enabled because the fake reports
            // eight channels.
            QCOMPARE(pButton->isEnabled(), i < 8);
        }

        // The converter's resolution, with nothing to choose.
        auto *pAdc = w.findChild<QPushButton *>(QStringLiteral("btnADCBits"));
        QCOMPARE(pAdc->text(), QStringLiteral("10 bits"));
        QVERIFY(!pAdc->isEnabled());
        QVERIFY(pAdc->toolTip().contains(QStringLiteral("16-bit codes")));

        // The channel popup: coupling can be set, the range and offset cannot.
        w.findChild<QToolButton *>(QStringLiteral("btnCh01"))->click();
        ChannelSetting *pPopup = nullptr;
        // The popup appears asynchronously, so QTRY_VERIFY polls; the assignment inside the
        // condition keeps the pointer it finds.
        QTRY_VERIFY((pPopup = w.findChild<ChannelSetting *>()) != nullptr);
        QVERIFY(pPopup->findChild<QPushButton *>(QStringLiteral("bnCoupling"))->isEnabled());
        // QVERIFY2 passes the control's name as the message so a failure shows which fixed control
        // was enabled or lacked the tooltip.
        for (const char *pszFixed : { "bnVoltDiv", "bnVDivS", "bnVDivL", "bnVoltOfs", "bnBWL" }) {
            QWidget *pControl = pPopup->findChild<QWidget *>(QLatin1String(pszFixed));
            QVERIFY2(!pControl->isEnabled(), pszFixed);
            QVERIFY2(pControl->toolTip().startsWith(QStringLiteral("The instrument")), pszFixed);
        }

        // The parameter operations rebuild the rates from the modes; the
        // instrument's list and resolution survive a channel switched off and Reset.
        pPopup->findChild<QCheckBox *>(QStringLiteral("ckOnOff"))->click();
        QVERIFY(!w.config()->IsChannelOn(0));
        QCOMPARE(w.config()->lstSampleRate, QList<qint64>({ 1000, 20000, 100000 }));
        QCOMPARE(w.config()->llSampleRate, qint64(20000));
        // The default ModalDriver answers the reset confirmation, so Reset goes ahead; QTRY waits
        // for the channel to come back on.
        w.findChild<QToolButton *>(QStringLiteral("btnReset"))->click();
        QTRY_VERIFY(w.config()->IsChannelOn(0));
        QCOMPARE(w.config()->lstSampleRate, QList<qint64>({ 1000, 20000, 100000 }));
        QCOMPARE(w.config()->iAdcBits, 16);
        QCOMPARE(pRate->menu()->actions().size(), 3);
    }

    // No factory is registered here, so the window uses the simulated backend and its range,
    // offset, bandwidth and resolution controls stay editable.
    void simulatedInstrumentKeepsItsControls()
    {
        TestEnvironment env;
        VexHwSim::setDevices({ simDevice(QStringLiteral("VX1")) });
        ModalDriver driver;
        VexLogger w(nullptr);
        QVERIFY(w.isStarted());
        auto *pAdc = w.findChild<QPushButton *>(QStringLiteral("btnADCBits"));
        QVERIFY(pAdc->isEnabled());
        QCOMPARE(pAdc->text(), QStringLiteral("%1 bits").arg(w.config()->iAdcBits));
        w.findChild<QToolButton *>(QStringLiteral("btnCh01"))->click();
        ChannelSetting *pPopup = nullptr;
        QTRY_VERIFY((pPopup = w.findChild<ChannelSetting *>()) != nullptr);
        for (const char *pszControl : { "bnCoupling", "bnVoltDiv", "bnVoltOfs", "bnBWL" })
            QVERIFY2(pPopup->findChild<QWidget *>(QLatin1String(pszControl))->isEnabled(), pszControl);
    }

    // Two fake and three simulated devices mean more than one instrument, so the window shows
    // cMultiDevDlg at start and the driver below answers it.
    void deviceDialogListsEveryBackend()
    {
        TestEnvironment env;
        registerFake(2);
        VexHwSim::setDevices({ simDevice(QStringLiteral("VX1")), simDevice(QStringLiteral("VX2"), 550),
            simDevice(QStringLiteral("VX3"), 551) });
        QStringList slRows, slStackRows;
        bool fStackOffered = false;
        ModalDriver driver([&](QWidget *pModal) {
            auto *pDlg = qobject_cast<cMultiDevDlg *>(pModal);
            // Any other modal is closed so it cannot block the start.
            if (!pDlg) {
                pModal->close();
                return;
            }
            // Columns 1 to 3 hold the name, serial and channel count; the expected rows show the
            // simulated devices numbered first (#1 to #3), then the fakes (#4, #5).
            auto *pList = pDlg->findChild<QTableWidget *>(QStringLiteral("m_DevListview"));
            for (int r = 0; r < pList->rowCount(); ++r) {
                slRows << QStringList { pList->item(r, 1)->text(), pList->item(r, 2)->text(),
                    pList->item(r, 3)->text() }
                              .join(QLatin1Char('|'));
            }
            auto *pStack = pDlg->findChild<QTableWidget *>(QStringLiteral("m_DevListview_Stack"));
            for (int r = 0; r < pStack->rowCount(); ++r)
                slStackRows << pStack->item(r, 2)->text();
            fStackOffered = pDlg->findChild<QWidget *>(QStringLiteral("raStack"))->isEnabled();
            // Single mode, the second fake instrument.
            pDlg->findChild<QRadioButton *>(QStringLiteral("raSingle"))->click();
            // The slot is called directly with row 4, the fifth row, which is the second fake; the
            // window is then expected to open "fake:1" only.
            pDlg->on_ListViewClicked(pList->model()->index(4, 0));
            pDlg->on_okButton_clicked();
        });
        VexLogger w(nullptr);
        QVERIFY(w.isStarted());
        QCOMPARE(slRows,
            QStringList({ "VEX-5504 #1|VX1|4", "VEX-5500 #2|VX2|4", "VEX-5501 #3|VX3|4",
                "Acme Scope 0 #4|tcp-raw/10.0.0.1/5555|8", "Acme Scope 1 #5|tcp-raw/10.0.0.2/5555|8" }));
        // Only the stackable simulated instruments can be stacked.
        QCOMPARE(slStackRows, QStringList({ "VX1", "VX2" }));
        QVERIFY(fStackOffered);
        QCOMPARE(w.deviceSerials(), QStringList { "fake:1" });
        QCOMPARE(latestCalls()->slOpened, QStringList { "fake:1" });
    }

    // The inner scope destroys the first window before the second is built; the second backend's
    // options show that the edits made in the first window were stored and passed on.
    void connectionsReachTheBackendsAtTheNextStart()
    {
        TestEnvironment env;
        registerFake(1);
        {
            ModalDriver driver;
            VexLogger w(nullptr);
            QVERIFY(w.isStarted());
            QCOMPARE(
                latestCalls()->mapOptions.value(QLatin1String(HW_OPTION_SIGROK_CONNECTIONS)).toStringList(),
                QStringList());
            auto *pEdit = w.findChild<QPlainTextEdit *>(QStringLiteral("teSigrokConnections"));
            QVERIFY(pEdit);
            // Entries separated by "; " and by a newline become two separate list entries.
            pEdit->setPlainText(QStringLiteral("rigol-ds:conn=tcp-raw/10.0.0.9/5555; demo-x:conn=y\n"));
            w.findChild<QCheckBox *>(QStringLiteral("ckSigrokDemo"))->click();
        }
        ModalDriver driver;
        VexLogger w(nullptr);
        QVERIFY(w.isStarted());
        // latestCalls now refers to the second window's backend, because the factory replaced the
        // stored handle when it built it.
        const QVariantMap map = latestCalls()->mapOptions;
        QCOMPARE(map.value(QLatin1String(HW_OPTION_SIGROK_CONNECTIONS)).toStringList(),
            QStringList({ "rigol-ds:conn=tcp-raw/10.0.0.9/5555", "demo-x:conn=y" }));
        QCOMPARE(map.value(QLatin1String(HW_OPTION_SIGROK_DEMO)).toBool(), true);
        // Shown again one per line.
        QCOMPARE(w.findChild<QPlainTextEdit *>(QStringLiteral("teSigrokConnections"))->toPlainText(),
            QStringLiteral("rigol-ds:conn=tcp-raw/10.0.0.9/5555\ndemo-x:conn=y"));
        QVERIFY(w.findChild<QCheckBox *>(QStringLiteral("ckSigrokDemo"))->isChecked());
    }

    // What the instrument says about a run reaches the user at its end:
    // samples it clipped, or a sample rate it refused (the run then never starts).
    void runEndTellsWhatTheInstrumentSaid_data()
    {
        // Each row sets what the fake reports (clipped count, start error) and the title and text
        // of the message expected at the run's end.
        QTest::addColumn<qint64>("llClipped");
        QTest::addColumn<QString>("strStartError");
        QTest::addColumn<QString>("strTitle");
        QTest::addColumn<QString>("strText");
        const QString strStopped = QStringLiteral("The recording ended early because the instrument stopped "
                                                  "acquiring. The log file was kept: ");
        QTest::newRow("nothing clipped") << qint64(0) << QString() << "Logging Stopped" << strStopped;
        QTest::newRow("samples clipped")
            << qint64(1234) << QString() << "Logging Stopped"
            << strStopped + "\n1234 samples were outside their channel's range and were clipped.";
        QTest::newRow("sample rate refused")
            << qint64(0) << "Acme Scope 0 (fake:0) refused the sample rate 20 kS/s: it samples at 25 kS/s"
            << "Logging Not Started"
            << "The run was not started: Acme Scope 0 (fake:0) refused the sample rate 20 kS/s: it samples "
               "at "
               "25 kS/s.";
    }

    void runEndTellsWhatTheInstrumentSaid()
    {
        QFETCH(qint64, llClipped);
        QFETCH(QString, strStartError);
        QFETCH(QString, strTitle);
        QFETCH(QString, strText);
        TestEnvironment env;
        // The lambda copies the fetched row values, so each backend built for this row carries
        // them.
        registerFake(1, [=](FakeBackend &fake) {
            fake.m_llClipped = llClipped;
            fake.m_strStartError = strStartError;
        });
        // The fake instrument ends every run at once: the progress window closes by itself.
        ModalDriver driver;
        VexLogger w(nullptr);
        QVERIFY(w.isStarted());
        // Action 1 selects 20000, the rate the refused-rate row's message names as 20 kS/s.
        w.findChild<QPushButton *>(QStringLiteral("btnAnalogSampleRate"))->menu()->actions().at(1)->trigger();
        QCOMPARE(w.config()->llSampleRate, qint64(20000));
        QVERIFY(runToEnd(&w, w.findChild<QToolButton *>(QStringLiteral("btnRun"))));
        QVERIFY2(driver.titles().contains(strTitle), qPrintable(driver.titles().join(", ")));
        // Only messages with the expected title are compared; others, such as the demo notice, are
        // ignored.
        for (const ModalDriver::Seen &seen : driver.lstSeen) {
            if (seen.strTitle == strTitle)
                QCOMPARE(seen.strText, strText);
        }
        // A clipped count must appear only inside the run-end message, never as a separate
        // "Samples Clipped" box.
        QVERIFY(!driver.titles().contains(QStringLiteral("Samples Clipped")));
    }

    // The fake reports no devices and none are simulated, so the window falls back to demo mode,
    // lists "Demo 1" and asks the fake to open nothing.
    void nothingFoundAnywhereGivesDemoMode()
    {
        TestEnvironment env;
        registerFake(0);
        ModalDriver driver;
        VexLogger w(nullptr);
        QVERIFY(w.isStarted());
        QVERIFY(w.isDemoMode());
        QCOMPARE(w.deviceSerials(), QStringList { "Demo 1" });
        QVERIFY(latestCalls()->slOpened.isEmpty());
    }
};

QTEST_MAIN(TestBackends)
#include "tst_gui_backends.moc"
