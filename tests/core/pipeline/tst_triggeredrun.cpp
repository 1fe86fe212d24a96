// Runs that start on a trigger or watch for alarms, made by the recording job
// with the simulated instruments: where a log begins is recomputed here from
// the simulator's signal, independently of the detector.
#include "core/export/ExportRowSink.h"
#include "core/instrument/VexHwSim.h"
#include "core/logfile/LogFormat.h"
#include "core/logfile/SampleDecoder.h"
#include "core/logfile/VexFileHandler.h"
#include "core/pipeline/LevelCrossing.h"
#include "core/pipeline/RecordingJob.h"
#include "core/pipeline/RunEvents.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>

namespace {
constexpr int RUN_TIMEOUT_MS = 60000;
constexpr qint64 RATE = 100000;

struct LOADED
{
    HEADER_LOG header;
    CONFIG_LOG config;
    WAVE_DATA wave;
    ~LOADED() { wave.releaseBuffers(); }
};

// Volts of a stack channel's sample by the simulator's code and the log's record.
double simVolts(const CHANNEL_CAL &cal, int iChannel, qint64 llSample, int iBits)
{
    const double dbCode = VexHwSim::sampleCode(iChannel, llSample, iBits);
    return ((dbCode - cal.a) * cal.c + cal.b) * cal.e;
}

// The first sample past the level in the edge's direction, after the signal
// was on the other side of it: the plain definition, sample by sample.
qint64 firstCrossing(const CHANNEL_CAL &cal, int iChannel, int iBits, CrossingEdge edge, double dbLevel)
{
    bool fWasLow = false, fWasHigh = false;
    for (qint64 s = 0; s < 10 * RATE; ++s) {
        const double v = simVolts(cal, iChannel, s, iBits);
        if (edge != CrossingEdge::Falling && fWasLow && v > dbLevel)
            return s;
        if (edge != CrossingEdge::Rising && fWasHigh && v < dbLevel)
            return s;
        fWasLow = fWasLow || v <= dbLevel;
        fWasHigh = fWasHigh || v >= dbLevel;
    }
    return -1;
}
} // namespace

class TestTriggeredRun : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_home;

    static RECORDING_REQUEST request(const QString &strDir, int iBits, const QList<int> &lstChannels)
    {
        RECORDING_REQUEST r;
        r.fChannels = true;
        r.lstChannels = lstChannels;
        r.dbRate = RATE;
        r.iBits = iBits;
        r.strPrefix = QStringLiteral("trig");
        r.strDir = strDir;
        r.fAllowSleep = true;
        r.llTimeLimitMs = 100;
        return r;
    }

    // One run of the job to its end; its result.
    static bool record(const RECORDING_REQUEST &req, RECORDING_RESULT *pResult, QString *pstrWhy)
    {
        RecordingJob job;
        RECORDING_PROBLEM problem = job.prepare(req);
        bool fFinished = false;
        if (!problem.isSet() && job.start([&fFinished] { fFinished = true; }, &problem)) {
            if (!QTest::qWaitFor([&] { return fFinished; }, RUN_TIMEOUT_MS)) {
                *pstrWhy = QStringLiteral("the run did not end");
                job.stop();
                (void)QTest::qWaitFor([&] { return fFinished; }, RUN_TIMEOUT_MS);
                return false;
            }
            *pResult = job.finish();
            return true;
        }
        *pstrWhy = problem.strText;
        return false;
    }

    static bool load(const QString &strPath, LOADED &l)
    {
        return VexFileHandler().loadLogFile(strPath, l.header, l.config, l.wave) == LOG_LOAD_OK;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_home.isValid());
        QStandardPaths::setTestModeEnabled(true);
        qputenv("HOME", m_home.path().toLocal8Bit());
    }
    void init() { VexHwSim::reset(); }
    void cleanupTestCase() { VexHwSim::reset(); }

    void crossingsInVolts_data();
    void crossingsInVolts();
    void preTriggerStartsAtTrigger_data();
    void preTriggerStartsAtTrigger();
    void alarmHysteresis_data();
    void alarmHysteresis();
    void stopWhileWaitingLeavesNoFile();
    void stopAfterFirstAlarm_data();
    void stopAfterFirstAlarm();
};

