/*
 * Checks LiveTap's per-point minimum and maximum against a brute-force recomputation. Twelve test
 * blocks are fed into an enabled tap while their codes are appended per channel; each snapshot
 * point is then compared with the min and max of its own slice of those codes. A second test feeds
 * a tap that was never enabled and expects no snapshot.
 */
#include "../viewer/ViewerTestLog.h"

#include "core/pipeline/LiveTap.h"

#include <QtTest>

#include <algorithm>

Q_DECLARE_METATYPE(QList<int>)

class TestLiveTap : public QObject
{
    Q_OBJECT

private slots:
    void pointsEqualBruteForce_data();
    void pointsEqualBruteForce();
    void offLooksAtNothing();
};

void TestLiveTap::pointsEqualBruteForce_data()
{
    QTest::addColumn<QList<int>>("types");
    QTest::addColumn<qint64>("iRate");
    QTest::addColumn<int>("iBlockBytes");
    // Blocks that end inside a point and inside a frame group.
    QTest::newRow("16 bit, 4 ch") << QList<int> { 91, 91, 91, 91 } << qint64(1000000) << 40008;
    QTest::newRow("12 bit, 4 ch") << QList<int> { 55, 55, 55, 55 } << qint64(1000000) << 30006;
    QTest::newRow("12 bit, 1 ch, two frames a group") << QList<int> { 53 } << qint64(200000) << 1503;
    QTest::newRow("8 bit, 3 ch, slow rate") << QList<int> { 86, 86, 86 } << qint64(1000) << 99;
}

void TestLiveTap::pointsEqualBruteForce()
{
    QFETCH(QList<int>, types);
    QFETCH(qint64, iRate);
    QFETCH(int, iBlockBytes);
    LiveTap tap;
    tap.setEnabled(true);
    std::vector<std::vector<qint32>> expected(size_t(types.size()));
    for (int b = 0; b < 12; ++b) {
        TEST_LOG block(true, types, iBlockBytes, quint32(100 + b));
        block.wave.iSampleRate = iRate;
        for (int c = 0; c < types.size(); ++c) {
            const std::vector<qint32> codes = block.codes(c);
            expected[size_t(c)].insert(expected[size_t(c)].end(), codes.begin(), codes.end());
        }
        tap.feed(block.loaded());
    }
    LIVE_SNAPSHOT snap;
    QVERIFY(tap.snapshot(LiveTap::SECONDS_KEPT, snap));
    // Samples per point is the rate over POINTS_PER_SECOND, rounded, but never below one, so a
    // slow rate such as the 1000 per second row still gets points.
    const qint64 iPerPoint = std::max<qint64>(1, qRound64(double(iRate) / LiveTap::POINTS_PER_SECOND));
    QCOMPARE(snap.dbPointSeconds, double(iPerPoint) / double(iRate));
    QCOMPARE(snap.points.size(), types.size());
    for (int c = 0; c < types.size(); ++c) {
        const std::vector<qint32> &all = expected[size_t(c)];
        const std::vector<CODE_RANGE> &pts = snap.points.at(c);
        // Complete points only; the last few samples wait for the next block.
        QCOMPARE(qint64(pts.size()), qint64(all.size()) / iPerPoint);
        for (size_t p = 0; p < pts.size(); ++p) {
            // Point p covers samples p*iPerPoint up to (p+1)*iPerPoint of the concatenated codes,
            // so a point may span two blocks.
            const auto b = all.begin() + qint64(p) * iPerPoint, e = b + iPerPoint;
            QCOMPARE(pts[p].iMin, *std::min_element(b, e));
            QCOMPARE(pts[p].iMax, *std::max_element(b, e));
        }
    }
    // A shorter window hands out the newest points.
    LIVE_SNAPSHOT last;
    // A window three point durations long must give exactly three points, the newest being the
    // full snapshot's last.
    QVERIFY(tap.snapshot(snap.dbPointSeconds * 3, last));
    QCOMPARE(last.points.at(0).size(), size_t(3));
    QCOMPARE(last.points.at(0).back().iMax, snap.points.at(0).back().iMax);
}

void TestLiveTap::offLooksAtNothing()
{
    LiveTap tap;
    TEST_LOG block(true, { 52, 52, 52, 52 }, 40000);
    tap.feed(block.loaded());
    LIVE_SNAPSHOT snap;
    // Without setEnabled(true), feeding data leaves nothing to hand out, so snapshot reports
    // false.
    QVERIFY(!tap.snapshot(1.0, snap));
}

QTEST_GUILESS_MAIN(TestLiveTap)
#include "tst_livetap.moc"
