// Real instruments through libsigrok: the conversion of its analog samples
// into the log's 16-bit blocks, the device names of the command line, and
// (where libsigrok is built in) libsigrok's demo driver recorded end to end.
#include "core/instrument/SigrokBlockQueue.h"
#include "core/instrument/SigrokDemoSignal.h"
#include "core/instrument/SigrokDeviceAddress.h"
#include "core/instrument/VexHwCtrl.h"

#include <QtEndian>
#include <QtTest>

#include <cmath>
#include <vector>

#ifdef VEX_HAVE_SIGROK
#include "core/instrument/SigrokBackend.h"
#include "core/logfile/FileSaveProgress.h"
#include "core/logfile/LogFormat.h"
#include "core/logfile/LogSummary.h"
#include "core/logfile/VexFileHandler.h"
#include "core/params/CtrlPanelParam.h"
#include "core/params/ValueFormat.h"
#include "core/pipeline/LogRunSetup.h"
#include "core/pipeline/VexLoggerHandler.h"
#include "core/settings/InstrumentSettings.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>

#include <memory>
#endif

namespace {

// Volts of a code by the block's conversion record.
double volts(const CHANNEL_CAL &cal, int iCode)
{
    return ((iCode - cal.a) * cal.c + cal.b) * cal.e;
}

int codeAt(const WAVE_DATA &w, qint64 llFrame, int k, int iChannels)
{
    return qFromLittleEndian<quint16>(w.listDataPtr[0] + 2 * (llFrame * iChannels + k));
}

} // namespace

class TestSigrok : public QObject
{
    Q_OBJECT

private slots:
    void codes_data();
    void codes();
    void blocksKeepEverySampleInOrder();
    void overflowEndsTheRunWithoutGap();
    void programStopIsNotAnInstrumentStop();
    void deviceAddress_data();
    void deviceAddress();
#ifdef VEX_HAVE_SIGROK
    void demoOnlyWhenAsked();
    void demoRecordedAndExported();
    void demoStoppingMidRunEndsTheRun();
    void recordToolTakesALibsigrokDevice();
    void recordToolListsTheConfiguredConnections();
#endif

private:
#ifdef VEX_HAVE_SIGROK
    QTemporaryDir dir;
#endif
};

void TestSigrok::codes_data()
{
    QTest::addColumn<double>("dbCentre");
    QTest::addColumn<double>("dbHalfSpan");
    QTest::addColumn<float>("flVolts");
    QTest::addColumn<int>("iCode");
    QTest::addColumn<bool>("fClipped");

    QTest::newRow("mid scale") << 0.0 << 10.0 << 0.0f << 32768 << false;
    QTest::newRow("top of the range is exact") << 0.0 << 10.0 << 10.0f << 65535 << false;
    QTest::newRow("bottom of the range is exact") << 0.0 << 10.0 << -10.0f << 1 << false;
    QTest::newRow("half a step over the top still rounds in")
        << 0.0 << 10.0 << float(10.0 + 0.49 * 10.0 / 32767) << 65535 << false;
    QTest::newRow("above the range clips") << 0.0 << 10.0 << 10.01f << 65535 << true;
    QTest::newRow("below the range clips") << 0.0 << 10.0 << -10.01f << 0 << true;
    QTest::newRow("one step below the bottom is code 0")
        << 0.0 << 10.0 << float(-10.0 - 10.0 / 32767) << 0 << false;
    QTest::newRow("centre moves the window") << 5.0 << 2.5 << 7.5f << 65535 << false;
    QTest::newRow("not a number clips")
        << 0.0 << 1.0 << std::numeric_limits<float>::quiet_NaN() << 32768 << true;
    QTest::newRow("infinity clips") << 0.0 << 1.0 << std::numeric_limits<float>::infinity() << 65535 << true;
}

