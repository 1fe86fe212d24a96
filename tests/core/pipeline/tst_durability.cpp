// What a crash, a full disk or a vanished folder leave of a logging run:
// every check recomputes the samples from the simulator's sequence.
#include "core/instrument/VexHwCtrl.h"
#include "core/instrument/VexHwSim.h"
#include "core/logfile/LogFormat.h"
#include "core/logfile/LogRecovery.h"
#include "core/logfile/VexFileHandler.h"
#include "core/params/ValueFormat.h"
#include "core/pipeline/LogRunEnd.h"
#include "core/pipeline/SegmentWriter.h"
#include "core/pipeline/VexLoggerHandler.h"
#include "core/platform/DiskIo.h"

#include <QDateTime>
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <memory>

namespace {
constexpr int RUN_TIMEOUT_MS = 60000;
const char *const CHILD_ENV = "VEX_DURABILITY_CHILD";

// The demo instrument, paced, one 8-bit channel at llRate samples per second.
struct Rig
{
    explicit Rig(qint64 llRate, qint64 llSegmentLimit = LOG_SEGMENT_LIMIT)
    {
        VexHwSim::reset();
        auto *pHw = new VexHwCtrl(QCoreApplication::applicationDirPath() + QLatin1Char('/'));
        const QList<DEV_INFO> lstDemo = pHw->enumDemoDevices();
        if (!lstDemo.isEmpty())
            pHw->openDevices({ lstDemo.first().strSerial }, nullptr);
        handler.reset(new VexLoggerHandler(pHw, llSegmentLimit));
        handler->setFinishedCallback([this] { ++iFinished; });
        config.SetChannelCount(1, VexHwSim::DEMO_CHANNELS);
        config.iAdcBits = 8;
        config.llSampleRate = llRate;
        for (int i = 0; i < VexHwSim::DEMO_CHANNELS; ++i)
            config.ullChFlags[i]
                = i == 0 ? config.ullChFlags[i] & ~CH_FLAG_OFF : config.ullChFlags[i] | CH_FLAG_OFF;
        header.iVersion = packVersion(QStringLiteral("1.1.1"));
        header.iDeviceCount = 1;
        header.strSerialList = QStringList { QStringLiteral("Demo 1") };
        header.listDeviceValue = QList<qint64> { 0 };
    }

    bool start(const QString &strBase)
    {
        status.strBaseName = strBase;
        handler->applyParam(&config);
        return handler->startLogging(&status, &header, &config);
    }

    bool waitFinished()
    {
        return QTest::qWaitFor([&] { return iFinished > 0; }, RUN_TIMEOUT_MS);
    }

    // One byte per sample: the sequence's first llBytes.
    QByteArray expected(qint64 llBytes) const { return VexHwSim::expectedBytes(config, 0, llBytes); }

    CONFIG_LOG config;
    HEADER_LOG header;
    LOG_STATUS status;
    std::unique_ptr<VexLoggerHandler> handler;
    int iFinished = 0;
};

QByteArray samplesOf(const QString &strLog, LOG_SALVAGE *pSalvage = nullptr)
{
    HEADER_LOG h;
    CONFIG_LOG c;
    WAVE_DATA w;
    if (VexFileHandler().loadLogFile(strLog, h, c, w, pSalvage) != LOG_LOAD_OK)
        return QByteArray();
    qint64 llLen = 0;
    const quint8 *p = w.buffer(0, &llLen);
    const QByteArray ba(reinterpret_cast<const char *>(p), int(llLen));
    w.releaseBuffers();
    return ba;
}

QStringList filesIn(const QString &strDir, const QString &strPattern)
{
    QStringList sl;
    for (const QString &strName : QDir(strDir).entryList({ strPattern }, QDir::Files, QDir::Name))
        sl << QDir(strDir).filePath(strName);
    return sl;
}

// The child of killedMidRun: a slow paced run that reports how much it has
// acquired until it is killed.
int childRun(const QString &strDir)
{
    Rig rig(100000); // 100 kB/s: a write chunk takes 4 s to fill
    if (!rig.start(QDir(strDir).filePath(QStringLiteral("run"))))
        return 1;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [] {
        std::printf("total %lld\n", static_cast<long long>(getTotalBytes()));
        std::fflush(stdout);
    });
    timer.start(20);
    return QCoreApplication::exec();
}
} // namespace

