// Stacked instruments end to end: simulated devices opened in a stack order,
// a logging run, the log read back byte for byte and its CSV export traced to
// every channel's signal, across device boundaries.
#include "core/export/TableExport.h"
#include "core/instrument/VexHwCtrl.h"
#include "core/instrument/VexHwSim.h"
#include "core/logfile/LogFormat.h"
#include "core/logfile/LogRun.h"
#include "core/logfile/VexFileHandler.h"
#include "core/params/CtrlPanelParam.h"
#include "core/params/ValueFormat.h"
#include "core/pipeline/InstrumentStream.h"
#include "core/pipeline/VexLoggerHandler.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QMap>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>
#include <memory>
#include <numeric>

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

// What a run left: its logged bytes and its state bits; fOk when it started,
// ended in time and met no write error.
struct RUN_END
{
    bool fOk = false;
    qint64 llTotal = 0;
    quint32 uFlags = 0;
};

// One run of the opened stack to its end (instrument or stop condition).
RUN_END runStack(VexHwCtrl *pHw, LOG_STATUS &status, HEADER_LOG &header, CONFIG_LOG &config,
    qint64 llSegmentLimit = LOG_SEGMENT_LIMIT)
{
    VexLoggerHandler handler(pHw, llSegmentLimit);
    int iFinished = 0;
    handler.setFinishedCallback([&] { ++iFinished; });
    handler.applyParam(&config);
    RUN_END end;
    end.fOk = handler.startLogging(&status, &header, &config)
        && QTest::qWaitFor([&] { return iFinished > 0; }, RUN_TIMEOUT_MS);
    end.llTotal = handler.total();
    end.uFlags = handler.testFlags(~0u);
    end.fOk = end.fOk && !(end.uFlags & LOG_FLAG_WRITE_ERROR);
    return end;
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
    void stackRollsOverTogether();
    void stackMovesOnFromTakenName();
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
    // Gaps across all three devices, each instrument's own frame type.
    QTest::newRow("three, 1 6 7 12 on, 16 bits, paced")
        << QList<DEVICE_ROW> { a, b, c } << QStringList { a.strSerial, b.strSerial, c.strSerial } << 16
        << QList<int> { 0, 5, 6, 11 } << int(END_SIZE_LIMIT);
    // The middle device has no channel on: it gets no log.
    QTest::newRow("three, nothing on the middle one, 8 bits")
        << QList<DEVICE_ROW> { a, b, c } << QStringList { a.strSerial, b.strSerial, c.strSerial } << 8
        << QList<int> { 2, 9 } << int(END_BUDGET);
    // More on than one frame holds, spread over the devices: all recorded.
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

    // Every channel that is on is recorded, by its own instrument.
    QList<int> lstDeviceChannels;
    for (const QString &strSerial : slOrder) {
        for (const DEVICE_ROW &d : lstDevices) {
            if (d.strSerial == strSerial)
                lstDeviceChannels << d.iChannels;
        }
    }
    QCOMPARE(VexHwSim::recordedChannels(config, lstDeviceChannels), lstOn);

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

    const RUN_END end = runStack(pHw.release(), status, header, config);
    QVERIFY(end.fOk);

    // One log per instrument with channels on, "<prefix>_<time>_dev<k>_0.LOG",
    // each a log of that instrument alone.
    const QStringList slLogs = QDir(strRunDir).entryList({ QStringLiteral("*.LOG") }, QDir::Files);
    const QRegularExpression reName(
        QStringLiteral("^stack_(\\d{4}-\\d\\d-\\d\\dT\\d{6})_dev(\\d+)_0\\.LOG$"));
    QSet<QString> times;
    QList<int> lstWithLog;
    int iFirstChannel = 0;
    for (int k = 0; k < slOrder.size(); ++k) {
        QList<int> lstMine;
        for (int ch : lstOn) {
            if (ch >= iFirstChannel && ch < iFirstChannel + lstDeviceChannels[k])
                lstMine << ch;
        }
        iFirstChannel += lstDeviceChannels[k];
        if (!lstMine.isEmpty())
            lstWithLog << k;
    }
    QCOMPARE(slLogs.size(), lstWithLog.size());
    qint64 llAllBytes = 0;
    qint64 llSamples = -1;
    for (int iLog = 0; iLog < slLogs.size(); ++iLog) {
        const QRegularExpressionMatch m = reName.match(slLogs[iLog]);
        QVERIFY2(m.hasMatch(), qPrintable(slLogs[iLog]));
        times.insert(m.captured(1));
        const int k = m.captured(2).toInt() - 1;
        QCOMPARE(k, lstWithLog[iLog]);
        const int iFirst = std::accumulate(lstDeviceChannels.cbegin(), lstDeviceChannels.cbegin() + k, 0);
        const int iChannels = lstDeviceChannels[k];
        const QString strLog = QDir(strRunDir).filePath(slLogs[iLog]);

        HEADER_LOG loadedHeader;
        CONFIG_LOG loaded;
        WAVE_DATA wave;
        QCOMPARE(VexFileHandler().loadLogFile(strLog, loadedHeader, loaded, wave), int(LOG_LOAD_OK));
        QCOMPARE(loadedHeader.iDeviceCount, 1);
        QCOMPARE(loadedHeader.strSerialList, QStringList { slOrder[k] });
        QCOMPARE(loadedHeader.listDeviceValue, QList<qint64> { lstValues[k] });
        QCOMPARE(loaded.iDeviceNum, 1);
        QCOMPARE(loaded.iChannelNum, iChannels);
        QCOMPARE(wave.listDataPtr.size(), 1);
        QCOMPARE(wave.iChannelsPerDevice, iChannels);
        QCOMPARE(wave.iSampleRate, llRate);
        const QByteArray baSamples(
            reinterpret_cast<const char *>(wave.listDataPtr[0]), int(wave.listDataLen.value(0)));
        // The stored parameters alone give the instrument's bytes.
        const qint64 llMine = qint64(baSamples.size()) * 8 / VexHwSim::frameBits(loaded);
        QVERIFY(baSamples == VexHwSim::expectedBytes(loaded, 0, llMine, iFirst));
        // Every instrument holds the same samples.
        if (llSamples < 0)
            llSamples = llMine;
        QCOMPARE(llMine, llSamples);
        llAllBytes += baSamples.size();

        // Its export: one column per recorded channel of this instrument,
        // each the stack channel's signal.
        const QList<int> lstRecorded = VexHwSim::recordedChannels(loaded);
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
        QCOMPARE(qint64(rows.size()), llMine + 2); // header line, rows, the empty rest
        QByteArray baHeader("Timestamp");
        for (int i : lstRecorded) {
            baHeader += iFirst + i == lstOn.last() ? QByteArray(",Last on (mV)")
                                                   : QStringLiteral(",CH %1 (mV)").arg(i + 1).toLatin1();
        }
        QCOMPARE(rows.first(), baHeader + '\r');

        const double dbStepMs = 1e3 / double(llRate);
        double dbFirstMs = 0.0;
        for (qint64 j = 0; j < llMine; ++j) {
            const QList<QByteArray> cells = rows.at(int(j + 1)).chopped(1).split(',');
            QCOMPARE(cells.size(), lstRecorded.size() + 1);
            const double dbMs = cells.first().chopped(2).toDouble();
            if (j == 0)
                dbFirstMs = dbMs;
            QVERIFY(std::fabs(dbMs - (dbFirstMs + dbStepMs * double(j))) < 1e-6);
            for (int i = 0; i < lstRecorded.size(); ++i) {
                const int ch = iFirst + lstRecorded[i];
                const double dbExpected = VexHwSim::sampleVolts(config, ch, j) * 1e3;
                const QByteArray &cell = cells.at(i + 1);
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
    // One time stamp for the run's segment; the figures and the stop
    // condition count the whole run.
    QCOMPARE(times.size(), 1);
    QCOMPARE(llAllBytes, end.llTotal);
    QVERIFY(llAllBytes >= (iEnd == END_SIZE_LIMIT ? status.iSizeLimit : 400000)
        || (iEnd == END_SIZE_LIMIT && (end.uFlags & LOG_FLAG_DEVICE_STOP)));
    QCOMPARE(status.strCurrentFile.value(),
        PathChangeSuffix(QDir(strRunDir).filePath(slLogs.first()), QStringLiteral(".tmp")));
}

// A stacked run crossing segment boundaries: every instrument rolls over
// together (same segment numbers, time stamps and samples per segment),
// no segment passes the limit, each instrument's segments in order are its
// whole stream, and the run exports as one continuous table.
void TestStackRun::stackRollsOverTogether()
{
    const QList<SIM_DEVICE> lst = simDevices({ { QStringLiteral("VX55400001"), 4 },
        { QStringLiteral("VX55000002"), 4 }, { QStringLiteral("VX55400003"), 4 } });
    VexHwSim::setDevices(lst);
    const qint64 llLimit = 300001;
    VexHwSim::setUnpaced(9 * llLimit);
    std::unique_ptr<VexHwCtrl> pHw(new VexHwCtrl(QCoreApplication::applicationDirPath() + QLatin1Char('/')));
    pHw->enumDevices();
    const QStringList slOrder { lst[0].strSerial, lst[1].strSerial, lst[2].strSerial };
    QVERIFY(pHw->openDevices(slOrder, nullptr));
    CONFIG_LOG config;
    fillFromLibrary(*pHw, config);
    config.SetAdcBits(12);
    const QList<int> lstOn { 0, 5, 6, 11 }; // 12-bit frames of 1, 2 and 1 channels
    for (int ch = 0; ch < 12; ++ch)
        config.SetChannelOn(ch, lstOn.contains(ch));
    config.SetSampleRate(1000000);
    HEADER_LOG header;
    header.iVersion = packVersion(QStringLiteral("1.1.1"));
    header.iDeviceCount = 3;
    header.strSerialList = slOrder;
    header.listDeviceValue = QList<qint64> { 1, 2, 3 };

    LOG_STATUS status;
    const QString strRunDir = dir.filePath(QStringLiteral("rollover"));
    QVERIFY(QDir().mkpath(strRunDir));
    status.strBaseName = strRunDir + QStringLiteral("/stack");
    const RUN_END end = runStack(pHw.release(), status, header, config, llLimit);
    QVERIFY(end.fOk);

    // segment number -> instrument -> (time, samples)
    const QRegularExpression reName(
        QStringLiteral("^stack_(\\d{4}-\\d\\d-\\d\\dT\\d{6})_dev(\\d)_(\\d+)\\.LOG$"));
    QMap<int, QMap<int, QPair<QString, qint64>>> segments;
    QByteArray streams[3];
    const QStringList slLogs
        = QDir(strRunDir).entryList({ QStringLiteral("*.LOG") }, QDir::Files, QDir::Name);
    QMap<QPair<int, int>, QString> byNumber;
    for (const QString &strName : slLogs) {
        const QRegularExpressionMatch m = reName.match(strName);
        QVERIFY2(m.hasMatch(), qPrintable(strName));
        byNumber.insert({ m.captured(3).toInt(), m.captured(2).toInt() - 1 }, strName);
    }
    qint64 llAll = 0;
    for (auto it = byNumber.cbegin(); it != byNumber.cend(); ++it) {
        const QRegularExpressionMatch m = reName.match(it.value());
        HEADER_LOG h;
        CONFIG_LOG c;
        WAVE_DATA w;
        QCOMPARE(
            VexFileHandler().loadLogFile(QDir(strRunDir).filePath(it.value()), h, c, w), int(LOG_LOAD_OK));
        const qint64 llLen = w.listDataLen.value(0);
        QVERIFY(llLen <= llLimit);
        streams[it.key().second]
            += QByteArray(reinterpret_cast<const char *>(w.listDataPtr.value(0)), int(llLen));
        w.releaseBuffers();
        segments[it.key().first][it.key().second] = { m.captured(1), llLen * 8 / VexHwSim::frameBits(c) };
        llAll += llLen;
    }
    QVERIFY2(segments.size() >= 3, qPrintable(QString::number(segments.size())));
    for (auto it = segments.cbegin(); it != segments.cend(); ++it) {
        QCOMPARE(it.value().size(), 3);
        QCOMPARE(it.value()[1], it.value()[0]);
        QCOMPARE(it.value()[2], it.value()[0]);
    }
    QCOMPARE(segments.firstKey(), 0);
    QCOMPARE(segments.lastKey(), segments.size() - 1);
    QCOMPARE(llAll, end.llTotal);
    const int aFirst[3] = { 0, 4, 8 };
    for (int k = 0; k < 3; ++k) {
        const CONFIG_LOG member = instrumentConfig(config, aFirst[k], 4);
        const qint64 llSamples = qint64(streams[k].size()) * 8 / VexHwSim::frameBits(member);
        QVERIFY(streams[k] == VexHwSim::expectedBytes(member, 0, llSamples, aFirst[k]));
    }

    // The whole run as one table, from any of its files: one column per channel
    // that was on, in stack order, continuous over the segments, each the
    // signal of its stack channel.
    const LogRun run = LogRun::find(QDir(strRunDir).filePath(slLogs.last()));
    QCOMPARE(run.deviceCount(), 3);
    TableExport table;
    QCOMPARE(table.open({ run.stream(1), run.stream(2), run.stream(3) }), int(LOG_LOAD_OK));
    CONFIG_LOG options;
    options.fIncludeHeader = true;
    const QString strCsv = dir.filePath(QStringLiteral("rollover.csv"));
    QCOMPARE(table.writeText(strCsv, ',', EXPORT_TEXT_OPTIONS(options), EXPORT_SELECTION(), nullptr, nullptr),
        int(VexFileHandler::EXPORT_OK));
    QList<QByteArray> rows = readAll(strCsv).split('\n');
    QCOMPARE(rows.takeFirst(), QByteArray("CH 1 (uV),CH 6 (uV),CH 7 (uV),CH 12 (uV)\r"));
    QCOMPARE(rows.takeLast(), QByteArray());
    const qint64 llRunSamples
        = qint64(streams[0].size()) * 8 / VexHwSim::frameBits(instrumentConfig(config, 0, 4));
    QCOMPARE(qint64(rows.size()), llRunSamples);
    for (qint64 j = 0; j < llRunSamples; ++j) {
        const QList<QByteArray> cells = rows.at(int(j)).chopped(1).split(',');
        QCOMPARE(cells.size(), lstOn.size());
        for (int i = 0; i < lstOn.size(); ++i) {
            const double dbExpected = VexHwSim::sampleVolts(config, lstOn[i], j) * 1e6;
            const double dbValue = cells.at(i).toDouble();
            if (!(std::fabs(dbValue - dbExpected) <= 1e-8 * std::fmax(1.0, std::fabs(dbExpected))))
                QFAIL(qPrintable(QStringLiteral("sample %1, CH %2: %3 instead of %4 uV")
                                     .arg(j)
                                     .arg(lstOn[i] + 1)
                                     .arg(QString::fromLatin1(cells.at(i)))
                                     .arg(dbExpected, 0, 'g', 9)));
        }
    }
}

// One member's name is taken (an earlier run's log): the whole stack moves on
// to the next free time stamp together, so that its files stay one run, and
// the earlier log is left as it was.
void TestStackRun::stackMovesOnFromTakenName()
{
    const QList<SIM_DEVICE> lst
        = simDevices({ { QStringLiteral("VX55400001"), 4 }, { QStringLiteral("VX55000002"), 4 } });
    VexHwSim::setDevices(lst);
    VexHwSim::setUnpaced(400000);
    std::unique_ptr<VexHwCtrl> pHw(new VexHwCtrl(QCoreApplication::applicationDirPath() + QLatin1Char('/')));
    pHw->enumDevices();
    const QStringList slOrder { lst[0].strSerial, lst[1].strSerial };
    QVERIFY(pHw->openDevices(slOrder, nullptr));
    CONFIG_LOG config;
    fillFromLibrary(*pHw, config);
    config.SetAdcBits(8);
    for (int ch = 0; ch < 8; ++ch)
        config.SetChannelOn(ch, ch == 0 || ch == 5);
    config.SetSampleRate(1000000);
    HEADER_LOG header;
    header.iVersion = packVersion(QStringLiteral("1.1.1"));
    header.iDeviceCount = 2;
    header.strSerialList = slOrder;
    header.listDeviceValue = QList<qint64> { 1, 2 };

    const QString strRunDir = dir.filePath(QStringLiteral("taken"));
    QVERIFY(QDir().mkpath(strRunDir));
    const QString strBase = strRunDir + QStringLiteral("/stack");
    const QDateTime now = QDateTime::currentDateTime();
    QStringList slTaken;
    for (int i = 0; i < 60; ++i) {
        slTaken << strBase + now.addSecs(i).toString(QStringLiteral("_yyyy-MM-ddTHHmmss"))
                + QStringLiteral("_dev2_0.LOG");
        QFile f(slTaken.last());
        QVERIFY(f.open(QIODevice::WriteOnly));
        QCOMPARE(f.write("earlier"), 7LL);
    }
    LOG_STATUS status;
    status.strBaseName = strBase;
    QVERIFY(runStack(pHw.release(), status, header, config).fOk);

    for (const QString &strFile : slTaken)
        QCOMPARE(readAll(strFile), QByteArray("earlier"));
    const QRegularExpression reName(
        QStringLiteral("^stack_(\\d{4}-\\d\\d-\\d\\dT\\d{6}-1)_dev(\\d)_0\\.LOG$"));
    QSet<QString> stamps;
    QSet<int> members;
    for (const QString &strName : QDir(strRunDir).entryList({ QStringLiteral("*.LOG") }, QDir::Files)) {
        if (slTaken.contains(QDir(strRunDir).filePath(strName)))
            continue;
        const QRegularExpressionMatch m = reName.match(strName);
        QVERIFY2(m.hasMatch(), qPrintable(strName));
        stamps.insert(m.captured(1));
        members.insert(m.captured(2).toInt());
    }
    QCOMPARE(stamps.size(), 1);
    QCOMPARE(members, (QSet<int> { 1, 2 }));
    // ... and the program finds them as one run.
    const LogRun run = LogRun::find(status.strLastLog);
    QCOMPARE(run.deviceCount(), 2);
    QVERIFY(run.isComplete());
    QVERIFY(QDir(strRunDir).entryList({ QStringLiteral("*.tmp") }, QDir::Files).isEmpty());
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
