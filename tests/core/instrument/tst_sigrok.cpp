// Real instruments through libsigrok: the conversion of its analog samples
// into the log's 16-bit blocks, the device names of the command line, and
// (where libsigrok is built in) libsigrok's demo driver recorded end to end.
#include "core/instrument/SigrokBlockQueue.h"
#include "core/instrument/SigrokDemoSignal.h"
#include "core/instrument/SigrokDeviceSpec.h"
#include "core/instrument/VexHwCtrl.h"

#include <QtEndian>
#include <QtTest>

#include <cmath>
#include <vector>

#ifdef VEX_HAVE_SIGROK
#include "core/instrument/SigrokBackend.h"
#include "core/params/CtrlPanelParam.h"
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
    void deviceSpec_data();
    void deviceSpec();
#ifdef VEX_HAVE_SIGROK
    void demoOnlyWhenAsked();
    void demoBackendDeliversItsPatterns();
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
    queue.finish(SIGROK_STOP_DEVICE);
    QCOMPARE(queue.pollStatus(), quint32(4) | HW_STATUS_STOPPED);
    QCOMPARE(queue.stopCause(), qint64(SIGROK_STOP_DEVICE));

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
    QCOMPARE(queue.stopCause(), qint64(SIGROK_STOP_OVERFLOW));
    QCOMPARE(queue.waitForBlocks(10000), quint32(2) | HW_STATUS_STOPPED);
    QCOMPARE(queue.clippedSamples(), qint64(3));
    queue.finish(SIGROK_STOP_DEVICE); // the session's end packet changes nothing
    QCOMPARE(queue.stopCause(), qint64(SIGROK_STOP_OVERFLOW));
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
    queue.finish(SIGROK_STOP_DEVICE);
    QCOMPARE(queue.waitForBlocks(10000), quint32(1));
    QCOMPARE(queue.stopCause(), qint64(SIGROK_STOP_NONE));
    WAVE_DATA *pWave = queue.fetchBlock();
    QVERIFY(pWave);
    QCOMPARE(pWave->listDataLen[0], qint64(60 * 2 * 2)); // the frames both channels have
}

void TestSigrok::deviceSpec_data()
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

void TestSigrok::deviceSpec()
{
    QFETCH(QString, strText);
    QFETCH(bool, fValid);
    QFETCH(QString, strDriver);
    QFETCH(QStringList, slOptions);
    QFETCH(QString, strNormal);

    SigrokDeviceSpec spec;
    QCOMPARE(SigrokDeviceSpec::parse(strText, &spec), fValid);
    if (!fValid)
        return;
    QCOMPARE(spec.strDriver, strDriver);
    QStringList sl;
    for (const auto &option : spec.lstOptions)
        sl << option.first + QLatin1Char('=') + option.second;
    QCOMPARE(sl, slOptions);
    QCOMPARE(spec.text(), strNormal);
    SigrokDeviceSpec again;
    QVERIFY(SigrokDeviceSpec::parse(spec.text(), &again));
    QCOMPARE(again.text(), strNormal);
}

#ifdef VEX_HAVE_SIGROK

void TestSigrok::demoOnlyWhenAsked()
{
    SigrokBackend backend;
    for (const DEV_INFO &info : backend.enumerate())
        QVERIFY2(!info.strSerial.startsWith(QLatin1String("sigrok:demo")), qPrintable(info.strSerial));
    backend.setOptions({ { QLatin1String(SigrokBackend::OPTION_DEMO), true } });
    const QList<DEV_INFO> lst = backend.enumerate();
    QList<QString> slSerials;
    for (const DEV_INFO &info : lst)
        slSerials << info.strSerial;
    QVERIFY2(slSerials.contains(QLatin1String("sigrok:demo")), qPrintable(QStringList(slSerials).join(", ")));
}

void TestSigrok::demoBackendDeliversItsPatterns()
{
    SigrokBackend backend;
    QVERIFY(backend.open({ QStringLiteral("sigrok:demo") }));
    QCOMPARE(backend.channelCount(), 5);
    CtrlPanelParam param;
    param.SetChannelCount(1, 5);
    param.llSampleRate = 100000;
    for (int c = 0; c < 5; ++c)
        param.SetChannelOn(c, c < 2);
    QVERIFY(backend.applyParam(param));
    QVERIFY2(backend.startAcquisition(), qPrintable(backend.lastError()));
    qint64 llFrame = 0;
    while (llFrame < 200000) {
        const quint32 uStatus = backend.waitForBlocks(1000);
        QVERIFY(!(uStatus & HW_STATUS_STOPPED));
        while (WAVE_DATA *pWave = backend.fetchBlock()) {
            const qint64 llFrames = pWave->listDataLen[0] / 4;
            for (qint64 j = 0; j < llFrames; ++j, ++llFrame) {
                for (int k = 0; k < 2; ++k) {
                    const CHANNEL_CAL &cal = pWave->listChannelCal[k];
                    const double db = volts(cal, codeAt(*pWave, j, k, 2));
                    const double dbExpected = SigrokDemoSignal::volts(SigrokDemoSignal::pattern(k), llFrame);
                    if (std::fabs(db - dbExpected) > cal.c)
                        QFAIL(qPrintable(QStringLiteral("frame %1 channel %2: %3 instead of %4")
                                             .arg(llFrame)
                                             .arg(k)
                                             .arg(db)
                                             .arg(dbExpected)));
                }
            }
        }
    }
    backend.stopAcquisition();
    backend.close();
}

#endif

QTEST_GUILESS_MAIN(TestSigrok)
#include "tst_sigrok.moc"
