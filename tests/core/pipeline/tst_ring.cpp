// The pipeline's small rules: ring copy-in and drain with wrap, the fetch
// pause, the reader's leave rule, the writer's chunking and the supervisor's
// figures.
#include "core/pipeline/LogPipeline.h"

#include <QByteArray>
#include <QtTest>

#include <cmath>

class tst_ring : public QObject
{
    Q_OBJECT

private slots:
    void copyIn_data();
    void copyIn();
    void drainWrapsLikeCopyIn();
    void drainStopsAtFirstFailure();
    void fetchPause_data();
    void fetchPause();
    void ringFits_data();
    void ringFits();
    void readerLeave_data();
    void readerLeave();
    void writeChunk_data();
    void writeChunk();
    void supervisorFigures();
};

// A ring of 10 bytes filled with '.', a block of 'a', 'b', ... copied in.
void tst_ring::copyIn_data()
{
    QTest::addColumn<qint64>("pos");
    QTest::addColumn<qint64>("len");
    QTest::addColumn<qint64>("newPos");
    QTest::addColumn<QByteArray>("ring");

    QTest::newRow("inside") << 2LL << 3LL << 5LL << QByteArray("..abc.....");
    QTest::newRow("ends exactly at the end") << 6LL << 4LL << 0LL << QByteArray("......abcd");
    QTest::newRow("wraps") << 7LL << 5LL << 2LL << QByteArray("de.....abc");
    QTest::newRow("whole ring from 0") << 0LL << 10LL << 0LL << QByteArray("abcdefghij");
    QTest::newRow("whole ring from the middle") << 5LL << 10LL << 5LL << QByteArray("fghijabcde");
    QTest::newRow("empty block") << 4LL << 0LL << 4LL << QByteArray("..........");
}

void tst_ring::copyIn()
{
    QFETCH(qint64, pos);
    QFETCH(qint64, len);
    QFETCH(qint64, newPos);
    QFETCH(QByteArray, ring);

    QByteArray buf(10, '.');
    const QByteArray src("abcdefghij");
    QCOMPARE(ringCopyIn(buf.data(), buf.size(), pos, src.constData(), len), newPos);
    QCOMPARE(buf, ring);
}

// Blocks of odd sizes go in and come out in multiples of a chunk, across
// several wraps: the drained stream equals the stream that went in.
void tst_ring::drainWrapsLikeCopyIn()
{
    const qint64 llRing = 40;
    QByteArray ring(int(llRing), '\0');
    QByteArray in, out;
    qint64 llWrite = 0, llRead = 0, llPending = 0;
    QList<qint64> lstParts;
    const RingWriteFn fnWrite = [&](const char *p, qint64 n) {
        out.append(p, int(n));
        lstParts.append(n);
        return true;
    };
    char c = 0;
    for (int i = 0; i < 50; ++i) {
        const qint64 llLen = 1 + i % 7;
        if (llPending + llLen > llRing) {
            const qint64 llChunk = llPending / 8 * 8;
            llRead = ringDrain(ring.constData(), llRing, llRead, llChunk, fnWrite);
            llPending -= llChunk;
        }
        QByteArray block;
        for (qint64 k = 0; k < llLen; ++k)
            block.append(c++);
        in.append(block);
        llWrite = ringCopyIn(ring.data(), llRing, llWrite, block.constData(), llLen);
        llPending += llLen;
    }
    llRead = ringDrain(ring.constData(), llRing, llRead, llPending, fnWrite);
    QCOMPARE(llRead, llWrite);
    QCOMPARE(out, in);
    // A part never runs past the ring's end and never is empty.
    for (qint64 n : lstParts)
        QVERIFY(n > 0 && n <= llRing);
}

void tst_ring::drainStopsAtFirstFailure()
{
    QByteArray ring("0123456789");
    int iCalls = 0;
    // Wrapping drain: the first part fails, the second is never attempted.
    const qint64 llPos = ringDrain(ring.constData(), ring.size(), 8, 4, [&](const char *, qint64) {
        ++iCalls;
        return false;
    });
    QCOMPARE(llPos, -1LL);
    QCOMPARE(iCalls, 1);

    // The second part fails.
    QByteArray out;
    iCalls = 0;
    QCOMPARE(ringDrain(ring.constData(), ring.size(), 8, 4,
                 [&](const char *p, qint64 n) {
                     out.append(p, int(n));
                     return ++iCalls == 1;
                 }),
        -1LL);
    QCOMPARE(out, QByteArray("8901"));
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

QTEST_APPLESS_MAIN(tst_ring)
#include "tst_ring.moc"
