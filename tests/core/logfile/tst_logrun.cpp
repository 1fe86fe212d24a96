/*
 * Tests how LogRun reads and rebuilds segment file names, finds the run a file belongs to in a
 * folder, reports missing segments, and sorts a folder's files into runs. Each folder is built on
 * disk by makeFolder from compact "name seconds [rate]" strings through writeSimLog. LogRun::find
 * or LogRun::group is then called, and the result is turned back into file names to compare with
 * the table. A run is compared segment by segment: each segment is written as its devices' file
 * names joined by spaces, with "-" for an empty path.
 */
#include "SimLogFile.h"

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
    void missingSegment();
    void group_data();
    void group();
};

void TestLogRun::parseName_data()
{
    QTest::addColumn<QString>("strName");
    QTest::addColumn<bool>("fValid");
    QTest::addColumn<QString>("strPrefix");
    QTest::addColumn<int>("iDevice");
    QTest::addColumn<int>("iSegment");

    // A name is a prefix, a time stamp, an optional "_devN", a segment number and a suffix; the
    // underscores in row 248's prefix stay in the prefix, so the fields are taken from the end of
    // the name.
    QTest::newRow("single") << "Log_2026-01-02T030405_0.LOG" << true << "Log" << 0 << 0;
    QTest::newRow("prefix with underscores")
        << "my_test_run_2026-01-02T030405_12.LOG" << true << "my_test_run" << 0 << 12;
    QTest::newRow("stacked") << "Log_2026-01-02T030405_dev3_1.LOG" << true << "Log" << 3 << 1;
    QTest::newRow("stacked, time stamp moved on")
        << "Log_2026-01-02T030405-1_dev2_0.LOG" << true << "Log" << 2 << 0;
    QTest::newRow("being written") << "Log_2026-01-02T030405_2.tmp" << true << "Log" << 0 << 2;
    QTest::newRow("lower-case suffix") << "Log_2026-01-02T030405_2.log" << true << "Log" << 0 << 2;
    // A stacked name must number its device from 1, so "_dev0" is rejected; an unstacked name
    // reports device 0.
    QTest::newRow("device 0") << "Log_2026-01-02T030405_dev0_1.LOG" << false << "" << 0 << 0;
    QTest::newRow("no segment") << "Log_2026-01-02T030405.LOG" << false << "" << 0 << 0;
    QTest::newRow("other suffix") << "Log_2026-01-02T030405_0.csv" << false << "" << 0 << 0;
}

void TestLogRun::parseName()
{
    QFETCH(QString, strName);
    QFETCH(bool, fValid);
    LogRun::Name name;
    // For rejected rows the name fields are never read, so their expected values in the table are
    // not checked.
    QCOMPARE(LogRun::parseName(strName, name), fValid);
    if (!fValid)
        return;
    QFETCH(QString, strPrefix);
    QFETCH(int, iDevice);
    QFETCH(int, iSegment);
    QCOMPARE(name.strPrefix, strPrefix);
    QCOMPARE(name.iDevice, iDevice);
    QCOMPARE(name.iSegment, iSegment);
    // fileName must give back the exact input, including the "-1" after a time stamp and a
    // lower-case suffix, so for every valid row reading and writing a name undo each other.
    QCOMPARE(LogRun::fileName(name), strName);
}

namespace {
// Writes the folder's files as find_data() describes them.
bool makeFolder(const QTemporaryDir &dir, const QStringList &folder)
{
    for (const QString &strEntry : folder) {
        const QStringList parts = strEntry.split(' ');
        const QString strPath = dir.filePath(parts[0]);
        // A name with no duration becomes an empty file, which find treats as unreadable (see "an
        // unreadable neighbour is no segment").
        if (parts.size() == 1) {
            QFile f(strPath);
            if (!f.open(QIODevice::WriteOnly))
                return false;
            continue;
        }
        // The sample count is seconds times rate: "1800" at the default 10 S/s gives 18000
        // samples, "0.2" gives 2, and "1800 20" gives 36000 at 20 S/s.
        const qint64 llRate = parts.size() > 2 ? parts[2].toLongLong() : 10;
        // The last argument is false for ".tmp" names, so those files are written the way a
        // segment still being written is left.
        if (!writeSimLog(strPath, simLogConfig(8, { 0 }, llRate), qint64(parts[1].toDouble() * llRate),
                QStringLiteral("Demo 1"), !strPath.endsWith(".tmp")))
            return false;
    }
    return true;
}
} // namespace

