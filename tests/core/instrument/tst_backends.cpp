/*
 * Tests VexHwCtrl holding its built-in backends together with one FakeBackend. make() sets the two
 * simulated devices, builds the controller and adds a fake with two 8-channel devices. It can also
 * hand out the fake's Calls before ownership moves. The tests check that enumeration lists the
 * built-in backends before the added one. They check that openDevices routes a serial list to a
 * single owning backend and refuses mixed lists, and that table queries follow the opened backend.
 * They check that switching closes the other backend, that stack calls use the owning backend's
 * own index, and that options reach backends added later.
 */
#include "FakeBackend.h"

#include "core/instrument/VexHwCtrl.h"
#include "core/instrument/VexHwSim.h"

#include <QCoreApplication>
#include <QtTest>

// VexHwCtrl with the simulated library and a second backend: enumeration
// lists both, opening routes to the owner, and the opened backend answers.
class tst_Backends : public QObject
{
    Q_OBJECT

private:
    // The application directory with a trailing slash, passed to every controller these tests
    // build.
    QString appDir() const { return QCoreApplication::applicationDirPath() + QLatin1Char('/'); }

    // A keeps SIM_DEVICE's default channel count, which the tests expect to be 4; B is given 2.
    static QList<SIM_DEVICE> twoSimulated()
    {
        SIM_DEVICE a;
        a.iModel = 554;
        a.strSerial = QStringLiteral("A-1");
        SIM_DEVICE b;
        b.iModel = 551;
        b.strSerial = QStringLiteral("B-2");
        b.iChannels = 2;
        return { a, b };
    }

    // A controller with the two simulated devices and two fake ones.
    std::unique_ptr<VexHwCtrl> make(std::shared_ptr<FakeBackend::Calls> *ppCalls = nullptr)
    {
        // Set before the controller exists, so its simulated backend finds these two devices.
        VexHwSim::setDevices(twoSimulated());
        auto pHw = std::make_unique<VexHwCtrl>(appDir());
        auto pFake = std::make_unique<FakeBackend>(QStringLiteral("fake"), 2, 8);
        // Taken before the move, because pFake is empty once std::move hands it to the controller.
        if (ppCalls)
            *ppCalls = pFake->calls();
        pHw->addBackend(std::move(pFake));
        return pHw;
    }

private slots:
    // The simulator is reset before each test, so devices set by one test cannot show up in the
    // next.
    void init() { VexHwSim::reset(); }
    void cleanupTestCase() { VexHwSim::reset(); }

    void enumerationListsEveryBackend()
    {
        auto pHw = make();
        // Those the program is built with (the simulated library first), then the added one.
        const QStringList slBuiltIn = VexHwCtrl(appDir()).backendIds();
        QCOMPARE(slBuiltIn.first(), QStringLiteral("sim"));
        QCOMPARE(pHw->backendIds(), slBuiltIn + QStringList { "fake" });
        // Real instruments a built-in backend may find on this machine are left aside.
        QList<DEV_INFO> lst;
        for (const DEV_INFO &info : pHw->enumDevices()) {
            if (info.strBackend == QLatin1String("sim") || info.strBackend == QLatin1String("fake"))
                lst << info;
        }
        // The two simulated devices plus the fake's two.
        QCOMPARE(lst.size(), 4);
        const QStringList slExpected { "A-1", "B-2", "fake:0", "fake:1" };
        for (int i = 0; i < lst.size(); ++i) {
            QCOMPARE(lst[i].strSerial, slExpected[i]);
            QCOMPARE(lst[i].strBackend, QString::fromLatin1(i < 2 ? "sim" : "fake"));
        }
        // The simulated devices describe themselves like any other.
        QCOMPARE(lst[0].strModel, QStringLiteral("VEX-5504"));
        QCOMPARE(lst[0].iChannels, 4);
        QVERIFY(lst[0].fStackable);
        QCOMPARE(lst[1].iChannels, 2);
        QVERIFY(!lst[1].fStackable);
        QVERIFY(!lst[0].strVendor.isEmpty());
        // lst[3] is "fake:1", so its connection ends in i + 1 = 2.
        QCOMPARE(lst[3].strConnection, QStringLiteral("tcp-raw/10.0.0.2/5555"));
        QCOMPARE(lst[3].iChannels, 8);
        QVERIFY(!lst[3].fStackable);

        // Demo devices come from the default backend only.
        const QList<DEV_INFO> demo = pHw->enumDemoDevices();
        QCOMPARE(demo.size(), 1);
        QCOMPARE(demo[0].strBackend, QStringLiteral("sim"));
    }