void TestTriggeredRun::crossingsInVolts_data()
{
    QTest::addColumn<double>("dbVoltsPerCode"); // c * e; negative for an inverting conversion
    QTest::addColumn<int>("iEdge");
    QTest::addColumn<double>("dbHysteresis");
    QTest::addColumn<QList<qint64>>("lstFound"); // indexes of the crossings, over both calls

    // Volts of the codes below at 1 V per code: 0 2 5 2 6 1 5 | 0 6
    const int rising = int(CrossingEdge::Rising), falling = int(CrossingEdge::Falling);
    const int either = int(CrossingEdge::Either);
    QTest::newRow("rising through 3 V") << 1.0 << rising << 0.0 << QList<qint64> { 2, 4, 6, 8 };
    QTest::newRow("falling through 3 V") << 1.0 << falling << 0.0 << QList<qint64> { 3, 5, 7 };
    QTest::newRow("either way") << 1.0 << either << 0.0 << QList<qint64> { 2, 3, 4, 5, 6, 7, 8 };
    // Back to 1.5 V or below before the next rise counts: the dip to 2 V does not.
    QTest::newRow("rising, hysteresis 1.5 V") << 1.0 << rising << 1.5 << QList<qint64> { 2, 6, 8 };
    QTest::newRow("falling, hysteresis 2.5 V") << 1.0 << falling << 2.5 << QList<qint64> { 5 };
    QTest::newRow("either, hysteresis 2.5 V") << 1.0 << either << 2.5 << QList<qint64> { 2, 5, 8 };
    // An inverting conversion: volts fall as codes rise, so the edges swap.
    QTest::newRow("inverted, rising through -3 V") << -1.0 << rising << 0.0 << QList<qint64> { 3, 5, 7 };
}

// The detector on a hand-made signal split over two calls; the level is in
// volts through the conversion record.
void TestTriggeredRun::crossingsInVolts()
{
    QFETCH(double, dbVoltsPerCode);
    QFETCH(int, iEdge);
    QFETCH(double, dbHysteresis);
    QFETCH(QList<qint64>, lstFound);
    const QVector<qint32> first { 0, 2, 5, 2, 6, 1, 5 };
    const QVector<qint32> second { 0, 6 };
    CHANNEL_CAL cal;
    cal.c = dbVoltsPerCode;
    cal.e = 1.0;
    LevelCrossing crossing(CrossingEdge(iEdge), 3.0 * (dbVoltsPerCode > 0 ? 1.0 : -1.0), dbHysteresis);
    QVERIFY(crossing.setConversion(cal));
    QList<qint64> lst;
    qint64 llBase = 0;
    for (const QVector<qint32> &codes : { first, second }) {
        qint64 i = 0;
        for (;;) {
            const qint64 llAt = crossing.next(codes.constData() + i, codes.size() - i);
            if (llAt < 0)
                break;
            lst << llBase + i + llAt;
            i += llAt + 1;
        }
        llBase += codes.size();
    }
    QCOMPARE(lst, lstFound);
}

void TestTriggeredRun::preTriggerStartsAtTrigger_data()
{
    QTest::addColumn<int>("iBits");
    QTest::addColumn<QList<int>>("lstChannels");
    QTest::addColumn<bool>("fStack");
    QTest::addColumn<int>("iTrigger");
    QTest::addColumn<int>("iEdge");
    QTest::addColumn<double>("dbLevelShare"); // of the way from the channel's lowest to its highest volts
    QTest::addColumn<qint64>("llPreMs");

    const int rising = int(CrossingEdge::Rising), falling = int(CrossingEdge::Falling);
    const int either = int(CrossingEdge::Either);
    QTest::newRow("8 bits, 1 channel, rising")
        << 8 << QList<int> { 0 } << false << 0 << rising << 0.25 << 1LL;
    QTest::newRow("12 bits, 2 channels, falling on CH 2")
        << 12 << QList<int> { 0, 1 } << false << 1 << falling << 0.5 << 2LL;
    // 12-bit frames pair up: a log that would start on an odd sample starts one earlier.
    QTest::newRow("12 bits, 1 channel, odd pre-trigger")
        << 12 << QList<int> { 0 } << false << 0 << falling << 0.75 << 1LL;
    QTest::newRow("16 bits, 3 channels, either on CH 3")
        << 16 << QList<int> { 0, 1, 2 } << false << 2 << either << 0.3 << 1LL;
    QTest::newRow("stack, trigger on the second instrument")
        << 8 << QList<int> { 0, 5 } << true << 5 << falling << 0.5 << 1LL;
}

