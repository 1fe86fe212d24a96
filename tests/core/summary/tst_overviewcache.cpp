// Summaries built as the bytes come (as while logging) against those built
// from the file, and the cache that keeps them: an entry serves only the
// file as it was when it was summarised.
#include "../viewer/ViewerTestLog.h"

#include "core/platform/FileIdentity.h"
#include "core/summary/SummaryBuilder.h"
#include "core/summary/SummaryCache.h"
#include "core/viewer/LogTimeline.h"

#include <QDateTime>
#include <QTemporaryDir>
#include <QtTest>

#include <cstdio>

// Registers QList<int> as a metatype so the types column can carry a list of channel type codes
// through each QTest data row.
Q_DECLARE_METATYPE(QList<int>)

class TestOverviewCache : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void builtAsItComesEqualsFile_data();
    void builtAsItComesEqualsFile();
    void staleEntryNeverUsed_data();
    void staleEntryNeverUsed();

private:
    // Each data row writes its own log, named after the row's tag, so rows never reuse a file left
    // by another row.
    QString logPath() const { return dir.filePath(QStringLiteral("%1.LOG").arg(QTest::currentDataTag())); }
    static WaveSummary fromFile(const QString &strPath);

    // dir holds the logs. cacheDir is the folder that initTestCase points XDG_CACHE_HOME at, so
    // cache entries land in a throwaway folder that QTemporaryDir removes at the end.
    QTemporaryDir dir, cacheDir;
};

void TestOverviewCache::initTestCase()
{
    // Must run before any cache call. The check that follows proves the cache folder lies under
    // cacheDir, so the user's real cache is never written.
    qputenv("XDG_CACHE_HOME", QFile::encodeName(cacheDir.path()));
    QVERIFY(SummaryCache::folder().startsWith(cacheDir.path()));
}

// Builds the reference summary by reading the whole file and summarising every decoder index, 0 to
// n−1, passing nullptr for the three remaining arguments. If the file fails to open, it returns an
// empty summary, which the callers catch through its empty channel list.
WaveSummary TestOverviewCache::fromFile(const QString &strPath)
{
    LOG_SEGMENT seg;
    WaveSummary s;
    if (LogSegmentReader::open(strPath, seg) != LOG_LOAD_OK)
        return s;
    QVector<int> listAll;
    for (int c = 0; c < seg.decoders.size(); ++c)
        listAll.append(c);
    s.build(seg, listAll, nullptr, nullptr, nullptr);
    return s;
}

void TestOverviewCache::builtAsItComesEqualsFile_data()
{
    QTest::addColumn<bool>("fRoll");
    QTest::addColumn<QList<int>>("types");
    QTest::addColumn<int>("iBytes");
    QTest::addColumn<int>("iStart"); // triggered start index
    QTest::addColumn<int>("iBlock"); // bytes fed at a time

    // Sizes leave the last buckets of levels 0 and 1 partly filled; blocks
    // split frames and 12-bit pairs.
    QTest::newRow("8 bit, 1 ch") << true << QList<int> { 50 } << 70001 << 0 << 1000;
    QTest::newRow("8 bit, 3 ch") << true << QList<int> { 86, 86, 86 } << 70001 << 0 << 4099;
    QTest::newRow("8 bit, 2 of 4 ch present") << true << QList<int> { 51, 0, 51, 0 } << 70001 << 0 << 777;
    QTest::newRow("12 bit, 1 ch, tiny blocks") << true << QList<int> { 53 } << 70001 << 0 << 7;
    QTest::newRow("12 bit, 3 ch") << true << QList<int> { 87, 87, 87 } << 200003 << 0 << 65537;
    QTest::newRow("12 bit, 4 ch") << true << QList<int> { 55, 55, 55, 55 } << 70001 << 0 << 70001;
    QTest::newRow("12 bit, 28-bit frames") << true << QList<int> { 68 } << 70001 << 0 << 333;
    QTest::newRow("16 bit, 1 ch") << true << QList<int> { 88 } << 70001 << 0 << 3;
    QTest::newRow("16 bit, 4 ch") << true << QList<int> { 91, 91, 91, 91 } << 70001 << 0 << 10000;
    QTest::newRow("16 bit planar, signed") << true << QList<int> { 1, 1 } << 70001 << 0 << 5000;
    QTest::newRow("triggered 8 bit, 2 ch") << false << QList<int> { 51, 51 } << 70001 << 3 << 5000;
    QTest::newRow("triggered 12 bit, 2 ch") << false << QList<int> { 54, 54 } << 70001 << 5 << 999;
    QTest::newRow("triggered 16 bit frames") << false << QList<int> { 76, 76, 76, 76 } << 70001 << 1 << 4096;
    QTest::newRow("one partial bucket") << true << QList<int> { 52, 52, 52, 52 } << 403 << 0 << 100;
}

