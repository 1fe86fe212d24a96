// Recovery of segments a writer left behind: what its sync journal says was
// durable is kept; what came after is kept only when it looks like the signal.
#include "SimLogFile.h"

#include "core/logfile/LogJournal.h"
#include "core/logfile/LogRecovery.h"
#include "core/logfile/VexFileHandler.h"

#include <QTemporaryDir>
#include <QtTest>

namespace {

constexpr qint64 RATE = 10000;

QByteArray readAll(const QString &strPath)
{
    QFile f(strPath);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool append(const QString &strPath, const QByteArray &ba)
{
    QFile f(strPath);
    return f.open(QIODevice::Append) && f.write(ba) == ba.size();
}

// Deterministic bytes without structure.
QByteArray garbage(qint64 llBytes)
{
    QByteArray ba(int(llBytes), 0);
    quint32 x = 2463534242u;
    for (char &c : ba) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        c = char(x >> 24);
    }
    return ba;
}

} // namespace

class TestLogRecovery : public QObject
{
    Q_OBJECT

private slots:
    void tailAfterSync_data();
    void tailAfterSync();
    void finishedLogIsLeftAlone_data();
    void finishedLogIsLeftAlone();
    void tornJournalSlot();
};

void TestLogRecovery::tailAfterSync_data()
{
    QTest::addColumn<int>("bits");
    QTest::addColumn<QString>("tail"); // what follows the genuine samples
    QTest::addColumn<bool>("journal");
    QTest::addColumn<bool>("sameBoot");
    QTest::addColumn<qint64>("genuine"); // samples the writer wrote
    QTest::addColumn<qint64>("kept"); // samples recovery keeps
    QTest::addColumn<QString>("note");

    // The file holds 15360 sample frames; the journal says 10240 of them
    // were durable (1.024 s), so 0.512 s follow the last sync.
    QTest::newRow("genuine tail, 12 bits") << 12 << "" << true << false << qint64(15360) << qint64(15360)
                                           << "0.512 s after the last sync kept, 0.000 s dropped";
    QTest::newRow("genuine tail, 8 bits") << 8 << "" << true << false << qint64(15360) << qint64(15360)
                                          << "0.512 s after the last sync kept, 0.000 s dropped";
    QTest::newRow("zero-filled tail")
        << 12 << "zeros" << true << false << qint64(12800) << qint64(12800)
        << "0.256 s after the last sync kept, 0.256 s dropped: a block of zeros";
    QTest::newRow("zero-filled right after the sync")
        << 16 << "zeros" << true << false << qint64(10240) << qint64(10240)
        << "0.000 s after the last sync kept, 0.512 s dropped: a block of zeros";
    QTest::newRow("garbage tail, 12 bits")
        << 12 << "garbage" << true << false << qint64(12800) << qint64(12800)
        << "0.256 s after the last sync kept, 0.256 s dropped: values";
    QTest::newRow("garbage tail, 16 bits")
        << 16 << "garbage" << true << false << qint64(12800) << qint64(12800)
        << "0.256 s after the last sync kept, 0.256 s dropped: values";
    // In the boot that wrote it, what the writer wrote is in the page cache:
    // kept unchecked; what nobody wrote is checked.
    QTest::newRow("same boot: garbage after what was written")
        << 8 << "garbage" << true << true << qint64(12800) << qint64(12800)
        << "0.256 s after the last sync kept, 0.256 s dropped: values";
    QTest::newRow("no journal: kept, unchecked")
        << 12 << "zeros" << false << false << qint64(12800) << qint64(15360) << "cannot be checked";
}