class tst_durability : public QObject
{
    Q_OBJECT

private slots:
    void killedMidRun();
    void refusedOnFullDisk_data();
    void refusedOnFullDisk();
    void writeErrorNamesCause();
    void endsCleanlyWhenDiskFills();
    void workingDirDeleted();
    void percentInFolderName();
    void nameTaken_data();
    void nameTaken();
    void writeModes_data();
    void writeModes();
};

// A logger killed mid-run leaves a segment no one holds; recovered, it holds
// the simulator's sequence up to at most the last second before the kill.
void tst_durability::killedMidRun()
{
    QTemporaryDir dir;
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(CHILD_ENV), dir.path());
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(), QStringList());
    QVERIFY(child.waitForStarted(RUN_TIMEOUT_MS));

    qint64 llAcquired = 0;
    const auto readTotals = [&] {
        while (child.canReadLine()) {
            const QByteArray line = child.readLine().trimmed();
            if (line.startsWith("total "))
                llAcquired = line.mid(6).toLongLong();
        }
    };
    // Well into the run, and between two of its write chunks.
    QVERIFY(QTest::qWaitFor(
        [&] {
            child.waitForReadyRead(50);
            readTotals();
            return llAcquired >= 250000;
        },
        RUN_TIMEOUT_MS));
    child.kill(); // SIGKILL: no chance to finalise anything
    QVERIFY(child.waitForFinished(RUN_TIMEOUT_MS));
    readTotals();

    QVERIFY(filesIn(dir.path(), QStringLiteral("*.LOG")).isEmpty());
    const QStringList slLeft = LogRecovery::findAbandonedSegments(dir.path());
    QCOMPARE(slLeft.size(), 1);
    const LogRecovery::RESULT r = LogRecovery::recoverSegment(slLeft.first());
    QVERIFY2(r.fOk, qPrintable(r.strError));
    Rig reference(100000);
    const QByteArray ba = samplesOf(r.strLogPath);
    QVERIFY(!ba.isEmpty());
    QVERIFY(ba == reference.expected(ba.size()));
    QVERIFY2(ba.size() >= llAcquired - reference.config.llSampleRate,
        qPrintable(QStringLiteral("%1 of %2 bytes recovered").arg(ba.size()).arg(llAcquired)));
    QCOMPARE(r.iSamples, qint64(ba.size()));
}

void tst_durability::refusedOnFullDisk_data()
{
    QTest::addColumn<qint64>("free");
    QTest::addColumn<qint64>("sizeLimit");
    QTest::addColumn<QString>("needs");
    QTest::newRow("no room for the reserve") << qint64(10 << 20) << qint64(0) << "needs a ";
    QTest::newRow("no room for the size limit")
        << qint64(100 << 20) << qint64(200000000) << "needs 200 MB plus a ";
}

// A disk that is already (nearly) full refuses the run before any file
// exists, and says why with figures.
void tst_durability::refusedOnFullDisk()
{
    QFETCH(qint64, free);
    QFETCH(qint64, sizeLimit);
    QFETCH(QString, needs);
    QTemporaryDir dir;
    Rig rig(1000000);
    rig.handler->setFreeSpaceFunction([free](const QString &) { return free; });
    rig.status.iSizeLimit = sizeLimit;
    QVERIFY(!rig.start(dir.filePath(QStringLiteral("run"))));
    QVERIFY(rig.waitFinished());
    QVERIFY(rig.handler->testFlags(LOG_FLAG_DISK_FULL));
    QCOMPARE(rig.handler->testFlags(LOG_FLAG_WRITE_ERROR | LOG_FLAG_RUN), 0u);
    QCOMPARE(QString::fromLatin1(logEndReason(rig.handler->testFlags(~0u))), QStringLiteral("disk-full"));
    QVERIFY(QDir(dir.path()).entryList(QDir::Files).isEmpty());
    const qint64 llReserve = diskReserve(DiskIo::totalBytes(dir.path()));
    QCOMPARE(rig.status.llDiskReserve.load(), llReserve);
    QCOMPARE(LogRunEnd::diskText(rig.status, true),
        needs
            + QStringLiteral("%1 MiB reserve; %2 MiB free on %3")
                  .arg(llReserve >> 20)
                  .arg(free >> 20)
                  .arg(QDir::toNativeSeparators(dir.path())));
}

