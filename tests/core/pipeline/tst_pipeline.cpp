// Logging runs end to end with the simulated instrument: every run's log
// files are read back and compared byte for byte with the simulator's
// sequence.
#include "core/instrument/VexHwCtrl.h"
#include "core/instrument/VexHwSim.h"
#include "core/logfile/LogFormat.h"
#include "core/logfile/VexFileHandler.h"
#include "core/params/CtrlPanelParam.h"
#include "core/params/ValueFormat.h"
#include "core/pipeline/ReadDataThread.h"
#include "core/pipeline/SegmentWriter.h"
#include "core/pipeline/VexLoggerHandler.h"
#include "core/pipeline/WriteDataThread.h"
#include "core/summary/SummaryCache.h"
#include "core/viewer/LogSegment.h"
#include "core/viewer/WaveSummary.h"

#include <QDir>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>
#include <memory>

namespace {
constexpr int RUN_TIMEOUT_MS = 60000;
const QRegularExpression reSegment(QStringLiteral("^run_(\\d{4}-\\d\\d-\\d\\dT\\d{6})_(\\d+)\\.LOG$"));

struct SEGMENT
{
    QString strName;
    QString strTime;
    int iNumber = -1;
    QByteArray baSamples;
    qint64 llFileSize = 0;
    qint64 llHeaderSize = 0;
};
} // namespace

// One controller with the demo instrument, a configuration and a run's records.
class Rig
{
public:
    explicit Rig(qint64 llSegmentLimit = LOG_SEGMENT_LIMIT)
    {
        auto *pHw = new VexHwCtrl(QCoreApplication::applicationDirPath() + QLatin1Char('/'));
        pHw->enumDevices();
        const QList<DEV_INFO> lstDemo = pHw->enumDemoDevices();
        if (!lstDemo.isEmpty())
            pHw->openDevices({ lstDemo.first().strSerial }, nullptr);
        handler.reset(new VexLoggerHandler(pHw, llSegmentLimit));
        handler->setFinishedCallback([this] { ++iFinished; });
        config.SetChannelCount(1, VexHwSim::DEMO_CHANNELS);
        header.iVersion = packVersion(QStringLiteral("1.1.1"));
        header.iDeviceCount = 1;
        header.strSerialList = QStringList { QStringLiteral("Demo 1") };
        header.listDeviceValue = QList<qint64> { 0 };
    }

    void configure(int iBits, int iChannels, qint64 llRate)
    {
        config.iAdcBits = iBits;
        config.llSampleRate = llRate;
        for (int i = 0; i < VexHwSim::DEMO_CHANNELS; ++i) {
            if (i < iChannels)
                config.ullChFlags[i] &= ~CH_FLAG_OFF;
            else
                config.ullChFlags[i] |= CH_FLAG_OFF;
        }
    }

    QString base() const { return dir.path() + QStringLiteral("/run"); }

    // A new status record for the next run; the previous one must be unused.
    LOG_STATUS *newStatus(const QString &strBase, qint64 llTime = 0, qint64 llSize = 0)
    {
        status.reset(new LOG_STATUS);
        status->strBaseName = strBase;
        status->iTimeLimit = llTime;
        status->iSizeLimit = llSize;
        return status.get();
    }

    bool start(LOG_STATUS *pStatus)
    {
        handler->applyParam(&config);
        return handler->startLogging(pStatus, &header, &config);
    }

    bool waitFinished(int iCount = 1)
    {
        return QTest::qWaitFor([&] { return iFinished >= iCount; }, RUN_TIMEOUT_MS);
    }

    // A run stopped once its third segment is being written.
    bool runThreeSegments(LOG_STATUS *pStatus)
    {
        return start(pStatus)
            && QTest::qWaitFor(
                [&] {
                    // A fast run may pass the third segment between two looks.
                    static const QRegularExpression reNumber(QStringLiteral("_(\\d+)\\.tmp$"));
                    return reNumber.match(pStatus->strCurrentFile.value()).captured(1).toInt() >= 2;
                },
                RUN_TIMEOUT_MS)
            && (handler->stopLogging(), waitFinished());
    }