// Folder contents ("name seconds [rate]": a log of that many seconds of
// samples, 10 S/s unless given; a name alone: an empty file), the file the
// run is found from, and the run: one entry per segment number, its
// instruments' files separated by spaces, "-" for a missing one.
void TestLogRun::find_data()
{
    // iSegmentIndex is the position of strStart's segment within the run, counted from segment 0.
    QTest::addColumn<QStringList>("folder");
    QTest::addColumn<QString>("strStart");
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<int>("iSegmentIndex");

    // Each full segment holds 1800 s, and each next segment's time stamp is 1800 s later. B's
    // file, the dev1 file and the ".tmp" file share time stamps or numbers with run A without
    // belonging to its finished segments.
    const QStringList twoRuns { "A_2026-01-01T100000_0.LOG 1800", "A_2026-01-01T103000_1.LOG 1800",
        "A_2026-01-01T110000_2.LOG 50", "A_2026-01-01T120000_0.LOG 1800", "A_2026-01-01T123000_1.LOG 1800",
        "B_2026-01-01T103000_1.LOG 50", "A_2026-01-01T130000_2.tmp 50", "A_2026-01-01T100000_dev1_0.LOG 50" };
    QTest::newRow("first run from its middle")
        << twoRuns << "A_2026-01-01T103000_1.LOG"
        << QStringList { "A_2026-01-01T100000_0.LOG", "A_2026-01-01T103000_1.LOG",
               "A_2026-01-01T110000_2.LOG" }
        << 1;
    // The ".tmp" segment 2 follows the second run's segment 1, but it is joined only when find
    // starts from it (next row).
    QTest::newRow("second run; the unfinished segment is left out")
        << twoRuns << "A_2026-01-01T120000_0.LOG"
        << QStringList { "A_2026-01-01T120000_0.LOG", "A_2026-01-01T123000_1.LOG" } << 0;
    QTest::newRow("from the unfinished segment itself")
        << twoRuns << "A_2026-01-01T130000_2.tmp"
        << QStringList { "A_2026-01-01T120000_0.LOG", "A_2026-01-01T123000_1.LOG",
               "A_2026-01-01T130000_2.tmp" }
        << 2;
    // Segment 0 lasts 1800 s and segment 2's time stamp is 3600 s later, which fits one missing
    // segment of the same length, so index 1 is "-".
    QTest::newRow("a missing middle segment is a gap")
        << QStringList { "A_2026-01-01T100000_0.LOG 1800", "A_2026-01-01T110000_2.LOG 50" }
        << "A_2026-01-01T110000_2.LOG"
        << QStringList { "A_2026-01-01T100000_0.LOG", "-", "A_2026-01-01T110000_2.LOG" } << 2;
    // The older run's segment 1 has the right number but a time stamp that does not fit between
    // the newer run's segments 0 and 2, so the gap stays "-".
    QTest::newRow("an older run is never joined")
        << QStringList { "A_2026-01-01T080000_0.LOG 1800", "A_2026-01-01T083000_1.LOG 1800",
               "A_2026-01-01T090000_2.LOG 50", "A_2026-01-01T100000_0.LOG 1800",
               "A_2026-01-01T110000_2.LOG 50" }
        << "A_2026-01-01T110000_2.LOG"
        << QStringList { "A_2026-01-01T100000_0.LOG", "-", "A_2026-01-01T110000_2.LOG" } << 2;
    // With the newer run's segments 0 and 1 gone, the older run's segments of the same numbers are
    // still not taken.
    QTest::newRow("an older run, the new run's first segments gone")
        << QStringList { "A_2026-01-01T080000_0.LOG 1800", "A_2026-01-01T083000_1.LOG 1800",
               "A_2026-01-01T110000_2.LOG 50" }
        << "A_2026-01-01T110000_2.LOG" << QStringList { "-", "-", "A_2026-01-01T110000_2.LOG" } << 2;
    // A 5 s segment cannot reach a time stamp ten hours later, so the run ends at segment 0 with
    // no "-" after it.
    QTest::newRow("a later run's segment does not extend a short one")
        << QStringList { "A_2026-01-01T100000_0.LOG 5", "A_2026-01-01T200000_1.LOG 5" }
        << "A_2026-01-01T100000_0.LOG" << QStringList { "A_2026-01-01T100000_0.LOG" } << 0;
    // Segment 1 is written at 20 S/s and segment 0 at 10 S/s; the time stamps fit, but the rates
    // differ.
    QTest::newRow("other settings are another run")
        << QStringList { "A_2026-01-01T100000_0.LOG 1800", "A_2026-01-01T103000_1.LOG 1800 20" }
        << "A_2026-01-01T103000_1.LOG" << QStringList { "-", "A_2026-01-01T103000_1.LOG" } << 1;
    // The empty segment-0 file cannot be read, so it counts as missing rather than as a member.
    QTest::newRow("an unreadable neighbour is no segment")
        << QStringList { "A_2026-01-01T100000_0.LOG", "A_2026-01-01T103000_1.LOG 10" }
        << "A_2026-01-01T103000_1.LOG" << QStringList { "-", "A_2026-01-01T103000_1.LOG" } << 1;
    // The segments last 0.2 s and 0.1 s, so all three carry the same whole-second time stamp and
    // are still joined by their numbers.
    QTest::newRow("segments in the same second")
        << QStringList { "A_2026-01-01T100000_0.LOG 0.2", "A_2026-01-01T100000_1.LOG 0.2",
               "A_2026-01-01T100000_2.LOG 0.1" }
        << "A_2026-01-01T100000_2.LOG"
        << QStringList { "A_2026-01-01T100000_0.LOG", "A_2026-01-01T100000_1.LOG",
               "A_2026-01-01T100000_2.LOG" }
        << 2;
    // find starts from a path that does not exist; it is still listed as its own segment, with
    // segment 0 found before it.
    QTest::newRow("from a file deleted since")
        << QStringList { "A_2026-01-01T100000_0.LOG 1800" } << "A_2026-01-01T103000_1.LOG"
        << QStringList { "-", "A_2026-01-01T103000_1.LOG" } << 1;
    // Names that do not parse form a run of the start file alone; "capture_1.LOG" is not joined.
    QTest::newRow("name of no run") << QStringList { "capture.LOG", "capture_1.LOG" } << "capture.LOG"
                                    << QStringList { "capture.LOG" } << 0;

    // Segment 0 has three devices and segment 1 only two, so dev3's slot in segment 1 is "-". The
    // unstacked S file with the same time stamp is not part of the stack.
    const QStringList stack { "S_2026-01-01T100000_dev1_0.LOG 1800", "S_2026-01-01T100000_dev2_0.LOG 1800",
        "S_2026-01-01T100000_dev3_0.LOG 1800", "S_2026-01-01T103000_dev1_1.LOG 50",
        "S_2026-01-01T103000_dev2_1.LOG 50", "S_2026-01-01T100000_0.LOG 50" };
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
    QVERIFY(makeFolder(dir, folder));
    const LogRun run = LogRun::find(dir.filePath(strStart));

    QStringList got;
    // Each segment is a list indexed by device, with an empty path for an absent file, and is
    // written as one space-joined string.
    for (int i = 0; i < run.segmentCount(); ++i) {
        QStringList names;
        for (const QString &strPath : run.segment(i))
            names << (strPath.isEmpty() ? QStringLiteral("-") : QFileInfo(strPath).fileName());
        got << names.join(' ');
    }
    QCOMPARE(got, expected);
    QCOMPARE(run.segmentIndex(), iSegmentIndex);
    // Devices are indexed from device() - 1, so an unstacked run must report device 1 for value(0)
    // to be the start path.
    QCOMPARE(run.segment(iSegmentIndex).value(run.device() - 1), dir.filePath(strStart));
    // The device count is the number of names in the last segment: "a b -" has two spaces, so
    // three devices.
    const int iDevices = expected.last().count(' ') + 1;
    QCOMPARE(run.deviceCount(), iDevices);
    QCOMPARE(run.isStacked(), strStart.contains("_dev"));
    // A run is complete only if no device slot of any segment is "-".
    QCOMPARE(run.isComplete(), !expected.join(' ').split(' ').contains("-"));
    QList<int> missing;
    // A segment is missing only when its whole entry is "-"; a stack segment lacking one device
    // ("… -") makes the run incomplete but is not a missing segment, so missingText stays empty
    // for the stack rows.
    for (int i = 0; i < expected.size(); ++i) {
        if (expected[i] == QLatin1String("-"))
            missing << i;
    }
    QCOMPARE(run.missingSegments(), missing);
    QCOMPARE(run.missingText().isEmpty(), missing.isEmpty());
}