void TestOverviewCache::builtAsItComesEqualsFile()
{
    QFETCH(bool, fRoll);
    QFETCH(QList<int>, types);
    QFETCH(int, iBytes);
    QFETCH(int, iStart);
    QFETCH(int, iBlock);

    // The seed is derived from the size and channel count, so rows get different byte patterns.
    // For example, 70001 bytes and 3 channels give seed 70004.
    TEST_LOG log(fRoll, types, iBytes, quint32(iBytes + types.size()));
    // Triggered rows (fRoll false) get their start index and a record length equal to the byte
    // count. Roll rows keep length 0.
    log.wave.iStartIndex[0] = iStart;
    log.wave.iRecordLength = fRoll ? 0 : iBytes;
    const QString strPath = logPath();
    // fRoll also serves as the finalise flag: roll logs are finalised and triggered ones are left
    // as first written.
    QVERIFY(log.write(strPath, fRoll));
    const WaveSummary fromLog = fromFile(strPath);
    QVERIFY(!fromLog.channels.isEmpty());
    LOG_SEGMENT seg;
    // Opened a second time only for the descriptor and data length that the builder needs.
    QCOMPARE(LogSegmentReader::open(strPath, seg), int(LOG_LOAD_OK));

    // Planar samples lie where the length puts them: only a known length will do.
    SummaryBuilder builder;
    // Type code 1 is the planar 16-bit signed row. An unknown length (−1) must be refused for it
    // and accepted for every interleaved layout. The planar case then starts again with the
    // segment's real data length.
    const bool fPlanar = types.contains(1);
    QCOMPARE(builder.start(seg.descriptor, {}, -1), !fPlanar);
    if (fPlanar)
        QVERIFY(builder.start(seg.descriptor, {}, seg.iDataLength));
    // Feeds the in-memory bytes rather than the file, in iBlock pieces with a shorter last one.
    // For example, 70001 bytes in blocks of 1000 give 70 full feeds and one feed of a single byte.
    const auto *p = reinterpret_cast<const quint8 *>(log.bytes.constData());
    for (qint64 i = 0; i < seg.iDataLength; i += iBlock)
        builder.feed(p + i, std::min<qint64>(iBlock, seg.iDataLength - i));
    const SegmentSummary fed = builder.finish();
    QVERIFY(fed == fromLog);

    // Through the cache and back, at the widths the values take.
    QVERIFY(SummaryCache::store(strPath, FILE_IDENTITY::of(strPath), fed, nullptr));
    SegmentSummary loaded;
    QVERIFY(SummaryCache::load(strPath, {}, loaded));
    QVERIFY(loaded == fromLog);
}

void TestOverviewCache::staleEntryNeverUsed_data()
{
    QTest::addColumn<QString>("change");

    QTest::newRow("bytes appended") << "append";
    QTest::newRow("bytes changed, same size, later time") << "rewrite";
    QTest::newRow("truncated") << "truncate";
    QTest::newRow("replaced by another log") << "replace";
    // Unlike the other rows, this one damages the cache entry and leaves the log untouched.
    QTest::newRow("entry cut short") << "entry";
}