    // The run's segments in segment order, each read back with the log reader.
    QList<SEGMENT> segments(bool *pfOk)
    {
        *pfOk = true;
        QList<SEGMENT> lst;
        const QStringList slNames = QDir(dir.path()).entryList(QDir::Files);
        for (const QString &strName : slNames) {
            const QRegularExpressionMatch m = reSegment.match(strName);
            if (!m.hasMatch()) {
                qWarning("unexpected file %s", qPrintable(strName));
                *pfOk = false;
                continue;
            }
            SEGMENT seg;
            seg.strName = strName;
            seg.strTime = m.captured(1);
            seg.iNumber = m.captured(2).toInt();
            HEADER_LOG h;
            CONFIG_LOG c;
            WAVE_DATA w;
            const QString strPath = dir.filePath(strName);
            const int iCode = VexFileHandler().loadLogFile(strPath, h, c, w);
            if (iCode != LOG_LOAD_OK || w.listDataPtr.size() != 1 || w.listDataLen.size() != 1) {
                qWarning("%s: code %d, %d buffers", qPrintable(strName), iCode, int(w.listDataPtr.size()));
                *pfOk = false;
                w.releaseBuffers();
                continue;
            }
            seg.baSamples
                = QByteArray(reinterpret_cast<const char *>(w.listDataPtr[0]), int(w.listDataLen[0]));
            seg.llFileSize = QFileInfo(strPath).size();
            seg.llHeaderSize = seg.llFileSize - w.listDataLen[0];
            if (h.iFileSize != seg.llFileSize || w.iSampleRate != config.llSampleRate) {
                qWarning("%s: size field %lld, rate %lld", qPrintable(strName), h.iFileSize, w.iSampleRate);
                *pfOk = false;
            }
            w.releaseBuffers();
            lst.append(seg);
        }
        std::sort(
            lst.begin(), lst.end(), [](const SEGMENT &a, const SEGMENT &b) { return a.iNumber < b.iNumber; });
        return lst;
    }

    // The first llBytes of the simulator's sequence for the applied configuration.
    QByteArray expected(qint64 llBytes) const
    {
        const qint64 llSamples = llBytes * 8 / VexHwSim::frameBits(config);
        return VexHwSim::expectedBytes(config, 0, llSamples);
    }

    QTemporaryDir dir;
    CONFIG_LOG config;
    HEADER_LOG header;
    // Destroyed after the controller, which ends any run still going.
    std::unique_ptr<LOG_STATUS> status;
    std::unique_ptr<VexLoggerHandler> handler;
    int iFinished = 0;
};

class tst_pipeline : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir cacheDir;

private slots:
    void init();
    void cleanupTestCase();
    void endToEnd_data();
    void endToEnd();
    void segmentsRollOver();
    void segmentsStandAlone_data();
    void segmentsStandAlone();
    void singleInstrumentFileUnchanged_data();
    void singleInstrumentFileUnchanged();
    void segmentCannotBeCreated();
    void writeFailsMidRun();
    void runsBackToBack();
    void writerRunsBeforeReader();
    void summariesStoredWhileLogging_data();
    void summariesStoredWhileLogging();
};

void tst_pipeline::init()
{
    // Summaries of the runs' segments go to a cache of this test's own.
    qputenv("XDG_CACHE_HOME", QFile::encodeName(cacheDir.path()));
    VexHwSim::reset();
}

void tst_pipeline::cleanupTestCase()
{
    VexHwSim::reset();
}

// How each run ends: 0 stopLogging once enough bytes were logged, 1 time
// limit, 2 size limit, 3 the instrument stops (unpaced byte budget).
void tst_pipeline::endToEnd_data()
{
    QTest::addColumn<int>("bits");
    QTest::addColumn<int>("channels");
    QTest::addColumn<qint64>("rate");
    QTest::addColumn<int>("end");
    QTest::addColumn<qint64>("amount");

    QTest::newRow("stopLogging, 16 bits x 2") << 16 << 2 << 2000000LL << 0 << 1000000LL;
    QTest::newRow("stopLogging, 12 bits x 3 (paired frames)") << 12 << 3 << 2000000LL << 0 << 1000000LL;
    QTest::newRow("time limit 300 ms, 8 bits x 4") << 8 << 4 << 1000000LL << 1 << 300LL;
    QTest::newRow("time limit 5 s, 16 bits x 2") << 16 << 2 << 100000LL << 1 << 5000LL;
    QTest::newRow("time limit 250 ms, 12 bits x 3 (paired frames)") << 12 << 3 << 1000000LL << 1 << 250LL;
    QTest::newRow("size limit 2 MB, 8 bits x 1") << 8 << 1 << 10000000LL << 2 << 2000000LL;
    QTest::newRow("size limit inside a frame pair, 12 bits x 3") << 12 << 3 << 2000000LL << 2 << 1000001LL;
    QTest::newRow("instrument stops, 16 bits x 4") << 16 << 4 << 1000000LL << 3 << 5000000LL;
}