// A missing segment is named, and the samples it held are known from a full one.
void TestLogRun::missingSegment()
{
    // At 1000 S/s, 60000 samples last 60 s. Segments 0, 2 and 4 have time stamps two minutes
    // apart, which leaves room for one segment each at 1 and 3.
    QTemporaryDir dir;
    const CONFIG_LOG config = simLogConfig(12, { 0, 1 }, 1000);
    QVERIFY(writeSimLog(dir.filePath("R_2026-03-01T100000_0.LOG"), config, 60000));
    QVERIFY(writeSimLog(dir.filePath("R_2026-03-01T100200_2.LOG"), config, 60000));
    QVERIFY(writeSimLog(dir.filePath("R_2026-03-01T100400_4.LOG"), config, 500));
    const LogRun run = LogRun::find(dir.filePath("R_2026-03-01T100400_4.LOG"));
    QCOMPARE(run.missingSegments(), QList<int>({ 1, 3 }));
    // The missing segments' length comes from a full segment, 60000 samples, and not from segment
    // 4's 500.
    QCOMPARE(run.fullSegmentSamples(), qint64(60000));
    // There is one entry per present segment: the samples of the missing segment just before it,
    // not a running total. Segment 0 has 0, segment 2 has 60000 for segment 1, and segment 4 has
    // 60000 for segment 3.
    QCOMPARE(run.missingSamplesBefore(), QList<qint64>({ 0, 60000, 60000 }));
    // Each missing segment is named by a prefix-and-number pattern and by its two neighbours; the
    // entries are joined by "; ".
    QCOMPARE(run.missingText(),
        QStringLiteral("segment 1 of the run (R_*_1.LOG, between R_2026-03-01T100000_0.LOG and "
                       "R_2026-03-01T100200_2.LOG) is missing; segment 3 of the run (R_*_3.LOG, between "
                       "R_2026-03-01T100200_2.LOG and R_2026-03-01T100400_4.LOG) is missing"));
}