// A write the system refuses ends the run with its cause in words.
void tst_durability::writeErrorNamesCause()
{
    QTemporaryDir dir;
    Rig rig(1000000);
    std::atomic<qint64> llWritten { 0 };
    rig.handler->setSegmentWriteFunction([&](SegmentWriter &writer, const char *pData, qint64 llLen) {
        if (llWritten > 500000) {
            errno = EIO;
            return false;
        }
        llWritten += llLen;
        return writer.write(pData, llLen);
    });
    QVERIFY(rig.start(dir.filePath(QStringLiteral("run"))));
    QVERIFY(rig.waitFinished());
    QCOMPARE(QString::fromLatin1(logEndReason(rig.handler->testFlags(~0u))), QStringLiteral("write-error"));
    QCOMPARE(
        LogRunEnd::writeErrorText(rig.status), QStringLiteral("the device is gone (unplugged or unmounted)"));
    // What reached the file stays readable.
    const QStringList slLogs = filesIn(dir.path(), QStringLiteral("*.LOG"));
    QCOMPARE(slLogs.size(), 1);
    const QByteArray ba = samplesOf(slLogs.first());
    QCOMPARE(qint64(ba.size()), llWritten.load());
    QVERIFY(ba == rig.expected(ba.size()));
}

// A small file system: the run ends by itself before a write fails, every
// segment is finalised and together they hold the sequence without a gap.
void tst_durability::endsCleanlyWhenDiskFills()
{
    QTemporaryDir dir;
    Rig rig(1000000, 1024 * 1024); // 1 MB/s, 1 MiB segments
    const qint64 llCapacity = LOG_DISK_MARGIN + 3 * 1024 * 1024;
    std::atomic<qint64> llWritten { 0 };
    std::atomic<bool> fWriteFailed { false };
    rig.handler->setSegmentWriteFunction([&](SegmentWriter &writer, const char *pData, qint64 llLen) {
        if (llWritten + llLen > llCapacity) {
            fWriteFailed = true;
            return false;
        }
        llWritten += llLen;
        return writer.write(pData, llLen);
    });
    rig.handler->setFreeSpaceFunction([&](const QString &) { return llCapacity - llWritten; });
    QVERIFY(rig.start(dir.filePath(QStringLiteral("run"))));
    QVERIFY(rig.waitFinished());

    QVERIFY(rig.handler->testFlags(LOG_FLAG_DISK_FULL));
    QCOMPARE(rig.handler->testFlags(LOG_FLAG_WRITE_ERROR), 0u);
    QVERIFY(!fWriteFailed);
    QCOMPARE(QString::fromLatin1(logEndReason(rig.handler->testFlags(~0u))), QStringLiteral("disk-full"));
    QVERIFY(filesIn(dir.path(), QStringLiteral("*.tmp")).isEmpty());
    const QStringList slLogs = filesIn(dir.path(), QStringLiteral("*.LOG"));
    QVERIFY(slLogs.size() >= 3);
    QByteArray all;
    for (const QString &strLog : slLogs) {
        LOG_SALVAGE salvage;
        const QByteArray ba = samplesOf(strLog, &salvage);
        QVERIFY(!ba.isEmpty());
        QVERIFY(!salvage.fUnfinished && !salvage.isCut());
        all += ba;
    }
    QCOMPARE(qint64(all.size()), getTotalBytes());
    QVERIFY(all == rig.expected(all.size()));
}