void tst_pipeline::endToEnd()
{
    QFETCH(int, bits);
    QFETCH(int, channels);
    QFETCH(qint64, rate);
    QFETCH(int, end);
    QFETCH(qint64, amount);

    Rig rig;
    QVERIFY(rig.dir.isValid());
    rig.configure(bits, channels, rate);
    if (end == 3)
        VexHwSim::setUnpaced(amount);
    auto status = rig.newStatus(rig.base(), end == 1 ? amount : 0, end == 2 ? amount : 0);
    QVERIFY(rig.start(status));

    if (end == 0) {
        QVERIFY(QTest::qWaitFor([&] { return getTotalBytes() >= amount; }, RUN_TIMEOUT_MS));
        rig.handler->stopLogging();
    }
    QVERIFY(rig.waitFinished());
    QCOMPARE(rig.iFinished, 1);
    QCOMPARE(rig.handler->testFlags(LOG_FLAG_RUN | LOG_FLAG_READER | LOG_FLAG_WRITER | LOG_FLAG_LOGGER
                 | LOG_FLAG_WRITE_ERROR | LOG_FLAG_DISK_FULL | LOG_FLAG_FILE_LOST),
        0u);
    const QStringList slReasons { "stop", "time", "size", "instrument" };
    QCOMPARE(QString::fromLatin1(logEndReason(rig.handler->testFlags(~0u))), slReasons.at(end));
    QVERIFY(!rig.handler->hasRingBuffer());

    bool fOk = false;
    const QList<SEGMENT> lst = rig.segments(&fOk);
    QVERIFY(fOk);
    QCOMPARE(lst.size(), 1);
    QCOMPARE(lst[0].iNumber, 0);
    QCOMPARE(
        PathChangeSuffix(status->strCurrentFile, QStringLiteral(".LOG")), rig.dir.filePath(lst[0].strName));
    const QByteArray &ba = lst[0].baSamples;
    QCOMPARE(qint64(ba.size()), getTotalBytes());
    QVERIFY(ba == rig.expected(ba.size()));

    switch (end) {
    case 0:
        QVERIFY(ba.size() >= amount);
        break;
    case 1:
        // Exactly the limit's samples: the last block is cut there.
        QCOMPARE(qint64(ba.size()), segmentBytes(rate * amount / 1000, VexHwSim::frameBits(rig.config)));
        QCOMPARE(status->llRecordedSamples.load(), rate * amount / 1000);
        QCOMPARE(recordedMs(*status), amount);
        break;
    case 2: {
        // At most the limit, short of it by less than a frame pair.
        const qint64 llPair = segmentBytes(2, VexHwSim::frameBits(rig.config));
        QVERIFY2(ba.size() <= amount && ba.size() > amount - llPair, qPrintable(QString::number(ba.size())));
        break;
    }
    case 3:
        QVERIFY(rig.handler->testFlags(LOG_FLAG_DEVICE_STOP));
        QVERIFY(ba.size() >= amount);
        break;
    }
}