// The log begins exactly the pre-trigger's samples before the first sample
// past the level, on every instrument of a stack; its CSV export puts time
// zero on that sample, and the events file names the trigger there.
void TestTriggeredRun::preTriggerStartsAtTrigger()
{
    QFETCH(int, iBits);
    QFETCH(QList<int>, lstChannels);
    QFETCH(bool, fStack);
    QFETCH(int, iTrigger);
    QFETCH(int, iEdge);
    QFETCH(double, dbLevelShare);
    QFETCH(qint64, llPreMs);
    QTemporaryDir dir;
    RECORDING_REQUEST req = request(dir.path(), iBits, lstChannels);
    if (fStack) {
        SIM_DEVICE a, b;
        a.strSerial = QStringLiteral("VX55400001");
        b.iModel = 550;
        b.strSerial = QStringLiteral("VX55000002");
        b.strRefFrom = b.strTrigFrom = a.strSerial;
        VexHwSim::setDevices({ a, b });
        req.slStack = QStringList { a.strSerial, b.strSerial };
    } else {
        req.fDemo = true;
    }
    VexHwSim::setUnpaced(0);

    // The conversion record of the trigger channel, from a plain run.
    RECORDING_RESULT plain;
    QString strWhy;
    QVERIFY2(record(req, &plain, &strWhy), qPrintable(strWhy));
    const QString strTriggerLog = plain.slFiles.value(fStack && iTrigger >= 4 ? plain.slFiles.size() - 1 : 0);
    LOADED first;
    QVERIFY(load(strTriggerLog, first));
    const int iLocal = fStack ? iTrigger % 4 : iTrigger;
    const CHANNEL_CAL cal = first.wave.listChannelCal.value(iLocal);
    double dbMin = 1e300, dbMax = -1e300;
    for (qint64 s = 0; s < 5000; ++s) {
        dbMin = std::fmin(dbMin, simVolts(cal, iTrigger, s, iBits));
        dbMax = std::fmax(dbMax, simVolts(cal, iTrigger, s, iBits));
    }
    QVERIFY(dbMax > dbMin);
    const double dbLevel = dbMin + dbLevelShare * (dbMax - dbMin);
    const qint64 llTrigger = firstCrossing(cal, iTrigger, iBits, CrossingEdge(iEdge), dbLevel);
    qint64 llPre = llPreMs * RATE / 1000;
    QVERIFY2(llTrigger > llPre, qPrintable(QString::number(llTrigger)));
    qint64 llFirst = llTrigger - llPre;
    if (iBits == 12 && lstChannels.size() % 2 == 1 && (llFirst & 1)) {
        --llFirst;
        ++llPre;
    }
    for (const QString &strFile : plain.slFiles)
        QVERIFY(QFile::remove(strFile));

    req.conditions.start.iMode = START_ON_TRIGGER;
    req.conditions.start.iChannel = iTrigger;
    req.conditions.start.edge = CrossingEdge(iEdge);
    req.conditions.start.dbLevel = dbLevel;
    req.conditions.start.llPreTriggerMs = llPreMs;
    RECORDING_RESULT r;
    QVERIFY2(record(req, &r, &strWhy), qPrintable(strWhy));
    QCOMPARE(r.strEndedBy, QStringLiteral("time"));
    QCOMPARE(r.slFiles.size(), fStack ? 2 : 1);

    int iFirstChannel = 0;
    for (const QString &strFile : r.slFiles) {
        LOADED l;
        QVERIFY(load(strFile, l));
        const QList<int> lstLocal = VexHwSim::recordedChannels(l.config);
        for (int iLocalChannel : lstLocal) {
            const SAMPLE_DECODER d = SAMPLE_DECODER::forChannel(l.wave, iLocalChannel);
            QVERIFY(d.iCount > 2 * llPre);
            for (qint64 j : { qint64(0), qint64(1), llPre - 1, llPre, llPre + 1 }) {
                const qint32 iCode = d.codeAt(l.wave.listDataPtr[0], j);
                const int iStackChannel = iFirstChannel + iLocalChannel;
                QCOMPARE(iCode, VexHwSim::sampleCode(iStackChannel, llFirst + j, iBits));
            }
        }
        iFirstChannel += 4;
    }

    // Time zero of the export is the trigger.
    LOADED head;
    QVERIFY(load(r.slFiles.first(), head));
    head.config.ResetExportOptions();
    head.config.fIncludeTimestamp = true;
    head.config.iTimeFormat = EXPORT_TIME_MS;
    const QString strCsv = dir.filePath(QStringLiteral("head.csv"));
    FILE_SAVE_PROGRESS progress;
    FILE_CANCEL_FLAG cancel { false };
    QCOMPARE(VexFileHandler().exportCsv(strCsv, &head.config, &head.wave, &progress, &cancel),
        int(VexFileHandler::EXPORT_OK));
    QFile csv(strCsv);
    QVERIFY(csv.open(QIODevice::ReadOnly));
    const QList<QByteArray> rows = csv.readAll().split('\n');
    const double dbStepMs = 1000.0 / double(RATE);
    for (qint64 j : { qint64(0), llPre - 1, llPre, llPre + 1 }) {
        const double dbMs = rows.value(int(j)).split(',').value(0).toDouble();
        QVERIFY2(std::fabs(dbMs - double(j - llPre) * dbStepMs) < 1e-6,
            qPrintable(QStringLiteral("row %1: %2 ms").arg(j).arg(dbMs)));
    }

    QList<RUN_EVENT> events;
    QVERIFY(LogEvents::read(r.strEvents, &events));
    QCOMPARE(r.strEvents, LogEvents::pathFor(r.slFiles.first()));
    QCOMPARE(events.size(), 1);
    QCOMPARE(events[0].strKind, QStringLiteral("trigger"));
    QCOMPARE(events[0].llSample, llPre);
    QCOMPARE(events[0].dbSeconds, 0.0);
    QCOMPARE(events[0].iChannel, iTrigger);
}