// A code gives its sample back within half a step of the record.
void TestSigrok::codes()
{
    QFETCH(double, dbCentre);
    QFETCH(double, dbHalfSpan);
    QFETCH(float, flVolts);
    QFETCH(int, iCode);
    QFETCH(bool, fClipped);

    SIGROK_RANGE range;
    range.dbCentre = dbCentre;
    range.dbHalfSpan = dbHalfSpan;
    const CHANNEL_CAL cal = SigrokBlockQueue::channelCal(range);
    bool fWasClipped = !fClipped;
    const int iGot = SigrokBlockQueue::toCode(flVolts, dbCentre, 1.0 / cal.c, &fWasClipped);
    QCOMPARE(iGot, iCode);
    QCOMPARE(fWasClipped, fClipped);
    if (!fClipped)
        QVERIFY(std::fabs(volts(cal, iGot) - double(flVolts)) <= cal.c / 2 * (1 + 1e-9));
}

// Channels arriving in pieces of any size, one ahead of the other, come out
// as whole blocks of interleaved frames; the end gives the rest as a shorter
// block and says the instrument stopped.
void TestSigrok::blocksKeepEverySampleInOrder()
{
    SigrokBlockQueue queue;
    const qint64 llRate = 100000;
    QVERIFY(queue.configure(4, { 1, 3 }, { { 0.0, 100000.0 }, { 0.0, 100000.0 } }, llRate, 64));
    const qint64 llBlock = queue.blockSamples();
    QCOMPARE(llBlock, qint64(1000));

    // Channel k's sample i is worth i * 2 + k volts: every code tells its place.
    const qint64 llTotal = 3 * llBlock + 123;
    auto fnSamples = [](int k, qint64 llFirst, qint64 n) {
        std::vector<float> v(size_t(n * 2));
        for (qint64 i = 0; i < n; ++i)
            v[size_t(2 * i)] = float((llFirst + i) * 2 + k); // stride 2: every other value is someone else's
        return v;
    };
    const qint64 aPieces[] = { 7, 999, 1, 1500, 600, 16 };
    qint64 llDone[2] = { 0, 0 };
    for (qint64 llPiece : aPieces) {
        for (int k = 0; k < 2; ++k) {
            // Channel 1 runs ahead by a piece.
            const qint64 n = qMin(k == 1 ? llPiece * 2 : llPiece, llTotal - llDone[k]);
            if (n <= 0)
                continue;
            const std::vector<float> v = fnSamples(k, llDone[k], n);
            QVERIFY(queue.push(k, v.data(), n, 2));
            llDone[k] += n;
        }
    }
    for (int k = 0; k < 2; ++k) {
        const std::vector<float> v = fnSamples(k, llDone[k], llTotal - llDone[k]);
        QVERIFY(queue.push(k, v.data(), llTotal - llDone[k], 2));
    }
    QCOMPARE(queue.pollStatus(), quint32(3));
    queue.finish(HW_STOP_DEVICE);
    QCOMPARE(queue.pollStatus(), quint32(4) | HW_STATUS_STOPPED);
    QCOMPARE(queue.stopCause(), qint64(HW_STOP_DEVICE));

    qint64 llFrame = 0;
    while (WAVE_DATA *pWave = queue.fetchBlock()) {
        QCOMPARE(pWave->iChannelsPerDevice, 4);
        QCOMPARE(pWave->listChannelType, (QList<qint32> { 0, 89, 0, 89 }));
        QCOMPARE(pWave->iSampleRate, llRate);
        const qint64 llFrames = pWave->listDataLen[0] / 4;
        QCOMPARE(llFrames, qMin(llBlock, llTotal - llFrame));
        for (qint64 j = 0; j < llFrames; ++j, ++llFrame) {
            for (int k = 0; k < 2; ++k) {
                const double db = volts(pWave->listChannelCal[k == 0 ? 1 : 3], codeAt(*pWave, j, k, 2));
                if (std::fabs(db - double(llFrame * 2 + k)) > 100000.0 / 32767)
                    QFAIL(qPrintable(QStringLiteral("frame %1 channel %2: %3").arg(llFrame).arg(k).arg(db)));
            }
        }
    }
    QCOMPARE(llFrame, llTotal);
    QCOMPARE(queue.clippedSamples(), qint64(0));
    // Samples after the end are refused, not dropped unseen.
    const float fl = 0.0f;
    QVERIFY(!queue.push(0, &fl, 1));
}

