// Stacked instruments end to end: simulated devices opened in a stack order,
// a logging run, the log read back byte for byte and its CSV export traced to
// every channel's signal, across device boundaries.
#include "core/logfile/LogFormat.h"
#include "core/logfile/VexFileHandler.h"
#include "core/pipeline/VexLoggerHandler.h"
#include "core/params/CtrlPanelParam.h"
#include "core/params/ValueFormat.h"
#include "core/instrument/VexHwCtrl.h"
#include "core/instrument/VexHwSim.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>
#include <memory>

namespace {

constexpr int RUN_TIMEOUT_MS = 60000;

// How a run ends.
enum RunEnd : int
{
    END_BUDGET = 0, // unpaced; the instrument stops after a byte budget
    END_SIZE_LIMIT = 1, // paced; the size limit stops the run
};

// One stackable device per entry: serial and channel count.
struct DEVICE_ROW
{
    QString strSerial;
    int iChannels = 4;
};

QList<SIM_DEVICE> simDevices(const QList<DEVICE_ROW> &lstRows)
{
    QList<SIM_DEVICE> lst;
    for (int i = 0; i < lstRows.size(); ++i) {
        SIM_DEVICE d;
        d.iModel = i % 2 ? 550 : 554;
        d.strSerial = lstRows[i].strSerial;
        d.iChannels = lstRows[i].iChannels;
        d.llLogHeaderValue = 7000 + i;
        lst << d;
    }
    return lst;
}

// The configuration start-up builds from the library's tables.
void fillFromLibrary(VexHwCtrl &hw, CONFIG_LOG &cfg)
{
    cfg.lstAcqMode = hw.acqModeTable(0);
    cfg.lstTimebase = hw.timebaseTable(0);
    cfg.lstRecordLength = hw.recordLengthTable(0);
    cfg.lstVoltDiv = hw.voltDivTable(0);
    qint64 llMemory = 0;
    hw.getDeviceValue(0, HW_KEY_MEMORY_SIZE, &llMemory);
    cfg.llMemorySize = llMemory;
    const QList<qint64> lstLimits = hw.offsetLimitTable(0);
    for (int i = 0; i + 3 < lstLimits.size(); i += 4) {
        cfg.lstOffsetMax << lstLimits[i + 1];
        cfg.lstOffsetMin << lstLimits[i + 2];
        cfg.lstOffsetAux << lstLimits[i + 3];
    }
    cfg.SetChannelCount(hw.deviceCount(), hw.channelCount());
    cfg.SetRollMode(true);
}

QByteArray readAll(const QString &strPath)
{
    QFile f(strPath);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

Q_DECLARE_METATYPE(QList<DEVICE_ROW>)

class TestStackRun : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanupTestCase();
    void stackedRun_data();
    void stackedRun();
    void exampleSerialsReachLogHeader();

private:
    QTemporaryDir dir;
    int iRun = 0;
};

void TestStackRun::init()
{
    VexHwSim::reset();
}

void TestStackRun::cleanupTestCase()
{
    VexHwSim::reset();
}

void TestStackRun::stackedRun_data()
{
    QTest::addColumn<QList<DEVICE_ROW>>("lstDevices"); // enumeration order
    QTest::addColumn<QStringList>("slOrder"); // stack order, head first
    QTest::addColumn<int>("iBits");
    QTest::addColumn<QList<int>>("lstOn"); // channels of the stack
    QTest::addColumn<int>("iEnd");

    const DEVICE_ROW a { QStringLiteral("VX55400001"), 4 };
    const DEVICE_ROW b { QStringLiteral("VX55000002"), 4 };
    const DEVICE_ROW c { QStringLiteral("VX55400003"), 4 };
    const DEVICE_ROW narrow { QStringLiteral("VX55000004"), 2 };

    // Channel 1 of the head, channels 2 and 4 of the second device.
    QTest::newRow("two, enumeration order, 16 bits")
        << QList<DEVICE_ROW> { a, b } << QStringList { a.strSerial, b.strSerial } << 16
        << QList<int> { 0, 5, 7 } << int(END_BUDGET);
    QTest::newRow("two, reversed order, 8 bits, paced, size limit")
        << QList<DEVICE_ROW> { a, b } << QStringList { b.strSerial, a.strSerial } << 8
        << QList<int> { 0, 5, 7 } << int(END_SIZE_LIMIT);
    // Three 12-bit values pair up into 36-bit frames.
    QTest::newRow("three, 12 bits, one channel on each")
        << QList<DEVICE_ROW> { a, b, c } << QStringList { c.strSerial, a.strSerial, b.strSerial } << 12
        << QList<int> { 3, 4, 11 } << int(END_BUDGET);
    // A two-channel device in the middle shifts the third device's channels.
    QTest::newRow("three, narrow middle device, 16 bits, paced")
        << QList<DEVICE_ROW> { a, narrow, c } << QStringList { a.strSerial, narrow.strSerial, c.strSerial }
        << 16 << QList<int> { 1, 5, 6, 9 } << int(END_SIZE_LIMIT);
    // More on than a frame holds: the lowest four are recorded.
    QTest::newRow("three, six on, 12 bits")
        << QList<DEVICE_ROW> { a, b, c } << QStringList { b.strSerial, c.strSerial, a.strSerial } << 12
        << QList<int> { 0, 2, 5, 7, 8, 11 } << int(END_BUDGET);
    QTest::newRow("two, five on, 8 bits, paced")
        << QList<DEVICE_ROW> { a, b } << QStringList { a.strSerial, b.strSerial } << 8
        << QList<int> { 1, 3, 4, 6, 7 } << int(END_SIZE_LIMIT);
}

void TestStackRun::stackedRun()
{
    QFETCH(QList<DEVICE_ROW>, lstDevices);
    QFETCH(QStringList, slOrder);
    QFETCH(int, iBits);
    QFETCH(QList<int>, lstOn);
    QFETCH(int, iEnd);
    QVERIFY(dir.isValid());

    VexHwSim::setDevices(simDevices(lstDevices));
    if (iEnd == END_BUDGET)
        VexHwSim::setUnpaced(400000);

    std::unique_ptr<VexHwCtrl> pHw(new VexHwCtrl(QCoreApplication::applicationDirPath() + QLatin1Char('/')));
    QCOMPARE(pHw->enumDevices().size(), lstDevices.size());
    QVERIFY(pHw->openDevices(slOrder, nullptr));

    int iStackChannels = 0;
    for (const DEVICE_ROW &d : lstDevices)
        iStackChannels += d.iChannels;
    QCOMPARE(pHw->deviceCount(), slOrder.size());
    QCOMPARE(pHw->channelCount(), iStackChannels);

    CONFIG_LOG config;
    fillFromLibrary(*pHw, config);
    config.SetAdcBits(iBits);
    for (int ch = 0; ch < iStackChannels; ++ch)
        config.SetChannelOn(ch, lstOn.contains(ch));
    // Settings that differ per channel, so that a conversion record taken from
    // the wrong channel or device shows in the values.
    for (int k = 0; k < lstOn.size(); ++k) {
        const int ch = lstOn[k];
        config.SetVoltDivIndex(qMin(3 + 2 * k, config.lstVoltDiv.size() - 1), ch);
        config.SetOffsetDiv(0.5 * (k - 1), ch);
        if (k == 1)
            config.SetProbe(ch, 0, 10.0);
    }
    config.SetChannelLabel(lstOn.last(), QStringLiteral("Last on"));
    qint64 llRate = 0;
    for (qint64 r : config.lstSampleRate) {
        if (r <= 1000000)
            llRate = qMax(llRate, r);
    }
    QVERIFY(llRate > 0);
    config.SetSampleRate(llRate);
    QCOMPARE(config.llSampleRate, llRate);

    const QList<int> lstRecorded = VexHwSim::recordedChannels(config);
    QCOMPARE(lstRecorded, lstOn.mid(0, VexHwSim::MAX_FRAME_CHANNELS));

    // The header as Run fills it: the devices in stack order.
    HEADER_LOG header;
    header.iVersion = packVersion(QStringLiteral("1.1.1"));
    header.iDeviceCount = pHw->deviceCount();
    header.strSerialList = slOrder;
    QList<qint64> lstValues;
    for (int d = 0; d < header.iDeviceCount; ++d) {
        qint64 llValue = -1;
        pHw->getDeviceValue(d, HW_KEY_LOG_HEADER, &llValue);
        lstValues << llValue;
    }
    header.listDeviceValue = lstValues;

    LOG_STATUS status;
    const QString strRunDir = dir.filePath(QString::number(++iRun));
    QVERIFY(QDir().mkpath(strRunDir));
    status.strBaseName = strRunDir + QStringLiteral("/stack");
    if (iEnd == END_SIZE_LIMIT)
        status.iSizeLimit = 600000;

    // Declared after the records it uses, so that a failed check ends the run first.
    VexLoggerHandler handler(pHw.release());
    int iFinished = 0;
    handler.setFinishedCallback([&] { ++iFinished; });
    handler.applyParam(&config);
    QVERIFY(handler.startLogging(&status, &header, &config));
    QVERIFY(QTest::qWaitFor([&] { return iFinished > 0; }, RUN_TIMEOUT_MS));
    QCOMPARE(handler.testFlags(LOG_FLAG_WRITE_ERROR), 0u);

    const QStringList slLogs = QDir(strRunDir).entryList({ QStringLiteral("*.LOG") }, QDir::Files);
    QCOMPARE(slLogs.size(), 1);
    const QString strLog = QDir(strRunDir).filePath(slLogs.first());

    // The log: the stack's devices in order, every sample byte the instruments sent.
    HEADER_LOG loadedHeader;
    CONFIG_LOG loaded;
    WAVE_DATA wave;
    QCOMPARE(VexFileHandler().loadLogFile(strLog, loadedHeader, loaded, wave), int(LOG_LOAD_OK));
    QCOMPARE(loadedHeader.iDeviceCount, slOrder.size());
    QCOMPARE(loadedHeader.strSerialList, slOrder);
    QCOMPARE(loadedHeader.listDeviceValue, lstValues);
    QCOMPARE(loaded.iDeviceNum, slOrder.size());
    QCOMPARE(loaded.iChannelNum, iStackChannels);
    QCOMPARE(wave.listDataPtr.size(), 1);
    QCOMPARE(wave.iChannelsPerDevice, iStackChannels);
    QCOMPARE(wave.iSampleRate, llRate);
    const QByteArray baSamples(
        reinterpret_cast<const char *>(wave.listDataPtr[0]), int(wave.listDataLen.value(0)));
    const qint64 llSamples = qint64(baSamples.size()) * 8 / VexHwSim::frameBits(config);
    // A paced device that the host left a whole buffer behind stops on its own
    // (only on a badly stalled machine); what it delivered must still be whole.
    QVERIFY(baSamples.size() >= (iEnd == END_SIZE_LIMIT ? status.iSizeLimit : 400000)
        || (iEnd == END_SIZE_LIMIT && handler.testFlags(LOG_FLAG_DEVICE_STOP)));
    QCOMPARE(qint64(baSamples.size()), handler.total());
    QVERIFY(baSamples == VexHwSim::expectedBytes(config, 0, llSamples));

    // The export: one column per recorded channel, nothing of the others.
    loaded.ResetExportOptions();
    loaded.fIncludeTimestamp = true;
    loaded.fIncludeHeader = true;
    loaded.fIncludeUnit = true;
    loaded.iVoltageUnit = 1; // mV
    const QString strCsv = PathChangeSuffix(strLog, QStringLiteral(".csv"));
    FILE_SAVE_PROGRESS progress;
    FILE_CANCEL_FLAG cancel { false };
    QCOMPARE(VexFileHandler().exportCsv(strCsv, &loaded, &wave, &progress, &cancel),
        int(VexFileHandler::EXPORT_OK));
    wave.releaseBuffers();

    const QList<QByteArray> rows = readAll(strCsv).split('\n');
    QCOMPARE(qint64(rows.size()), llSamples + 2); // header line, rows, the empty rest
    QByteArray baHeader("Timestamp");
    for (int ch : lstRecorded) {
        baHeader += ch == lstOn.last() ? QByteArray(",Last on (mV)")
                                       : QStringLiteral(",Ch %1 (mV)").arg(ch + 1).toLatin1();
    }
    QCOMPARE(rows.first(), baHeader + '\r');

    const double dbStepMs = 1e3 / double(llRate);
    double dbFirstMs = 0.0;
    for (qint64 j = 0; j < llSamples; ++j) {
        const QList<QByteArray> cells = rows.at(int(j + 1)).chopped(1).split(',');
        QCOMPARE(cells.size(), lstRecorded.size() + 1);
        const double dbMs = cells.first().chopped(2).toDouble();
        if (j == 0)
            dbFirstMs = dbMs;
        QVERIFY(std::fabs(dbMs - (dbFirstMs + dbStepMs * double(j))) < 1e-6);
        for (int k = 0; k < lstRecorded.size(); ++k) {
            const int ch = lstRecorded[k];
            const double dbExpected = VexHwSim::sampleVolts(config, ch, j) * 1e3;
            const QByteArray &cell = cells.at(k + 1);
            const double dbValue = cell.endsWith("mV") ? cell.chopped(2).toDouble() : qQNaN();
            if (!(std::fabs(dbValue - dbExpected) <= 1e-6 * std::fmax(1.0, std::fabs(dbExpected))))
                QFAIL(qPrintable(QStringLiteral("sample %1, channel %2: %3 instead of %4 mV")
                                     .arg(j)
                                     .arg(ch + 1)
                                     .arg(QString::fromLatin1(cell))
                                     .arg(dbExpected, 0, 'g', 9)));
        }
    }
}

// The shipped set-up is what a new user records with: its serials must come
// back from a log header, which keeps only letters followed by digits.
void TestStackRun::exampleSerialsReachLogHeader()
{
    const QList<SIM_DEVICE> lst
        = VexHwSim::readIniFile(QStringLiteral(VEX_TEST_DATA_DIR "/../../examples/VexHwSim.ini"));
    QVERIFY(!lst.isEmpty());
    for (const SIM_DEVICE &d : lst)
        QCOMPARE(decodeSerial(encodeSerial(d.strSerial)), d.strSerial);
}

QTEST_GUILESS_MAIN(TestStackRun)
#include "tst_stackrun.moc"