void TestOverviewCache::staleEntryNeverUsed()
{
    QFETCH(QString, change);
    const QString strPath = logPath();
    // The same small roll log is used for every row: two 8-bit channels, 70001 bytes, seed 1.
    TEST_LOG log(true, { 51, 51 }, 70001, 1);
    QVERIFY(log.write(strPath, true));

    // Opening the log stores its summary; the next opening takes it from there.
    LogTimeline tl;
    // Opening and running the summary job directly on this thread is what writes the entry. The
    // checks that follow prove the entry file exists and loads back equal to a fresh file build.
    QCOMPARE(tl.open({ strPath }, nullptr), int(LOG_LOAD_OK));
    auto job = tl.summaryJob();
    job->run();
    QVERIFY(job->fOk);
    const FILE_IDENTITY id = FILE_IDENTITY::of(strPath);
    QVERIFY(QFile::exists(SummaryCache::entryPath(id)));
    SegmentSummary stored;
    QVERIFY(SummaryCache::load(strPath, {}, stored));
    QVERIFY(stored == fromFile(strPath));

    if (change == QLatin1String("append")) {
        QFile f(strPath);
        QVERIFY(f.open(QIODevice::Append));
        // Growing the file by 100 bytes changes its size, so its identity must change.
        QCOMPARE(f.write(QByteArray(100, '\x7f')), qint64(100));
    } else if (change == QLatin1String("rewrite")) {
        // Other samples of the same size, written a second later.
        QFile f(strPath);
        QVERIFY(f.open(QIODevice::ReadWrite));
        // Overwrites the last 50000 bytes with 0xff, keeping the size. The modification time moves
        // a second ahead, so only content and time differ.
        QVERIFY(f.seek(f.size() - 50000));
        QCOMPARE(f.write(QByteArray(50000, '\xff')), qint64(50000));
        QVERIFY(f.setFileTime(QDateTime::currentDateTime().addSecs(1), QFileDevice::FileModificationTime));
    } else if (change == QLatin1String("truncate")) {
        // Cuts 30000 bytes off the end.
        QVERIFY(QFile::resize(strPath, QFileInfo(strPath).size() - 30000));
    } else if (change == QLatin1String("replace")) {
        // Seed 2 gives other bytes at the same size. rename() swaps the new file in over the path
        // in one step.
        TEST_LOG other(true, { 51, 51 }, 70001, 2);
        const QString strOther = strPath + QStringLiteral(".new");
        QVERIFY(other.write(strOther, true));
        QVERIFY(
            ::rename(QFile::encodeName(strOther).constData(), QFile::encodeName(strPath).constData()) == 0);
    } else {
        // Halves the entry file. The log's identity stays the same, which is why the identity
        // check below skips this row.
        QVERIFY(
            QFile::resize(SummaryCache::entryPath(id), QFileInfo(SummaryCache::entryPath(id)).size() / 2));
    }
    if (change != QLatin1String("entry"))
        QVERIFY(FILE_IDENTITY::of(strPath) != id);
    // In every row the stored summary must be refused: either the identity no longer matches or
    // the entry is unreadable.
    QVERIFY(!SummaryCache::load(strPath, {}, stored));

    // The viewer summarises the file as it is now, and keeps that.
    const WaveSummary now = fromFile(strPath);
    // A fresh timeline must summarise the file as it is now, return that in its job result, and
    // replace the cache entry with it.
    LogTimeline tl2;
    QCOMPARE(tl2.open({ strPath }, nullptr), int(LOG_LOAD_OK));
    job = tl2.summaryJob();
    job->run();
    QVERIFY(job->fOk);
    QVERIFY(static_cast<const SegmentSummary &>(job->result.first()) == now);
    QVERIFY(SummaryCache::load(strPath, {}, stored));
    QVERIFY(stored == now);
}

QTEST_GUILESS_MAIN(TestOverviewCache)
#include "tst_overviewcache.moc"
