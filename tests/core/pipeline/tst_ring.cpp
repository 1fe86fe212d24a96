// The pipeline's small rules: the ring over chunks with its wrap, the fetch
// pause, the reader's leave rule, the writer's chunking and segment ends, and
// the supervisor's figures.
#include "core/logfile/FrameFormat.h"
#include "core/pipeline/LogPipeline.h"
#include "core/pipeline/LogRing.h"
#include "core/platform/DiskIo.h"

#include <QByteArray>
#include <QtTest>

#include <cmath>
#include <vector>

class tst_ring : public QObject
{
    Q_OBJECT

private slots:
    void chunkedRing_data();
    void chunkedRing();
    void chunksFollowPending();
    void capacityAndFailedWrite();
    void fetchPause_data();
    void fetchPause();
    void ringFits_data();
    void ringFits();
    void readerLeave_data();
    void readerLeave();
    void writeChunk_data();
    void writeChunk();
    void writeAmount_data();
    void writeAmount();
    void segmentSamples_data();
    void segmentSamples();
    void supervisorFigures();
    void diskReserve_data();
    void diskReserve();
};

namespace {
// Byte i of a test stream: never the same for two positions a chunk apart.
char streamByte(qint64 i)
{
    return char(i * 7 + i / LOG_RING_CHUNK * 13 + i / LogRing::span());
}
} // namespace

// Blocks of the given sizes go into a ring that has already carried llStart
// bytes and come out again in writes of llDrain bytes (all at the end when
// 0): the stream drained equals the stream that went in, no part crosses a
// chunk's end, parts are aligned as their positions (for direct writes), and
// every chunk goes back to the free list once drained.
void tst_ring::chunkedRing_data()
{
    QTest::addColumn<qint64>("start");
    QTest::addColumn<QList<qint64>>("blocks");
    QTest::addColumn<qint64>("drain");

    const qint64 C = LOG_RING_CHUNK;
    const qint64 E = LogRing::span();
    QTest::newRow("inside one chunk") << 100LL << QList<qint64> { 5, 7, 11 } << 0LL;
    QTest::newRow("block ends exactly at a chunk's end") << C - 300 << QList<qint64> { 100, 200, 50 } << 0LL;
    QTest::newRow("block spans three chunks") << C - 10 << QList<qint64> { C + 20, 3 } << 0LL;
    QTest::newRow("block ends exactly at the ring's end") << E - 1000 << QList<qint64> { 400, 600, 8 } << 0LL;
    QTest::newRow("wraps at the ring's end") << E - C - 5 << QList<qint64> { C / 2, C, C / 3 } << 0LL;
    QTest::newRow("drained while filled, across the end")
        << E - 3 * C << QList<qint64> { C - 1, C + 1, 2 * C + 7, C / 2, 11 } << LOG_WRITE_CHUNK;
}

void tst_ring::chunkedRing()
{
    QFETCH(qint64, start);
    QFETCH(QList<qint64>, blocks);
    QFETCH(qint64, drain);

    qint64 llIn = start, llOut = start;
    qint64 llMismatch = 0, llCrossing = 0, llMisaligned = 0;
    {
        LogRing ring(start);
        const RingWriteFn fnCheck = [&](const char *p, qint64 n) {
            if ((llOut % LOG_RING_CHUNK) + n > LOG_RING_CHUNK)
                ++llCrossing;
            // Chunks start aligned: a position's address is as aligned as the position.
            if ((quintptr(p) - quintptr(llOut)) % quintptr(DiskIo::DIRECT_ALIGN) != 0)
                ++llMisaligned;
            for (qint64 i = 0; i < n; ++i)
                llMismatch += p[i] != streamByte(llOut + i);
            llOut += n;
            return true;
        };
        for (qint64 llLen : blocks) {
            QByteArray ba(int(llLen), Qt::Uninitialized);
            for (qint64 i = 0; i < llLen; ++i)
                ba[int(i)] = streamByte(llIn + i);
            QVERIFY(ring.copyIn(ba.constData(), llLen));
            // Unpublished bytes are not the writer's yet.
            QCOMPARE(ring.pending(), llIn - llOut);
            ring.publish();
            llIn += llLen;
            while (drain > 0 && ring.pending() >= drain)
                QVERIFY(ring.drain(drain, fnCheck));
        }
        QVERIFY(ring.drain(ring.pending(), fnCheck));
        QCOMPARE(ring.pending(), 0LL);
        // Drained chunks went back already; the one holding the write
        // position returns with the ring.
        QVERIFY(LogRing::allocatedChunks() - LogRing::freeChunks() <= 1);
    }
    QCOMPARE(llOut, llIn);
    QCOMPARE(llMismatch, 0LL);
    QCOMPARE(llCrossing, 0LL);
    QCOMPARE(llMisaligned, 0LL);
    QCOMPARE(LogRing::allocatedChunks() - LogRing::freeChunks(), 0LL);
}