// A small segment limit: segments 0, 1, 2, ... each with its own header and
// time stamp; their samples in order are the sequence. The run goes on until
// the third segment has been opened, however the threads are scheduled.
void tst_pipeline::segmentsRollOver()
{
    const qint64 llLimit = 2 * LOG_WRITE_CHUNK;
    Rig rig(llLimit);
    rig.configure(8, 2, 2000000);
    auto status = rig.newStatus(rig.base());
    QVERIFY(rig.runThreeSegments(status));
    QCOMPARE(rig.handler->testFlags(LOG_FLAG_WRITE_ERROR), 0u);

    bool fOk = false;
    const QList<SEGMENT> lst = rig.segments(&fOk);
    QVERIFY(fOk);
    QVERIFY2(lst.size() >= 3, qPrintable(QString::number(lst.size())));
    QByteArray all;
    for (int i = 0; i < lst.size(); ++i) {
        QCOMPARE(lst[i].iNumber, i);
        QCOMPARE(lst[i].llHeaderSize, lst[0].llHeaderSize);
        if (i > 0)
            QVERIFY(lst[i].strTime >= lst[i - 1].strTime);
        // Every segment but the last was closed exactly at the limit (a
        // whole number of 2-byte frames), the last one within it.
        if (i + 1 < lst.size())
            QCOMPARE(qint64(lst[i].baSamples.size()), llLimit);
        else
            QVERIFY(lst[i].baSamples.size() <= llLimit);
        all += lst[i].baSamples;
    }
    QCOMPARE(qint64(all.size()), getTotalBytes());
    QVERIFY(all == rig.expected(all.size()));
    QCOMPARE(PathChangeSuffix(status->strCurrentFile, QStringLiteral(".LOG")),
        rig.dir.filePath(lst.last().strName));
}

// Frames that do not divide the write chunk, a segment limit that does not
// divide the frame: every segment holds whole frames, stays within the limit
// (also for what is pending when an unpaced run ends, which rolls over
// instead of going into the open segment), and exports on its own with the
// simulator's value in every column.
void tst_pipeline::segmentsStandAlone_data()
{
    QTest::addColumn<int>("bits");
    QTest::addColumn<int>("channels");
    QTest::addColumn<bool>("paced");
    QTest::addColumn<int>("frameBytes"); // bytes of the smallest whole frame group

    QTest::newRow("8 bits x 3, paced") << 8 << 3 << true << 3;
    QTest::newRow("8 bits x 3, unpaced") << 8 << 3 << false << 3;
    QTest::newRow("12 bits x 3, unpaced (frame pairs)") << 12 << 3 << false << 9;
    QTest::newRow("12 bits x 1, paced (frame pairs)") << 12 << 1 << true << 3;
    QTest::newRow("16 bits x 3, unpaced") << 16 << 3 << false << 6;
}