    void openRoutesToTheOwner_data()
    {
        QTest::addColumn<QStringList>("slSerials");
        QTest::addColumn<bool>("fOpens");
        QTest::addColumn<QString>("strBackend");
        QTest::addColumn<int>("iChannels");
        // Expected channels: A-1 alone has 4; B-2 with A-1 has 2 + 4 = 6; one fake device has 1 *
        // 8 = 8. A refused list leaves openedBackend at "sim" with 0 channels.
        QTest::newRow("simulated") << QStringList { "A-1" } << true << "sim" << 4;
        QTest::newRow("simulated stack") << QStringList { "B-2", "A-1" } << true << "sim" << 6;
        QTest::newRow("fake") << QStringList { "fake:1" } << true << "fake" << 8;
        QTest::newRow("claimed, never listed") << QStringList { "fake:cmd:x" } << true << "fake" << 8;
        QTest::newRow("demo") << QStringList { "Demo 1" } << true << "sim" << 4;
        QTest::newRow("mixed stack") << QStringList { "A-1", "fake:0" } << false << "sim" << 0;
        QTest::newRow("mixed, fake first") << QStringList { "fake:0", "A-1" } << false << "sim" << 0;
        QTest::newRow("unknown") << QStringList { "NOPE" } << false << "sim" << 0;
    }
    void openRoutesToTheOwner()
    {
        QFETCH(QStringList, slSerials);
        QFETCH(bool, fOpens);
        QFETCH(QString, strBackend);
        QFETCH(int, iChannels);
        std::shared_ptr<FakeBackend::Calls> pCalls;
        auto pHw = make(&pCalls);
        pHw->enumDevices();
        // A nonzero result from openDevices counts as opened.
        QCOMPARE(pHw->openDevices(slSerials, nullptr) != 0, fOpens);
        QCOMPARE(pHw->openedBackend(), strBackend);
        QCOMPARE(pHw->channelCount(), iChannels);
        QCOMPARE(pHw->deviceCount(), fOpens ? slSerials.size() : 0);
        // A refused stack opens nothing anywhere.
        QCOMPARE(pCalls->slOpened, strBackend == QLatin1String("fake") ? slSerials : QStringList());
    }

    void openedBackendAnswersTheTables()
    {
        auto pHw = make();
        pHw->enumDevices();
        QVERIFY(pHw->openDevices({ QStringLiteral("A-1") }, nullptr));
        const QList<qint64> lstSimVolts = pHw->voltDivTable(0);
        QVERIFY(lstSimVolts.size() > 1);
        QCOMPARE(pHw->acqModeTable(0).size(), 7);
        // The simulator gives no sample-rate list and 0 resolution bits, while the fake below
        // gives three rates and 10 bits, so each answer shows which backend replied.
        QVERIFY(pHw->sampleRateTable().isEmpty());
        QCOMPARE(pHw->channelFeatures(0), quint32(CH_FEATURE_ALL));
        QCOMPARE(pHw->resolutionBits(), 0);

        QVERIFY(pHw->openDevices({ QStringLiteral("fake:0") }, nullptr));
        QCOMPARE(pHw->voltDivTable(0), QList<qint64>({ 500000 }));
        QCOMPARE(pHw->acqModeTable(0).size(), 1);
        QCOMPARE(pHw->acqModeTable(0).first().sMaxChannels, qint16(8));
        QCOMPARE(pHw->sampleRateTable(), QList<qint64>({ 1000, 20000, 100000 }));
        QCOMPARE(pHw->channelFeatures(0), quint32(CH_FEATURE_COUPLING));
        QCOMPARE(pHw->resolutionBits(), 10);
        qint64 llChannels = 0;
        // The value returned here comes from the fake's deviceValue, which answers with the first
        // device's 8 channels.
        QCOMPARE(pHw->getDeviceValue(0, HW_KEY_CHANNEL_COUNT, &llChannels), qint64(8));

        // Back to the simulator: the fake one is closed, the simulator's tables return.
        QVERIFY(pHw->openDevices({ QStringLiteral("B-2") }, nullptr));
        QCOMPARE(pHw->voltDivTable(0), lstSimVolts);
        QCOMPARE(pHw->channelCount(), 2);
    }