// A reader that falls a whole queue behind ends the run: the blocks queued
// before stay whole and in order, nothing after them is kept, and the
// status says the instrument stopped, with overflow as the cause.
void TestSigrok::overflowEndsTheRunWithoutGap()
{
    SigrokBlockQueue queue;
    QVERIFY(queue.configure(1, { 0 }, { { 0.0, 1.0 } }, 25600, 2));
    const qint64 llBlock = queue.blockSamples();
    std::vector<float> v(size_t(llBlock), 0.5f);
    v[0] = 2.0f; // clipped
    QVERIFY(queue.push(0, v.data(), llBlock));
    QVERIFY(queue.push(0, v.data(), llBlock));
    QVERIFY(!queue.push(0, v.data(), llBlock));
    QCOMPARE(queue.stopCause(), qint64(HW_STOP_OVERFLOW));
    QCOMPARE(queue.waitForBlocks(10000), quint32(2) | HW_STATUS_STOPPED);
    QCOMPARE(queue.clippedSamples(), qint64(3));
    queue.finish(HW_STOP_DEVICE); // the session's end packet changes nothing
    QCOMPARE(queue.stopCause(), qint64(HW_STOP_OVERFLOW));
    QVERIFY(queue.fetchBlock());
    QVERIFY(queue.fetchBlock());
    QVERIFY(!queue.fetchBlock());
}

// Stopped by the program, the last samples still come out, and the
// instrument is not reported as having stopped by itself.
void TestSigrok::programStopIsNotAnInstrumentStop()
{
    SigrokBlockQueue queue;
    QVERIFY(queue.configure(2, { 0, 1 }, { { 0.0, 1.0 }, { 0.0, 1.0 } }, 1000, 8));
    const std::vector<float> v(100, 0.25f);
    QVERIFY(queue.push(0, v.data(), 100));
    QVERIFY(queue.push(1, v.data(), 60));
    queue.requestStop();
    queue.finish(HW_STOP_DEVICE);
    QCOMPARE(queue.waitForBlocks(10000), quint32(1));
    QCOMPARE(queue.stopCause(), qint64(HW_STOP_NONE));
    WAVE_DATA *pWave = queue.fetchBlock();
    QVERIFY(pWave);
    QCOMPARE(pWave->listDataLen[0], qint64(60 * 2 * 2)); // the frames both channels have
}

void TestSigrok::deviceAddress_data()
{
    QTest::addColumn<QString>("strText");
    QTest::addColumn<bool>("fValid");
    QTest::addColumn<QString>("strDriver");
    QTest::addColumn<QStringList>("slOptions"); // key=value
    QTest::addColumn<QString>("strNormal");

    QTest::newRow("driver alone") << "sigrok:demo" << true << "demo" << QStringList() << "sigrok:demo";
    QTest::newRow("without the prefix") << "demo" << true << "demo" << QStringList() << "sigrok:demo";
    QTest::newRow("network connection")
        << "sigrok:rigol-ds:conn=tcp-raw/192.168.1.5/5555" << true << "rigol-ds"
        << QStringList { "conn=tcp-raw/192.168.1.5/5555" } << "sigrok:rigol-ds:conn=tcp-raw/192.168.1.5/5555";
    QTest::newRow("serial with its parameters")
        << " sigrok:uni-t-ut61e:conn=/dev/ttyUSB0:serialcomm=2400/8n1/dtr=1 " << true << "uni-t-ut61e"
        << QStringList { "conn=/dev/ttyUSB0", "serialcomm=2400/8n1/dtr=1" }
        << "sigrok:uni-t-ut61e:conn=/dev/ttyUSB0:serialcomm=2400/8n1/dtr=1";
    QTest::newRow("a value holding colons")
        << "sigrok:x:conn=tcp-raw/fe80::1/5555" << true << "x" << QStringList { "conn=tcp-raw/fe80::1/5555" }
        << "sigrok:x:conn=tcp-raw/fe80::1/5555";
    QTest::newRow("device option") << "sigrok:demo:limit_samples=1000" << true << "demo"
                                   << QStringList { "limit_samples=1000" }
                                   << "sigrok:demo:limit_samples=1000";
    QTest::newRow("empty") << "sigrok:" << false << QString() << QStringList() << QString();
    QTest::newRow("no driver") << "sigrok:conn=/dev/ttyUSB0" << false << QString() << QStringList()
                               << QString();
    QTest::newRow("option without key")
        << "sigrok:demo:=5" << false << QString() << QStringList() << QString();
    QTest::newRow("part without value")
        << "sigrok:demo:fast" << false << QString() << QStringList() << QString();
}