void tst_pipeline::segmentsStandAlone()
{
    QFETCH(int, bits);
    QFETCH(int, channels);
    QFETCH(bool, paced);
    QFETCH(int, frameBytes);

    const qint64 llLimit = 1000001;
    Rig rig(llLimit);
    rig.configure(bits, channels, 1000000);
    if (!paced)
        VexHwSim::setUnpaced(4 * llLimit + 12345);
    auto status = rig.newStatus(rig.base());
    QVERIFY(rig.start(status));
    if (paced) {
        QVERIFY(
            QTest::qWaitFor([&] { return status->strCurrentFile.value().endsWith(QStringLiteral("_2.tmp")); },
                RUN_TIMEOUT_MS));
        rig.handler->stopLogging();
    }
    QVERIFY(rig.waitFinished());
    QCOMPARE(rig.handler->testFlags(LOG_FLAG_WRITE_ERROR), 0u);

    bool fOk = false;
    const QList<SEGMENT> lst = rig.segments(&fOk);
    QVERIFY(fOk);
    QVERIFY2(lst.size() >= 3, qPrintable(QString::number(lst.size())));
    const QList<int> lstChannels = VexHwSim::recordedChannels(rig.config);
    const int iFrameBits = VexHwSim::frameBits(rig.config);
    qint64 llFirstSample = 0;
    QByteArray all;
    for (int i = 0; i < lst.size(); ++i) {
        const qint64 llLen = lst[i].baSamples.size();
        QVERIFY(llLen <= llLimit);
        QCOMPARE(llLen % frameBytes, 0LL);
        // Segments end within two samples of the limit (an even sample count).
        if (i + 1 < lst.size())
            QVERIFY(llLen + 2 * iFrameBits / 8 > llLimit);
        all += lst[i].baSamples;

        // The segment alone, exported: one row per sample, every column the
        // simulator's value of its channel at that sample.
        HEADER_LOG h;
        CONFIG_LOG c;
        WAVE_DATA w;
        const QString strLog = rig.dir.filePath(lst[i].strName);
        QCOMPARE(VexFileHandler().loadLogFile(strLog, h, c, w), int(LOG_LOAD_OK));
        c.ResetExportOptions();
        const QString strCsv = strLog + QStringLiteral(".csv");
        FILE_SAVE_PROGRESS progress;
        FILE_CANCEL_FLAG cancel { false };
        QCOMPARE(
            VexFileHandler().exportCsv(strCsv, &c, &w, &progress, &cancel), int(VexFileHandler::EXPORT_OK));
        w.releaseBuffers();
        QFile csv(strCsv);
        QVERIFY(csv.open(QIODevice::ReadOnly));
        const QList<QByteArray> rows = csv.readAll().split('\n');
        const qint64 llSamples = llLen * 8 / iFrameBits;
        QCOMPARE(qint64(rows.size()), llSamples + 1);
        for (qint64 j : { qint64(0), qint64(1), llSamples / 2, llSamples - 1 }) {
            const QList<QByteArray> cells = rows.at(int(j)).trimmed().split(',');
            QCOMPARE(cells.size(), lstChannels.size());
            for (int k = 0; k < lstChannels.size(); ++k) {
                const double dbExpected
                    = VexHwSim::sampleVolts(rig.config, lstChannels[k], llFirstSample + j);
                const double dbValue = cells[k].toDouble() * 1e-6; // microvolts
                if (std::fabs(dbValue - dbExpected) > 1e-6 * std::fmax(1e-3, std::fabs(dbExpected)))
                    QFAIL(qPrintable(QStringLiteral("segment %1 sample %2 channel %3: %4 instead of %5 V")
                                         .arg(i)
                                         .arg(j)
                                         .arg(lstChannels[k] + 1)
                                         .arg(dbValue)
                                         .arg(dbExpected)));
            }
        }
        llFirstSample += llSamples;
    }
    QCOMPARE(qint64(all.size()), getTotalBytes());
    QVERIFY(all == rig.expected(all.size()));
}

// A single instrument's run writes the same file, byte for byte, as the
// builds before one stream per instrument: the fixtures were written by such
// a build (an unpaced run of the demo instrument with a byte budget, the
// header and settings below).
void tst_pipeline::singleInstrumentFileUnchanged_data()
{
    QTest::addColumn<QString>("fixture");
    QTest::addColumn<int>("bits");
    QTest::addColumn<qint64>("budget");
    QTest::newRow("8 bits x 3") << QStringLiteral("unpaced_8bit_3ch.LOG") << 8 << 6000LL;
    QTest::newRow("12 bits x 3") << QStringLiteral("unpaced_12bit_3ch.LOG") << 12 << 9000LL;
}

void tst_pipeline::singleInstrumentFileUnchanged()
{
    QFETCH(QString, fixture);
    QFETCH(int, bits);
    QFETCH(qint64, budget);

    Rig rig;
    rig.configure(bits, 3, 100000);
    VexHwSim::setUnpaced(budget);
    auto status = rig.newStatus(rig.base());
    QVERIFY(rig.start(status));
    QVERIFY(rig.waitFinished());
    QCOMPARE(rig.handler->testFlags(LOG_FLAG_WRITE_ERROR), 0u);

    const QStringList slFiles = QDir(rig.dir.path()).entryList(QDir::Files);
    QCOMPARE(slFiles.size(), 1);
    QVERIFY(reSegment.match(slFiles.first()).hasMatch());
    QFile made(rig.dir.filePath(slFiles.first()));
    QFile expected(QStringLiteral(VEX_TEST_DATA_DIR "/logging/") + fixture);
    QVERIFY(made.open(QIODevice::ReadOnly));
    QVERIFY(expected.open(QIODevice::ReadOnly));
    QVERIFY(made.readAll() == expected.readAll());
}