// A folder's files as the Files tab groups them: each run's files together
// (names separated by spaces, in segment and stack order), runs sorted.
void TestLogRun::group_data()
{
    QTest::addColumn<QStringList>("folder");
    QTest::addColumn<QStringList>("expected");
    // "A_notes.LOG" does not parse and stays on its own. Segment 3's time stamp fits neither run,
    // so it becomes a group of its own.
    QTest::newRow("segments of one run, a later run and an unrelated file of the prefix")
        << QStringList { "A_2026-01-01T100000_0.LOG 1800", "A_2026-01-01T103000_1.LOG 1800",
               "A_2026-01-01T110000_2.LOG 50", "A_2026-01-01T120000_0.LOG 1800",
               "A_2026-01-01T123000_1.LOG 40", "A_notes.LOG 5", "A_2026-01-01T200000_3.LOG 5" }
        << QStringList { "A_2026-01-01T100000_0.LOG A_2026-01-01T103000_1.LOG A_2026-01-01T110000_2.LOG",
               "A_2026-01-01T120000_0.LOG A_2026-01-01T123000_1.LOG", "A_2026-01-01T200000_3.LOG",
               "A_notes.LOG" };
    // A short run took the second's name; the next one's first segment got a free name.
    QTest::newRow("a run under a free name beside the one that took its name") << QStringList {
        "A_2026-01-01T100000_0.LOG 0.5", "A_2026-01-01T100000-1_0.LOG 1800", "A_2026-01-01T103000_1.LOG 30"
    } << QStringList { "A_2026-01-01T100000-1_0.LOG A_2026-01-01T103000_1.LOG", "A_2026-01-01T100000_0.LOG" };
    // The unstacked S file shares its time stamp with the stack's first segment, yet it is grouped
    // alone.
    QTest::newRow("a stack of three instruments over two segments, and a lone log")
        << QStringList { "S_2026-01-01T100000_dev1_0.LOG 1800", "S_2026-01-01T100000_dev2_0.LOG 1800",
               "S_2026-01-01T100000_dev3_0.LOG 1800", "S_2026-01-01T103000_dev1_1.LOG 50",
               "S_2026-01-01T103000_dev2_1.LOG 50", "S_2026-01-01T103000_dev3_1.LOG 50",
               "S_2026-01-01T100000_0.LOG 50" }
        << QStringList {
               "S_2026-01-01T100000_0.LOG",
               "S_2026-01-01T100000_dev1_0.LOG S_2026-01-01T100000_dev2_0.LOG S_2026-01-01T100000_dev3_0.LOG "
               "S_2026-01-01T103000_dev1_1.LOG S_2026-01-01T103000_dev2_1.LOG S_2026-01-01T103000_dev3_1.LOG"
           };
}

void TestLogRun::group()
{
    QFETCH(QStringList, folder);
    QFETCH(QStringList, expected);
    QTemporaryDir dir;
    QVERIFY(makeFolder(dir, folder));
    // The paths are passed in the reverse of the table's order, so a result in the right order
    // cannot come from the input order.
    QStringList slPaths;
    // Found from any order of the folder's files.
    for (int i = folder.size() - 1; i >= 0; --i)
        slPaths << dir.filePath(folder[i].section(' ', 0, 0));
    QStringList got;
    // group returns one list of paths per run, ordered by segment and then by device within a
    // segment.
    for (const QStringList &slRun : LogRun::group(slPaths)) {
        QStringList names;
        for (const QString &strPath : slRun)
            names << QFileInfo(strPath).fileName();
        got << names.join(' ');
    }
    // Runs are sorted by their joined names before comparing, because only the order inside each
    // run is checked; the expected lists are written already sorted.
    std::sort(got.begin(), got.end());
    QCOMPARE(got, expected);
}

QTEST_GUILESS_MAIN(TestLogRun)
#include "tst_logrun.moc"