    void switchingBackendsClosesTheOther()
    {
        std::shared_ptr<FakeBackend::Calls> pCalls;
        auto pHw = make(&pCalls);
        pHw->enumDevices();
        QVERIFY(pHw->openDevices({ QStringLiteral("fake:0") }, nullptr));
        // The count is taken once the fake is open, so only the switch to A-1 is measured.
        const int iCloses = pCalls->iCloses;
        QVERIFY(pHw->openDevices({ QStringLiteral("A-1") }, nullptr));
        QCOMPARE(pCalls->iCloses, iCloses + 1);
        pHw->closeDevices();
        QCOMPARE(pHw->deviceCount(), 0);
    }

    void stackCallsUseTheBackendsOwnIndex()
    {
        std::shared_ptr<FakeBackend::Calls> pCalls;
        auto pHw = make(&pCalls);
        pHw->enumDevices();
        const unsigned uNumber = 0;
        // Index 3 of the whole list is the fake backend's second device.
        QVERIFY(!pHw->setDeviceValue(3, HW_CODE_STACK_NUMBER, &uNumber));
        // Global index 3 minus the two simulated devices gives the fake's index 1.
        QCOMPARE(pCalls->iLastStackDevice, 1);
        STACK_STATUS status;
        // Index 2 is "fake:0"; the stack status record is refused for it.
        QVERIFY(!pHw->getDeviceRecord(2, HW_CODE_STACK_STATUS, &status));
        // Index 4 is past the four listed devices.
        QVERIFY(!pHw->setDeviceValue(4, HW_CODE_STACK_NUMBER, &uNumber));
        // The simulated stackable device still answers at its own index.
        QVERIFY(pHw->setDeviceValue(0, HW_CODE_STACK_NUMBER, &uNumber));
        QVERIFY(pHw->getDeviceRecord(0, HW_CODE_STACK_STATUS, &status));
        QVERIFY(!pHw->setDeviceValue(1, HW_CODE_STACK_NUMBER, &uNumber)); // not stackable
    }

    void optionsReachEveryBackend()
    {
        std::shared_ptr<FakeBackend::Calls> pCalls;
        // Built without make(), so it holds only the built-in backends when the options are set.
        VexHwCtrl hw(appDir());
        QVariantMap map;
        map.insert(
            QLatin1String(HW_OPTION_SIGROK_CONNECTIONS), QStringList { "rigol-ds:conn=tcp-raw/h/5555" });
        map.insert(QLatin1String(HW_OPTION_SIGROK_DEMO), true);
        hw.setBackendOptions(map);
        // A backend added later gets the options in force.
        auto pFake = std::make_unique<FakeBackend>();
        pCalls = pFake->calls();
        hw.addBackend(std::move(pFake));
        // Options set before addBackend still reach the new backend through setOptions.
        QCOMPARE(pCalls->mapOptions, map);
        map.insert(QLatin1String(HW_OPTION_SIGROK_DEMO), false);
        hw.setBackendOptions(map);
        // Setting the options again replaces what the fake holds.
        QCOMPARE(pCalls->mapOptions, map);
    }
};

QTEST_GUILESS_MAIN(tst_Backends)
#include "tst_backends.moc"