// Memory follows what is pending: a long stream through a ring whose writer
// keeps up touches a few chunks, and a later ring reuses them.
void tst_ring::chunksFollowPending()
{
    const qint64 llBlock = 1000003; // odd, so blocks fall across chunk ends
    std::vector<char> block(static_cast<size_t>(llBlock), 'x');
    const RingWriteFn fnNull = [](const char *, qint64) { return true; };
    const qint64 llAllocatedBefore = LogRing::allocatedChunks();
    qint64 llMostInUse = 0;
    for (int iRun = 0; iRun < 2; ++iRun) {
        LogRing ring;
        for (int i = 0; i < 300; ++i) {
            QVERIFY(ring.copyIn(block.data(), llBlock));
            ring.publish();
            llMostInUse = qMax(llMostInUse, LogRing::allocatedChunks() - LogRing::freeChunks());
            QVERIFY(ring.drain(writeChunkBytes(ring.pending()), fnNull));
        }
    }
    // Less than a chunk and a block pending: never more than two chunks,
    // taken from those the process already had.
    QVERIFY2(llMostInUse <= 2, qPrintable(QString::number(llMostInUse)));
    QVERIFY(LogRing::allocatedChunks() <= qMax<qint64>(llAllocatedBefore, 2));
    QCOMPARE(LogRing::freeChunks(), LogRing::allocatedChunks());
}

// A ring never takes more than its capacity, and a failed write leaves the
// bytes of the failed part pending.
void tst_ring::capacityAndFailedWrite()
{
    LogRing ring;
    QVERIFY(!ring.copyIn(nullptr, LOG_RING_BYTES + 1));
    const QByteArray ba(1000, 'a');
    QVERIFY(ring.copyIn(ba.constData(), ba.size()));
    ring.publish();
    int iCalls = 0;
    QVERIFY(!ring.drain(600, [&](const char *, qint64) { return ++iCalls > 1; }));
    QCOMPARE(ring.pending(), 1000LL);
    QVERIFY(!ring.drain(1001, [](const char *, qint64) { return true; }));
    QVERIFY(ring.drain(1000, [](const char *, qint64) { return true; }));
    QCOMPARE(ring.pending(), 0LL);
}

void tst_ring::fetchPause_data()
{
    QTest::addColumn<qint64>("pending");
    QTest::addColumn<bool>("fetch");
    QTest::newRow("empty") << 0LL << true;
    QTest::newRow("640 MiB still fetches") << 671088640LL << true;
    QTest::newRow("one byte more pauses") << 671088641LL << false;
    QTest::newRow("full ring") << LOG_RING_BYTES << false;
}

void tst_ring::fetchPause()
{
    QFETCH(qint64, pending);
    QFETCH(bool, fetch);
    QCOMPARE(ringFetchAllowed(pending), fetch);
}

void tst_ring::ringFits_data()
{
    QTest::addColumn<qint64>("pending");
    QTest::addColumn<qint64>("len");
    QTest::addColumn<bool>("fits");
    // At the pause limit a block of up to 160 MiB still fits.
    QTest::newRow("largest block at the pause limit")
        << LOG_FETCH_PAUSE_BYTES << (LOG_RING_BYTES - LOG_FETCH_PAUSE_BYTES) << true;
    QTest::newRow("one byte too many")
        << LOG_FETCH_PAUSE_BYTES << (LOG_RING_BYTES - LOG_FETCH_PAUSE_BYTES + 1) << false;
    QTest::newRow("empty ring, whole ring") << 0LL << LOG_RING_BYTES << true;
}