void TestSigrok::deviceAddress()
{
    QFETCH(QString, strText);
    QFETCH(bool, fValid);
    QFETCH(QString, strDriver);
    QFETCH(QStringList, slOptions);
    QFETCH(QString, strNormal);

    SigrokDeviceAddress address;
    QCOMPARE(SigrokDeviceAddress::parse(strText, &address), fValid);
    if (!fValid)
        return;
    QCOMPARE(address.strDriver, strDriver);
    QStringList sl;
    for (const auto &option : address.lstOptions)
        sl << option.first + QLatin1Char('=') + option.second;
    QCOMPARE(sl, slOptions);
    QCOMPARE(address.text(), strNormal);
    SigrokDeviceAddress again;
    QVERIFY(SigrokDeviceAddress::parse(address.text(), &again));
    QCOMPARE(again.text(), strNormal);
}

#ifdef VEX_HAVE_SIGROK

// libsigrok's demo device is listed only when the settings ask for it, as
// an instrument of its own backend that cannot be stacked.
void TestSigrok::demoOnlyWhenAsked()
{
    VexHwCtrl hw(QCoreApplication::applicationDirPath() + QLatin1Char('/'));
    QVERIFY(hw.backendIds().contains(QLatin1String(SigrokBackend::ID)));
    for (const DEV_INFO &info : hw.enumDevices())
        QVERIFY2(info.strBackend != QLatin1String(SigrokBackend::ID) || info.strSerial != "sigrok:demo",
            qPrintable(info.strSerial));
    hw.setBackendOptions({ { QLatin1String(HW_OPTION_SIGROK_DEMO), true } });
    QStringList slSeen;
    bool fFound = false;
    for (const DEV_INFO &info : hw.enumDevices()) {
        slSeen << info.strSerial;
        if (info.strSerial != QLatin1String("sigrok:demo"))
            continue;
        fFound = true;
        QCOMPARE(info.strBackend, QLatin1String(SigrokBackend::ID));
        QCOMPARE(info.strModel, QStringLiteral("Demo device"));
        QCOMPARE(info.iChannels, 5);
        QVERIFY(!info.fStackable);
    }
    QVERIFY2(fFound, qPrintable(slSeen.join(QStringLiteral(", "))));
}