// The working directory is gone: the run ends by itself with the write error.
void tst_pipeline::segmentCannotBeCreated()
{
    Rig rig;
    rig.configure(8, 1, 1000000);
    const QString strBase = rig.dir.filePath(QStringLiteral("missing/run"));
    auto status = rig.newStatus(strBase);
    QVERIFY(rig.start(status));
    QVERIFY(rig.waitFinished());
    QVERIFY(rig.handler->testFlags(LOG_FLAG_WRITE_ERROR));
    QCOMPARE(rig.handler->testFlags(LOG_FLAG_RUN | LOG_FLAG_READER | LOG_FLAG_WRITER | LOG_FLAG_LOGGER), 0u);
    QVERIFY(status->strCurrentFile.value().startsWith(strBase + QLatin1Char('_')));
    QVERIFY(status->strCurrentFile.value().endsWith(QStringLiteral("_0.tmp")));
}

// The disk fills up half-way (the third write fails): the run ends by itself
// with the write error, and the segment keeps exactly the bytes that were
// written, readable.
void tst_pipeline::writeFailsMidRun()
{
    Rig rig;
    // Paced, so the writer writes pass after pass while the run lasts; only
    // the failure ends this run.
    rig.configure(16, 1, 2000000);
    int iCalls = 0;
    qint64 llWritten = 0;
    rig.handler->setSegmentWriteFunction([&](SegmentWriter &writer, const char *pData, qint64 llLen) {
        if (++iCalls == 3)
            return false;
        llWritten += llLen;
        return writer.write(pData, llLen);
    });
    auto status = rig.newStatus(rig.base());
    QVERIFY(rig.start(status));
    QVERIFY(rig.waitFinished());
    QVERIFY(rig.handler->testFlags(LOG_FLAG_WRITE_ERROR));
    QCOMPARE(rig.handler->testFlags(LOG_FLAG_RUN | LOG_FLAG_READER | LOG_FLAG_WRITER | LOG_FLAG_LOGGER), 0u);
    QCOMPARE(iCalls, 3);

    bool fOk = false;
    const QList<SEGMENT> lst = rig.segments(&fOk);
    QVERIFY(fOk);
    QCOMPARE(lst.size(), 1);
    QCOMPARE(qint64(lst[0].baSamples.size()), llWritten);
    QVERIFY(lst[0].baSamples == rig.expected(llWritten));
}

// The ring is released at the end of a run, and a new run may start right
// from the finished callback's aftermath; a second start during a run is refused.
void tst_pipeline::runsBackToBack()
{
    Rig rig;
    rig.configure(8, 4, 1000000);
    QByteArray first;
    for (int iRun = 0; iRun < 2; ++iRun) {
        QTemporaryDir dir;
        auto status = rig.newStatus(dir.path() + QStringLiteral("/run"));
        QVERIFY(rig.start(status));
        QVERIFY(rig.handler->hasRingBuffer());
        LOG_STATUS other;
        other.strBaseName = dir.path() + QStringLiteral("/other");
        QVERIFY(!rig.handler->startLogging(&other, &rig.header, &rig.config));
        QVERIFY(QTest::qWaitFor([&] { return getTotalBytes() >= 200000; }, RUN_TIMEOUT_MS));
        rig.handler->stopLogging();
        QVERIFY(rig.waitFinished(iRun + 1));
        QVERIFY(!rig.handler->hasRingBuffer());
        QCOMPARE(rig.handler->testFlags(LOG_FLAG_WRITE_ERROR), 0u);

        HEADER_LOG h;
        CONFIG_LOG c;
        WAVE_DATA w;
        QCOMPARE(VexFileHandler().loadLogFile(
                     PathChangeSuffix(status->strCurrentFile, QStringLiteral(".LOG")), h, c, w),
            int(LOG_LOAD_OK));
        const QByteArray ba(
            reinterpret_cast<const char *>(w.listDataPtr.value(0)), int(w.listDataLen.value(0)));
        w.releaseBuffers();
        // Each run starts at sample 0 of the sequence again.
        QVERIFY(ba.size() >= 200000);
        QVERIFY(ba == rig.expected(ba.size()));
        QVERIFY(QDir(dir.path()).entryList({ QStringLiteral("other*") }).isEmpty());
    }
}