// The working directory is deleted during the run: the run ends within about
// a second and what was recorded is saved to the recovery folder.
void tst_durability::workingDirDeleted()
{
    QTemporaryDir dir;
    const QString strWork = dir.filePath(QStringLiteral("work"));
    QVERIFY(QDir().mkpath(strWork));
    Rig rig(1000000);
    rig.status.strRecoveryDir = dir.filePath(QStringLiteral("settings/recovery"));
    QVERIFY(rig.start(QDir(strWork).filePath(QStringLiteral("run"))));
    QVERIFY(QTest::qWaitFor([&] { return getTotalBytes() >= 300000; }, RUN_TIMEOUT_MS));
    QVERIFY(QDir(strWork).removeRecursively());
    QVERIFY(rig.waitFinished()); // without a Stop

    QVERIFY(rig.handler->testFlags(LOG_FLAG_FILE_LOST));
    const QString strSaved = rig.status.strRecoveredLog;
    QVERIFY(strSaved.startsWith(rig.status.strRecoveryDir + QLatin1Char('/')));
    QVERIFY(strSaved.endsWith(QStringLiteral(".LOG")));
    const QByteArray ba = samplesOf(strSaved);
    QCOMPARE(qint64(ba.size()), getTotalBytes());
    QVERIFY(ba == rig.expected(ba.size()));
}

// '%' sequences in the folder name are part of the name, not placeholders.
void tst_durability::percentInFolderName()
{
    QTemporaryDir dir;
    const QString strWork = dir.filePath(QStringLiteral("a%1b%2c%3"));
    QVERIFY(QDir().mkpath(strWork));
    Rig rig(1000000);
    QVERIFY(rig.start(QDir(strWork).filePath(QStringLiteral("run"))));
    QVERIFY(QTest::qWaitFor([&] { return getTotalBytes() >= 100000; }, RUN_TIMEOUT_MS));
    rig.handler->stopLogging();
    QVERIFY(rig.waitFinished());
    QCOMPARE(rig.handler->testFlags(LOG_FLAG_WRITE_ERROR), 0u);
    const QStringList slLogs = filesIn(strWork, QStringLiteral("run_*_0.LOG"));
    QCOMPARE(slLogs.size(), 1);
    QCOMPARE(rig.status.strLastLog.value(), slLogs.first());
    const QByteArray ba = samplesOf(slLogs.first());
    QCOMPARE(qint64(ba.size()), getTotalBytes());
}

void tst_durability::nameTaken_data()
{
    QTest::addColumn<QString>("suffix");
    QTest::addColumn<bool>("overwrite");
    QTest::newRow("segment of another writer") << ".tmp" << false;
    QTest::newRow("earlier log") << ".LOG" << false;
    QTest::newRow("earlier log, overwrite on") << ".LOG" << true;
}

// Every name segment 0 could get in the next minute is taken: another
// writer's segment is never shared and another log never replaced, unless
// overwriting is on; the run goes on under a free name.
void tst_durability::nameTaken()
{
    QFETCH(QString, suffix);
    QFETCH(bool, overwrite);
    QTemporaryDir dir;
    const QString strBase = dir.filePath(QStringLiteral("run"));
    const QDateTime now = QDateTime::currentDateTime();
    QStringList slOthers;
    for (int i = 0; i < 60; ++i) {
        slOthers << strBase + now.addSecs(i).toString(QStringLiteral("_yyyy-MM-ddTHHmmss_0")) + suffix;
        QFile f(slOthers.last());
        QVERIFY(f.open(QIODevice::WriteOnly));
        QCOMPARE(f.write("other"), 5LL);
    }
    Rig rig(1000000);
    rig.config.fOverwrite = overwrite;
    QVERIFY(rig.start(strBase));
    QVERIFY(QTest::qWaitFor([&] { return getTotalBytes() >= 100000; }, RUN_TIMEOUT_MS));
    rig.handler->stopLogging();
    QVERIFY(rig.waitFinished());
    QCOMPARE(rig.handler->testFlags(LOG_FLAG_WRITE_ERROR), 0u);

    const QString strLog = rig.status.strLastLog;
    const QByteArray ba = samplesOf(strLog);
    QCOMPARE(qint64(ba.size()), getTotalBytes());
    QVERIFY(ba == rig.expected(ba.size()));
    int iReplaced = 0;
    for (const QString &strOther : slOthers) {
        QFile f(strOther);
        QVERIFY(f.open(QIODevice::ReadOnly));
        iReplaced += f.readAll() != "other";
    }
    QCOMPARE(iReplaced, overwrite ? 1 : 0);
    if (overwrite)
        QVERIFY(slOthers.contains(strLog));
    else
        QVERIFY(QRegularExpression(QStringLiteral("_\\d{4}-\\d\\d-\\d\\dT\\d{6}-1_0\\.LOG$"))
                    .match(strLog)
                    .hasMatch());
}