namespace {

constexpr int RUN_TIMEOUT_MS = 120000;
constexpr qint64 DEMO_RATE = 100000;

// The libsigrok device opened through the instrument library, set up as the
// Capture tab would: the first iChannels channels on, 16 bits, DEMO_RATE.
std::unique_ptr<VexHwCtrl> openDemo(const QString &strDevice, int iChannels, CONFIG_LOG *pConfig)
{
    std::unique_ptr<VexHwCtrl> pHw(new VexHwCtrl(QCoreApplication::applicationDirPath() + QLatin1Char('/')));
    if (!pHw->openDevices({ strDevice }, nullptr))
        return nullptr;
    fillConfigFromLibrary(*pHw, pConfig);
    pConfig->SetAdcBits(16);
    for (int c = 0; c < pHw->channelCount(); ++c)
        pConfig->SetChannelOn(c, c < iChannels);
    pConfig->SetSampleRate(DEMO_RATE);
    return pHw;
}

// A time cell of the export ("12.34ms") in seconds; NaN when it is none.
double seconds(const QByteArray &cell)
{
    static const struct
    {
        const char *pszUnit;
        double dbFactor;
    } aUnits[] = { { "ns", 1e-9 }, { "us", 1e-6 }, { "ms", 1e-3 }, { "s", 1.0 } };
    for (const auto &unit : aUnits) {
        bool fOk = false;
        const double db = cell.chopped(int(qstrlen(unit.pszUnit))).toDouble(&fOk);
        if (cell.endsWith(unit.pszUnit) && fOk)
            return db * unit.dbFactor;
    }
    return qQNaN();
}

struct RUN
{
    bool fFinished = false;
    quint32 uFlags = 0;
    qint64 llClipped = -1;
    qint64 llCause = -1;
    QString strLog;
};

// One run through the logging controller until it ends by itself.
RUN record(std::unique_ptr<VexHwCtrl> pHw, const QString &strDevice, CONFIG_LOG &config,
    const QString &strDir, qint64 llSizeLimit)
{
    HEADER_LOG header = makeLogHeader(*pHw, { strDevice });
    LOG_STATUS status;
    status.strBaseName = strDir + QStringLiteral("/demo");
    status.iSizeLimit = llSizeLimit;
    VexHwCtrl *pRaw = pHw.get();
    VexLoggerHandler handler(pHw.release());
    bool fDone = false;
    handler.setFinishedCallback([&] { fDone = true; });
    handler.applyParam(&config);
    RUN run;
    run.fFinished = handler.startLogging(&status, &header, &config)
        && QTest::qWaitFor([&] { return fDone; }, RUN_TIMEOUT_MS);
    run.uFlags = handler.testFlags(~0u);
    pRaw->getDeviceValue(0, HW_KEY_CLIPPED_SAMPLES, &run.llClipped);
    pRaw->getDeviceValue(0, HW_KEY_STOP_CAUSE, &run.llCause);
    const QStringList slLogs = QDir(strDir).entryList({ QStringLiteral("*.LOG") }, QDir::Files);
    if (slLogs.size() == 1)
        run.strLog = QDir(strDir).filePath(slLogs.first());
    return run;
}

} // namespace