// On a loaded machine the writer may run before the reader thread has begun:
// it must wait for the reader's blocks, not take the run for over and leave.
void tst_pipeline::writerRunsBeforeReader()
{
    Rig rig;
    rig.configure(8, 1, 1000000);
    auto status = rig.newStatus(rig.base());
    rig.handler->applyParam(&rig.config);
    QVERIFY(rig.handler->hwCtrl()->startAcquisition(0));
    rig.handler->setState(LOG_FLAG_RUN, true);

    const InstrumentStreams streams
        = makeInstrumentStreams({ VexHwSim::DEMO_CHANNELS }, &rig.header, &rig.config);
    const LOG_ACCESS access = loggerAccessFunctions();
    ReadDataThread reader(rig.handler->hwCtrl(), streams, access);
    WriteDataThread writer(status, streams, 0, nullptr, access);
    // Whatever fails below, both threads have ended before the rings go.
    struct Join
    {
        Rig &rig;
        QThread &a, &b;
        ~Join()
        {
            rig.handler->stopLogging();
            a.wait();
            b.wait();
        }
    } join { rig, reader, writer };

    writer.start();
    QVERIFY2(!writer.wait(300), "the writer left before the reader had begun");
    reader.start();
    QVERIFY(QTest::qWaitFor([&] { return getTotalBytes() >= 200000; }, RUN_TIMEOUT_MS));
    rig.handler->stopLogging();
    QVERIFY(reader.wait(RUN_TIMEOUT_MS));
    QVERIFY(writer.wait(RUN_TIMEOUT_MS));
    QCOMPARE(rig.handler->testFlags(LOG_FLAG_WRITE_ERROR | LOG_FLAG_READER | LOG_FLAG_WRITER), 0u);

    bool fOk = false;
    const QList<SEGMENT> lst = rig.segments(&fOk);
    QVERIFY(fOk);
    QCOMPARE(lst.size(), 1);
    QCOMPARE(qint64(lst[0].baSamples.size()), getTotalBytes());
    QVERIFY(lst[0].baSamples == rig.expected(lst[0].baSamples.size()));
}

// The summary stored while logging is the one the viewer builds from the
// segment file, for every segment of a run of several (the last one shorter,
// its last bucket partly filled).
void tst_pipeline::summariesStoredWhileLogging_data()
{
    QTest::addColumn<int>("bits");
    QTest::addColumn<int>("channels");

    QTest::newRow("8 bits x 2") << 8 << 2;
    QTest::newRow("12 bits x 1 (paired frames)") << 12 << 1;
    QTest::newRow("12 bits x 3 (paired frames)") << 12 << 3;
    QTest::newRow("16 bits x 4") << 16 << 4;
}

void tst_pipeline::summariesStoredWhileLogging()
{
    QFETCH(int, bits);
    QFETCH(int, channels);
    // Not a multiple of any bucket's bytes, so that segments start inside buckets of the stream.
    Rig rig(LOG_WRITE_CHUNK + 1000);
    rig.configure(bits, channels, 2000000);
    auto status = rig.newStatus(rig.base());
    QVERIFY(rig.runThreeSegments(status));

    bool fOk = false;
    const QList<SEGMENT> lst = rig.segments(&fOk);
    QVERIFY(fOk);
    QVERIFY(lst.size() >= 3);
    for (const SEGMENT &s : lst) {
        const QString strPath = rig.dir.filePath(s.strName);
        SegmentSummary stored;
        QVERIFY2(SummaryCache::load(strPath, {}, stored), qPrintable(s.strName));
        LOG_SEGMENT seg;
        QCOMPARE(LogSegmentReader::open(strPath, seg), int(LOG_LOAD_OK));
        QVector<int> listAll;
        for (int c = 0; c < seg.decoders.size(); ++c)
            listAll.append(c);
        WaveSummary built;
        QVERIFY(built.build(seg, listAll, nullptr, nullptr, nullptr));
        int iChannels = 0;
        for (int c = 0; c < built.channels.size(); ++c)
            iChannels += built.hasChannel(c) ? 1 : 0;
        QCOMPARE(iChannels, channels);
        QVERIFY2(static_cast<const SegmentSummary &>(built) == stored, qPrintable(s.strName));
    }
}

QTEST_MAIN(tst_pipeline)
#include "tst_pipeline.moc"