void tst_durability::writeModes_data()
{
    QTest::addColumn<bool>("direct");
    QTest::newRow("past the page cache where the file system takes it") << true;
    QTest::newRow("buffered fallback forced") << false;
}

// A run gives the same complete log whether its segments were written past
// the page cache or, where that is refused, through it; three segments, so a
// roll-over starts the writer again on a file whose header is not a whole
// block. Unpaced, so that whole chunks are written and not only the bytes
// due for the flush bound (those go through the page cache).
void tst_durability::writeModes()
{
    QFETCH(bool, direct);
    QTemporaryDir dir;
    const QString strProbe = dir.filePath(QStringLiteral("probe"));
    QFile probe(strProbe);
    QVERIFY(probe.open(QIODevice::WriteOnly));
    probe.close();
    const int fdProbe = DiskIo::openDirect(strProbe);
    const bool fDirectPossible = fdProbe >= 0;
    DiskIo::closeFd(fdProbe);
    if (direct && !fDirectPossible)
        QSKIP("the file system of TMPDIR refuses O_DIRECT: run on a disk-backed folder");

    SegmentWriter::setDirectAllowed(direct);
    const qint64 llDirectBefore = SegmentWriter::directSegments();
    const qint64 llBufferedBefore = SegmentWriter::bufferedSegments();
    const qint64 llDirectBytesBefore = SegmentWriter::directBytes();
    Rig rig(1000000, 1024 * 1024 + 1);
    VexHwSim::setUnpaced(3 * 1024 * 1024);
    // The switch is put back before any check can leave the test.
    const bool fStarted = rig.start(dir.filePath(QStringLiteral("run")));
    const bool fFinished = fStarted && rig.waitFinished();
    SegmentWriter::setDirectAllowed(true);
    QVERIFY(fStarted && fFinished);
    QCOMPARE(rig.handler->testFlags(LOG_FLAG_WRITE_ERROR), 0u);
    QVERIFY(rig.handler->testFlags(LOG_FLAG_DEVICE_STOP));

    const QStringList slLogs = filesIn(dir.path(), QStringLiteral("run_*.LOG"));
    QVERIFY(slLogs.size() >= 3);
    QByteArray all;
    for (const QString &strLog : slLogs)
        all += samplesOf(strLog);
    QCOMPARE(qint64(all.size()), getTotalBytes());
    QVERIFY(all == rig.expected(all.size()));
    const qint64 llDirect = SegmentWriter::directSegments() - llDirectBefore;
    const qint64 llBuffered = SegmentWriter::bufferedSegments() - llBufferedBefore;
    const qint64 llDirectBytes = SegmentWriter::directBytes() - llDirectBytesBefore;
    QCOMPARE(llDirect + llBuffered, qint64(slLogs.size()));
    QCOMPARE(llDirect, direct ? qint64(slLogs.size()) : 0LL);
    // A busy disk may send part of the run through the page cache, never all of it.
    QCOMPARE(llDirectBytes > 0, direct);
}

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (qEnvironmentVariableIsSet(CHILD_ENV))
        return childRun(qEnvironmentVariable(CHILD_ENV));
    tst_durability test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_durability.moc"