// 2 s of the demo's square and sine channels at 100 kS/s through the
// logging pipeline and the CSV export: the square holds only its two levels
// with its period, the sine is within one code, and the time column has no gap.
void TestSigrok::demoRecordedAndExported()
{
    QVERIFY(dir.isValid());
    CONFIG_LOG config;
    std::unique_ptr<VexHwCtrl> pHw = openDemo(QStringLiteral("sigrok:demo"), 2, &config);
    QVERIFY(pHw);
    QCOMPARE(pHw->openedBackend(), QLatin1String(SigrokBackend::ID));
    QCOMPARE(pHw->channelCount(), 5);
    QCOMPARE(config.llSampleRate, DEMO_RATE);
    const QString strDir = dir.filePath(QStringLiteral("run"));
    QVERIFY(QDir().mkpath(strDir));

    const qint64 llWanted = 2 * DEMO_RATE;
    const RUN run = record(std::move(pHw), QStringLiteral("sigrok:demo"), config, strDir, llWanted * 2 * 2);
    QVERIFY(run.fFinished);
    QVERIFY(!(run.uFlags & (LOG_FLAG_WRITE_ERROR | LOG_FLAG_DEVICE_STOP)));
    QCOMPARE(run.llClipped, qint64(0));
    QCOMPARE(run.llCause, qint64(HW_STOP_NONE));
    QVERIFY(!run.strLog.isEmpty());

    HEADER_LOG header;
    CONFIG_LOG loaded;
    WAVE_DATA wave;
    QCOMPARE(VexFileHandler().loadLogFile(run.strLog, header, loaded, wave), int(LOG_LOAD_OK));
    QCOMPARE(wave.listChannelType.mid(0, 3), (QList<qint32> { 89, 89, 0 }));
    QCOMPARE(wave.iSampleRate, DEMO_RATE);
    const qint64 llSamples = wave.listDataLen.value(0) / 4;
    QVERIFY2(llSamples >= llWanted, qPrintable(QString::number(llSamples)));
    const double dbStep = wave.listChannelCal[0].c; // volts of one code, both channels

    loaded.ResetExportOptions();
    loaded.fIncludeTimestamp = true;
    loaded.fIncludeHeader = true;
    loaded.fIncludeUnit = true;
    loaded.iVoltageUnit = 2; // V
    const QString strCsv = PathChangeSuffix(run.strLog, QStringLiteral(".csv"));
    FILE_SAVE_PROGRESS progress;
    FILE_CANCEL_FLAG cancel { false };
    QCOMPARE(VexFileHandler().exportCsv(strCsv, &loaded, &wave, &progress, &cancel),
        int(VexFileHandler::EXPORT_OK));
    wave.releaseBuffers();

    QFile f(strCsv);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QList<QByteArray> rows = f.readAll().split('\n');
    QCOMPARE(qint64(rows.size()), llSamples + 2); // header line, rows, the empty rest
    QCOMPARE(rows.first(), QByteArray("Timestamp,CH 1 (V),CH 2 (V)\r"));
    double dbFirst = 0.0;
    for (qint64 i = 0; i < llSamples; ++i) {
        const QList<QByteArray> cells = rows.at(int(i + 1)).chopped(1).split(',');
        QCOMPARE(cells.size(), 3);
        const double dbTime = seconds(cells[0]);
        if (i == 0)
            dbFirst = dbTime;
        const double dbSquare = cells[1].chopped(1).toDouble();
        const double dbSine = cells[2].chopped(1).toDouble();
        const double dbLevel = i % SigrokDemoSignal::SQUARE_PERIOD < SigrokDemoSignal::SQUARE_PERIOD / 2
            ? -SigrokDemoSignal::AMPLITUDE
            : SigrokDemoSignal::AMPLITUDE;
        const double dbExpectedSine = SigrokDemoSignal::volts(SigrokDemoSignal::SINE, i);
        if (std::fabs(dbSquare - dbLevel) > dbStep / 2 || std::fabs(dbSine - dbExpectedSine) > dbStep
            || std::fabs(dbTime - dbFirst - double(i) / DEMO_RATE) > 0.5 / DEMO_RATE)
            QFAIL(qPrintable(
                QStringLiteral("row %1: %2").arg(i).arg(QString::fromLatin1(rows.at(int(i + 1))))));
    }
}

// The demo driver with a sample limit stops by itself mid-run: the run ends
// as an instrument stop with the log finalised and every sample it sent kept.
void TestSigrok::demoStoppingMidRunEndsTheRun()
{
    QVERIFY(dir.isValid());
    const QString strDevice = QStringLiteral("sigrok:demo:limit_samples=30000");
    CONFIG_LOG config;
    std::unique_ptr<VexHwCtrl> pHw = openDemo(strDevice, 2, &config);
    QVERIFY(pHw);
    const QString strDir = dir.filePath(QStringLiteral("limit"));
    QVERIFY(QDir().mkpath(strDir));
    const RUN run = record(std::move(pHw), strDevice, config, strDir, 0);
    QVERIFY(run.fFinished);
    QVERIFY(run.uFlags & LOG_FLAG_DEVICE_STOP);
    QCOMPARE(QString::fromLatin1(logEndReason(run.uFlags)), QStringLiteral("instrument"));
    QCOMPARE(run.llCause, qint64(HW_STOP_DEVICE));
    QVERIFY(!run.strLog.isEmpty());
    QVERIFY(QDir(strDir).entryList({ QStringLiteral("*.tmp") }, QDir::Files).isEmpty());
    const LOG_SUMMARY summary = readLogSummary(run.strLog);
    QVERIFY(summary.isReadable());
    QVERIFY(summary.fFinalised);
    QCOMPARE(summary.llSamples, qint64(30000));
}

