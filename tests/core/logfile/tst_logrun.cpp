#include "core/logfile/LogRun.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

class TestLogRun : public QObject
{
    Q_OBJECT

private slots:
    void parseName_data();
    void parseName();
    void find_data();
    void find();
};

void TestLogRun::parseName_data()
{
    QTest::addColumn<QString>("strName");
    QTest::addColumn<bool>("fValid");
    QTest::addColumn<QString>("strPrefix");
    QTest::addColumn<int>("iDevice");
    QTest::addColumn<int>("iSegment");

    QTest::newRow("single") << "Log_2026-01-02T030405_0.LOG" << true << "Log" << 0 << 0;
    QTest::newRow("prefix with underscores")
        << "my_test_run_2026-01-02T030405_12.LOG" << true << "my_test_run" << 0 << 12;
    QTest::newRow("stacked") << "Log_2026-01-02T030405_dev3_1.LOG" << true << "Log" << 3 << 1;
    QTest::newRow("stacked, time stamp moved on") << "Log_2026-01-02T030405-1_dev2_0.LOG" << true << "Log" << 2 << 0;
    QTest::newRow("being written") << "Log_2026-01-02T030405_2.tmp" << true << "Log" << 0 << 2;
    QTest::newRow("lower-case suffix") << "Log_2026-01-02T030405_2.log" << true << "Log" << 0 << 2;
    QTest::newRow("device 0") << "Log_2026-01-02T030405_dev0_1.LOG" << false << "" << 0 << 0;
    QTest::newRow("no segment") << "Log_2026-01-02T030405.LOG" << false << "" << 0 << 0;
    QTest::newRow("other suffix") << "Log_2026-01-02T030405_0.csv" << false << "" << 0 << 0;
}

void TestLogRun::parseName()
{
    QFETCH(QString, strName);
    QFETCH(bool, fValid);
    LogRun::Name name;
    QCOMPARE(LogRun::parseName(strName, name), fValid);
    if (!fValid)
        return;
    QFETCH(QString, strPrefix);
    QFETCH(int, iDevice);
    QFETCH(int, iSegment);
    QCOMPARE(name.strPrefix, strPrefix);
    QCOMPARE(name.iDevice, iDevice);
    QCOMPARE(name.iSegment, iSegment);
    QCOMPARE(LogRun::fileName(name), strName);
}

// Folder contents, the file the run is found from, and the run: one entry per
// segment, its instruments' files separated by spaces, "-" for a missing one.
void TestLogRun::find_data()
{
    QTest::addColumn<QStringList>("folder");
    QTest::addColumn<QString>("strStart");
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<int>("iSegmentIndex");

    const QStringList twoRuns { "A_2026-01-01T100000_0.LOG", "A_2026-01-01T103000_1.LOG",
        "A_2026-01-01T110000_2.LOG", "A_2026-01-01T120000_0.LOG", "A_2026-01-01T123000_1.LOG",
        "B_2026-01-01T103000_1.LOG", "A_2026-01-01T124000_2.tmp", "A_2026-01-01T100000_dev1_0.LOG" };
    QTest::newRow("first run from its middle")
        << twoRuns << "A_2026-01-01T103000_1.LOG"
        << QStringList { "A_2026-01-01T100000_0.LOG", "A_2026-01-01T103000_1.LOG",
               "A_2026-01-01T110000_2.LOG" }
        << 1;
    QTest::newRow("second run; the unfinished segment is left out")
        << twoRuns << "A_2026-01-01T120000_0.LOG"
        << QStringList { "A_2026-01-01T120000_0.LOG", "A_2026-01-01T123000_1.LOG" } << 0;
    QTest::newRow("from the unfinished segment itself")
        << twoRuns << "A_2026-01-01T124000_2.tmp"
        << QStringList { "A_2026-01-01T120000_0.LOG", "A_2026-01-01T123000_1.LOG",
               "A_2026-01-01T124000_2.tmp" }
        << 2;
    QTest::newRow("missing segment ends the chain")
        << QStringList { "A_2026-01-01T100000_0.LOG", "A_2026-01-01T110000_2.LOG" }
        << "A_2026-01-01T110000_2.LOG" << QStringList { "A_2026-01-01T110000_2.LOG" } << 0;
    QTest::newRow("segments in the same second")
        << QStringList { "A_2026-01-01T100000_0.LOG", "A_2026-01-01T100000_1.LOG",
               "A_2026-01-01T100000_2.LOG" }
        << "A_2026-01-01T100000_2.LOG"
        << QStringList { "A_2026-01-01T100000_0.LOG", "A_2026-01-01T100000_1.LOG",
               "A_2026-01-01T100000_2.LOG" }
        << 2;
    QTest::newRow("name of no run") << QStringList { "capture.LOG", "capture_1.LOG" } << "capture.LOG"
                                    << QStringList { "capture.LOG" } << 0;

    const QStringList stack { "S_2026-01-01T100000_dev1_0.LOG", "S_2026-01-01T100000_dev2_0.LOG",
        "S_2026-01-01T100000_dev3_0.LOG", "S_2026-01-01T103000_dev1_1.LOG", "S_2026-01-01T103000_dev2_1.LOG",
        "S_2026-01-01T100000_0.LOG" };
    QTest::newRow("stack from the head")
        << stack << "S_2026-01-01T100000_dev1_0.LOG"
        << QStringList { "S_2026-01-01T100000_dev1_0.LOG S_2026-01-01T100000_dev2_0.LOG "
                         "S_2026-01-01T100000_dev3_0.LOG",
               "S_2026-01-01T103000_dev1_1.LOG S_2026-01-01T103000_dev2_1.LOG -" }
        << 0;
    QTest::newRow("stack from a member's later segment")
        << stack << "S_2026-01-01T103000_dev2_1.LOG"
        << QStringList { "S_2026-01-01T100000_dev1_0.LOG S_2026-01-01T100000_dev2_0.LOG "
                         "S_2026-01-01T100000_dev3_0.LOG",
               "S_2026-01-01T103000_dev1_1.LOG S_2026-01-01T103000_dev2_1.LOG -" }
        << 1;
}

void TestLogRun::find()
{
    QFETCH(QStringList, folder);
    QFETCH(QString, strStart);
    QFETCH(QStringList, expected);
    QFETCH(int, iSegmentIndex);

    QTemporaryDir dir;
    for (const QString &strName : folder) {
        QFile f(dir.filePath(strName));
        QVERIFY(f.open(QIODevice::WriteOnly));
    }
    const LogRun run = LogRun::find(dir.filePath(strStart));

    QStringList got;
    for (int i = 0; i < run.segmentCount(); ++i) {
        QStringList names;
        for (const QString &strPath : run.segment(i))
            names << (strPath.isEmpty() ? QStringLiteral("-") : QFileInfo(strPath).fileName());
        got << names.join(' ');
    }
    QCOMPARE(got, expected);
    QCOMPARE(run.segmentIndex(), iSegmentIndex);
    QCOMPARE(run.segment(iSegmentIndex).value(run.device() - 1), dir.filePath(strStart));
    const int iDevices = expected.first().count(' ') + 1;
    QCOMPARE(run.deviceCount(), iDevices);
    QCOMPARE(run.isStacked(), strStart.contains("_dev"));
    QCOMPARE(run.isComplete(), !expected.join(' ').split(' ').contains("-"));
}

QTEST_GUILESS_MAIN(TestLogRun)
#include "tst_logrun.moc"