void tst_ring::ringFits()
{
    QFETCH(qint64, pending);
    QFETCH(qint64, len);
    QFETCH(bool, fits);
    QCOMPARE(::ringFits(pending, len, LOG_RING_BYTES), fits);
}

void tst_ring::readerLeave_data()
{
    QTest::addColumn<bool>("running");
    QTest::addColumn<qint64>("ready");
    QTest::addColumn<bool>("skipDrain");
    QTest::addColumn<bool>("leave");
    QTest::newRow("running, blocks ready") << true << 5LL << false << false;
    QTest::newRow("running, nothing ready") << true << 0LL << false << false;
    QTest::newRow("running, skip-drain") << true << 5LL << true << false;
    QTest::newRow("stopped, drains ready blocks") << false << 5LL << false << false;
    QTest::newRow("stopped, drained") << false << 0LL << false << true;
    QTest::newRow("stopped, skip-drain leaves blocks") << false << 5LL << true << true;
}

void tst_ring::readerLeave()
{
    QFETCH(bool, running);
    QFETCH(qint64, ready);
    QFETCH(bool, skipDrain);
    QFETCH(bool, leave);
    QCOMPARE(readerMayLeave(running, ready, skipDrain), leave);
}

void tst_ring::writeChunk_data()
{
    QTest::addColumn<qint64>("pending");
    QTest::addColumn<qint64>("chunk");
    QTest::newRow("nothing") << 0LL << 0LL;
    QTest::newRow("just under one chunk") << 409599LL << 0LL;
    QTest::newRow("one chunk") << 409600LL << 409600LL;
    QTest::newRow("between") << 1228799LL << 819200LL;
    QTest::newRow("the whole ring") << LOG_RING_BYTES << LOG_RING_BYTES;
}

void tst_ring::writeChunk()
{
    QFETCH(qint64, pending);
    QFETCH(qint64, chunk);
    QCOMPARE(writeChunkBytes(pending), chunk);
}

// The next write of a stream: whole chunks while the reader runs, never past
// the segment's end and exactly up to it once the bytes are there.
void tst_ring::writeAmount_data()
{
    QTest::addColumn<qint64>("pending");
    QTest::addColumn<qint64>("remaining");
    QTest::addColumn<bool>("final");
    QTest::addColumn<qint64>("amount");
    const qint64 C = LOG_WRITE_CHUNK;
    QTest::newRow("less than a chunk waits") << C - 1 << 100 * C << false << 0LL;
    QTest::newRow("whole chunks") << 3 * C + 5 << 100 * C << false << 3 * C;
    QTest::newRow("at most a few MiB per call") << 50 * C << 100 * C << false << LOG_WRITE_MAX;
    QTest::newRow("up to the segment's end") << 3 * C << 2 * C + 3 << false << 2 * C + 3;
    QTest::newRow("segment end not there yet") << 2 * C + 2 << 2 * C + 3 << false << 2 * C;
    QTest::newRow("segment end far, large pending") << 50 * C << LOG_WRITE_MAX + 7 << false << LOG_WRITE_MAX;
    QTest::newRow("final: the rest") << C - 1 << 100 * C << true << C - 1;
    QTest::newRow("final: not past the end") << 5 * C << 2 * C + 3 << true << 2 * C + 3;
    QTest::newRow("final: at most a few MiB") << 50 * C << 100 * C << true << LOG_WRITE_MAX;
    QTest::newRow("segment full") << 5 * C << 0LL << true << 0LL;
}

void tst_ring::writeAmount()
{
    QFETCH(qint64, pending);
    QFETCH(qint64, remaining);
    QFETCH(bool, final);
    QFETCH(qint64, amount);
    QCOMPARE(::writeAmount(pending, remaining, final), amount);
}