void TestTriggeredRun::alarmHysteresis_data()
{
    QTest::addColumn<double>("dbHysteresisShare"); // of the peak
    QTest::addColumn<bool>("fOnePerCrossing");
    QTest::newRow("no hysteresis: the noise gives bursts") << 0.0 << false;
    QTest::newRow("hysteresis: one event per crossing") << 0.2 << true;
}

// An alarm level at the noisy zero crossing of channel 1's sine: with a
// hysteresis above the noise, one event per period of the sine.
void TestTriggeredRun::alarmHysteresis()
{
    QFETCH(double, dbHysteresisShare);
    QFETCH(bool, fOnePerCrossing);
    QTemporaryDir dir;
    RECORDING_REQUEST req = request(dir.path(), 8, { 0 });
    req.fDemo = true;
    req.llTimeLimitMs = 200;
    VexHwSim::setUnpaced(0);
    RECORDING_RESULT plain;
    QString strWhy;
    QVERIFY2(record(req, &plain, &strWhy), qPrintable(strWhy));
    LOADED l;
    QVERIFY(load(plain.slFiles.value(0), l));
    const CHANNEL_CAL cal = l.wave.listChannelCal.value(0);
    double dbPeak = 0.0;
    for (qint64 s = 0; s < 5000; ++s)
        dbPeak = std::fmax(dbPeak, simVolts(cal, 0, s, 8));

    ALARM_LIMIT alarm;
    alarm.dbLevel = 0.0;
    alarm.dbHysteresis = dbHysteresisShare * dbPeak;
    req.conditions.alarms = { alarm };
    RECORDING_RESULT r;
    QVERIFY2(record(req, &r, &strWhy), qPrintable(strWhy));
    QList<RUN_EVENT> events;
    QVERIFY(LogEvents::read(r.strEvents, &events));
    // 200 ms at 100 kS/s over CH 1's period of 500 samples: 40 rising crossings.
    const qint64 llPeriod = 500;
    const qint64 llCrossings = req.llTimeLimitMs * RATE / 1000 / llPeriod;
    qint64 llClosest = std::numeric_limits<qint64>::max();
    for (int i = 1; i < events.size(); ++i)
        llClosest = qMin(llClosest, events[i].llSample - events[i - 1].llSample);
    for (const RUN_EVENT &e : events) {
        QCOMPARE(e.strKind, QStringLiteral("above"));
        QVERIFY(e.dbVolts > 0.0);
        QCOMPARE(e.dbSeconds, double(e.llSample) / double(RATE));
    }
    if (fOnePerCrossing) {
        QVERIFY2(qAbs(events.size() - llCrossings) <= 1, qPrintable(QString::number(events.size())));
        QVERIFY2(llClosest > llPeriod / 2, qPrintable(QString::number(llClosest)));
    } else {
        QVERIFY2(events.size() > llCrossings + 5, qPrintable(QString::number(events.size())));
    }
}