void TestLogRecovery::tailAfterSync()
{
    QFETCH(int, bits);
    QFETCH(QString, tail);
    QFETCH(bool, journal);
    QFETCH(bool, sameBoot);
    QFETCH(qint64, genuine);
    QFETCH(qint64, kept);
    QFETCH(QString, note);

    QTemporaryDir dir;
    const QString strTmp = dir.filePath(QStringLiteral("run_2026-01-02T030405_0.tmp"));
    const CONFIG_LOG config = simLogConfig(bits, { 0, 2 }, RATE);
    QVERIFY(writeSimLog(strTmp, config, genuine, QStringLiteral("Demo 1"), false));
    const qint64 llFrameBytes = bits * 2 / 8;
    const qint64 llDataStart = QFileInfo(strTmp).size() - genuine * llFrameBytes;
    const qint64 llTail = (15360 - genuine) * llFrameBytes;
    if (tail == QLatin1String("zeros"))
        QVERIFY(append(strTmp, QByteArray(int(llTail), '\0')));
    else if (tail == QLatin1String("garbage"))
        QVERIFY(append(strTmp, garbage(llTail)));
    if (journal) {
        LogJournal::ENTRY entry;
        entry.uSequence = 7;
        entry.llSynced = llDataStart + 10240 * llFrameBytes;
        entry.llWritten = sameBoot ? llDataStart + genuine * llFrameBytes : entry.llSynced;
        entry.baBootId = sameBoot ? LogJournal::currentBoot() : QByteArray("another-boot");
        QVERIFY(LogJournal::write(strTmp, entry));
    }

    const LogRecovery::RESULT r = LogRecovery::recoverSegment(strTmp);
    QVERIFY2(r.fOk, qPrintable(r.strError));
    QVERIFY(r.fChanged);
    QVERIFY2(r.strNote.contains(note), qPrintable(r.strNote));
    QCOMPARE(r.fJournal, journal);
    QCOMPARE(r.iSamples, kept);
    QVERIFY(!QFile::exists(strTmp));
    QVERIFY(!QFile::exists(LogJournal::pathFor(strTmp)));

    // The log reads back as exactly the genuine samples kept; the dropped
    // bytes stay in the file behind them, unread.
    HEADER_LOG h;
    CONFIG_LOG c;
    WAVE_DATA w;
    LOG_SALVAGE salvage;
    QCOMPARE(VexFileHandler().loadLogFile(r.strLogPath, h, c, w, &salvage), int(LOG_LOAD_OK));
    QVERIFY(!salvage.fUnfinished && !salvage.isCut());
    qint64 llLen = 0;
    const quint8 *p = w.buffer(0, &llLen);
    QCOMPARE(llLen, kept * llFrameBytes);
    if (kept <= genuine)
        QVERIFY(QByteArray(reinterpret_cast<const char *>(p), int(llLen))
            == VexHwSim::expectedBytes(config, 0, kept));
    w.releaseBuffers();
    QCOMPARE(QFileInfo(r.strLogPath).size(), llDataStart + 15360 * llFrameBytes);
}

void TestLogRecovery::finishedLogIsLeftAlone_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("cut"); // bytes taken off the end
    QTest::addColumn<QString>("note");
    QTest::newRow("intact") << "run_2026-01-02T030405_1.LOG" << 0 << "intact";
    QTest::newRow("cut short") << "run_2026-01-02T030405_1.LOG" << 900 << "cut short by 900 bytes";
    QTest::newRow("not a run's name") << "capture.LOG" << 0 << "intact";
}

// A finished log given to recovery is reported on and never changed or renamed.
void TestLogRecovery::finishedLogIsLeftAlone()
{
    QFETCH(QString, name);
    QFETCH(int, cut);
    QFETCH(QString, note);
    QTemporaryDir dir;
    const QString strLog = dir.filePath(name);
    QVERIFY(writeSimLog(strLog, simLogConfig(12, { 0, 1 }, RATE), 3000));
    if (cut > 0)
        QVERIFY(QFile::resize(strLog, QFileInfo(strLog).size() - cut));
    const QByteArray before = readAll(strLog);

    const LogRecovery::RESULT r = LogRecovery::recoverSegment(strLog);
    QVERIFY2(r.fOk, qPrintable(r.strError));
    QVERIFY(!r.fChanged);
    QVERIFY2(r.strNote.contains(note), qPrintable(r.strNote));
    QCOMPARE(r.iCutBytes, qint64(cut));
    QCOMPARE(r.strLogPath, strLog);
    QCOMPARE(readAll(strLog), before);
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList { name });
}

// A record torn by a power cut leaves the other slot to read.
void TestLogRecovery::tornJournalSlot()
{
    QTemporaryDir dir;
    const QString strSeg = dir.filePath(QStringLiteral("s_2026-01-02T030405_0.tmp"));
    LogJournal journal;
    QVERIFY(journal.create(strSeg));
    QVERIFY(journal.noteSynced(1000));
    QVERIFY(journal.noteWritten(5000));
    LogJournal::ENTRY e;
    QVERIFY(LogJournal::read(strSeg, &e));
    QCOMPARE(e.llSynced, qint64(1000));
    QCOMPARE(e.llWritten, qint64(5000));
    QCOMPARE(e.baBootId, LogJournal::currentBoot());

    // Damage the newest slot: the one before it is read.
    QFile f(LogJournal::pathFor(strSeg));
    QVERIFY(f.open(QIODevice::ReadWrite));
    QVERIFY(f.seek(qint64(e.uSequence % 2) * LogJournal::SLOT_BYTES + 20));
    QVERIFY(f.write("\xff\xff", 2) == 2);
    f.close();
    QVERIFY(LogJournal::read(strSeg, &e));
    QCOMPARE(e.llSynced, qint64(1000));
    QCOMPARE(e.llWritten, qint64(1000));

    journal.remove();
    QVERIFY(!QFile::exists(LogJournal::pathFor(strSeg)));
}

QTEST_GUILESS_MAIN(TestLogRecovery)
#include "tst_logrecovery.moc"