// Segments end on whole frames (frame pairs for 12-bit frames of odd
// channel counts) within the limit, the same sample for every stream.
void tst_ring::segmentSamples_data()
{
    QTest::addColumn<QList<qint32>>("types"); // one stream's channel types
    QTest::addColumn<int>("frameBits");
    QTest::addColumn<qint64>("limit");
    QTest::addColumn<qint64>("bytes");

    QTest::newRow("8 bits x 3, 4 GiB")
        << QList<qint32> { 86, 86, 0, 86 } << 24 << LOG_SEGMENT_LIMIT << 4294967292LL;
    QTest::newRow("16 bits x 4, 4 GiB")
        << QList<qint32> { 91, 91, 91, 91 } << 64 << LOG_SEGMENT_LIMIT << LOG_SEGMENT_LIMIT;
    QTest::newRow("12 bits x 1, pairs") << QList<qint32> { 53 } << 12 << 1000LL << 999LL;
    QTest::newRow("12 bits x 3, pairs") << QList<qint32> { 87, 0, 87, 87 } << 36 << 1000000LL << 999999LL;
    QTest::newRow("16 bits x 3") << QList<qint32> { 90, 90, 90 } << 48 << 1000000LL << 999996LL;
    QTest::newRow("8 bits x 1") << QList<qint32> { 50 } << 8 << 12345LL << 12344LL;
    QTest::newRow("unknown type: bytes") << QList<qint32> { 99 } << 0 << 12345LL << 12344LL;
    QTest::newRow("mixed resolutions: unknown") << QList<qint32> { 50, 89 } << 0 << 100LL << 100LL;
}

void tst_ring::segmentSamples()
{
    QFETCH(QList<qint32>, types);
    QFETCH(int, frameBits);
    QFETCH(qint64, limit);
    QFETCH(qint64, bytes);
    QCOMPARE(FrameFormat::sharedFrameBits(types), frameBits);
    const qint64 llSamples = ::segmentSamples(limit, { frameBits });
    QCOMPARE(segmentBytes(llSamples, frameBits), bytes);
    QVERIFY(bytes <= limit);
}

void tst_ring::supervisorFigures()
{
    QCOMPARE(hostBufferPercent(209715200), 100.0);
    QCOMPARE(hostBufferPercent(0), 0.0);
    QVERIFY(hostBufferPercent(LOG_RING_BYTES) > 100.0);
    QCOMPARE(deviceBufferPercent(256), 100.0);
    QCOMPARE(deviceBufferPercent(64), 25.0);
    QCOMPARE(percentOf(500, 2000), 25.0);
    QCOMPARE(percentOf(500, 0), 0.0);
    QCOMPARE(bytesPerMs(1000, 4), 250.0);
    // The first supervisor pass may see a zero interval.
    QVERIFY(std::isfinite(bytesPerMs(1000, 0)));
    QCOMPARE(bytesPerMs(1000, 0), 0.0);
}

void tst_ring::diskReserve_data()
{
    QTest::addColumn<qint64>("volume");
    QTest::addColumn<qint64>("reserve");
    constexpr qint64 MiB = 1024 * 1024;
    QTest::newRow("unknown volume: the full margin") << qint64(-1) << LOG_DISK_MARGIN;
    QTest::newRow("small card: at least 8 MiB") << 64 * MiB << 8 * MiB;
    QTest::newRow("2 % of 1 GiB") << 1024 * MiB << qint64(1024 * MiB / 50);
    QTest::newRow("large disk: at most 64 MiB") << 1024 * 1024 * MiB << LOG_DISK_MARGIN;
}

// The disk check keeps a reserve that scales down for small volumes.
void tst_ring::diskReserve()
{
    QFETCH(qint64, volume);
    QFETCH(qint64, reserve);
    QCOMPARE(::diskReserve(volume), reserve);
    QVERIFY(diskNearlyFull(reserve - 1, 0, reserve));
    QVERIFY(!diskNearlyFull(reserve, 0, reserve));
}

QTEST_APPLESS_MAIN(tst_ring)
#include "tst_ring.moc"