// Stop while the run waits for its trigger: no file at all.
void TestTriggeredRun::stopWhileWaitingLeavesNoFile()
{
    QTemporaryDir dir;
    RECORDING_REQUEST req = request(dir.path(), 8, { 0 });
    req.fDemo = true;
    req.conditions.start.iMode = START_ON_TRIGGER;
    req.conditions.start.dbLevel = 1000.0; // never reached
    req.conditions.start.llPreTriggerMs = 5;
    RecordingJob job;
    const RECORDING_PROBLEM problem = job.prepare(req);
    QVERIFY2(!problem.isSet(), qPrintable(problem.strText));
    bool fFinished = false;
    RECORDING_PROBLEM start;
    QVERIFY(job.start([&fFinished] { fFinished = true; }, &start));
    QTRY_VERIFY_WITH_TIMEOUT(job.status().fWaiting.load(), RUN_TIMEOUT_MS);
    job.stop();
    QTRY_VERIFY_WITH_TIMEOUT(fFinished, RUN_TIMEOUT_MS);
    const RECORDING_RESULT r = job.finish();
    QCOMPARE(r.slFiles, QStringList());
    QCOMPARE(r.strEndedBy, QStringLiteral("stop"));
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList());
}

void TestTriggeredRun::stopAfterFirstAlarm_data()
{
    QTest::addColumn<int>("iBits");
    QTest::addColumn<qint64>("llTimeLimitMs");
    QTest::addColumn<qint64>("llStopAfterMs");
    QTest::addColumn<QString>("strEndedBy");
    QTest::newRow("8 bits, 30 ms after the alarm")
        << 8 << qint64(2000) << qint64(30) << QStringLiteral("alarm");
    QTest::newRow("16 bits, 7 ms after the alarm")
        << 16 << qint64(2000) << qint64(7) << QStringLiteral("alarm");
    QTest::newRow("the time limit comes first") << 8 << qint64(20) << qint64(1000) << QStringLiteral("time");
}

// A stop after the first alarm ends the log exactly that long after the
// alarm's sample, as a time limit ends it; the alarms past the end are not events.
void TestTriggeredRun::stopAfterFirstAlarm()
{
    QFETCH(int, iBits);
    QFETCH(qint64, llTimeLimitMs);
    QFETCH(qint64, llStopAfterMs);
    QFETCH(QString, strEndedBy);
    QTemporaryDir dir;
    RECORDING_REQUEST req = request(dir.path(), iBits, { 0 });
    req.fDemo = true;
    req.llTimeLimitMs = llTimeLimitMs;
    VexHwSim::setUnpaced(0);
    ALARM_LIMIT alarm;
    alarm.dbLevel = 0.0;
    alarm.dbHysteresis = 0.1;
    req.conditions.alarms = { alarm };
    req.conditions.llStopAfterAlarmMs = llStopAfterMs;
    RECORDING_RESULT r;
    QString strWhy;
    QVERIFY2(record(req, &r, &strWhy), qPrintable(strWhy));
    QCOMPARE(r.strEndedBy, strEndedBy);
    QVERIFY(r.fEndedWell);
    QList<RUN_EVENT> events;
    QVERIFY(LogEvents::read(r.strEvents, &events));
    QVERIFY(!events.isEmpty());

    LOADED l;
    QVERIFY(load(r.slFiles.value(0), l));
    const CHANNEL_CAL cal = l.wave.listChannelCal.value(0);
    const qint64 llFirst = events.first().llSample;
    // The alarm's sample is the first one past the level, from the simulator's signal.
    QVERIFY(simVolts(cal, 0, llFirst, iBits) > 0.0);
    QVERIFY(simVolts(cal, 0, llFirst - 1, iBits) <= 0.0);
    const qint64 llExpected = strEndedBy == QLatin1String("alarm") ? llFirst + llStopAfterMs * RATE / 1000
                                                                   : llTimeLimitMs * RATE / 1000;
    QCOMPARE(r.llSamples, llExpected);
    for (const RUN_EVENT &e : events)
        QVERIFY(e.llSample < r.llSamples);
}

QTEST_GUILESS_MAIN(TestTriggeredRun)
#include "tst_triggeredrun.moc"
