// The current transfer rate as the supervisor computes it: averaged over the
// last second, so a steady stream of whole blocks reads steady.
#include "core/pipeline/RateWindow.h"

#include <QtTest>

class tst_ratewindow : public QObject
{
    Q_OBJECT

private slots:
    void steadyStream_data();
    void steadyStream();
    void stallAndFirstPass();
};

// 1 MB/s (1000 bytes per ms) arriving as whole blocks, read every 16 ms as
// the supervisor does. A 16 ms window saw either no block or one block.
void tst_ratewindow::steadyStream_data()
{
    QTest::addColumn<int>("blockPeriodMs");
    QTest::newRow("block every 10 ms") << 10;
    QTest::newRow("block every 25 ms") << 25;
    QTest::newRow("block every 40 ms") << 40;
    QTest::newRow("block every 100 ms") << 100;
}

void tst_ratewindow::steadyStream()
{
    QFETCH(int, blockPeriodMs);
    RateWindow window;
    const qint64 llBlockBytes = 1000LL * blockPeriodMs;
    double dbMin = 1e300, dbMax = 0.0;
    for (qint64 t = 0; t <= 5000; t += 16) {
        const qint64 llTotal = (t / blockPeriodMs) * llBlockBytes;
        const double dbRate = window.add(t, llTotal);
        if (t >= 1000) {
            dbMin = qMin(dbMin, dbRate);
            dbMax = qMax(dbMax, dbRate);
        }
    }
    // At most one block more or less than the window's share.
    const double dbTolerance = 1000.0 * (blockPeriodMs + 16) / 1000.0;
    QVERIFY2(dbMin >= 1000.0 - dbTolerance, qPrintable(QString::number(dbMin)));
    QVERIFY2(dbMax <= 1000.0 + dbTolerance, qPrintable(QString::number(dbMax)));
}

void tst_ratewindow::stallAndFirstPass()
{
    RateWindow window;
    QCOMPARE(window.add(500, 0), -1.0); // no time has passed yet
    QCOMPARE(window.add(516, 16000), 1000.0);
    for (qint64 t = 532; t <= 2000; t += 16)
        window.add(t, 16000 + (t - 516) * 1000);
    // The stream stops: a second later the rate reads 0, not the last block's.
    const qint64 llStopped = 16000 + (2000 - 516) * 1000;
    double dbRate = -1.0;
    for (qint64 t = 2016; t <= 3100; t += 16)
        dbRate = window.add(t, llStopped);
    QCOMPARE(dbRate, 0.0);
}

QTEST_APPLESS_MAIN(tst_ratewindow)
#include "tst_ratewindow.moc"