// vexlog-record --device sigrok:...: the device named on the command line is
// recorded; one that stops by itself ends the run with its log kept and says so.
void TestSigrok::recordToolTakesALibsigrokDevice()
{
    QVERIFY(dir.isValid());
    const QString strHome = dir.filePath(QStringLiteral("home"));
    const QString strOut = dir.filePath(QStringLiteral("tool"));
    QVERIFY(QDir().mkpath(strHome) && QDir().mkpath(strOut));
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), strHome);
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), strHome + QStringLiteral("/.config"));
    process.setProcessEnvironment(env);
    process.start(QStringLiteral(VEX_BINARY_DIR "/src/vexlog-record"),
        { QStringLiteral("--device"), QStringLiteral("sigrok:demo:limit_samples=20000"),
            QStringLiteral("--channels"), QStringLiteral("1,2"), QStringLiteral("--rate"),
            QStringLiteral("100k"), QStringLiteral("--dir"), strOut });
    QVERIFY(process.waitForFinished(RUN_TIMEOUT_MS));
    const QString strOutput = QString::fromUtf8(process.readAllStandardOutput());
    const QString strErrors = QString::fromUtf8(process.readAllStandardError());
    QCOMPARE(process.exitCode(), 1);
    QVERIFY2(strErrors.contains(QStringLiteral("16 bits")), qPrintable(strErrors));
    QVERIFY2(strErrors.contains(QStringLiteral("the instrument stopped acquiring; the log was kept")),
        qPrintable(strErrors));
    QVERIFY2(strOutput.contains(QStringLiteral("samples: 20000\n")), qPrintable(strOutput));
    QVERIFY2(strOutput.contains(QStringLiteral("ended_by: instrument\n")), qPrintable(strOutput));
    QCOMPARE(QDir(strOut).entryList({ QStringLiteral("*.LOG") }, QDir::Files).size(), 1);
}

// vexlog-record --list looks for the libsigrok connections of the program's
// settings (its Settings tab), as the program does at start-up.
void TestSigrok::recordToolListsTheConfiguredConnections()
{
    QVERIFY(dir.isValid());
    const QString strHome = dir.filePath(QStringLiteral("listhome"));
    QVERIFY(QDir().mkpath(strHome));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), strHome);
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), strHome + QStringLiteral("/.config"));
    const auto fnList = [&env]() {
        QProcess process;
        process.setProcessEnvironment(env);
        process.start(QStringLiteral(VEX_BINARY_DIR "/src/vexlog-record"), { QStringLiteral("--list") });
        process.waitForFinished(RUN_TIMEOUT_MS);
        return QString::fromUtf8(process.readAllStandardOutput());
    };
    const QString strConnection = QStringLiteral("demo:limit_samples=1000");
    QVERIFY2(!fnList().contains(QStringLiteral("Demo device")), "listed before it was configured");

    // Written as the Settings tab writes it, into the settings of that home.
    const QByteArray baHome = qgetenv("HOME"), baConfig = qgetenv("XDG_CONFIG_HOME");
    qputenv("HOME", strHome.toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", (strHome + QStringLiteral("/.config")).toLocal8Bit());
    InstrumentSettings settings;
    settings.slSigrokConnections = QStringList { strConnection };
    const bool fWritten = settings.write();
    qputenv("HOME", baHome);
    qputenv("XDG_CONFIG_HOME", baConfig);
    QVERIFY(fWritten);

    const QString strListed = fnList();
    QVERIFY2(strListed.contains(
                 QStringLiteral("sigrok:%1\tDemo device\t5 channels\tnot stackable\n").arg(strConnection)),
        qPrintable(strListed));
}

#endif

QTEST_GUILESS_MAIN(TestSigrok)
#include "tst_sigrok.moc"
